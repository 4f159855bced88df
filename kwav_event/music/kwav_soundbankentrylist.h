/* The subsounds that the music uses from one sample bank, ascending and
 * without duplicates: the segment repository builds one list per bank after
 * loading, and the music's sample data is loaded and freed through them
 * (each listed subsound gets one bank reference while loaded). */
#ifndef KWAV_SOUNDBANKENTRYLIST_H
#define KWAV_SOUNDBANKENTRYLIST_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class SoundBank;

class SoundBankEntryList
{
public:
    SoundBankEntryList() : mTracked(false), mSoundBank(nullptr), mIndices(nullptr), mCount(0), mLoaded(false) {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    virtual ~SoundBankEntryList() {}

    /* Copies the indices into an array of its own (43). */
    KWAV_RESULT init(SoundBank *bank, const uint32_t *indices, uint32_t count);
    KWAV_RESULT release();
    /* Loads the subsounds of a resident bank for the samples resource (2);
     * any other resource, or a stream bank, only counts as loaded. */
    KWAV_RESULT load(int resource, unsigned int mode);
    KWAV_RESULT unload(bool flag);
    KWAV_RESULT isLoaded(bool *loaded);

    SoundBank *getSoundBank() const { return mSoundBank; }
    const uint32_t *getIndices() const { return mIndices; }
    uint32_t getCount() const { return mCount; }
    bool getLoadedFlag() const { return mLoaded; }

private:
    bool isResident() const;

    bool mTracked;
    SoundBank *mSoundBank;
    uint32_t *mIndices;
    uint32_t mCount;
    bool mLoaded;
};

} // namespace KWAV

#endif
