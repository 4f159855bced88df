/* What segment instances and sample-container instances ask of the segment
 * player that plays them: reports to the observer (which raises the music
 * callbacks), the host's sound for a sample and giving it back, the
 * player's time, pause state and scheduling window, conversions between
 * seconds and output samples, the player's fades and beat clock, the DSP
 * clock and playing a sound paused on the player's channel group. All times
 * are DSP-clock positions in output samples. */
#ifndef KWAV_PLAYBACKHELPER_H
#define KWAV_PLAYBACKHELPER_H

#include "kwav_event.h"
#include "kwav.hpp"

#include <stdint.h>

namespace KWAV
{

class Segment;

class PlaybackHelper
{
public:
    virtual ~PlaybackHelper() {}
    virtual KWAV_RESULT channelStarted(uint32_t segmentId, Channel *channel) = 0;
    virtual KWAV_RESULT channelStopped(uint32_t segmentId, Channel *channel) = 0;
    virtual KWAV_RESULT segmentBegun(uint32_t segmentId) = 0;
    virtual KWAV_RESULT segmentFinished(uint32_t segmentId) = 0;
    /* 95 without a music callback; 33 when the player has no observer. */
    virtual KWAV_RESULT createSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound **sound) = 0;
    virtual KWAV_RESULT releaseSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound *sound) = 0;
    virtual KWAV_RESULT reportPosition(uint32_t segmentId, uint32_t positionMs) = 0;
    virtual bool isPaused() = 0;
    virtual uint64_t getPauseTime() = 0;
    /* The end of the window in which transitions are scheduled. */
    virtual uint64_t getScheduleHorizon() = 0;
    /* The earliest time at which something new may be scheduled. */
    virtual uint64_t getScheduleTime() = 0;
    virtual uint32_t getStartLatency() = 0;
    virtual uint32_t getOutputRate() = 0;
    virtual uint64_t secondsToSamples(float seconds) = 0;
    virtual float samplesToSeconds(uint64_t samples) = 0;
    virtual bool isFadingIn() = 0;
    virtual bool isFadingOut() = 0;
    virtual uint64_t getFadeStart() = 0;
    virtual uint64_t getFadeEnd() = 0;
    virtual void setFadeInStart(uint64_t time) = 0;
    virtual void shiftTimes(int64_t delta) = 0;
    virtual void updateClock(uint64_t time, Segment *segment, bool force) = 0;
    virtual uint64_t getTime() = 0;
    virtual uint64_t quantizeStart(uint64_t time) = 0;
    virtual KWAV_RESULT getDSPClock(uint64_t *time) = 0;
    virtual KWAV_RESULT playSound(Sound *sound, Channel **channel) = 0;
};

} // namespace KWAV

#endif
