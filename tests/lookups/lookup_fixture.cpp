/*
 * Builds projects, groups, event templates and instance pools directly in memory within an
 * initialised event system, without a project file, and frees them after each test. A test adds a
 * project first, then groups in it, then templates in a group, since each step links its object to
 * the one before. Every object made is also recorded in a vector of the fixture, and TearDown
 * walks these vectors from the dependants to their owners. The name strings go last, after the
 * objects that were given pointers to them.
 */
#include "lookup_fixture.h"

#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"

#include <new>

namespace LookupTest
{

// One log serves all tests of the process, which is why SetUp clears it.
std::vector<CallbackCall> &callbackLog()
{
    static std::vector<CallbackCall> calls;
    return calls;
}

KWAV_RESULT recordCallback(KWAV_EVENT *event, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *)
{
    callbackLog().push_back({ (uint32_t)(uintptr_t)event, type });
    return KWAV_OK;
}

void World::SetUp()
{
    callbackLog().clear();
    // Pools read their part of this array in place: it never moves.
    poolInstances.reserve(256);
    // Lookups by GUID need this flag; without it they answer that the system is not initialised.
    ASSERT_EQ(f.init(KWAV_INIT_KEEPGUIDS), KWAV_OK);
    es = f.es;
}

// A table or pool instance: its strategy, its channel group, then its
// memory (all of it in its own pool when it has one).
static void destroyInstance(EventI *instance)
{
    instance->releaseChannelGroup();
    // The side records an instance makes on first use go with it.
    instance->releaseSideRecords();
    // Read before anything is freed, because the pointer is kept in the instance.
    EventMemPool *pool = instance->getInstancePool();
    instance->getEventImpl()->release(pool);
    if (pool)
    {
        // The instance lies in this pool, so it is gone now and must not be freed again below.
        pool->destroy();
        return;
    }
    evFree(instance->getInstanceData(), "lookup_fixture", 3);
    evFree(instance, "lookup_fixture", 4);
}

void World::TearDown()
{
    for (EventInstancePool *pool : pools)
    {
        // The instances stay on record in poolInstances and are destroyed once, by the next loop.
        EventInstancePoolTestAccess::drop(pool);
        delete pool;
    }
    for (EventI *instance : poolInstances)
        destroyInstance(instance);
    for (EventI *t : templates)
    {
        for (uint32_t i = 0; i < t->getNumInstances(); i++)
            if (t->getInstances()[i])
                destroyInstance(t->getInstances()[i]);
        t->removeNode();
        t->releaseSideRecords();
        t->getEventImpl()->release(nullptr);
        // The instance array and the GUID are reached through the record, so the record goes after
        // them.
        EventParentData *record = t->getTemplateData();
        evFree(record->instances, "lookup_fixture", 5);
        evFree(record->guid, "lookup_fixture", 6);
        evFree(record, "lookup_fixture", 7);
        evFree(t, "lookup_fixture", 8);
    }
    // Subgroups first: a subgroup's node lies in its parent's ring.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
    {
        (*it)->removeNode();
        delete *it;
    }
    for (EventProjectI *p : projects)
    {
        p->removeNode();
        if (p->getEventTable())
            evFree(p->getEventTable(), "lookup_fixture", 9);
        // The string belongs to names and the pool was deleted above, so both pointers are cleared
        // first.
        p->setName(nullptr);
        p->setInstancePool(nullptr);
        delete p;
    }
    for (std::string *s : names)
        delete s;
    if (es)
    {
        // The templates behind the table entries are freed by now, so no entry may count as in
        // range.
        es->mEventTableCount = 0;
        es->mTotalEventCount = 0;
    }
}

// Each string is allocated on its own: when the vector grows only pointers move, and the returned
// characters stay where they are.
static char *keep(std::vector<std::string *> &names, const char *text)
{
    names.push_back(new std::string(text));
    return &(*names.back())[0];
}

EventProjectI *World::addProject(const char *name, uint32_t id)
{
    EventProjectI *project = new EventProjectI();
    project->setName(keep(names, name));
    project->setId(id);
    project->setEventSystem(es);
    // Inserting before the ring's head appends, so positions follow the order of the calls.
    project->addBefore(&es->mProjects);
    projects.push_back(project);
    return project;
}

EventGroupI *World::addGroup(EventProjectI *project, const char *name, EventGroupI *parent)
{
    EventGroupI *group = new EventGroupI();
    group->setName(keep(names, name));
    group->setProject(project);
    if (parent)
        EXPECT_EQ(parent->addGroup(group), KWAV_OK);
    else
        group->addBefore(project->getGroupHead());
    groups.push_back(group);
    return group;
}

EventI *World::addTemplate(EventGroupI *group, const char *name, uint32_t instances, uint32_t flags, bool pooled)
{
    EventI *t = nullptr;
    EXPECT_EQ(es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, KWAV_EVENTDEF_SIMPLE, nullptr, &t), KWAV_OK);
    if (!t)
        return nullptr;
    FakeImpl::install(t);
    t->setDefinitionFlags(KWAV_EVENTDEF_SIMPLE | (pooled ? KWAV_EVENTDEF_POOLED : 0));
    t->setFlags(flags);
    t->setName(keep(names, name));
    t->setInstanceMemorySize(0);
    t->setEventGroupI(group);
    EXPECT_EQ(group->addEvent(t), KWAV_OK);
    EXPECT_EQ(t->setNumInstances(instances), KWAV_OK);
    uint32_t id = 0;
    EXPECT_EQ(es->allocateEventTableIndex(&running, &id), KWAV_OK);
    t->setEventTableIndex(id);
    templates.push_back(t);
    // running carries the table size from one call to the next; the template is recorded first so
    // that the total includes it.
    es->mTotalEventCount = (uint32_t)templates.size();
    EXPECT_EQ(es->rebuildEventTable(running, es->mTotalEventCount), KWAV_OK);
    return t;
}

// count must be at least 1, and all pools of a test together must fit the 256 entries reserved in
// SetUp, because growth would move entries a pool already uses.
void World::addPool(EventProjectI *project, uint32_t count)
{
    size_t first = poolInstances.size();
    for (uint32_t i = 0; i < count; i++)
    {
        EventI *instance = nullptr;
        ASSERT_EQ(es->createEvent(EVENT_RECORDS_FOR_INSTANCE, KWAV_EVENTDEF_SIMPLE, nullptr, &instance), KWAV_OK);
        FakeImpl::install(instance);
        poolInstances.push_back(instance);
    }
    EventInstancePool *pool = new EventInstancePool();
    EventInstancePoolTestAccess::adopt(pool, &poolInstances[first], count);
    project->setInstancePool(pool);
    pools.push_back(pool);
}

void World::play(EventI *instance, uint32_t startMs, uint32_t fraction)
{
    instance->setFlags(instance->getFlags() | KWAV_EVENTFLAG_PLAYING);
    // Milliseconds fill the upper 32 bits and the fraction the lower: 5 with 0x80000000 is 5.5 ms.
    // The cast comes first so the shift keeps all bits.
    instance->setStartClock((uint64_t)startMs << 32 | fraction);
}

EventI *World::resolve(Event *handle)
{
    EventI *event = nullptr;
    EXPECT_EQ(EventSystemI::validateEvent(handle, &event), KWAV_OK);
    return event;
}

KWAV_RESULT World::handOut(EventI *eventTemplate, Event **handle, unsigned int mode)
{
    return eventTemplate->getEventGroupI()->getEventInstance(eventTemplate, handle, mode);
}

} // namespace LookupTest
