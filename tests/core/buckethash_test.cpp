// The bucket hash: capacity rule, probing with collisions and wrap, full
// tables, moving and memory accounting.
#include "core_fixture.h"

#include "kwav_buckethash.h"

using namespace KWAV;

namespace
{

struct Entry
{
    uint32_t key;
    uint32_t hash; // what the test's hash function answers for the key
};

// The key is an Entry whose hash field the test sets, so collisions and
// the position of every probe run are chosen by the test.
uint64_t chosenHash(const void *key) { return static_cast<const Entry *>(key)->hash; }
bool sameKey(const void *key, void *entry) { return static_cast<const Entry *>(key)->key == static_cast<Entry *>(entry)->key; }

} // namespace

TEST(BucketHashTable, CapacityIsCountOverPointSeven)
{
    struct Row
    {
        uint64_t count, capacity;
    } rows[] = {{1, 1}, {3, 4}, {7, 10}, {10, 14}, {1000, 1428}, {0, 0}};
    for (const Row &row : rows)
    {
        EXPECT_EQ(BucketHash::capacityFor(row.count), row.capacity) << row.count;
        BucketHash table;
        ASSERT_EQ(table.init(row.count, sameKey, chosenHash), KWAV_OK);
        EXPECT_EQ(table.getCapacity(), row.capacity);
        EXPECT_EQ(table.mBuckets != nullptr, row.count != 0);
    }
    // Counts a project file may carry that no table can serve.
    BucketHash table;
    EXPECT_EQ(table.init(0x100000000ull, sameKey, chosenHash), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(table.init(~0ull, sameKey, chosenHash), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(table.mBuckets, nullptr);
}

TEST(BucketHashTable, ZeroCountTableRefusesInserts)
{
    BucketHash table;
    ASSERT_EQ(table.init(0, sameKey, chosenHash), KWAV_OK);
    Entry e{1, 0};
    EXPECT_EQ(table.insert(&e, &e), KWAV_ERR_INCONSISTENT);
    EXPECT_EQ(table.find(&e), nullptr);
    BucketHash fresh;
    EXPECT_EQ(fresh.insert(&e, &e), KWAV_ERR_INCONSISTENT);
}

TEST(BucketHashTable, CollisionsProbeOnAndWrapAtTheEnd)
{
    BucketHash table;
    ASSERT_EQ(table.init(10, sameKey, chosenHash), KWAV_OK);
    ASSERT_EQ(table.getCapacity(), 14u);
    // Three keys hashing to the last bucket: the second and third wrap to 0, 1.
    Entry a{1, 13}, b{2, 13 + 14}, c{3, 13}, d{4, 0};
    ASSERT_EQ(table.insert(&a, &a), KWAV_OK);
    ASSERT_EQ(table.insert(&b, &b), KWAV_OK);
    ASSERT_EQ(table.insert(&c, &c), KWAV_OK);
    EXPECT_EQ(table.mBuckets[13], &a);
    EXPECT_EQ(table.mBuckets[0], &b);
    EXPECT_EQ(table.mBuckets[1], &c);
    EXPECT_EQ(table.find(&c), &c); // walks past a and b
    // d's own bucket is taken by b: it probes on to bucket 2.
    ASSERT_EQ(table.insert(&d, &d), KWAV_OK);
    EXPECT_EQ(table.mBuckets[2], &d);
    EXPECT_EQ(table.find(&d), &d);
    Entry missing{9, 13};
    EXPECT_EQ(table.find(&missing), nullptr); // stops at the empty bucket 3
    // A second insert of a key stores a second entry; find sees the first.
    Entry again{1, 13};
    ASSERT_EQ(table.insert(&again, &again), KWAV_OK);
    EXPECT_EQ(table.find(&again), &a);
}

TEST(BucketHashTable, FullTable)
{
    BucketHash table;
    ASSERT_EQ(table.init(10, sameKey, chosenHash), KWAV_OK);
    std::vector<Entry> entries(15);
    for (uint32_t i = 0; i < 15; ++i)
        entries[i] = Entry{i, i * 7};
    for (int i = 0; i < 14; ++i)
        ASSERT_EQ(table.insert(&entries[i], &entries[i]), KWAV_OK) << i;
    EXPECT_EQ(table.insert(&entries[14], &entries[14]), KWAV_ERR_INCONSISTENT);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(table.find(&entries[i]), &entries[i]) << i;
    EXPECT_EQ(table.find(&entries[14]), nullptr); // a full table ends after one round
}

TEST(BucketHashTable, MoveToHandsEverythingOver)
{
    BucketHash source, target, spare;
    ASSERT_EQ(source.init(3, sameKey, chosenHash), KWAV_OK);
    ASSERT_EQ(target.init(5, sameKey, chosenHash), KWAV_OK);
    Entry a{1, 0}, b{2, 0};
    source.insert(&a, &a);
    source.insert(&b, &b);
    ASSERT_EQ(source.moveTo(&target), KWAV_OK);
    EXPECT_EQ(source.find(&a), nullptr);
    EXPECT_EQ(source.mBuckets, nullptr);
    EXPECT_EQ(target.find(&a), &a);
    EXPECT_EQ(target.find(&b), &b);
    EXPECT_EQ(target.getCapacity(), 4u);
    EXPECT_EQ(source.moveTo(nullptr), KWAV_ERR_BAD_ARGUMENT);
    // assign shares the buckets: only one of the two may close them.
    spare.assign(target);
    EXPECT_EQ(spare.find(&b), &b);
    spare.mBuckets = nullptr;
}

TEST(BucketHashTable, FirstWordHashAndMemoryUse)
{
    uint32_t guid[4] = {0xDEADBEEFu, 1, 2, 3};
    EXPECT_EQ(hashFirstWord(guid), 0xDEADBEEFull);

    BucketHash table;
    ASSERT_EQ(table.init(10, sameKey, chosenHash), KWAV_OK);
    MemoryTracker tracker;
    EXPECT_EQ(table.getMemoryUsed(&tracker), KWAV_OK);
    EXPECT_EQ(table.getMemoryUsed(&tracker), KWAV_OK); // once per pass
    EXPECT_EQ(tracker.getMemUsedFromBits(0, KWAV_EVENT_MEMBITS_GUIDHASH), 14u * 8);
    EXPECT_EQ(table.getMemoryUsed(nullptr), KWAV_OK);
    EXPECT_FALSE(table.mTracked);
    EXPECT_EQ(table.getMemoryUsed(&tracker), KWAV_OK);
    EXPECT_EQ(tracker.getTotal(), 2u * 14 * 8);
}

TEST(BucketHashTable, ReleaseFreesTableAndBuckets)
{
    MemPool *pool = Memory_GetPool();
    unsigned int before = pool->getCurrentPrimary();
    BucketHash *table = Memory_New<BucketHash>("test_hash", 1, 0);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->init(100, sameKey, chosenHash), KWAV_OK);
    EXPECT_GT(pool->getCurrentPrimary(), before + 142 * 8);
    EXPECT_EQ(table->release(), KWAV_OK);
    EXPECT_EQ(pool->getCurrentPrimary(), before);
}

TEST(BucketHashTable, TeardownOfHalfBuiltTables)
{
    BucketHash never;
    never.close();
    never.close();
    EXPECT_EQ(never.find(&never), nullptr);
    BucketHash *table = Memory_New<BucketHash>("test_hash", 2, 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->release(), KWAV_OK); // never initialised
    BucketHash noFunctions;
    ASSERT_EQ(noFunctions.init(4, nullptr, nullptr), KWAV_OK);
    Entry e{1, 0};
    EXPECT_EQ(noFunctions.insert(&e, &e), KWAV_ERR_INCONSISTENT);
    EXPECT_EQ(noFunctions.find(&e), nullptr);
}
