/* EventInstancePool; see kwav_eventinstancepool.h. Building the pooled
 * instances needs the event sounds and handing them back needs the playback
 * code: until those exist, the operations that would do it say so. */
#include "kwav_eventinstancepool.h"

#include "kwav_eventgroupi.h"
#include "kwav_eventi.h"
#include "kwav_simplemempool.h"

namespace KWAV
{

// Hands out event instances from an array of slots. getFreeInstance walks the slots in a ring from
// mLastIndex and, when none is free, lets the template's group steal one; useInstance then
// prepares the chosen instance and marks it as taken. The search itself marks nothing, so
// useInstance has to follow before the next search. Whether an instance is taken is kept in its
// own KWAV_EVENTDEF_POOL_IN_USE flag, which freeInstance and countInstancesInUse read too.
static const char *SOURCE = "kwav_eventinstancepool";

KWAV_RESULT EventInstancePool::init(uint32_t count)
{
    // A count of zero keeps the loops over the slots from touching any.
    mNumInstances = 0;
    mLastIndex = count;
    (void)count;
    return evNotBuilt("EventInstancePool::init");
}

KWAV_RESULT EventInstancePool::release()
{
    if (mInstances)
    {
        // The check runs before anything is freed, so an early return leaves the array and the
        // memory pool whole. Empty slots do not count.
        for (uint32_t i = 0; i < mNumInstances; i++)
            if (mInstances[i])
                return evNotBuilt("EventInstancePool::release");
        evFree(mInstances, SOURCE, 60);
        mInstances = nullptr;
    }
    if (mMemPool)
        mMemPool->destroy();
    mMemPool = nullptr;
    // The object frees its own memory: no member may be touched after this, and the caller must
    // drop its pointer.
    evFree(this, SOURCE, 66);
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::getFreeInstance(EventI *eventTemplate, EventI **instance)
{
    if (!eventTemplate || !instance)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mInstances)
        return KWAV_ERR_MISSING_OBJECT;
    uint32_t index = mLastIndex;
    // Bounding the tries to one lap ends the search when all are taken. The slot handed out last
    // comes up last: with 4 slots and mLastIndex 1 the order is 2, 3, 0, 1.
    for (uint32_t tried = 0; tried < mNumInstances; tried++)
    {
        // Stepping before the test also wraps a start value past the end: with 4 slots, an index
        // of 4 gives 0.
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
    EventI *stolen = nullptr;
    KWAV_RESULT result = group->stealInstance(eventTemplate, &stolen, true);
    if (result != KWAV_OK)
        return result;
    // A failed lookup is not passed on: the steal still stands, and mLastIndex just stays where it
    // was.
    KWAV_RESULT found = getInstanceIndex(stolen, &index);
    if (found == KWAV_OK)
        mLastIndex = index;
    *instance = stolen;
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::useInstance(EventI *eventTemplate, EventI *instance)
{
    if (!eventTemplate || !instance)
        return KWAV_ERR_BAD_ARGUMENT;
    // Flags are set only after this succeeds, so on failure this method has not marked the
    // instance as taken.
    KWAV_RESULT result = eventTemplate->initInstance(instance);
    if (result != KWAV_OK)
        return result;
    instance->setDefinitionFlags(instance->getDefinitionFlags() | KWAV_EVENTDEF_FROM_POOL | KWAV_EVENTDEF_POOL_IN_USE);
    return KWAV_OK;
}

KWAV_RESULT EventInstancePool::freeInstance(EventI *event, bool force)
{
    (void)force;
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mInstances)
        return KWAV_ERR_MISSING_OBJECT;
    // For a template the question is whether any of its instances is still taken; if none is,
    // there is nothing to hand back.
    if (event->isTemplate())
    {
        for (uint32_t i = 0; i < mNumInstances; i++)
        {
            EventI *instance = mInstances[i];
            if (instance && instance->getTemplate() == event &&
                (instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE))
                return evNotBuilt("EventInstancePool::freeInstance");
        }
        return KWAV_OK;
    }
    // Freeing an instance that is already free succeeds.
    if (!(event->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE))
        return KWAV_OK;
    return evNotBuilt("EventInstancePool::freeInstance");
}

// Compares pointers only and never looks into the event. The index is also 0 on a miss, so only
// KWAV_OK tells slot 0 from not found.
KWAV_RESULT EventInstancePool::getInstanceIndex(const EventI *event, uint32_t *index) const
{
    if (!index || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    *index = 0;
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

// The slot is copied as it is: an empty one gives KWAV_OK with a null event.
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
    // Either a template or one of its instances may be passed; an event without a template stands
    // for itself. If three instances of a template are taken, passing any of them or the template
    // gives 3.
    const EventI *eventTemplate = event->getTemplate() ? event->getTemplate() : event;
    uint32_t n = 0;
    for (uint32_t i = 0; i < mNumInstances; i++)
    {
        const EventI *instance = mInstances[i];
        if (instance && (instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE) &&
            instance->getTemplate() == eventTemplate)
            n++;
    }
    *count = n;
    return KWAV_OK;
}

} // namespace KWAV
