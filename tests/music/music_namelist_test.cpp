// Entity name lists: membership of exact entries and the search by name
// from an entry on, as the music system's listings walk them.
#include "music_fixture.h"

using namespace KWAV;
using namespace KweTest;

namespace
{

// Checks how a list of names is searched and bounded, using the cue and parameter lists of a
// loaded music project. walk() repeats the search by name from just after each hit, and the tests
// compare the ids it gathers with the expected ones, then probe membership and the empty list.
class NameList_ : public MusicTest::MusicFixture
{
};

std::vector<uint32_t> walk(const EntityNameList &list, const char *filter)
{
    std::vector<uint32_t> ids;
    // Going on from e + 1 can pass the address just after the last entry, which findFrom() has to
    // answer with null.
    for (const EntityNameEntry *e = list.findFrom(list.first(), filter); e && list.contains(e);
         e = list.findFrom(e + 1, filter))
        ids.push_back(e->id);
    return ids;
}

} // namespace

TEST_F(NameList_, ListingsWalkEveryEntryOrTheExactName)
{
    MusicDesc m = minimalMusic();
    m.cues = {{1, "go"}, {2, "Go"}, {3, "stop"}, {4, "go"}};
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000)));
    EntityNameList names = cues()->getNames();
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}), walk(names, nullptr));
    EXPECT_EQ((std::vector<uint32_t>{1, 4}), walk(names, "go"));
    // Case counts: this finds entry 2 alone, which the search for "go" passed over.
    EXPECT_EQ((std::vector<uint32_t>{2}), walk(names, "Go"));
    EXPECT_TRUE(walk(names, "pause").empty());
    EXPECT_STREQ("intensity", parameters()->getNames().entries[0].name);

    const EntityNameEntry *e = names.entries;
    EXPECT_TRUE(names.contains(e + 3));
    EXPECT_FALSE(names.contains(e + 4));
    EXPECT_FALSE(names.contains(nullptr));
    // Four bytes into the first entry is inside the array but starts no entry, so lying within the
    // range is not enough.
    EXPECT_FALSE(names.contains((const EntityNameEntry *)((const char *)e + 4)));
    EXPECT_EQ(nullptr, names.findFrom(e + 4, nullptr));
}

TEST_F(NameList_, AnEmptyListFindsNothingAndFreesNothing)
{
    EntityNameList empty;
    EXPECT_EQ(nullptr, empty.findFrom(empty.first(), nullptr));
    EXPECT_FALSE(empty.contains(empty.entries));
    long before = EventTest::bytesInUse();
    empty.release();
    EXPECT_EQ(before, EventTest::bytesInUse());
    // An "entl" of no entries loads as an empty list.
    MusicDesc m = minimalMusic();
    m.cues = {};
    ASSERT_EQ(KWAV_OK, load(MusicTest::musicProject(m, 0x450000)));
    EXPECT_EQ(0u, cues()->getNames().count);
    EXPECT_FALSE(cues()->hasCue(1));
}
