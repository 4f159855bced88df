/* PlaybackHelperI: the playback helper that every segment player embeds
 * (see kwav_playbackhelper.h for what it offers its instances), with the
 * player's time and pause state, its scheduling window (the scheduling
 * delay of the low-level system's advanced settings plus 0.1 s of look
 * ahead), and the volume fades of the player's channel group during a
 * crossfade. SegmentQueue is the fixed ring of segments that the engine
 * queues for a player. */
#ifndef KWAV_PLAYBACKHELPERI_H
#define KWAV_PLAYBACKHELPERI_H

#include "music/kwav_playbackhelper.h"
#include "system/kwav_eventbase.h"

namespace KWAV
{

// Declares the state behind a segment player's helper and its segment queue. The helper needs init
// before use, which ties it to its player and fills in the rate and the delays. After that setTime
// supplies the present position, from which the scheduling window is derived, and updateFade
// applies whichever fade is switched on. The queue likewise needs init before the first push and
// release to give its array back.
class LinkFilter;
class MusicSettings;
class SegmentPlayer;

// Holds plain pointers and does not own the segments. The destructor frees nothing, and the same
// segment may be queued more than once.
class SegmentQueue
{
public:
    SegmentQueue() : mTracked(false), mSegments(nullptr), mCapacity(0), mCount(0), mHead(0) {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    virtual ~SegmentQueue() {}
    KWAV_RESULT init(uint32_t capacity);
    KWAV_RESULT release();
    /* False (the segment dropped) when full. */
    bool push(Segment *segment);
    void popFront(Segment **out);
    void popBack(Segment **out);
    void clear();
    bool isEmpty() const { return mCount == 0; }
    uint32_t getCount() const { return mCount; }
    uint32_t getHead() const { return mHead; }

private:
    bool mTracked;
    Segment **mSegments;
    uint32_t mCapacity;
    uint32_t mCount;
    // Slot of the oldest entry; the mCount entries follow it, wrapping at mCapacity.
    uint32_t mHead;
};

class PlaybackHelperI : public PlaybackHelper
{
public:
    PlaybackHelperI();
    KWAV_RESULT channelStarted(uint32_t segmentId, Channel *channel) override;
    KWAV_RESULT channelStopped(uint32_t segmentId, Channel *channel) override;
    KWAV_RESULT segmentBegun(uint32_t segmentId) override;
    KWAV_RESULT segmentFinished(uint32_t segmentId) override;
    KWAV_RESULT createSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound **sound) override;
    KWAV_RESULT releaseSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound *sound) override;
    KWAV_RESULT reportPosition(uint32_t segmentId, uint32_t positionMs) override;
    bool isPaused() override { return mPaused; }
    uint64_t getPauseTime() override { return mPauseTime; }
    // With time 96000 and both the delay and the look ahead at 4800, scheduling opens at 100800
    // and the window ends at 105600.
    uint64_t getScheduleHorizon() override { return getScheduleTime() + mLookAhead; }
    uint64_t getScheduleTime() override { return mNow + mScheduleDelay; }
    uint32_t getStartLatency() override { return mStartLatency; }
    uint32_t getOutputRate() override { return mOutputRate; }
    uint64_t secondsToSamples(float seconds) override;
    float samplesToSeconds(uint64_t samples) override;
    bool isFadingIn() override { return mFadingIn; }
    bool isFadingOut() override { return mFadingOut; }
    uint64_t getFadeStart() override { return mFadeStart; }
    // Returns 0 while no fade is captured, since start and length are then both 0.
    uint64_t getFadeEnd() override { return mFadeStart + mFadeLength; }
    void setFadeInStart(uint64_t time) override;
    void shiftTimes(int64_t delta) override;
    void updateClock(uint64_t time, Segment *segment, bool force) override;
    uint64_t getTime() override { return mNow; }
    uint64_t quantizeStart(uint64_t time) override;
    KWAV_RESULT getDSPClock(uint64_t *time) override;
    KWAV_RESULT playSound(Sound *sound, Channel **channel) override;

    KWAV_RESULT init(SegmentPlayer *owner, MusicSettings *settings);
    KWAV_RESULT updateFade();
    void setFadingOut(bool on);
    void setFadingIn(bool on);
    void resetFade();
    // The helper does not advance mNow by itself, so the window and the fades stand still until
    // this is called again.
    void setTime(uint64_t time) { mNow = time; }
    void setPaused(bool paused) { mPaused = paused; }
    void setPauseTime(uint64_t time) { mPauseTime = time; }
    KWAV_RESULT getNextSegment(Segment **out, LinkFilter *filter);
    static float getFadeFraction(uint64_t t, uint64_t start, uint64_t length);
    uint32_t getScheduleDelay() const { return mScheduleDelay; }
    uint32_t getLookAhead() const { return mLookAhead; }

private:
    KWAV_RESULT captureFade(struct BeatClock *clock);

    // Reports and the clock setters accept null here, but playSound, getDSPClock and updateFade
    // use it unchecked, so init must come first.
    SegmentPlayer *mOwner;
    bool mPaused;
    uint64_t mPauseTime;
    uint64_t mNow;
    uint32_t mLookAhead;
    uint32_t mScheduleDelay;
    uint32_t mStartLatency;
    uint32_t mOutputRate;
    // At most one of the two fade flags is set, because each setter clears both before it stores a
    // changed value.
    bool mFadingOut;
    bool mFadingIn;
    // 0 until captureFade takes the start from a clock; other code tests it for that meaning.
    uint64_t mFadeStart;
    uint64_t mFadeLength;
    // Meaningful only while mFadeStart is not 0, as captureFade overwrites it at the start of each
    // fade.
    float mFadeStartVolume;
    // May be null, in which case playSound applies no settings.
    MusicSettings *mSettings;
};

} // namespace KWAV

#endif
