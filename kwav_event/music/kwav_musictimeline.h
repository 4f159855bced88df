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
