// The lock's sleeping side: waiters that outlast their spin sleep and must
// be woken by a leave, also when the holder leaves and enters again at once
// and when a lock is freed by the thread that took it last. A lost wake-up
// would hang, so every test runs under a watchdog that fails the run
// instead.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "kwav_os.h"
#include "kwav_os_lock.h"

namespace
{

using Clock = std::chrono::steady_clock;

// Ends the process with a failure when the test is not done in time: a
// sleeper that is never woken must fail the run, not hang it.
class Watchdog
{
public:
    explicit Watchdog(const char *what, int seconds = 120)
        : mThread([this, what, seconds] {
              std::unique_lock<std::mutex> hold(mMutex);
              if (!mDone.wait_for(hold, std::chrono::seconds(seconds), [this] { return mFinished; }))
              {
                  std::fprintf(stderr, "watchdog: %s did not finish in %d s (a waiter was never woken)\n", what,
                               seconds);
                  std::_Exit(1);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> hold(mMutex);
            mFinished = true;
        }
        mDone.notify_one();
        mThread.join();
    }

private:
    std::mutex              mMutex;
    std::condition_variable mDone;
    bool                    mFinished = false;
    std::thread             mThread;
};

// Holds the lock (the caller is inside) for about us microseconds without
// leaving the CPU, so that the waiters' spin runs out while the holder runs.
void holdFor(int us)
{
    Clock::time_point end = Clock::now() + std::chrono::microseconds(us);
    while (Clock::now() < end)
        std::this_thread::yield();
}

struct Guarded
{
    KWAV_OS_CRITICALSECTION *lock = nullptr;
    long                     counter = 0; // guarded by the lock only: ThreadSanitizer checks that
    int                      inside = 0;
    int                      overlaps = 0;
    bool                     sawSleepers = false; // seen by holders: proves that waiters slept
};

bool sleepersMarked(const KWAV_OS_CRITICALSECTION *lock)
{
    return (lock->word.load(std::memory_order_relaxed) & KWAV::OsLock::kSleepers) != 0;
}

void noteInside(Guarded *g)
{
    if (g->inside++ != 0)
        g->overlaps++;
    g->counter++;
    if (sleepersMarked(g->lock))
        g->sawSleepers = true;
}

// Many threads; every few rounds a holder keeps the lock far longer than
// the waiters spin (sometimes asleep, sometimes busy), nested as the pool's
// log entries nest, and re-enters at once after leaving (the holder's own
// value comes back to the word its sleepers sleep on).
void sleepyRounds(Guarded *g, int thread, int rounds)
{
    for (int i = 0; i < rounds; ++i)
    {
        KWAV_OS_CriticalSection_Enter(g->lock);
        noteInside(g);
        int kind = (i * 7 + thread) % 10;
        if (kind == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        else if (kind == 1)
            holdFor(100);
        else if (kind == 2)
        {
            KWAV_OS_CriticalSection_Enter(g->lock);
            holdFor(60);
            KWAV_OS_CriticalSection_Leave(g->lock);
        }
        g->inside--;
        KWAV_OS_CriticalSection_Leave(g->lock);
    }
}

// memorycrit 1: the process's static lock (the memory pool's lock, taken
// by every allocation of the test too).
void runSleepyRounds(int threads, int rounds, int memorycrit = 0)
{
    Guarded g;
    ASSERT_EQ(KWAV_OS_CriticalSection_Create(&g.lock, memorycrit), KWAV_OK);
    {
        Watchdog watchdog("the sleepy rounds");
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(sleepyRounds, &g, t, rounds);
        for (auto &t : pool)
            t.join();
    }
    EXPECT_EQ(g.counter, long(threads) * rounds);
    EXPECT_EQ(g.overlaps, 0);
    EXPECT_TRUE(g.sawSleepers) << "no waiter ever slept: the sleeping side was not tested";
    EXPECT_EQ(g.lock->word.load(), 0u);
    EXPECT_EQ(KWAV_OS_CriticalSection_Free(g.lock, memorycrit), KWAV_OK);
}

} // namespace

TEST(LockSleep, ManyThreadsWithLongHoldersAreAllWoken)
{
    runSleepyRounds(12, 150);
}

// The memory pool's lock, the static one: its sleepers are woken too.
TEST(LockSleep, StaticLockWakesAllItsSleepers)
{
    runSleepyRounds(12, 150, 1);
}

// Two threads in turns, each holding longer than the other spins: every
// entry but the first sleeps, and the one leave that follows must wake it.
// The holder enters again at once after its leave, before the woken one
// runs, so a sleeper often finds the same holder again. memorycrit as in
// runSleepyRounds.
namespace
{
void runPingPong(int memorycrit)
{
    Guarded g;
    ASSERT_EQ(KWAV_OS_CriticalSection_Create(&g.lock, memorycrit), KWAV_OK);
    {
        Watchdog watchdog("the ping-pong of sleepers");
        std::vector<std::thread> pair;
        for (int t = 0; t < 2; ++t)
            pair.emplace_back([&g] {
                for (int i = 0; i < 200; ++i)
                {
                    KWAV_OS_CriticalSection_Enter(g.lock);
                    noteInside(&g);
                    holdFor(80);
                    g.inside--;
                    KWAV_OS_CriticalSection_Leave(g.lock);
                }
            });
        for (auto &t : pair)
            t.join();
    }
    EXPECT_EQ(g.counter, 400);
    EXPECT_EQ(g.overlaps, 0);
    EXPECT_TRUE(g.sawSleepers);
    EXPECT_EQ(KWAV_OS_CriticalSection_Free(g.lock, memorycrit), KWAV_OK);
}
} // namespace

TEST(LockSleep, PingPongOfSleepersLosesNoWakeUp)
{
    runPingPong(0);
}

TEST(LockSleep, StaticLockPingPongLosesNoWakeUp)
{
    runPingPong(1);
}

// A holder that entered three times keeps other threads out until its third
// leave; a waiter that slept meanwhile gets the lock after it, once.
TEST(LockSleep, ReentriesKeepSleepersOutUntilTheLastLeave)
{
    KWAV_OS_CRITICALSECTION *lock = nullptr;
    ASSERT_EQ(KWAV_OS_CriticalSection_Create(&lock, 0), KWAV_OK);
    Watchdog watchdog("the re-entry test");
    ASSERT_EQ(KWAV_OS_CriticalSection_Enter(lock), KWAV_OK);
    ASSERT_EQ(KWAV_OS_CriticalSection_Enter(lock), KWAV_OK);
    ASSERT_EQ(KWAV_OS_CriticalSection_Enter(lock), KWAV_OK);
    EXPECT_EQ(lock->depth, 2u);
    std::atomic<bool> waiterIn{false};
    std::thread waiter([&] {
        KWAV_OS_CriticalSection_Enter(lock);
        waiterIn = true;
        KWAV_OS_CriticalSection_Leave(lock);
    });
    // Long enough for the waiter to spin out and sleep.
    Clock::time_point until = Clock::now() + std::chrono::seconds(10);
    while (!sleepersMarked(lock) && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(sleepersMarked(lock));
    EXPECT_EQ(KWAV_OS_CriticalSection_Leave(lock), KWAV_OK);
    EXPECT_EQ(KWAV_OS_CriticalSection_Leave(lock), KWAV_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waiterIn.load()) << "the waiter got in while the holder was still inside once";
    EXPECT_EQ(lock->word.load() & ~KWAV::OsLock::kSleepers, KWAV::OsLock::self());
    EXPECT_EQ(KWAV_OS_CriticalSection_Leave(lock), KWAV_OK);
    waiter.join();
    EXPECT_TRUE(waiterIn.load());
    EXPECT_EQ(lock->depth, 0u);
    EXPECT_EQ(lock->word.load(), 0u);
    EXPECT_EQ(KWAV_OS_CriticalSection_Free(lock, 0), KWAV_OK);
}

// A lock may be freed by the thread that took it last as soon as it has
// left: the holder before it, still waking that thread, must not touch the
// lock after its release (the sanitizer builds see any such access).
TEST(LockSleep, TheLastHolderMayFreeTheLockWhileThePreviousOneWakesIt)
{
    Watchdog watchdog("the free after the last leave");
    for (int round = 0; round < 40; ++round)
    {
        KWAV_OS_CRITICALSECTION *lock = nullptr;
        ASSERT_EQ(KWAV_OS_CriticalSection_Create(&lock, 0), KWAV_OK);
        ASSERT_EQ(KWAV_OS_CriticalSection_Enter(lock), KWAV_OK);
        std::atomic<bool> freed{false};
        std::thread last([&] {
            KWAV_OS_CriticalSection_Enter(lock); // sleeps: the holder outlasts the spin
            KWAV_OS_CriticalSection_Leave(lock);
            KWAV_OS_CriticalSection_Free(lock, 0);
            freed = true;
        });
        Clock::time_point until = Clock::now() + std::chrono::seconds(10);
        while (!sleepersMarked(lock) && Clock::now() < until)
            std::this_thread::yield();
        ASSERT_EQ(KWAV_OS_CriticalSection_Leave(lock), KWAV_OK);
        last.join();
        EXPECT_TRUE(freed.load());
    }
}
