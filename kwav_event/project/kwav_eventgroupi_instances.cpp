/* EventGroupI: choosing, stealing and creating the instances of the group's
 * event templates. Every getEvent of the system ends here. */
#include "project/kwav_eventgroupi.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"

namespace KWAV
{

// Serves a request for an event in one pass: pick an instance, take it from its previous holder,
// load its data, reset it and wrap it in a handle. getEventInstance drives this. An ordinary
// template draws on its own instance table, which createInstances fills on demand, while a pooled
// one draws on the project's shared pool. When every table instance plays, stealInstance gathers
// the candidates and the template's flags decide which one is given up, if any. The choosing code
// changes no instance; stopping and rebinding happen afterwards in getEventInstance, and that
// order must be kept.
static const char *SOURCE = "kwav_eventgroupi";

/* Audibility above any an event can have: the quietest rules start from it. */
static const float NO_AUDIBILITY_YET = 9999999.0f;

/* The instances a steal may choose from, and the limits of the choice. */
struct StealCandidates
{
    EventI **instances;
    uint32_t count;
    bool pooled;
    // Consulted only when pooled is true; instances of a template's own table compete whatever
    // their priority.
    int maxPriority;

    /* Pooled instances of any template compete, unless they matter more than
     * the template that asks. */
    EventI *at(uint32_t i) const
    {
        // Null covers both an empty slot and a protected instance, so callers skip both alike. If
        // the asking template has steal priority 100, a pooled candidate with 100 competes and one
        // with 101 does not.
        EventI *candidate = instances[i];
        if (!candidate || (pooled && candidate->getStealPriority() > maxPriority))
            return nullptr;
        return candidate;
    }
};

/* Start times are compared in whole milliseconds and replace the choice only
 * when strictly better, so the earlier candidate wins a tie. */
static EventI *chooseByStart(const StealCandidates &c, bool newest)
{
    EventI *chosen = nullptr;
    uint32_t best = newest ? 0 : 0xFFFFFFFFu;
    for (uint32_t i = 0; i < c.count; i++)
    {
        EventI *candidate = c.at(i);
        if (!candidate)
            continue;
        uint32_t start = candidate->getStartMs();
        // With start times 500, 200 and 200, the oldest rule picks the second candidate and the
        // newest rule the first.
        if (newest ? start > best : start < best)
        {
            best = start;
            chosen = candidate;
        }
    }
    return chosen;
}

// Reports the quietest candidate, its audibility and whether all candidates were exactly as loud
// as each other. Audibilities 0.5, 0.2, 0.2 give the second candidate, 0.2 and false. With no
// candidate at all the result is still KWAV_OK, with a null choice and allEqual left true, so
// callers must test the choice.
static KWAV_RESULT chooseQuietest(const StealCandidates &c, EventI **chosen, float *minimum, bool *allEqual)
{
    *chosen = nullptr;
    *minimum = NO_AUDIBILITY_YET;
    *allEqual = true;
    bool haveFirst = false;
    float first = 0;
    for (uint32_t i = 0; i < c.count; i++)
    {
        EventI *candidate = c.at(i);
        if (!candidate)
            continue;
        float audibility = 0;
        KWAV_RESULT result = candidate->getAudibility(&audibility);
        if (result != KWAV_OK)
            return result;
        if (!haveFirst)
        {
            first = audibility;
            haveFirst = true;
        }
        else if (audibility != first)
            *allEqual = false;
        if (audibility < *minimum)
        {
            *minimum = audibility;
            *chosen = candidate;
        }
    }
    return KWAV_OK;
}

// Applies the first matching flag in a fixed order: just fail, newest, quietest, fail if quietest,
// and oldest when none is set. A refusal is KWAV_OK with a null choice; stealInstance turns that
// into the error code, which keeps real failures apart from refusals.
static KWAV_RESULT applyStealRule(EventI *eventTemplate, const StealCandidates &c, EventI **chosen)
{
    uint32_t flags = eventTemplate->getFlags();
    *chosen = nullptr;
    if (flags & KWAV_EVENTFLAG_JUST_FAIL)
        return KWAV_OK;
    if (flags & KWAV_EVENTFLAG_STEAL_NEWEST)
    {
        *chosen = chooseByStart(c, true);
        return KWAV_OK;
    }
    if (flags & (KWAV_EVENTFLAG_STEAL_QUIETEST | KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST))
    {
        float minimum = 0;
        bool allEqual = false;
        KWAV_RESULT result = chooseQuietest(c, chosen, &minimum, &allEqual);
        if (result != KWAV_OK)
            return result;
        if (flags & KWAV_EVENTFLAG_STEAL_QUIETEST)
        {
            // Equal loudness gives no reason to prefer one, so age decides instead. A single
            // candidate also counts as all equal.
            if (allEqual && *chosen)
                *chosen = chooseByStart(c, false);
            return KWAV_OK;
        }
        /* Only a louder newcomer may take the quietest one's place. */
        EventI *judge = eventTemplate->getTemplate() ? eventTemplate->getTemplate() : eventTemplate;
        float incoming = 0;
        result = judge->getAudibility(&incoming);
        if (result != KWAV_OK)
        {
            *chosen = nullptr;
            return result;
        }
        // Equality refuses: against a minimum of 0.3, an incoming 0.5 gets the place and an
        // incoming 0.3 does not. The negated form also refuses an incoming value that is not a
        // number.
        if (!(incoming > minimum))
            *chosen = nullptr;
        return KWAV_OK;
    }
    *chosen = chooseByStart(c, false);
    return KWAV_OK;
}

// Only names the victim. It is neither stopped nor told, so the caller has to do both before
// reusing it.
KWAV_RESULT EventGroupI::stealInstance(EventI *eventTemplate, EventI **instance, bool pooled)
{
    if (!eventTemplate || !instance)
        return KWAV_ERR_BAD_ARGUMENT;
    *instance = nullptr;
    StealCandidates c = { nullptr, 0, pooled, eventTemplate->getStealPriority() };
    if (pooled)
    {
        EventInstancePool *pool = mProject ? mProject->getInstancePool() : nullptr;
        if (!pool)
            return KWAV_ERR_MISSING_OBJECT;
        c.instances = pool->getInstances();
        c.count = pool->getNumInstances();
    }
    else
    {
        c.instances = eventTemplate->getInstances();
        c.count = eventTemplate->getNumInstances();
    }
    if (!c.instances || !c.count)
        return KWAV_ERR_MAXPLAYBACKS_REFUSED;

    uint32_t refusing = KWAV_EVENTFLAG_JUST_FAIL | KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST;
    EventI *chosen = nullptr;
    // With one slot the stealing rules have nothing to compare, so start times and audibility are
    // not queried. The refusing flags still need the full rule, and a pooled candidate still needs
    // its priority checked. An empty slot ends as a refusal below.
    if (!pooled && c.count == 1 && !(eventTemplate->getFlags() & refusing))
        chosen = c.instances[0];
    else
    {
        KWAV_RESULT result = applyStealRule(eventTemplate, c, &chosen);
        if (result != KWAV_OK)
            return result;
    }
    if (!chosen)
        return KWAV_ERR_MAXPLAYBACKS_REFUSED;
    *instance = chosen;
    return KWAV_OK;
}

/* The next instance after the last one handed out that does not play; when
 * all play, the template's rule picks one and the round robin stays put. */
static KWAV_RESULT chooseTableInstance(EventGroupI *group, EventI *eventTemplate, EventI **chosen, uint32_t *index)
{
    uint32_t count = eventTemplate->getNumInstances();
    EventI **instances = eventTemplate->getInstances();
    uint32_t start = eventTemplate->getLastInstanceIndex();
    uint32_t i = start;
    for (uint32_t tried = 0; instances && tried < count; tried++)
    {
        // With 4 instances and last index 2 the order tried is 3, 0, 1, 2, so the one handed out
        // last is considered last. The >= also brings an index beyond the table back to 0.
        i = i + 1 >= count ? 0 : i + 1;
        EventI *candidate = instances[i];
        if (!candidate)
            continue;
        bool playing = false;
        KWAV_RESULT result = candidate->getPlayingState(&playing);
        // KWAV_ERR_UNWANTED_ACCESS does not end the search; the candidate is then judged by the
        // playing value, which starts as false.
        if (result != KWAV_OK && result != KWAV_ERR_UNWANTED_ACCESS)
            return result;
        if (!playing)
        {
            *chosen = candidate;
            *index = i;
            return KWAV_OK;
        }
    }
    *index = start;
    return group->stealInstance(eventTemplate, chosen, false);
}

/* A host-visible channel group is asked for once and then kept for every
 * instance of the template. */
static KWAV_RESULT giveHostChannelGroup(EventI *eventTemplate, EventI *instance)
{
    if (!(eventTemplate->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP) ||
        (instance->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP))
        return KWAV_OK;
    // The instance gives up its present channel group first, because createChannelGroup below
    // makes the one that replaces it.
    KWAV_RESULT result = instance->releaseChannelGroup();
    if (result != KWAV_OK)
        return result;
    instance->setFlags(instance->getFlags() | KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);
    return instance->createChannelGroup();
}

KWAV_RESULT EventGroupI::getEventInstance(EventI *eventTemplate, Event **handle, unsigned int mode)
{
    if (!eventTemplate || !handle)
        return KWAV_ERR_BAD_ARGUMENT;
    // The request sticks to the template: later calls without this mode bit still get a host
    // channel group.
    if (mode & KWAV_EVENT_MODE_HOST_CHANNEL_GROUP)
        eventTemplate->setFlags(eventTemplate->getFlags() | KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);

    bool pooled = (eventTemplate->getDefinitionFlags() & KWAV_EVENTDEF_POOLED) != 0;
    EventInstancePool *pool = nullptr;
    EventI *instance = nullptr;
    uint32_t index = 0;
    KWAV_RESULT result;
    if (pooled)
    {
        pool = mProject ? mProject->getInstancePool() : nullptr;
        if (!pool)
            return KWAV_ERR_MISSING_OBJECT;
        result = pool->getFreeInstance(eventTemplate, &instance);
    }
    else
    {
        // Fills only empty slots, so this costs little once the table is complete and rebuilds
        // instances that have been released.
        result = createInstances(eventTemplate);
        if (result == KWAV_OK)
            result = chooseTableInstance(this, eventTemplate, &instance, &index);
    }
    if (result != KWAV_OK)
        return result;

    /* Whoever held the instance before hears that it is gone, whether it
     * still played or had merely been handed out. */
    bool wasInUse = pooled ? (instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE) != 0
                           : instance->getHandle() != 0;
    if (wasInUse && instance->getCallback())
    {
        // Runs before the stop and before the instance is given to the new request. An error here
        // abandons the hand-out with the instance not yet stopped and the round robin not moved.
        result = instance->callEventCallback(KWAV_EVENT_CALLBACKTYPE_INSTANCE_STOLEN, nullptr, nullptr);
        if (result != KWAV_OK)
            return result;
    }
    eventTemplate->setLastInstanceIndex(index);
    // A table instance is stopped even when no handle was out for it; a pooled one only when it
    // was in use.
    if (!pooled || wasInUse)
    {
        result = instance->stop(true);
        if (result != KWAV_OK)
            return result;
    }
    if (pooled)
    {
        // Comes after the stop, so that the previous use has ended before the pool assigns the
        // instance to this template.
        result = pool->useInstance(eventTemplate, instance);
        if (result != KWAV_OK)
            return result;
    }
    result = giveHostChannelGroup(eventTemplate, instance);
    if (result != KWAV_OK)
        return result;
    /* A non-pooled template's instances were made above: nothing is
     * missing now (a callback since that released them would have released
     * the instance being handed out too). */
    result = loadEventDataInternal(KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES, mode, instance, !pooled);
    if (result != KWAV_OK)
        return result;
    result = instance->resetFromTemplate();
    if (result != KWAV_OK)
        return result;
    EventSystemI *es = gEventSystem;
    if (!es)
        return KWAV_ERR_NOT_INITIALISED;
    // The handle is made last, so a failure in any earlier step returns without creating one.
    // Pooled instances have no place in a template's table and pass -1 as their index.
    return es->createEventHandle(instance, handle, mode, pooled, pooled ? -1 : (int)index);
}

KWAV_RESULT EventGroupI::createInstances(EventI *eventTemplate)
{
    if (!eventTemplate)
    {
        // The list is circular with mEvents as its head, so an empty list ends at once with
        // KWAV_OK. The first failure stops the walk; instances made so far stay, and a later call
        // goes on with the slots still empty.
        for (LinkedListNode *n = mEvents.getNext(); n != &mEvents; n = n->getNext())
        {
            KWAV_RESULT result = createInstances(static_cast<EventI *>(n));
            if (result != KWAV_OK)
                return result;
        }
        return KWAV_OK;
    }
    // Pooled templates borrow from the project's pool and get no instances of their own.
    if (eventTemplate->getDefinitionFlags() & KWAV_EVENTDEF_POOLED)
        return KWAV_OK;
    EventI **instances = eventTemplate->getInstances();
    uint32_t count = instances ? eventTemplate->getNumInstances() : 0;
    for (uint32_t i = 0; i < count; i++)
    {
        if (instances[i])
            continue;
        KWAV_RESULT result = createInstance(eventTemplate, &instances[i]);
        /* A simple instance makes its group when it first needs one. */
        if (result == KWAV_OK && instances[i]->needsOwnChannelGroup())
            result = instances[i]->createChannelGroup();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Builds one instance in stages and writes the slot only after the last has succeeded, so a failed
// attempt leaves the slot empty and createInstances can try it again.
KWAV_RESULT EventGroupI::createInstance(EventI *eventTemplate, EventI **slot)
{
    if (!slot || !eventTemplate)
        return KWAV_ERR_BAD_ARGUMENT;
    EventSystemI *es = gEventSystem;
    if (!es)
        return KWAV_ERR_NOT_INITIALISED;
    SimpleMemPool *pool = nullptr;
    uint32_t budget = eventTemplate->getInstanceMemorySize();
    // A size of 0 means no private pool: the null pool is passed on to the calls below.
    if (budget && SimpleMemPool::create(budget, &pool) != KWAV_OK)
    {
        evLog(2, SOURCE, 1361, "EventGroupI::createInstance", "cannot make a pool of %u bytes for an instance\n",
              budget);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    EventI *instance = nullptr;
    KWAV_RESULT result = es->createEvent(EVENT_RECORDS_FOR_INSTANCE,
                                         eventTemplate->getDefinitionFlags() & KWAV_EVENTDEF_KIND_MASK, pool,
                                         &instance);
    if (result != KWAV_OK)
    {
        // No instance holds the pool yet, so it has to be destroyed here directly.
        if (pool)
            pool->destroy();
        return result;
    }
    // From here on the instance has its pool, and a failure is undone through its release instead
    // of by destroying the pool here.
    instance->setInstancePool(pool);
    EventImpl *impl = eventTemplate->getEventImpl();
    result = impl ? impl->createInstance(instance, pool) : KWAV_ERR_INCONSISTENT;
    if (result == KWAV_OK)
        result = eventTemplate->initInstance(instance);
    if (result != KWAV_OK)
    {
        /* Gives back what it took; its own pool holds all of it. */
        instance->release(pool, true, true);
        return result;
    }
    *slot = instance;
    return KWAV_OK;
}

} // namespace KWAV
