// The word-at-a-time name comparison and the path walk's event-name hash
// against the library's own case rule and the templates' own hash: every
// pair of byte values, at the first, a middle and the last position of
// names shorter than a word, one word, and longer (where the last word
// overlaps the one before).
#include "event/kwav_eventi.h"
#include "project/kwav_groupeventindex.h"
#include "project/kwav_namecompare.h"
#include "kwav_string.h"

#include <gtest/gtest.h>

#include <string>

using namespace KWAV;

namespace
{

uint32_t walkHash(const std::string &name)
{
    uint32_t hash = GroupEventIndex::HASH_START;
    for (char c : name)
        hash = GroupEventIndex::hashStep(hash, (unsigned char)c);
    return hash;
}

} // namespace

TEST(NameCompare, EveryBytePairAnswersAsTheLibrarysCaseRule)
{
    for (size_t length : { 1u, 5u, 8u, 9u, 13u, 16u, 19u })
        for (size_t at : { (size_t)0, length / 2, length - 1 })
        {
            SCOPED_TRACE(testing::Message() << "length " << length << " at " << at);
            std::string a(length, 'q'), b(length, 'Q');
            int mismatches = 0;
            for (int x = 1; x < 256; x++)
                for (int y = 1; y < 256; y++)
                {
                    a[at] = (char)x;
                    b[at] = (char)y;
                    bool expected = KWAV_String_CompareNoCaseN(a.c_str(), b.c_str(), (unsigned int)length) == 0;
                    if (nameBytesEqualNoCase(a.c_str(), b.c_str(), length) != expected)
                        mismatches++;
                    if (nameEqualsNoCase(a.c_str(), b.c_str(), length) != expected)
                        mismatches++;
                }
            EXPECT_EQ(mismatches, 0);
        }
    EXPECT_FALSE(nameEqualsNoCase("Door", "door2", 5)) << "a shorter name is not a prefix match";
    EXPECT_FALSE(nameEqualsNoCase("Doors", "door", 4));
    EXPECT_FALSE(nameEqualsNoCase(nullptr, "door", 4));
}

TEST(NameCompare, ThePathWalksHashIsTheTemplatesOwn)
{
    std::string every;
    for (int c = 1; c < 256; c++)
        every += (char)c;
    for (const std::string &name : { std::string(""), std::string("Event_00042"), std::string("EVENT_00042"),
                                      std::string("@[`{ AZaz"), every })
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(walkHash(name), EventI::nameHashNoCase(name.c_str()));
    }
}
