// Several threads allocating from one pool at once, in each mode: the
// pool's lock keeps the allocator, the bitmap and the counters whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kwalloc/kwalloc.h"
#include "kwav_memory.h"
#include "kwav_os_lock.h"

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

// The host's own callbacks from several threads: the pool calls the host one
// call at a time (a host may hand it an allocator that is not thread-safe),
// every call gets the text of its own requester although the pool keeps
// the texts it formatted, and the counters come back to zero.
namespace
{

struct SerialHost
{
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> wrongText{0};
    long             calls = 0; // changed by the callbacks only: ThreadSanitizer checks the pool's lock
};
SerialHost gHost;
thread_local std::string tExpected;

void enterHost(const char *source)
{
    if (gHost.inside.fetch_add(1) != 0)
        gHost.overlaps.fetch_add(1);
    ++gHost.calls;
    if (tExpected != source)
        gHost.wrongText.fetch_add(1);
}
void *serialAlloc(unsigned int size, unsigned int, const char *source)
{
    enterHost(source);
    void *p = std::malloc(size);
    gHost.inside.fetch_sub(1);
    return p;
}
void *serialRealloc(void *ptr, unsigned int size, unsigned int, const char *source)
{
    enterHost(source);
    void *p = std::realloc(ptr, size);
    gHost.inside.fetch_sub(1);
    return p;
}
void serialFree(void *ptr, unsigned int, const char *source)
{
    enterHost(source);
    std::free(ptr);
    gHost.inside.fetch_sub(1);
}

const char *const kPlaces[] = {"kwav_eventi", "kwav_eventgroupi", "kwav_eventsystemi_load", "kwavlo_channel"};

void callHost(MemPool *pool, int id)
{
    std::mt19937 rng(static_cast<unsigned int>(id) + 11u);
    std::vector<void *> held;
    for (int round = 0; round < kRounds; ++round)
    {
        const char *file = kPlaces[(id + round) % 4];
        int line = static_cast<int>(rng() % 40); // few places: the kept texts are hit and replaced
        tExpected = std::string(file) + "(" + std::to_string(line) + ")";
        unsigned int pick = rng() % 4;
        if (held.size() < 8 && pick < 2)
        {
            void *p = pool->alloc(1 + rng() % 200, file, line);
            if (p)
                held.push_back(p);
        }
        else if (!held.empty() && pick == 2)
        {
            void *p = pool->realloc(held.back(), 1 + rng() % 400, file, line);
            if (p)
                held.back() = p;
        }
        else if (!held.empty())
        {
            pool->free(held.back(), file, line);
            held.pop_back();
        }
    }
    tExpected = "stress(0)";
    for (void *p : held)
        pool->free(p, "stress", 0);
}

} // namespace

TEST(PoolStress, HostsOwnCallbacksAreCalledOneAtATimeWithTheirOwnText)
{
    MemPool pool;
    ASSERT_EQ(pool.setCallbacks(serialAlloc, serialRealloc, serialFree), KWAV_OK);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(callHost, &pool, t);
    for (std::thread &t : threads)
        t.join();
    EXPECT_GT(gHost.calls, 0);
    EXPECT_EQ(gHost.overlaps.load(), 0);
    EXPECT_EQ(gHost.wrongText.load(), 0);
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    EXPECT_GT(pool.getMaxPrimary(), 0u);
}

// A host callback that keeps the lock far longer than a waiter spins (as a
// host's allocator may block): the other threads sleep on the pool's lock,
// and the common path's leave, after the callback, wakes them. A lost
// wake-up would hang the test.
namespace
{

MemPool          *gSlowPool = nullptr;
std::atomic<bool> gSawSleepers{false};

void *slowAlloc(unsigned int size, unsigned int, const char *)
{
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    if (gSlowPool->mCrit->word.load() & OsLock::kSleepers)
        gSawSleepers = true;
    return std::malloc(size);
}
void *slowRealloc(void *ptr, unsigned int size, unsigned int, const char *) { return std::realloc(ptr, size); }
void  slowFree(void *ptr, unsigned int, const char *)
{
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    std::free(ptr);
}

} // namespace

TEST(PoolStress, SlowHostCallbacksLeaveAndWakeTheSleepers)
{
    MemPool pool;
    ASSERT_EQ(pool.setCallbacks(slowAlloc, slowRealloc, slowFree), KWAV_OK);
    gSlowPool = &pool;
    std::atomic<bool> done{false};
    std::thread watchdog([&done] {
        for (int i = 0; i < 1200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done)
        {
            std::fprintf(stderr, "watchdog: a thread waiting for the pool's lock was never woken\n");
            std::_Exit(1);
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&pool, t] {
            for (int round = 0; round < 60; ++round)
                pool.free(pool.alloc(16 + t, "slow", 1), "slow", 2);
        });
    for (std::thread &t : threads)
        t.join();
    done = true;
    watchdog.join();
    EXPECT_TRUE(gSawSleepers) << "no thread slept on the lock: the wake-up was not tested";
    EXPECT_EQ(pool.getCurrentPrimary(), 0u);
    EXPECT_EQ(pool.getAllocCount(), static_cast<unsigned int>(kThreads * 60));
}
