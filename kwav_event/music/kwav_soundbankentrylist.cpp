/* Per-bank lists of the music's subsounds; see kwav_soundbankentrylist.h. */
#include "music/kwav_soundbankentrylist.h"

#include "banks/kwav_soundbank.h"
#include "kwav.hpp"

namespace KWAV
{

// Keeps the subsound indices the music uses from one bank and asks that bank to load or unload
// them as a group. init() comes first and stores the bank with a copy of the indices; release()
// unloads before it frees them. mLoaded records that load() succeeded and makes repeated loads and
// unloads do nothing. isLoaded() goes further and asks the sounds themselves for their state.
static const char *SOURCE = "kwav_soundbankentrylist";

KWAV_RESULT SoundBankEntryList::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (mIndices)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mCount * (unsigned int)sizeof(uint32_t));
    return KWAV_OK;
}

KWAV_RESULT SoundBankEntryList::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT SoundBankEntryList::init(SoundBank *bank, const uint32_t *indices, uint32_t count)
{
    mSoundBank = bank;
    mCount = count;
    mLoaded = false;
    // On a new object an empty list keeps mIndices null, and load() then answers
    // KWAV_ERR_INCONSISTENT.
    if (!count)
        return KWAV_OK;
    mIndices = (uint32_t *)evAlloc(count * (unsigned int)sizeof(uint32_t), SOURCE, __LINE__);
    if (!mIndices)
    {
        // Keeps the count in step with the missing array.
        mCount = 0;
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < count; i++)
        mIndices[i] = indices[i];
    return KWAV_OK;
}

KWAV_RESULT SoundBankEntryList::release()
{
    // Unloading comes first because the bank is told by these indices which subsounds to give up.
    // If it fails, the indices are kept.
    KWAV_RESULT result = unload(false);
    if (result != KWAV_OK)
        return result;
    if (mIndices)
        evFree(mIndices, SOURCE, __LINE__);
    mIndices = nullptr;
    mCount = 0;
    return KWAV_OK;
}

// Reads the bank without a null check, so callers test mSoundBank first.
bool SoundBankEntryList::isResident() const
{
    return (mSoundBank->loadFlags() & SOUNDBANK_INMEMORY) != 0;
}

KWAV_RESULT SoundBankEntryList::load(int resource, unsigned int mode)
{
    if (mLoaded)
        return KWAV_OK;
    if (!mSoundBank || !mIndices)
        return KWAV_ERR_INCONSISTENT;
    if (resource != KWAV_EVENT_RESOURCE_SAMPLES || !isResident())
    {
        mLoaded = true;
        return KWAV_OK;
    }
    KWAV_RESULT result = mSoundBank->loadSubsounds(mode, mIndices, (int)mCount);
    if (result != KWAV_OK)
        return result;
    // Set only after the bank has accepted the request, so a failed load can be tried again.
    mLoaded = true;
    return KWAV_OK;
}

KWAV_RESULT SoundBankEntryList::unload(bool)
{
    if (!mLoaded)
        return KWAV_OK;
    if (!mSoundBank || !mIndices)
        return KWAV_ERR_INCONSISTENT;
    if (isResident())
    {
        KWAV_RESULT result = mSoundBank->unloadSubsounds(mIndices, (int)mCount);
        if (result != KWAV_OK)
            return result;
    }
    mLoaded = false;
    return KWAV_OK;
}

KWAV_RESULT SoundBankEntryList::isLoaded(bool *loaded)
{
    if (!loaded)
        return KWAV_ERR_INCONSISTENT;
    if (!mLoaded)
    {
        *loaded = false;
        return KWAV_OK;
    }
    if (!mSoundBank || !mIndices)
        return KWAV_ERR_INCONSISTENT;
    *loaded = true;
    // A bank that is not in memory has no subsounds to wait for, so the flag alone decides.
    if (!isResident())
        return KWAV_OK;
    // The subsounds are reached through the bank's sound instance 0. If that cannot be had, the
    // answer is "not loaded" rather than an error.
    Sound *sound = nullptr;
    KWAV_RESULT result = mSoundBank->getSoundInstance(0, &sound);
    if (result != KWAV_OK || !sound)
    {
        *loaded = false;
        return KWAV_OK;
    }
    for (uint32_t i = 0; i < mCount; i++)
    {
        Sound *sub = nullptr;
        result = sound->getSubSound((int)mIndices[i], &sub);
        if (result != KWAV_OK)
            return result;
        KWAV_OPENSTATE state = KWAV_OPENSTATE_READY;
        unsigned int percent = 0;
        bool starving = false;
        // One subsound that is missing, cannot tell its state, or is neither ready nor streaming
        // makes the whole list count as not loaded.
        if (!sub || sub->getOpenState(&state, &percent, &starving) != KWAV_OK ||
            (state != KWAV_OPENSTATE_READY && state != KWAV_OPENSTATE_STREAMING))
        {
            *loaded = false;
            return KWAV_OK;
        }
    }
    return KWAV_OK;
}

} // namespace KWAV
