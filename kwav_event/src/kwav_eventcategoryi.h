/* EventCategoryI: one node of the category tree. Each category owns a
 * low-level channel group under its parent's. What the event system's
 * initialisation needs is here (the tree, the channel groups, release); the
 * category tree's mixing, lookups and file records extend it. */
#ifndef KWAV_EVENTCATEGORYI_H
#define KWAV_EVENTCATEGORYI_H

#include "kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class ChannelGroup;
class MemoryTracker;

class EventCategoryI : public LinkedListNode
{
public:
    EventCategoryI();
    ~EventCategoryI() override {}

    /* A new category from the memory pool, initialised. */
    static KWAV_RESULT create(const char *file, int line, EventCategoryI **category);
    void init();

    KWAV_RESULT setName(const char *name);
    const char *getName() const { return mName; }
    KWAV_RESULT addCategory(EventCategoryI *child);
    EventCategoryI *findChild(const char *name) const;
    unsigned int getNumChildren() const;
    EventCategoryI *getParent() const { return mParent; }
    LinkedListNode *getEventHead() { return &mEvents; }

    KWAV_RESULT createChannelGroups(EventCategoryI *parent);
    KWAV_RESULT releaseChannelGroups();
    /* Frees the subtree, this category included. */
    KWAV_RESULT release();
    ChannelGroup *getChannelGroupInternal() const { return mChannelGroup; }
    /* The subtree: each category, its name and its channel group. */
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    KWAV_RESULT inheritMute(bool mute);

    bool mMemoryCounted;
    char *mName;
    uint32_t mIndex;
    bool mPaused;
    uint32_t mPauseCount;
    bool mMute;
    float mVolume;
    float mVolumeFactor;
    float mPitch;
    uint32_t mMaxPlaybacks;
    uint16_t mPlaybackCount;
    uint32_t mFlags;
    LinkedListNode mEvents;
    ChannelGroup *mChannelGroup;
    EventCategoryI *mChildHead;
    EventCategoryI *mParent;
    void *mUserData;
};

} // namespace KWAV

#endif
