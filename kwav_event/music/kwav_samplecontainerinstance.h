/* SampleContainerInstance: the sample that one segment instance plays --
 * where its sound comes from, whether it is ready, playing it and giving it
 * back -- and the play-mode state it was picked from (one reference held
 * while the instance lives). The timing of the channel is kept by the
 * segment instance that owns it. */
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
    SampleContainerInstance() : mPlayModeState(nullptr) {}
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

    /* Gives the sound back, drops the play-mode state and frees the
     * instance; the result of giving the sound back is returned. */
    KWAV_RESULT release(PlaybackHelper *helper);

protected:
    /* Frees the memory of the object (its class knows its allocation). */
    virtual void destroy() = 0;

private:
    PlayModeState *mPlayModeState;
};

} // namespace KWAV

#endif
