// Making and validating event and parameter handles against live objects.
#include "event_test_support.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_simple.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace KWAV
{
// Fills a pool with instances the test made, as the pool's own init will.
class EventInstancePoolTestAccess
{
public:
    // The pool only borrows the array. The test still owns the instances and has to call drop()
    // before it destroys them.
    static void adopt(EventInstancePool *pool, EventI **instances, uint32_t count)
    {
        pool->mInstances = instances;
        pool->mNumInstances = count;
        pool->mLastIndex = count;
    }
    static void drop(EventInstancePool *pool)
    {
        pool->mInstances = nullptr;
        pool->mNumInstances = 0;
    }
};
} // namespace KWAV

using namespace KWAV;
using EventTest::SystemFixture;

namespace
{

// Takes apart an event that createEvent made. The implementation goes first, while the event it
// belongs to is still whole, then the records, and the event last because the record pointers are
// read from it.
void destroyEvent(EventI *event)
{
    event->getEventImpl()->release(nullptr);
    if (event->getTemplateData())
    {
        evFree(event->getTemplateData()->instances, "test", 1);
        evFree(event->getTemplateData(), "test", 1);
    }
    evFree(event->getInstanceData(), "test", 2);
    evFree(event, "test", 3);
}

// One project (id 3) whose group holds a template with two instances at
// system id 0, plus a pool of two pooled instances.
class HandleFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(f.init(), KWAV_OK);
        es = f.es;
        // The id ends up in the project field of pooled handles, where the tests below expect to
        // read 3.
        project.setId(3);
        project.addBefore(&es->mProjects);
        group.setProject(&project);
        group.addBefore(project.getGroupHead());
        ASSERT_EQ(es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, 16, nullptr, &tmpl), KWAV_OK);
        tmpl->setEventGroupI(&group);
        tmpl->addBefore(group.getEventHead());
        ASSERT_EQ(tmpl->setNumInstances(2), KWAV_OK);
        for (int i = 0; i < 2; i++)
        {
            ASSERT_EQ(es->createEvent(EVENT_RECORDS_FOR_INSTANCE, 16, nullptr, &inst[i]), KWAV_OK);
            // Both directions are needed: handle lookup goes from the template's array to the
            // instance, and the instance reaches its identity through its parent.
            inst[i]->getInstanceData()->parent = tmpl;
            tmpl->getInstances()[i] = inst[i];
        }
        uint32_t running = 0, id = 0;
        // The running counter yields the id and moves on, and its final value then gives the table
        // size. With one template the id is 0 and the table has one entry, so system id 1 is
        // already out of range.
        ASSERT_EQ(es->allocateEventTableIndex(&running, &id), KWAV_OK);
        tmpl->setEventTableIndex(id);
        ASSERT_EQ(es->rebuildEventTable(running, 1), KWAV_OK);

        ASSERT_EQ(es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, 16, nullptr, &pooledTmpl), KWAV_OK);
        // No setNumInstances for this template: its instances are reached through the project's
        // pool and not through an array of its own.
        pooledTmpl->setDefinitionFlags(KWAV_EVENTDEF_SIMPLE | KWAV_EVENTDEF_POOLED);
        pooledTmpl->setEventGroupI(&group);
        for (int i = 0; i < 2; i++)
        {
            ASSERT_EQ(es->createEvent(EVENT_RECORDS_FOR_INSTANCE, 16, nullptr, &pooled[i]), KWAV_OK);
            pooled[i]->getInstanceData()->parent = pooledTmpl;
        }
        EventInstancePoolTestAccess::adopt(&pool, pooled, 2);
        project.setInstancePool(&pool);
    }
    void TearDown() override
    {
        // The pool has to forget the instances before they are freed below.
        EventInstancePoolTestAccess::drop(&pool);
        // Instances go before templates, since an instance reads through its parent. Pointers that
        // SetUp did not reach after a failed ASSERT are still null and are skipped.
        for (EventI *e : { inst[0], inst[1], pooled[0], pooled[1], pooledTmpl, tmpl })
            if (e)
                destroyEvent(e);
        group.removeNode();
        project.removeNode();
        // The table still holds the destroyed template. With a count of 0 no system id is in
        // range, so that entry can no longer be looked up.
        es->mEventTableCount = 0;
    }
    // Each ordinary hand-out of an instance moves its serial on, so calling this again for the
    // same instance makes the earlier handle stale.
    Event *handleOf(EventI *event, unsigned int mode = 0, bool pooledLayout = false)
    {
        Event *h = nullptr;
        EXPECT_EQ(es->createEventHandle(event, &h, mode, pooledLayout), KWAV_OK);
        return h;
    }
    // A handle is a 32-bit number carried in a pointer type; it is not an address and must not be
    // dereferenced.
    static Event *raw(uint32_t value) { return (Event *)(uintptr_t)value; }
    EventI *resolve(Event *h, KWAV_RESULT expected = KWAV_OK)
    {
        EventI *event = nullptr;
        EXPECT_EQ(EventSystemI::validateEvent(h, &event), expected);
        return event;
    }

    // Declared first and so destroyed last: the system is released after the project, group and
    // pool members are gone. TearDown therefore has to unlink the project and group while they
    // still exist.
    SystemFixture f;
    EventSystemI *es = nullptr;
    EventProjectI project;
    EventGroupI group;
    EventI *tmpl = nullptr, *inst[2] = {}, *pooledTmpl = nullptr, *pooled[2] = {};
    EventInstancePool pool;
};

} // namespace

TEST_F(HandleFixture, TemplateOnlyHandleNamesTheTemplateWithoutSerial)
{
    Event *h = handleOf(tmpl, KWAV_EVENT_MODE_TEMPLATE_ONLY);
    // The template has two instances at 0 and 1, so index 2, one past the last, is free to stand
    // for the template.
    EventHandle::Table t = EventHandle::splitTable((uint32_t)(uintptr_t)h);
    EXPECT_EQ(t.instanceIndex, 2u) << "the instance count names the template";
    EXPECT_EQ(t.serial, 0u);
    EXPECT_EQ(tmpl->getHandle(), (uint32_t)(uintptr_t)h);
    handleOf(inst[0]);
    handleOf(inst[0]);
    EXPECT_EQ(resolve(h), tmpl) << "still valid after hand-outs of instances";
}

// The serial goes from 0 to 1 and then to 2. The first handle still carries 1, no longer matches
// the instance and is refused.
TEST_F(HandleFixture, ASecondHandOutInvalidatesTheFirst)
{
    Event *first = handleOf(inst[1]);
    Event *second = handleOf(inst[1]);
    EXPECT_NE(first, second);
    resolve(first, KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(resolve(second), inst[1]);
    EXPECT_EQ(EventHandle::splitTable((uint32_t)(uintptr_t)second).instanceIndex, 1u);
    // A template-only look at an instance leaves its serial alone.
    Event *look = handleOf(inst[1], KWAV_EVENT_MODE_TEMPLATE_ONLY);
    EXPECT_EQ(look, second);
}

TEST_F(HandleFixture, TableSerialWrapsAfter2047HandOuts)
{
    Event *h = handleOf(inst[0]);
    // The first hand-out gave serial 1. Of these 2047, the first 2046 lead to 2047 and the last
    // wraps to 1, so the old handle matches again.
    for (int i = 0; i < 2047; i++)
        handleOf(inst[0]);
    EXPECT_EQ(inst[0]->getSerial(), 1u);
    EXPECT_EQ(resolve(h), inst[0]) << "a handle 2047 hand-outs old validates again";
}

TEST_F(HandleFixture, StructuralMismatchesAnswerBadHandle)
{
    Event *good = handleOf(inst[0]);
    uint32_t serial = inst[0]->getSerial();
    const uint32_t bad[] = {
        0,                                          // null
        EventHandle::makeTable(1, 0, serial),       // system id at the table count
        EventHandle::makeTable(0, 3, serial),       // between the count and 127
        EventHandle::makeTable(0, 0, serial + 1),   // stale serial
    };
    for (uint32_t value : bad)
        resolve(raw(value), KWAV_ERR_BAD_HANDLE);
    // 127, which no instance uses, names the template itself.
    EXPECT_EQ(resolve(raw(EventHandle::makeTable(0, 127, serial))), tmpl);
    // The upper half of the pointer-sized value is not looked at.
    EXPECT_EQ(resolve((Event *)((uintptr_t)good | (uintptr_t)0xABCD00000000ull)), inst[0]);

    // An emptied instance slot, and a reserved or cleared table entry.
    tmpl->getInstances()[0] = nullptr;
    resolve(good, KWAV_ERR_BAD_HANDLE);
    tmpl->getInstances()[0] = inst[0];
    // The entry is neither a live template while reserved nor while null, and both must be refused
    // without being followed. Once the template is put back the same handle works again, as its
    // serial never changed.
    es->mEventTable[0] = KWAV_EVENTTABLE_RESERVED;
    resolve(good, KWAV_ERR_BAD_HANDLE);
    es->mEventTable[0] = nullptr;
    resolve(good, KWAV_ERR_BAD_HANDLE);
    es->mEventTable[0] = tmpl;
    EXPECT_EQ(resolve(good), inst[0]);
}

TEST_F(HandleFixture, PooledHandlesCarryProjectSlotAndSerial)
{
    Event *h = nullptr;
    EXPECT_EQ(es->createEventHandle(pooled[1], &h, KWAV_EVENT_MODE_TEMPLATE_ONLY, true), KWAV_ERR_INFO_ONLY_EVENT);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(pooled[1]->getSerial(), 0u) << "a refusal changes nothing";
    h = handleOf(pooled[1], 0, true);
    // Project 3, slot 1 and serial 1 pack into 0x80000000 + 0x03000000 + 0x1000 + 1 = 0x83001001.
    uint32_t value = (uint32_t)(uintptr_t)h;
    EXPECT_TRUE(EventHandle::isPooled(value));
    EventHandle::Pooled p = EventHandle::splitPooled(value);
    EXPECT_EQ(p.projectId, 3u);
    EXPECT_EQ(p.slot, 1u);
    EXPECT_EQ(p.serial, 1u);
    EXPECT_EQ(resolve(h), pooled[1]);

    resolve(raw(EventHandle::makePooled(4, 1, 1)), KWAV_ERR_BAD_HANDLE);   // no such project
    resolve(raw(EventHandle::makePooled(3, 2, 1)), KWAV_ERR_BAD_HANDLE);   // slot past the pool
    // The serial moves from 1 to 2, which is enough to make the handle that carries 1 stale.
    pooled[1]->incrementSerial(true);                                       // handed back to the pool
    resolve(h, KWAV_ERR_BAD_HANDLE);

    // A pooled serial wraps from 4095 to 1.
    pooled[0]->getInstanceData()->serial = 4094;
    Event *wrapped = handleOf(pooled[0], 0, true);
    EXPECT_EQ(EventHandle::splitPooled((uint32_t)(uintptr_t)wrapped).serial, 4095u);
    EXPECT_EQ(EventHandle::splitPooled((uint32_t)(uintptr_t)handleOf(pooled[0], 0, true)).serial, 1u);

    // A pool emptied of its instances refuses every slot.
    EventInstancePoolTestAccess::drop(&pool);
    resolve(raw(EventHandle::makePooled(3, 0, 1)), KWAV_ERR_BAD_HANDLE);
    EventInstancePoolTestAccess::adopt(&pool, pooled, 2);
}

TEST_F(HandleFixture, ParameterHandlesCheckTheLowSerialByteOfTemplatesToo)
{
    handleOf(inst[0]);
    // Making a parameter handle leaves the event's serial alone; it copies the low eight bits of
    // the current one.
    uint32_t h = EventSystemI::createParameterHandleFor(inst[0], 2);
    EventHandle::Parameter p = EventHandle::splitParameter(h);
    EXPECT_EQ(p.systemId, 0u);
    EXPECT_EQ(p.instanceIndex, 0u);
    EXPECT_EQ(p.parameterIndex, 2u);
    EXPECT_EQ(p.serial8, inst[0]->getSerial() & 0xFF);
    EXPECT_EQ(EventSystemI::createParameterHandleFor(inst[0], 16), 0u) << "16 parameters fit the handle";

    EventParameterI *parameter = (EventParameterI *)1;
    // The event part validates; the simple implementation has no parameters.
    EXPECT_EQ(EventSystemI::validateParameter((EventParameter *)(uintptr_t)h, &parameter), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(parameter, nullptr);
    // Handing the event out again changes its serial, so the parameter handle now fails at the
    // event part. The error shows the difference: bad argument above came from the parameter
    // lookup, bad handle here from the event check.
    handleOf(inst[0]);
    EXPECT_EQ(EventSystemI::validateParameter((EventParameter *)(uintptr_t)h, &parameter), KWAV_ERR_BAD_HANDLE);

    uint32_t onTemplate = EventSystemI::createParameterHandleFor(tmpl, 0);
    EXPECT_EQ(EventHandle::splitParameter(onTemplate).instanceIndex, 2u);
    EXPECT_EQ(EventSystemI::validateParameter((EventParameter *)(uintptr_t)onTemplate, &parameter),
              KWAV_ERR_BAD_ARGUMENT);
    // The template's serial reads as 0, so a serial byte of 1 does not match. An event handle that
    // names the template has no such check.
    uint32_t forged = EventHandle::makeParameter(0, 2, 0, 1);
    EXPECT_EQ(EventSystemI::validateParameter((EventParameter *)(uintptr_t)forged, &parameter), KWAV_ERR_BAD_HANDLE);
}

TEST(EventHandleValidation, NoEventSystemMeansNoValidHandle)
{
    // This test needs a process without a system; one left over from an earlier test would make
    // the answers below meaningless. Both layouts are tried, as one is looked up in the event
    // table and the other in a project's pool.
    ASSERT_EQ(gEventSystem, nullptr);
    EventI *event = nullptr;
    EXPECT_EQ(EventSystemI::validateEvent((Event *)(uintptr_t)EventHandle::makeTable(0, 0, 1), &event),
              KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(EventSystemI::validateEvent((Event *)(uintptr_t)EventHandle::makePooled(1, 0, 1), &event),
              KWAV_ERR_BAD_HANDLE);
}
