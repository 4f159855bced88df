// Event-data pools: bump allocation, typed limits, alignment and size overflow.
#include "event_test_support.h"
#include "event/kwav_eventi.h"
#include "system/kwav_simplemempool.h"
#include "impl/kwav_eventsound.h"

#include <gtest/gtest.h>

#include <stdint.h>

using namespace KWAV;
using EventTest::LogCapture;

namespace
{

// Exercises two event-data allocators through their public calls, checking returned addresses,
// usage counters, heap totals and captured log lines. SimpleMemPool hands out pieces of one fixed
// block by moving a mark forward. TypedMemPool adds a count table: types with a maximum are served
// up to that number, and the rest come from the general memory pool. Its tests fill the table
// first, pass it to init and only then allocate, while the pool writes the used counts back into
// that same table.
SimpleMemPool *makePool(unsigned int size)
{
    SimpleMemPool *pool = nullptr;
    EXPECT_EQ(SimpleMemPool::create(size, &pool), KWAV_OK);
    return pool;
}

} // namespace

TEST(SimpleMemPool, ServesAlignedPiecesUntilTheBlockIsFull)
{
    LogCapture log;
    SimpleMemPool *pool = makePool(104);
    ASSERT_NE(pool, nullptr);
    char *a = (char *)pool->alloc(1, 0, "test", 1);
    char *b = (char *)pool->alloc(3, 0, "test", 2);
    char *c = (char *)pool->alloc(4, 0, "test", 3);
    ASSERT_TRUE(a && b && c);
    // Requests are rounded up to multiples of 8, so 1, 3 and 4 bytes each take 8, and three pieces
    // use 24 of the 104 bytes.
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 8);
    EXPECT_EQ(pool->getUsed(), 24u);
    for (char *p : { a, b, c })
        EXPECT_EQ((uintptr_t)p % 8, 0u) << "pieces must hold 64-bit pointers";

    EXPECT_EQ(pool->alloc(81, 0, "caller.cpp", 77), nullptr); // 88 > 80 left
    // The message reports the rounded size, 88 rather than 81, with the file and line that the
    // caller passed in.
    EXPECT_TRUE(log.contains("alloc 88 bytes failed (called from caller.cpp (77))"));
    EXPECT_NE(pool->alloc(80, 0, "test", 4), nullptr);         // fills it exactly
    EXPECT_EQ(pool->getUsed(), 104u);
    EXPECT_EQ(pool->alloc(1, 0, "test", 5), nullptr);

    log.clear();
    EXPECT_EQ(pool->alloc(0, 0, "test", 6), nullptr);
    EXPECT_TRUE(log.lines().empty()) << "a zero-byte request is not a failure worth a line";
    pool->destroy();
}

TEST(SimpleMemPool, FreeLeavesBlockPiecesAndReturnsForeignMemory)
{
    SimpleMemPool *pool = makePool(64);
    void *inside = pool->alloc(16, 0, "test", 1);
    // Taken after the pool has its block, so this baseline already includes it and both frees
    // below must come back to exactly this number.
    long before = EventTest::bytesInUse();
    pool->free(inside, "test", 2);
    EXPECT_EQ(EventTest::bytesInUse(), before);
    EXPECT_EQ(pool->getUsed(), 16u) << "a bump pool never moves back";

    // This piece comes from the heap and not from the pool's block. The pool's free has to tell
    // the two apart: a piece of the block is left alone, while this one really goes back.
    void *outside = evAlloc(32, "test", 3);
    pool->free(outside, "test", 4);
    EXPECT_EQ(EventTest::bytesInUse(), before);
    pool->destroy();
}

TEST(SimpleMemPool, ArraySizesDoNotWrap)
{
    LogCapture log;
    SimpleMemPool *pool = makePool(64);
    // 0x10000 * 0x10001 wraps to 0x10000 in 32 bits.
    EXPECT_EQ(pool->allocArray(0x10000, 0x10001, 0, "test", 1), nullptr);
    // Rounding this size up to 8 in 32 bits would wrap to 0, and a request that small would seem
    // to fit.
    EXPECT_EQ(pool->alloc(0xFFFFFFFFu, 0, "test", 2), nullptr);
    EXPECT_EQ(pool->getUsed(), 0u);
    // 8 * 8 is the whole 64-byte block, so this succeeds only if the refused requests above
    // consumed nothing.
    EXPECT_NE(pool->allocArray(8, 8, 0, "test", 3), nullptr);
    pool->destroy();
}

class TypedPoolTest : public ::testing::Test
{
protected:
    // The pool is created but not initialised here, because each test sets its own maximums in the
    // cleared table before calling init.
    void SetUp() override
    {
        for (TypedPoolCount &c : counts)
            c = TypedPoolCount{ 0, 0 };
        ASSERT_EQ(TypedMemPool::create(&pool), KWAV_OK);
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp stops at a failed assertion, and the pool may still be
        // null then.
        if (pool)
            pool->destroy();
    }

    // The pool keeps updating the used fields here after init, so the table has to stay alive as
    // long as the pool is in use.
    TypedPoolCount counts[EVENTDATA_TYPE_COUNT];
    TypedMemPool *pool = nullptr;
    LogCapture log;
};

TEST_F(TypedPoolTest, LimitsPerTypeAndFallbackForUncountedTypes)
{
    counts[EVENTDATA_EVENT].maximum = 2;
    counts[EVENTDATA_BYTES].maximum = 10;
    ASSERT_EQ(pool->init(counts), KWAV_OK);

    EXPECT_NE(pool->alloc(sizeof(EventI), EVENTDATA_EVENT, "test", 1), nullptr);
    EXPECT_NE(pool->alloc(sizeof(EventI), EVENTDATA_EVENT, "test", 2), nullptr);
    // A type with a maximum does not fall back to the memory pool once its slots are gone; the
    // third request simply fails.
    EXPECT_EQ(pool->alloc(sizeof(EventI), EVENTDATA_EVENT, "test", 3), nullptr);
    // The text contains the numeric type ID, so it depends on EVENTDATA_EVENT being 3.
    EXPECT_TRUE(log.contains("allocating 1 blocks would exceed limit for type 3 (max = 2, current = 2)"));
    EXPECT_EQ(counts[EVENTDATA_EVENT].used, 2u) << "a refused request does not count";

    // A type without a limit in the table is served by the memory pool.
    long before = EventTest::bytesInUse();
    void *record = pool->alloc(sizeof(EventParentData), EVENTDATA_PARENTDATA, "test", 4);
    ASSERT_NE(record, nullptr);
    EXPECT_GT(EventTest::bytesInUse(), before);
    pool->free(record, "test", 5);
    EXPECT_EQ(EventTest::bytesInUse(), before);

    // Byte data packs without rounding.
    char *s1 = (char *)pool->allocArray(1, 3, EVENTDATA_BYTES, "test", 6);
    // For byte data the maximum counts bytes: 3 + 7 uses up the limit of 10, so even one more byte
    // is refused below.
    char *s2 = (char *)pool->allocArray(1, 7, EVENTDATA_BYTES, "test", 7);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s2 - s1, 3);
    EXPECT_EQ(pool->allocArray(1, 1, EVENTDATA_BYTES, "test", 8), nullptr);
}

TEST_F(TypedPoolTest, RefusesBadRequestsAndEndedAllocation)
{
    counts[EVENTDATA_EVENT].maximum = 4;
    ASSERT_EQ(pool->init(counts), KWAV_OK);

    EXPECT_EQ(pool->allocArray(sizeof(EventI), 0, EVENTDATA_EVENT, "test", 1), nullptr);
    EXPECT_TRUE(log.contains("invalid count: 0"));
    // This type has no maximum, so no limit can refuse it. The product would wrap to 0x10000, a
    // size the memory pool could serve, so null shows that the overflow itself was caught.
    EXPECT_EQ(pool->allocArray(0x10000, 0x10001, EVENTDATA_PARENTDATA, "test", 2), nullptr);

    void *event = pool->alloc(sizeof(EventI), EVENTDATA_EVENT, "test", 3);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ((uintptr_t)event % 8, 0u);
    pool->endAllocation();
    log.clear();
    // Only one of the four event slots is taken, so the refusal comes from endAllocation and not
    // from the limit.
    EXPECT_EQ(pool->alloc(sizeof(EventI), EVENTDATA_EVENT, "test", 4), nullptr);
    EXPECT_TRUE(log.contains("pool uninitialised or allocation ended"));
    pool->free(event, "test", 5); // still allowed, and harmless
}

TEST_F(TypedPoolTest, SizesTypesAndEveryKindOfEventData)
{
    // Slot sizes that are multiples of 8 keep every following slot aligned when slots lie back to
    // back.
    EXPECT_EQ(TypedMemPool::sizeOfType(EVENTDATA_EVENT) % 8, 0);
    EXPECT_GE(TypedMemPool::sizeOfType(EVENTDATA_EVENT), (int)sizeof(EventI));
    EXPECT_GE(TypedMemPool::sizeOfType(EVENTDATA_SOUND), (int)sizeof(EventSound));
    EXPECT_GE(TypedMemPool::sizeOfType(EVENTDATA_SOUNDDEF), (int)sizeof(EventSoundDef));
    // IDs outside the range looped over below yield -1, so callers must test the signed result
    // before using it as a size.
    EXPECT_EQ(TypedMemPool::sizeOfType(1), -1);
    EXPECT_EQ(TypedMemPool::sizeOfType(17), -1);
    EXPECT_TRUE(log.contains("invalid type ID: 17"));
    EXPECT_FALSE(pool->supportsTypeImpl(40));

    for (unsigned int type = EVENTDATA_PROJECT; type < EVENTDATA_TYPE_COUNT; type++)
    {
        EXPECT_GT(TypedMemPool::sizeOfType(type), 0) << type;
        EXPECT_EQ(TypedMemPool::sizeOfType(type) % 8, 0) << type;
    }
    // Every kind of event data is pooled up to the file's count.
    counts[EVENTDATA_SOUND].maximum = 3;
    counts[EVENTDATA_SOUNDDEF].maximum = 3;
    counts[EVENTDATA_LAYER].maximum = 2;
    ASSERT_EQ(pool->init(counts), KWAV_OK);
    EXPECT_TRUE(pool->supportsTypeImpl(EVENTDATA_SOUND));
    EXPECT_TRUE(pool->supportsTypeImpl(EVENTDATA_SOUNDDEF));
    EXPECT_TRUE(pool->supportsTypeImpl(EVENTDATA_LAYER));
    EXPECT_FALSE(pool->supportsTypeImpl(EVENTDATA_ENVELOPE)) << "no count: from the memory pool";
    void *sounds[3];
    // These three requests use up the maximum of 3, which makes the next one the first past it.
    for (void *&s : sounds)
        EXPECT_NE(s = pool->alloc(sizeof(EventSound), EVENTDATA_SOUND, "test", 1), nullptr);
    EXPECT_EQ(pool->alloc(sizeof(EventSound), EVENTDATA_SOUND, "test", 2), nullptr) << "past the file's count";
    void *envelope = pool->alloc(64, EVENTDATA_ENVELOPE, "test", 3);
    ASSERT_NE(envelope, nullptr);
    pool->free(envelope, "test", 4);
    EXPECT_FALSE(log.contains("not built yet"));
    // The static form accepts a null pool and answers false, so callers need no check of their
    // own.
    EXPECT_FALSE(EventMemPool::supportsType(nullptr, EVENTDATA_EVENT));
}

TEST_F(TypedPoolTest, HugeCountTablesFailInsteadOfWrapping)
{
    // Times any slot size of 8 or more, this count exceeds 32 bits; with 8 the product would wrap
    // to 0xFFFFFFF8.
    counts[EVENTDATA_EVENT].maximum = 0xFFFFFFFFu;
    EXPECT_EQ(pool->init(counts), KWAV_ERR_OUT_OF_MEMORY);
    // After a failed init the type must not be reported as pooled, even though the table still
    // holds a maximum for it.
    EXPECT_FALSE(pool->supportsTypeImpl(EVENTDATA_EVENT));
}
