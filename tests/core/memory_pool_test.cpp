// The memory pool in its three modes, its failure path, the global front
// ends and the Global block.
#include "core_fixture.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>

#include "kwalloc/kwalloc.h"

// The allocation macros report this name as their source. ObjectsLiveInPoolMemory looks for it in
// the log, followed by the line in parentheses.
#define KWAV_SOURCE "test_pool"

using namespace KWAV;

namespace
{

std::string failureLine(const char *function, const char *file, int line, int wanted, int current, int capacity)
{
    // Rebuilds the failure entry in two steps: the padded file, line and byte counts first, then
    // the prefix with the function name padded to 30 characters. Tests compare the whole log with
    // it, so the widths and the two spaces before "Wanted" matter.
    char message[256];
    std::snprintf(message, sizeof(message), "Failed allocating %-45s line %5d.  Wanted %d bytes, current %d/%d\n", file,
                  line, wanted, current, capacity);
    char text[512];
    std::snprintf(text, sizeof(text), "KWAV: %-30s : %s%s", function, "", message);
    return text;
}

} // namespace

// ---- The Global block ------------------------------------------------------

TEST(GlobalBlock, OneBlockFetchedOnFirstUse)
{
    EXPECT_EQ(SystemI::getGlobals(nullptr), KWAV_ERR_BAD_ARGUMENT);
    Global *a = nullptr;
    Global *b = nullptr;
    ASSERT_EQ(SystemI::getGlobals(&a), KWAV_OK);
    ASSERT_EQ(SystemI::getGlobals(&b), KWAV_OK);
    // Repeated calls must hand out the same block, which the global pointer refers to as well.
    EXPECT_EQ(a, b);
    EXPECT_EQ(gGlobal, a);
    ASSERT_NE(a->mMemPool, nullptr);
    EXPECT_EQ(Memory_GetPool(), a->mMemPool);
    EXPECT_TRUE(a->mFileThreadHead.isEmpty());
    // The fields sit in their fixed order.
    const char *at[] = {
        reinterpret_cast<const char *>(&a->mMemPool),        reinterpret_cast<const char *>(&a->mDebugLevel),
        reinterpret_cast<const char *>(&a->mDebugMode),      reinterpret_cast<const char *>(&a->mDebugFilename),
        reinterpret_cast<const char *>(&a->mDebugFileFresh), reinterpret_cast<const char *>(&a->mDiskBusy),
        reinterpret_cast<const char *>(&a->mSystemCallback), reinterpret_cast<const char *>(&a->mMemoryTypeFlags),
        reinterpret_cast<const char *>(&a->mFileThreadHead), reinterpret_cast<const char *>(&a->mDiskBusyCrit),
        reinterpret_cast<const char *>(&a->mAllocParams)};
    // Compares each field's address with the one before it, so moving a field in the block fails
    // here. The printed index is that of the later field of the pair.
    for (size_t i = 1; i < sizeof(at) / sizeof(at[0]); ++i)
        EXPECT_LT(at[i - 1], at[i]) << i;
}

// ---- Host-callback mode -----------------------------------------------------

using PoolHost = CoreTest;

TEST_F(PoolHost, HeaderSizeTypeAndSourceReachTheHost)
{
    MemPool pool;
    EXPECT_TRUE(pool.usesDefaultCallbacks());
    record(pool);
    mGlobal->mMemoryTypeFlags = 0xFFFF00FFu; // the mask is ANDed into what the host sees

    // The type passed is 0x1234, and 0x1234 & 0xFFFF00FF = 0x34 is what the host receives. The
    // size grows from 100 to 108 by the 8-byte header.
    char *p = static_cast<char *>(pool.alloc(100, "test_pool", 12, 0x1234, false));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].size, 108u);
    EXPECT_EQ(mCalls[0].type, 0x34u);
    EXPECT_EQ(mCalls[0].source, "test_pool(12)");
    EXPECT_EQ(p, static_cast<char *>(mCalls[0].ptr) + 8);
    // The header is two 32-bit words in front of the caller's memory: the full size including the
    // header, then the masked type. The caller's pointer starts right behind them.
    unsigned int header[2];
    std::memcpy(header, mCalls[0].ptr, sizeof(header));
    EXPECT_EQ(header[0], 108u);
    EXPECT_EQ(header[1], 0x34u);
    EXPECT_EQ(pool.getCurrentPrimary(), 108u);
    EXPECT_EQ(pool.getAllocCount(), 1u);

    // No size or type is passed here; the pool takes both from the header, so the host sees 0x34
    // again and the counter drops by the full 108. The maximum keeps its peak.
    pool.free(p, "test_pool", 20);
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[1].kind, 'f');
    EXPECT_EQ(mCalls[1].ptr, mCalls[0].ptr);
    EXPECT_EQ(mCalls[1].type, 0x34u);
    EXPECT_EQ(mCalls[1].source, "test_pool(20)");
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    EXPECT_EQ(pool.getMaxPrimary(), 108u);

    // Freeing null returns before the host is reached, hence still two recorded calls.
    pool.free(nullptr, "test_pool", 21);
    EXPECT_EQ(mCalls.size(), 2u);
}

// The text is "%s(%d)" cut to 255 characters, for every call kind.
TEST_F(PoolHost, SourceTextIsFileAndLineCutTo255Characters)
{
    MemPool pool;
    record(pool);
    std::string name250(250, 'n'), name300(300, 'm');
    struct Case
    {
        const char *file;
        int         line;
    } cases[] = {{"kwav_eventi", 0},          {"", 7},          {nullptr, 42},          {"a", -15},
                 {"b", INT32_MIN},            {"c", INT32_MAX}, {name250.c_str(), 12345}, {name300.c_str(), 1},
                 {name250.c_str() + 2, 123}, {nullptr, 0}};
    for (const Case &c : cases)
    {
        // snprintf cuts at 255 characters plus the terminator. The 250-character name with
        // "(12345)" would need 257 and so ends in "(1234"; the 300-character name loses its line
        // altogether; 248 characters with "(123)" need 253 and fit. A null file counts as empty
        // text, giving "(42)".
        char expected[256];
        std::snprintf(expected, sizeof(expected), "%s(%d)", c.file ? c.file : "", c.line);
        mCalls.clear();
        void *p = pool.alloc(8, c.file, c.line);
        ASSERT_NE(p, nullptr);
        p = pool.realloc(p, 16, c.file, c.line);
        ASSERT_NE(p, nullptr);
        pool.free(p, c.file, c.line);
        ASSERT_EQ(mCalls.size(), 3u);
        for (const HostCall &call : mCalls)
            EXPECT_EQ(call.source, expected) << call.kind << " line " << c.line;
    }
}

// A host callback that allocates from the same pool again (as a host's
// logging may) keeps its own text while the inner call runs.
namespace
{
// Set to arm one nested run of nestedAlloc, which sets it back to null before it allocates again.
MemPool    *gNestedPool = nullptr;
std::string gSeenBefore, gSeenAfter, gSeenInner;
void       *gInner = nullptr;
void *nestedAlloc(unsigned int size, unsigned int, const char *source)
{
    if (!gInner && gNestedPool)
    {
        // Copies the text before any nested call, to be compared with what the same pointer shows
        // afterwards.
        gSeenBefore = source;
        MemPool *pool = gNestedPool;
        // Disarmed before the inner allocation: gInner stays null until that call returns, so an
        // armed pointer would send the inner callback into this branch again without end.
        gNestedPool = nullptr;
        // Forgets the text left by the warm-up allocation, so that the next one stored comes from
        // the nested call.
        gSeenInner.clear();
        gInner = pool->alloc(4, "inner", 2);
        // Enough places to pass through every text the pool keeps.
        for (int line = 100; line < 300; ++line)
            pool->free(pool->alloc(4, "inner", line), "inner", line);
        // Reads the outer pointer again after 201 nested allocations and 200 frees. If the pool
        // had reused that text's storage for another place, this copy would differ from
        // gSeenBefore.
        gSeenAfter = source;
    }
    else if (gSeenInner.empty())
        gSeenInner = source;
    return std::malloc(size);
}
void *nestedRealloc(void *ptr, unsigned int size, unsigned int, const char *) { return std::realloc(ptr, size); }
void  nestedFree(void *ptr, unsigned int, const char *) { std::free(ptr); }
} // namespace

TEST_F(PoolHost, CallbackThatAllocatesAgainKeepsItsText)
{
    MemPool pool;
    ASSERT_EQ(pool.setCallbacks(nestedAlloc, nestedRealloc, nestedFree), KWAV_OK);
    void *warm = pool.alloc(4, "inner", 2); // the inner place's text is kept before the outer call
    gInner = nullptr;
    // Armed after the warm-up allocation, so that only the outer one nests.
    gNestedPool = &pool;
    void *outer = pool.alloc(8, "outer", 1);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(gInner, nullptr);
    EXPECT_EQ(gSeenBefore, "outer(1)");
    EXPECT_EQ(gSeenAfter, "outer(1)");
    EXPECT_EQ(gSeenInner, "inner(2)");
    pool.free(gInner, "test_pool", 3);
    pool.free(outer, "test_pool", 4);
    pool.free(warm, "test_pool", 5);
    // The nested blocks went through the same counter, so zero shows that allocations made inside
    // a callback are counted and given back like others.
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
}

TEST_F(PoolHost, CallocClearsAndReallocMovesTheHeader)
{
    MemPool pool;
    record(pool);
    unsigned char *p = static_cast<unsigned char *>(pool.calloc(40, "test_pool", 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(p[i], 0) << i;
    // A known pattern, so that the loop after realloc can tell whether the contents moved along
    // with the header.
    std::memset(p, 7, 40);

    unsigned char *q = static_cast<unsigned char *>(pool.realloc(p, 400, "test_pool", 2, 0x99));
    ASSERT_NE(q, nullptr);
    // calloc reached the host as one allocation, so realloc is the second call. Its size is 400 +
    // 8 = 408, and that replaces the old 48 in the counter instead of adding to it.
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[1].kind, 'r');
    EXPECT_EQ(mCalls[1].size, 408u);
    EXPECT_EQ(mCalls[1].type, 0u); // the block keeps its own type
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(q[i], 7) << i;
    EXPECT_EQ(pool.getCurrentPrimary(), 408u);

    // realloc of null is an alloc with memory type 0.
    void *r = pool.realloc(nullptr, 10, "test_pool", 3, 0x55);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(mCalls.back().kind, 'a');
    EXPECT_EQ(mCalls.back().type, 0u);
    pool.free(q, "test_pool", 4);
    pool.free(r, "test_pool", 5);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
}

TEST_F(PoolHost, SecondaryBitUsesTheSecondaryCountersThroughRealloc)
{
    MemPool pool;
    record(pool);
    // 92 + 8 = 100 bytes go to the secondary counters because of the type bit. The realloc below
    // passes no type, so the bit has to come from the block's header; otherwise its 192 + 8 = 200
    // bytes would land in the primary counters.
    void *p = pool.alloc(92, "test_pool", 1, KWAV_MEMTYPE_SECONDARY);
    EXPECT_EQ(pool.getCurrentSecondary(), 100u);
    EXPECT_EQ(pool.getMaxSecondary(), 100u);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    p = pool.realloc(p, 192, "test_pool", 2);
    EXPECT_EQ(pool.getCurrentSecondary(), 200u);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    pool.free(p, "test_pool", 3);
    EXPECT_EQ(pool.getCurrentSecondary(), 0u);
    EXPECT_EQ(pool.getMaxSecondary(), 200u);
    EXPECT_EQ(pool.getMaxPrimary(), 0u);
}

TEST_F(PoolHost, FailedAllocLogsAndCallsTheSystemCallback)
{
    MemPool pool;
    record(pool);
    watchSystemCallback();
    logAt(KWAV_LOG_ERROR); // the failure entry (258) passes, success entries (256) do not
    // Leaves 12 + 8 = 20 bytes in use, so that the failure entry has a current count other than
    // zero to show.
    void *keep = pool.alloc(12, "test_pool", 5);
    clearLog();
    // Makes the next host call return null.
    mFailNext = 1;
    EXPECT_EQ(pool.alloc(100, "test_pool", 42), nullptr);
    // The wanted size includes the header, 100 + 8 = 108, and the current count is the 20 bytes
    // held by keep.
    EXPECT_EQ(log(), failureLine("MemPool::alloc", "test_pool", 42, 108, 20, 0));
    ASSERT_EQ(mCalls.back().kind, 's');
    EXPECT_EQ(mCalls.back().ptr, nullptr);
    EXPECT_EQ(mCalls.back().type, static_cast<unsigned int>(KWAV_SYSTEM_CALLBACKTYPE_ALLOC_FAILED));
    // The system callback gets the place with a space before the parenthesis, unlike the
    // "test_pool(42)" form that the host callbacks receive.
    EXPECT_EQ(mCalls.back().source, "test_pool (42)");
    EXPECT_EQ(mCalls.back().size, 108u);
    EXPECT_EQ(pool.getCurrentPrimary(), 20u);
    pool.free(keep, "test_pool", 6);
}

TEST_F(PoolHost, FailedReallocKeepsTheOldBlockCounted)
{
    MemPool pool;
    record(pool);
    watchSystemCallback();
    logAt(KWAV_LOG_ERROR);
    // 16 bytes hold the 15 letters and the terminator, and 16 + 8 = 24 are counted.
    char *p = static_cast<char *>(pool.alloc(16, "test_pool", 1));
    std::memcpy(p, "fifteen letters", 16);
    mFailNext = 1;
    EXPECT_EQ(pool.realloc(p, 1000, "test_pool", 77), nullptr);
    EXPECT_EQ(log(), failureLine("MemPool::realloc", "test_pool", 77, 1008, 0, 0));
    EXPECT_EQ(mCalls.back().kind, 's');
    EXPECT_EQ(mCalls.back().source, "test_pool (77)");
    // A failed realloc leaves the old block alive, counted and unchanged. The caller still owns it
    // and has to free it, which brings the counter to zero.
    EXPECT_EQ(pool.getCurrentPrimary(), 24u);
    EXPECT_STREQ(p, "fifteen letters");
    pool.free(p, "test_pool", 2);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
}

TEST_F(PoolHost, SuccessEntriesAtTheMemoryLevel)
{
    MemPool pool;
    record(pool);
    logAt(KWAV_LOG_MEMORY);
    void *p = pool.alloc(100, "test_pool", 9);
    EXPECT_NE(log().find(": " "   108 bytes ("), std::string::npos) << log();
    EXPECT_NE(log().find(") (alloc 1)\n"), std::string::npos) << log();
    clearLog();
    p = pool.realloc(p, 50, "test_pool", 10);
    // Both sizes in the entry include the header: 100 + 8 = 108 and 50 + 8 = 58. The free below
    // logs 58 as well, since realloc updated the size in the header.
    EXPECT_NE(log().find("from    108 to     50 bytes\n"), std::string::npos) << log();
    clearLog();
    pool.free(p, "test_pool", 11);
    EXPECT_NE(log().find("    58 bytes ("), std::string::npos) << log();
}

TEST_F(PoolHost, SizesThatWrapWithTheHeaderFail)
{
    MemPool pool;
    record(pool);
    // Each of these would turn tiny if the header were added in 32 bits: 0xFFFFFFF8 + 8 gives 0,
    // 0xFFFFFFFF + 8 gives 7, and 1 << 40 loses its high bits and gives 8. SIZE_MAX + 8 wraps to 7
    // even in full width.
    const size_t sizes[] = {0xFFFFFFF8u, 0xFFFFFFFFu, static_cast<size_t>(1) << 40, SIZE_MAX};
    for (size_t size : sizes)
    {
        EXPECT_EQ(pool.alloc(size, "test_pool", 1), nullptr) << size;
        EXPECT_EQ(pool.calloc(size, "test_pool", 1), nullptr) << size;
    }
    EXPECT_TRUE(mCalls.empty()); // never a tiny block from a wrapped size
    void *p = pool.alloc(8, "test_pool", 2);
    // SIZE_MAX - 4 + 8 wraps to 3. The refusal leaves p valid, so it is still freed below and the
    // counter returns to zero.
    EXPECT_EQ(pool.realloc(p, SIZE_MAX - 4, "test_pool", 3), nullptr);
    pool.free(p, "test_pool", 4);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
}

TEST_F(PoolHost, CallbacksAreSetAllOrNoneAndCloseRestoresTheDefaults)
{
    MemPool pool;
    // One callback without the other two is refused and the defaults stay in place. The 1 merely
    // stands for a non-null pointer and is not called.
    EXPECT_EQ(pool.setCallbacks(nullptr, nullptr, reinterpret_cast<KWAV_MEMORY_FREE_CALLBACK>(1)),
              KWAV_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(pool.usesDefaultCallbacks());
    // Three nulls are accepted, but they remove the defaults too, so the pool has no source of
    // memory until close puts them back.
    ASSERT_EQ(pool.setCallbacks(nullptr, nullptr, nullptr), KWAV_OK);
    // No callbacks, no block pool, no caller block: nothing to allocate from.
    EXPECT_EQ(pool.alloc(10, "test_pool", 1), nullptr);
    pool.close();
    pool.close(); // twice, and on a pool that never had a lock
    EXPECT_TRUE(pool.usesDefaultCallbacks());
    void *p = pool.alloc(10, "test_pool", 2);
    ASSERT_NE(p, nullptr);
    pool.free(p, "test_pool", 3);
}

// ---- Global front ends and the process pool ----------------------------------

TEST_F(PoolHost, FrontEndsUseTheProcessPool)
{
    MemPool *pool = Memory_GetPool();
    unsigned int before = pool->getCurrentPrimary();
    char *p = static_cast<char *>(Memory_Calloc(24, "test_pool", 1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[23], 0);
    // 24 + 8 = 32 bytes above the start; after the realloc it is 56 + 8 = 64.
    EXPECT_EQ(pool->getCurrentPrimary(), before + 32);
    p = static_cast<char *>(Memory_ReAlloc(p, 56, "test_pool", 2));
    EXPECT_EQ(pool->getCurrentPrimary(), before + 64);
    Memory_Free(p, "test_pool", 3);
    EXPECT_EQ(pool->getCurrentPrimary(), before);

    unsigned int bytes = 1;
    EXPECT_TRUE(Memory_ArraySize(1000, 8, &bytes));
    EXPECT_EQ(bytes, 8000u);
    // The product 2^32 is one more than the 32-bit result can hold. The call fails and sets the
    // result to 0, so a caller that ignores the return value does not see a cut-off size.
    EXPECT_FALSE(Memory_ArraySize(0x100000000ull, 1, &bytes));
    EXPECT_EQ(bytes, 0u);
    // In 64 bits this product wraps to 1, so a range check on the product alone would accept it.
    // The overflow has to be caught by other means.
    EXPECT_FALSE(Memory_ArraySize(~0ull, ~0ull, &bytes));
}

namespace
{
// Counts live objects through an outside integer, which can still be read after the object's
// memory has gone back to the pool.
struct Counted
{
    explicit Counted(int *alive) : mAlive(alive) { ++*mAlive; }
    ~Counted() { --*mAlive; }
    int *mAlive;
};
} // namespace

TEST_F(PoolHost, ObjectsLiveInPoolMemory)
{
    int alive = 0;
    unsigned int before = Memory_GetPool()->getCurrentPrimary();
    Counted *c = Memory_New<Counted>("test_pool", 1, 0, &alive);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(alive, 1);
    EXPECT_GT(Memory_GetPool()->getCurrentPrimary(), before);
    Memory_Delete(c, "test_pool", 2);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(Memory_GetPool()->getCurrentPrimary(), before);

    // The macros name this file's source and line.
    logAt(KWAV_LOG_MEMORY | KWAV_LOG_SHOW_LINE);
    Counted *m = KWAV_Memory_New(Counted, &alive);
    // The expected line is __LINE__ - 1, so this check must stay directly below the
    // KWAV_Memory_New call; a line put between them breaks the test.
    EXPECT_NE(log().find(std::string(KWAV_SOURCE "(") + std::to_string(__LINE__ - 1) + ")"), std::string::npos) << log();
    char *raw = static_cast<char *>(KWAV_Memory_Calloc(10));
    raw = static_cast<char *>(KWAV_Memory_ReAlloc(raw, 20));
    void *typed = KWAV_Memory_AllocType(4, KWAV_MEMTYPE_SECONDARY);
    KWAV_Memory_Free(typed);
    KWAV_Memory_Free(raw);
    KWAV_Memory_Delete(m);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(Memory_GetPool()->getCurrentPrimary(), before);
}

// ---- Block-pool mode ------------------------------------------------------------

using PoolBlocks = CoreTest;

TEST_F(PoolBlocks, RecordsRunsAndHint)
{
    MemPool pool;
    ASSERT_EQ(pool.initBlockPool(nullptr, 256 * 64, 256), KWAV_OK);
    EXPECT_EQ(pool.mBlockCount, 64);
    EXPECT_EQ(pool.mCapacity, 256u * 64);

    // In block mode alloc returns a record that describes a run of blocks, not the memory itself.
    // 300 bytes in 256-byte blocks need 2, so blocks 0 and 1 are taken and the hint moves to 2.
    MemBlockRecord *a = static_cast<MemBlockRecord *>(pool.alloc(300, "test_pool", 1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 300u);
    EXPECT_EQ(a->firstBlock, 0);
    EXPECT_TRUE(pool.isBlockInUse(0));
    EXPECT_TRUE(pool.isBlockInUse(1));
    EXPECT_FALSE(pool.isBlockInUse(2));
    EXPECT_EQ(pool.mHint, 2);
    // The counter holds the requested 300 bytes, neither the 512 that the two blocks span nor any
    // header.
    EXPECT_EQ(pool.getCurrentPrimary(), 300u);

    // An exact 256 bytes fit one block, so the run starts at 2 and the hint moves to 3.
    MemBlockRecord *b = static_cast<MemBlockRecord *>(pool.alloc(256, "test_pool", 2));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->firstBlock, 2);
    EXPECT_EQ(pool.mHint, 3);

    pool.free(a, "test_pool", 3);
    EXPECT_FALSE(pool.isBlockInUse(0));
    EXPECT_FALSE(pool.isBlockInUse(1));
    EXPECT_EQ(pool.mHint, 0); // moved down to the freed run
    EXPECT_EQ(pool.getCurrentPrimary(), 256u);

    // Block results are not cleared and point nowhere inside the blocks.
    MemBlockRecord *c = static_cast<MemBlockRecord *>(pool.calloc(100, "test_pool", 4));
    ASSERT_NE(c, nullptr);
    // The search starts at the lowered hint, so the freed block 0 is used again before the
    // untouched ones behind block 2.
    EXPECT_EQ(c->firstBlock, 0);
    EXPECT_EQ(c->size, 100u);
    pool.free(b, "test_pool", 5);
    pool.free(c, "test_pool", 6);
    pool.close();
    EXPECT_FALSE(pool.mBlockMode);
    EXPECT_TRUE(pool.usesDefaultCallbacks());
}

TEST_F(PoolBlocks, FullPoolLeavesTheHintAtTheEndAndFailsWithTheEntry)
{
    MemPool pool;
    ASSERT_EQ(pool.initBlockPool(nullptr, 64 * 8, 64), KWAV_OK);
    ASSERT_EQ(pool.mBlockCount, 8);
    void *all = pool.alloc(64 * 8, "test_pool", 1);
    ASSERT_NE(all, nullptr);
    // With the pool full the hint is 8, one past the last block, so a search that starts there
    // finds nothing.
    EXPECT_EQ(pool.mHint, 8);
    watchSystemCallback();
    logAt(KWAV_LOG_ERROR);
    EXPECT_EQ(pool.alloc(1, "test_pool", 99), nullptr);
    // Block mode adds no header, so 1 byte is wanted; 8 blocks of 64 bytes give 512 for both
    // current and capacity.
    EXPECT_EQ(log(), failureLine("MemPool::alloc", "test_pool", 99, 1, 512, 512));
    ASSERT_FALSE(mCalls.empty());
    EXPECT_EQ(mCalls.back().source, "test_pool (99)");
    // A record that describes no run of this pool is refused, not cleared.
    MemBlockRecord bogus = {64, 50, 0};
    clearLog();
    pool.free(&bogus, "test_pool", 3);
    EXPECT_NE(log().find("is not a block of this pool"), std::string::npos);
    // The last block and the byte count are checked to show that refusing the record changed
    // neither the bitmap nor the counter.
    EXPECT_TRUE(pool.isBlockInUse(7));
    EXPECT_EQ(pool.getCurrentPrimary(), 512u);
    pool.free(all, "test_pool", 2);
    EXPECT_EQ(pool.mHint, 0);
    pool.close();
}

TEST_F(PoolBlocks, InitArguments)
{
    MemPool pool;
    // A pool of no bytes reports out of memory, while a block size of zero or below is a bad
    // argument.
    EXPECT_EQ(pool.initBlockPool(nullptr, 0, 256), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(pool.initBlockPool(nullptr, 4096, 0), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pool.initBlockPool(nullptr, 4096, -8), KWAV_ERR_BAD_ARGUMENT);
    // The process pool's records would come from itself.
    EXPECT_EQ(Memory_GetPool()->initBlockPool(nullptr, 4096, 64), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(Memory_GetPool()->usesDefaultCallbacks());

    // 1,000 bytes of 256-byte blocks: 3 whole blocks, rounded down to 0.
    ASSERT_EQ(pool.initBlockPool(nullptr, 1000, 256), KWAV_OK);
    // init still succeeds with zero blocks; it is the allocation afterwards that fails. The block
    // count is kept a multiple of 4.
    EXPECT_EQ(pool.mBlockCount, 0);
    EXPECT_EQ(pool.mCapacity, 0u);
    EXPECT_EQ(pool.alloc(1, "test_pool", 1), nullptr);
    pool.close();

    // A capacity that would not fit 32 bits is cut to whole blocks that do.
    ASSERT_EQ(pool.initBlockPool(nullptr, static_cast<size_t>(1) << 40, 1 << 20), KWAV_OK);
    EXPECT_LE(static_cast<uint64_t>(pool.mBlockCount) << 20, 0xFFFFFFFFull);
    EXPECT_EQ(pool.mBlockCount % 4, 0);
    pool.close();
}

TEST_F(PoolBlocks, RunSearchSkipsFullWordsAndStopsAtTheEnd)
{
    MemPool pool;
    // 36 blocks: the last bitmap word is only partly used (its read must
    // stay inside the bitmap).
    ASSERT_EQ(pool.initBlockPool(nullptr, 36 * 16, 16), KWAV_OK);
    ASSERT_EQ(pool.mBlockCount, 36);
    std::vector<void *> taken;
    for (int i = 0; i < 36; ++i)
    {
        void *r = pool.alloc(16, "test_pool", 1);
        ASSERT_NE(r, nullptr) << i;
        EXPECT_EQ(static_cast<MemBlockRecord *>(r)->firstBlock, i);
        taken.push_back(r);
    }
    EXPECT_EQ(pool.alloc(16, "test_pool", 2), nullptr);
    // The arguments are the first block to look at, the end, which is not included, and the run
    // length. The result is the run's first block, or -1.
    EXPECT_EQ(pool.findFreeRun(0, 36, 1), -1);
    pool.free(taken[35], "test_pool", 3);
    EXPECT_EQ(pool.findFreeRun(0, 36, 1), 35); // past the full first word
    EXPECT_EQ(pool.findFreeRun(0, 36, 2), -1);
    pool.free(taken[34], "test_pool", 4);
    EXPECT_EQ(pool.findFreeRun(0, 36, 2), 34);
    // Blocks 34 and 35 are both free, but an end of 35 leaves out block 35, so no run of two fits.
    EXPECT_EQ(pool.findFreeRun(0, 35, 2), -1); // the end bounds the run
    // Stops at 34 because blocks 34 and 35 were freed above.
    for (int i = 0; i < 34; ++i)
        pool.free(taken[i], "test_pool", 5);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    pool.close();
}

// Random allocs, frees and reallocs against a plain model of the bitmap:
// first fit from the lowest block that may be free.
TEST_F(PoolBlocks, MatchesAModel)
{
    const int kBlocks = 100; // not a multiple of 32
    const int kSize = 32;
    // Real memory behind the blocks lets the test check that realloc carries the contents along,
    // not just the bookkeeping.
    std::vector<unsigned char> memory(kBlocks * kSize);
    MemPool pool;
    ASSERT_EQ(pool.initBlockPool(memory.data(), memory.size(), kSize), KWAV_OK);
    ASSERT_EQ(pool.mBlockCount, 100);

    // owner holds the id of the allocation in each block, or -1 for a free one; live maps the same
    // ids to their records. The two must change together.
    std::vector<int> owner(kBlocks, -1);
    std::map<int, MemBlockRecord *> live;
    // The fixed seed repeats the same sequence in each run, so a step number from a failure
    // message can be reached again.
    std::mt19937 rng(7);
    auto modelFind = [&](int blocks) {
        int run = 0;
        int hint = 0;
        while (hint < kBlocks && owner[hint] >= 0)
            ++hint;
        for (int i = hint; i < kBlocks; ++i)
        {
            // run counts the free blocks in a row up to i. With 3 blocks wanted and the run
            // completed at i = 7, the result is 7 - 3 + 1 = 5.
            run = owner[i] < 0 ? run + 1 : 0;
            if (run == blocks)
                return i - blocks + 1;
        }
        return blocks == 0 ? hint : -1;
    };
    auto mark = [&](int first, int blocks, int id) {
        for (int i = first; i < first + blocks; ++i)
            owner[i] = id;
    };
    int nextId = 0;
    for (int step = 0; step < 3000; ++step)
    {
        // Values 0 to 4 allocate, 5 to 7 free and 8 or 9 reallocate. With nothing live the step
        // allocates whatever the value.
        int op = static_cast<int>(rng() % 10);
        if (op < 5 || live.empty())
        {
            // Sizes run from 1 to 192 bytes, which is 1 to 6 blocks after rounding up: 33 bytes
            // give (33 + 31) / 32 = 2.
            unsigned int size = 1 + rng() % (kSize * 6);
            int blocks = static_cast<int>((size + kSize - 1) / kSize);
            int expect = modelFind(blocks);
            MemBlockRecord *r = static_cast<MemBlockRecord *>(pool.alloc(size, "test_pool", step));
            if (expect < 0)
            {
                ASSERT_EQ(r, nullptr) << step;
                continue;
            }
            ASSERT_NE(r, nullptr) << step;
            ASSERT_EQ(r->firstBlock, expect) << step;
            ASSERT_EQ(r->size, size);
            ASSERT_EQ(pool.getBlockAddress(r), memory.data() + expect * kSize);
            mark(expect, blocks, nextId);
            live[nextId++] = r;
        }
        else
        {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            MemBlockRecord *r = it->second;
            int blocks = static_cast<int>((r->size + kSize - 1) / kSize);
            // The old run is marked free for realloc too, because the new run may overlap the
            // blocks that the allocation already has.
            mark(r->firstBlock, blocks, -1);
            if (op < 8)
            {
                pool.free(r, "test_pool", step);
                live.erase(it);
            }
            else
            {
                unsigned int size = 1 + rng() % (kSize * 6);
                int newBlocks = static_cast<int>((size + kSize - 1) / kSize);
                int old = r->firstBlock;
                bool inPlace = true;
                // The block stays where it is if the new length fits from its old start. A run of
                // 2 at block 10 grows to 3 in place when block 12 is free, even if a lower gap
                // would fit. The bound is tested before owner[i], which would otherwise be read
                // past its end.
                for (int i = old; i < old + newBlocks; ++i)
                    inPlace = inPlace && i < kBlocks && owner[i] < 0;
                int expect = inPlace ? old : modelFind(newBlocks);
                // Fills the part that must survive with the low byte of the id: the shorter of the
                // old and new runs, in whole blocks. It has to happen before the realloc that may
                // move it.
                std::memset(memory.data() + old * kSize, it->first & 0xFF, std::min(blocks, newBlocks) * kSize);
                void *q = pool.realloc(r, size, "test_pool", step);
                if (expect < 0)
                {
                    ASSERT_EQ(q, nullptr) << step;
                    // A failed realloc keeps its old run, so the model takes the blocks back that
                    // it had marked free.
                    mark(old, blocks, it->first);
                    continue;
                }
                // Moving the run changes firstBlock inside the same record, so the pointer in live
                // stays valid.
                ASSERT_EQ(q, r) << step;
                ASSERT_EQ(r->firstBlock, expect) << step;
                for (int i = 0; i < std::min(blocks, newBlocks) * kSize; ++i)
                    ASSERT_EQ(memory[expect * kSize + i], it->first & 0xFF) << step;
                mark(expect, newBlocks, it->first);
            }
        }
        // Compares the complete bitmap with the model, which also catches blocks marked or cleared
        // beyond the run in question.
        for (int i = 0; i < kBlocks; ++i)
            ASSERT_EQ(pool.isBlockInUse(i), owner[i] >= 0) << "step " << step << " block " << i;
        ASSERT_GE(pool.mHint, 0);
        ASSERT_LE(pool.mHint, kBlocks);
        // No free block may lie below the hint, or the search that starts there would miss it. The
        // hint itself may point at a used block.
        for (int i = 0; i < pool.mHint; ++i)
            ASSERT_TRUE(pool.isBlockInUse(i)) << "hint passed a free block at step " << step;
    }
    for (auto &entry : live)
        pool.free(entry.second, "test_pool", 0);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    pool.close();
}

// ---- Caller-block mode --------------------------------------------------------

using PoolCallerBlock = CoreTest;

TEST_F(PoolCallerBlock, InitArguments)
{
    // The 256-byte alignment fixes the arithmetic below: from block + 1 the next boundary is
    // exactly 255 bytes away.
    alignas(256) static unsigned char block[8192];
    MemPool pool;
    EXPECT_EQ(pool.init(nullptr, 4096, 8), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(pool.init(block, 0, 8), KWAV_ERR_OUT_OF_MEMORY);
    // An alignment of 0 is refused, and so is 24, which is not a power of two.
    EXPECT_EQ(pool.init(block, 4096, 0), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(pool.init(block, 4096, 24), KWAV_ERR_BAD_ARGUMENT);
    // Shorter than the skip to the next 256-byte boundary: nothing is built
    // over memory the caller does not own.
    std::memset(block, 0x5C, sizeof(block));
    EXPECT_EQ(pool.init(block + 1, 200, 8), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(pool.init(block + 1, 255, 8), KWAV_ERR_OUT_OF_MEMORY);
    // The pattern must be intact, which shows that the two refused calls wrote nothing into the
    // block.
    for (unsigned char byte : block)
        ASSERT_EQ(byte, 0x5C);
    // Too small for the allocator's own record.
    EXPECT_EQ(pool.init(block, 512, 8), KWAV_ERR_OUT_OF_MEMORY);
    EXPECT_TRUE(pool.usesDefaultCallbacks());

    // One byte off the boundary but long enough: the usable part starts at block + 256 and ends
    // with the array, and the allocation below must lie between the two.
    ASSERT_EQ(pool.init(block + 1, sizeof(block) - 1, 64), KWAV_OK);
    EXPECT_FALSE(pool.usesDefaultCallbacks());
    void *p = pool.alloc(100, "test_pool", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_GE(static_cast<unsigned char *>(p), block + 256);
    EXPECT_LT(static_cast<unsigned char *>(p) + 100, block + sizeof(block));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    pool.free(p, "test_pool", 2);
    pool.close();
    EXPECT_TRUE(pool.usesDefaultCallbacks());
}

TEST_F(PoolCallerBlock, CountersUseTheUsableSizeAndKeepTheType)
{
    alignas(256) static unsigned char block[16384];
    MemPool pool;
    ASSERT_EQ(pool.init(block, sizeof(block), 8), KWAV_OK);
    char *p = static_cast<char *>(pool.alloc(100, "test_pool", 1));
    ASSERT_NE(p, nullptr);
    // The allocator may round a request up, so the counters follow the usable size it reports, not
    // the 100 bytes asked for.
    size_t usable = kwallocUsableSize(p);
    EXPECT_GE(usable, 100u);
    EXPECT_EQ(pool.getCurrentPrimary(), usable);
    void *s = pool.alloc(50, "test_pool", 2, KWAV_MEMTYPE_SECONDARY);
    EXPECT_EQ(pool.getCurrentSecondary(), kwallocUsableSize(s));
    // No type is passed, yet the new size must replace the old one in the secondary counter, so
    // the pool has to remember the block's type.
    s = pool.realloc(s, 500, "test_pool", 3);
    EXPECT_EQ(pool.getCurrentSecondary(), kwallocUsableSize(s));
    pool.free(s, "test_pool", 4);
    EXPECT_EQ(pool.getCurrentSecondary(), 0u);
    EXPECT_EQ(pool.getCurrentPrimary(), usable);

    // Dirties a block and frees it, since calloc may get the same memory back and has to clear it
    // itself.
    unsigned char *z = static_cast<unsigned char *>(pool.alloc(64, "test_pool", 5));
    std::memset(z, 0xEE, 64);
    pool.free(z, "test_pool", 6);
    z = static_cast<unsigned char *>(pool.calloc(64, "test_pool", 7));
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(z[i], 0) << i;
    pool.free(z, "test_pool", 8);

    // A pointer from elsewhere is refused, not given to the allocator.
    char outside[32];
    logAt(KWAV_LOG_ERROR);
    pool.free(outside, "test_pool", 9);
    EXPECT_NE(log().find("is not a block of this pool"), std::string::npos);
    // realloc refuses the foreign pointer as free does, and returns null.
    EXPECT_EQ(pool.realloc(outside, 10, "test_pool", 10), nullptr);
    pool.free(p, "test_pool", 11);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    pool.close();
}

TEST_F(PoolCallerBlock, FullBlockFailsWithTheEntry)
{
    alignas(256) static unsigned char block[8192];
    MemPool pool;
    ASSERT_EQ(pool.init(block, sizeof(block), 8), KWAV_OK);
    watchSystemCallback();
    logAt(KWAV_LOG_ERROR);
    // Asks for as many bytes as the entire block has, which cannot fit beside the allocator's own
    // record. The entry shows the plain 8192 because no header is added in this mode.
    EXPECT_EQ(pool.alloc(sizeof(block), "test_pool", 31), nullptr);
    EXPECT_EQ(log(), failureLine("MemPool::alloc", "test_pool", 31, sizeof(block), 0, 0));
    ASSERT_FALSE(mCalls.empty());
    EXPECT_EQ(mCalls.back().size, sizeof(block));
    pool.close();
}

// ---- MemSingleton and MemoryTracker ---------------------------------------------

TEST_F(PoolHost, SingletonIsSharedUntilTheLastUserFrees)
{
    MemSingleton single;
    logAt(KWAV_LOG_MEMORY);
    void *a = single.alloc(256, "test_pool", 1);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(log().find("Allocated a singleton memory buffer 256 bytes\n"), std::string::npos);
    // A request that fits the 256 bytes shares the buffer and adds a user. The larger one after it
    // gets null and adds none, so the count is 2.
    EXPECT_EQ(single.alloc(100, "test_pool", 2), a);
    EXPECT_EQ(single.alloc(1000, "test_pool", 3), nullptr); // larger than the shared buffer
    EXPECT_EQ(single.mUsers, 2u);
    // The first free drops the count to 1 and leaves the buffer; the second reaches 0 and frees
    // it.
    single.free("test_pool", 4);
    EXPECT_EQ(single.mBuffer, a);
    clearLog();
    single.free("test_pool", 5);
    EXPECT_EQ(single.mBuffer, nullptr);
    EXPECT_NE(log().find("Freed singleton memory buffer\n"), std::string::npos);
    single.free("test_pool", 6); // no user left: nothing
    EXPECT_EQ(single.mUsers, 0u);

    // A first allocation that fails counts no user.
    EXPECT_EQ(single.alloc(SIZE_MAX, "test_pool", 7), nullptr);
    EXPECT_EQ(single.mUsers, 0u);
}

TEST(MemoryTrackerCounters, AddTakesExactlyOneBitOfItsKind)
{
    struct Row
    {
        // A row names one add call and the counter that must take it. Plain bits 0 to 21 map to
        // counters 0 to 21, event bits 0 to 25 to counters 22 to 47, so event type 0x4, bit 2,
        // lands in 24. No bit, two bits or a bit beyond the range adds nothing.
        bool         event;
        unsigned int type;
        int          counter; // -1: nothing is added
    } rows[] = {
        {false, 0x1, 0},       {false, 0x200000, 21},    {false, 0x400000, -1}, {false, 0x3, -1},
        {false, 0, -1},        {true, 0x1, 22},          {true, 0x4, 24},       {true, 0x1000000, 46},
        {true, 0x2000000, 47}, {true, 0x4000000, -1},    {true, 0x6, -1},
    };
    for (const Row &row : rows)
    {
        MemoryTracker t;
        t.add(row.event, row.type, 40);
        unsigned int sum = 0;
        for (int i = 0; i < KWAV_MEMORY_USAGE_COUNTERS; ++i)
        {
            // Summing all counters as well shows that the 40 bytes did not also reach another one.
            sum += t.getCounter(i);
            if (i == row.counter)
            {
                EXPECT_EQ(t.getCounter(i), 40u) << row.type;
            }
        }
        EXPECT_EQ(sum, row.counter < 0 ? 0u : 40u) << row.type;
        EXPECT_EQ(t.getTotal(), row.counter < 0 ? 0u : 40u) << row.type;
    }
    MemoryTracker::add(nullptr, false, 1, 5); // a null tracker takes nothing
}

TEST(MemoryTrackerCounters, SumsAndDetails)
{
    MemoryTracker t;
    // Gives the counters different values, n + 1 for the plain kinds and 100 + n for the event
    // kinds, so that a mixed-up counter shows in a sum or a field.
    for (int n = 0; n < 22; ++n)
        t.add(false, 1u << n, static_cast<unsigned int>(n + 1));
    for (int n = 0; n < 26; ++n)
        t.add(true, 1u << n, static_cast<unsigned int>(100 + n));
    unsigned int low = 0, event = 0;
    for (int n = 0; n < 22; ++n)
        low += n + 1;
    for (int n = 0; n < 25; ++n)
        event += 100 + n;
    // 1 to 22 add up to 253 and 100 to 124 to 2800; with the last event counter's 125 the total is
    // 3178.
    EXPECT_EQ(t.getTotal(), low + event + 125);
    EXPECT_EQ(t.getMemUsedFromBits(0xFFFFFFFFu, 0), low);
    EXPECT_EQ(t.getMemUsedFromBits(0, 0xFFFFFFFFu), event); // counter 47 never summed
    EXPECT_EQ(t.getMemUsedFromBits(KWAV_MEMBITS_STRING | KWAV_MEMBITS_LOCKS, KWAV_EVENT_MEMBITS_GUIDHASH),
              2u + 22u + 102u);

    KWAV_MEMORY_USAGE_DETAILS details;
    t.getDetails(&details);
    EXPECT_EQ(details.other, 1u);
    EXPECT_EQ(details.locks, 22u);
    EXPECT_EQ(details.eventsystem, 100u);
    EXPECT_EQ(details.guidhash, 102u);
    // The last event counter does appear in the details and the total, although the sum over event
    // bits leaves it out.
    EXPECT_EQ(details.eventinstancepool, 125u);
    t.clear();
    EXPECT_EQ(t.getTotal(), 0u);
    EXPECT_EQ(t.getMemUsedFromBits(~0u, ~0u), 0u);
}

TEST(MemoryTrackerCounters, OncePerPass)
{
    bool tracked = false;
    int runs = 0;
    auto impl = [&](MemoryTracker *t) {
        ++runs;
        MemoryTracker::add(t, false, KWAV_MEMBITS_FILE, 10);
        return KWAV_OK;
    };
    MemoryTracker t;
    // The first call runs impl and sets the flag; the second finds it set and returns KWAV_OK
    // without running impl, so the 10 bytes are counted once.
    EXPECT_EQ(MemoryTracker_Once(tracked, &t, impl), KWAV_OK);
    EXPECT_EQ(MemoryTracker_Once(tracked, &t, impl), KWAV_OK);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(t.getTotal(), 10u);
    EXPECT_EQ(MemoryTracker_Once(tracked, nullptr, impl), KWAV_OK); // the reset pass
    EXPECT_FALSE(tracked);
    // With the flag cleared by the null tracker the object counts again: 10 + 10 = 20. Without
    // that pass in between, later measurements would miss it.
    EXPECT_EQ(MemoryTracker_Once(tracked, &t, impl), KWAV_OK);
    EXPECT_EQ(t.getTotal(), 20u);
}
