/* Sample containers: the samples of a segment and the play-mode sequence
 * over them. */
#include "music/kwav_samplecontainer.h"

#include "music/kwav_coresamplecontainerinstance.h"

#include <new>

namespace KWAV
{

// Chooses which sample a new segment instance plays and owns the sample array behind that choice.
// createInstance advances or makes a play-mode state, reads its index and has createSampleInstance
// build an instance for that index; the instance then holds the state, so the sequence can go on
// from it next time. The loaded container is built by create, filled by init with an array from
// createSamples, and torn down by release, which frees the object too. The bank and subsound
// queries scan the same array and change nothing in it.
static const char *SOURCE = "kwav_samplecontainer";

SampleContainer::SampleContainer() : mTracked(false), mPlayMode(nullptr)
{
    // A random play mode is in place from construction on, so createInstance has a mode to work
    // with before init installs another.
    PlayMode::create(PLAYMODE_RANDOM, 0, &mPlayMode);
}

void SampleContainer::releasePlayMode()
{
    if (mPlayMode)
        mPlayMode->release();
    // Cleared so that a second call finds nothing to release; init relies on this when it swaps
    // the mode.
    mPlayMode = nullptr;
}

KWAV_RESULT SampleContainer::release()
{
    releasePlayMode();
    return KWAV_OK;
}

KWAV_RESULT SampleContainer::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT SampleContainer::createInstance(SampleContainerInstance **out, PlayModeState *previous)
{
    PlayMode *mode = getPlayMode();
    PlayModeState *state = previous;
    KWAV_RESULT result = KWAV_OK;
    if (previous)
    {
        // The previous state is advanced before it is known to fit, so it moves on even when a
        // fresh state then replaces it.
        result = previous->advance();
        if (result != KWAV_OK)
            return result;
        // A state is reusable while both its type and its sample count match the container. One
        // made over 4 samples is dropped when the container now has 5, since its index may not
        // suit the new list.
        bool fits = mode && previous->getType() == (int32_t)mode->getType() &&
                    previous->getCount() == (int32_t)getSampleCount();
        if (!fits)
            state = nullptr;
    }
    if (!state)
    {
        // A mode is needed just for a fresh state; a continued one has already been matched
        // against the mode above.
        if (!mode)
            return KWAV_ERR_INCONSISTENT;
        result = PlayModeState::create(mode, (int32_t)getSampleCount(), &state);
        if (result != KWAV_OK)
            return result;
    }
    /* A state made here with no holder yet goes if the instance cannot be
     * made (the null and global states are not made here). */
    uint32_t index = state->getIndex();
    SampleContainerInstance *instance = nullptr;
    // 0xFFFFFFFF is the state's index for no sample and goes on as -1, which yields an instance
    // without a sample.
    result = createSampleInstance(index == 0xFFFFFFFFu ? -1 : (int32_t)index, &instance);
    if (result != KWAV_OK)
    {
        if (state != previous && state->getRefCount() == 0 && state->getType() >= 0 &&
            state->getType() < PLAYMODE_SEQUENTIAL_GLOBAL)
            state->destroy();
        return result;
    }
    // Takes the reference that keeps a fresh state alive, so the cleanup above must come before
    // this point.
    instance->setPlayModeState(state);
    *out = instance;
    return KWAV_OK;
}

/* ---- the loaded container --------------------------------------------------------- */

KWAV_RESULT CoreSampleContainer::create(CoreSampleContainer **out)
{
    void *memory = evAlloc(sizeof(CoreSampleContainer), SOURCE, __LINE__);
    *out = memory ? new (memory) CoreSampleContainer() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

CoreMusicSample *CoreSampleContainer::createSamples(uint32_t count)
{
    // The product is taken in 64 bits because the allocation size is 32 bits wide and would wrap
    // for a huge count. A zero count also gives null, so null alone does not tell an empty list
    // from a failed allocation.
    if (!count || (uint64_t)count * sizeof(CoreMusicSample) > 0xFFFFFFFFu)
        return nullptr;
    void *memory = evAlloc(count * (unsigned int)sizeof(CoreMusicSample), SOURCE, __LINE__);
    if (!memory)
        return nullptr;
    CoreMusicSample *samples = (CoreMusicSample *)memory;
    for (uint32_t i = 0; i < count; i++)
        new (&samples[i]) CoreMusicSample();
    return samples;
}

void CoreSampleContainer::destroySamples(CoreMusicSample *samples, uint32_t count)
{
    if (!samples)
        return;
    for (uint32_t i = 0; i < count; i++)
    {
        // The array came from raw memory with placement new, so each element is released and
        // destroyed by hand before the block is freed; count must be the number that createSamples
        // built.
        samples[i].release();
        samples[i].~CoreMusicSample();
    }
    evFree(samples, SOURCE, __LINE__);
}

KWAV_RESULT CoreSampleContainer::init(PlayMode *mode, uint32_t count, CoreMusicSample *samples)
{
    // Lets go of the mode made by the constructor before the new one overwrites the pointer.
    releasePlayMode();
    setPlayMode(mode);
    // Without an array the count is forced to 0, so the loops over mSampleCount do not touch a
    // null pointer.
    mSampleCount = samples ? count : 0;
    mSamples = samples;
    return KWAV_OK;
}

KWAV_RESULT CoreSampleContainer::release()
{
    destroySamples(mSamples, mSampleCount);
    mSamples = nullptr;
    mSampleCount = 0;
    SampleContainer::release();
    // The object was placed in pool memory by create, hence the explicit destructor and evFree.
    // Samples and play mode go first, and no member may be used after this.
    this->~CoreSampleContainer();
    evFree(this, SOURCE, __LINE__);
    return KWAV_OK;
}

KWAV_RESULT CoreSampleContainer::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (mSamples)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM,
                           mSampleCount * (unsigned int)sizeof(CoreMusicSample));
    return KWAV_OK;
}

KWAV_RESULT CoreSampleContainer::createSampleInstance(int32_t index, SampleContainerInstance **out)
{
    CoreSampleContainerInstance *instance = nullptr;
    KWAV_RESULT result = CoreSampleContainerInstance::create(&instance);
    if (result != KWAV_OK)
        return result;
    /* An index past the list (not one a play mode hands out) plays nothing. */
    const CoreMusicSample *sample = index >= 0 ? getSample((uint32_t)index) : nullptr;
    // A negative index is stored as 0 with a null sample, so index 0 alone does not mean that the
    // first sample was picked.
    instance->init(index < 0 ? 0 : (uint32_t)index, sample);
    *out = instance;
    return KWAV_OK;
}

bool CoreSampleContainer::hasNoBankSamples()
{
    // An empty container counts as having no bank samples.
    for (uint32_t i = 0; i < mSampleCount; i++)
        if (mSamples[i].hasSoundBank())
            return false;
    return true;
}

// Returns the first bank that is not yet in the given list. A caller that appends the result and
// asks again collects the distinct banks: for samples in banks A, B, A, the list {A} gives B and
// {A, B} gives null.
SoundBank *CoreSampleContainer::findNewSoundBank(SoundBank *const *banks, uint32_t count) const
{
    for (uint32_t i = 0; i < mSampleCount; i++)
    {
        SoundBank *bank = mSamples[i].getSoundBank();
        if (!bank)
            continue;
        bool known = false;
        for (uint32_t k = 0; k < count && !known; k++)
            known = banks[k] == bank;
        if (!known)
            return bank;
    }
    return nullptr;
}

// Gives -1 for an empty container. Subsounds 2, 7 and 4 give 7, so a flag array for markSubsounds
// needs 8 entries.
int32_t CoreSampleContainer::getMaxSubsoundIndex() const
{
    int32_t most = -1;
    for (uint32_t i = 0; i < mSampleCount; i++)
        if ((int32_t)mSamples[i].getSubsoundIndex() > most)
            most = (int32_t)mSamples[i].getSubsoundIndex();
    return most;
}

KWAV_RESULT CoreSampleContainer::markSubsounds(SoundBank *bank, uint32_t *flags, uint32_t flagCount) const
{
    for (uint32_t i = 0; i < mSampleCount; i++)
    {
        if (mSamples[i].getSoundBank() != bank)
            continue;
        uint32_t index = mSamples[i].getSubsoundIndex();
        // Fails at the first index outside the array; flags set for earlier samples stay set.
        // Flags are set and not cleared here, so several containers can mark into one array.
        if (index >= flagCount)
            return KWAV_ERR_INCONSISTENT;
        flags[index] = 1;
    }
    return KWAV_OK;
}

KWAV_RESULT CoreSampleContainer::setSampleFilename(uint32_t index, const char *name)
{
    if (index >= mSampleCount)
        return KWAV_ERR_INCONSISTENT;
    mSamples[index].setFilename(name);
    return KWAV_OK;
}

} // namespace KWAV
