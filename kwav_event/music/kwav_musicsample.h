/* One sample of a segment: a subsound of a sample bank of the project (or
 * no bank), and the file name the host receives when it creates the music
 * sounds itself (owned by the segment repository; null until read). */
#ifndef KWAV_MUSICSAMPLE_H
#define KWAV_MUSICSAMPLE_H

#include <stdint.h>

namespace KWAV
{

class SoundBank;

class CoreMusicSample
{
public:
    CoreMusicSample() : mFilename(nullptr), mSoundBank(nullptr), mSubsoundIndex(0) {}
    virtual ~CoreMusicSample() {}
    void init(SoundBank *bank, uint32_t subsoundIndex)
    {
        mSoundBank = bank;
        mSubsoundIndex = subsoundIndex;
    }
    void release() {}
    void setFilename(const char *name) { mFilename = name; }
    const char *getFilename() const { return mFilename; }
    SoundBank *getSoundBank() const { return mSoundBank; }
    uint32_t getSubsoundIndex() const { return mSubsoundIndex; }
    bool hasSoundBank() const { return mSoundBank != nullptr; }

private:
    const char *mFilename;
    SoundBank *mSoundBank;
    uint32_t mSubsoundIndex;
};

} // namespace KWAV

#endif
