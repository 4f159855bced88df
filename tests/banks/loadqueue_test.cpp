// The load queues: loads on the five low-level asynchronous threads chosen by
// the load-mode bits, duplicates, a full pool, failures that must not stall a
// queue, cancels, waits and the shut-down. A worker is held inside a load by
// holding the bank lock on the test thread (the lock is re-entrant and owned
// by the test, so the worker waits in the load it has started).
#include "bank_test_support.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_sampleloadrequest.h"

#include "api/kwavlo_sound.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace KWAV;
using namespace BankTest;

namespace
{

const unsigned int ASYNC = KWAV_EVENT_MODE_LOAD_ASYNC;

// Gives each test three empty groups and a pool of 64 entries. Most tests lock a bank, queue
// loads, check the counters while the worker is stuck, then unlock and drain before checking the
// outcome.
class LoadQueueTest : public BankFixture
{
protected:
    void SetUp() override
    {
        BankFixture::SetUp();
        g1 = proj->addGroup("g1");
        g2 = proj->addGroup("g2");
        g3 = proj->addGroup("g3");
        setQueueSize(64);
    }
    // Reads all settings first and writes them back with one field changed, so the others keep
    // their values. Call it before the first load of a test, while no pool exists yet.
    void setQueueSize(unsigned int size)
    {
        System *low = nullptr;
        system.sys->getSystemObject(&low);
        KWAV_ADVANCEDSETTINGS settings = {};
        settings.cbsize = sizeof(settings);
        ASSERT_EQ(KWAV_OK, low->getAdvancedSettings(&settings));
        settings.sampleBankQueueSize = size;
        ASSERT_EQ(KWAV_OK, low->setAdvancedSettings(&settings));
    }
    void TearDown() override
    {
        // No load may be left when the base class destroys the project, whose events and groups
        // the queue entries refer to.
        SoundBank::waitForQueuedLoads(nullptr, 0);
        BankFixture::TearDown();
    }
    // File and record get the same name, folder and flags, so a load of the record finds the file.
    // Call writeBank's absence a missing file: FailedLoadIsReportedAndTheQueueGoesOn uses addBank
    // alone for that.
    SoundBank *bank(const char *name, int subsounds = 6, uint32_t flags = 0x100)
    {
        writeBank(dir->file(std::string(name) + ".kwb"), subsounds, 64, 0, flags);
        return proj->addBank(name, flags, dir->path() + "/");
    }
    // The host's side of an asynchronous event load: marked pending and
    // loaded before the load is queued, so that a worker's failure, which
    // clears both, is never overwritten.
    KWAV_RESULT queueEvent(EventI *e, unsigned int mode)
    {
        // Only bank 0 is marked and loaded, so the event passed in should use a single bank.
        e->setSoundBankLoadPending(0, true);
        e->setSoundBankLoaded(0, true);
        return e->getSoundBanks()[0]->loadGroupSamples(mode, e, nullptr, nullptr, nullptr);
    }
    // Waits (bounded) until a worker runs an entry.
    static void waitStarted()
    {
        // Gives up after 2000 steps of 1 ms, about two seconds or somewhat more. The failure is
        // then recorded, but the calling test continues.
        for (int i = 0; i < 2000; i++)
        {
            SoundBankQueueState st;
            soundBankQueueState(&st);
            if (st.started > 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "no worker took the entry";
    }
    EventGroupI *g1 = nullptr, *g2 = nullptr, *g3 = nullptr;
};

// One row of the queue choice test: the thread bits added to the load mode, and the queue the load
// must land in.
struct QueueCase
{
    unsigned int bits;
    int queue;
};

class QueueChoiceTest : public LoadQueueTest, public ::testing::WithParamInterface<QueueCase>
{
};

TEST_P(QueueChoiceTest, ThreadBitsPickTheQueue)
{
    SoundBank *b = bank("b");
    EventI *e = proj->addEvent(g1, {{b, {1, 2}}});
    // Locked before queueing, so the load cannot finish before the counters are read.
    b->lock();
    ASSERT_EQ(KWAV_OK, queueEvent(e, ASYNC | GetParam().bits));
    EXPECT_EQ(1, g1->getPendingLoads());
    // An entry counts towards the length until its load ends, so the result is 1 whether or not
    // the worker has already taken it. The other queues must read 0.
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
        EXPECT_EQ(q == GetParam().queue ? 1u : 0u, SoundBank::queueLength(q)) << q;
    KWAV_EVENT_SYSTEMINFO info = {};
    ASSERT_EQ(KWAV_OK, system.es->getInfo(&info));
    EXPECT_EQ(1u, info.loadqueuelength[GetParam().queue]);
    b->unlock();
    drainQueues();
    EXPECT_EQ(0u, SoundBank::queueLength(GetParam().queue));
    EXPECT_EQ(0, g1->getPendingLoads());
    EXPECT_EQ(KWAV_OK, g1->getLoadResult());
    EXPECT_EQ(0u, e->getErrorCode());
    EXPECT_EQ(1, refcount(b, 1));
    EXPECT_EQ(1, refcount(b, 2));
    EXPECT_TRUE(e->isSoundBankLoaded(0));
    EXPECT_FALSE(e->isSoundBankLoadPending(0));
}

// No thread bit means queue 0. The last row sets two bits, for threads 2 and 4, and expects the
// lower one to win.
INSTANTIATE_TEST_SUITE_P(Bits, QueueChoiceTest,
                         ::testing::Values(QueueCase{0, 0}, QueueCase{KWAV_EVENT_MODE_LOAD_THREAD_1, 1},
                                           QueueCase{KWAV_EVENT_MODE_LOAD_THREAD_2, 2},
                                           QueueCase{KWAV_EVENT_MODE_LOAD_THREAD_3, 3},
                                           QueueCase{KWAV_EVENT_MODE_LOAD_THREAD_4, 4},
                                           QueueCase{KWAV_EVENT_MODE_LOAD_THREAD_2 | KWAV_EVENT_MODE_LOAD_THREAD_4, 2}));

// Both events use the same bank, subsound and group, yet count as two loads because the events
// differ. Only the third call, which repeats e, is dropped, and it still returns KWAV_OK.
TEST_F(LoadQueueTest, DuplicateLoadIsIgnoredWithAWarning)
{
    SoundBank *b = bank("b");
    EventI *e = proj->addEvent(g1, {{b, {0}}});
    EventI *other = proj->addEvent(g1, {{b, {0}}});
    EventTest::LogCapture log;
    b->lock();
    ASSERT_EQ(KWAV_OK, queueEvent(e, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1));
    ASSERT_EQ(KWAV_OK, queueEvent(other, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1));
    EXPECT_EQ(2, g1->getPendingLoads());
    // Differing only in the load mode still counts as the same load.
    ASSERT_EQ(KWAV_OK, queueEvent(e, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1 | KWAV_EVENT_MODE_NO_DISK_ACCESS));
    EXPECT_EQ(2, g1->getPendingLoads());
    EXPECT_EQ(2u, SoundBank::queueLength(1));
    b->unlock();
    drainQueues();
    EXPECT_EQ(1u, log.count("WARNING Bank data already queued for load, ignoring subsequent request."));
    EXPECT_EQ(0, g1->getPendingLoads());
    // One reference for each of the two events; an accepted duplicate would have made it 3.
    EXPECT_EQ(2, refcount(b, 0));
}

// The sleep of the pool-full wait: the first one on the test thread lets the
// held worker go.
struct PoolSleep
{
    SoundBank *bank;
    std::thread::id host;
    std::atomic<int> hostSleeps{0};
    static void sleep(unsigned int ms, void *self)
    {
        PoolSleep *p = static_cast<PoolSleep *>(self);
        // Workers sleep through this hook as well, hence the thread check: the lock belongs to the
        // host thread and must be released there. fetch_add returns the old value, so only the
        // first 10 ms sleep unlocks, while later ones are just counted.
        if (std::this_thread::get_id() == p->host && ms == 10 && p->hostSleeps.fetch_add(1) == 0)
            p->bank->unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

TEST_F(LoadQueueTest, FullPoolWaitsInTenMillisecondStepsWithAWarning)
{
    // Two entries for three loads: the first two fill the pool while the bank lock keeps the
    // worker from finishing, so the third call has to wait.
    setQueueSize(2);

    SoundBank *b = bank("b");
    EventI *e[3];
    for (int i = 0; i < 3; i++)
        e[i] = proj->addEvent(g1, {{b, {uint32_t(i)}}});
    EventTest::LogCapture log;
    PoolSleep hook;
    hook.bank = b;
    hook.host = std::this_thread::get_id();
    KWAV_OS_Time_SetSleep(&PoolSleep::sleep, &hook);
    b->lock();
    ASSERT_EQ(KWAV_OK, queueEvent(e[0], ASYNC));
    ASSERT_EQ(KWAV_OK, queueEvent(e[1], ASYNC));
    EXPECT_EQ(KWAV_OK, queueEvent(e[2], ASYNC)); // waits until the worker frees an entry
    EXPECT_GE(hook.hostSleeps.load(), 1);
    // If the host never slept, the hook never unlocked the bank. Without this unlock drainQueues
    // would loop for ever.
    if (hook.hostSleeps.load() == 0)
        b->unlock();
    drainQueues();
    // The hook lives on this test's stack, so it must be taken out before the test returns, and
    // after the drain, since workers may sleep through it until then.
    KWAV_OS_Time_SetSleep(nullptr, nullptr);
    SoundBankQueueState st;
    soundBankQueueState(&st);
    EXPECT_EQ(2, st.poolSize);
    EXPECT_TRUE(log.contains("WARNING! Trying to queue up 2 non blocking operations at once!"));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(1, refcount(b, uint32_t(i)));
    EXPECT_EQ(0, g1->getPendingLoads());
}

// The bank "missing" has a record but no file, so its load fails on the worker. Both loads share
// queue 3, which shows that the failure does not block the entry behind it. Separate groups keep
// the two load results apart.
TEST_F(LoadQueueTest, FailedLoadIsReportedAndTheQueueGoesOn)
{
    SoundBank *missing = proj->addBank("missing", 0x100, dir->path() + "/");
    SoundBank *b = bank("b");
    EventI *bad = proj->addEvent(g1, {{missing, {0}}});
    EventI *good = proj->addEvent(g2, {{b, {0}}});
    EventTest::LogCapture log;
    ASSERT_EQ(KWAV_OK, queueEvent(bad, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_3));
    ASSERT_EQ(KWAV_OK, queueEvent(good, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_3));
    drainQueues(); // returns: the second entry runs on a later pass
    EXPECT_EQ(uint32_t(KWAV_ERR_NOT_FOUND), bad->getErrorCode());
    EXPECT_FALSE(bad->isSoundBankLoaded(0));
    EXPECT_FALSE(bad->isSoundBankLoadPending(0));
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, g1->getLoadResult());
    EXPECT_EQ(0, g1->getPendingLoads());
    EXPECT_EQ(KWAV_OK, g2->getLoadResult());
    EXPECT_EQ(1, refcount(b, 0));
    EXPECT_TRUE(log.contains("load of bank missing failed: 23"));
}

TEST_F(LoadQueueTest, CancelEndsUnstartedLoadsWith21AndLeavesTheRunningOne)
{
    SoundBank *b1 = bank("b1");
    SoundBank *b2 = bank("b2");
    EventGroupI *child = proj->addGroup("child", g3);
    EventI *running = proj->addEvent(g1, {{b1, {0}}});
    EventI *waiting = proj->addEvent(g2, {{b1, {1}}});
    EventI *other = proj->addEvent(child, {{b2, {0}}});
    b1->lock();
    ASSERT_EQ(KWAV_OK, queueEvent(running, ASYNC));
    // The first load must have started before the cancel, or it would be cancelled like the other
    // two. The lock on b1 then keeps it running.
    waitStarted();
    ASSERT_EQ(KWAV_OK, queueEvent(waiting, ASYNC));
    ASSERT_EQ(KWAV_OK, queueEvent(other, ASYNC));
    EXPECT_EQ(1, g3->getPendingLoads()); // counted up the ancestors too
    ASSERT_EQ(KWAV_OK, SoundBank::cancelLoads(&proj->project));
    EXPECT_EQ(KWAV_ERR_SOUND_OPEN_FAILED, g2->getLoadResult());
    EXPECT_EQ(KWAV_ERR_SOUND_OPEN_FAILED, child->getLoadResult());
    EXPECT_EQ(0, g2->getPendingLoads());
    EXPECT_EQ(0, child->getPendingLoads());
    EXPECT_EQ(0, g3->getPendingLoads());
    EXPECT_EQ(uint32_t(KWAV_ERR_SOUND_OPEN_FAILED), waiting->getErrorCode());
    EXPECT_FALSE(waiting->isSoundBankLoaded(0));
    EXPECT_EQ(1, g1->getPendingLoads());
    // Only the running load is left in the queue.
    EXPECT_EQ(1u, SoundBank::queueLength(0));
    b1->unlock();
    drainQueues();
    EXPECT_EQ(0, g1->getPendingLoads());
    EXPECT_EQ(KWAV_OK, g1->getLoadResult());
    EXPECT_EQ(1, refcount(b1, 0));
    // The cancelled load never took its reference. The count reads 0 and not -1 because the
    // finished load of subsound 0 has made the table.
    EXPECT_EQ(0, refcount(b1, 1));
    EXPECT_EQ(nullptr, b2->mSound);
}

// The two loads go to different queues on purpose. The worker of queue 1 is stuck on b1's lock,
// which this thread holds, so a load of b2 behind it could not run and the wait would not return.
TEST_F(LoadQueueTest, WaitForBanksWaitsOnlyForThoseBanks)
{
    SoundBank *b1 = bank("b1");
    SoundBank *b2 = bank("b2");
    EventI *e1 = proj->addEvent(g1, {{b1, {0}}});
    EventI *e2 = proj->addEvent(g2, {{b2, {0}}});
    b1->lock();
    ASSERT_EQ(KWAV_OK, queueEvent(e1, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1));
    ASSERT_EQ(KWAV_OK, queueEvent(e2, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_2));
    EXPECT_TRUE(SoundBank::isQueued(&b1, 1, false));
    SoundBank::waitForQueuedLoads(&b2, 1);
    EXPECT_FALSE(SoundBank::isQueued(&b2, 1, false));
    EXPECT_TRUE(SoundBank::isQueued(&b1, 1, false));
    EXPECT_TRUE(SoundBank::isQueued(nullptr, 0, false));
    // The wait cancels a running read: the load ends loaded or with 21.
    if (e2->getErrorCode() == 0)
        EXPECT_EQ(1, refcount(b2, 0));
    else
        EXPECT_EQ(uint32_t(KWAV_ERR_SOUND_OPEN_FAILED), e2->getErrorCode());
    b1->unlock();
    drainQueues();
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
        EXPECT_EQ(0u, SoundBank::queueLength(q));
}

// Queues one load for a whole group and one for a request built from events of two groups, and
// checks that each group counts the loads that concern it.
TEST_F(LoadQueueTest, GroupAndRequestLoadsCountPendingOnTheirGroups)
{
    SoundBank *b = bank("b");
    EventI *a = proj->addEvent(g1, {{b, {0, 1}}});
    EventI *c = proj->addEvent(g2, {{b, {1, 2}}});
    // From its only event, g1 gets the list {0, 1} for b, and g2 gets {1, 2}.
    proj->buildBankLists();
    b->lock();
    a->setSoundBankLoadPending(0, true);
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(ASYNC, nullptr, g1, nullptr, nullptr));
    EXPECT_EQ(1, g1->getPendingLoads());
    void *place = evCalloc(sizeof(SampleLoadRequest), __FILE__, __LINE__);
    SampleLoadRequest *req = new (place) SampleLoadRequest();
    EventI **events = (EventI **)evAlloc(2 * sizeof(EventI *), __FILE__, __LINE__);
    events[0] = a;
    events[1] = c;
    ASSERT_EQ(KWAV_OK, req->build(events, 2));
    c->setSoundBankLoadPending(0, true);
    ASSERT_EQ(KWAV_OK, b->loadGroupSamples(ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_4, nullptr, nullptr, req, nullptr));
    req->release(); // the queue keeps its own copy
    // The request holds an event of each group, so it adds one pending load to both: g1 goes from
    // 1 to 2, g2 from 0 to 1.
    EXPECT_EQ(2, g1->getPendingLoads());
    EXPECT_EQ(1, g2->getPendingLoads());
    b->unlock();
    drainQueues();
    EXPECT_EQ(0, g1->getPendingLoads());
    EXPECT_EQ(0, g2->getPendingLoads());
    // The group load references 0 and 1, and the request adds 1 and 2 for c, which gives 1, 2, 1.
    // The request adds nothing for a, whose bank was already pending when it was built; otherwise
    // subsounds 0 and 1 would stand at 2 and 3.
    EXPECT_EQ(1, refcount(b, 0));
    EXPECT_EQ(2, refcount(b, 1));
    EXPECT_EQ(1, refcount(b, 2));
}

TEST_F(LoadQueueTest, QueuedMusicListIsTheEntrysOwnCopy)
{
    SoundBank *b = bank("b");
    uint32_t *list = new uint32_t[2]{3, 4};
    b->lock();
    ASSERT_EQ(KWAV_OK, b->loadSubsounds(ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1, list, 2));
    // Overwritten before the delete, so that a load reading the caller's memory could not find the
    // old 3 there by luck.
    list[0] = 0xDEADBEEF;
    delete[] list; // the music side may drop its list before the load runs
    b->unlock();
    drainQueues();
    EXPECT_EQ(1, refcount(b, 3));
    EXPECT_EQ(1, refcount(b, 4));
    const uint32_t again[] = {3, 4};
    EXPECT_EQ(KWAV_OK, b->unloadSubsounds(again, 2));
    // Dropping the last references also unloads the bank's sound.
    EXPECT_EQ(nullptr, b->mSound);
}

TEST_F(LoadQueueTest, StreamInstanceOpensOnItsWorkerAndIsMarkedForIt)
{
    SoundBank *s = bank("s", 3, 0x80);
    EventI *e = proj->addEvent(g1, {{s, {0}}});
    s->lock();
    ASSERT_EQ(KWAV_OK, s->createStreamInstance(0x48, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_2, e, nullptr, nullptr));
    // createStreamInstance sets the pending mark itself; here the test does not do it as
    // queueEvent does.
    EXPECT_TRUE(e->isSoundBankLoadPending(0));
    EXPECT_EQ(1u, SoundBank::queueLength(2));
    s->unlock();
    drainQueues();
    EXPECT_FALSE(e->isSoundBankLoadPending(0));
    EXPECT_EQ(0, g1->getPendingLoads());
    // Must stop the test on a wrong count: in an empty list getNext would give the head, which is
    // no StreamInstance.
    ASSERT_EQ(1u, s->mStreamInstances.count());
    EXPECT_EQ(1, s->mStreamRefCnt);
    StreamInstance *si = static_cast<StreamInstance *>(s->mStreamInstances.getNext());
    // The bit that marks an instance as being opened by a worker must be gone once the load has
    // ended.
    EXPECT_EQ(0u, si->mMode & STREAMINSTANCE_WORKER_OPEN);
    // The sound carries the number of the thread chosen by the mode bits, here 2.
    EXPECT_EQ(2, SoundI::fromPublic(si->mSound)->getAsyncThreadNumber());
    void *user = nullptr;
    SoundI::fromPublic(si->mSound)->getUserDataInternal(&user);
    EXPECT_EQ(s, user);
}

// Covers a release before any load, two releases in a row, and a load after them that has to start
// the queues anew.
TEST_F(LoadQueueTest, StaticReleaseIsSafeUnusedTwiceAndBeforeANewStart)
{
    EXPECT_EQ(KWAV_OK, SoundBank::staticRelease());
    SoundBankQueueState st;
    soundBankQueueState(&st);
    EXPECT_FALSE(st.initialised);
    SoundBank *b = bank("b");
    EventI *e = proj->addEvent(g1, {{b, {0}}});
    ASSERT_EQ(KWAV_OK, queueEvent(e, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1));
    drainQueues();
    EXPECT_EQ(KWAV_OK, SoundBank::staticRelease());
    EXPECT_EQ(KWAV_OK, SoundBank::staticRelease());
    soundBankQueueState(&st);
    EXPECT_FALSE(st.initialised);
    // A later load sets the queues up again.
    EventI *e2 = proj->addEvent(g2, {{b, {1}}});
    ASSERT_EQ(KWAV_OK, queueEvent(e2, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1));
    drainQueues();
    soundBankQueueState(&st);
    EXPECT_TRUE(st.initialised);
    // With nothing queued, every entry must be back in the pool.
    EXPECT_EQ(st.poolSize, st.freeEntries);
    EXPECT_EQ(1, refcount(b, 1));
}

TEST_F(LoadQueueTest, ReleaseOfTheEventSystemWaitsAndShutsTheQueuesDown)
{
    SoundBank *b = bank("b", 8);
    std::vector<EventI *> events;
    for (int i = 0; i < 20; i++)
    {
        events.push_back(proj->addEvent(i % 2 ? g1 : g2, {{b, {uint32_t(i % 8)}}}));
        // The shift walks through the four thread bits: i = 0 gives thread 1, i = 3 gives thread
        // 4, and i = 4 starts over. Odd i go to g1 and even i to g2, ten loads each.
        ASSERT_EQ(KWAV_OK, queueEvent(events.back(), ASYNC | (0x10000u << (i % 4))));
    }
    ASSERT_EQ(KWAV_OK, system.es->release());
    SoundBankQueueState st;
    soundBankQueueState(&st);
    EXPECT_FALSE(st.initialised);
    EXPECT_EQ(0, g1->getPendingLoads());
    EXPECT_EQ(0, g2->getPendingLoads());
    // The wait cancels the reads of running loads: those end with 21.
    for (EventI *e : events)
    {
        uint32_t code = e->getErrorCode();
        EXPECT_TRUE(code == 0 || code == uint32_t(KWAV_ERR_SOUND_OPEN_FAILED)) << code;
        // The loaded mark and the error code must agree: an event whose load was cancelled may not
        // stay marked as loaded.
        EXPECT_EQ(code == 0, e->isSoundBankLoaded(0));
    }
    // The low-level system took the bank's sound with it.
    b->mSound = nullptr;
}

TEST_F(LoadQueueTest, ShutdownStopsAWorkerThatStillHasEntries)
{
    SoundBank *b = bank("b");
    EventI *first = proj->addEvent(g1, {{b, {0}}});
    EventI *second = proj->addEvent(g2, {{b, {1}}});
    EventTest::LogCapture log;
    std::atomic<bool> release{false}, held{false};
    // A separate thread holds the lock here because the test thread blocks in staticRelease. If it
    // owned the lock itself, the worker could not finish its entry and the shutdown would not
    // return.
    std::thread holder([&] {
        b->lock();
        held.store(true);
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        b->unlock();
    });
    // Waits until the lock is really held; otherwise the worker could finish both loads before the
    // shutdown starts.
    while (!held.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(KWAV_OK, queueEvent(first, ASYNC));
    ASSERT_EQ(KWAV_OK, queueEvent(second, ASYNC));
    waitStarted();
    std::thread releaser([&] {
        // The delay gives staticRelease time to ask for the exit while the worker is still stuck
        // in the first entry with the second one waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        release.store(true);
    });
    // The worker finishes the entry it runs, meets the exit request with one
    // entry waiting and stops; that entry ends as cancelled.
    ASSERT_EQ(KWAV_OK, SoundBank::staticRelease());
    releaser.join();
    holder.join();
    SoundBankQueueState st;
    soundBankQueueState(&st);
    EXPECT_FALSE(st.initialised);
    EXPECT_TRUE(log.contains("gAsyncExit = 2"));
    EXPECT_EQ(0, g1->getPendingLoads());
    EXPECT_EQ(0, g2->getPendingLoads());
    // The second load never ran: its group reports the cancel and its event loses the loaded mark
    // set by queueEvent.
    EXPECT_EQ(KWAV_ERR_SOUND_OPEN_FAILED, g2->getLoadResult());
    EXPECT_FALSE(second->isSoundBankLoaded(0));
}

// The holder thread keeps the bank locked for 20 ms, so the load is normally still queued when the
// bank is released, and the release has to wait for it.
TEST_F(LoadQueueTest, DroppingBankDataWaitsForItsQueuedLoads)
{
    SoundBank *b = bank("b");
    EventI *e = proj->addEvent(g1, {{b, {2}}});
    std::atomic<bool> held{false};
    std::thread holder([&] {
        b->lock();
        held.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b->unlock();
    });
    while (!held.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(KWAV_OK, queueEvent(e, ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_2));
    // The release of the bank returns only when no load of it is left.
    b->release(nullptr, false);
    // The record itself is still there after a release with false, so its fields can be read; the
    // sound and the reference counts are gone.
    EXPECT_FALSE(SoundBank::isQueued(&b, 1, false));
    EXPECT_EQ(nullptr, b->mSound);
    EXPECT_EQ(nullptr, b->mSubsoundRefCnt);
    holder.join();
}

} // namespace
