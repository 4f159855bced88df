/* The samples of one segment and the play mode that picks one for each new
 * segment instance. The container owns its sample array and holds its play
 * mode (released with the container). */
#ifndef KWAV_SAMPLECONTAINER_H
#define KWAV_SAMPLECONTAINER_H

#include "music/kwav_musicsample.h"
#include "music/kwav_playmode.h"

namespace KWAV
{

class SampleContainerInstance;

class SampleContainer
{
public:
    SampleContainer();
    virtual ~SampleContainer() {}
    virtual void setPlayMode(PlayMode *mode) { mPlayMode = mode; }
    /* Releases the samples and the play mode and frees the container. */
    virtual KWAV_RESULT release();
    virtual PlayMode *getPlayMode() { return mPlayMode; }
    /* An instance of the sample at index (none for a negative index). */
    virtual KWAV_RESULT createSampleInstance(int32_t index, SampleContainerInstance **out) = 0;
    /* A new instance on the play-mode sequence: the previous instance's
     * state continues (advanced once) while it still fits the container,
     * else a fresh state begins. */
    virtual KWAV_RESULT createInstance(SampleContainerInstance **out, PlayModeState *previous);
    virtual bool hasNoBankSamples() = 0;
    virtual uint32_t getSampleCount() = 0;
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *) { return KWAV_OK; }
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

protected:
    void releasePlayMode();

private:
    bool mTracked;
    PlayMode *mPlayMode;
};

class CoreSampleContainer : public SampleContainer
{
public:
    CoreSampleContainer() : mSamples(nullptr), mSampleCount(0) {}
    KWAV_RESULT release() override;
    KWAV_RESULT createSampleInstance(int32_t index, SampleContainerInstance **out) override;
    bool hasNoBankSamples() override;
    uint32_t getSampleCount() override { return mSampleCount; }
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;

    /* Takes over the samples (an array of count from the memory pool). */
    KWAV_RESULT init(PlayMode *mode, uint32_t count, CoreMusicSample *samples);
    SoundBank *findNewSoundBank(SoundBank *const *banks, uint32_t count) const;
    int32_t getMaxSubsoundIndex() const;
    KWAV_RESULT markSubsounds(SoundBank *bank, uint32_t *flags, uint32_t flagCount) const;
    KWAV_RESULT setSampleFilename(uint32_t index, const char *name);
    const CoreMusicSample *getSample(uint32_t index) const { return index < mSampleCount ? &mSamples[index] : nullptr; }

    static KWAV_RESULT create(CoreSampleContainer **out);
    /* An array of count constructed samples from the memory pool. */
    static CoreMusicSample *createSamples(uint32_t count);
    static void destroySamples(CoreMusicSample *samples, uint32_t count);

private:
    CoreMusicSample *mSamples;
    uint32_t mSampleCount;
};

} // namespace KWAV

#endif
