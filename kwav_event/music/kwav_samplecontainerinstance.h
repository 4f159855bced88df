/* SampleContainerInstance: the sample that one segment instance plays --
 * where its sound comes from, whether it is ready, playing it and giving it
 * back (the subclass) -- the play-mode state it was picked from (one
 * reference held while the instance lives), and the timing of its channel
 * on the DSP clock: it begins at start + offset and stops at end, and
 * pausing, resuming and seeking move those times. */
#ifndef KWAV_SAMPLECONTAINERINSTANCE_H
#define KWAV_SAMPLECONTAINERINSTANCE_H

#include "music/kwav_playmode.h"
#include "music/kwav_playbackhelper.h"

#include <stdint.h>

namespace KWAV
{

class SoundBank;

class SampleContainerInstance
{
public:
    SampleContainerInstance()
        : mHelper(nullptr), mPlayModeState(nullptr), mChannel(nullptr), mStart(0), mEnd(0), mOffset(0), mOpenState(0),
          mStarving(false), mCutOff(false)
    {
    }
    virtual ~SampleContainerInstance() {}
    virtual SampleContainerInstance *setSegmentId(uint32_t id) = 0;
    virtual bool usesResidentBank(SoundBank *bank) = 0;
    virtual KWAV_RESULT releaseSound(PlaybackHelper *helper) = 0;
    virtual KWAV_RESULT cache(PlaybackHelper *helper, uint32_t startOffsetMs) = 0;
    virtual KWAV_RESULT updateState(uint32_t *openState, bool *starving) = 0;
    virtual KWAV_RESULT play(PlaybackHelper *helper, Channel **channel) = 0;
    virtual KWAV_RESULT getBankType(uint32_t *type) = 0;
    virtual KWAV_RESULT getLength(uint32_t *length, uint32_t unit) = 0;
    virtual KWAV_RESULT getDefaultFrequency(float *frequency) = 0;

    void setHelper(PlaybackHelper *helper) { mHelper = helper; }
    /* Holds the state (one reference). */
    void setPlayModeState(PlayModeState *state)
    {
        if (state)
            state->addRef();
        if (mPlayModeState)
            mPlayModeState->release();
        mPlayModeState = state;
    }
    PlayModeState *getPlayModeState() const { return mPlayModeState; }

    /* The times of the segment instance, then the sound made ready at the
     * offset. */
    KWAV_RESULT prepare(uint64_t start, uint64_t end, uint64_t offset);
    KWAV_RESULT start(uint64_t start, uint64_t end, uint64_t offset, uint32_t segmentId);
    KWAV_RESULT stop(uint32_t segmentId);
    KWAV_RESULT pause();
    KWAV_RESULT unpause(uint64_t time);
    KWAV_RESULT seek(int64_t delta, uint64_t seekTime, uint64_t resumeTime);
    KWAV_RESULT setEndTime(uint64_t time);
    KWAV_RESULT update();
    void getOpenState(uint32_t *openState, bool *starving) const;
    bool isChannelValid(Channel *channel) const;
    Channel *getChannel() const { return mChannel; }
    uint64_t getStart() const { return mStart; }
    uint64_t getEnd() const { return mEnd; }

    /* Gives the sound back, drops the play-mode state, stops the channel
     * and frees the instance; the first failure is returned (the instance
     * is freed in every case, so nothing is left behind). */
    KWAV_RESULT release(PlaybackHelper *helper);
    KWAV_RESULT release() { return release(mHelper); }

protected:
    /* Frees the memory of the object (its class knows its allocation). */
    virtual void destroy() = 0;

private:
    void setDelay(KWAV_DELAYTYPE type, uint64_t time);
    void moveCutOff();
    uint32_t samplesToMs(uint64_t samples) const;

    PlaybackHelper *mHelper;
    PlayModeState *mPlayModeState;
    Channel *mChannel;
    uint64_t mStart, mEnd, mOffset;
    uint32_t mOpenState;
    bool mStarving;
    bool mCutOff;
};

} // namespace KWAV

#endif
