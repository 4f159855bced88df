/* EventImplComplex; see kwav_eventimpl_complex.h. Its parameters and effect
 * chains are here, loading and instances in kwav_eventimpl_complex_load.cpp;
 * operations whose work comes with the playback code answer that they are
 * not built yet. */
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

KWAV_RESULT EventImplComplex::release(EventMemPool *pool)
{
    return releaseSelf(pool, KWAV_HERE);
}

KWAV_RESULT EventImplComplex::freeSoundResources()
{
    return evNotBuilt("EventImplComplex::freeSoundResources");
}

KWAV_RESULT EventImplComplex::updateParameters(unsigned int elapsedMs)
{
    (void)elapsedMs;
    return evNotBuilt("EventImplComplex::updateParameters");
}

KWAV_RESULT EventImplComplex::update(unsigned int elapsedMs)
{
    (void)elapsedMs;
    return evNotBuilt("EventImplComplex::update");
}

KWAV_RESULT EventImplComplex::createStreamInstances(unsigned int streamFlags)
{
    return eventCreateStreamInstances(mEvent, streamFlags);
}

KWAV_RESULT EventImplComplex::stop()
{
    return evNotBuilt("EventImplComplex::stop");
}

KWAV_RESULT EventImplComplex::setEnvelopePoints(const uint32_t *editBuffer)
{
    (void)editBuffer;
    return evNotBuilt("EventImplComplex::setEnvelopePoints");
}

KWAV_RESULT EventImplComplex::getLengthMs(int *length)
{
    (void)length;
    return evNotBuilt("EventImplComplex::getLengthMs");
}

KWAV_RESULT EventImplComplex::getPositionMs(unsigned int *position)
{
    (void)position;
    return evNotBuilt("EventImplComplex::getPositionMs");
}

KWAV_RESULT EventImplComplex::getNumChannelsPlaying(unsigned int *count)
{
    (void)count;
    return evNotBuilt("EventImplComplex::getNumChannelsPlaying");
}

KWAV_RESULT EventImplComplex::getAudibility(float *audibility)
{
    (void)audibility;
    return evNotBuilt("EventImplComplex::getAudibility");
}

KWAV_RESULT EventImplComplex::getDesignVolume(float *volume)
{
    (void)volume;
    return evNotBuilt("EventImplComplex::getDesignVolume");
}

KWAV_RESULT EventImplComplex::resetForStart()
{
    return evNotBuilt("EventImplComplex::resetForStart");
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

KWAV_RESULT EventImplComplex::getEndsByItself(unsigned int *result)
{
    (void)result;
    return evNotBuilt("EventImplComplex::getEndsByItself");
}

KWAV_RESULT EventImplComplex::reinitInstance(EventI *instance)
{
    /* A complex instance gets its own layers, envelopes and parameters on
     * the template's definitions when it is created; filling it again from
     * the same template leaves them as they are. */
    return instance && instance->getEventImpl() ? KWAV_OK : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventImplComplex::onSoundStart(EventSound *sound)
{
    (void)sound;
    return evNotBuilt("EventImplComplex::onSoundStart");
}

KWAV_RESULT EventImplComplex::onSoundStop(EventSound *sound)
{
    (void)sound;
    return evNotBuilt("EventImplComplex::onSoundStop");
}

KWAV_RESULT EventImplComplex::getSoundLayerFlag(EventSound *sound, bool *software)
{
    (void)sound;
    (void)software;
    return evNotBuilt("EventImplComplex::getSoundLayerFlag");
}

KWAV_RESULT EventImplComplex::getSoundPriority(EventSound *sound, int *priority)
{
    (void)sound;
    (void)priority;
    return evNotBuilt("EventImplComplex::getSoundPriority");
}

KWAV_RESULT EventImplComplex::getSoundChannelGroup(EventSound *sound, ChannelGroup **group)
{
    (void)sound;
    (void)group;
    return evNotBuilt("EventImplComplex::getSoundChannelGroup");
}

KWAV_RESULT EventImplComplex::hasPanEnvelope(EventSound *sound, bool *result)
{
    (void)sound;
    (void)result;
    return evNotBuilt("EventImplComplex::hasPanEnvelope");
}

KWAV_RESULT EventImplComplex::hasSpeakerLevelEnvelope(EventSound *sound, bool *result)
{
    (void)sound;
    (void)result;
    return evNotBuilt("EventImplComplex::hasSpeakerLevelEnvelope");
}

KWAV_RESULT EventImplComplex::findSound(int layerIndex, int soundIndex, EventSound **sound)
{
    (void)layerIndex;
    (void)soundIndex;
    (void)sound;
    return evNotBuilt("EventImplComplex::findSound");
}

KWAV_RESULT EventImplComplex::refreshSounds()
{
    return evNotBuilt("EventImplComplex::refreshSounds");
}

KWAV_RESULT EventImplComplex::notifyLayerSoundStopped(EventSound *sound, EventSound *previous)
{
    (void)sound;
    (void)previous;
    return evNotBuilt("EventImplComplex::notifyLayerSoundStopped");
}

KWAV_RESULT EventImplComplex::applyMode()
{
    return evNotBuilt("EventImplComplex::applyMode");
}

KWAV_RESULT EventImplComplex::apply3DMinMaxDistance()
{
    return evNotBuilt("EventImplComplex::apply3DMinMaxDistance");
}

KWAV_RESULT EventImplComplex::set3DAttributes()
{
    return evNotBuilt("EventImplComplex::set3DAttributes");
}

KWAV_RESULT EventImplComplex::setReverbProperties()
{
    return evNotBuilt("EventImplComplex::setReverbProperties");
}

KWAV_RESULT EventImplComplex::getSoundTimeOffset(EventSound *sound, float *offset)
{
    (void)sound;
    (void)offset;
    return evNotBuilt("EventImplComplex::getSoundTimeOffset");
}

KWAV_RESULT EventImplComplex::apply3DConeSettings()
{
    return evNotBuilt("EventImplComplex::apply3DConeSettings");
}

KWAV_RESULT EventImplComplex::apply3DDopplerLevel()
{
    return evNotBuilt("EventImplComplex::apply3DDopplerLevel");
}

KWAV_RESULT EventImplComplex::applyReverbWetLevel()
{
    return evNotBuilt("EventImplComplex::applyReverbWetLevel");
}

KWAV_RESULT EventImplComplex::applyReverbDryLevel()
{
    return evNotBuilt("EventImplComplex::applyReverbDryLevel");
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
        const char *own = p->getDef() ? p->getDef()->getName() : nullptr;
        if (own && !evStrICmp(own, name))
        {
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
    if (index == -1)
        p = mEvent ? mEvent->mPrimaryParameter : nullptr;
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

KWAV_RESULT EventImplComplex::getParameterInstance(int index, EventParameterI **parameter)
{
    if (!parameter)
        return KWAV_ERR_BAD_ARGUMENT;
    *parameter = index >= 0 ? EventParameterI::fromNode(mParameters.getNodeByIndex(index)) : nullptr;
    return *parameter ? KWAV_OK : KWAV_ERR_BAD_ARGUMENT;
}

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
