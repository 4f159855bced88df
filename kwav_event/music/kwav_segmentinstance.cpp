/* Segment instances and the timeline counters; see kwav_segmentinstance.h. */
#include "music/kwav_segmentinstance.h"

#include "music/kwav_samplecontainerinstance.h"
#include "music/kwav_timelinerepository.h"
#include "system/kwav_eventbase.h"

#include <new>

namespace KWAV
{

// Turns a segment's length and timeline into start and end times on the sample clock and walks one
// playing of it through its states. Segment::createInstance pairs a new instance with a sample,
// schedule() computes provisional times, and repeated update() calls correct them against the
// previous instance, start the sample once it is ready and stop it after its end. The Timeline
// counters hold the origin that instances share: start() joins, stop() or release() leaves,
// unpause() moves it. init() and schedule() must come before update(), which uses the helper
// without a null check.
void Timeline::startInstance(uint64_t time, void *instance)
{
    if (mInstanceCount == 0)
        mStartTime = time;
    if (!mInstigator)
        mInstigator = instance;
    mInstanceCount++;
    evLog(8, KWAV_HERE, "Timeline::startInstance", "this = %p, instigator = %p, m_numinstances = %d, m_start_time = %lld\n",
          (void *)this, mInstigator, (int)mInstanceCount, (long long)mStartTime);
}

// The origin in mStartTime survives the last leaver, but getOffset() ignores it at count 0 and the
// next joiner overwrites it. Clearing the instigator when it leaves lets the next caller of
// shift() take over that role.
void Timeline::endInstance(void *instance)
{
    if (mInstanceCount > 0)
        mInstanceCount--;
    if (instance == mInstigator || mInstanceCount == 0)
        mInstigator = nullptr;
    evLog(8, KWAV_HERE, "Timeline::endInstance", "this = %p, instigator = %p, m_numinstances = %d\n", (void *)this,
          mInstigator, (int)mInstanceCount);
}

// Instances on one timeline each report the same pause, so only the instigator's call may move the
// origin. With two instances and a delta of 4800 the origin moves by 4800, not 9600.
void Timeline::shift(int64_t delta, void *instance)
{
    if (mInstanceCount <= 0)
        return;
    if (!mInstigator)
        mInstigator = instance;
    // Unsigned wraparound makes the addition right for a negative delta too.
    if (instance == mInstigator)
        mStartTime += (uint64_t)delta;
}

uint64_t Timeline::getOffset(uint64_t time) const
{
    if (mInstanceCount < 1 || time < mStartTime)
        return 0;
    return time - mStartTime;
}

KWAV_RESULT Segment::createInstance(PlaybackHelper *helper, SegmentInstance **out, SegmentInstance *previous)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    SampleContainer *container = getSampleContainer();
    if (!container)
        return KWAV_ERR_INCONSISTENT;
    PlayModeState *state = nullptr;
    // The play mode state carries over only when the same segment follows itself, so that its
    // sample choice continues from the previous playing; another segment's state would belong to a
    // different container.
    if (previous && previous->getSegment() == this && previous->getSampleContainerInstance())
        state = previous->getSampleContainerInstance()->getPlayModeState();
    SegmentInstance *instance = nullptr;
    KWAV_RESULT result = SegmentInstance::create(&instance);
    if (result != KWAV_OK)
        return result;
    SampleContainerInstance *sample = nullptr;
    result = container->createInstance(&sample, state);
    if (result != KWAV_OK)
    {
        // The instance is still in the created state without helper or sample, so release()
        // reports nothing and just frees it.
        instance->release();
        return result;
    }
    instance->init(helper, this, sample);
    *out = instance;
    return KWAV_OK;
}

KWAV_RESULT SegmentInstance::create(SegmentInstance **out)
{
    // Memory from evAlloc with placement new has to be undone by the explicit destructor call and
    // evFree in release(), never by delete.
    void *memory = evAlloc(sizeof(SegmentInstance), KWAV_HERE);
    *out = memory ? new (memory) SegmentInstance() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT SegmentInstance::init(PlaybackHelper *helper, Segment *segment, SampleContainerInstance *sample)
{
    mHelper = helper;
    mSegment = segment;
    mSample = sample;
    if (mSample)
    {
        mSample->setHelper(helper);
        mSample->setSegmentId(segmentId());
    }
    return KWAV_OK;
}

// Frees the object itself, so the pointer is dead on return even when an error comes back. After
// stop() the state is already stopping, and neither the timeline nor the end report is handled a
// second time.
KWAV_RESULT SegmentInstance::release()
{
    KWAV_RESULT result = KWAV_OK;
    if (mState == SEGMENT_SCHEDULED || mState == SEGMENT_PLAYING)
        result = endTimelineInstance();
    if (result == KWAV_OK && mState == SEGMENT_PLAYING && mHelper)
        result = mHelper->segmentFinished(segmentId());
    /* The sample goes with the instance whatever the reports said, so a
     * failing report leaks nothing. */
    KWAV_RESULT released = mSample ? mSample->release() : KWAV_OK;
    mSample = nullptr;
    this->~SegmentInstance();
    evFree(this, KWAV_HERE);
    return result != KWAV_OK ? result : released;
}

// Success with a null timeline is the normal answer for a segment without one, so callers have to
// test both the result and the pointer.
KWAV_RESULT SegmentInstance::findTimeline(Timeline **out) const
{
    *out = nullptr;
    uint32_t id = mSegment ? mSegment->getTimelineId() : 0;
    if (!id)
        return KWAV_OK;
    TimelineRepository *timelines = TimelineRepository::get();
    *out = timelines ? timelines->find(id) : nullptr;
    return *out ? KWAV_OK : KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT SegmentInstance::startTimelineInstance()
{
    Timeline *timeline = nullptr;
    KWAV_RESULT result = findTimeline(&timeline);
    if (result != KWAV_OK || !timeline)
        return result;
    // Passes mStart, which becomes the shared origin if this is the first instance on the
    // timeline; the start time must therefore be final before this call.
    timeline->startInstance(mStart, this);
    mJoined = true;
    return KWAV_OK;
}

KWAV_RESULT SegmentInstance::endTimelineInstance()
{
    Timeline *timeline = nullptr;
    KWAV_RESULT result = findTimeline(&timeline);
    if (result != KWAV_OK || !timeline)
        return result;
    if (mJoined)
        timeline->endInstance(this);
    mJoined = false;
    return KWAV_OK;
}

// mStart is the time at which position 0 of the segment would fall, and the sound enters at mStart
// + mOffset. With a timeline origin of 1000, a requested time of 51000 and a length of 20000, the
// raw offset 50000 wraps to 10000, giving mStart 41000 and mEnd 61000, with entry still at 51000.
KWAV_RESULT SegmentInstance::schedule(uint64_t time)
{
    mStart = time;
    float seconds = mSegment->getLength();
    uint64_t length = seconds > 0.0f ? mHelper->secondsToSamples(seconds) : 0;
    mOffset = 0;
    Timeline *timeline = nullptr;
    KWAV_RESULT result = findTimeline(&timeline);
    if (result != KWAV_OK)
        return result;
    if (timeline)
    {
        mOffset = timeline->getOffset(mStart);
        // The offset has to stay inside the segment, and the length test avoids a modulo by zero
        // for an empty one.
        if (mOffset >= length)
            mOffset = length ? mOffset % length : 0;
    }
    mStart -= mOffset;
    mEnd = mStart + length;
    SampleContainer *container = mSegment->getSampleContainer();
    // Written as a negated comparison so that a NaN length also counts as empty.
    if (!(seconds > 0.0f))
        mState = SEGMENT_EMPTY;
    else if (container && container->hasNoBankSamples())
        mState = SEGMENT_SCHEDULED;
    else
        mState = SEGMENT_WAITING_FOR_DATA;
    KWAV_RESULT prepared = mSample ? mSample->prepare(mStart, mEnd, mOffset) : KWAV_OK;
    // Success is still returned after this: the times are valid and the segment takes its place in
    // the chain without sound.
    if (prepared != KWAV_OK)
        giveUpSample(prepared);
    return KWAV_OK;
}

/* A sample whose data cannot be had (its bank failed to load, its stream
 * keeps failing) is given up: the segment keeps its times and plays
 * silent, so the music goes on and the failure is not met again on every
 * update. */
void SegmentInstance::giveUpSample(KWAV_RESULT why)
{
    evLog(2, KWAV_HERE, "SegmentInstance::giveUpSample", "segment %u plays without its sample, result = %d\n",
          segmentId(), (int)why);
    if (mSample)
        mSample->release();
    mSample = nullptr;
}

// Yields 0 without a sample, the same value update() takes as ready to start or done stopping, so
// a given-up sample cannot hold the state machine up.
uint32_t SegmentInstance::openState() const
{
    uint32_t state = 0;
    if (mSample)
        mSample->getOpenState(&state, nullptr);
    return state;
}

// Follows a predecessor whose end may have moved since schedule(). If it ends at 90000 and this
// instance has offset 10000 and length 20000, the times become 80000 to 100000 and the entry point
// is exactly 90000. Once started, an instance is no longer moved here.
void SegmentInstance::alignToPrevious(SegmentInstance *previous)
{
    if (!previous || (mState != SEGMENT_WAITING_FOR_DATA && mState != SEGMENT_EMPTY))
        return;
    uint32_t p = previous->mState;
    if (p != SEGMENT_SCHEDULED && p != SEGMENT_PLAYING && p != SEGMENT_EMPTY)
        return;
    uint64_t length = mEnd - mStart;
    mStart = previous->mEnd - mOffset;
    mEnd = mStart + length;
}

KWAV_RESULT SegmentInstance::update(SegmentInstance *previous)
{
    // While paused the clock stands at the pause time, so no instance begins or ends because of
    // time that passes during a pause.
    uint64_t now = mHelper->isPaused() ? mHelper->getPauseTime() : mHelper->getTime();
    KWAV_RESULT result = mSample ? mSample->update() : KWAV_OK;
    if (result != KWAV_OK)
        giveUpSample(result);
    // The checks run in this order so that a late update can take an instance from scheduled
    // through playing to stopping in one call, with begin and end both reported. An instance
    // started further down waits for the next update to be seen as playing.
    if (mState == SEGMENT_SCHEDULED && mStart < now)
    {
        mState = SEGMENT_PLAYING;
        result = mHelper->segmentBegun(segmentId());
        if (result != KWAV_OK)
            return result;
    }
    if (mState == SEGMENT_PLAYING && mEnd < now)
    {
        uint64_t position = 0;
        getPosition(now, &position);
        evLog(1, KWAV_HERE, "SegmentInstance::update",
              "Segment ending: this = %p, time = %lld, start_time = %lld, end_time = %lld, length = %lld, position = %lld\n",
              (void *)this, (long long)now, (long long)mStart, (long long)mEnd, (long long)(mEnd - mStart),
              (long long)position);
        result = stop();
        if (result != KWAV_OK)
            return result;
    }
    if (mState == SEGMENT_STOPPING && openState() == 0)
        mState = SEGMENT_FINISHED;
    if (mState == SEGMENT_WAITING_FOR_DATA)
    {
        alignToPrevious(previous);
        if (openState() == 0)
        {
            result = start(previous);
            if (result != KWAV_OK)
                return result;
        }
    }
    // An empty segment never starts, but its times must keep following the predecessor because its
    // own successor aligns to its mEnd.
    if (mState == SEGMENT_EMPTY)
        alignToPrevious(previous);
    return KWAV_OK;
}

KWAV_RESULT SegmentInstance::start(SegmentInstance *previous)
{
    if (mState != SEGMENT_WAITING_FOR_DATA)
        return KWAV_ERR_INCONSISTENT;
    mState = SEGMENT_SCHEDULED;
    // Only a playing or scheduled predecessor has an end to attach to; with any other, this
    // instance is treated as the head of a new chain.
    if (previous && previous->mState != SEGMENT_PLAYING && previous->mState != SEGMENT_SCHEDULED)
        previous = nullptr;
    KWAV_RESULT result;
    // Without a timeline the times from schedule() are replaced here. The head of a chain takes
    // the current clock plus the start latency, quantized, and a follower takes its predecessor's
    // end so that no gap arises. With a timeline the scheduled times stand, since they carry the
    // offset.
    if (!mSegment->getTimelineId())
    {
        if (!previous)
        {
            uint64_t clock = 0;
            if (mHelper->isPaused())
                clock = mHelper->getPauseTime();
            else
            {
                result = mHelper->getDSPClock(&clock);
                if (result != KWAV_OK)
                    return result;
                clock += mHelper->getStartLatency();
            }
            mStart = mHelper->quantizeStart(clock);
        }
        else
            mStart = previous->mEnd;
        mEnd = mStart + mHelper->secondsToSamples(mSegment->getLength());
    }
    if (!previous)
    {
        mHelper->updateClock(mStart, mSegment, true);
        // The fade begins at the entry point, which lies mOffset after mStart for an instance that
        // joins a running timeline.
        if (mHelper->isFadingIn())
            mHelper->setFadeInStart(mStart + mOffset);
    }
    result = startTimelineInstance();
    if (result != KWAV_OK)
        return result;
    result = mSample ? mSample->start(mStart, mEnd, mOffset, segmentId()) : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    uint64_t clock = 0;
    mHelper->getDSPClock(&clock);
    evLog(1, KWAV_HERE, "SegmentInstance::start",
          "Segment started: this = %p, time = %lld, start_time = %lld, end_time = %lld, length = %lld\n", (void *)this,
          (long long)clock, (long long)mStart, (long long)mEnd, (long long)(mEnd - mStart));
    return KWAV_OK;
}

KWAV_RESULT SegmentInstance::stop()
{
    // Only a playing instance had its beginning reported, so only then is an end reported. If the
    // report fails the state stays playing, and a later stop() reports again.
    if (mState == SEGMENT_PLAYING)
    {
        KWAV_RESULT result = mHelper->segmentFinished(segmentId());
        if (result != KWAV_OK)
            return result;
    }
    mState = SEGMENT_STOPPING;
    KWAV_RESULT result = endTimelineInstance();
    if (result != KWAV_OK)
        return result;
    return mSample ? mSample->stop(segmentId()) : KWAV_OK;
}

KWAV_RESULT SegmentInstance::setEndTime(uint64_t time)
{
    // Clamping to mStart keeps mEnd - mStart from wrapping to a huge unsigned length.
    mEnd = time > mStart ? time : mStart;
    return mSample ? mSample->setEndTime(time) : KWAV_OK;
}

// Counts from mStart and so includes the offset: with mStart 41000 and entry at 51000, the
// position at entry is 10000. Past the end it stays at the length, and outside the playing state
// it is 0.
KWAV_RESULT SegmentInstance::getPosition(uint64_t time, uint64_t *out) const
{
    *out = 0;
    if (mState != SEGMENT_PLAYING || time < mStart)
        return KWAV_OK;
    *out = time >= mEnd ? mEnd - mStart : time - mStart;
    return KWAV_OK;
}

KWAV_RESULT SegmentInstance::getLength(uint64_t *out) const
{
    *out = 0;
    // Taken from the segment and not from mEnd - mStart, so an end moved by setEndTime() does not
    // change the reported length.
    if (mState == SEGMENT_WAITING_FOR_DATA || mState == SEGMENT_SCHEDULED || mState == SEGMENT_PLAYING)
        *out = mHelper->secondsToSamples(mSegment->getLength());
    return KWAV_OK;
}

KWAV_RESULT SegmentInstance::pause()
{
    return mSample ? mSample->pause() : KWAV_OK;
}

KWAV_RESULT SegmentInstance::unpause(uint64_t time)
{
    if (mState != SEGMENT_SCHEDULED && mState != SEGMENT_PLAYING)
        return KWAV_OK;
    KWAV_RESULT result = mSample ? mSample->unpause(time) : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    // The helper must still hold the old pause time here. Paused at 50000 and resumed at 62000,
    // both times move by 12000 and the position is unchanged.
    uint64_t delta = time - mHelper->getPauseTime();
    mStart += delta;
    mEnd += delta;
    Timeline *timeline = nullptr;
    if (findTimeline(&timeline) == KWAV_OK && timeline)
        timeline->shift((int64_t)delta, this);
    return KWAV_OK;
}

KWAV_RESULT SegmentInstance::seek(int64_t delta, uint64_t seekTime, uint64_t resumeTime)
{
    if (seekTime > resumeTime)
        return KWAV_ERR_INCONSISTENT;
    if (mState != SEGMENT_SCHEDULED && mState != SEGMENT_PLAYING)
        return KWAV_OK;
    KWAV_RESULT result = mSample ? mSample->seek(delta, seekTime, resumeTime) : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    // Moving the start back by delta advances the position, and the gap up to the resume time is
    // added so that it is not counted as played. With mStart 80000, delta 5000, seek at 100000 and
    // resume at 101000, mStart becomes 76000 and the position on resuming is 25000, up from 20000.
    mStart = mStart - (uint64_t)delta + (resumeTime - seekTime);
    mEnd = mEnd - (uint64_t)delta + (resumeTime - seekTime);
    return KWAV_OK;
}

Transition SegmentInstance::getTransition() const
{
    Transition none;
    uint64_t scheduleTime = mHelper->getScheduleTime();
    // A segment that has not begun by the schedule time offers no transition yet.
    if (mStart >= scheduleTime)
        return none;
    Segment::TimeSignature signature = {0, 0};
    mSegment->getTimeSignature(&signature);
    Quantization used;
    Quantization wanted(Quantization::STEP | Quantization::BAR);
    uint64_t t = Segment::quantizeTime(true, scheduleTime, wanted, mStart, mSegment->getBeatsPerMinute(),
                                       mHelper->getOutputRate(), signature, mSegment->getStepSequence(), &used);
    uint64_t horizon = mHelper->getScheduleHorizon();
    Transition found;
    // The quantized point must lie after the entry point, not past the end, and inside the
    // look-ahead window. A point falling exactly on mEnd is also marked as at the end, so it
    // serves filters for either kind.
    if (mStart + mOffset < t && t < horizon && t <= mEnd && used.bits())
    {
        found.type = TransitionType(used);
        if (t == mEnd)
            found.type.setAtEnd(true);
        found.time = t;
        return found;
    }
    // With no usable step or bar point, the end itself is offered as soon as the window reaches
    // it.
    if (mEnd < horizon)
    {
        found.type = TransitionType(TransitionType::AT_END);
        found.time = mEnd;
        return found;
    }
    return none;
}

KWAV_RESULT SegmentInstance::isStarving(bool *out) const
{
    *out = false;
    if (mSample)
        mSample->getOpenState(nullptr, out);
    return KWAV_OK;
}

bool SegmentInstance::usesResidentBank(SoundBank *bank) const
{
    return mSample && mSample->usesResidentBank(bank);
}

} // namespace KWAV
