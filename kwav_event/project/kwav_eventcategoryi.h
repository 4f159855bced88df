/* EventCategoryI: one node of the category tree, the mixing tree that the
 * events of every project belong to. Each category owns a low-level channel
 * group under its parent's, and carries a volume, a pitch, pause and mute
 * states and a limit on how many of its events may play at once. The
 * categories of a project file are merged into the tree under "master". */
#ifndef KWAV_EVENTCATEGORYI_H
#define KWAV_EVENTCATEGORYI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"

#include <stdint.h>

namespace KWAV
{

class ChannelGroup;
class EventI;
class File;
class MemoryTracker;

/* Max-playbacks behaviour codes of a category (the low three flag bits). */
enum
{
    CATEGORY_STOP_OLDEST = 0,
    CATEGORY_STOP_NEWEST = 1,
    CATEGORY_STOP_QUIETEST = 2,
    CATEGORY_REFUSE = 3,
    CATEGORY_STOP_QUIETEST_OR_REFUSE = 4
};

class EventCategoryI : public EventCategory, public LinkedListNode
{
public:
    EventCategoryI();
    ~EventCategoryI() override {}

    static EventCategoryI *fromPublic(EventCategory *category) { return static_cast<EventCategoryI *>(category); }
    static EventCategoryI *fromNode(LinkedListNode *node) { return static_cast<EventCategoryI *>(node); }
    EventCategory *toPublic() { return static_cast<EventCategory *>(this); }

    /* The public operations. */
    KWAV_RESULT getInfo(int *index, char **name) override;
    KWAV_RESULT getCategory(const char *name, EventCategory **category) override;
    KWAV_RESULT getCategoryByIndex(int index, EventCategory **category) override;
    KWAV_RESULT getNumCategories(int *numcategories) override;
    KWAV_RESULT getEventByIndex(int index, unsigned int mode, Event **event) override;
    KWAV_RESULT getNumEvents(int *numevents) override;
    KWAV_RESULT getParentCategory(EventCategory **category) override;
    KWAV_RESULT stopAllEvents() override;
    KWAV_RESULT setVolume(float volume) override;
    KWAV_RESULT getVolume(float *volume) override;
    KWAV_RESULT setPitch(float pitch, KWAV_EVENT_PITCHUNITS units) override;
    KWAV_RESULT getPitch(float *pitch, KWAV_EVENT_PITCHUNITS units) override;
    KWAV_RESULT setPaused(bool paused) override;
    KWAV_RESULT getPaused(bool *paused) override;
    KWAV_RESULT setMute(bool mute) override;
    KWAV_RESULT getMute(bool *mute) override;
    KWAV_RESULT getChannelGroup(ChannelGroup **channelgroup) override;
    KWAV_RESULT setUserData(void *userdata) override;
    KWAV_RESULT getUserData(void **userdata) override;
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details) override;

    /* A new category from the memory pool, initialised. */
    static KWAV_RESULT create(const char *file, int line, EventCategoryI **category);
    void init();

    KWAV_RESULT setName(const char *name);
    const char *getName() const { return mName; }
    uint32_t getIndex() const { return mIndex; }
    /* 37 for a null child, 88 for a duplicate name (ignoring case), 43. */
    KWAV_RESULT addCategory(EventCategoryI *child);
    EventCategoryI *findChild(const char *name) const;
    unsigned int getNumChildren() const;
    EventCategoryI *getParent() const { return mParent; }
    LinkedListNode *getEventHead() { return &mEvents; }

    /* One category record and its subtree. Without a parent this is the
     * master category: its name is skipped and its children are merged by
     * name into the tree that exists. */
    KWAV_RESULT load(File *file, unsigned int version, const KWAV_EVENT_LOADINFO *info, EventCategoryI *parent,
                     const char *parentPath, int depth = 0);
    KWAV_RESULT mergeCategory(EventCategoryI *category, bool applyMixing);

    KWAV_RESULT createChannelGroups(EventCategoryI *parent);
    KWAV_RESULT releaseChannelGroups();
    /* Frees the subtree, this category included. */
    KWAV_RESULT release();
    ChannelGroup *getChannelGroupInternal() const { return mChannelGroup; }

    KWAV_RESULT setVolumeFactor(float factor);
    KWAV_RESULT getVolumeFactor(float *factor);
    KWAV_RESULT setPausedInternal(bool paused);
    uint32_t getPauseCount() const { return mPauseCount; }
    uint32_t getMaxPlaybacks() const { return mMaxPlaybacks; }
    uint32_t getBehaviour() const { return mFlags & 7u; }
    /* Playing events of the category, kept by event start and stop. */
    uint16_t getPlaybackCount() const { return mPlaybackCount; }
    void addPlayback(int delta) { mPlaybackCount = (uint16_t)(mPlaybackCount + delta); }
    /* Applies the limit before an event of the category starts: 0 (after
     * stopping a victim when one is needed), 83, or an error. */
    KWAV_RESULT stealForMaxPlaybacks(EventI *newEvent);
    /* The instance the limit would stop, or null when the new event is
     * refused; no instance is touched. */
    KWAV_RESULT chooseMaxPlaybacksVictim(EventI *newEvent, EventI **victim);

    /* Ducking by event queues: each record of the list holds the category
     * at a level while it ducks; the lowest level of them applies on top of
     * the category's own volume, which ducking never changes. */
    void addDuckingRecord(LinkedListNode *link) { link->addBefore(&mDuckingRecords); }
    float getDuckLevel() const;
    /* Sends the volume with the current duck level to the channel group. */
    KWAV_RESULT applyDucking();

    KWAV_RESULT copyFrom(const EventCategoryI *source);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    KWAV_RESULT readRecordFields(File *file, unsigned int version, bool applyMixing, bool isMaster,
                                 uint32_t *subcount);
    template <class F> KWAV_RESULT forEachInstance(F f, bool stopOnPooledFailureOnly);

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
    LinkedListNode mDuckingRecords;
    ChannelGroup *mChannelGroup;
    EventCategoryI *mChildHead;
    EventCategoryI *mParent;
    void *mUserData;
};

} // namespace KWAV

#endif
