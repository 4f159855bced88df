// Event creation, the event table, the GUID table, project ids and net mode.
#include "event_test_support.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_complex.h"
#include "impl/kwav_eventimpl_simple.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_simplemempool.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

using namespace KWAV;
using EventTest::LogCapture;
using EventTest::SystemFixture;

namespace
{

// Frees by hand what createEvent allocated from the heap, so it suits only events made with a null
// pool. The strategy object is released first, while its event still exists. The GUID and the
// instance array are reached through the template record, so they must go before it, and the event
// itself goes last because the other pointers are read from it. Events without template data skip
// the middle part.
void destroyEvent(EventI *event)
{
    event->getEventImpl()->release(nullptr);
    if (event->getTemplateData())
    {
        evFree(event->getTemplateData()->guid, "test", 1);
        evFree(event->getTemplateData()->instances, "test", 1);
        evFree(event->getTemplateData(), "test", 1);
    }
    evFree(event->getInstanceData(), "test", 2);
    evFree(event, "test", 3);
}

// A loaded project as the table sees it: one group holding templates.
struct TableProject
{
    // Mimics a load up to, but not including, the commit: the caller still has to pass the
    // advanced count to rebuildEventTable. Since running is shared by the loop's calls, each
    // template gets an index of its own. Linking the project into mProjects is what lets the
    // rebuild, which is given only counts, reach these templates.
    TableProject(EventSystemI *es, uint32_t templates, uint32_t *running) : es(es)
    {
        group.setProject(&project);
        group.addBefore(project.getGroupHead());
        for (uint32_t i = 0; i < templates; i++)
        {
            EventI *t = nullptr;
            EXPECT_EQ(es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, 8, nullptr, &t), KWAV_OK);
            uint32_t id = 0;
            EXPECT_EQ(es->allocateEventTableIndex(running, &id), KWAV_OK);
            t->setEventTableIndex(id);
            t->addBefore(group.getEventHead());
            events.push_back(t);
        }
        project.setNumEvents(templates);
        project.addBefore(&es->mProjects);
    }
    // What releasing the project's templates does to the table.
    void unload()
    {
        for (EventI *t : events)
        {
            // The slot is cleared while the event still exists, because its index is read from the
            // event and the table must not keep a pointer to freed memory.
            es->setEventTableEntry(es->mEventTableCount, t->getEventTableIndex(), nullptr);
            t->removeNode();
            destroyEvent(t);
        }
        // An empty vector tells the destructor that the unload has been done, so a test may call
        // unload early without a double free.
        events.clear();
        // The group and project are members of this struct, so they must leave the system's lists
        // before their storage goes away.
        group.removeNode();
        project.removeNode();
    }
    ~TableProject() { if (!events.empty()) unload(); }
    std::vector<uint32_t> ids() const
    {
        std::vector<uint32_t> out;
        for (EventI *t : events)
            out.push_back(t->getEventTableIndex());
        return out;
    }
    EventSystemI *es;
    EventProjectI project;
    EventGroupI group;
    // Owned by this struct: unload destroys each event, so pointers copied out of here dangle
    // afterwards.
    std::vector<EventI *> events;
};

} // namespace

TEST(CreateEvent, BuildsTheRecordsAndStrategyTheMaskAsks)
{
    SystemFixture f;
    ASSERT_EQ(f.init(KWAV_INIT_KEEPGUIDS), KWAV_OK);
    EventI *tmpl = nullptr, *inst = nullptr;
    EXPECT_EQ(f.es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, 8, nullptr, nullptr), KWAV_ERR_BAD_ARGUMENT);
    ASSERT_EQ(f.es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, 8, nullptr, &tmpl), KWAV_OK);
    EXPECT_TRUE(tmpl->isTemplate());
    EXPECT_FALSE(tmpl->isInstance());
    EXPECT_NE(tmpl->getGUID(), nullptr) << "GUIDs are kept";
    // The second argument picks the strategy class: 8 gives EventImplComplex here, and 16 gives
    // EventImplSimple below.
    EXPECT_NE(dynamic_cast<EventImplComplex *>(tmpl->getEventImpl()), nullptr);
    EXPECT_EQ(tmpl->getEventImpl()->getEvent(), tmpl);
    // Each instance's budget: what an instance takes, not the template's own
    // records (its parent record and GUID).
    uint32_t expected = (uint32_t)(SimpleMemPool::roundUpSize(sizeof(EventI)) +
                                   SimpleMemPool::roundUpSize(sizeof(EventInstanceData)) +
                                   SimpleMemPool::roundUpSize(sizeof(EventImplComplex)));
    EXPECT_EQ(tmpl->getInstanceMemorySize(), expected);

    ASSERT_EQ(f.es->createEvent(EVENT_RECORDS_FOR_INSTANCE, 16, nullptr, &inst), KWAV_OK);
    EXPECT_TRUE(inst->isInstance());
    EXPECT_FALSE(inst->isTemplate());
    EXPECT_NE(dynamic_cast<EventImplSimple *>(inst->getEventImpl()), nullptr);
    EXPECT_EQ(inst->getSerial(), 0u);
    destroyEvent(tmpl);
    destroyEvent(inst);
}

TEST(CreateEvent, FailedStepsLeaveNothingBehind)
{
    SystemFixture f;
    ASSERT_EQ(f.init(KWAV_INIT_KEEPGUIDS), KWAV_OK);
    for (uint32_t mask : { EVENT_RECORDS_FOR_TEMPLATE, EVENT_RECORDS_FOR_INSTANCE })
    {
        int failures = 0;
        // Each pass makes a later allocation fail until creation succeeds. For a template, steps 0
        // to 3 fail and step 4 succeeds, giving 4 failures; an instance needs one allocation
        // fewer, so it gives 3. A new allocation in createEvent changes these counts.
        for (int step = 0;; step++)
        {
            long baseline = EventTest::bytesInUse();
            // A non-null junk value, so that the null check below proves createEvent wrote the
            // pointer on failure.
            EventI *event = (EventI *)1;
            EventTest::failAllocation(step);
            KWAV_RESULT result = f.es->createEvent(mask, 8, nullptr, &event);
            // Injection is switched off before anything else runs, so that the checks and their
            // messages cannot hit the forced failure.
            EventTest::failAllocation(-1);
            if (result == KWAV_OK)
            {
                destroyEvent(event);
                break;
            }
            failures++;
            EXPECT_EQ(result, KWAV_ERR_OUT_OF_MEMORY);
            EXPECT_EQ(event, nullptr);
            EXPECT_EQ(EventTest::bytesInUse(), baseline) << "mask " << mask << " step " << step;
            // The loop has no end condition of its own, so this stops it if creation never
            // succeeds.
            ASSERT_LT(step, 10);
        }
        EXPECT_EQ(failures, mask == EVENT_RECORDS_FOR_TEMPLATE ? 4 : 3);
    }
}

TEST(CreateEvent, UsesTheGivenPoolForItsPieces)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    SimpleMemPool *pool = nullptr;
    ASSERT_EQ(SimpleMemPool::create(4096, &pool), KWAV_OK);
    // Measured after the pool exists, so the pool's own block is already in the baseline.
    long before = EventTest::bytesInUse();
    EventI *inst = nullptr;
    ASSERT_EQ(f.es->createEvent(EVENT_RECORDS_FOR_INSTANCE, 16, pool, &inst), KWAV_OK);
    EXPECT_EQ(EventTest::bytesInUse(), before) << "nothing from the memory pool";
    EXPECT_TRUE(pool->contains(inst));
    EXPECT_TRUE(pool->contains(inst->getInstanceData()));
    EXPECT_TRUE(pool->contains(inst->getEventImpl()));
    EXPECT_EQ((uintptr_t)inst->getInstanceData() % 8, 0u);
    // Takes the event and its pieces along with it. destroyEvent would be wrong here, as it would
    // free addresses inside the pool one by one.
    pool->destroy();
}

TEST(EventTable, HolesLeftByAnUnloadAreFilledFirst)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    EventSystemI *es = f.es;
    uint32_t running = es->mEventTableCount;
    TableProject a(es, 10, &running);
    ASSERT_EQ(es->rebuildEventTable(running, 10), KWAV_OK);
    running = es->mEventTableCount;
    // The first project took 0 to 9 and the rebuild committed a count of 10, so this one gets 10
    // to 19 and slot 15 holds its events[5].
    TableProject b(es, 10, &running);
    ASSERT_EQ(es->rebuildEventTable(running, 20), KWAV_OK);
    EXPECT_EQ(es->mEventTableCount, 20u);
    EXPECT_EQ(b.ids().front(), 10u);
    EXPECT_EQ(es->getEventTableEntry(15), b.events[5]);

    a.unload();
    ASSERT_EQ(es->rebuildEventTable(es->mEventTableCount, 10), KWAV_OK);
    EXPECT_EQ(es->mEventTableCount, 20u) << "the count never shrinks";
    EXPECT_EQ(es->getEventTableEntry(3), nullptr);

    running = es->mEventTableCount;
    // Slots 0 to 9 are empty again, so the four templates take 0 to 3 and running stays at 20
    // instead of growing to 24.
    TableProject c(es, 4, &running);
    EXPECT_EQ(c.ids(), (std::vector<uint32_t>{ 0, 1, 2, 3 }));
    EXPECT_EQ(es->getEventTableEntry(4), nullptr);
    EXPECT_EQ(running, 20u);
    // The second argument is the number of live events, not of slots: 10 from b and 4 from c, in a
    // table whose count is still 20.
    ASSERT_EQ(es->rebuildEventTable(running, 14), KWAV_OK);
    EXPECT_EQ(es->getEventTableEntry(2), c.events[2]);
    EXPECT_EQ(es->mTotalEventCount, 14u);

    EXPECT_EQ(es->setEventTableEntry(20, 20, c.events[0]), 20u) << "beyond the count stores nothing";
}

TEST(EventTable, RefusesTemplatesBeyondItsSize)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    // 8191 is the last valid index of a table with 8192 slots. Taking it moves running to 8192,
    // and the refused call must leave it there.
    uint32_t running = 8191, id = 0;
    EXPECT_EQ(f.es->allocateEventTableIndex(&running, &id), KWAV_OK);
    EXPECT_EQ(id, 8191u);
    LogCapture log;
    EXPECT_EQ(f.es->allocateEventTableIndex(&running, &id), KWAV_ERR_LIMIT_REACHED);
    EXPECT_EQ(running, 8192u);
    EXPECT_EQ(f.es->rebuildEventTable(8193, 0), KWAV_ERR_LIMIT_REACHED);
}

TEST(GuidTable, DuplicateGuidsAreRefusedAndZeroGuidsIgnored)
{
    SystemFixture f;
    ASSERT_EQ(f.init(KWAV_INIT_KEEPGUIDS), KWAV_OK);
    EventSystemI *es = f.es;
    uint32_t running = 0;
    TableProject p(es, 4, &running);
    char names[4][8] = { "first", "second", "third", "fourth" };
    for (int i = 0; i < 4; i++)
    {
        p.events[i]->setName(names[i]);
        KWAV_GUID *guid = p.events[i]->getTemplateData()->guid;
        // Clears whatever creation put there, so the test alone decides which GUIDs are equal,
        // distinct or zero.
        memset(guid, 0, sizeof(*guid));
        if (i < 2)
        {
            guid->Data1 = 0x1234u + (uint32_t)i;
            guid->Data4[7] = 9;
        }
    }
    // Two zero GUIDs (third, fourth) never clash.
    ASSERT_EQ(es->rebuildEventTable(running, 4), KWAV_OK);
    // Equals the second event's GUID, 0x1234 + 1 with the same last byte, but is a separate
    // object, so the lookup has to compare contents and not addresses.
    KWAV_GUID key = {};
    key.Data1 = 0x1235u;
    key.Data4[7] = 9;
    EXPECT_EQ(es->mGUIDTable->find(&key), p.events[1]);

    // The fourth takes the first's GUID: the later one is named first.
    *p.events[3]->getTemplateData()->guid = *p.events[0]->getTemplateData()->guid;
    // The earlier rebuild left the count at 4, the same value a new commit would write. Setting it
    // to 0 makes a wrongly committed count visible.
    es->mEventTableCount = 0;
    LogCapture log;
    EXPECT_EQ(es->rebuildEventTable(running, 4), KWAV_ERR_DUPLICATE_GUID);
    EXPECT_TRUE(log.contains("Error! Event 'fourth' has the same GUID as event 'first'!"));
    EXPECT_EQ(es->mEventTableCount, 0u) << "the count keeps its old value";
    EXPECT_EQ(es->mGUIDTable->find(&key), p.events[1]) << "the old table stays";
    // Restored for the destructor of p, which clears slots 0 to 3 against this count; with 0,
    // every index would be beyond the count and the slots would keep pointers to freed events.
    es->mEventTableCount = 4;
}

TEST(GuidTable, HashIsOneAtATimeOverTheBytes)
{
    KWAV_GUID guid = {};
    // Shifts, additions and exclusive-ors of zero stay zero, so an all-zero GUID hashes to 0.
    EXPECT_EQ(EventSystemI::hashGUID(&guid), 0u);
    guid.Data1 = 1;
    // One byte of 1 and fifteen of 0, worked by hand.
    uint32_t h = 0;
    // The other fifteen elements are zero-initialised. This matches Data1 = 1 on a little-endian
    // machine, where the 1 is the first byte in memory. After that byte h goes from 1 to 1025 to
    // 1041.
    const unsigned char bytes[16] = { 1 };
    for (unsigned char b : bytes)
    {
        h += b;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    EXPECT_EQ(EventSystemI::hashGUID(&guid), h);
    KWAV_GUID other = guid;
    EXPECT_TRUE(EventSystemI::equalGUID(&guid, &other));
    other.Data4[3] = 1;
    EXPECT_FALSE(EventSystemI::equalGUID(&guid, &other));
}

TEST(ProjectIds, RoundRobinFromOneWithEveryFreeIdUsable)
{
    SystemFixture f;
    uint32_t id = 0;
    EventProjectI *found = nullptr;
    EXPECT_EQ(f.es->generateProjectId(&id), KWAV_ERR_NOT_INITIALISED);
    EXPECT_EQ(f.es->getProjectById(1, &found), KWAV_ERR_NOT_INITIALISED);
    ASSERT_EQ(f.init(), KWAV_OK);
    EXPECT_EQ(f.es->generateProjectId(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(f.es->getProjectById(1, &found), KWAV_ERR_BAD_ARGUMENT) << "no project loaded";

    std::vector<EventProjectI *> projects;
    // Generating an id does not reserve it by itself; linking a project that carries it into
    // mProjects does. 999 lies outside the id range, so an output left unwritten fails the
    // comparison.
    auto add = [&](uint32_t expected) {
        uint32_t got = 999;
        ASSERT_EQ(f.es->generateProjectId(&got), KWAV_OK);
        EXPECT_EQ(got, expected);
        EventProjectI *p = new EventProjectI();
        p->setId(got);
        p->addBefore(&f.es->mProjects);
        projects.push_back(p);
    };
    add(1);
    add(2);
    ASSERT_EQ(f.es->getProjectById(2, &found), KWAV_OK);
    EXPECT_EQ(found, projects[1]);
    EXPECT_EQ(f.es->getProjectById(3, &found), KWAV_ERR_BAD_ARGUMENT);
    for (uint32_t expected = 3; expected <= 127; expected++)
        add(expected);
    {
        LogCapture log;
        uint32_t got = 0;
        // Id 0 is still free at this point, so the refusal comes from the number of loaded
        // projects and not from a lack of ids.
        EXPECT_EQ(f.es->generateProjectId(&got), KWAV_ERR_LIMIT_REACHED) << "the 128th project";
        EXPECT_TRUE(log.contains("More than 127 projects loaded. That's too many."));
    }
    // With 127 loaded (ids 1..127) and two of them gone, the free ids come
    // back in round-robin order from the last one handed out.
    for (EventProjectI *p : projects)
        if (p->getId() == 5 || p->getId() == 127)
            p->removeNode();
    // The last id handed out was 127, so the search wraps to 0, which is free. The next search
    // passes 1 to 4, all taken, and stops at 5.
    add(0);
    add(5);
    for (EventProjectI *p : projects)
    {
        // The two projects removed above are still in the vector, so removeNode is called on them
        // a second time, when they are in no list.
        p->removeNode();
        delete p;
    }
}

TEST(ProjectIds, WrapFrom127ToZero)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    // Sets the round-robin position directly. No project is linked, so every id is free and only
    // this value decides the result.
    f.es->mLastProjectId = 126;
    uint32_t id = 0;
    ASSERT_EQ(f.es->generateProjectId(&id), KWAV_OK);
    EXPECT_EQ(id, 127u);
    ASSERT_EQ(f.es->generateProjectId(&id), KWAV_OK);
    EXPECT_EQ(id, 0u);
}

TEST(NetMode, ReplacesOnlyTheNetBits)
{
    SystemFixture f;
    struct Case { uint32_t before, mode, after; };
    // The net bits are the low two. In the last case 10 becomes 9: the 2 is replaced by 1 while
    // the 8 survives. Mode 0 on a state of 1 ends at 1, not 0.
    const Case cases[] = { { 1, 2, 2 }, { 1, 0, 1 }, { 0, 3, 3 }, { 2 | 8, 1, 1 | 8 } };
    for (const Case &c : cases)
    {
        f.es->mSystemState = c.before;
        EXPECT_EQ(f.es->setNetMode(c.mode), KWAV_OK);
        EXPECT_EQ(f.es->mSystemState, c.after) << c.before << " " << c.mode;
    }
    // The system was never initialised here, so the state bits left by the last case are cleared
    // before the fixture is torn down.
    f.es->mSystemState = 0;
}
