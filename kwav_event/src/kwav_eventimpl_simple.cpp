/* EventImplSimple; see kwav_eventimpl_simple.h. Operations whose work comes with the playback
 * code answer that they are not built yet. */
#include "kwav_eventimpl_simple.h"

#include "kwav_eventi.h"

namespace KWAV
{

// Answers the implementation calls of an event that has no parameters and no properties of its
// own: their counts are zero and lookups by name or index fail. What a sound asks about its event,
// such as priority, channel group and time offset, is read from mEvent at each call, so mEvent
// must be set before those methods run; the initialiser list here covers only mFlags and mSound.
// Of mFlags only the low bit is read, and mSound only decides whether releaseContents has work to
// do. Operations that act on playback return what evNotBuilt answers and leave their arguments and
// the object alone.
EventImplSimple::EventImplSimple() : mFlags(0), mSound(nullptr)
{
}

KWAV_RESULT EventImplSimple::release(EventMemPool *pool)
{
    return releaseSelf(pool, "kwav_eventimpl", 60);
}

KWAV_RESULT EventImplSimple::releaseContents(EventMemPool *pool)
{
    (void)pool;
    // While mSound is null, as the constructor leaves it, there is nothing to give back and the
    // release succeeds.
    if (mSound)
        return evNotBuilt("EventImplSimple::releaseContents");
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::freeSoundResources()
{
    return evNotBuilt("EventImplSimple::freeSoundResources");
}

KWAV_RESULT EventImplSimple::updateParameters(unsigned int elapsedMs)
{
    (void)elapsedMs;
    return evNotBuilt("EventImplSimple::updateParameters");
}

KWAV_RESULT EventImplSimple::update(unsigned int elapsedMs)
{
    (void)elapsedMs;
    return evNotBuilt("EventImplSimple::update");
}

// Succeeds without building anything, so a caller that runs the creation steps in turn is not
// stopped here. releaseDSPNetwork matches it: there is nothing to undo, and calling it without a
// prior create does no harm.
KWAV_RESULT EventImplSimple::createDSPNetwork()
{
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::releaseDSPNetwork()
{
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::createStreamInstances(unsigned int streamFlags)
{
    (void)streamFlags;
    return evNotBuilt("EventImplSimple::createStreamInstances");
}

KWAV_RESULT EventImplSimple::stop()
{
    return evNotBuilt("EventImplSimple::stop");
}

KWAV_RESULT EventImplSimple::collectSoundBanks()
{
    return evNotBuilt("EventImplSimple::collectSoundBanks");
}

// The buffer is never read, so null is accepted and the caller's data stays as it was.
KWAV_RESULT EventImplSimple::setEnvelopePoints(const uint32_t *editBuffer)
{
    (void)editBuffer;
    return KWAV_OK;
}

// Neither this query nor the ones down to getDesignVolume write their output, so a caller must
// look at the result before it reads the value.
KWAV_RESULT EventImplSimple::getLengthMs(int *length)
{
    (void)length;
    return evNotBuilt("EventImplSimple::getLengthMs");
}

KWAV_RESULT EventImplSimple::getPositionMs(unsigned int *position)
{
    (void)position;
    return evNotBuilt("EventImplSimple::getPositionMs");
}

KWAV_RESULT EventImplSimple::getNumChannelsPlaying(unsigned int *count)
{
    (void)count;
    return evNotBuilt("EventImplSimple::getNumChannelsPlaying");
}

KWAV_RESULT EventImplSimple::getAudibility(float *audibility)
{
    (void)audibility;
    return evNotBuilt("EventImplSimple::getAudibility");
}

KWAV_RESULT EventImplSimple::getDesignVolume(float *volume)
{
    (void)volume;
    return evNotBuilt("EventImplSimple::getDesignVolume");
}

KWAV_RESULT EventImplSimple::resetForStart()
{
    return evNotBuilt("EventImplSimple::resetForStart");
}

KWAV_RESULT EventImplSimple::getParameter(const char *name, KWAV_EVENTPARAMETER **parameter)
{
    (void)name;
    // The output is optional, since the answer is the same without it. When given, it is cleared
    // so that the caller is not left with a stale pointer from an earlier lookup.
    if (parameter)
        *parameter = nullptr;
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::getParameterByIndex(int index, KWAV_EVENTPARAMETER **parameter)
{
    (void)index;
    if (parameter)
        *parameter = nullptr;
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::findParameterByDef(EventParameterDef *definition, EventParameterI **parameter)
{
    (void)definition;
    if (parameter)
        *parameter = nullptr;
    // The code differs from the lookups by name and index: a caller that tests only for
    // KWAV_ERR_NO_SUCH_ITEM does not catch this miss.
    return KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT EventImplSimple::getNumParameters(int *count)
{
    // Unlike in the lookups above, the output is required here. Zero is a success, so a loop from
    // 0 to count - 1 simply runs no pass and never reaches getParameterByIndex.
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = 0;
    return KWAV_OK;
}

// The value stays untouched, where getParameter clears its output: behind a void pointer the size
// and type are unknown here.
KWAV_RESULT EventImplSimple::getProperty(const char *name, void *value)
{
    (void)name;
    (void)value;
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::getPropertyByIndex(int index, void *value)
{
    (void)index;
    (void)value;
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::getNumProperties(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = 0;
    return KWAV_OK;
}

// With no properties, each index is out of range, so the answer does not depend on the input. None
// of the three outputs is written.
KWAV_RESULT EventImplSimple::getPropertyInfo(int *index, char **name, unsigned int *type)
{
    (void)index;
    (void)name;
    (void)type;
    return KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventImplSimple::getState(unsigned int *state)
{
    (void)state;
    return evNotBuilt("EventImplSimple::getState");
}

// The flag test is reduced to exactly 1 or 0, so callers may compare with 1 whichever bit
// KWAV_EVENTFLAG_ONESHOT occupies.
KWAV_RESULT EventImplSimple::getEndsByItself(unsigned int *result)
{
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = (mEvent->getFlags() & KWAV_EVENTFLAG_ONESHOT) ? 1 : 0;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getParameterInstance(int index, EventParameterI **parameter)
{
    (void)index;
    if (parameter)
        *parameter = nullptr;
    // As getNumParameters reports zero, no index can be valid; the miss counts as a bad argument
    // here, not as KWAV_ERR_NO_SUCH_ITEM as in getParameterByIndex.
    return KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventImplSimple::createInstance(EventI *instance, EventMemPool *pool)
{
    (void)instance;
    (void)pool;
    return evNotBuilt("EventImplSimple::createInstance");
}

KWAV_RESULT EventImplSimple::reinitInstance(EventI *instance)
{
    (void)instance;
    return evNotBuilt("EventImplSimple::reinitInstance");
}

// There are no parameter values to put back, so this succeeds at any time.
KWAV_RESULT EventImplSimple::resetParameters()
{
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::load(File *file, unsigned int version)
{
    (void)file;
    (void)version;
    return evNotBuilt("EventImplSimple::load");
}

KWAV_RESULT EventImplSimple::bindSoundDefs(unsigned int version)
{
    (void)version;
    return evNotBuilt("EventImplSimple::bindSoundDefs");
}

// Starts and stops of a sound change nothing in this object: the two notifications need not be
// balanced, and the sound pointer is not followed.
KWAV_RESULT EventImplSimple::onSoundStart(EventSound *sound)
{
    (void)sound;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::onSoundStop(EventSound *sound)
{
    (void)sound;
    return KWAV_OK;
}

// The answer belongs to the event, not to the sound passed in, so it is the same for each sound.
// Only bit 0 counts: mFlags of 3 gives true, 2 gives false, and the constructor's 0 gives false.
KWAV_RESULT EventImplSimple::getSoundLayerFlag(EventSound *sound, bool *software)
{
    (void)sound;
    if (!software)
        return KWAV_ERR_BAD_ARGUMENT;
    *software = (mFlags & 1u) != 0;
    return KWAV_OK;
}

// Read from the event at each call and not cached, so a changed priority shows up at the next
// query.
KWAV_RESULT EventImplSimple::getSoundPriority(EventSound *sound, int *priority)
{
    (void)sound;
    if (!priority)
        return KWAV_ERR_BAD_ARGUMENT;
    *priority = mEvent->getPriority();
    return KWAV_OK;
}

// The pointer is passed on as the event returns it, without a null test, so KWAV_OK alone does not
// promise a group.
KWAV_RESULT EventImplSimple::getSoundChannelGroup(EventSound *sound, ChannelGroup **group)
{
    (void)sound;
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = mEvent->getChannelGroupInternal();
    return KWAV_OK;
}

// There is no pan envelope for any sound, which is a valid answer and not an error;
// hasSpeakerLevelEnvelope follows the same rule.
KWAV_RESULT EventImplSimple::hasPanEnvelope(EventSound *sound, bool *result)
{
    (void)sound;
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = false;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::hasSpeakerLevelEnvelope(EventSound *sound, bool *result)
{
    (void)sound;
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = false;
    return KWAV_OK;
}

// The output is not cleared, unlike in getParameter, so it may be read only after KWAV_OK.
KWAV_RESULT EventImplSimple::findSound(int layerIndex, int soundIndex, EventSound **sound)
{
    (void)layerIndex;
    (void)soundIndex;
    (void)sound;
    return evNotBuilt("EventImplSimple::findSound");
}

KWAV_RESULT EventImplSimple::refreshSounds()
{
    return evNotBuilt("EventImplSimple::refreshSounds");
}

KWAV_RESULT EventImplSimple::notifyLayerSoundStopped(EventSound *sound, EventSound *previous)
{
    (void)sound;
    (void)previous;
    return evNotBuilt("EventImplSimple::notifyLayerSoundStopped");
}

KWAV_RESULT EventImplSimple::applyMode()
{
    return evNotBuilt("EventImplSimple::applyMode");
}

KWAV_RESULT EventImplSimple::apply3DMinMaxDistance()
{
    return evNotBuilt("EventImplSimple::apply3DMinMaxDistance");
}

// No name can match, so the value is never read and may be null.
KWAV_RESULT EventImplSimple::setProperty(const char *name, void *value)
{
    (void)name;
    (void)value;
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::setPropertyByIndex(int index, void *value)
{
    (void)index;
    (void)value;
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::set3DAttributes()
{
    return evNotBuilt("EventImplSimple::set3DAttributes");
}

KWAV_RESULT EventImplSimple::setReverbProperties()
{
    return evNotBuilt("EventImplSimple::setReverbProperties");
}

KWAV_RESULT EventImplSimple::accept(EventDataVisitor *visitor)
{
    (void)visitor;
    return evNotBuilt("EventImplSimple::accept");
}

// The offset is the event's own; the sound is ignored and may be null.
KWAV_RESULT EventImplSimple::getSoundTimeOffset(EventSound *sound, float *offset)
{
    (void)sound;
    if (!offset)
        return KWAV_ERR_BAD_ARGUMENT;
    *offset = mEvent->getTimeOffset();
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::apply3DConeSettings()
{
    return evNotBuilt("EventImplSimple::apply3DConeSettings");
}

KWAV_RESULT EventImplSimple::apply3DDopplerLevel()
{
    return evNotBuilt("EventImplSimple::apply3DDopplerLevel");
}

KWAV_RESULT EventImplSimple::applyReverbWetLevel()
{
    return evNotBuilt("EventImplSimple::applyReverbWetLevel");
}

KWAV_RESULT EventImplSimple::applyReverbDryLevel()
{
    return evNotBuilt("EventImplSimple::applyReverbDryLevel");
}

// Nothing is added to the tracker, so totals gathered before this call stay as they are.
KWAV_RESULT EventImplSimple::getMemoryUsedImpl(MemoryTracker *tracker)
{
    (void)tracker;
    return evNotBuilt("EventImplSimple::getMemoryUsedImpl");
}

} // namespace KWAV
