/* EventGroupI: creating the instances of a template, and handing them out
 * (which comes with instance selection). */
#include "kwav_eventgroupi.h"

#include "kwav_eventi.h"
#include "kwav_eventimpl.h"
#include "kwav_eventsystemi.h"

namespace KWAV
{

// Fills the empty instance slots of event templates. A call with no template goes through the
// events of the group and calls itself for each; a call with one creates an event for every null
// slot, unless the template is pooled. Each new event is set up by the template's implementation
// object and then by the template itself, and this needs the global event system to exist. Handing
// out and stealing instances check their arguments and answer that they are not supported.
static bool isPooled(const EventI *t)
{
    return (t->getDefinitionFlags() & KWAV_EVENTDEF_POOLED) != 0;
}

KWAV_RESULT EventGroupI::createInstances(EventI *eventTemplate)
{
    if (!eventTemplate)
    {
        // Covers the group's own events, not those of its subgroups. The first failure ends the
        // loop, and instances made before it stay.
        for (LinkedListNode *n = mEvents.getNext(); n != &mEvents; n = n->getNext())
        {
            KWAV_RESULT result = createInstances(static_cast<EventI *>(n));
            if (result != KWAV_OK)
                return result;
        }
        return KWAV_OK;
    }
    if (isPooled(eventTemplate))
        return KWAV_OK;
    EventI **instances = eventTemplate->getInstances();
    for (uint32_t i = 0; instances && i < eventTemplate->getNumInstances(); i++)
    {
        // Filled slots are kept, so a call after a failure creates just the ones still absent.
        if (instances[i])
            continue;
        KWAV_RESULT result = createInstance(eventTemplate, &instances[i]);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::createInstance(EventI *eventTemplate, EventI **slot)
{
    if (!slot || !eventTemplate)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!gEventSystem)
        return KWAV_ERR_NOT_INITIALISED;
    /* The per-instance pools, the channel groups and the hand-out of
     * instances come with instance selection. */
    EventI *instance = nullptr;
    KWAV_RESULT result = gEventSystem->createEvent(EVENT_RECORDS_FOR_INSTANCE,
                                                   eventTemplate->getDefinitionFlags() & KWAV_EVENTDEF_KIND_MASK,
                                                   nullptr, &instance);
    if (result != KWAV_OK)
        return result;
    EventImpl *impl = eventTemplate->getEventImpl();
    // The implementation part is made before initInstance runs; a template without an
    // implementation object cannot have instances.
    result = impl ? impl->createInstance(instance, nullptr) : KWAV_ERR_INCONSISTENT;
    if (result == KWAV_OK)
        result = eventTemplate->initInstance(instance);
    if (result != KWAV_OK)
    {
        // Nothing else holds the half-built event yet, so it is released here. The slot stays
        // null, and the caller gets the first error, not the result of this release.
        instance->release(nullptr, true, true);
        return result;
    }
    *slot = instance;
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getEventInstance(EventI *eventTemplate, Event **event, unsigned int mode)
{
    (void)mode;
    if (!eventTemplate || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    return evNotBuilt("EventGroupI::getEventInstance");
}

KWAV_RESULT EventGroupI::stealInstance(EventI *eventTemplate, EventI **instance, bool pooled)
{
    (void)pooled;
    if (!eventTemplate || !instance)
        return KWAV_ERR_BAD_ARGUMENT;
    *instance = nullptr;
    // The caller's pointer is already null at this point, whereas getEventInstance leaves its
    // output untouched.
    return evNotBuilt("EventGroupI::stealInstance");
}

} // namespace KWAV
