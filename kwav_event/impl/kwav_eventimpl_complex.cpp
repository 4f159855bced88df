/* EventImplComplex; see kwav_eventimpl_complex.h. Its parameters and effect
 * chains are here, loading and instances in kwav_eventimpl_complex_load.cpp,
 * the update in kwav_eventimpl_complex_update.cpp and the remaining
 * operations in kwav_eventimpl_complex_ops.cpp. */
#include "impl/kwav_eventimpl_complex.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_eventsound.h"
#include "impl/kwav_eventsoundsetup.h"
#include "project/kwav_userproperty.h"
#include "system/kwav_eventsystemi.h"

namespace KWAV
{

EventImplComplex::EventImplComplex()
{
}

// Frees the object alone. The layers, parameters and user properties hang in its lists and are
// given back by releaseContents, a separate call that is not made from here.
KWAV_RESULT EventImplComplex::release(EventMemPool *pool)
{
    return releaseSelf(pool, KWAV_HERE);
}

KWAV_RESULT EventImplComplex::createStreamInstances(unsigned int streamFlags)
{
    return eventCreateStreamInstances(mEvent, streamFlags);
}

KWAV_RESULT EventImplComplex::getNumParameters(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = (int)mParameters.count();
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::getNumProperties(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = (int)mUserProperties.count();
    return KWAV_OK;
}

// Collects the state of the sounds layer by layer. *state is not cleared here, so the caller has
// to start it with the value it wants the bits added to. The first sound that fails ends the walk,
// and *state then covers just the sounds asked so far.
KWAV_RESULT EventImplComplex::getState(unsigned int *state)
{
    if (!state)
        return KWAV_ERR_BAD_ARGUMENT;
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        LinkedListNode *head = EventLayer::fromNode(l)->getSoundHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            EventSound *sound = static_cast<EventSound *>(n);
            bool playing = false;
            KWAV_RESULT result = eventSoundGetState(sound, state, &playing);
            if (result != KWAV_OK)
                return result;
            /* One playing looping sound speaks for its layer. */
            if (playing && !sound->isOneShot())
                break;
        }
    }
    return KWAV_OK;
}

/* ---- parameters -------------------------------------------------------------- */

KWAV_RESULT EventImplComplex::getParameter(const char *name, KWAV_EVENTPARAMETER **parameter)
{
    if (!name || !parameter)
        return KWAV_ERR_BAD_ARGUMENT;
    int index = 0;
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext(), index++)
    {
        EventParameterI *p = EventParameterI::fromNode(n);
        // A parameter without a definition or a name is passed over, so it can be reached by index
        // but not by name. The comparison ignores case, unlike the name matching done while
        // loading.
        const char *own = p->getDef() ? p->getDef()->getName() : nullptr;
        if (own && !evStrICmp(own, name))
        {
            // What the host gets is a 32-bit handle dressed as a pointer, not the address of the
            // parameter, so it must never be dereferenced. Handle 0 stands for failure, and
            // *parameter is left as it was in that case.
            uint32_t handle = gEventSystem ? gEventSystem->createParameterHandle(p) : 0;
            if (!handle)
                return KWAV_ERR_BAD_HANDLE;
            *parameter = (KWAV_EVENTPARAMETER *)(uintptr_t)handle;
            return KWAV_OK;
        }
    }
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplComplex::getParameterByIndex(int index, KWAV_EVENTPARAMETER **parameter)
{
    if (!parameter)
        return KWAV_ERR_BAD_ARGUMENT;
    EventParameterI *p = nullptr;
    // Index -1 asks for the primary parameter. An event without one leaves p null and ends in the
    // same error as an index below -1.
    if (index == -1)
        p = mPrimaryParameter;
    else if (index >= 0)
        p = EventParameterI::fromNode(mParameters.getNodeByIndex(index));
    if (!p)
        return KWAV_ERR_BAD_ARGUMENT;
    uint32_t handle = gEventSystem ? gEventSystem->createParameterHandle(p) : 0;
    if (!handle)
        return KWAV_ERR_BAD_HANDLE;
    *parameter = (KWAV_EVENTPARAMETER *)(uintptr_t)handle;
    return KWAV_OK;
}

// Matches by the address of the definition. Instances share the definitions of their template, so
// a definition found through the template also finds the matching parameter of an instance.
// *parameter is null when nothing matches.
KWAV_RESULT EventImplComplex::findParameterByDef(EventParameterDef *definition, EventParameterI **parameter)
{
    if (!parameter)
        return KWAV_ERR_BAD_ARGUMENT;
    *parameter = nullptr;
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
    {
        if (EventParameterI::fromNode(n)->getDef() == definition)
        {
            *parameter = EventParameterI::fromNode(n);
            return KWAV_OK;
        }
    }
    return KWAV_ERR_INCONSISTENT;
}

// Gives the object itself for use inside the system, where getParameterByIndex makes a handle for
// the host. The index -1 has no special meaning here and is refused like other negative values.
KWAV_RESULT EventImplComplex::getParameterInstance(int index, EventParameterI **parameter)
{
    if (!parameter)
        return KWAV_ERR_BAD_ARGUMENT;
    *parameter = index >= 0 ? EventParameterI::fromNode(mParameters.getNodeByIndex(index)) : nullptr;
    return *parameter ? KWAV_OK : KWAV_ERR_BAD_ARGUMENT;
}

// Stops at the first parameter that fails, so the ones behind it in the list keep their old
// values.
KWAV_RESULT EventImplComplex::resetParameters()
{
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
    {
        KWAV_RESULT result = EventParameterI::fromNode(n)->reset();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

/* ---- effect chains ---------------------------------------------------------- */

KWAV_RESULT EventImplComplex::createDSPNetwork()
{
    // Without an event the group is null and is passed on to the layers as it is.
    ChannelGroup *group = mEvent ? mEvent->getChannelGroupInternal() : nullptr;
    for (LinkedListNode *n = mLayers.getNext(); n != &mLayers; n = n->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(n);
        KWAV_RESULT result = layer->createDSPNetwork(group);
        if (result != KWAV_OK)
            return result;
        /* Its sounds take their speaker levels from the surround pan. */
        if (mEvent && layer->findEnvelope(ENVELOPEDEF_SURROUND_PAN))
            mEvent->setFlags(mEvent->getFlags() | KWAV_EVENTFLAG_SURROUND_PAN);
    }
    return KWAV_OK;
}

// Undoes the chains of the layers but leaves the surround pan flag that createDSPNetwork may have
// set on the event.
KWAV_RESULT EventImplComplex::releaseDSPNetwork()
{
    for (LinkedListNode *n = mLayers.getNext(); n != &mLayers; n = n->getNext())
    {
        KWAV_RESULT result = EventLayer::fromNode(n)->releaseDSPNetwork();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

} // namespace KWAV
