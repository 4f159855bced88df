// Metadata tag lists: adds, unique updates, fetching by index and name,
// moving lists, failed allocations and releasing embedded and own lists.
#include <gtest/gtest.h>

#include <string.h>

#include "kwav_metadata.h"
#include "threads_fixture.h"

using namespace KWAV;

namespace
{

class Tags : public ::testing::Test
{
protected:
    void SetUp() override { threadGlobals(); }
};

TEST_F(Tags, UniqueAddsUpdateInPlaceAndFetchClearsUpdated)
{
    Metadata tags;
    TagInfo info;
    EXPECT_EQ(KWAV_ERR_NO_SUCH_TAG, tags.getTag(nullptr, -1, &info));
    ASSERT_EQ(KWAV_OK, tags.addTag(4, "TITLE", "first", 6, 3, true));
    ASSERT_EQ(KWAV_OK, tags.addTag(4, "TITLE", "second", 7, 3, true));
    int all = 0, updated = 0;
    tags.getNumTags(&all, &updated);
    EXPECT_EQ(1, all);
    EXPECT_EQ(1, updated);
    ASSERT_EQ(KWAV_OK, tags.getTag(nullptr, -1, &info));
    EXPECT_TRUE(info.updated);
    EXPECT_STREQ("second", static_cast<const char *>(info.data));
    EXPECT_EQ(7u, info.dataLength); // an update keeps the caller's length
    tags.getNumTags(&all, &updated);
    EXPECT_EQ(0, updated);
    memset(&info, 0xAB, sizeof(info));
    EXPECT_EQ(KWAV_ERR_NO_SUCH_TAG, tags.getTag(nullptr, -1, &info));
    EXPECT_EQ(0xABABABABu, info.type); // untouched
    // The same data again still counts as set.
    ASSERT_EQ(KWAV_OK, tags.addTag(4, "TITLE", "second", 7, 3, true));
    tags.getNumTags(nullptr, &updated);
    EXPECT_EQ(1, updated);
    // The same name under another type is another tag.
    ASSERT_EQ(KWAV_OK, tags.addTag(5, "TITLE", "x", 2, 3, true));
    tags.getNumTags(&all, nullptr);
    EXPECT_EQ(2, all);
}

TEST_F(Tags, StringDataGetsItsTerminators)
{
    Metadata tags;
    ASSERT_EQ(KWAV_OK, tags.addTag(4, "ARTIST", "Alice", 6, 3, false));
    const char16_t wide[] = u"ab";
    ASSERT_EQ(KWAV_OK, tags.addTag(4, "WIDE", wide, 4, 4, false));
    ASSERT_EQ(KWAV_OK, tags.addTag(9, "CDTOC", "\x01\x02\x03", 3, 7, false));
    TagInfo info;
    ASSERT_EQ(KWAV_OK, tags.getTag("ARTIST", 0, &info));
    EXPECT_EQ(7u, info.dataLength);
    EXPECT_EQ(0, static_cast<const char *>(info.data)[6]);
    ASSERT_EQ(KWAV_OK, tags.getTag("WIDE", 0, &info));
    EXPECT_EQ(6u, info.dataLength);
    EXPECT_EQ(0, memcmp(static_cast<const char *>(info.data) + 4, "\0\0", 2));
    ASSERT_EQ(KWAV_OK, tags.getTag("CDTOC", 0, &info));
    EXPECT_EQ(3u, info.dataLength);
    EXPECT_EQ(9u, info.type);
    EXPECT_EQ(7u, info.dataType);
}

TEST_F(Tags, FetchByIndexAndByName)
{
    Metadata tags;
    tags.addTag(4, "A", "1", 2, 3, false);
    tags.addTag(4, "B", "2", 2, 3, false);
    tags.addTag(4, "A", "3", 2, 3, false);
    tags.addTag(4, "C", "4", 2, 3, false);
    TagInfo info;
    ASSERT_EQ(KWAV_OK, tags.getTag("A", 1, &info));
    EXPECT_STREQ("3", static_cast<const char *>(info.data));
    ASSERT_EQ(KWAV_OK, tags.getTag(nullptr, 3, &info));
    EXPECT_STREQ("C", info.name);
    EXPECT_EQ(KWAV_ERR_NO_SUCH_TAG, tags.getTag("A", 2, &info));
    EXPECT_EQ(KWAV_ERR_NO_SUCH_TAG, tags.getTag(nullptr, 4, &info));
    // Fetching by index cleared the second "A": only the first is new.
    ASSERT_EQ(KWAV_OK, tags.getTag("A", -1, &info));
    EXPECT_STREQ("1", static_cast<const char *>(info.data));
    EXPECT_TRUE(info.updated);
    EXPECT_EQ(KWAV_ERR_NO_SUCH_TAG, tags.getTag("A", -1, &info));
    ASSERT_EQ(KWAV_OK, tags.getTag(nullptr, -1, &info)); // "B" is still new
    EXPECT_STREQ("B", info.name);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, tags.getTag("A", 0, nullptr));
}

TEST_F(Tags, AddMovesTagsAndMatchesUniqueOnesByNameAlone)
{
    Metadata mine, other;
    mine.addTag(4, "TITLE", "old", 4, 3, true);
    other.addTag(5, "TITLE", "new", 4, 3, true); // another type: still a match
    other.addTag(4, "URL", "u", 2, 3, false);
    ASSERT_EQ(KWAV_OK, mine.add(&other));
    int all = 0;
    other.getNumTags(&all, nullptr);
    EXPECT_EQ(0, all);
    mine.getNumTags(&all, nullptr);
    EXPECT_EQ(2, all);
    TagInfo info;
    ASSERT_EQ(KWAV_OK, mine.getTag("TITLE", 0, &info));
    EXPECT_STREQ("new", static_cast<const char *>(info.data));
    EXPECT_EQ(4u, info.type);
}

// A failed update keeps the tag's old data; a failed add adds nothing.
TEST_F(Tags, FailedAllocationsLoseNothing)
{
    Metadata tags;
    ASSERT_EQ(KWAV_OK, tags.addTag(4, "TITLE", "kept", 5, 3, true));
    {
        FailingPool failing;
        failing.failAfter(0);
        EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, tags.addTag(4, "TITLE", "lost?", 6, 3, true));
        EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, tags.addTag(4, "NEW", "x", 2, 3, false));
        failing.failAfter(1); // the tag and not its name
        EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, tags.addTag(4, "NEW", "x", 2, 3, false));
        failing.failAfter(2); // the tag and its name, not the data
        EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, tags.addTag(4, "NEW", "x", 2, 3, false));
    }
    int all = 0;
    tags.getNumTags(&all, nullptr);
    EXPECT_EQ(1, all);
    TagInfo info;
    ASSERT_EQ(KWAV_OK, tags.getTag("TITLE", 0, &info));
    EXPECT_STREQ("kept", static_cast<const char *>(info.data));
}

// Release frees every tag; it frees the list itself only when the list is
// its own allocation, never a list held inside another object.
TEST_F(Tags, ReleaseFreesTagsAndOnlyOwnLists)
{
    MemPool *pool = Memory_GetPool();
    unsigned int before = pool->getCurrentPrimary();
    {
        Metadata embedded;
        embedded.addTag(4, "A", "1", 2, 3, false);
        EXPECT_EQ(KWAV_OK, embedded.release()); // no free of the embedded head
        embedded.addTag(4, "B", "2", 2, 3, false);
    } // the destructor releases what is left
    Metadata *own = Metadata::create();
    ASSERT_NE(nullptr, own);
    own->addTag(4, "A", "1", 2, 3, false);
    EXPECT_EQ(KWAV_OK, own->release());
    EXPECT_EQ(before, pool->getCurrentPrimary());
}

} // namespace
