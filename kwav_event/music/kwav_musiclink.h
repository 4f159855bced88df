/* A link: a possible continuation from a segment to endsegmentid, taken
 * when its condition holds, at the boundary its transition type allows.
 * Which segments a link leaves is kept by the link repository's lists. */
#ifndef KWAV_MUSICLINK_H
#define KWAV_MUSICLINK_H

#include "music/kwav_musiccondition.h"
#include "music/kwav_musictypes.h"

namespace KWAV
{

class Link
{
public:
    Link() : mId(0) {}
    virtual ~Link() {}
    virtual uint32_t getEndSegmentId() = 0;
    /* The link's own handle; the caller copies it. */
    virtual const Condition *getCondition() = 0;
    virtual TransitionType getTransitionType() = 0;
    uint32_t getId() const { return mId; }

protected:
    uint32_t mId;
};

class CoreLink : public Link
{
public:
    CoreLink() : mEndSegmentId(0) {}
    uint32_t getEndSegmentId() override { return mEndSegmentId; }
    const Condition *getCondition() override { return &mCondition; }
    TransitionType getTransitionType() override { return mTransition; }
    void init(uint32_t id, uint32_t endSegmentId, const Condition &condition, TransitionType transition)
    {
        mId = id;
        mEndSegmentId = endSegmentId;
        mCondition = condition;
        mTransition = transition;
    }
    void release() { mCondition = Condition(); }

private:
    uint32_t mEndSegmentId;
    Condition mCondition;
    TransitionType mTransition;
};

} // namespace KWAV

#endif
