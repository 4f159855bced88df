/* The playback helper of a segment player and the segment queue; see
 * kwav_playbackhelperi.h. */
#include "music/kwav_playbackhelperi.h"

#include "music/kwav_beatclock.h"
#include "music/kwav_musicsettings.h"
#include "music/kwav_segmentplayer.h"

#include <string.h>

namespace KWAV
{

// Keeps a fixed ring of segment pointers and serves segment instances with the time, sound and
// fade functions of their player. The ring must get its capacity before anything is pushed. The
// helper's own init reads the mixer's buffer size, rate and scheduling delay once, and later calls
// work from these stored numbers. Reports and sample requests go through the owning player to its
// observer. Fades are set by a flag, wait for a crossfade start on a beat clock and then move the
// channel group's volume at each updateFade call.
KWAV_RESULT SegmentQueue::init(uint32_t capacity)
{
    mCapacity = capacity;
    mCount = 0;
    mHead = 0;
    if (capacity == 0)
        return KWAV_OK;
    mSegments = (Segment **)evCalloc(capacity * (unsigned int)sizeof(Segment *), KWAV_HERE);
    if (!mSegments)
    {
        mCapacity = 0;
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    return KWAV_OK;
}

KWAV_RESULT SegmentQueue::release()
{
    if (mSegments)
        evFree(mSegments, KWAV_HERE);
    mSegments = nullptr;
    mCapacity = mCount = mHead = 0;
    return KWAV_OK;
}

bool SegmentQueue::push(Segment *segment)
{
    // A queue of capacity 0 also stops here, so the null array is not touched and the modulo below
    // has no zero divisor.
    if (mCount >= mCapacity)
    {
        evLog(1, KWAV_HERE, "SegmentQueue::push", "queue full, segment dropped\n");
        return false;
    }
    // The write slot wraps: with capacity 4, head 3 and count 2, the new segment goes to slot (3 +
    // 2) % 4 = 1.
    mSegments[(mHead + mCount) % mCapacity] = segment;
    mCount++;
    return true;
}

void SegmentQueue::popFront(Segment **out)
{
    Segment *segment = nullptr;
    // An empty queue hands out null rather than an error, and a null out simply discards the
    // entry.
    if (mCount)
    {
        segment = mSegments[mHead];
        mSegments[mHead] = nullptr;
        mHead = (mHead + 1) % mCapacity;
        mCount--;
    }
    if (out)
        *out = segment;
}

void SegmentQueue::popBack(Segment **out)
{
    Segment *segment = nullptr;
    if (mCount)
    {
        // The count is at least 1 here, so the subtraction cannot wrap. With capacity 4, head 3
        // and count 2, the last entry is in slot 4 % 4 = 0.
        uint32_t last = (mHead + mCount - 1) % mCapacity;
        segment = mSegments[last];
        mSegments[last] = nullptr;
        mCount--;
    }
    if (out)
        *out = segment;
}

// Forgets the pointers but keeps the array and its capacity, so the queue can be filled again
// without another init. The segments themselves are not released.
void SegmentQueue::clear()
{
    for (uint32_t i = 0; i < mCount; i++)
        mSegments[(mHead + i) % mCapacity] = nullptr;
    mCount = 0;
    mHead = 0;
}

KWAV_RESULT SegmentQueue::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (mSegments)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mCapacity * (unsigned int)sizeof(Segment *));
    return KWAV_OK;
}

KWAV_RESULT SegmentQueue::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

PlaybackHelperI::PlaybackHelperI()
    : mOwner(nullptr), mPaused(false), mPauseTime(0), mNow(0), mLookAhead(0), mScheduleDelay(0), mStartLatency(0),
      mOutputRate(0), mFadingOut(false), mFadingIn(false), mFadeStart(0), mFadeLength(0), mFadeStartVolume(1.0f),
      mSettings(nullptr)
{
}

KWAV_RESULT PlaybackHelperI::init(SegmentPlayer *owner, MusicSettings *settings)
{
    mOwner = owner;
    System *system = owner->getSystem();
    unsigned int bufferLength = 0;
    KWAV_RESULT result = system->getDSPBufferSize(&bufferLength, nullptr);
    if (result != KWAV_OK)
        return result;
    // Two mixer buffers: a buffer of 1024 samples gives a latency of 2048.
    mStartLatency = 2 * bufferLength;
    int rate = 0;
    result = system->getSoftwareFormat(&rate);
    if (result != KWAV_OK)
        return result;
    // A rate that is not positive is kept as 0, which samplesToSeconds tests before it divides.
    mOutputRate = rate > 0 ? (uint32_t)rate : 0;
    KWAV_ADVANCEDSETTINGS advanced;
    memset(&advanced, 0, sizeof(advanced));
    advanced.cbsize = (int)sizeof(advanced);
    result = system->getAdvancedSettings(&advanced);
    if (result != KWAV_OK)
        return result;
    // Needs mOutputRate from the step above. The added half rounds to the nearest sample: 50 ms at
    // 48000 gives 2400.
    mScheduleDelay = (uint32_t)((float)advanced.musicSchedulingDelayMs / 1000.0f * (float)mOutputRate + 0.5f);
    mLookAhead = (uint32_t)(0.1f * (float)mOutputRate + 0.5f);
    mFadingIn = mFadingOut = false;
    mFadeStart = mFadeLength = 0;
    mFadeStartVolume = 1.0f;
    mSettings = settings;
    return KWAV_OK;
}

KWAV_RESULT PlaybackHelperI::channelStarted(uint32_t segmentId, Channel *channel)
{
    // A missing owner or observer counts as success here and in the other reports, since playback
    // can go on with nobody listening.
    MusicObserver *o = mOwner ? mOwner->getObserver() : nullptr;
    return o ? o->channelStarted(segmentId, channel) : KWAV_OK;
}

KWAV_RESULT PlaybackHelperI::channelStopped(uint32_t segmentId, Channel *channel)
{
    MusicObserver *o = mOwner ? mOwner->getObserver() : nullptr;
    return o ? o->channelStopped(segmentId, channel) : KWAV_OK;
}

KWAV_RESULT PlaybackHelperI::segmentBegun(uint32_t segmentId)
{
    MusicObserver *o = mOwner ? mOwner->getObserver() : nullptr;
    return o ? o->segmentBegun(segmentId) : KWAV_OK;
}

KWAV_RESULT PlaybackHelperI::segmentFinished(uint32_t segmentId)
{
    MusicObserver *o = mOwner ? mOwner->getObserver() : nullptr;
    return o ? o->segmentFinished(segmentId) : KWAV_OK;
}

// Unlike the reports, this fails without an observer, because success would leave the caller
// expecting a sound that nobody made.
KWAV_RESULT PlaybackHelperI::createSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound **sound)
{
    MusicObserver *o = mOwner ? mOwner->getObserver() : nullptr;
    return o ? o->createSample(info, sound) : KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT PlaybackHelperI::releaseSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound *sound)
{
    MusicObserver *o = mOwner ? mOwner->getObserver() : nullptr;
    return o ? o->releaseSample(info, sound) : KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT PlaybackHelperI::reportPosition(uint32_t segmentId, uint32_t positionMs)
{
    MusicObserver *o = mOwner ? mOwner->getObserver() : nullptr;
    return o ? o->reportPosition(segmentId, positionMs) : KWAV_OK;
}

uint64_t PlaybackHelperI::secondsToSamples(float seconds)
{
    return musicSamplesFromFloat(seconds * (float)mOutputRate + 0.5f);
}

float PlaybackHelperI::samplesToSeconds(uint64_t samples)
{
    return mOutputRate ? (float)samples / (float)mOutputRate : 0.0f;
}

// Changes the clock, not mFadeStart: a fade still waiting picks the time up in captureFade, while
// one already captured keeps its old start.
void PlaybackHelperI::setFadeInStart(uint64_t time)
{
    BeatClock *clock = mOwner ? mOwner->getClock() : nullptr;
    if (clock)
        clock->crossfadeStart = time;
}

void PlaybackHelperI::shiftTimes(int64_t delta)
{
    BeatClock *clock = mOwner ? mOwner->getClock() : nullptr;
    if (clock)
        clock->startTime += (uint64_t)delta;
    // Zero means that no fade has been captured and must stay zero. A negative delta works through
    // unsigned wrap-around: 5000 shifted by -1000 becomes 4000.
    if (mFadeStart)
        mFadeStart += (uint64_t)delta;
}

void PlaybackHelperI::updateClock(uint64_t time, Segment *segment, bool force)
{
    BeatClock *clock = mOwner ? mOwner->getClock() : nullptr;
    if (!clock || !segment)
        return;
    float tempo = segment->getBeatsPerMinute();
    Segment::TimeSignature signature = {0, 0};
    segment->getTimeSignature(&signature);
    // The beat grid restarts at the given time only when forced or when tempo or signature differ;
    // otherwise the old start stays, so beats run on evenly from one segment to the next.
    if (force || signature.upper != clock->signature.upper || signature.lower != clock->signature.lower ||
        tempo != clock->tempo)
    {
        clock->startTime = time;
        clock->signature = signature;
        clock->tempo = tempo;
    }
    // These two are refreshed even when the grid keeps its start.
    clock->stepSequence = segment->getStepSequence();
    clock->outputRate = mOutputRate;
}

uint64_t PlaybackHelperI::quantizeStart(uint64_t time)
{
    return mOwner ? mOwner->quantizeStart(time) : time;
}

KWAV_RESULT PlaybackHelperI::getDSPClock(uint64_t *time)
{
    if (!time)
        return KWAV_ERR_BAD_ARGUMENT;
    // The clock arrives as two 32-bit halves: hi 1 and lo 5 make 4294967301. On failure the
    // caller's value is left as it was.
    unsigned int hi = 0, lo = 0;
    KWAV_RESULT result = mOwner->getSystem()->getDSPClock(&hi, &lo);
    if (result != KWAV_OK)
        return result;
    *time = ((uint64_t)hi << 32) | lo;
    return KWAV_OK;
}

KWAV_RESULT PlaybackHelperI::playSound(Sound *sound, Channel **channel)
{
    float frequency = 0.0f, volume = 0.0f, pan = 0.0f;
    int priority = 0;
    KWAV_RESULT result = sound->getDefaults(&frequency, &volume, &pan, &priority);
    // setDefaults takes all four values at once, so the sound's own frequency, volume and pan are
    // read first and written back, with only the priority replaced by 0.
    if (result == KWAV_OK)
        result = sound->setDefaults(frequency, volume, pan, 0);
    // The channel starts paused so that the settings and the channel group are in place before it
    // is heard.
    if (result == KWAV_OK)
        result = mOwner->getSystem()->playSound(KWAV_CHANNEL_FREE, sound, true, channel);
    if (result == KWAV_OK && mSettings)
        result = mSettings->applyToChannel(*channel);
    if (result == KWAV_OK)
        result = (*channel)->setChannelGroup(mOwner->getChannelGroup());
    return result;
}

void PlaybackHelperI::setFadingOut(bool on)
{
    // A real change drops the running fade and its captured values, including a fade in the other
    // direction. Setting the same value again leaves the fade running.
    if (on != mFadingOut)
        resetFade();
    mFadingOut = on;
}

void PlaybackHelperI::setFadingIn(bool on)
{
    if (on != mFadingIn)
        resetFade();
    mFadingIn = on;
}

void PlaybackHelperI::resetFade()
{
    mFadingIn = mFadingOut = false;
    mFadeStart = mFadeLength = 0;
}

KWAV_RESULT PlaybackHelperI::getNextSegment(Segment **out, LinkFilter *filter)
{
    return mOwner->getNextSegment(out, filter);
}

float PlaybackHelperI::getFadeFraction(uint64_t t, uint64_t start, uint64_t length)
{
    // A start of 0 stands for a fade not yet captured and counts as no progress. The length test
    // must follow, as it turns a zero length into an immediate jump instead of a division by zero.
    if (start == 0 || t < start)
        return 0.0f;
    if (length == 0)
        return 1.0f;
    // With start 1000 and length 2000, time 1500 gives 0.25; times past the end are held at
    // exactly 1.
    float f = (float)(t - start) / (float)length;
    return f < 1.0f ? f : 1.0f;
}

/* A fade waits until the clock it follows has a crossfade start; then it
 * takes the clock's crossfade and the group's present volume. */
KWAV_RESULT PlaybackHelperI::captureFade(BeatClock *clock)
{
    // Once mFadeStart is set, later updates return here, so the start volume is not read again
    // after the fade has begun to change it.
    if (mFadeStart != 0 || !clock || clock->crossfadeStart == 0)
        return KWAV_OK;
    mFadeStart = clock->crossfadeStart;
    mFadeLength = clock->crossfadeLength;
    return mOwner->getChannelGroup()->getVolume(&mFadeStartVolume);
}

KWAV_RESULT PlaybackHelperI::updateFade()
{
    if (mPaused || !mOwner->isActive())
        return KWAV_OK;
    KWAV_RESULT result;
    if (mFadingIn && !mFadingOut)
    {
        result = captureFade(mOwner->getClock());
        // Success with no start yet means the fade is still waiting, so the volume is left alone.
        if (result != KWAV_OK || mFadeStart == 0)
            return result;
        // Looks 0.05 s ahead, so the fade in reaches full volume that much before the crossfade
        // ends: 2400 samples early at 48000.
        float f = getFadeFraction(mNow + secondsToSamples(0.05f), mFadeStart, mFadeLength);
        // Blends from the captured volume to 1: from 0.2, halfway through, 0.5 * 0.2 + 0.5 = 0.6.
        float volume = (1.0f - f) * mFadeStartVolume + f;
        result = mOwner->getChannelGroup()->setVolume(volume);
        if (result != KWAV_OK)
            return result;
        // The exact comparison is met at the end because the fraction is held at exactly 1, which
        // removes the start volume from the sum.
        if (volume == 1.0f)
            resetFade();
        return KWAV_OK;
    }
    if (mFadingOut)
    {
        // A fade out follows the sync clock, where a fade in follows the player's own clock.
        result = captureFade(mOwner->getSyncClock());
        if (result != KWAV_OK || mFadeStart == 0)
            return result;
        float f = getFadeFraction(mNow, mFadeStart, mFadeLength);
        float volume = (1.0f - f) * mFadeStartVolume;
        result = mOwner->getChannelGroup()->setVolume(volume);
        if (result != KWAV_OK)
            return result;
        // The fraction of exactly 1 makes the product exactly 0, and only then is the player told
        // to stop; a group already silent when captured stops at once.
        if (volume == 0.0f)
            return mOwner->stopAfterFade();
    }
    return KWAV_OK;
}

} // namespace KWAV
