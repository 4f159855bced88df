/* The channel timing of a sample-container instance; see
 * kwav_samplecontainerinstance.h. A channel that has gone (stolen, or
 * ended by itself) is skipped without error. */
#include "music/kwav_samplecontainerinstance.h"

#include "system/kwav_eventbase.h"

namespace KWAV
{

/* Bank flags of samples held in memory, which are positioned on the
 * channel; a streamed sample is opened at its offset instead. */
static const uint32_t RESIDENT_BANK_TYPES = 0x100 | 0x200;

// Probes the handle with a harmless query: a channel that no longer answers getMode counts as
// gone. The mode itself is not used.
bool SampleContainerInstance::isChannelValid(Channel *channel) const
{
    KWAV_MODE mode = 0;
    return channel && channel->getMode(&mode) == KWAV_OK;
}

// The channel takes the 64-bit clock time as two 32-bit halves, high word first: 0x100000005 goes
// out as 1 and 5. The channel is not tested here, so callers must have one.
void SampleContainerInstance::setDelay(KWAV_DELAYTYPE type, uint64_t time)
{
    mChannel->setDelay(type, (unsigned int)(time >> 32), (unsigned int)time);
}

/* A channel keeps its end on the moved schedule, or it would stop early
 * after a pause or a seek. */
void SampleContainerInstance::moveCutOff()
{
    // The flag says that start or setEndTime has set an end; before that there is none to move.
    if (mCutOff)
        setDelay(KWAV_DELAYTYPE_DSPCLOCK_END, mEnd);
}

// Rounds to the nearest millisecond: at an output rate of 48000, 36 samples are 0.75 ms and give
// 1. Without a helper there is no rate to convert by, and the result is 0.
uint32_t SampleContainerInstance::samplesToMs(uint64_t samples) const
{
    return mHelper ? (uint32_t)(mHelper->samplesToSeconds(samples) * 1000.0f + 0.5f) : 0;
}

KWAV_RESULT SampleContainerInstance::prepare(uint64_t start, uint64_t end, uint64_t offset)
{
    mStart = start;
    mEnd = end;
    mOffset = offset;
    // The sound is made ready at the offset so that start can play it from there; start passes the
    // times again and overwrites these.
    return cache(mHelper, samplesToMs(offset));
}

KWAV_RESULT SampleContainerInstance::start(uint64_t start, uint64_t end, uint64_t offset, uint32_t segmentId)
{
    mStart = start;
    mEnd = end;
    mOffset = offset;
    KWAV_RESULT result = play(mHelper, &mChannel);
    if (result != KWAV_OK)
        return result;
    // play may succeed without giving a channel. The timing is then skipped, and update can report
    // the instance as starving once its start time has passed.
    if (mChannel)
    {
        uint32_t type = 0;
        result = getBankType(&type);
        if (result != KWAV_OK)
            return result;
        if (type & RESIDENT_BANK_TYPES)
        {
            uint32_t length = 0;
            result = getLength(&length, KWAV_TIMEUNIT_MS);
            if (result != KWAV_OK)
                return result;
            uint32_t ms = samplesToMs(offset);
            // Keeps the position inside the sample: with a length of 500 ms, an offset of 700 ms
            // is set as 499. An unknown or zero length gives position 0.
            uint32_t last = length ? length - 1 : 0;
            result = mChannel->setPosition(ms < last ? ms : last, KWAV_TIMEUNIT_MS);
            if (result != KWAV_OK)
                return result;
        }
        // The sound begins where its offset falls on the clock, not at the segment's start: start
        // 1000 with offset 200 is heard from 1200, 200 samples into the segment.
        setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, start + offset);
        /* The segment's end is where its sound ends, to the frame: a
         * sample longer than its segment would otherwise sound on until
         * the update after the end, over the next segment. */
        mCutOff = true;
        setDelay(KWAV_DELAYTYPE_DSPCLOCK_END, end);
        // Comes after the position and both clock times, so that the channel is let go with its
        // schedule in place. If the helper is paused, the channel stays paused until unpause.
        result = mChannel->setPaused(mHelper && mHelper->isPaused());
        if (result != KWAV_OK)
            return result;
    }
    return mHelper ? mHelper->channelStarted(segmentId, mChannel) : KWAV_OK;
}

KWAV_RESULT SampleContainerInstance::stop(uint32_t segmentId)
{
    if (isChannelValid(mChannel))
    {
        KWAV_RESULT result = mChannel->stop();
        if (result != KWAV_OK)
            return result;
    }
    // Reported even when the channel had already gone, so the helper still hears that this
    // segment's channel is done.
    return mHelper ? mHelper->channelStopped(segmentId, mChannel) : KWAV_OK;
}

KWAV_RESULT SampleContainerInstance::pause()
{
    evLog(1, KWAV_HERE, "SampleContainerInstance::pause", "Pausing\n");
    return isChannelValid(mChannel) ? mChannel->setPaused(true) : KWAV_OK;
}

KWAV_RESULT SampleContainerInstance::unpause(uint64_t time)
{
    evLog(1, KWAV_HERE, "SampleContainerInstance::unpause", "Unpausing: this = %p, unpause_time = %lld, start_time = %lld\n",
          (void *)this, (long long)time, (long long)mStart);
    // Without a helper the pause counts as having no length, so delta is 0 and the times stay put.
    uint64_t pauseTime = mHelper ? mHelper->getPauseTime() : time;
    uint64_t delta = time - pauseTime;
    if (isChannelValid(mChannel))
    {
        if (pauseTime < mStart + mOffset)
        {
            /* Paused before the sample began: only its start moves. */
            uint64_t delay = mStart + mOffset + delta;
            setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, delay);
            evLog(1, KWAV_HERE, "SampleContainerInstance::unpause",
                  "Unpausing (start_time > pause_time): this = %p, delay = %lld\n", (void *)this, (long long)delay);
        }
        else
        {
            /* Paused while playing: it goes on from where the channel is,
             * from the resume time on. */
            float frequency = 0.0f;
            unsigned int position = 0;
            KWAV_RESULT result = getDefaultFrequency(&frequency);
            if (result == KWAV_OK)
                result = mChannel->getPosition(&position, KWAV_TIMEUNIT_PCM);
            if (result != KWAV_OK)
                return result;
            uint64_t played = pauseTime - mStart;
            // The position is in the sample's own frames and is converted to output samples before
            // it is compared with the clock. With no usable frequency, heard equals played and the
            // channel resumes exactly at time.
            uint64_t heard = frequency > 0.0f ? mHelper->secondsToSamples((float)position / frequency) : played;
            // Puts the frame the channel stands on at its place after the shifted start. With
            // start 1000, pause 1500 and resume 2000, played is 500; if the channel has already
            // read 512, it goes on at 2012, which is the new start 1500 plus 512.
            uint64_t delay = time + heard - played;
            setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, delay);
            evLog(1, KWAV_HERE, "SampleContainerInstance::unpause",
                  "Unpausing (start_time <= pause_time): this = %p, delay = %lld\n", (void *)this, (long long)delay);
        }
    }
    // The times move by the length of the pause even if the channel has gone, and before
    // moveCutOff, which sends the new mEnd.
    mStart += delta;
    mEnd += delta;
    if (isChannelValid(mChannel))
    {
        moveCutOff();
        return mChannel->setPaused(false);
    }
    return KWAV_OK;
}

KWAV_RESULT SampleContainerInstance::seek(int64_t delta, uint64_t seekTime, uint64_t resumeTime)
{
    evLog(1, KWAV_HERE, "SampleContainerInstance::seek", "delta = %lld, seek_time = %lld, min_delay = %lld, outputrate = %ld\n",
          (long long)delta, (long long)seekTime, (long long)resumeTime, (long)(mHelper ? mHelper->getOutputRate() : 0));
    if (seekTime > resumeTime)
        return KWAV_ERR_INCONSISTENT;
    if (!isChannelValid(mChannel))
        return KWAV_OK;
    // The time between the seek and the moment sound can resume; the schedule is pushed back by it
    // so that no part of the segment is lost.
    uint64_t gap = resumeTime - seekTime;
    if (seekTime < mStart)
    {
        // The sound has not begun, so its start moves and its position does not. With start 5000,
        // seek at 4000, resume at 4100 and delta 300, it begins at 4800; a result before the
        // resume time is raised to it.
        uint64_t t = mStart - (uint64_t)delta + gap;
        uint64_t delay = t < resumeTime ? resumeTime : t;
        setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, delay);
        evLog(1, KWAV_HERE, "SampleContainerInstance::seek", "setting channel delay to %lld\n", (long long)delay);
    }
    else
    {
        uint64_t played = seekTime - mStart;
        // A jump back past the beginning stops at 0: 300 samples played with a delta of -500 gives
        // 0.
        uint64_t p = (delta < 0 && (uint64_t)(-delta) > played) ? 0 : played + (uint64_t)delta;
        uint32_t length = 0;
        float frequency = 0.0f;
        KWAV_RESULT result = getLength(&length, KWAV_TIMEUNIT_PCM);
        if (result == KWAV_OK)
            result = getDefaultFrequency(&frequency);
        if (result != KWAV_OK)
            return result;
        // Goes from output samples through seconds to the sample's own frames: 24000 samples at an
        // output rate of 48000 are half a second, or frame 22050 of a 44100 Hz sample.
        uint32_t position = (uint32_t)(mHelper->samplesToSeconds(p) * frequency + 0.5f);
        uint32_t last = length ? length - 1 : 0;
        if (position > last)
        {
            evLog(1, KWAV_HERE, "SampleContainerInstance::seek",
                  "position > length - 1 (position = %d, length - 1 = %d, delta = %lld)\n", (int)position, (int)last,
                  (long long)delta);
            position = last;
        }
        result = mChannel->setPosition(position, KWAV_TIMEUNIT_PCM);
        if (result != KWAV_OK)
            return result;
        setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, resumeTime);
        evLog(1, KWAV_HERE, "SampleContainerInstance::seek", "setting channel delay to %lld\n", (long long)resumeTime);
    }
    // Seeking forward makes the start earlier. With start 1000, seek at 3000, resume at 3200 and
    // delta 500, the start becomes 700; at 3200 the segment is then 2500 in, the 2000 played plus
    // 500. A negative delta works through unsigned wrap-around.
    mStart = mStart - (uint64_t)delta + gap;
    mEnd = mEnd - (uint64_t)delta + gap;
    moveCutOff();
    return KWAV_OK;
}

KWAV_RESULT SampleContainerInstance::setEndTime(uint64_t time)
{
    // An end before the start is raised to the start, so the span is never negative.
    mEnd = time > mStart ? time : mStart;
    mCutOff = true;
    if (isChannelValid(mChannel))
        setDelay(KWAV_DELAYTYPE_DSPCLOCK_END, mEnd);
    return KWAV_OK;
}

KWAV_RESULT SampleContainerInstance::update()
{
    KWAV_RESULT result = updateState(&mOpenState, &mStarving);
    if (result != KWAV_OK)
        return result;
    // Comes after updateState, which writes the same flag: an instance past its start with no
    // channel and a non-zero open state is starving whatever the subclass said.
    if (!mChannel && mHelper && mHelper->getTime() > mStart && mOpenState != 0)
        mStarving = true;
    return KWAV_OK;
}

void SampleContainerInstance::getOpenState(uint32_t *openState, bool *starving) const
{
    if (openState)
        *openState = mOpenState;
    if (starving)
        *starving = mStarving;
}

KWAV_RESULT SampleContainerInstance::release(PlaybackHelper *helper)
{
    KWAV_RESULT result = releaseSound(helper);
    setPlayModeState(nullptr);
    if (isChannelValid(mChannel))
    {
        KWAV_RESULT stopped = mChannel->stop();
        if (result == KWAV_OK)
            result = stopped;
    }
    mChannel = nullptr;
    // Frees the object itself, so the result is kept in a local and no member may be used
    // afterwards.
    destroy();
    return result;
}

} // namespace KWAV
