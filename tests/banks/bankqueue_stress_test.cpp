// Asynchronous bank loads, frees and cancels from the host thread across many
// groups and banks while the five workers run, with the debug log on. At the
// end every reference count is 0, every bank is unloaded, every pending count
// is back to 0 and the queues are empty. Also run under ThreadSanitizer.
#include "bank_test_support.h"
#include "system/kwav_eventsystemi.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

using namespace KWAV;
using namespace BankTest;

namespace
{

const int PROJECTS = 4;
const int BANKS_PER_PROJECT = 3;
const int SUBSOUNDS = 8;
const int OPERATIONS = 12000;

std::atomic<unsigned long> gLogLines{0};
std::atomic<unsigned long> gOverReleases{0};
void countLine(const char *line, void *)
{
    gLogLines.fetch_add(1, std::memory_order_relaxed);
    if (strstr(line, "m_subsoundrefcnt < 0"))
        gOverReleases.fetch_add(1, std::memory_order_relaxed);
}

struct Rng
{
    uint32_t state = 12345;
    uint32_t next(uint32_t n)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    }
};

class BankQueueStress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(KWAV_OK, system.init());
        KWAV_Debug_GetLevel(&oldLevel);
        KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_ERROR);
        KWAV_OS_Debug_SetOutput(&countLine, nullptr);
        for (int p = 0; p < PROJECTS; p++)
        {
            projects.emplace_back(new TestProject());
            TestProject &tp = *projects.back();
            std::vector<SoundBank *> banks;
            for (int b = 0; b < BANKS_PER_PROJECT; b++)
            {
                std::string name = "p" + std::to_string(p) + "b" + std::to_string(b);
                writeBank(dir.file(name + ".kwb"), SUBSOUNDS, 32);
                banks.push_back(tp.addBank(name.c_str(), 0x100, dir.path() + "/"));
            }
            EventGroupI *top = tp.addGroup("top");
            EventGroupI *sub = tp.addGroup("sub", top);
            EventGroupI *side = tp.addGroup("side");
            for (EventGroupI *g : {top, sub, side})
                for (int e = 0; e < 4; e++)
                {
                    std::vector<BankUse> uses;
                    uint32_t first = rng.next(BANKS_PER_PROJECT);
                    uses.push_back({banks[first], {rng.next(SUBSOUNDS), rng.next(SUBSOUNDS)}});
                    if (rng.next(2))
                        uses.push_back({banks[(first + 1) % BANKS_PER_PROJECT], {rng.next(SUBSOUNDS)}});
                    tp.addEvent(g, uses);
                }
            tp.buildBankLists();
        }
    }
    void TearDown() override
    {
        KWAV_OS_Debug_SetOutput(nullptr, nullptr);
        KWAV_Debug_SetLevel(oldLevel);
        projects.clear();
    }

    static unsigned int queueBits(uint32_t q) { return q ? (0x10000u << (q - 1)) : 0u; }
    // Even projects load event by event, odd ones group by group, so that
    // each event's pending bit belongs to one kind of load only.
    static bool byGroup(int project) { return project % 2 == 1; }

    void loadEvent(EventI *e, unsigned int mode)
    {
        for (uint32_t j = 0; j < e->getNumSoundBanks(); j++)
        {
            if (e->isSoundBankLoaded(int(j)) || e->isSoundBankLoadPending(int(j)))
                continue;
            e->setSoundBankLoadPending(int(j), true);
            e->setSoundBankLoaded(int(j), true); // before a worker can fail it
            ASSERT_EQ(KWAV_OK, e->getSoundBanks()[j]->loadGroupSamples(mode, e, nullptr, nullptr, nullptr));
            loads++;
        }
    }
    void loadGroup(EventGroupI *g, unsigned int mode)
    {
        LinkedListNode *head = g->getEventHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            EventI *e = static_cast<EventI *>(n);
            for (uint32_t j = 0; j < e->getNumSoundBanks(); j++)
                if (!e->isSoundBankLoaded(int(j)) && !e->isSoundBankLoadPending(int(j)))
                {
                    e->setSoundBankLoadPending(int(j), true);
                    e->setSoundBankLoaded(int(j), true); // before a worker can fail it
                }
        }
        for (int b = 0; b < g->getNumSoundBanks(); b++)
        {
            ASSERT_EQ(KWAV_OK, g->getSoundBanks()[b]->loadGroupSamples(mode, nullptr, g, nullptr, nullptr));
            loads++;
        }
    }
    // The host's unload of one event: wait for the bank's queued loads,
    // then give the references back and drop what nobody needs.
    void freeEvent(EventI *e)
    {
        for (uint32_t j = 0; j < e->getNumSoundBanks(); j++)
        {
            SoundBank *bank = e->getSoundBanks()[j];
            if (!e->isSoundBankLoaded(int(j)))
                continue;
            SoundBank::waitForQueuedLoads(&bank, 1);
            if (!e->isSoundBankLoaded(int(j)))
                continue; // its load failed or was cancelled meanwhile
            ASSERT_EQ(KWAV_OK, bank->adjustRefcnt(e, -1));
            ASSERT_EQ(KWAV_OK, bank->unloadGroupSamples(e, true));
            e->setSoundBankLoaded(int(j), false);
            frees++;
        }
    }

    EventTest::SystemFixture system;
    TempDir dir;
    Rng rng;
    std::vector<std::unique_ptr<TestProject>> projects;
    unsigned int oldLevel = 0;
    int loads = 0, frees = 0, cancels = 0;
};

TEST_F(BankQueueStress, LoadsFreesAndCancelsEndBalanced)
{
    for (int op = 0; op < OPERATIONS; op++)
    {
        int p = int(rng.next(PROJECTS));
        TestProject &tp = *projects[size_t(p)];
        unsigned int mode = KWAV_EVENT_MODE_LOAD_ASYNC | queueBits(rng.next(SOUNDBANK_QUEUES));
        uint32_t kind = rng.next(100);
        if (kind < 55)
        {
            if (byGroup(p))
                loadGroup(tp.groups[rng.next(uint32_t(tp.groups.size()))], mode);
            else
                loadEvent(tp.events[rng.next(uint32_t(tp.events.size()))], mode);
        }
        else if (kind < 60)
        {
            // Host readers while the workers change the same banks.
            KWAV_EVENT_SOUNDBANKINFO info;
            ASSERT_EQ(KWAV_OK, tp.banks[rng.next(BANKS_PER_PROJECT)]->getInfo(&info));
            EXPECT_GE(info.samplerefcnt, 0);
            EXPECT_GE(tp.groups[rng.next(uint32_t(tp.groups.size()))]->getPendingLoads(), 0);
        }
        else if (kind < 85)
        {
            // Mostly the events whose banks are idle; now and then one that waits.
            EventI *e = tp.events[rng.next(uint32_t(tp.events.size()))];
            SoundBank *const *banks = e->getSoundBanks();
            if (!SoundBank::isQueued(banks, int(e->getNumSoundBanks()), false) || rng.next(16) == 0)
                freeEvent(e);
        }
        else
        {
            ASSERT_EQ(KWAV_OK, SoundBank::cancelLoads(&tp.project));
            cancels++;
        }
        if (HasFatalFailure())
            return;
    }
    EXPECT_GE(loads + frees + cancels, 10000);
    // Frees count only events whose load had run and succeeded.
    EXPECT_GT(frees, 500);
    RecordProperty("loads", loads);
    RecordProperty("frees", frees);
    RecordProperty("cancels", cancels);

    SoundBank::waitForQueuedLoads(nullptr, 0);
    for (auto &tp : projects)
        for (EventI *e : tp->events)
            freeEvent(e);

    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
        EXPECT_EQ(0u, SoundBank::queueLength(q));
    for (auto &tp : projects)
    {
        for (SoundBank *b : tp->banks)
        {
            for (uint32_t i = 0; i < SUBSOUNDS; i++)
                EXPECT_LE(refcount(b, i), 0) << b->mName << " " << i;
            b->lock();
            EXPECT_EQ(nullptr, b->mSound) << b->mName;
            b->unlock();
        }
        for (EventGroupI *g : tp->groups)
            EXPECT_EQ(0, g->getPendingLoads()) << g->getName();
        for (EventI *e : tp->events)
        {
            EXPECT_FALSE(e->hasSoundBankLoadsPending());
            EXPECT_FALSE(e->hasLoadedSoundBanks());
        }
    }
    EXPECT_GT(gLogLines.load(), 0u);
    // No reference was ever given back twice.
    EXPECT_EQ(0u, gOverReleases.load());
}

// Music-style list loads queued with the caller's list freed at once,
// against list unloads of the same bank.
TEST(MusicListStress, QueuedListLoadsAgainstUnloads)
{
    EventTest::SystemFixture system;
    ASSERT_EQ(KWAV_OK, system.init());
    TempDir dir;
    writeBank(dir.file("m.kwb"), SUBSOUNDS, 32);
    TestProject tp;
    SoundBank *m = tp.addBank("m", 0x100, dir.path() + "/");
    const std::vector<std::vector<uint32_t>> lists = {{0, 1}, {1, 2, 3}, {4}, {5, 6, 7, 0}};
    enum State { IDLE, QUEUED, LOADED };
    std::vector<State> state(lists.size(), IDLE);
    Rng rng;
    int referenced = 0;
    for (int op = 0; op < 3000; op++)
    {
        size_t k = rng.next(uint32_t(lists.size()));
        const std::vector<uint32_t> &l = lists[k];
        if (state[k] == IDLE)
        {
            // The caller's copy goes as soon as the load is queued.
            std::vector<uint32_t> copy(l);
            unsigned int mode = KWAV_EVENT_MODE_LOAD_ASYNC | (rng.next(2) ? KWAV_EVENT_MODE_LOAD_THREAD_4 : 0u);
            ASSERT_EQ(KWAV_OK, m->loadSubsounds(mode, copy.data(), int(copy.size())));
            state[k] = QUEUED;
        }
        else if (state[k] == QUEUED)
        {
            // The music side waits for its loads before it uses or drops them.
            if (SoundBank::isQueued(&m, 1, false))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            else
                for (State &st : state)
                    if (st == QUEUED)
                        st = LOADED;
        }
        else if (!SoundBank::isQueued(&m, 1, false) || rng.next(8) == 0)
        {
            // Mostly while nothing is queued: the unload's wait cancels the
            // reads of running loads, which then fail.
            if (refcount(m, l[0]) > 0)
                referenced++;
            ASSERT_EQ(KWAV_OK, m->unloadSubsounds(l.data(), int(l.size())));
            state[k] = IDLE;
        }
    }
    EXPECT_GT(referenced, 100);
    drainQueues();
    for (size_t k = 0; k < lists.size(); k++)
    {
        if (state[k] != IDLE)
        {
            ASSERT_EQ(KWAV_OK, m->unloadSubsounds(lists[k].data(), int(lists[k].size())));
        }
    }
    for (uint32_t i = 0; i < SUBSOUNDS; i++)
        EXPECT_LE(refcount(m, i), 0);
    m->lock();
    EXPECT_EQ(nullptr, m->mSound);
    m->unlock();
}

// Stream instances opened by the workers while the host hands them out,
// gives them back and drops reservations.
TEST(StreamInstanceStress, WorkersOpenWhileTheHostHandsOut)
{
    EventTest::SystemFixture system;
    ASSERT_EQ(KWAV_OK, system.init());
    TempDir dir;
    writeBank(dir.file("s.kwb"), 2, 2400, 0, 0x80);
    {
        TestProject tp;
        SoundBank *s = tp.addBank("s", 0x80, dir.path() + "/", nullptr, false, 4);
        EventGroupI *g = tp.addGroup("g");
        EventI *e = tp.addEvent(g, {{s, {0}}});
        Rng rng;
        std::vector<Sound *> playing;
        int reserved = 0;
        for (int op = 0; op < 600; op++)
        {
            uint32_t kind = rng.next(100);
            if (kind < 40 && reserved < 6)
            {
                unsigned int mode = KWAV_EVENT_MODE_LOAD_ASYNC | (rng.next(2) ? KWAV_EVENT_MODE_LOAD_THREAD_2 : 0u);
                ASSERT_EQ(KWAV_OK, s->createStreamInstance(0x48, mode, e, nullptr, nullptr));
                reserved++;
            }
            else if (kind < 70)
            {
                Sound *sound = nullptr;
                KWAV_RESULT r = s->getSoundInstance(0x48, &sound);
                ASSERT_TRUE(r == KWAV_OK || r == KWAV_ERR_NO_STREAM_INSTANCE) << r;
                if (sound)
                    playing.push_back(sound);
            }
            else if (kind < 90 && !playing.empty())
            {
                ASSERT_EQ(KWAV_OK, s->releaseSoundInstance(playing.back()));
                playing.pop_back();
            }
            else if (reserved > 0)
            {
                ASSERT_EQ(KWAV_OK, s->releaseStreamInstances(1, false));
                reserved--;
            }
        }
        for (Sound *sound : playing)
            s->releaseSoundInstance(sound);
        ASSERT_EQ(KWAV_OK, s->releaseStreamInstances(-1, true));
        s->lock();
        EXPECT_EQ(0, s->mStreamRefCnt);
        EXPECT_TRUE(s->mStreamInstances.isEmpty());
        s->unlock();
        EXPECT_EQ(0, g->getPendingLoads());
        EXPECT_FALSE(e->hasSoundBankLoadsPending());
    }
}

} // namespace
