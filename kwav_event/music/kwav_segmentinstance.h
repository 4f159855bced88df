/* SegmentInstance: one scheduled playing of one segment, from its start to
 * its end on the DSP clock, with the sample-container instance that plays
 * the sample chosen for it. Segments of one timeline share a time origin:
 * an instance joining a running timeline enters at the matching position
 * (offset) instead of at its beginning. The per-update state machine walks
 * Created -> WaitingForData / Scheduled / Empty -> Playing -> Stopping ->
 * Finished; the segment buffer of the player owns the instances. */
#ifndef KWAV_SEGMENTINSTANCE_H
#define KWAV_SEGMENTINSTANCE_H

#include "music/kwav_musicsegment.h"
#include "music/kwav_playbackhelper.h"

namespace KWAV
{

class SampleContainerInstance;
class Timeline;

enum SegmentInstanceState
{
    SEGMENT_CREATED = 0,
    SEGMENT_WAITING_FOR_DATA = 1,
    SEGMENT_SCHEDULED = 2,
    SEGMENT_PLAYING = 3,
    SEGMENT_EMPTY = 4,
    SEGMENT_STOPPING = 5,
    SEGMENT_FINISHED = 6
};

class SegmentInstance
{
public:
    SegmentInstance()
        : mHelper(nullptr), mSample(nullptr), mSegment(nullptr), mStart(0), mEnd(0), mOffset(0),
          mState(SEGMENT_CREATED), mJoined(false)
    {
    }
    virtual ~SegmentInstance() {}
    virtual KWAV_RESULT init(PlaybackHelper *helper, Segment *segment, SampleContainerInstance *sample);
    /* Leaves the timeline, reports the end of a playing instance, gives the
     * sample back and frees the instance. */
    virtual KWAV_RESULT release();

    static KWAV_RESULT create(SegmentInstance **out);

    KWAV_RESULT schedule(uint64_t time);
    KWAV_RESULT update(SegmentInstance *previous);
    KWAV_RESULT start(SegmentInstance *previous);
    KWAV_RESULT stop();
    KWAV_RESULT setEndTime(uint64_t time);
    KWAV_RESULT getPosition(uint64_t time, uint64_t *out) const;
    KWAV_RESULT getLength(uint64_t *out) const;
    KWAV_RESULT pause();
    KWAV_RESULT unpause(uint64_t time);
    KWAV_RESULT seek(int64_t delta, uint64_t seekTime, uint64_t resumeTime);
    /* The next point inside the look-ahead window at which the next
     * segment may take over; type 0 while none is known. */
    Transition getTransition() const;
    KWAV_RESULT isStarving(bool *out) const;
    bool usesResidentBank(SoundBank *bank) const;

    uint32_t getState() const { return mState; }
    Segment *getSegment() const { return mSegment; }
    SampleContainerInstance *getSampleContainerInstance() const { return mSample; }
    uint64_t getStart() const { return mStart; }
    uint64_t getEnd() const { return mEnd; }
    uint64_t getOffset() const { return mOffset; }

private:
    uint32_t segmentId() const { return mSegment ? mSegment->getId() : 0; }
    /* The segment's timeline; 33 when it names one nobody knows, null and
     * 0 when it names none. */
    KWAV_RESULT findTimeline(Timeline **out) const;
    KWAV_RESULT startTimelineInstance();
    KWAV_RESULT endTimelineInstance();
    void alignToPrevious(SegmentInstance *previous);
    uint32_t openState() const;
    void giveUpSample(KWAV_RESULT why);

    PlaybackHelper *mHelper;
    SampleContainerInstance *mSample;
    Segment *mSegment;
    uint64_t mStart;
    uint64_t mEnd;
    uint64_t mOffset;
    uint32_t mState;
    /* Joined its timeline: only then does it leave it, so the timeline's
     * instance count never drops below the instances on it. */
    bool mJoined;
};

} // namespace KWAV

#endif
