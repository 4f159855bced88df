/* A segment: a piece of music of one theme, with its time signature,
 * tempo, length, step sequence and sample container; and the quantisation
 * of times onto a segment's grid (Segment::quantizeTime). */
#ifndef KWAV_MUSICSEGMENT_H
#define KWAV_MUSICSEGMENT_H

#include "music/kwav_musictypes.h"
#include "music/kwav_samplecontainer.h"

namespace KWAV
{

class PlaybackHelper;
class SegmentInstance;

struct SegmentFields
{
    uint32_t theme = 0;
    uint32_t timeline = 0;
    SegmentTimeSignature signature = {0, 0};
    float beatsPerMinute = 0.0f;
    float length = 0.0f;
    uint32_t stepSequence = 0;
};

class Segment
{
public:
    typedef SegmentTimeSignature TimeSignature;

    Segment() : mId(0) {}
    virtual ~Segment() {}
    virtual KWAV_RESULT init() { return KWAV_OK; }
    virtual KWAV_RESULT release() { return KWAV_OK; }
    virtual void getTimeSignature(TimeSignature *out) = 0;
    virtual float getBeatsPerMinute() = 0;
    virtual float getLength() = 0;
    virtual uint32_t getStepSequence() = 0;
    virtual uint32_t getThemeId() = 0;
    virtual uint32_t getTimelineId() = 0;
    virtual SampleContainer *getSampleContainer() = 0;
    uint32_t getId() const { return mId; }
    /* Restarts the global sequence of the container's play mode. */
    KWAV_RESULT resetPlayMode();
    /* A new instance of the segment; the play-mode sequence continues
     * when previous plays this same segment. */
    virtual KWAV_RESULT createInstance(PlaybackHelper *helper, SegmentInstance **out, SegmentInstance *previous);

    /* The time on the next (upward) or previous boundary that the
     * quantisation allows, of a grid starting at start; used reports the
     * bits whose candidates won (ties report all). */
    static uint64_t quantizeTime(bool upward, uint64_t time, Quantization quantization, uint64_t start, float tempo,
                                 unsigned int rate, const TimeSignature &signature, unsigned int steps,
                                 Quantization *used);

protected:
    uint32_t mId;
};

class CoreSegment : public Segment
{
public:
    CoreSegment() : mTracked(false), mContainer(nullptr) {}
    using Segment::init;
    KWAV_RESULT release() override;
    void getTimeSignature(TimeSignature *out) override { *out = mFields.signature; }
    float getBeatsPerMinute() override { return mFields.beatsPerMinute; }
    float getLength() override { return mFields.length; }
    uint32_t getStepSequence() override { return mFields.stepSequence; }
    uint32_t getThemeId() override { return mFields.theme; }
    uint32_t getTimelineId() override { return mFields.timeline; }
    SampleContainer *getSampleContainer() override { return mContainer; }
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* Takes over the play mode and the samples, also on failure. */
    KWAV_RESULT init(uint32_t id, const SegmentFields &fields, PlayMode *mode, uint32_t sampleCount,
                     CoreMusicSample *samples);
    SoundBank *findNewSoundBank(SoundBank *const *banks, uint32_t count) const;
    int32_t getMaxSubsoundIndex() const;
    KWAV_RESULT markSubsounds(SoundBank *bank, uint32_t *flags, uint32_t flagCount) const;
    KWAV_RESULT setSampleFilename(uint32_t index, const char *name);
    CoreSampleContainer *getCoreContainer() const { return mContainer; }

private:
    bool mTracked;
    SegmentFields mFields;
    CoreSampleContainer *mContainer;
};

} // namespace KWAV

#endif
