/* EventImpl: the strategy object behind every event.
 *
 * EventI never looks at the content of an event; every content-dependent step
 * (loading, instancing, the per-frame update, stopping, sound and parameter
 * queries, applying settings to channels, memory accounting) goes to the
 * event's implementation: EventImplSimple for one sound definition played by
 * itself, EventImplComplex for layers, parameters and envelopes. Both fill the
 * same table of operations in the order below. */
#ifndef KWAV_EVENTIMPL_H
#define KWAV_EVENTIMPL_H

#include "system/kwav_eventbase.h"
#include "kwav_event.h"

#include <stdint.h>

namespace KWAV
{

class ChannelGroup;
class EventDataVisitor;
class EventI;
class EventMemPool;
class EventParameterDef;
class EventParameterI;
class EventSound;
class File;
class MemoryTracker;

/* Memory types of the two implementations. */
static const unsigned int EVENT_MEMTYPE_IMPL_COMPLEX = 0x10000;
static const unsigned int EVENT_MEMTYPE_IMPL_SIMPLE  = 0x20000;

class EventImpl
{
public:
    EventImpl() : mEvent(nullptr) {}

    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    virtual KWAV_RESULT setEvent(EventI *event);
    virtual KWAV_RESULT release(EventMemPool *pool) = 0;
    virtual KWAV_RESULT releaseContents(EventMemPool *pool) = 0;
    virtual KWAV_RESULT freeSoundResources() = 0;
    virtual KWAV_RESULT updateParameters(unsigned int elapsedMs) = 0;
    virtual KWAV_RESULT update(unsigned int elapsedMs) = 0;
    virtual KWAV_RESULT createDSPNetwork() = 0;
    virtual KWAV_RESULT releaseDSPNetwork() = 0;
    virtual KWAV_RESULT createStreamInstances(unsigned int streamFlags) = 0;
    virtual KWAV_RESULT stop() = 0;
    virtual KWAV_RESULT collectSoundBanks() = 0;
    /* The live envelope edit of the sound-design tool: size bytes. */
    virtual KWAV_RESULT setEnvelopePoints(const void *editBuffer, unsigned int size) = 0;
    virtual KWAV_RESULT getLengthMs(int *length) = 0;
    virtual KWAV_RESULT getPositionMs(unsigned int *position) = 0;
    virtual KWAV_RESULT getNumChannelsPlaying(unsigned int *count) = 0;
    virtual KWAV_RESULT getAudibility(float *audibility) = 0;
    virtual KWAV_RESULT getDesignVolume(float *volume) = 0;
    virtual KWAV_RESULT resetForStart() = 0;
    virtual KWAV_RESULT getParameter(const char *name, KWAV_EVENTPARAMETER **parameter) = 0;
    virtual KWAV_RESULT getParameterByIndex(int index, KWAV_EVENTPARAMETER **parameter) = 0;
    virtual KWAV_RESULT findParameterByDef(EventParameterDef *definition, EventParameterI **parameter) = 0;
    virtual KWAV_RESULT getNumParameters(int *count) = 0;
    virtual KWAV_RESULT getProperty(const char *name, void *value) = 0;
    virtual KWAV_RESULT getPropertyByIndex(int index, void *value) = 0;
    virtual KWAV_RESULT getNumProperties(int *count) = 0;
    virtual KWAV_RESULT getPropertyInfo(int *index, char **name, unsigned int *type) = 0;
    virtual KWAV_RESULT getState(unsigned int *state) = 0;
    virtual KWAV_RESULT getEndsByItself(unsigned int *result) = 0;
    virtual KWAV_RESULT getParameterInstance(int index, EventParameterI **parameter) = 0;
    virtual KWAV_RESULT createInstance(EventI *instance, EventMemPool *pool) = 0;
    virtual KWAV_RESULT reinitInstance(EventI *instance) = 0;
    virtual KWAV_RESULT resetParameters() = 0;
    virtual KWAV_RESULT load(File *file, unsigned int version) = 0;
    virtual KWAV_RESULT bindSoundDefs(unsigned int version) = 0;
    virtual KWAV_RESULT onSoundStart(EventSound *sound) = 0;
    virtual KWAV_RESULT onSoundStop(EventSound *sound) = 0;
    virtual KWAV_RESULT getSoundLayerFlag(EventSound *sound, bool *software) = 0;
    virtual KWAV_RESULT getSoundPriority(EventSound *sound, int *priority) = 0;
    virtual KWAV_RESULT getSoundChannelGroup(EventSound *sound, ChannelGroup **group) = 0;
    virtual KWAV_RESULT hasPanEnvelope(EventSound *sound, bool *result) = 0;
    virtual KWAV_RESULT hasSpeakerLevelEnvelope(EventSound *sound, bool *result) = 0;
    virtual KWAV_RESULT findSound(int layerIndex, int soundIndex, EventSound **sound) = 0;
    virtual KWAV_RESULT refreshSounds() = 0;
    virtual KWAV_RESULT notifyLayerSoundStopped(EventSound *sound, EventSound *previous) = 0;
    virtual KWAV_RESULT applyMode() = 0;
    virtual KWAV_RESULT apply3DMinMaxDistance() = 0;
    virtual KWAV_RESULT setProperty(const char *name, void *value) = 0;
    virtual KWAV_RESULT setPropertyByIndex(int index, void *value) = 0;
    virtual KWAV_RESULT set3DAttributes() = 0;
    virtual KWAV_RESULT setReverbProperties() = 0;
    virtual KWAV_RESULT accept(EventDataVisitor *visitor) = 0;
    virtual KWAV_RESULT getSoundTimeOffset(EventSound *sound, float *offset) = 0;
    virtual KWAV_RESULT apply3DConeSettings() = 0;
    virtual KWAV_RESULT apply3DDopplerLevel() = 0;
    virtual KWAV_RESULT applyReverbWetLevel() = 0;
    virtual KWAV_RESULT applyReverbDryLevel() = 0;
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) = 0;
    /* The event got its own channel group while it played: the channels
     * playing so far move into it. Events whose group is made with them
     * have nothing to move. */
    virtual KWAV_RESULT moveChannelsToEventGroup() { return KWAV_OK; }
    /* True when getState could neither fail nor add a bit: no sound of the
     * event holds a channel or a low-level sound. A false answer only
     * means "ask getState". */
    virtual bool holdsNoSound() const { return false; }

    EventI *getEvent() const { return mEvent; }

protected:
    ~EventImpl() {}

    /* Frees the object itself unless it lives in its event's per-instance
     * pool, whose memory goes back as a whole. */
    KWAV_RESULT releaseSelf(EventMemPool *pool, const char *file, int line);

    EventI *mEvent;
    uint8_t mMemoryTracked = 0;
};

} // namespace KWAV

#endif
