// Thread: start handshake, passes per wake-up, close, bad arguments, the
// thread-created system callback.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kwav_thread.h"
#include "threads_fixture.h"

using namespace KWAV;

namespace
{

// Passes are counted on the worker and read by the test thread, hence the atomic.
struct Counter
{
    std::atomic<int> passes{0};
};

// Needs a Counter as its parameter; tests that pass nullptr must not let the body run.
KWAV_RESULT countPass(void *param)
{
    ++static_cast<Counter *>(param)->passes;
    return KWAV_OK;
}

// Gives up after 2000 sleeps of 1 ms and does not tell whether the value was reached, so callers
// check it themselves.
void waitFor(const std::atomic<int> &value, int atLeast)
{
    for (int i = 0; i < 2000 && value.load() < atLeast; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Thread, OnePassPerWakeUpAndCloseSkipsTheLastBody)
{
    threadGlobals();
    Counter counter;
    Thread thread;
    ASSERT_EQ(KWAV_OK, thread.initThread("worker", countPass, &counter, 0, nullptr, 0, true, 0, nullptr));
    EXPECT_TRUE(thread.isRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, counter.passes.load()); // nothing without a wake-up
    for (int i = 1; i <= 3; ++i)
    {
        thread.wakeupThread();
        // Each pass is awaited before the next wake-up, so the exact comparison ties one pass to
        // one wake-up.
        waitFor(counter.passes, i);
        EXPECT_EQ(i, counter.passes.load());
    }
    ASSERT_EQ(KWAV_OK, thread.close());
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(3, counter.passes.load()); // the wake-up of close ran no body
    EXPECT_EQ(KWAV_OK, thread.close());  // the second close does nothing
    EXPECT_EQ(nullptr, thread.getHandle());
}

// Supplies its body by overriding threadFunc instead of passing a callback. A Spinner must be
// closed before it is destroyed, because its counter and override are gone by the time the base
// destructor runs.
class Spinner : public Thread
{
public:
    std::atomic<int> passes{0};
    KWAV_RESULT threadFunc() override
    {
        ++passes;
        return KWAV_OK;
    }
};

// No wake-up is sent here: with the semaphore argument false and no sleep, 1000 passes must come
// by themselves.
TEST(Thread, WithoutCallbackOrSleepTheBodyRunsWithoutPause)
{
    threadGlobals();
    Spinner spinner;
    ASSERT_EQ(KWAV_OK, spinner.initThread("spin", nullptr, nullptr, -1, nullptr, 16384, false, 0, nullptr));
    waitFor(spinner.passes, 1000);
    EXPECT_GE(spinner.passes.load(), 1000);
    EXPECT_EQ(KWAV_OK, spinner.close());
}

TEST(Thread, BadPriorityCreatesNothing)
{
    threadGlobals();
    MemPool *pool = Memory_GetPool();
    unsigned int before = pool->getCurrentPrimary();
    // 4 lies just above the priority 3 that another test here starts a thread with; -3 and 100
    // cover the low side and a value far out.
    for (int priority : {4, -3, 100})
    {
        Thread thread;
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, thread.initThread("bad", countPass, nullptr, priority, nullptr, 0, true, 0,
                                                           nullptr));
        EXPECT_FALSE(thread.isRunning());
        // Closing a thread that never started must succeed too.
        EXPECT_EQ(KWAV_OK, thread.close());
    }
    EXPECT_EQ(before, pool->getCurrentPrimary()); // both semaphores went back
}

TEST(Thread, FailedSemaphoreLeavesNothingBehind)
{
    FailingPool failing;
    MemPool *pool = Memory_GetPool();
    unsigned int before = pool->getCurrentPrimary();
    // The probe finds out whether a semaphore raises the pool's usage. If it does not, failAfter
    // cannot make semaphore creation fail, and the test is skipped. The probe is freed first, so
    // usage is back at the baseline.
    KWAV_OS_SEMAPHORE probe = nullptr;
    KWAV_OS_Semaphore_Create(&probe);
    bool fromPool = pool->getCurrentPrimary() != before;
    KWAV_OS_Semaphore_Free(probe);
    if (!fromPool)
        GTEST_SKIP() << "the OS layer does not take its semaphores from the pool yet";
    Thread thread;
    failing.failAfter(1); // the control semaphore is made, the wake one fails
    EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, thread.initThread("x", countPass, nullptr, 0, nullptr, 0, true, 0, nullptr));
    failing.succeed();
    EXPECT_EQ(before, pool->getCurrentPrimary());
    EXPECT_FALSE(thread.isRunning());
}

// The initial values differ from those a report brings: "unset" lets the test tell a report with a
// null name from no report at all.
struct CallbackRecord
{
    std::atomic<int> calls{0};
    void *system = nullptr;
    KWAV_SYSTEM_CALLBACKTYPE type = KWAV_SYSTEM_CALLBACKTYPE_FORCEINT;
    void *handle = nullptr;
    const char *name = "unset";
};
CallbackRecord gRecord;

KWAV_RESULT systemCallback(void *system, KWAV_SYSTEM_CALLBACKTYPE type, void *p1, void *p2)
{
    // Other callback types return early, so they cannot overwrite the record.
    if (type != KWAV_SYSTEM_CALLBACKTYPE_THREAD_CREATED)
        return KWAV_OK;
    gRecord.system = system;
    gRecord.type = type;
    gRecord.handle = p1;
    gRecord.name = static_cast<const char *>(p2);
    // Raised last, so a reader who sees the new count through the atomic also sees the plain
    // fields written before it.
    ++gRecord.calls;
    return KWAV_OK;
}

TEST(Thread, NamelessThreadIsCalledQuestionMarksAndReported)
{
    Global *global = threadGlobals();
    KWAV_SYSTEM_CALLBACK old = global->mSystemCallback;
    global->mSystemCallback = systemCallback;
    // Only the address matters: it is a distinct pointer that the callback must get back as its
    // system argument.
    int system = 0;
    Thread thread;
    ASSERT_EQ(KWAV_OK, thread.initThread(nullptr, countPass, nullptr, 3, nullptr, 0, true, 0, &system));
    // Put back straight after initThread, so the test also demands that the report is made before
    // initThread returns.
    global->mSystemCallback = old;
    EXPECT_STREQ("?????", thread.getName());
    EXPECT_EQ(1, gRecord.calls.load());
    EXPECT_EQ(&system, gRecord.system);
    EXPECT_EQ(KWAV_SYSTEM_CALLBACKTYPE_THREAD_CREATED, gRecord.type);
    EXPECT_EQ(thread.getHandle(), gRecord.handle);
    EXPECT_EQ(nullptr, gRecord.name);
    uint64_t id = 0, os = 0;
    EXPECT_EQ(KWAV_OK, Thread::getCurrentID(&id));
    KWAV_OS_Thread_GetCurrentID(&os);
    EXPECT_EQ(os, id);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, Thread::getCurrentID(nullptr));
    MemoryTracker tracker;
    thread.getMemoryUsedImpl(&tracker);
    EXPECT_GT(tracker.getCounter(2), 0u); // two semaphores under type 4
    thread.close();
}

// Many threads started and stopped at once: every handshake completes and
// every body runs on the wake-ups it was given.
TEST(Thread, StartAndStopStress)
{
    threadGlobals();
    // 8 owners with 10 rounds each make 80 starts and stops. Every round has its own Counter and
    // Thread, so the expected number of passes is exactly 1.
    const int n = 8;
    std::vector<std::thread> owners;
    std::atomic<int> failures{0};
    for (int i = 0; i < n; ++i)
        owners.emplace_back([&] {
            for (int round = 0; round < 10; ++round)
            {
                Counter counter;
                Thread thread;
                if (thread.initThread("stress", countPass, &counter, 0, nullptr, 0, true, 0, nullptr) != KWAV_OK)
                {
                    // Failures on the owner threads are gathered in an atomic and checked once
                    // after the joins; a failed start ends that owner's rounds.
                    ++failures;
                    return;
                }
                thread.wakeupThread();
                // The pass is awaited before close, which can end the thread without running the
                // body; closing at once could leave the count at 0.
                waitFor(counter.passes, 1);
                if (thread.close() != KWAV_OK || counter.passes.load() != 1)
                    ++failures;
            }
        });
    for (std::thread &t : owners)
        t.join();
    EXPECT_EQ(0, failures.load());
}

} // namespace
