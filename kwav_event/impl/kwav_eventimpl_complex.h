/* The implementation of a complex event: layers of sounds along the ranges
 * of event parameters, envelopes and user properties. The template's object
 * owns the loaded definitions; an instance's object owns per-instance copies
 * that point back at them. */
#ifndef KWAV_EVENTIMPL_COMPLEX_H
#define KWAV_EVENTIMPL_COMPLEX_H

#include "impl/kwav_eventimpl.h"
#include "impl/kwav_eventlayerlevels.h"

#include <stddef.h>
#include <stdint.h>

namespace KWAV
{

class EventEnvelopeDef;
class EventEnvelopePoint;
class EventLayer;
class EventSound;

class EventImplComplex : public EventImpl
{
public:
    EventImplComplex();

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

    LinkedListNode *getLayerHead() { return &mLayers; }
    EventParameterI *getPrimaryParameter() const { return mPrimaryParameter; }
    LinkedListNode *getParameterHead() { return &mParameters; }
    LinkedListNode *getUserPropertyHead() { return &mUserProperties; }

    /* count envelope records of one layer into its two arrays. */
    KWAV_RESULT loadEnvelopes(File *file, unsigned int version, EventLayer *layer, uint32_t count);
    /* 19, with a log line naming the function, for a point that is not a
     * number or has a curve shape this system does not know. */
    static KWAV_RESULT checkPoint(const EventEnvelopePoint *point, const char *function);

    /* The channel properties of one sound that holds a channel: the layer's
     * envelopes, region fades, auto pitch, reverb sends and 3D settings. A
     * pitch change on a channel that had one sets *frequencyChanged. */
    KWAV_RESULT applyChannelProperties(EventSound *sound, uint32_t refreshBits, bool *frequencyChanged,
                                       bool forceReverb);
    /* The analysis of one parameter for getEndsByItself: 0 something keeps
     * playing, 1 nothing plays once it rests, 2 it travels through a gap. */
    KWAV_RESULT getParameterTerminateState(EventParameterI *parameter, int *state);
    /* The live envelope edit, bounded by the size of the buffer. */
    KWAV_RESULT applyEnvelopeEdit(const uint8_t *buffer, size_t size);
    KWAV_RESULT markEdited(const void *editBuffer, unsigned int size);


protected:
    ~EventImplComplex() {}

private:
    /* What one update carries from layer to layer. */
    struct LayerPass
    {
        unsigned int elapsedMs = 0;
        uint32_t refreshBits = 0;
        bool busy = false, spawnActive = false, allLoaded = true, rechain = false;
        uint64_t latestEnd = 0;
        EventSound *latestSound = nullptr;
        /* The layer's envelope levels, kept while no host callback (which
         * may move a parameter) has run since they were worked out. */
        LayerLevels *levels = nullptr;
        bool levelsReady = false;
        /* How often they were worked out in this layer's visit: once, and
         * every channel of the layer got the same 3D settings. */
        int collections = 0;
        /* The layer's 3D settings from its last complete visit. */
        bool sent3dValid = false;
        Channel3DSettings sent3d;
    };
    KWAV_RESULT applyLevels(EventSound *sound, LayerPass *pass, uint32_t refreshBits, bool *frequencyChanged,
                            bool forceReverb, bool channelChecked);
    KWAV_RESULT passLevels(EventLayer *layer, LayerPass &pass, LayerLevels **levels);
    Channel3DSettings settings3D(const LayerLevels &levels) const;
    KWAV_RESULT updateLayer(EventLayer *layer, LayerPass &pass);
    KWAV_RESULT checkPlayoutLoops(EventLayer *layer, LayerPass &pass);
    KWAV_RESULT updateSound(EventSound *sound, EventLayer *layer, LayerPass &pass);
    KWAV_RESULT startOrKeep(EventSound *sound, EventLayer *layer, LayerPass &pass);
    KWAV_RESULT spawnCopy(EventSound *sound, EventLayer *layer, LayerPass &pass, EventSound **copy);
    KWAV_RESULT updateCopies(EventSound *sound, EventLayer *layer, LayerPass &pass);
    KWAV_RESULT releasePaused(EventSound *sound, EventLayer *layer, const LayerPass &pass, bool countDown);
    KWAV_RESULT finishUpdate(const LayerPass &pass);
    KWAV_RESULT applyReverbSend(EventSound *sound, EventLayer *layer, int wet, int dry);
    float autoPitched(EventSound *sound, EventLayer *layer, float frequency);
    void noStreamInstance(EventSound *sound, unsigned int elapsedMs);
    void soundEnded(EventSound *sound, int entry);
    template <class Fn> KWAV_RESULT forEverySound(Fn fn);
    template <class Fn> KWAV_RESULT forEveryChannelSound(Fn fn);
    KWAV_RESULT setLayerEffectsActive(bool keepHead);

    EventMemPool *projectPool() const;
    KWAV_RESULT readLayer(File *file, unsigned int version);
    KWAV_RESULT readSound(File *file, unsigned int version, EventLayer *layer);
    KWAV_RESULT readEnvelope(File *file, unsigned int version, EventLayer *layer, uint32_t i, char **names);
    KWAV_RESULT readPoints(File *file, unsigned int version, EventEnvelopeDef *def, uint32_t count);
    KWAV_RESULT readParameterDef(File *file, unsigned int version, EventParameterDef *def);
    KWAV_RESULT readParameter(File *file, unsigned int version, uint32_t index);
    KWAV_RESULT bindParameter(EventParameterI *parameter, uint32_t index, unsigned int version);
    void releaseUnmatchedNames();
    uint32_t countEnvelopes();
    KWAV_RESULT createInstanceLayer(EventLayer *source, EventImplComplex *target, EventI *instance,
                                    EventMemPool *pool);

    /* The version of the file the body came from, for binding after the
     * whole project is read. */
    uint32_t mFileVersion = 0;
    /* The event's primary parameter (the one a layer without a parameter
     * of its own follows); null without one. */
    EventParameterI *mPrimaryParameter = nullptr;
    LinkedListNode mLayers;
    LinkedListNode mParameters;
    LinkedListNode mUserProperties;
};

/* The region volume at t (0..1) of a fade curve type (1 linear, 2 equal
 * power, 3 to 7 power curves, others the Bezier), fading in or out. */
float complexFadeCurve(unsigned int type, bool in, float t, float volume);

} // namespace KWAV

#endif
