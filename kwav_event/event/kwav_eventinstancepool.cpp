/* EventInstancePool; see kwav_eventinstancepool.h. */
#include "event/kwav_eventinstancepool.h"

#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_simple.h"
#include "impl/kwav_eventsound.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"

#include "kwav_memory.h"
#include "kwav_memoryinfo.h"

#include <new>

namespace KWAV
{

/* One pooled instance: the event, its record, its implementation and two
 * sounds (the sound and its one spawned copy), each rounded up to the
 * pool's granularity. */
uint32_t EventInstancePool::instanceBudget()
{
    // init multiplies this by the instance count to size the block that createPooledInstance is
    // given, so anything more that is allocated there per instance must be added here.
    return (uint32_t)(SimpleMemPool::roundUpSize(sizeof(EventI)) + SimpleMemPool::roundUpSize(sizeof(EventInstanceData)) +
                      SimpleMemPool::roundUpSize(sizeof(EventImplSimple)) +
                      2 * SimpleMemPool::roundUpSize(sizeof(EventSound)));
}

// Builds an idle instance with its sound and spawned copy already attached, so that taking it into
// use later needs no construction here. The out pointer is written only on success.
KWAV_RESULT EventInstancePool::createPooledInstance(EventI **out)
{
    EventI *event = nullptr;
    KWAV_RESULT result = gEventSystem->createEvent(EVENT_RECORDS_FOR_INSTANCE, KWAV_EVENTDEF_SIMPLE, mMemPool, &event);
    if (result != KWAV_OK)
        return result;
    event->setInstancePool(mMemPool);
    EventSound *sound = nullptr;
    if ((result = EventSound::create(mMemPool, nullptr, &sound)) != KWAV_OK)
        return result;
    sound->m_event = event;
    if ((result = sound->createSpawnedSounds(mMemPool)) != KWAV_OK)
        return result;
    // The cast is not checked at run time; it relies on the event having been created with
    // KWAV_EVENTDEF_SIMPLE above.
    static_cast<EventImplSimple *>(event->getEventImpl())->setSound(sound);
    *out = event;
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::init(uint32_t count)
{
    mNumInstances = 0;
    // Starting one past the end makes the first search wrap to slot 0: with 4 instances, 4 + 1 >=
    // 4 gives index 0, whereas a start of 0 would try slot 1 first.
    mLastIndex = count;
    if (!gEventSystem)
        return KWAV_ERR_NOT_INITIALISED;
    void *memory = evAlloc(sizeof(SimpleMemPool), KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    mMemPool = new (memory) SimpleMemPool();
    if (!mMemPool->init((unsigned int)((uint64_t)count * instanceBudget()), nullptr))
        return KWAV_ERR_OUT_OF_MEMORY;
    /* Zeroed, and the count follows the slots built: a pool that fails half
     * way holds only whole instances, which its release and the handle
     * lookups can reach safely. */
    mInstances = (EventI **)evCalloc(count ? count * (unsigned int)sizeof(EventI *) : 1, KWAV_HERE);
    // A count of 0 still asks for one byte, so null means that the allocation failed. The other
    // methods rely on this to tell a missing array from an empty pool.
    if (!mInstances)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; i++)
    {
        EventI *event = nullptr;
        KWAV_RESULT result = createPooledInstance(&event);
        if (result != KWAV_OK)
            return result;
        mInstances[i] = event;
        mNumInstances = i + 1;
    }
    return KWAV_OK;
}

// Takes the instances down first, then their memory, then the pool object itself. An error returns
// early with the pool still alive; after KWAV_OK the pointer to the pool is no longer valid.
KWAV_RESULT EventInstancePool::release()
{
    if (mInstances)
    {
        for (uint32_t i = 0; i < mNumInstances; i++)
        {
            EventI *event = mInstances[i];
            if (!event)
                continue;
            KWAV_RESULT result = event->releaseChannelGroup();
            if (result == KWAV_OK)
                result = event->release(nullptr, true, false);
            if (result != KWAV_OK)
                return result;
            // Clearing the slot lets a release that failed part way be called again: slots already
            // done are null and are skipped.
            mInstances[i] = nullptr;
        }
        evFree(mInstances, KWAV_HERE);
        mInstances = nullptr;
    }
    // The instances were built from this block, so it may go only after all of them have been
    // released. The pointer array came from evCalloc and is freed separately above.
    if (mMemPool)
        mMemPool->destroy();
    mMemPool = nullptr;
    // The object frees itself, so it must have been placed in memory from evAlloc and not made
    // with plain new, and no member may be touched from here on.
    this->~EventInstancePool();
    evFree(this, KWAV_HERE);
    return KWAV_OK;
}

// Searches round robin, starting after the slot handed out last: with 4 slots and mLastIndex 1 it
// tries 2, 3, 0 and 1. The instance returned is not yet marked as in use; useInstance does that,
// so it should follow before another search can come round to the same slot.
KWAV_RESULT EventInstancePool::getFreeInstance(EventI *eventTemplate, EventI **instance)
{
    if (!eventTemplate || !instance)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mInstances)
        return KWAV_ERR_MISSING_OBJECT;
    uint32_t index = mLastIndex;
    for (uint32_t tried = 0; tried < mNumInstances; tried++)
    {
        index = index + 1 >= mNumInstances ? 0 : index + 1;
        EventI *candidate = mInstances[index];
        if (candidate && !(candidate->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE))
        {
            mLastIndex = index;
            *instance = candidate;
            return KWAV_OK;
        }
    }
    /* Every instance is in use: the template's group steals one. */
    EventGroupI *group = eventTemplate->getEventGroupI();
    if (!group)
        return KWAV_ERR_INCONSISTENT;
    EventI *victim = nullptr;
    KWAV_RESULT result = group->stealInstance(eventTemplate, &victim, true);
    if (result != KWAV_OK)
        return result;
    // A full pass ends on the slot it started from, so stealing does not move the search position
    // to the victim.
    mLastIndex = index;
    *instance = victim;
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::useInstance(EventI *eventTemplate, EventI *instance)
{
    if (!eventTemplate || !instance)
        return KWAV_ERR_BAD_ARGUMENT;
    /* The serial carries on from the previous owner, so that owner's handle,
     * released or stolen, never names the next one. */
    uint32_t serial = instance->getSerial();
    KWAV_RESULT result = eventTemplate->initInstance(instance);
    if (result != KWAV_OK)
        return result;
    // Written after initInstance so that it replaces whatever serial the initialisation left in
    // the record.
    instance->getInstanceData()->serial = serial;
    // The marks are set only once initialisation has succeeded. handBack later clears POOL_IN_USE
    // but leaves FROM_POOL in place.
    instance->setDefinitionFlags(instance->getDefinitionFlags() | KWAV_EVENTDEF_FROM_POOL | KWAV_EVENTDEF_POOL_IN_USE);
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::handBack(EventI *instance, bool force)
{
    // An idle instance is accepted and left alone, so handing one back twice does not advance its
    // serial a second time.
    if (!(instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE))
        return KWAV_OK;
    KWAV_RESULT result = instance->stop(true);
    if (result != KWAV_OK)
        return result;
    if ((result = instance->releaseStreamInstances(force)) != KWAV_OK)
        return result;
    instance->incrementSerial(true);
    // Cleared last: if stopping or releasing the streams fails, the instance stays marked and
    // getFreeInstance does not take it for a free one.
    instance->setDefinitionFlags(instance->getDefinitionFlags() & ~KWAV_EVENTDEF_POOL_IN_USE);
    return KWAV_OK;
}

// A template stands for all the instances bound to it, while an instance is handed back alone. The
// loop stops at the first failure, leaving later instances as they were.
KWAV_RESULT EventInstancePool::freeInstance(EventI *event, bool force)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mInstances)
        return KWAV_ERR_MISSING_OBJECT;
    if (!event->isTemplate())
        return handBack(event, force);
    for (uint32_t i = 0; i < mNumInstances; i++)
    {
        EventI *instance = mInstances[i];
        // An idle instance may still name the template of its last use and match here; handBack
        // returns at once for it.
        if (instance && instance->getTemplate() == event)
        {
            KWAV_RESULT result = handBack(instance, force);
            if (result != KWAV_OK)
                return result;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::getInstanceIndex(const EventI *event, uint32_t *index) const
{
    if (!index || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    *index = 0;
    // The index has already been set to 0, which is also a valid position, so callers must go by
    // the result to know whether the event was found.
    if (!mInstances)
        return KWAV_ERR_MISSING_OBJECT;
    for (uint32_t i = 0; i < mNumInstances; i++)
    {
        if (mInstances[i] == event)
        {
            *index = i;
            return KWAV_OK;
        }
    }
    return KWAV_ERR_BAD_ARGUMENT;
}

// Looks up by position alone and does not test whether the instance is in use.
KWAV_RESULT EventInstancePool::getInstance(uint32_t index, EventI **event) const
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mInstances)
        return KWAV_ERR_MISSING_OBJECT;
    if (index >= mNumInstances)
        return KWAV_ERR_BAD_ARGUMENT;
    *event = mInstances[index];
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::countInstancesInUse(const EventI *event, uint32_t *count) const
{
    if (!event || !count)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mInstances)
        return KWAV_ERR_MISSING_OBJECT;
    // Either a template or one of its instances may be passed; both give the count for the
    // template.
    const EventI *eventTemplate = event->getTemplate() ? event->getTemplate() : event;
    uint32_t n = 0;
    for (uint32_t i = 0; i < mNumInstances; i++)
    {
        const EventI *instance = mInstances[i];
        // The template match is not enough, because an instance that has been handed back can keep
        // its old template pointer.
        if (instance && (instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE) &&
            instance->getTemplate() == eventTemplate)
            n++;
    }
    *count = n;
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // Adds the size of the pool object alone; the pointer array and the instance block are not
    // counted here.
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTINSTANCE, sizeof(*this));
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

} // namespace KWAV
