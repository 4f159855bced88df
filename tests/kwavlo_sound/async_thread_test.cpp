// The asynchronous worker threads: callbacks after wake-ups and periodically,
// removal that waits for a running callback, and a failing callback ending a run.
#include <gtest/gtest.h>
#include <atomic>
#include <functional>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include "kwav.hpp"
#include "sound/kwavlo_async.h"
#include "thread_reports.h"

using namespace KWAV;

namespace
{

// Drives the numbered worker threads through callbacks that count, block, fail or remove
// themselves, and watches the effect from the test thread. A test gets a thread by number,
// registers callbacks, wakes it and polls counters with waitFor, since the work happens at a time
// the test does not choose. The counters are global because a callback is a plain function that
// receives only the thread number. The threads too are shared between tests, so each test must
// remove its callbacks, and counters used for exact or first-call checks are reset first.
std::atomic<int> gCalls[5];
std::atomic<int> gLastNumber{-1};

KWAV_RESULT countingCallback(int number)
{
    gLastNumber = number;
    gCalls[number]++;
    return KWAV_OK;
}

// Polls about once a millisecond and returns as soon as the condition holds, so the limit costs
// time only on failure. The last check catches a condition that became true during the final
// sleep.
bool waitFor(const std::function<bool()> &done, int ms = 2000)
{
    for (int i = 0; i < ms; i++)
    {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A callback that blocks until the test releases it.
std::mutex gGateLock;
// Signals changes of gGateOpen and gInside, which are read and written under gGateLock while the
// threads run.
std::condition_variable gGateCv;
bool gGateOpen = false;
bool gInside = false;
std::atomic<int> gGateCalls{0};

KWAV_RESULT gatedCallback(int)
{
    std::unique_lock<std::mutex> g(gGateLock);
    gInside = true;
    gGateCalls++;
    gGateCv.notify_all();
    // Waiting gives up the lock, which lets the test see gInside and open the gate. The predicate
    // covers spurious wake-ups and a gate that is already open.
    gGateCv.wait(g, [] { return gGateOpen; });
    gInside = false;
    return KWAV_OK;
}

std::atomic<int> gFirst{0}, gSecond{0};
KWAV_RESULT failingCallback(int)
{
    gFirst++;
    return KWAV_ERR_BAD_DATA;
}
KWAV_RESULT secondCallback(int)
{
    gSecond++;
    return KWAV_OK;
}

AsyncThread *selfRemoving = nullptr;
std::atomic<int> gSelfCalls{0};
KWAV_RESULT selfRemovingCallback(int)
{
    gSelfCalls++;
    // Runs on the worker itself: a removal that waited for the running callback here would wait
    // for itself forever.
    return selfRemoving->removeCallback(selfRemovingCallback);
}

} // namespace

TEST(AsyncThread, NumbersZeroToFour)
{
    AsyncThread *t = nullptr;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, AsyncThread::getAsyncThread(5, &t));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, AsyncThread::getAsyncThread(-1, &t));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, AsyncThread::getAsyncThread(0, nullptr));
    for (int q = 0; q < 5; q++)
    {
        ASSERT_EQ(KWAV_OK, AsyncThread::getAsyncThread(q, &t));
        AsyncThread *again = nullptr;
        AsyncThread::getAsyncThread(q, &again);
        EXPECT_EQ(t, again);
        int n = -1;
        t->getNumber(&n);
        EXPECT_EQ(q, n);
    }
}

TEST(AsyncThread, CallbacksRunAfterWakeupAndAlsoPeriodically)
{
    AsyncThread *t = nullptr;
    ASSERT_EQ(KWAV_OK, AsyncThread::getAsyncThread(2, &t));
    gCalls[2] = 0;
    ASSERT_EQ(KWAV_OK, t->addCallback(countingCallback));
    ASSERT_EQ(KWAV_OK, t->wakeupThread());
    EXPECT_TRUE(waitFor([] { return gCalls[2] > 0; }));
    EXPECT_EQ(2, gLastNumber.load());
    // Without any wake-up the thread still comes round (a lost wake-up never
    // stalls a queue).
    int before = gCalls[2];
    // Two further calls are required because one could still stem from the explicit wake-up.
    EXPECT_TRUE(waitFor([&] { return gCalls[2] >= before + 2; }, 20 * AsyncThreadI::PERIOD_MS));
    ASSERT_EQ(KWAV_OK, t->removeCallback(countingCallback));
    // A second removal finds nothing registered and is refused.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, t->removeCallback(countingCallback));
    int after = gCalls[2];
    t->wakeupThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * AsyncThreadI::PERIOD_MS));
    EXPECT_EQ(after, gCalls[2].load());
}

TEST(AsyncThread, RemoveCallbackReturnsOnlyWhenTheCallbackIsOut)
{
    AsyncThread *t = nullptr;
    ASSERT_EQ(KWAV_OK, AsyncThread::getAsyncThread(1, &t));
    gGateOpen = false;
    ASSERT_EQ(KWAV_OK, t->addCallback(gatedCallback));
    t->wakeupThread();
    {
        std::unique_lock<std::mutex> g(gGateLock);
        // The removal must start while the callback is surely inside, or it could return at once
        // and prove nothing.
        ASSERT_TRUE(gGateCv.wait_for(g, std::chrono::seconds(2), [] { return gInside; }));
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        t->removeCallback(gatedCallback);
        removed = true;
    });
    // Gives the remover time to enter removeCallback; without the pause the flag could be false
    // merely because that thread had not begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(removed.load()) << "the callback is still running";
    {
        std::lock_guard<std::mutex> g(gGateLock);
        gGateOpen = true;
        gGateCv.notify_all();
    }
    remover.join();
    EXPECT_TRUE(removed.load());
    {
        std::lock_guard<std::mutex> g(gGateLock);
        EXPECT_FALSE(gInside);
    }
    int calls = gGateCalls;
    t->wakeupThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * AsyncThreadI::PERIOD_MS));
    EXPECT_EQ(calls, gGateCalls.load()) << "never called again";
}

TEST(AsyncThread, AFailingCallbackEndsTheRunAndTheRestWait)
{
    AsyncThread *t = nullptr;
    ASSERT_EQ(KWAV_OK, AsyncThread::getAsyncThread(3, &t));
    gFirst = 0;
    gSecond = 0;
    t->addCallback(failingCallback);
    t->addCallback(secondCallback);
    t->wakeupThread();
    // Three failures mean at least two whole runs have ended, each starting again with the
    // callback that was added first. Swapping the two addCallback calls would let the second one
    // run and break the zero check.
    ASSERT_TRUE(waitFor([] { return gFirst >= 3; }));
    EXPECT_EQ(0, gSecond.load());
    t->removeCallback(failingCallback);
    EXPECT_TRUE(waitFor([] { return gSecond > 0; }));
    t->removeCallback(secondCallback);
}

TEST(AsyncThread, ACallbackMayRemoveItself)
{
    ASSERT_EQ(KWAV_OK, AsyncThread::getAsyncThread(4, &selfRemoving));
    gSelfCalls = 0;
    selfRemoving->addCallback(selfRemovingCallback);
    selfRemoving->wakeupThread();
    ASSERT_TRUE(waitFor([] { return gSelfCalls > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * AsyncThreadI::PERIOD_MS));
    // Exactly one call after three periods shows that the removal from inside held.
    EXPECT_EQ(1, gSelfCalls.load());
    AsyncThreadI::stopIdle();
}

// The worker threads are runtime threads: the host hears of each start
// through the system callback, and a restarted thread is announced again.
TEST(AsyncThread, StartsAreReportedThroughTheSystemCallback)
{
    // An earlier test may have left thread 3 running, and then asking for it would bring no start
    // report.
    AsyncThreadI::stopIdle();
    KWAVTest::startThreadReports("kwavlo async*");
    AsyncThread *t = nullptr;
    ASSERT_EQ(KWAV_OK, AsyncThread::getAsyncThread(3, &t));
    EXPECT_EQ(1, KWAVTest::threadReports());
    EXPECT_STREQ("kwavlo async 3", KWAVTest::lastThreadReportName());
    EXPECT_NE(nullptr, KWAVTest::lastThreadReportHandle());
    // Asking again finds it running: no second report.
    ASSERT_EQ(KWAV_OK, AsyncThread::getAsyncThread(3, &t));
    EXPECT_EQ(1, KWAVTest::threadReports());
    // Stopped while idle, it starts anew on the next use, and still runs.
    AsyncThreadI::stopIdle();
    gCalls[3] = 0;
    // The pointer obtained before the stop is still used; adding a callback restarts the thread,
    // so the second report is there before any wake-up.
    ASSERT_EQ(KWAV_OK, t->addCallback(countingCallback));
    EXPECT_EQ(2, KWAVTest::threadReports());
    t->wakeupThread();
    EXPECT_TRUE(waitFor([] { return gCalls[3] > 0; }));
    KWAVTest::stopThreadReports();
    t->removeCallback(countingCallback);
    AsyncThreadI::stopIdle();
}
