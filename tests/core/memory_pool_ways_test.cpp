// The pool's common paths against its general one: every change of the log
// level, the callbacks, the mode or the memory-type mask shows at the next
// call, and a host callback that calls the pool again leaves its caller's
// request whole.
#include "core_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

#define KWAV_SOURCE "test_pool_ways"

using namespace KWAV;

namespace
{

std::string allocEntry(unsigned int bytes, void *ptr, unsigned int count)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%6d bytes (%p) (alloc %d)\n", static_cast<int>(bytes), ptr,
                  static_cast<int>(count));
    return text;
}

std::string freeEntry(unsigned int bytes, void *ptr)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%6d bytes (%p)\n", static_cast<int>(bytes), ptr);
    return text;
}

// A pool in one of its modes.
struct Mode
{
    const char *name;
    bool        hostCallbacks;
    bool        callerBlock;
};

} // namespace

using PoolWays = CoreTest;

// Memory entries switched on between two calls appear at once, and switched
// off they stop, in every mode and for alloc, free and calloc alike. The
// calls come from two places whose texts the pool keeps (a first pair
// keeps them), as the common path wants.
TEST_F(PoolWays, MemoryEntriesFollowTheLevelFromOneCallToTheNext)
{
    const Mode modes[] = {{"default callbacks", false, false}, {"host's callbacks", true, false},
                          {"caller block", false, true}};
    for (const Mode &mode : modes)
    {
        SCOPED_TRACE(mode.name);
        std::vector<unsigned char> block(64 * 1024);
        MemPool pool;
        if (mode.hostCallbacks)
            record(pool);
        if (mode.callerBlock)
        {
            ASSERT_EQ(pool.init(block.data(), block.size(), 16), KWAV_OK);
        }
        auto alloc = [&](size_t size) { return pool.alloc(size, "test_pool_ways", 1); };
        auto free = [&](void *p) { pool.free(p, "test_pool_ways", 2); };
        free(alloc(1));

        void *quiet = alloc(40);
        ASSERT_NE(quiet, nullptr);
        EXPECT_EQ(log(), "");

        logAt(KWAV_LOG_MEMORY);
        void *loud = alloc(24);
        ASSERT_NE(loud, nullptr);
        unsigned int loudBytes = pool.heldBytes(loud, 0);
        unsigned int quietBytes = pool.heldBytes(quiet, 0);
        EXPECT_NE(log().find(allocEntry(loudBytes, loud, 3)), std::string::npos) << log();
        clearLog();
        free(quiet);
        EXPECT_NE(log().find(freeEntry(quietBytes, quiet)), std::string::npos) << log();
        clearLog();
        void *cleared = pool.calloc(8, "test_pool_ways", 1);
        ASSERT_NE(cleared, nullptr);
        EXPECT_NE(log().find(allocEntry(pool.heldBytes(cleared, 0), cleared, 4)), std::string::npos) << log();

        logAt(0);
        clearLog();
        free(loud);
        free(cleared);
        free(alloc(16));
        EXPECT_EQ(log(), "");
        EXPECT_EQ(pool.getCurrentPrimary(), 0u);
        EXPECT_EQ(pool.getAllocCount(), 5u);
        pool.close();
    }
}

// The process's own pool, which the front ends use, follows the level too.
TEST_F(PoolWays, ProcessPoolEntriesFollowTheLevel)
{
    void *quiet = Memory_Alloc(12, "test_pool_ways", 10);
    EXPECT_EQ(log(), "");
    logAt(KWAV_LOG_MEMORY);
    Memory_Free(quiet, "test_pool_ways", 11);
    EXPECT_NE(log().find(freeEntry(20, quiet)), std::string::npos) << log();
    logAt(0);
    clearLog();
    Memory_Free(Memory_Alloc(12, "test_pool_ways", 12), "test_pool_ways", 13);
    EXPECT_EQ(log(), "");
}

// One pool taken through every mode: each call goes where the pool's
// current mode sends it, and the counters follow.
TEST_F(PoolWays, EveryModeChangeShowsAtTheNextCall)
{
    std::vector<unsigned char> block(64 * 1024);
    const unsigned char *blockStart = block.data();
    const unsigned char *blockEnd = block.data() + block.size();
    auto inBlock = [&](const void *p) {
        return static_cast<const unsigned char *>(p) >= blockStart && static_cast<const unsigned char *>(p) < blockEnd;
    };
    MemPool pool;

    // The defaults: the C heap, with the header counted.
    void *p = pool.alloc(100, "test_pool_ways", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(inBlock(p));
    EXPECT_EQ(pool.getCurrentPrimary(), 108u);
    pool.free(p, "test_pool_ways", 2);
    EXPECT_TRUE(mCalls.empty());

    // The host's own.
    record(pool);
    p = pool.alloc(100, "test_pool_ways", 3);
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(mCalls[0].kind, 'a');
    pool.free(p, "test_pool_ways", 4);
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[1].kind, 'f');

    // No callbacks and no allocator: nothing to allocate from.
    ASSERT_EQ(pool.setCallbacks(nullptr, nullptr, nullptr), KWAV_OK);
    EXPECT_EQ(pool.alloc(10, "test_pool_ways", 5), nullptr);

    // The caller block.
    ASSERT_EQ(pool.init(block.data(), block.size(), 16), KWAV_OK);
    p = pool.alloc(100, "test_pool_ways", 6);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(inBlock(p));
    EXPECT_GE(pool.getCurrentPrimary(), 100u);
    pool.free(p, "test_pool_ways", 7);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);

    // The host's callbacks over a pool that has a caller block, then none
    // again: back to the block.
    mCalls.clear();
    record(pool);
    p = pool.alloc(20, "test_pool_ways", 8);
    EXPECT_FALSE(inBlock(p));
    pool.free(p, "test_pool_ways", 9);
    EXPECT_EQ(mCalls.size(), 2u);
    ASSERT_EQ(pool.setCallbacks(nullptr, nullptr, nullptr), KWAV_OK);
    p = pool.alloc(20, "test_pool_ways", 10);
    EXPECT_TRUE(inBlock(p));
    pool.free(p, "test_pool_ways", 11);
    EXPECT_EQ(mCalls.size(), 2u);

    // Closed: the defaults again; then a block pool, whose results are
    // records.
    pool.close();
    p = pool.alloc(30, "test_pool_ways", 12);
    EXPECT_FALSE(inBlock(p));
    EXPECT_EQ(pool.getCurrentPrimary(), 38u);
    pool.free(p, "test_pool_ways", 13);
    ASSERT_EQ(pool.initBlockPool(block.data(), block.size(), 256), KWAV_OK);
    MemBlockRecord *record = static_cast<MemBlockRecord *>(pool.alloc(300, "test_pool_ways", 14));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->size, 300u);
    EXPECT_EQ(record->firstBlock, 0);
    pool.free(record, "test_pool_ways", 15);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    pool.close();
    EXPECT_EQ(mCalls.size(), 2u);
}

// Callbacks of two kinds at once: the host's alloc with the default free.
TEST_F(PoolWays, EachOperationTakesTheWayOfItsOwnCallback)
{
    MemPool defaults;
    MemPool pool;
    record(pool);
    KWAV_MEMORY_ALLOC_CALLBACK hostAlloc = pool.mAllocCallback;
    ASSERT_EQ(pool.setCallbacks(hostAlloc, defaults.mReallocCallback, defaults.mFreeCallback), KWAV_OK);
    void *p = pool.alloc(50, "test_pool_ways", 1);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(pool.getCurrentPrimary(), 58u);
    pool.free(p, "test_pool_ways", 2); // to the C heap: the host hears nothing
    EXPECT_EQ(mCalls.size(), 1u);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
}

// The mask in Global is read by every call: a change between two calls
// shows in the next header and the next free.
TEST_F(PoolWays, MaskChangesShowAtTheNextCall)
{
    MemPool pool;
    record(pool);
    pool.free(pool.alloc(1, "test_pool_ways", 1), "test_pool_ways", 2); // the places' texts kept
    mCalls.clear();
    mGlobal->mMemoryTypeFlags = 0xFFFFFFFFu;
    void *a = pool.alloc(8, "test_pool_ways", 1, 0x303);
    mGlobal->mMemoryTypeFlags = 0x00000F0Fu;
    void *b = pool.alloc(8, "test_pool_ways", 1, 0x3030303);
    ASSERT_EQ(mCalls.size(), 2u);
    EXPECT_EQ(mCalls[0].type, 0x303u);
    EXPECT_EQ(mCalls[1].type, 0x303u);
    mGlobal->mMemoryTypeFlags = 0x1u;
    pool.free(a, "test_pool_ways", 2);
    ASSERT_EQ(mCalls.size(), 3u);
    EXPECT_EQ(mCalls[2].type, 0x1u); // the header's 0x303, masked again
    mGlobal->mMemoryTypeFlags = 0xFFFFFFFFu;
    pool.free(b, "test_pool_ways", 2);
    ASSERT_EQ(mCalls.size(), 4u);
    EXPECT_EQ(mCalls[3].type, 0x303u);
}

// Texts kept for many places: places that share a line, a file, or the
// text's slot, taken in runs and in turns, each get their own text.
TEST_F(PoolWays, EveryPlaceGetsItsOwnTextInRunsAndInTurns)
{
    MemPool pool;
    record(pool);
    static const char *const kFiles[] = {"kwav_eventi", "kwav_eventgroupi", "kwavlo_channel"};
    struct Place
    {
        const char *file;
        int         line;
    };
    std::vector<Place> places;
    for (const char *file : kFiles)
        for (int line : {1, 2, 17, 33, 49, 1234, 1240})
            places.push_back({file, line});
    auto expected = [](const Place &place) { return std::string(place.file) + "(" + std::to_string(place.line) + ")"; };
    // Runs: many calls from one place, as a loop makes them.
    for (const Place &place : places)
    {
        mCalls.clear();
        std::vector<void *> held;
        for (int i = 0; i < 5; ++i)
            held.push_back(pool.alloc(16, place.file, place.line));
        for (void *p : held)
            pool.free(p, place.file, place.line);
        ASSERT_EQ(mCalls.size(), 10u);
        for (const HostCall &call : mCalls)
            EXPECT_EQ(call.source, expected(place));
    }
    // Turns: every place in turn, twice over.
    for (int round = 0; round < 2; ++round)
    {
        for (size_t i = 0; i < places.size(); ++i)
        {
            const Place &at = places[i];
            const Place &other = places[(i * 7 + 3) % places.size()];
            mCalls.clear();
            void *p = pool.alloc(16, at.file, at.line);
            pool.free(p, other.file, other.line);
            ASSERT_EQ(mCalls.size(), 2u);
            EXPECT_EQ(mCalls[0].source, expected(at));
            EXPECT_EQ(mCalls[1].source, expected(other));
        }
    }
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
}

// A host callback that allocates and frees from the same pool again, with
// other sizes, types and places: the outer call's header, counters, text
// and failure entry stay its own.
namespace
{

MemPool *gReentered = nullptr;
bool     gFailOuter = false;
int      gInnerCalls = 0;

void innerWork()
{
    MemPool *pool = gReentered;
    gReentered = nullptr; // one level deep
    void *a = pool->alloc(1000, "inner", 7, KWAV_MEMTYPE_SECONDARY);
    void *b = pool->calloc(3, "inner", 8);
    pool->free(a, "inner", 9);
    pool->free(b, "inner", 10);
    gReentered = pool;
    ++gInnerCalls;
}

void *reenteringAlloc(unsigned int size, unsigned int, const char *)
{
    if (gReentered)
        innerWork();
    return gFailOuter ? nullptr : std::malloc(size);
}
void *reenteringRealloc(void *ptr, unsigned int size, unsigned int, const char *) { return std::realloc(ptr, size); }
void  reenteringFree(void *ptr, unsigned int, const char *)
{
    if (gReentered)
        innerWork();
    std::free(ptr);
}

} // namespace

TEST_F(PoolWays, CallbackThatCallsThePoolAgainLeavesTheRequestWhole)
{
    MemPool pool;
    ASSERT_EQ(pool.setCallbacks(reenteringAlloc, reenteringRealloc, reenteringFree), KWAV_OK);
    // The places' texts kept first, so that the outer calls below take the
    // common path (a place's first call formats its text on the general one).
    gReentered = nullptr;
    for (int line = 1; line <= 3; ++line)
        pool.free(pool.alloc(1, "outer", line), "outer", line);
    gReentered = &pool;
    gInnerCalls = 0;
    gFailOuter = false;
    mGlobal->mMemoryTypeFlags = 0xFFFFFFFFu;

    unsigned char *outer = static_cast<unsigned char *>(pool.alloc(40, "outer", 1, 0x5));
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(gInnerCalls, 1);
    unsigned int header[2];
    std::memcpy(header, outer - 8, sizeof(header));
    EXPECT_EQ(header[0], 48u);
    EXPECT_EQ(header[1], 0x5u);
    EXPECT_EQ(pool.getCurrentPrimary(), 48u);
    EXPECT_EQ(pool.getCurrentSecondary(), 0u);
    EXPECT_EQ(pool.getMaxSecondary(), 1008u);
    EXPECT_EQ(pool.getAllocCount(), 6u);

    // A failing outer call names its own place and size.
    watchSystemCallback();
    logAt(KWAV_LOG_ERROR);
    gFailOuter = true;
    EXPECT_EQ(pool.alloc(70, "outer", 2), nullptr);
    gFailOuter = false;
    EXPECT_NE(log().find("Failed allocating outer"), std::string::npos) << log();
    EXPECT_NE(log().find("line     2.  Wanted 78 bytes, current 48/0"), std::string::npos) << log();
    ASSERT_FALSE(mCalls.empty());
    EXPECT_EQ(mCalls.back().source, "outer (2)");
    EXPECT_EQ(mCalls.back().size, 78u);

    pool.free(outer, "outer", 3);
    EXPECT_EQ(gInnerCalls, 3);
    gReentered = nullptr;
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    EXPECT_EQ(pool.getCurrentSecondary(), 0u);
    EXPECT_EQ(pool.getAllocCount(), 11u); // three to keep the texts, three outer calls, five inner ones
}
