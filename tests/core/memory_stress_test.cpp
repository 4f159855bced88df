// Several threads allocating from one pool at once, in each mode: the
// pool's lock keeps the allocator, the bitmap and the counters whole.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "kwalloc/kwalloc.h"
#include "kwav_memory.h"

using namespace KWAV;

namespace
{

const int kThreads = 4;
const int kRounds = 3000;

// Each thread keeps a few blocks filled with its own byte and checks them
// before giving them back; blocks are records in block-pool mode, so only
// their size field is checked there.
void churn(MemPool *pool, int id, bool records, std::vector<int> *errors)
{
    std::mt19937 rng(static_cast<unsigned int>(id) * 7919u + 1);
    struct Held
    {
        unsigned char *p;
        unsigned int   size;
    };
    std::vector<Held> held;
    auto intact = [&](const Held &h) {
        if (records)
            return reinterpret_cast<MemBlockRecord *>(h.p)->size == h.size;
        for (unsigned int i = 0; i < h.size; ++i)
            if (h.p[i] != static_cast<unsigned char>(id))
                return false;
        return true;
    };
    for (int round = 0; round < kRounds; ++round)
    {
        if (held.size() < 16 && (rng() & 1))
        {
            unsigned int size = 1 + rng() % 300;
            unsigned char *p = static_cast<unsigned char *>(pool->alloc(size, "stress", round));
            if (!p)
                continue; // a full pool is allowed; a broken one is not
            if (!records)
                std::memset(p, id, size);
            held.push_back({p, size});
        }
        else if (!held.empty())
        {
            size_t at = rng() % held.size();
            if (!intact(held[at]))
                ++(*errors)[id];
            pool->free(held[at].p, "stress", round);
            held.erase(held.begin() + static_cast<long>(at));
        }
    }
    for (const Held &h : held)
    {
        if (!intact(h))
            ++(*errors)[id];
        pool->free(h.p, "stress", 0);
    }
}

void runThreads(MemPool *pool, bool records)
{
    std::vector<int> errors(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(churn, pool, t, records, &errors);
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(errors[t], 0) << "thread " << t;
}

} // namespace

TEST(PoolStress, HostCallbacksFromSeveralThreads)
{
    MemPool pool;
    runThreads(&pool, false);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    EXPECT_EQ(pool.getAllocCount() > 0, true);
}

TEST(PoolStress, CallerBlockFromSeveralThreads)
{
    std::vector<unsigned char> block(256 * 1024);
    MemPool pool;
    ASSERT_EQ(pool.init(block.data(), block.size(), 16), KWAV_OK);
    runThreads(&pool, false);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    kwallocConsolidate(pool.mAllocator);
    KwallocStats stats;
    ASSERT_TRUE(kwallocCheck(pool.mAllocator, &stats));
    EXPECT_EQ(stats.usedChunks, 0u);
    pool.close();
}

TEST(PoolStress, BlockPoolFromSeveralThreads)
{
    MemPool pool;
    ASSERT_EQ(pool.initBlockPool(nullptr, 64 * 400, 64), KWAV_OK);
    runThreads(&pool, true);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    EXPECT_EQ(pool.findFreeRun(0, pool.mBlockCount, pool.mBlockCount), 0); // every block free again
    pool.close();
}
