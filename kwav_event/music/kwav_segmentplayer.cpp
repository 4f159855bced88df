/* Segment players; see kwav_segmentplayer.h. */
#include "music/kwav_segmentplayer.h"

#include "music/kwav_beatclock.h"
#include "music/kwav_segmentrepository.h"

#include <new>

namespace KWAV
{

/* How many zero-length segments one next-segment question follows. */
static const int MAX_EMPTY_QUERIES = 10;

KWAV_RESULT SegmentPlayer::create(SegmentPlayer **out)
{
    // Paired with the explicit destructor call and evFree in destroy(). The new player has null
    // pointers only and needs init() before use.
    void *memory = evAlloc(sizeof(SegmentPlayer), KWAV_HERE);
    *out = memory ? new (memory) SegmentPlayer() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

// Builds the channel group first and the buffer last, since the buffer is given the helper. A
// failure after the group exists goes through release(), which gives the group back; the player
// object itself remains for the caller to destroy.
KWAV_RESULT SegmentPlayer::init(System *system, ChannelGroup *parent, uint32_t capacity, MusicSettings *settings)
{
    mSystem = system;
    KWAV_RESULT result = system->createChannelGroup("segment player", &mChannelGroup);
    if (result != KWAV_OK)
        return result;
    if (parent)
        result = parent->addGroup(mChannelGroup);
    if (result == KWAV_OK)
        result = mQueue.init(capacity);
    if (result == KWAV_OK)
        result = mHelper.init(this, settings);
    if (result == KWAV_OK)
        result = mBuffer.init(&mHelper);
    if (result != KWAV_OK)
    {
        release();
        return result;
    }
    // Clocks, query, observer and sync mode are reset here, so their setters take effect only when
    // called after init().
    mSyncClock = mClock = nullptr;
    mQuery = nullptr;
    mObserver = nullptr;
    mSyncMode = 0;
    return KWAV_OK;
}

/* Gives back what init built; the player object stays. */
KWAV_RESULT SegmentPlayer::release()
{
    // The buffer goes first because its instances play on the channel group released below. Later
    // steps run even if an earlier one fails, and the first error is returned.
    KWAV_RESULT result = mBuffer.release();
    mQueue.release();
    if (mChannelGroup)
    {
        KWAV_RESULT released = mChannelGroup->release();
        if (result == KWAV_OK)
            result = released;
        mChannelGroup = nullptr;
    }
    return result;
}

KWAV_RESULT SegmentPlayer::destroy()
{
    KWAV_RESULT result = release();
    this->~SegmentPlayer();
    evFree(this, KWAV_HERE);
    return result;
}

// Clearing comes before markStopped(), which only changes the state and forgets the last segment
// id. From then on update() does nothing until requestStart().
KWAV_RESULT SegmentPlayer::stop()
{
    KWAV_RESULT result = mBuffer.clear();
    mBuffer.markStopped();
    mQueue.clear();
    mHelper.resetFade();
    if (mChannelGroup)
    {
        KWAV_RESULT volume = mChannelGroup->setVolume(1.0f);
        if (result == KWAV_OK)
            result = volume;
    }
    return result;
}

// Unlike stop(), this does not itself touch the queue or the group volume.
KWAV_RESULT SegmentPlayer::stopAfterFade()
{
    mHelper.resetFade();
    return mBuffer.stopAll();
}

KWAV_RESULT SegmentPlayer::update()
{
    if (!isActive())
        return KWAV_OK;
    uint64_t now = 0;
    KWAV_RESULT result = mHelper.getDSPClock(&now);
    if (result != KWAV_OK)
        return result;
    // Has to precede the buffer update, because the instances read this time through the helper
    // and should all see one clock value within an update.
    mHelper.setTime(now);
    result = mHelper.updateFade();
    if (result != KWAV_OK)
        return result;
    result = mBuffer.update();
    if (result != KWAV_OK)
        return result;
    // State 0 means the front slot is empty or its instance was never scheduled; with nothing left
    // to play the player stops itself.
    return mBuffer.isFrontIdle() ? stop() : KWAV_OK;
}

KWAV_RESULT SegmentPlayer::queueSegment(uint32_t segmentId)
{
    SegmentRepository *segments = SegmentRepository::get();
    Segment *segment = segments ? segments->find(segmentId) : nullptr;
    if (!segment)
        return KWAV_ERR_BAD_ARGUMENT;
    mQueue.push(segment);
    return KWAV_OK;
}

void SegmentPlayer::dropLastQueued()
{
    if (!mQueue.isEmpty())
        mQueue.popBack(nullptr);
}

KWAV_RESULT SegmentPlayer::getQueueLength(uint32_t *count) const
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = mQueue.getCount();
    return KWAV_OK;
}

// The answer goes through the queue, so getNextSegment() takes queued and queried segments the
// same way. An id of 0 means no successor and leaves the queue as it was, with success returned.
KWAV_RESULT SegmentPlayer::askQuery(uint32_t current, LinkFilter *filter)
{
    uint32_t next = 0;
    KWAV_RESULT result = mQuery->getNextSegment(current, filter, &next);
    if (result != KWAV_OK || next == 0)
        return result;
    return queueSegment(next);
}

// Success with a null segment means that nothing follows at this transition. The filter must not
// be null when segments are queued.
KWAV_RESULT SegmentPlayer::getNextSegment(Segment **out, LinkFilter *filter)
{
    if (!out)
        return KWAV_ERR_INCONSISTENT;
    KWAV_RESULT result;
    if (!mQueue.isEmpty())
    {
        // Queued segments wait for the end of the current one; at a step or bar point the filter
        // refuses and the queue stays untouched.
        if (!filter->accept(TransitionType(TransitionType::AT_END)))
        {
            *out = nullptr;
            return KWAV_OK;
        }
    }
    else if (mQuery)
    {
        result = askQuery(mBuffer.getLastSegmentId(), filter);
        if (result != KWAV_OK)
            return result;
    }
    Segment *next = nullptr;
    mQueue.popFront(&next);
    Segment *lastEmpty = nullptr;
    int queries = 0;
    // Zero-length segments are passed over, not played: if A is empty and links to B, the query is
    // asked from A and B is returned. The limit counts questions, so two empty segments that link
    // to each other cannot keep this loop going.
    while (next && !(next->getLength() > 0.0f))
    {
        if (mQueue.isEmpty() && mQuery && queries < MAX_EMPTY_QUERIES)
        {
            queries++;
            result = askQuery(next->getId(), filter);
            if (result != KWAV_OK)
                return result;
        }
        lastEmpty = next;
        mQueue.popFront(&next);
    }
    // When only empty segments were found, the last one is returned so that the chain still has a
    // segment to continue from.
    if (!next)
        next = lastEmpty;
    *out = next;
    return KWAV_OK;
}

// Without a sync clock the time passes through unchanged and music starts as soon as the caller's
// time allows.
uint64_t SegmentPlayer::quantizeStart(uint64_t time) const
{
    return mSyncClock ? mSyncClock->quantizeStartTime(time, mSyncMode) : time;
}

KWAV_RESULT SegmentPlayer::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // The object's size already covers the queue, buffer and helper members; below, only what is
    // held outside it is added.
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    if (mChannelGroup)
    {
        KWAV_RESULT result = mChannelGroup->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    return mQueue.getMemoryUsed(tracker);
}

KWAV_RESULT SegmentPlayer::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

} // namespace KWAV
