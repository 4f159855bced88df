/* EventSystemI: the event table, the GUID table, project ids, event
 * creation and the event and parameter handles; see kwav_eventsystemi.h. */
#include "music/kwav_corefactory.h"
#include "system/kwav_eventsystemi.h"
#include "impl/kwav_eventparameteri.h"
#include "system/kwav_memorykwb.h"

#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_complex.h"
#include "impl/kwav_eventimpl_simple.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_simplemempool.h"
#include "project/kwav_eventcategoryi.h"
#include "music/kwav_musicsystemi.h"
#include "event/kwav_eventqueuei.h"
#include "event/kwav_eventreverbi.h"
#include "event/kwav_reverbdef.h"
#include "kwavlo_internal.h"

#include <new>
#include <string.h>

namespace KWAV
{

// Builds events in pool or heap memory, keeps them findable by index and by GUID, and turns them
// into integer handles that can be checked later. A new event gets its index from
// allocateEventTableIndex; rebuildEventTable then walks the projects, stores the events at their
// indices and, if GUIDs are kept, refreshes the GUID table before it publishes the new counts.
// createEventHandle packs either a table index and instance or a project id and pool slot, with
// the event's serial, and validateEvent unpacks the same fields to find the event again. The last
// part adds up the memory in use.
static const char *SOURCE = "kwav_eventsystemi";

/* ---- event creation ------------------------------------------------------ */

/* Frees a piece that came from the memory pool (not from the event-data
 * pool, which takes its pieces back as a whole) unless it was handed over. */
class PieceGuard
{
public:
    // The test has to mirror the allocation: supportsType is false for a null pool, so a heap
    // piece is guarded, while a type the pool has a budget for is stored as null and the
    // destructor does nothing.
    PieceGuard(EventMemPool *pool, unsigned int type, void *piece)
        : mPool(pool), mPiece(EventMemPool::supportsType(pool, type) ? nullptr : piece) {}
    ~PieceGuard() { if (mPiece) poolFree(mPool, mPiece, KWAV_HERE); }
    // Overwrites the held pointer without freeing it, so it suits a guard that is still empty.
    // createEvent declares its optional guards with null and fills each at most once.
    void guard(unsigned int type, void *piece) { mPiece = EventMemPool::supportsType(mPool, type) ? nullptr : piece; }
    void dismiss() { mPiece = nullptr; }

private:
    EventMemPool *mPool;
    void *mPiece;
};

// Undoes a constructed implementation through its own release, which is given the pool, where
// PieceGuard hands raw memory to poolFree.
class ImplGuard
{
public:
    ImplGuard(EventMemPool *pool, EventImpl *impl) : mPool(pool), mImpl(impl) {}
    ~ImplGuard() { if (mImpl) mImpl->release(mPool); }
    void dismiss() { mImpl = nullptr; }

private:
    EventMemPool *mPool;
    EventImpl *mImpl;
};

// Applies the same rounding as a pool allocation, so the instance budget set in createEvent counts
// what a piece really takes from a pool and not its bare sizeof.
static uint32_t roundedSize(size_t bytes)
{
    return (uint32_t)SimpleMemPool::roundUpSize(bytes);
}

// Assembles an event from up to five separate pieces: the event, its template record, a GUID, its
// instance record and an implementation. recordMask decides which records exist, and one event may
// have both. Any failure returns early and the guards undo what was built so far; *out stays null
// until everything has succeeded.
KWAV_RESULT EventSystemI::createEvent(uint32_t recordMask, uint32_t eventType, EventMemPool *pool, EventI **out)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    *out = nullptr;
    uint32_t implBytes = 0;

    void *memory = poolAllocTyped(pool, sizeof(EventI), EVENTDATA_EVENT, SOURCE, pool ? 1352 : 1356);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    EventI *event = new (memory) EventI();
    // Guards run in reverse order of declaration, so on failure the implementation is released
    // first and the event's own memory goes last. Keep this one declared ahead of the others,
    // because the later pieces are attached to the event.
    PieceGuard eventGuard(pool, EVENTDATA_EVENT, event);

    EventParentData *parent = nullptr;
    PieceGuard parentGuard(pool, EVENTDATA_PARENTDATA, nullptr);
    PieceGuard guidGuard(pool, EVENTDATA_GUID, nullptr);
    if (recordMask & EVENT_RECORD_TEMPLATE)
    {
        parent = (EventParentData *)poolAllocTyped(pool, sizeof(EventParentData), EVENTDATA_PARENTDATA, SOURCE,
                                                   pool ? 1378 : 1382);
        if (!parent)
            return KWAV_ERR_OUT_OF_MEMORY;
        // Leaves parent->guid null when GUIDs are not kept. Without the clearing the pointer would
        // hold whatever was in the memory before.
        memset((void *)parent, 0, sizeof(*parent));
        parentGuard.guard(EVENTDATA_PARENTDATA, parent);
        if (mEventInitFlags & KWAV_INIT_KEEPGUIDS)
        {
            parent->guid = (KWAV_GUID *)poolAllocTyped(pool, sizeof(KWAV_GUID), EVENTDATA_GUID, SOURCE,
                                                       pool ? 1401 : 1405);
            if (!parent->guid)
                return KWAV_ERR_OUT_OF_MEMORY;
            guidGuard.guard(EVENTDATA_GUID, parent->guid);
        }
        event->setTemplateData(parent);
    }

    PieceGuard instanceGuard(pool, EVENTDATA_INSTANCEDATA, nullptr);
    if (recordMask & EVENT_RECORD_INSTANCE)
    {
        void *record = poolAllocTyped(pool, sizeof(EventInstanceData), EVENTDATA_INSTANCEDATA, SOURCE,
                                      pool ? 1432 : 1436);
        if (!record)
            return KWAV_ERR_OUT_OF_MEMORY;
        event->setInstanceData(new (record) EventInstanceData());
        instanceGuard.guard(EVENTDATA_INSTANCEDATA, record);
    }

    EventImpl *impl;
    // Every type other than KWAV_EVENTDEF_COMPLEX gets the simple implementation, so an unknown
    // value is not rejected here.
    if (eventType == KWAV_EVENTDEF_COMPLEX)
    {
        memory = poolAllocTyped(pool, sizeof(EventImplComplex), EVENTDATA_IMPL_COMPLEX, SOURCE, 1456);
        impl = memory ? new (memory) EventImplComplex() : nullptr;
        implBytes = roundedSize(sizeof(EventImplComplex));
    }
    else
    {
        memory = poolAllocTyped(pool, sizeof(EventImplSimple), EVENTDATA_IMPL_SIMPLE, SOURCE, 1467);
        impl = memory ? new (memory) EventImplSimple() : nullptr;
        implBytes = roundedSize(sizeof(EventImplSimple));
    }
    if (!impl)
        return KWAV_ERR_OUT_OF_MEMORY;
    ImplGuard implGuard(pool, impl);
    event->setEventImpl(impl);

    KWAV_RESULT result = impl->setEvent(event);
    if (result != KWAV_OK)
        return result;
    // Comes after the records and the implementation have been attached, so init sees a fully
    // assembled event.
    result = event->init();
    if (result != KWAV_OK)
        return result;
    /* The budget of each of the template's instances: what an instance
     * takes of these (the event, its instance record and implementation,
     * not the template's own records); the body's reader adds the rest. */
    if (recordMask & EVENT_RECORD_TEMPLATE)
        event->setInstanceMemorySize(roundedSize(sizeof(EventI)) + roundedSize(sizeof(EventInstanceData)) +
                                     implBytes);

    // Nothing after this point can fail. Dismissing the guards hands all pieces to the event and
    // the event to the caller; a new step that can return an error belongs above these lines.
    implGuard.dismiss();
    instanceGuard.dismiss();
    guidGuard.dismiss();
    parentGuard.dismiss();
    eventGuard.dismiss();
    *out = event;
    return KWAV_OK;
}

/* ---- the event table ----------------------------------------------------- */

KWAV_RESULT EventSystemI::allocateEventTableIndex(uint32_t *runningCount, uint32_t *id)
{
    if (!runningCount || !id)
        return KWAV_ERR_BAD_ARGUMENT;
    for (uint32_t i = mEventTableFreeFrom; i < mEventTableCount; i++)
    {
        if (!mEventTable[i])
        {
            // The marker is not null, so a second call before the event is stored can't hand out
            // the same slot. Lookups and the GUID rebuild treat a marked slot as holding no event.
            mEventTable[i] = KWAV_EVENTTABLE_RESERVED;
            mEventTableFreeFrom = i + 1;
            *id = i;
            return KWAV_OK;
        }
    }
    // No gap is left, so later calls skip the search until setEventTableEntry clears a slot or a
    // rebuild starts the search at 0 again.
    if (mEventTableFreeFrom < mEventTableCount)
        mEventTableFreeFrom = mEventTableCount;
    /* System ids are 13 bits of the handle and index a fixed table. */
    if (*runningCount >= EventHandle::EVENT_TABLE_SIZE)
    {
        evLog(1, KWAV_HERE, "EventSystemI::allocateEventTableIndex", "More than %d events loaded.\n",
              (int)EventHandle::EVENT_TABLE_SIZE);
        return KWAV_ERR_LIMIT_REACHED;
    }
    *id = (*runningCount)++;
    return KWAV_OK;
}

// Returns id on success and count when id is out of range, so a caller can tell the two apart by
// comparing the result with count. A null event empties the slot.
uint32_t EventSystemI::setEventTableEntry(uint32_t count, uint32_t id, EventI *event)
{
    if (id >= count || id >= EventHandle::EVENT_TABLE_SIZE)
        return count;
    mEventTable[id] = event;
    // Keeps the rule that no empty slot lies below mEventTableFreeFrom. Without it a slot cleared
    // at 5 while the search starts at 9 would not be reused before the next rebuild.
    if (!event && id < mEventTableFreeFrom)
        mEventTableFreeFrom = id;
    return id;
}

// A null group means all top-level groups of all projects. For a given group the subgroups are
// entered first, by recursion, and then its own events are stored. An event whose index is not
// below count is passed over without an error, because the result of setEventTableEntry is not
// looked at.
KWAV_RESULT EventSystemI::fillEventTable(uint32_t count, EventGroupI *group)
{
    if (!group)
    {
        for (LinkedListNode *p = mProjects.getNext(); p != &mProjects; p = p->getNext())
        {
            LinkedListNode *groups = static_cast<EventProjectI *>(p)->getGroupHead();
            for (LinkedListNode *g = groups->getNext(); g != groups; g = g->getNext())
            {
                KWAV_RESULT result = fillEventTable(count, static_cast<EventGroupI *>(g));
                if (result != KWAV_OK)
                    return result;
            }
        }
        return KWAV_OK;
    }
    LinkedListNode *subgroups = group->getSubgroupHead();
    for (LinkedListNode *g = subgroups->getNext(); g != subgroups; g = g->getNext())
    {
        KWAV_RESULT result = fillEventTable(count, static_cast<EventGroupI *>(g));
        if (result != KWAV_OK)
            return result;
    }
    LinkedListNode *events = group->getEventHead();
    for (LinkedListNode *e = events->getNext(); e != events; e = e->getNext())
    {
        EventI *event = static_cast<EventI *>(e);
        setEventTableEntry(count, event->getEventTableIndex(), event);
    }
    return KWAV_OK;
}

// count is the number of table slots in use, gaps included, and total is the number that sizes the
// GUID table. Slots that no loaded event claims keep their former content, since the walk writes
// entries but clears none.
KWAV_RESULT EventSystemI::rebuildEventTable(uint32_t count, uint32_t total)
{
    if (count > EventHandle::EVENT_TABLE_SIZE)
        return KWAV_ERR_LIMIT_REACHED;
    KWAV_RESULT result = fillEventTable(count, nullptr);
    if (result != KWAV_OK)
        return result;
    evLog(1, KWAV_HERE, "EventSystemI::rebuildEventTable", "%d entries\n", (int)count);
    if (mEventInitFlags & KWAV_INIT_KEEPGUIDS)
    {
        result = rebuildGUIDTable(count, total);
        if (result != KWAV_OK)
            return result;
    }
    // The counts change last. If the GUID rebuild fails, the old count stays in force, and
    // resolveTableEvent goes on refusing indices at or above it.
    mEventTableCount = count;
    mTotalEventCount = total;
    mEventTableFreeFrom = 0;
    return KWAV_OK;
}

/* ---- the GUID table ------------------------------------------------------- */

uint32_t EventSystemI::hashGUID(const KWAV_GUID *guid)
{
    const unsigned char *bytes = (const unsigned char *)guid;
    uint32_t h = 0;
    for (int i = 0; i < 16; i++)
    {
        h += bytes[i];
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

bool EventSystemI::equalGUID(const KWAV_GUID *a, const KWAV_GUID *b)
{
    return a->Data1 == b->Data1 && a->Data2 == b->Data2 && a->Data3 == b->Data3 &&
           !memcmp(a->Data4, b->Data4, sizeof(a->Data4));
}

static uint64_t guidTableHash(const void *key)
{
    return EventSystemI::hashGUID((const KWAV_GUID *)key);
}

// The key is a bare GUID but the entry is an event, so the entry's GUID has to be fetched first.
// An event without one matches nothing.
static bool guidTableCompare(const void *key, void *entry)
{
    const KWAV_GUID *guid = static_cast<EventI *>(entry)->getGUID();
    return guid && EventSystemI::equalGUID((const KWAV_GUID *)key, guid);
}

static bool isZeroGUID(const KWAV_GUID *guid)
{
    static const KWAV_GUID zero = {};
    return EventSystemI::equalGUID(guid, &zero);
}

// Makes an empty table object and no more; rebuildGUIDTable sizes and fills it, and refuses to run
// before this call.
KWAV_RESULT EventSystemI::createGUIDTable()
{
    void *memory = evAlloc(sizeof(BucketHash), SOURCE, 533);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    mGUIDTable = new (memory) BucketHash();
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::releaseGUIDTable()
{
    if (!mGUIDTable)
        return KWAV_OK;
    KWAV_RESULT result = mGUIDTable->release();
    if (result != KWAV_OK)
        return result;
    // Cleared only after a successful release, so a failed one can be tried again. A second call
    // after success finds null and returns KWAV_OK.
    mGUIDTable = nullptr;
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::rebuildGUIDTable(uint32_t count, uint32_t total)
{
    if (!mGUIDTable)
        return KWAV_ERR_NOT_INITIALISED;
    // The new table is built on the side and moved over at the end. A duplicate or a failed insert
    // therefore returns with mGUIDTable still holding its previous content.
    BucketHash table;
    KWAV_RESULT result = table.init(total, guidTableCompare, guidTableHash);
    if (result != KWAV_OK)
        return result;
    for (uint32_t i = 0; i < count && i < EventHandle::EVENT_TABLE_SIZE; i++)
    {
        EventI *event = mEventTable[i];
        if (!event || event == KWAV_EVENTTABLE_RESERVED)
            continue;
        const KWAV_GUID *guid = event->getGUID();
        // An all-zero GUID counts as no GUID. If such events were inserted, the second one would
        // be reported as a duplicate of the first.
        if (!guid || isZeroGUID(guid))
            continue;
        EventI *other = (EventI *)table.find(guid);
        if (other)
        {
            evLog(1, KWAV_HERE, "EventSystemI::rebuildGUIDTable",
                  "Error! Event '%s' has the same GUID as event '%s'!\n", event->getName() ? event->getName() : "",
                  other->getName() ? other->getName() : "");
            return KWAV_ERR_DUPLICATE_GUID;
        }
        result = table.insert(guid, event);
        if (result != KWAV_OK)
            return result;
    }
    return table.moveTo(mGUIDTable);
}

/* ---- projects and net mode ------------------------------------------------ */

KWAV_RESULT EventSystemI::generateProjectId(uint32_t *id)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!id)
        return KWAV_ERR_BAD_ARGUMENT;
    if (mProjects.count() >= EVENT_MAX_PROJECTS)
    {
        evLog(1, KWAV_HERE, "EventSystemI::generateProjectId", "More than %d projects loaded. That's too many.\n",
              (int)EVENT_MAX_PROJECTS);
        return KWAV_ERR_LIMIT_REACHED;
    }
    /* Round robin from the id after the last one; every free id, the last
     * one included, is a candidate. */
    uint32_t candidate = mLastProjectId;
    for (uint32_t tried = 0; tried < EventHandle::PROJECT_ID_COUNT; tried++)
    {
        candidate = candidate >= EventHandle::PROJECT_ID_COUNT - 1 ? 0 : candidate + 1;
        EventProjectI *project = nullptr;
        // Any failure means the id is free. That holds because the system was found initialised
        // above and the pointer is valid, which leaves "no such project" and "no projects at all"
        // as the reasons. After the highest id the search wraps to 0.
        if (getProjectById(candidate, &project) != KWAV_OK)
        {
            mLastProjectId = candidate;
            *id = candidate;
            return KWAV_OK;
        }
    }
    return KWAV_ERR_LIMIT_REACHED;
}

KWAV_RESULT EventSystemI::getProjectById(uint32_t id, EventProjectI **project)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    // An empty list returns before *project is cleared, so callers should set their pointer to
    // null themselves, as those here do.
    if (!project || mProjects.isEmpty())
        return KWAV_ERR_BAD_ARGUMENT;
    *project = nullptr;
    for (LinkedListNode *p = mProjects.getNext(); p != &mProjects; p = p->getNext())
    {
        if (static_cast<EventProjectI *>(p)->getId() == id)
        {
            *project = static_cast<EventProjectI *>(p);
            return KWAV_OK;
        }
    }
    return KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventSystemI::setNetMode(uint32_t mode)
{
    uint32_t bits = mode & (KWAV_SYSSTATE_NET_ATTACHED | KWAV_SYSSTATE_NET_AUDITION);
    // The two bits are replaced as a pair: passing only KWAV_SYSSTATE_NET_ATTACHED also drops
    // KWAV_SYSSTATE_NET_AUDITION. A mode with neither bit changes nothing and still returns
    // KWAV_OK, so this call can't clear both.
    if (bits)
        mSystemState = (mSystemState & ~(uint32_t)(KWAV_SYSSTATE_NET_ATTACHED | KWAV_SYSSTATE_NET_AUDITION)) | bits;
    return KWAV_OK;
}

/* ---- handles -------------------------------------------------------------- */

static EventI *templateOf(EventI *event)
{
    return event->getTemplate() ? event->getTemplate() : event;
}

/* Position in the template's instance array; the instance count names the
 * template itself. */
static uint32_t instanceFieldOf(EventI *eventTemplate, EventI *event, int slotHint = -1)
{
    /* A template is never one of its own instances: its handle needs no
     * walk over an array of up to a thousand of them. */
    if (event == eventTemplate)
        return eventTemplate->getNumInstances();
    EventI **instances = eventTemplate->getInstances();
    // The hint is checked against the array before use, so a stale or wrong slot costs a search
    // and can't yield a wrong index. With 4 instances the fields 0 to 3 name instances and 4 names
    // the template.
    if (instances && slotHint >= 0 && (uint32_t)slotHint < eventTemplate->getNumInstances() &&
        instances[slotHint] == event)
        return (uint32_t)slotHint;
    int index = eventTemplate->getInstanceIndexOf(event);
    return index >= 0 ? (uint32_t)index : eventTemplate->getNumInstances();
}

// Writes one of two handle layouts. A pooled event is named by project id and pool slot, any other
// by its template's table index and an instance field. The serial is raised before it is packed,
// so handles given out earlier for the same instance no longer pass validateEvent. The value is
// also stored in the event.
KWAV_RESULT EventSystemI::createEventHandle(EventI *event, Event **handle, unsigned int mode, bool pooled, int slotHint)
{
    if (!handle || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    EventI *eventTemplate = templateOf(event);
    uint32_t value;
    if (pooled)
    {
        EventGroupI *group = eventTemplate->getEventGroupI();
        EventProjectI *project = group ? group->getProject() : nullptr;
        if (!project)
            return KWAV_ERR_BAD_ARGUMENT;
        if (mode & KWAV_EVENT_MODE_TEMPLATE_ONLY)
            return KWAV_ERR_INFO_ONLY_EVENT;
        EventInstancePool *pool = project->getInstancePool();
        if (!pool)
            return KWAV_ERR_MISSING_OBJECT;
        uint32_t slot = 0;
        KWAV_RESULT result = pool->getInstanceIndex(event, &slot);
        if (result != KWAV_OK)
            return result;
        // Both numbers must fit their handle fields; a larger one is refused here so that it can't
        // spill over and name another event.
        if (slot >= EventHandle::POOL_SLOT_COUNT || project->getId() >= EventHandle::PROJECT_ID_COUNT)
            return KWAV_ERR_BAD_ARGUMENT;
        event->incrementSerial(true);
        value = EventHandle::makePooled(project->getId(), slot, event->getSerial());
    }
    else
    {
        uint32_t instance = instanceFieldOf(eventTemplate, event, slotHint);
        uint32_t systemId = eventTemplate->getEventTableIndex();
        if (instance > EventHandle::INSTANCE_INDEX_MAX || systemId >= EventHandle::EVENT_TABLE_SIZE)
            return KWAV_ERR_BAD_ARGUMENT;
        // A template-only request leaves the serial as it is, so asking for information does not
        // invalidate handles already in use.
        if (!(mode & KWAV_EVENT_MODE_TEMPLATE_ONLY))
            event->incrementSerial(false);
        value = EventHandle::makeTable(systemId, instance, event->getSerial());
        /* 0 is the null handle: a template without instances at system id
         * 0 names itself with the instance field that no instance uses. */
        if (value == 0)
            value = EventHandle::makeTable(systemId, EventHandle::INSTANCE_INDEX_MAX, 0);
    }
    event->setHandle(value);
    *handle = (Event *)(uintptr_t)value;
    return KWAV_OK;
}

// Packs the event's current serial without raising it, so making a parameter handle leaves event
// handles valid. Returns 0 when there is no event or a number does not fit its field.
uint32_t EventSystemI::createParameterHandleFor(EventI *event, uint32_t index)
{
    if (!event || index >= EventHandle::PARAMETER_COUNT)
        return 0;
    EventI *eventTemplate = templateOf(event);
    uint32_t instance = instanceFieldOf(eventTemplate, event);
    if (instance > EventHandle::INSTANCE_INDEX_MAX)
        return 0;
    return EventHandle::makeParameter(eventTemplate->getEventTableIndex(), instance, index, event->getSerial());
}

uint32_t EventSystemI::createParameterHandle(EventParameterI *parameter)
{
    if (!parameter || !parameter->getEvent())
        return 0;
    int index = parameter->getIndex();
    return index < 0 ? 0 : createParameterHandleFor(parameter->getEvent(), (uint32_t)index);
}

/* Resolves the system id and instance field of a table handle. */
static KWAV_RESULT resolveTableEvent(uint32_t systemId, uint32_t instance, EventI **event, bool *isTemplate)
{
    EventSystemI *es = gEventSystem;
    if (!es || systemId >= es->mEventTableCount)
        return KWAV_ERR_BAD_HANDLE;
    EventI *eventTemplate = es->mEventTable[systemId];
    if (!eventTemplate || eventTemplate == KWAV_EVENTTABLE_RESERVED)
        return KWAV_ERR_BAD_HANDLE;
    uint32_t count = eventTemplate->getNumInstances();
    // Both spellings of the template are accepted: the instance count and INSTANCE_INDEX_MAX,
    // which createEventHandle uses when the value would otherwise be 0. A handle made with the old
    // count stops naming the template if the number of instances changes.
    if (instance == count || instance == EventHandle::INSTANCE_INDEX_MAX)
    {
        *event = eventTemplate;
        *isTemplate = true;
        return KWAV_OK;
    }
    EventI **instances = eventTemplate->getInstances();
    // Equality with count was dealt with above, so past this test the index lies inside the array.
    if (instance > count || !instances || !instances[instance])
        return KWAV_ERR_BAD_HANDLE;
    *event = instances[instance];
    *isTemplate = false;
    return KWAV_OK;
}

// Reverses createEventHandle: the layout is read from the value itself, the event is looked up,
// and then the serial is compared. *out is written only on success.
KWAV_RESULT EventSystemI::validateEvent(Event *handle, EventI **out)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    uintptr_t raw = (uintptr_t)handle;
    if (!raw || !gEventSystem)
        return KWAV_ERR_BAD_HANDLE;
    uint32_t value = (uint32_t)raw;
    EventI *event = nullptr;
    if (EventHandle::isPooled(value))
    {
        EventHandle::Pooled fields = EventHandle::splitPooled(value);
        EventProjectI *project = nullptr;
        if (gEventSystem->getProjectById(fields.projectId, &project) != KWAV_OK)
            return KWAV_ERR_BAD_HANDLE;
        EventInstancePool *pool = project->getInstancePool();
        if (!pool || fields.slot >= pool->getNumInstances())
            return KWAV_ERR_BAD_HANDLE;
        KWAV_RESULT result = pool->getInstance(fields.slot, &event);
        if (result != KWAV_OK)
            return result;
        if (!event || event->getSerial() != fields.serial)
            return KWAV_ERR_BAD_HANDLE;
    }
    else
    {
        EventHandle::Table fields = EventHandle::splitTable(value);
        bool isTemplate = false;
        KWAV_RESULT result = resolveTableEvent(fields.systemId, fields.instanceIndex, &event, &isTemplate);
        if (result != KWAV_OK)
            return result;
        // Template handles skip the serial check, so they stay usable whatever serial the template
        // has reached.
        if (!isTemplate && event->getSerial() != fields.serial)
            return KWAV_ERR_BAD_HANDLE;
    }
    *out = event;
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::validateParameter(EventParameter *handle, EventParameterI **out)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    EventHandle::Parameter fields = EventHandle::splitParameter((uint32_t)(uintptr_t)handle);
    EventI *event = nullptr;
    bool isTemplate = false;
    KWAV_RESULT result = resolveTableEvent(fields.systemId, fields.instanceIndex, &event, &isTemplate);
    if (result != KWAV_OK)
        return result;
    // A parameter handle has room for just the low eight bits of the serial: an event at 0x1234 is
    // compared as 0x34. Unlike in validateEvent, the check covers templates too.
    if ((event->getSerial() & 0xFFu) != fields.serial8)
        return KWAV_ERR_BAD_HANDLE;
    EventImpl *impl = event->getEventImpl();
    if (!impl)
        return KWAV_ERR_BAD_HANDLE;
    return impl->getParameterInstance((int)fields.parameterIndex, out);
}

} // namespace KWAV

namespace KWAV
{

/* ---- memory accounting ------------------------------------------------------ */

KWAV_RESULT EventSystemI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryCounted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

// Runs a pass with a null tracker first and counts only if that succeeds. Both passes go through
// the mMemoryCounted flag in getMemoryUsed. A null argument is refused, as it would make the
// second pass a repeat of the first.
KWAV_RESULT EventSystemI::measureMemoryUsed(MemoryTracker *tracker)
{
    if (!tracker)
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_RESULT result = getMemoryUsed(nullptr);
    return result != KWAV_OK ? result : getMemoryUsed(tracker);
}

KWAV_RESULT EventSystemI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                        unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    // Set before measuring, so a caller who ignores the error reads 0 and not an old figure. The
    // details are left untouched on failure.
    if (memoryused)
        *memoryused = 0;
    MemoryTracker tracker;
    KWAV_RESULT result = measureMemoryUsed(&tracker);
    if (result != KWAV_OK)
        return result;
    if (memoryused_details)
        tracker.getDetails(memoryused_details);
    if (memoryused)
        *memoryused = tracker.getMemUsedFromBits(memorybits, event_memorybits);
    return KWAV_OK;
}

static void addString(MemoryTracker *tracker, const char *text)
{
    // Adds one for the terminator, so "abc" counts as 4 bytes.
    if (text)
        MemoryTracker::add(tracker, false, KWAV_MEMBITS_STRING, (unsigned int)strlen(text) + 1);
}

// Adds the system's own bytes and then asks each part it holds for its share, stopping at the
// first error. What was added before that stays in the tracker.
KWAV_RESULT EventSystemI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTSYSTEM, sizeof(*this));
    /* The low-level system's bytes, once per pass: the channel groups of the
     * categories are among them and are not counted again below. */
    KWAV_RESULT result = mSystem ? kwavloSystemMemoryUsed(mSystem, tracker) : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    result = mMusicSystem ? mMusicSystem->getMemoryUsed(tracker) : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    addString(tracker, mMediaPath);
    addString(tracker, mPluginPath);
    if (mPluginNames && mPluginNameCount)
    {
        for (int i = 0; i < mPluginNameCount; i++)
            addString(tracker, mPluginNames[i]);
        // The pointer array is charged by capacity, not by names in use: room for 8 with 3 names
        // loaded is 64 bytes where pointers take 8.
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTSYSTEM,
                           (unsigned int)mPluginNameCapacity * (unsigned int)sizeof(char *));
    }
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTSYSTEM, mEventTableCount * (unsigned int)sizeof(EventI *));
    for (LinkedListNode *n = mReverbDefs.getNext(); n != &mReverbDefs; n = n->getNext())
    {
        result = static_cast<ReverbDef *>(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    for (LinkedListNode *n = mReverbInstances.getNext(); n != &mReverbInstances; n = n->getNext())
    {
        result = EventReverbI::fromNode(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    for (LinkedListNode *n = mEventQueues.getNext(); n != &mEventQueues; n = n->getNext())
    {
        result = EventQueueI::fromNode(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    for (LinkedListNode *n = mProjects.getNext(); n != &mProjects; n = n->getNext())
    {
        result = EventProjectI::fromNode(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    for (LinkedListNode *n = mPreloadedBanks.getNext(); n != &mPreloadedBanks; n = n->getNext())
    {
        result = static_cast<MemoryKWB *>(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    if (mMasterCategory)
    {
        result = mMasterCategory->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    if (mScratch)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTSYSTEM, mScratchCapacity * (unsigned int)sizeof(void *));
    return musicRepositoriesMemory(tracker);
}

} // namespace KWAV
