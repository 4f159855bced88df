/* EventImplComplex; see kwav_eventimpl_complex.h. Operations whose work comes with the playback
 * code answer that they are not built yet. */
#include "impl/kwav_eventimpl_complex.h"

#include "event/kwav_eventi.h"
#include "project/kwav_userproperty.h"

namespace KWAV
{

EventImplComplex::EventImplComplex()
{
}

KWAV_RESULT EventImplComplex::release(EventMemPool *pool)
{
    return releaseSelf(pool, KWAV_HERE);
}

KWAV_RESULT EventImplComplex::releaseContents(EventMemPool *pool)
{
    while (!mUserProperties.isEmpty())
    {
        UserProperty *p = UserProperty::fromNode(mUserProperties.getNext());
        p->removeNode();
        p->release(pool);
    }
    if (!mLayers.isEmpty() || !mParameters.isEmpty())
        return evNotBuilt("EventImplComplex::releaseContents");
    return KWAV_OK;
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

KWAV_RESULT EventImplComplex::createDSPNetwork()
{
    return evNotBuilt("EventImplComplex::createDSPNetwork");
}

KWAV_RESULT EventImplComplex::releaseDSPNetwork()
{
    return evNotBuilt("EventImplComplex::releaseDSPNetwork");
}

KWAV_RESULT EventImplComplex::createStreamInstances(unsigned int streamFlags)
{
    (void)streamFlags;
    return evNotBuilt("EventImplComplex::createStreamInstances");
}

KWAV_RESULT EventImplComplex::stop()
{
    return evNotBuilt("EventImplComplex::stop");
}

KWAV_RESULT EventImplComplex::collectSoundBanks()
{
    return evNotBuilt("EventImplComplex::collectSoundBanks");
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

KWAV_RESULT EventImplComplex::getParameter(const char *name, KWAV_EVENTPARAMETER **parameter)
{
    (void)name;
    (void)parameter;
    return evNotBuilt("EventImplComplex::getParameter");
}

KWAV_RESULT EventImplComplex::getParameterByIndex(int index, KWAV_EVENTPARAMETER **parameter)
{
    (void)index;
    (void)parameter;
    return evNotBuilt("EventImplComplex::getParameterByIndex");
}

KWAV_RESULT EventImplComplex::findParameterByDef(EventParameterDef *definition, EventParameterI **parameter)
{
    (void)definition;
    (void)parameter;
    return evNotBuilt("EventImplComplex::findParameterByDef");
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
    (void)state;
    return evNotBuilt("EventImplComplex::getState");
}

KWAV_RESULT EventImplComplex::getEndsByItself(unsigned int *result)
{
    (void)result;
    return evNotBuilt("EventImplComplex::getEndsByItself");
}

KWAV_RESULT EventImplComplex::getParameterInstance(int index, EventParameterI **parameter)
{
    if (!parameter)
        return KWAV_ERR_BAD_ARGUMENT;
    *parameter = nullptr;
    if (!mParameters.getNodeByIndex(index))
        return KWAV_ERR_BAD_ARGUMENT;
    return evNotBuilt("EventImplComplex::getParameterInstance");
}

KWAV_RESULT EventImplComplex::createInstance(EventI *instance, EventMemPool *pool)
{
    (void)instance;
    (void)pool;
    return evNotBuilt("EventImplComplex::createInstance");
}

KWAV_RESULT EventImplComplex::reinitInstance(EventI *instance)
{
    (void)instance;
    return evNotBuilt("EventImplComplex::reinitInstance");
}

KWAV_RESULT EventImplComplex::resetParameters()
{
    return evNotBuilt("EventImplComplex::resetParameters");
}

KWAV_RESULT EventImplComplex::load(File *file, unsigned int version)
{
    (void)file;
    (void)version;
    /* The body has no length to skip it by: a project holding a complex
     * event cannot be read past it until complex events are read. */
    evLog(2, KWAV_HERE, "EventImplComplex::load", "complex event bodies are not read yet\n");
    return KWAV_ERR_BAD_DATA;
}

KWAV_RESULT EventImplComplex::bindSoundDefs(unsigned int version)
{
    (void)version;
    return evNotBuilt("EventImplComplex::bindSoundDefs");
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

KWAV_RESULT EventImplComplex::accept(EventDataVisitor *visitor)
{
    (void)visitor;
    return evNotBuilt("EventImplComplex::accept");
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

KWAV_RESULT EventImplComplex::getMemoryUsedImpl(MemoryTracker *tracker)
{
    (void)tracker;
    return evNotBuilt("EventImplComplex::getMemoryUsedImpl");
}

} // namespace KWAV
