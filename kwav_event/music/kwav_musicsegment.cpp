/* Segments: their fields, their container and the container's play mode. */
#include "music/kwav_musicsegment.h"

namespace KWAV
{

// Holds a segment's fields and passes questions about samples, banks and play mode on to the one
// container it owns. The container exists from its creation in init until release succeeds.
// Without it the queries give neutral answers (no bank, index -1, KWAV_OK), while setting a
// sample's file name is an error.
KWAV_RESULT Segment::resetPlayMode()
{
    SampleContainer *container = getSampleContainer();
    PlayMode *mode = container ? container->getPlayMode() : nullptr;
    return mode ? mode->reset() : KWAV_OK;
}

KWAV_RESULT CoreSegment::release()
{
    // If the container's release fails, the pointer is kept so that release can be called again;
    // the base class is released only once the container is gone.
    if (mContainer)
    {
        KWAV_RESULT result = mContainer->release();
        if (result != KWAV_OK)
            return result;
        mContainer = nullptr;
    }
    return Segment::release();
}

KWAV_RESULT CoreSegment::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (!mContainer)
        return KWAV_OK;
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(CoreSampleContainer));
    return mContainer->getMemoryUsed(tracker);
}

KWAV_RESULT CoreSegment::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT CoreSegment::init(uint32_t id, const SegmentFields &fields, PlayMode *mode, uint32_t sampleCount,
                              CoreMusicSample *samples)
{
    KWAV_RESULT result = Segment::init();
    if (result == KWAV_OK)
    {
        mId = id;
        mFields = fields;
        result = CoreSampleContainer::create(&mContainer);
    }
    if (result != KWAV_OK)
    {
        /* Nothing holds them yet: give them back here. */
        CoreSampleContainer::destroySamples(samples, sampleCount);
        if (mode)
            mode->release();
        return result;
    }
    // A failure here leaves mContainer set, so the caller still has to call release to give the
    // container back.
    return mContainer->init(mode, sampleCount, samples);
}

SoundBank *CoreSegment::findNewSoundBank(SoundBank *const *banks, uint32_t count) const
{
    return mContainer ? mContainer->findNewSoundBank(banks, count) : nullptr;
}

int32_t CoreSegment::getMaxSubsoundIndex() const
{
    // -1 lies below every valid index, which keeps "no samples" distinct from a highest index of
    // 0.
    return mContainer ? mContainer->getMaxSubsoundIndex() : -1;
}

KWAV_RESULT CoreSegment::markSubsounds(SoundBank *bank, uint32_t *flags, uint32_t flagCount) const
{
    return mContainer ? mContainer->markSubsounds(bank, flags, flagCount) : KWAV_OK;
}

KWAV_RESULT CoreSegment::setSampleFilename(uint32_t index, const char *name)
{
    return mContainer ? mContainer->setSampleFilename(index, name) : KWAV_ERR_INCONSISTENT;
}

} // namespace KWAV
