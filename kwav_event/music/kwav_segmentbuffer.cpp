/* The segment buffer of a player and its slots; see kwav_segmentplayer.h. */
#include "music/kwav_segmentplayer.h"

namespace KWAV
{

// Keeps a player's segment instances in a ring of slots: the front one is heard, and later ones
// are scheduled behind it. update drives the ring: it updates the slots, pops finished ones, asks
// the helper for the next segment when the last slot offers a transition, and reports the
// position. The state goes from start pending through running and ending to stopped. Seeking and
// pausing are applied to the slots in use, so queued segments move with the front one. init must
// come first, since the other steps use its helper.
KWAV_RESULT SegmentSlot::release()
{
    if (!mInstance)
        return KWAV_OK;
    SegmentInstance *instance = mInstance;
    mInstance = nullptr;
    return instance->release();
}

KWAV_RESULT SegmentSlot::update(SegmentSlot *previous)
{
    return mInstance ? mInstance->update(previous ? previous->mInstance : nullptr) : KWAV_OK;
}

KWAV_RESULT SegmentSlot::createAndSchedule(PlaybackHelper *helper, SegmentSlot *previousSlot,
                                           const Transition &transition, Segment *segment)
{
    if (!segment)
        return KWAV_ERR_INCONSISTENT;
    // When the new segment goes into the slot that was last, that slot has already been released
    // and there is no predecessor to hand on.
    SegmentInstance *previous = previousSlot && previousSlot != this ? previousSlot->mInstance : nullptr;
    KWAV_RESULT result = segment->createInstance(helper, &mInstance, previous);
    if (result != KWAV_OK)
        return result;
    // A step or bar transition leaves the previous segment early, so its end is pulled to the
    // transition time. At a plain end transition it keeps its own end.
    if (previous && (transition.type.isAtStep() || transition.type.isAtBar()))
    {
        result = previous->setEndTime(transition.time);
        if (result != KWAV_OK)
            return result;
    }
    return mInstance->schedule(transition.time);
}

KWAV_RESULT SegmentSlot::getPosition(uint64_t time, uint64_t *out) const
{
    *out = 0;
    return mInstance ? mInstance->getPosition(time, out) : KWAV_OK;
}

KWAV_RESULT SegmentSlot::getLength(uint64_t *out) const
{
    *out = 0;
    return mInstance ? mInstance->getLength(out) : KWAV_OK;
}

KWAV_RESULT SegmentSlot::isStarving(bool *out) const
{
    *out = false;
    return mInstance ? mInstance->isStarving(out) : KWAV_OK;
}

KWAV_RESULT SegmentBuffer::init(PlaybackHelperI *helper)
{
    if (!helper)
        return KWAV_ERR_INCONSISTENT;
    mHelper = helper;
    for (SegmentSlot &slot : mSlots)
        slot.clear();
    return KWAV_OK;
}

KWAV_RESULT SegmentBuffer::clear()
{
    KWAV_RESULT first = KWAV_OK;
    // Goes over the whole ring, not just the slots in use, and carries on after a failure so that
    // nothing stays held; the first failure is returned.
    for (SegmentSlot &slot : mSlots)
    {
        KWAV_RESULT result = slot.release();
        if (first == KWAV_OK)
            first = result;
    }
    mHead = 0;
    // One slot is always in use, even if empty, so the front and last slots exist at any time.
    // popFront keeps to this too.
    mCount = 1;
    return first;
}

bool SegmentBuffer::grow()
{
    if (mCount >= SLOTS)
        return false;
    mCount++;
    return true;
}

KWAV_RESULT SegmentBuffer::popFront()
{
    KWAV_RESULT result = getFrontSlot()->release();
    if (result != KWAV_OK)
        return result;
    if (mCount > 1)
    {
        // The head wraps at the end of the ring: from slot SLOTS - 1 it goes to 0. A failed
        // release returns before this, but the slot has already dropped its instance.
        mHead = (mHead + 1) % SLOTS;
        mCount--;
    }
    return KWAV_OK;
}

KWAV_RESULT SegmentBuffer::update()
{
    KWAV_RESULT result;
    for (uint32_t i = 0; i < mCount; i++)
    {
        // Slots are updated from front to back, each with the one before it, so a segment sees its
        // predecessor's state of this same round.
        result = getSlot(i)->update(i ? getSlot(i - 1) : nullptr);
        if (result != KWAV_OK)
            return result;
    }
    while (getFrontSlot()->getState() == SEGMENT_FINISHED)
    {
        result = popFront();
        if (result != KWAV_OK)
            return result;
    }
    if (mState == BUFFER_START_PENDING)
    {
        // Set before queueNextSegment, which may switch to BUFFER_ENDING; setting it afterwards
        // would undo that.
        mState = BUFFER_RUNNING;
        if (!isFrontIdle())
            mHelper->setFadeInStart(mHelper->getTime());
        else
        {
            result = queueNextSegment();
            if (result != KWAV_OK)
                return result;
        }
    }
    if (mState == BUFFER_RUNNING)
    {
        if (getLastSlot()->getState() == SEGMENT_EMPTY)
        {
            result = queueNextSegment();
            if (result != KWAV_OK)
                return result;
        }
        SegmentSlot *front = getFrontSlot();
        if (front->getState() == SEGMENT_PLAYING)
        {
            mHelper->updateClock(front->getStartTime(), front->getSegment(), false);
            // A position asked for before the front was playing is applied now. It is cleared
            // after success, so a failed seek is tried again at the next update. 0 means that none
            // is pending.
            if (mPendingPosition)
            {
                result = setPosition(mPendingPosition);
                if (result != KWAV_OK)
                    return result;
                mPendingPosition = 0;
            }
        }
        uint32_t s = front->getState();
        // The state is tested again because queueNextSegment above may have ended the chain.
        // Queuing ahead while the front still plays gives the next sound time to get ready.
        if (mState == BUFFER_RUNNING && !mHelper->isPaused() &&
            (s == SEGMENT_WAITING_FOR_DATA || s == SEGMENT_PLAYING || s == 0) && mCount < SLOTS)
        {
            result = queueNextSegment();
            if (result != KWAV_OK)
                return result;
        }
        uint32_t position = 0;
        result = getPosition(&position);
        if (result != KWAV_OK)
            return result;
        result = mHelper->reportPosition(getCurrentSegmentId(), position);
        if (result != KWAV_OK)
            return result;
    }
    if (mState == BUFFER_ENDING)
    {
        while (getFrontSlot()->getState() == SEGMENT_EMPTY)
        {
            result = popFront();
            if (result != KWAV_OK)
                return result;
        }
        // Ending becomes stopped once the front is idle, so segments already scheduled can still
        // play out.
        if (isFrontIdle())
            mState = BUFFER_STOPPED;
    }
    return KWAV_OK;
}

KWAV_RESULT SegmentBuffer::queueNextSegment()
{
    SegmentSlot *last = getLastSlot();
    Transition transition;
    // With nothing before it, the first segment starts at the quantized schedule time and is
    // treated like an end transition, which accepts links that a step or bar would not.
    if (last->getState() == 0)
    {
        transition.type = TransitionType(TransitionType::AT_END);
        transition.time = mHelper->quantizeStart(mHelper->getScheduleTime());
    }
    else
        transition = last->getTransition();
    // No bits means that the last segment offers no point to leave it yet; a later update asks
    // again.
    if (transition.type.bits() == 0)
        return KWAV_OK;
    SimpleLinkFilter filter(transition.type);
    Segment *next = nullptr;
    KWAV_RESULT result = mHelper->getNextSegment(&next, &filter);
    if (result != KWAV_OK)
    {
        /* A chain that cannot go on (a missing link list, theme or
         * condition) ends at this segment's end instead of failing every
         * update from now on. */
        evLog(2, KWAV_HERE, "SegmentBuffer::queueNextSegment", "no next segment after %u, result = %d\n",
              mLastSegmentId, (int)result);
        if (transition.type.isAtEnd())
        {
            mState = BUFFER_ENDING;
            mLastSegmentId = 0;
        }
        return result;
    }
    // Finding no link at a step or bar is normal: the segment plays on, and a later transition may
    // find one. At the end it means that the chain is over.
    if (!next && !transition.type.isAtEnd())
        return KWAV_OK;
    // A segment with a timeline does not jump to itself in mid-play, or it could restart at its
    // own steps and bars. At its end it may follow itself and so loop.
    if (next && next->getId() == mLastSegmentId && next->getTimelineId() && !transition.type.isAtEnd())
        return KWAV_OK;
    if (!next)
    {
        mState = BUFFER_ENDING;
        mLastSegmentId = 0;
        return KWAV_OK;
    }
    return addSegment(transition, next);
}

KWAV_RESULT SegmentBuffer::addSegment(const Transition &transition, Segment *segment)
{
    if (!segment)
        return KWAV_ERR_INCONSISTENT;
    SegmentSlot *previous = getLastSlot();
    uint32_t s = previous->getState();
    // previous is taken before the ring grows. If that slot is occupied, the new last slot is
    // another one and previous is the predecessor; if it is free, it is reused and both are the
    // same slot. A full ring drops the segment without an error and leaves mLastSegmentId alone.
    if (s != SEGMENT_EMPTY && s != 0 && !grow())
    {
        evLog(1, KWAV_HERE, "SegmentBuffer::addSegment", "buffer full, segment %u dropped\n", segment->getId());
        return KWAV_OK;
    }
    SegmentSlot *target = getLastSlot();
    KWAV_RESULT result = target->release();
    if (result != KWAV_OK)
        return result;
    result = target->createAndSchedule(mHelper, previous, transition, segment);
    if (result != KWAV_OK)
        return result;
    mLastSegmentId = segment->getId();
    return KWAV_OK;
}

KWAV_RESULT SegmentBuffer::getPosition(uint32_t *ms)
{
    if (!ms)
        return KWAV_ERR_BAD_ARGUMENT;
    SegmentSlot *front = getFrontSlot();
    // Until the front plays, the pending position is reported, so a caller reads back what it has
    // just set.
    if (front->getState() != SEGMENT_PLAYING)
    {
        *ms = mPendingPosition;
        return KWAV_OK;
    }
    uint64_t time = 0;
    // The DSP clock runs on during a pause, so the pause time is used to keep the position still.
    if (mHelper->isPaused())
        time = mHelper->getPauseTime();
    else
    {
        KWAV_RESULT result = mHelper->getDSPClock(&time);
        if (result != KWAV_OK)
            return result;
    }
    uint64_t position = 0;
    KWAV_RESULT result = front->getPosition(time, &position);
    if (result != KWAV_OK)
        return result;
    *ms = (uint32_t)(mHelper->samplesToSeconds(position) * 1000.0f + 0.5f);
    return KWAV_OK;
}

KWAV_RESULT SegmentBuffer::setPosition(uint32_t ms)
{
    SegmentSlot *front = getFrontSlot();
    if (front->getState() != SEGMENT_PLAYING)
    {
        mPendingPosition = ms;
        return KWAV_OK;
    }
    bool paused = mHelper->isPaused();
    uint64_t now = 0;
    if (paused)
        now = mHelper->getPauseTime();
    else
    {
        KWAV_RESULT result = mHelper->getDSPClock(&now);
        if (result != KWAV_OK)
            return result;
    }
    uint64_t length = 0, current = 0;
    KWAV_RESULT result = front->getLength(&length);
    if (result == KWAV_OK)
        result = front->getPosition(now, &current);
    if (result != KWAV_OK)
        return result;
    uint64_t target = mHelper->secondsToSamples((float)ms / 1000.0f);
    // Keeps the target inside the segment: with length 48000, a target of 60000 becomes 47999. A
    // length of 0 sets no limit.
    if (length && target > length - 1)
        target = length - 1;
    // The unsigned difference wraps and the cast makes it signed: target 1000 from current 4000
    // gives -3000.
    int64_t delta = (int64_t)(target - current);
    evLog(1, KWAV_HERE, "SegmentBuffer::setPosition", "position_dsp = %lld, delta = %lld\n", (long long)target,
          (long long)delta);
    // A running player needs the start latency before moved sounds can be heard; in a pause the
    // clock time of the pause is itself the resume point.
    uint64_t resume = paused ? now : now + mHelper->getStartLatency();
    // The slots get the same delta, so scheduled segments keep their distance from the front one.
    for (uint32_t i = 0; i < mCount; i++)
    {
        result = getSlot(i)->seek(delta, now, resume);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT SegmentBuffer::stopAll()
{
    for (uint32_t i = 0; i < mCount; i++)
    {
        KWAV_RESULT result = getSlot(i)->stop();
        if (result != KWAV_OK)
            return result;
    }
    mLastSegmentId = 0;
    // The buffer is not stopped at once; update drains the slots and then moves on to
    // BUFFER_STOPPED.
    mState = BUFFER_ENDING;
    return KWAV_OK;
}

KWAV_RESULT SegmentBuffer::setPaused(bool paused)
{
    // A repeated pause must not overwrite the pause time, from which the length of the pause is
    // worked out later.
    if (mHelper->isPaused() == paused)
        return KWAV_OK;
    uint64_t clock = 0;
    KWAV_RESULT result = mHelper->getDSPClock(&clock);
    if (result != KWAV_OK)
        return result;
    if (!paused)
    {
        // The resume point lies one start latency ahead. Paused at 5000, with the clock at 9000
        // and a latency of 1000, sound resumes at 10000 and the helper's times shift by 5000.
        uint64_t resume = clock + mHelper->getStartLatency();
        for (uint32_t i = 0; i < mCount; i++)
            getSlot(i)->unpause(resume);
        // Comes after the slots, since resuming a sample instance still reads the helper's old
        // pause time.
        mHelper->shiftTimes((int64_t)(resume - mHelper->getPauseTime()));
    }
    else
    {
        for (uint32_t i = 0; i < mCount; i++)
            getSlot(i)->pause();
        mHelper->setPauseTime(clock);
        evLog(1, KWAV_HERE, "SegmentBuffer::setPaused", "Pausing: time = %lld\n", (long long)clock);
    }
    mHelper->setPaused(paused);
    return KWAV_OK;
}

KWAV_RESULT SegmentBuffer::isStarving(bool *out) const
{
    *out = false;
    for (uint32_t i = 0; i < mCount; i++)
    {
        bool starving = false;
        KWAV_RESULT result = getSlot(i)->isStarving(&starving);
        if (result != KWAV_OK)
            return result;
        // The loop goes on after a starving slot, so an error from a later one is still returned.
        if (starving)
            *out = true;
    }
    return KWAV_OK;
}

bool SegmentBuffer::usesResidentBank(SoundBank *bank) const
{
    for (uint32_t i = 0; i < mCount; i++)
        if (getSlot(i)->usesResidentBank(bank))
            return true;
    return false;
}

uint32_t SegmentBuffer::getCurrentSegmentId() const
{
    Segment *segment = getFrontSlot()->getSegment();
    // 0 stands for no current segment.
    return segment ? segment->getId() : 0;
}

} // namespace KWAV
