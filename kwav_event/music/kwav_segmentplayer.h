/* SegmentPlayer: plays music as a gapless chain of segments on its own
 * channel group ("segment player"). Segments the engine queues wait in its
 * queue; otherwise, when the current segment reaches a transition point
 * inside the look-ahead window, the player asks the engine (its query) which
 * segment follows and schedules it sample-exactly on the DSP clock. Its
 * segment buffer is a ring of four slots: the instance playing now and the
 * ones scheduled after it. */
#ifndef KWAV_SEGMENTPLAYER_H
#define KWAV_SEGMENTPLAYER_H

#include "music/kwav_musicobserver.h"
#include "music/kwav_playbackhelperi.h"
#include "music/kwav_segmentinstance.h"

namespace KWAV
{

// Declares a player that keeps a short chain of scheduled segments running and finds what follows.
// SegmentPlayer holds its queue, ring buffer and helper by value; the buffer keeps segment
// instances in slots, and the helper supplies them with time and settings. Control runs from
// SegmentPlayer::update() into the buffer, while getNextSegment() chooses a successor from the
// queue or the query. init() must come first, then requestStart() makes update() act, until an
// idle front slot returns the player to stopped.
struct BeatClock;

// A place in the ring that may be empty. The inline calls accept an empty slot and answer with
// success, 0, null or false, so the buffer can treat its slots alike without testing them first.
class SegmentSlot
{
public:
    SegmentSlot() : mInstance(nullptr) {}
    // Forgets the pointer without freeing the instance, so the instance must already be released
    // or held elsewhere.
    void clear() { mInstance = nullptr; }
    KWAV_RESULT release();
    KWAV_RESULT update(SegmentSlot *previous);
    KWAV_RESULT createAndSchedule(PlaybackHelper *helper, SegmentSlot *previous, const Transition &transition,
                                  Segment *segment);
    KWAV_RESULT stop() { return mInstance ? mInstance->stop() : KWAV_OK; }
    // An empty slot gives 0, the same value as SEGMENT_CREATED; an instance that has been
    // scheduled has a different state.
    uint32_t getState() const { return mInstance ? mInstance->getState() : 0; }
    Segment *getSegment() const { return mInstance ? mInstance->getSegment() : nullptr; }
    uint64_t getStartTime() const { return mInstance ? mInstance->getStart() : 0; }
    KWAV_RESULT getPosition(uint64_t time, uint64_t *out) const;
    KWAV_RESULT getLength(uint64_t *out) const;
    KWAV_RESULT pause() { return mInstance ? mInstance->pause() : KWAV_OK; }
    KWAV_RESULT unpause(uint64_t time) { return mInstance ? mInstance->unpause(time) : KWAV_OK; }
    KWAV_RESULT seek(int64_t delta, uint64_t seekTime, uint64_t resumeTime)
    {
        return mInstance ? mInstance->seek(delta, seekTime, resumeTime) : KWAV_OK;
    }
    KWAV_RESULT isStarving(bool *out) const;
    // A default transition, whose type is 0, stands for an empty slot and reads as no transition
    // known.
    Transition getTransition() const { return mInstance ? mInstance->getTransition() : Transition(); }
    bool usesResidentBank(SoundBank *bank) const { return mInstance && mInstance->usesResidentBank(bank); }
    SegmentInstance *getInstance() const { return mInstance; }

private:
    SegmentInstance *mInstance;
};

// The stopped state is the only one in which isActive() is false, and so the only one in which
// SegmentPlayer::update() returns at once.
enum SegmentBufferState
{
    BUFFER_RUNNING = 0,
    BUFFER_STOPPED = 1,
    BUFFER_START_PENDING = 2,
    BUFFER_ENDING = 3
};

// A ring addressed by mHead and mCount, where slot 0 is the front and slot mCount - 1 the newest.
// The slots are members, so addresses from getSlot() stay valid as long as the buffer, though the
// instance behind one can change.
class SegmentBuffer
{
public:
    static const uint32_t SLOTS = 4;
    // The count begins at 1, not 0: the front slot exists even while empty, so getFrontSlot() and
    // getLastSlot() work before anything is scheduled.
    SegmentBuffer() : mHead(0), mCount(1), mState(BUFFER_STOPPED), mLastSegmentId(0), mHelper(nullptr), mPendingPosition(0) {}
    KWAV_RESULT init(PlaybackHelperI *helper);
    KWAV_RESULT release() { return clear(); }
    KWAV_RESULT clear();
    KWAV_RESULT update();
    KWAV_RESULT setPaused(bool paused);
    KWAV_RESULT setPosition(uint32_t ms);
    KWAV_RESULT getPosition(uint32_t *ms);
    KWAV_RESULT stopAll();
    // Only changes the state; this makes the buffer active, and the work itself happens in later
    // updates.
    void requestStart() { mState = BUFFER_START_PENDING; }
    // Does not release any instance, which is why SegmentPlayer::stop() calls clear() beforehand.
    // Resetting the id makes the next query start from segment 0 and not from the music played
    // before.
    void markStopped()
    {
        mLastSegmentId = 0;
        mState = BUFFER_STOPPED;
    }
    void markEnding() { mState = BUFFER_ENDING; }
    bool isActive() const { return mState != BUFFER_STOPPED; }
    bool isFrontIdle() const { return getFrontSlot()->getState() == 0; }
    KWAV_RESULT isStarving(bool *out) const;
    bool usesResidentBank(SoundBank *bank) const;
    uint32_t getCurrentSegmentId() const;
    uint32_t getLastSegmentId() const { return mLastSegmentId; }
    uint32_t getState() const { return mState; }
    uint32_t getCount() const { return mCount; }
    // Wraps around the ring: with mHead 3, index 2 lands in slot 1. The index is not checked
    // against mCount, and the cast lets const methods hand out slots that can be changed.
    SegmentSlot *getSlot(uint32_t i) const { return const_cast<SegmentSlot *>(&mSlots[(mHead + i) % SLOTS]); }
    SegmentSlot *getFrontSlot() const { return getSlot(0); }
    // Needs mCount to be at least 1, as 0 would wrap the unsigned index. With mHead 3 and mCount 2
    // this is slot 0.
    SegmentSlot *getLastSlot() const { return getSlot(mCount - 1); }

private:
    bool grow();
    KWAV_RESULT popFront();
    KWAV_RESULT queueNextSegment();
    KWAV_RESULT addSegment(const Transition &transition, Segment *segment);

    SegmentSlot mSlots[SLOTS];
    uint32_t mHead;
    uint32_t mCount;
    uint32_t mState;
    // The segment that the next query is asked to continue from; 0 after a stop.
    uint32_t mLastSegmentId;
    PlaybackHelperI *mHelper;
    uint32_t mPendingPosition;
};

// Owns its channel group, which release() gives back. The system, clocks, query and observer are
// plain pointers that it does not release, so they have to outlive their use here.
class SegmentPlayer
{
public:
    SegmentPlayer()
        : mTracked(false), mSystem(nullptr), mChannelGroup(nullptr), mSyncClock(nullptr), mClock(nullptr), mSyncMode(0),
          mQuery(nullptr), mObserver(nullptr)
    {
    }
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    virtual ~SegmentPlayer() {}

    static KWAV_RESULT create(SegmentPlayer **out);
    KWAV_RESULT init(System *system, ChannelGroup *parent, uint32_t capacity, MusicSettings *settings);
    /* Stops, releases what the player holds and frees it. */
    KWAV_RESULT destroy();
    KWAV_RESULT release();
    void requestStart() { mBuffer.requestStart(); }
    /* Releases every instance, clears the queue and the fade and puts the
     * group's volume back to 1. */
    KWAV_RESULT stop();
    KWAV_RESULT stopAfterFade();
    KWAV_RESULT update();
    KWAV_RESULT setPosition(uint32_t ms) { return mBuffer.setPosition(ms); }
    KWAV_RESULT getPosition(uint32_t *ms) { return mBuffer.getPosition(ms); }
    KWAV_RESULT queueSegment(uint32_t segmentId);
    // Affects waiting segments only; those already in the buffer play on.
    void clearQueue() { mQueue.clear(); }
    void dropLastQueued();
    KWAV_RESULT getQueueLength(uint32_t *count) const;
    KWAV_RESULT getNextSegment(Segment **out, LinkFilter *filter);
    uint64_t quantizeStart(uint64_t time) const;
    // Asks whether there is anything to play, whereas isActive() asks for the buffer's state.
    // Right after requestStart() with an empty queue, both can be true.
    bool isIdle() const { return mBuffer.isFrontIdle() && mQueue.isEmpty(); }
    bool isActive() const { return mBuffer.isActive(); }
    KWAV_RESULT setPaused(bool paused) { return mBuffer.setPaused(paused); }
    KWAV_RESULT isStarving(bool *out) const { return mBuffer.isStarving(out); }
    uint32_t getCurrentSegmentId() const { return mBuffer.getCurrentSegmentId(); }
    bool usesResidentBank(SoundBank *bank) const { return mBuffer.usesResidentBank(bank); }
    void setFadingOut(bool on) { mHelper.setFadingOut(on); }
    void setFadingIn(bool on) { mHelper.setFadingIn(on); }

    System *getSystem() const { return mSystem; }
    ChannelGroup *getChannelGroup() const { return mChannelGroup; }
    void setClock(BeatClock *clock) { mClock = clock; }
    BeatClock *getClock() const { return mClock; }
    // This is the clock quantizeStart() aligns to, together with the sync mode; the one from
    // setClock() plays no part there. Null switches the alignment off.
    void setSyncClock(BeatClock *clock) { mSyncClock = clock; }
    BeatClock *getSyncClock() const { return mSyncClock; }
    void setSyncMode(uint32_t mode) { mSyncMode = mode; }
    // May be null; then only queued segments follow one another.
    void setQuery(MusicQuery *query) { mQuery = query; }
    void setObserver(MusicObserver *observer) { mObserver = observer; }
    MusicObserver *getObserver() const { return mObserver; }
    PlaybackHelperI *getHelper() { return &mHelper; }
    const SegmentBuffer *getBuffer() const { return &mBuffer; }

private:
    KWAV_RESULT askQuery(uint32_t current, LinkFilter *filter);

    bool mTracked;
    System *mSystem;
    ChannelGroup *mChannelGroup;
    SegmentQueue mQueue;
    SegmentBuffer mBuffer;
    PlaybackHelperI mHelper;
    BeatClock *mSyncClock;
    BeatClock *mClock;
    uint32_t mSyncMode;
    MusicQuery *mQuery;
    MusicObserver *mObserver;
};

} // namespace KWAV

#endif
