/* The implementation of a simple event: one sound definition played by
 * itself, no parameters, no user properties. */
#ifndef KWAV_EVENTIMPL_SIMPLE_H
#define KWAV_EVENTIMPL_SIMPLE_H

#include "impl/kwav_eventimpl.h"

namespace KWAV
{

// The class uses this type and EventParentData only through pointers, so forward declarations are
// enough here. A source file that reads their members must include the full definitions itself.
class SoundDef;
struct EventParentData;

/* Bits of a simple event's flags word (read from the event body). */
static const uint32_t EVENTIMPLSIMPLE_SOFTWARE = 0x1; /* the sound layer uses software voices */

// State added to the base class is one flags word and one sound pointer. Playback work is split
// into private helpers that report failure through KWAV_RESULT and pass their findings back
// through pointer arguments, so a caller has to look at both.
class EventImplSimple : public EventImpl
{
public:
    // Neither field has a default initialiser, so what they hold before a setter or another method
    // writes them is up to this constructor.
    EventImplSimple();

    KWAV_RESULT release(EventMemPool *pool) override;
    KWAV_RESULT releaseContents(EventMemPool *pool) override;
    KWAV_RESULT freeSoundResources() override;
    KWAV_RESULT updateParameters(unsigned int elapsedMs) override;
    KWAV_RESULT update(unsigned int elapsedMs) override;
    KWAV_RESULT createDSPNetwork() override;
    KWAV_RESULT releaseDSPNetwork() override;
    KWAV_RESULT createStreamInstances(unsigned int streamFlags) override;
    KWAV_RESULT stop() override;
    KWAV_RESULT collectSoundBanks() override;
    KWAV_RESULT setEnvelopePoints(const void *editBuffer, unsigned int size) override;
    KWAV_RESULT getLengthMs(int *length) override;
    KWAV_RESULT getPositionMs(unsigned int *position) override;
    KWAV_RESULT getNumChannelsPlaying(unsigned int *count) override;
    KWAV_RESULT getAudibility(float *audibility) override;
    KWAV_RESULT getDesignVolume(float *volume) override;
    KWAV_RESULT resetForStart() override;
    KWAV_RESULT getParameter(const char *name, KWAV_EVENTPARAMETER **parameter) override;
    KWAV_RESULT getParameterByIndex(int index, KWAV_EVENTPARAMETER **parameter) override;
    KWAV_RESULT findParameterByDef(EventParameterDef *definition, EventParameterI **parameter) override;
    KWAV_RESULT getNumParameters(int *count) override;
    KWAV_RESULT getProperty(const char *name, void *value) override;
    KWAV_RESULT getPropertyByIndex(int index, void *value) override;
    KWAV_RESULT getNumProperties(int *count) override;
    KWAV_RESULT getPropertyInfo(int *index, char **name, unsigned int *type) override;
    KWAV_RESULT getState(unsigned int *state) override;
    // Returns a plain bool instead of KWAV_RESULT, so it has no way to report an error, and being
    // const it cannot change the flags or the sound pointer.
    bool holdsNoSound() const override;
    KWAV_RESULT getEndsByItself(unsigned int *result) override;
    KWAV_RESULT getParameterInstance(int index, EventParameterI **parameter) override;
    KWAV_RESULT createInstance(EventI *instance, EventMemPool *pool) override;
    KWAV_RESULT reinitInstance(EventI *instance) override;
    KWAV_RESULT resetParameters() override;
    KWAV_RESULT load(File *file, unsigned int version) override;
    KWAV_RESULT bindSoundDefs(unsigned int version) override;
    KWAV_RESULT onSoundStart(EventSound *sound) override;
    KWAV_RESULT onSoundStop(EventSound *sound) override;
    KWAV_RESULT getSoundLayerFlag(EventSound *sound, bool *software) override;
    KWAV_RESULT getSoundPriority(EventSound *sound, int *priority) override;
    KWAV_RESULT getSoundChannelGroup(EventSound *sound, ChannelGroup **group) override;
    KWAV_RESULT hasPanEnvelope(EventSound *sound, bool *result) override;
    KWAV_RESULT hasSpeakerLevelEnvelope(EventSound *sound, bool *result) override;
    KWAV_RESULT findSound(int layerIndex, int soundIndex, EventSound **sound) override;
    KWAV_RESULT refreshSounds() override;
    KWAV_RESULT notifyLayerSoundStopped(EventSound *sound, EventSound *previous) override;
    KWAV_RESULT applyMode() override;
    KWAV_RESULT apply3DMinMaxDistance() override;
    KWAV_RESULT setProperty(const char *name, void *value) override;
    KWAV_RESULT setPropertyByIndex(int index, void *value) override;
    KWAV_RESULT set3DAttributes() override;
    KWAV_RESULT setReverbProperties() override;
    KWAV_RESULT accept(EventDataVisitor *visitor) override;
    KWAV_RESULT getSoundTimeOffset(EventSound *sound, float *offset) override;
    KWAV_RESULT apply3DConeSettings() override;
    KWAV_RESULT apply3DDopplerLevel() override;
    KWAV_RESULT applyReverbWetLevel() override;
    KWAV_RESULT applyReverbDryLevel() override;
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT moveChannelsToEventGroup() override;

    EventSound *getSound() const { return mSound; }
    // Swaps the pointer and nothing else: the sound held before is neither stopped nor released,
    // so a caller that still needs it must fetch it with getSound first. Null is accepted and
    // stored as is.
    void setSound(EventSound *sound) { mSound = sound; }
    uint32_t getFlags() const { return mFlags; }
    // Replaces the whole word. To change one bit, start from getFlags: with 0x4 stored,
    // setFlags(getFlags() | 0x1) stores 0x5 and isSoftware turns true, while setFlags(0x1) would
    // lose bit 0x4.
    void setFlags(uint32_t flags) { mFlags = flags; }
    /* The event's sound layer uses software voices. */
    bool isSoftware() const { return (mFlags & EVENTIMPLSIMPLE_SOFTWARE) != 0; }


protected:
    // Protected, so code outside the class hierarchy can neither delete an event directly nor
    // create one as a local variable. The body is empty, so destruction alone does not free the
    // sound behind mSound.
    ~EventImplSimple() {}

private:
    KWAV_RESULT collectUserSoundNames(SoundDef *definition, EventParentData *record);
    // applyBits is handed by value to this and to the update steps, so a step that clears bits in
    // its own copy does not hide them from the next one.
    KWAV_RESULT applyChannelProperties(EventSound *sound, uint32_t applyBits);
    KWAV_RESULT triggerCopy(EventSound *sound, unsigned int elapsedMs, bool *activity, bool *copyless);
    KWAV_RESULT spawnOneShot(EventSound *sound, unsigned int elapsedMs, bool *activity, bool *keep);
    /* knownPaused: the caller started the channel paused in this update,
     * and no host code ran since, so its pause need not be asked. */
    KWAV_RESULT unpauseWhenDue(EventSound *sound, unsigned int elapsedMs, uint64_t latestEnd, EventSound *latest,
                               bool software, bool knownPaused = false);
    KWAV_RESULT updateCopies(unsigned int elapsedMs, uint32_t applyBits, bool software, bool *activity,
                             bool *copiesPlaying);
    /* The steps of update. */
    struct LatestEnd
    {
        // Kept at 64 bits, the same width as the latestEnd argument of unpauseWhenDue, so the
        // clock is not cut short on the way.
        uint64_t clock = 0;          /* DSP clock at which the latest scheduled sound ends */
        EventSound *sound = nullptr; /* that sound */
    };
    KWAV_RESULT checkPlayoutLoop(EventSound *sound, bool *activity);
    KWAV_RESULT reapEndedChannel(EventSound *sound, bool *playing);
    // Takes the address of the caller's pointer because the restart may put a different sound
    // there. Use the pointer as it stands after the call, not a copy saved earlier.
    KWAV_RESULT restartSound(EventSound **sound, unsigned int elapsedMs, bool *activity);
    KWAV_RESULT steerChannel(EventSound *sound, unsigned int elapsedMs, uint32_t applyBits, const LatestEnd &end,
                             bool knownPaused);
    KWAV_RESULT updateOneShotCopies(unsigned int elapsedMs, uint32_t applyBits, const LatestEnd &end, bool *activity,
                                    bool *copiesPlaying);
    // activity and copiesPlaying come in by value, unlike in the steps above that write them
    // through pointers, so their final values must be known before this call.
    KWAV_RESULT finishUpdate(uint32_t applyBits, bool activity, bool copiesPlaying, bool ready);

    uint32_t mFlags;
    EventSound *mSound;
};

} // namespace KWAV

#endif
