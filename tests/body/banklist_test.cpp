// Bank lists of a group: distinct banks of its own events in first-seen
// order, each with its distinct subsound indices; and the playback limit of
// categories.
#include "body_fixture.h"

#include "project/kwav_eventcategoryi.h"
#include "event/kwav_eventi.h"

#include <new>

using namespace KWAV;

namespace
{

// Ends every subsound list, so it cannot serve as a subsound index itself.
const uint32_t END = 0xFFFFFFFFu;

// A template whose bank table the test fills, as an event body would.
struct FakeTemplate
{
    // The bank addresses are plain numbers that serve as identities; code under test may compare
    // them but must not follow them. Lists are given without their end marker, which is added
    // here.
    FakeTemplate(EventGroupI *group, std::vector<uintptr_t> banks, std::vector<std::vector<uint32_t>> lists)
    {
        EXPECT_EQ(KWAV_OK, gEventSystem->createEvent(EVENT_RECORDS_FOR_TEMPLATE, KWAV_EVENTDEF_COMPLEX, nullptr, &event));
        EventParentData *r = event->getTemplateData();
        r->numSoundBanks = (uint32_t)banks.size();
        // Comes from the event allocator because the destructor leaves this array to the event's
        // release(). The extra slot keeps the allocation from being empty when there are no banks.
        r->soundBanks = (SoundBank **)evCalloc((unsigned int)(banks.size() + 1) * sizeof(void *), "test", 1);
        for (size_t i = 0; i < banks.size(); i++)
            r->soundBanks[i] = (SoundBank *)banks[i];
        storage = lists;
        for (auto &l : storage)
            l.push_back(END);
        // Pointers are taken only once every list has its end marker, since push_back can move a
        // vector's data.
        pointers.resize(storage.size());
        for (size_t i = 0; i < storage.size(); i++)
            pointers[i] = storage[i].data();
        // Without lists the table is null even if there are banks, a case the bank limit test
        // below relies on.
        r->subsoundLists = pointers.empty() ? nullptr : pointers.data();
        event->setEventGroupI(group);
        group->addEvent(event);
    }
    ~FakeTemplate()
    {
        // The lists live in this object's vectors. Detaching them keeps release() from touching
        // memory that the event does not own.
        event->getTemplateData()->subsoundLists = nullptr;
        event->release(nullptr, true, true);
    }
    EventI *event = nullptr;
    std::vector<std::vector<uint32_t>> storage;
    std::vector<uint32_t *> pointers;
};

// Copies one bank's list including its end marker. The marker is the sole stop condition, so the
// list must have one.
std::vector<uint32_t> listOf(EventGroupI *g, int bank)
{
    std::vector<uint32_t> out;
    for (const uint32_t *p = g->getSubsoundLists()[bank]; ; p++)
    {
        out.push_back(*p);
        if (*p == END)
            break;
    }
    return out;
}

} // namespace

class BankLists : public BodyTest::BodyFixture
{
};

TEST_F(BankLists, DistinctBanksAndSubsoundsInFirstSeenOrder)
{
    EventGroupI group;
    {
        // Bank 0x10 occurs in both templates. Its lists {5, 3, 5} and {3, 9} merge to 5, 3, 9,
        // unsorted and without repeats. Bank 0x30 has no subsounds but still gets a list holding
        // just the end marker.
        FakeTemplate a(&group, {0x10, 0x20}, {{5, 3, 5}, {1}});
        FakeTemplate b(&group, {0x30, 0x10}, {{}, {3, 9}});
        ASSERT_EQ(KWAV_OK, group.buildBankList());
        ASSERT_EQ(3, group.getNumBanks());
        EXPECT_EQ((SoundBank *)0x10, group.getBanks()[0]);
        EXPECT_EQ((SoundBank *)0x20, group.getBanks()[1]);
        EXPECT_EQ((SoundBank *)0x30, group.getBanks()[2]);
        EXPECT_EQ((std::vector<uint32_t>{5, 3, 9, END}), listOf(&group, 0));
        EXPECT_EQ((std::vector<uint32_t>{1, END}), listOf(&group, 1));
        EXPECT_EQ((std::vector<uint32_t>{END}), listOf(&group, 2));
        // Built again, the lists are the same (the old ones are freed).
        ASSERT_EQ(KWAV_OK, group.buildBankList());
        EXPECT_EQ(3, group.getNumBanks());
        // Two templates in each of two builds make four collect calls.
        EXPECT_EQ(4, bodies.collects);
    }
    // The templates are gone by now: they refer to the group and must be released before it.
    ASSERT_EQ(KWAV_OK, group.release(nullptr, false));
}

TEST_F(BankLists, TwoHundredFiftySixBanksFitAndOneMoreDoesNot)
{
    for (size_t n : {256u, 257u})
    {
        SCOPED_TRACE(n);
        EventGroupI group;
        std::vector<uintptr_t> half1, half2;
        // The split gives 200 banks to the first template and 56 or 57 to the second. Neither
        // passes the limit alone, so it is the merged list that overflows.
        for (size_t i = 0; i < n; i++)
            (i < 200 ? half1 : half2).push_back(0x1000 + i * 16);
        {
            FakeTemplate a(&group, half1, {});
            FakeTemplate b(&group, half2, {});
            EXPECT_EQ(n == 256 ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY, group.buildBankList());
        }
        group.release(nullptr, false);
    }
}

namespace
{

// An instance that plays in a category, as the playback code leaves it.
struct Playing
{
    // Sets by hand what a playing event has: the flag, a place in the project's playing list and
    // one playback in its category. Adding before the list head appends, so list order is
    // construction order.
    Playing(EventProjectI *project, EventCategoryI *category, uint64_t startClock)
    {
        EXPECT_EQ(KWAV_OK, gEventSystem->createEvent(EVENT_RECORDS_FOR_INSTANCE, KWAV_EVENTDEF_COMPLEX, nullptr, &event));
        event->setCategory(category);
        event->mStartClock = startClock;
        event->setFlags(event->getFlags() | KWAV_EVENTFLAG_PLAYING);
        event->getPlayingNode()->setData(event);
        event->getPlayingNode()->addBefore(project->getPlayingHead());
        category->addPlayback(1);
        // No implementation while it plays: stopping then only keeps the
        // books the limit relies on.
        impl = event->getEventImpl();
        event->setEventImpl(nullptr);
    }
    // stop() must run while the implementation is still detached. It is put back afterwards so
    // that release() finds the event complete.
    ~Playing()
    {
        event->stop(true);
        event->setEventImpl(impl);
        event->release(nullptr, true, true);
    }
    EventImpl *impl = nullptr;
    bool playing() const { return event->getFlags() & KWAV_EVENTFLAG_PLAYING; }
    EventI *event = nullptr;
};

// Converts milliseconds to the start clock, which holds whole milliseconds in its upper 32 bits
// and the fraction below. For example, ms(1000.4) and ms(1000.9) both have 1000 in the upper half.
uint64_t ms(double value)
{
    return (uint64_t)(value * 4294967296.0);
}

} // namespace

TEST_F(BankLists, CategoryPlaybackLimitByStartTime)
{
    KweTest::ProjectDesc desc = legacy(0x400000);
    KweTest::CategoryDesc limited("limited");
    limited.maxPlaybacks = 2;
    limited.behaviour = 1; // newest
    KweTest::CategoryDesc refuse("refuse");
    refuse.maxPlaybacks = 1;
    refuse.behaviour = 3;
    KweTest::CategoryDesc oldest("oldest");
    oldest.maxPlaybacks = 2;
    desc.master.children = {limited, refuse, oldest};
    EventProjectI *project = loadProject(desc);
    ASSERT_NE(nullptr, project);
    EventCategoryI *master = fixture.es->mMasterCategory;
    EventCategoryI *newest = master->findChild("limited");
    {
        // Both started in the same whole millisecond: the first in the
        // playing list goes.
        Playing a(project, newest, ms(1000.4)), b(project, newest, ms(1000.9));
        EventI *victim = nullptr;
        ASSERT_EQ(KWAV_OK, newest->chooseMaxPlaybacksVictim(a.event, &victim));
        // By the full clock b would be the newest, but the comparison stops at whole milliseconds.
        // The tie at 1000 goes to a, the first in the list, although a is also the event passed
        // in.
        EXPECT_EQ(a.event, victim);
        ASSERT_EQ(KWAV_OK, newest->stealForMaxPlaybacks(a.event));
        EXPECT_FALSE(a.playing());
        EXPECT_TRUE(b.playing());
        // Stopping the victim takes its playback off the category: 2 becomes 1, below the limit of
        // 2, so the next call has nothing to stop.
        EXPECT_EQ(1, newest->getPlaybackCount());
        EXPECT_EQ(KWAV_OK, newest->stealForMaxPlaybacks(a.event)); // below the limit now
    }
    {
        EventCategoryI *c = master->findChild("oldest");
        // No behaviour was set for this category, and the default picks the oldest: b started at
        // 20, before a at 30, and goes although it comes later in the list.
        Playing a(project, c, ms(30)), b(project, c, ms(20));
        ASSERT_EQ(KWAV_OK, c->stealForMaxPlaybacks(a.event));
        EXPECT_FALSE(b.playing());
        EXPECT_TRUE(a.playing());
    }
    {
        EventCategoryI *c = master->findChild("refuse");
        Playing a(project, c, ms(5));
        // Behaviour 3 stops nothing. With one playback at a limit of 1 the call reports the
        // refusal, and the playing event goes on.
        EXPECT_EQ(KWAV_ERR_MAXPLAYBACKS_REFUSED, c->stealForMaxPlaybacks(a.event));
        EXPECT_TRUE(a.playing());
    }
    ASSERT_EQ(KWAV_OK, project->release());
}
