// The recursive lock under contention: threads that enter it twice (as the
// pool does when the log allocates) never overlap, and nobody sleeps for
// ever once the holder leaves.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "kwav_os.h"

namespace
{

struct Shared
{
    KWAV_OS_CRITICALSECTION *lock = nullptr;
    long counter = 0; // guarded by the lock only: ThreadSanitizer checks that
    int inside = 0;
    int overlaps = 0;
};

void hammer(Shared *s, int rounds)
{
    for (int i = 0; i < rounds; i++)
    {
        KWAV_OS_CriticalSection_Enter(s->lock);
        KWAV_OS_CriticalSection_Enter(s->lock);
        if (s->inside++ != 0)
            s->overlaps++;
        s->counter++;
        s->inside--;
        KWAV_OS_CriticalSection_Leave(s->lock);
        if (i % 64 == 0)
            std::this_thread::yield(); // let the waiters in: the slow path runs too
        KWAV_OS_CriticalSection_Leave(s->lock);
    }
}

} // namespace

TEST(LockStress, RecursiveEntriesFromSeveralThreadsNeverOverlap)
{
    for (int memorycrit : {0, 1})
    {
        Shared s;
        ASSERT_EQ(KWAV_OS_CriticalSection_Create(&s.lock, memorycrit), KWAV_OK);
        const int threads = 8, rounds = 20000;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++)
            pool.emplace_back(hammer, &s, rounds);
        for (auto &t : pool)
            t.join();
        EXPECT_EQ(s.counter, long(threads) * rounds);
        EXPECT_EQ(s.overlaps, 0);
        // Free after use, and the lock is usable by a new thread afterwards.
        std::thread([&] { hammer(&s, 10); }).join();
        EXPECT_EQ(s.counter, long(threads) * rounds + 10);
        EXPECT_EQ(KWAV_OS_CriticalSection_Free(s.lock, memorycrit), KWAV_OK);
    }
}

// Holders that keep the lock longer than the waiters spin: the waiters go to
// sleep on the lock word and each leave must wake one, or the test hangs.
TEST(LockStress, SleepingWaitersAreWokenByTheLeave)
{
    Shared s;
    ASSERT_EQ(KWAV_OS_CriticalSection_Create(&s.lock, 0), KWAV_OK);
    const int threads = 6, rounds = 300;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([&s, t] {
            for (int i = 0; i < rounds; i++)
            {
                KWAV_OS_CriticalSection_Enter(s.lock);
                if (s.inside++ != 0)
                    s.overlaps++;
                s.counter++;
                if ((i + t) % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                s.inside--;
                KWAV_OS_CriticalSection_Leave(s.lock);
            }
        });
    for (auto &t : pool)
        t.join();
    EXPECT_EQ(s.counter, long(threads) * rounds);
    EXPECT_EQ(s.overlaps, 0);
    EXPECT_EQ(KWAV_OS_CriticalSection_Free(s.lock, 0), KWAV_OK);
}
