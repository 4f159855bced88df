/* A timeline: segments that share one time origin. The run-time fields
 * (start time, instance count, instigator) are kept by the segment
 * instances while they play. */
#ifndef KWAV_MUSICTIMELINE_H
#define KWAV_MUSICTIMELINE_H

#include <stdint.h>

namespace KWAV
{

class Timeline
{
public:
    Timeline() : mId(0), mStartTime(0), mInstanceCount(0), mInstigator(nullptr) {}
    virtual ~Timeline() {}
    uint32_t getId() const { return mId; }

    /* Segment instances joining and leaving the running timeline; the
     * first to join fixes its start time, the instigator's pauses move it. */
    void startInstance(uint64_t time, void *instance);
    void endInstance(void *instance);
    void shift(int64_t delta, void *instance);
    /* Position on the running timeline at the time (0 while none runs). */
    uint64_t getOffset(uint64_t time) const;

protected:
    uint32_t mId;

public:
    uint64_t mStartTime;
    int32_t mInstanceCount;
    void *mInstigator;
};

class CoreTimeline : public Timeline
{
public:
    void init(uint32_t id) { mId = id; }
    void release() {}
};

} // namespace KWAV

#endif
