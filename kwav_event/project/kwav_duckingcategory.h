/* DuckingCategory: one category that an event queue turns down while an
 * entry of the queue plays, and up again when it has finished. The record
 * moves a level linearly over the duck and unduck times, in the queue's
 * update milliseconds; the category applies the lowest level of the records
 * that hold it on top of its own volume, so the host's volume is never
 * overwritten and several queues may duck one category. */
#ifndef KWAV_DUCKINGCATEGORY_H
#define KWAV_DUCKINGCATEGORY_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventCategoryI;
class MemoryTracker;

class DuckingCategory : public LinkedListNode
{
public:
    enum State
    {
        STATE_IDLE = 0,
        STATE_DUCKED = 1,
        STATE_UNDUCKING = 2,
        STATE_DUCKING = 3
    };

    DuckingCategory();
    ~DuckingCategory() override {}

    /* A new record from the memory pool: 43 when there is none. */
    static KWAV_RESULT create(DuckingCategory **record);
    static DuckingCategory *fromNode(LinkedListNode *node) { return static_cast<DuckingCategory *>(node); }
    /* The record a category's list holds through its second node. */
    static DuckingCategory *fromCategoryNode(LinkedListNode *node)
    {
        return static_cast<DuckingCategory *>(node->getData());
    }

    /* Stores the five values, idle; 37 unless the unducked volume is above
     * the ducked one (the values stay stored). On success the record joins
     * the category's list, where it weighs nothing while idle. */
    KWAV_RESULT init(EventCategoryI *category, float duckedVolume, float unduckedVolume, unsigned int duckTime,
                     unsigned int unduckTime);
    /* Leaves the queue's list and the category's (which returns to its
     * volume without this record) and frees the record; 0. */
    KWAV_RESULT release();

    unsigned int getState() const { return mStateWord & 3u; }
    void setState(unsigned int state) { mStateWord = (uint16_t)((mStateWord & ~3u) | (state & 3u)); }
    unsigned int getRemaining() const { return mRemaining; }
    /* The level the record holds its category at while it is not idle. */
    float getLevel() const { return mLevel; }
    bool holdsCategory() const { return getState() != STATE_IDLE; }
    EventCategoryI *getCategory() const { return mCategory; }
    /* The category goes away before the record: the record forgets it. */
    void detachCategory();

    KWAV_RESULT startDucking();
    KWAV_RESULT startUnducking();
    /* One ramp step of the elapsed milliseconds. */
    KWAV_RESULT update(unsigned int elapsed);

    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    KWAV_RESULT applyLevel(float level);

    bool mMemoryTracked;
    EventCategoryI *mCategory;
    float mDuckedVolume;
    float mUnduckedVolume;
    uint32_t mDuckTime;
    uint32_t mUnduckTime;
    uint32_t mRemaining;
    uint16_t mStateWord;
    float mLevel;
    /* Links the record into its category's list of ducking records. */
    LinkedListNode mCategoryLink;
};

} // namespace KWAV

#endif
