/* CoreSampleContainerInstance: the sound of one music sample, from one of
 * three places -- the host (when the event init flags ask the host to
 * create the sounds; through the music callback), a resident sample bank
 * (a subsound loaded on demand through the bank) or a stream bank (the bank
 * file opened as a stream of its own at the sample's subsound and the
 * segment's start offset). */
#ifndef KWAV_CORESAMPLECONTAINERINSTANCE_H
#define KWAV_CORESAMPLECONTAINERINSTANCE_H

#include "music/kwav_musicsample.h"
#include "music/kwav_samplecontainerinstance.h"

namespace KWAV
{

class CoreSampleContainerInstance : public SampleContainerInstance
{
public:
    CoreSampleContainerInstance();
    SampleContainerInstance *setSegmentId(uint32_t id) override
    {
        mSegmentId = id;
        return this;
    }
    bool usesResidentBank(SoundBank *bank) override;
    KWAV_RESULT releaseSound(PlaybackHelper *helper) override;
    KWAV_RESULT cache(PlaybackHelper *helper, uint32_t startOffsetMs) override;
    KWAV_RESULT updateState(uint32_t *openState, bool *starving) override;
    KWAV_RESULT play(PlaybackHelper *helper, Channel **channel) override;
    KWAV_RESULT getBankType(uint32_t *type) override;
    KWAV_RESULT getLength(uint32_t *length, uint32_t unit) override;
    KWAV_RESULT getDefaultFrequency(float *frequency) override;

    static KWAV_RESULT create(CoreSampleContainerInstance **out);
    KWAV_RESULT init(uint32_t sampleIndex, const CoreMusicSample *sample);
    KWAV_RESULT openStream(const char *fileName, Sound **out, uint32_t startOffsetMs);

    SoundBank *getSoundBank() const { return mSoundBank; }
    Sound *getSound() const { return mSound; }
    Sound *getStream() const { return mStream; }
    bool isCached() const { return mCached; }
    uint32_t getSampleIndex() const { return mSampleIndex; }

protected:
    void destroy() override;

private:
    bool isResident() const;
    KWAV_RESULT pollStream(bool *starving, bool *givenUp);
    KWAV_RESULT pollResident();
    void giveUpBank();
    void fillInfo(KWAV_MUSIC_SAMPLE_INFO *info) const;

    Sound *mStream;
    const char *mSampleFilename;
    const char *mAlternativeFilename;
    SoundBank *mSoundBank;
    Sound *mSound;
    uint32_t mSubsoundIndex;
    uint32_t mSampleIndex;
    uint32_t mStartOffset;
    uint32_t mSegmentId;
    bool mCached;
};

} // namespace KWAV

#endif
