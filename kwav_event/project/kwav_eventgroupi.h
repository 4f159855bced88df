/* EventGroupI: a named folder of a project. It holds event templates (the
 * info-only events read from the project file, each with its instances),
 * user properties and subgroups to any depth; it keeps the list of sample
 * banks its own events use, and loads and frees the data of its events. */
#ifndef KWAV_EVENTGROUPI_H
#define KWAV_EVENTGROUPI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"
#include "load/kwav_lookupref.h"
#include "project/kwav_groupeventindex.h"

#include <atomic>
#include <stdint.h>

namespace KWAV
{

class EventI;
class EventMemPool;
class EventProjectI;
class File;
class MemoryTracker;
class SoundBank;
class UserProperty;

/* The group's flags word: set while some instance of its events plays. */
static const uint32_t EVENTGROUP_FLAG_PLAYING = 0x1000;
/* Distinct sample banks the events of one group may use. */
static const uint32_t EVENTGROUP_MAX_BANKS = 256;

class EventGroupI : public EventGroup, public LinkedListNode
{
public:
    EventGroupI();
    ~EventGroupI() override {}

    static EventGroupI *fromPublic(EventGroup *group) { return static_cast<EventGroupI *>(group); }
    /* A list walk never yields a null node: the cast goes through a
     * reference so that it carries no null branch, which the optimiser
     * would otherwise follow into reads at a small offset from null. */
    static EventGroupI *fromNode(LinkedListNode *node) { return &static_cast<EventGroupI &>(*node); }
    static EventGroup *toPublic(EventGroupI *group) { return group ? static_cast<EventGroup *>(group) : nullptr; }

    /* The public operations. */
    KWAV_RESULT getInfo(int *index, char **name) override;
    KWAV_RESULT loadEventData(KWAV_EVENT_RESOURCE resource, unsigned int mode) override;
    KWAV_RESULT freeEventData(Event *event, bool waituntilready) override;
    KWAV_RESULT getGroup(const char *name, bool cacheevents, EventGroup **group) override;
    KWAV_RESULT getGroupByIndex(int index, bool cacheevents, EventGroup **group) override;
    KWAV_RESULT getParentGroup(EventGroup **group) override;
    KWAV_RESULT getParentProject(EventProject **project) override;
    KWAV_RESULT getNumGroups(int *numgroups) override;
    KWAV_RESULT getEvent(const char *name, unsigned int mode, Event **event) override;
    KWAV_RESULT getEventByIndex(int index, unsigned int mode, Event **event) override;
    KWAV_RESULT getNumEvents(int *numevents) override;
    KWAV_RESULT getProperty(const char *propertyname, void *value) override;
    KWAV_RESULT getPropertyByIndex(int propertyindex, void *value) override;
    KWAV_RESULT getNumProperties(int *numproperties) override;
    KWAV_RESULT getState(unsigned int *state) override;
    KWAV_RESULT setUserData(void *userdata) override;
    KWAV_RESULT getUserData(void **userdata) override;
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details) override;

    /* Every field to 0 or null; the lists stay empty. */
    void init();

    const char *getName() const { return mName.get(); }
    void setName(const char *name)
    {
        mName.set((char *)name);
        mHashedName = nullptr;
    }
    LookupRefT<char> *getNameRef() { return &mName; }
    /* A case-folded key of the name (groupNameHash), kept for the name it
     * was taken from with the name's length: a path lookup turns most
     * sibling groups away by it. */
    uint32_t getNameHash() { return getName() == mHashedName ? mNameHash : hashName(); }
    /* The length and three case-folded characters (first, middle, last):
     * O(1) to take, and siblings named in a series ("Doors01", "Doors02")
     * already differ in it. */
    static uint32_t groupNameHash(const char *name, size_t length)
    {
        if (!length)
            return 0;
        return (uint32_t)length << 24 ^ foldChar(name[0]) << 16 ^ foldChar(name[length / 2]) << 8 ^
               foldChar(name[length - 1]);
    }
    static uint32_t foldChar(char c)
    {
        return (uint32_t)(unsigned char)(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    /* The group of a list (subgroups, or a project's top groups) whose name
     * is the segment's length bytes ignoring case; the first in the list. */
    static EventGroupI *matchSegment(LinkedListNode *head, const char *segment, size_t length);
    uint32_t getIndex() const { return mIndex; }
    void setIndex(uint32_t index) { mIndex = index; }
    EventProjectI *getProject() const { return mProject; }
    void setProject(EventProjectI *project) { mProject = project; }
    EventGroupI *getParentGroup() const { return mParentGroup; }
    void setParentGroup(EventGroupI *parent) { mParentGroup = parent; }
    uint32_t getFlags() const { return mFlags; }

    /* Playing instances of the group's own events, kept by event start and
     * stop; the group's playing flag follows it. */
    int getPlayingCount() const { return mPlayingCount; }
    void addPlaying(int delta);

    /* Sample-bank loads queued for the group or one of its subgroups. The
     * host and the load workers change it, so every change is one atomic
     * step on the group and on each ancestor; it never goes below 0. */
    void addPendingLoads(int delta);
    int getPendingLoads() const { return mPendingLoads.load(std::memory_order_acquire); }
    /* The result of the group's last queued load (a worker writes it). */
    void setLoadResult(KWAV_RESULT result) { mLoadResult.store((int)result, std::memory_order_release); }
    KWAV_RESULT getLoadResult() const { return (KWAV_RESULT)mLoadResult.load(std::memory_order_acquire); }

    /* Subgroups (EventGroupI nodes), event templates (EventI nodes) and user
     * properties (UserProperty nodes), in file order. */
    LinkedListNode *getSubgroupHead() { return &mSubgroups; }
    LinkedListNode *getEventHead() { return &mEvents; }
    /* Instance selection (kwav_eventgroupi_instances.cpp). getEventInstance
     * turns a template of this group into a playable instance (a free one,
     * else one stolen by the template's playback-limit rule) and hands out
     * its handle; 83 when the rule refuses. */
    KWAV_RESULT getEventInstance(EventI *eventTemplate, Event **handle, unsigned int mode);
    /* The instance a full template (or, pooled, the full project pool) gives
     * up; 83 and a null out when none qualifies. */
    KWAV_RESULT stealInstance(EventI *eventTemplate, EventI **instance, bool pooled);
    /* The missing instances of a template, or of every template of this
     * group's own list when it is null. */
    KWAV_RESULT createInstances(EventI *eventTemplate);
    KWAV_RESULT createInstance(EventI *eventTemplate, EventI **slot);
    LinkedListNode *getPropertyHead() { return &mProperties; }

    KWAV_RESULT addGroup(EventGroupI *subgroup);
    KWAV_RESULT addEvent(EventI *eventTemplate);
    /* The template at a path relative to this group (case ignored), and the
     * group that owns it; 89 when nothing matches. At a '/' in a group
     * without subgroups the slash is part of the event's name. */
    KWAV_RESULT findEvent(const char *path, EventI **eventTemplate, EventGroupI **owner);
    EventGroupI *findGroup(const char *path);
    /* The group at a path of length bytes below this one (not NUL-ended):
     * the answers of getGroup without instances, 37 where it gives 37. */
    KWAV_RESULT findGroupPath(const char *path, size_t length, EventGroupI **found);
    EventGroupI *getGroupAt(int index);

    /* Sample banks of the group's own events (distinct, first-seen order)
     * and, per bank, the distinct subsound indices ended by 0xFFFFFFFF;
     * the subgroups build their own. */
    KWAV_RESULT buildBankList();
    int getNumBanks() const { return mBankCount; }
    SoundBank **getBanks() const { return mBanks; }
    uint32_t **getSubsoundLists() const { return mSubsoundLists; }
    int getNumSoundBanks() const { return mBankCount; }
    SoundBank **getSoundBanks() const { return mBanks; }
    /* Puts lists in place as buildBankList would (the group's release
     * frees them). */
    void setSoundBanks(int count, SoundBank **banks, uint32_t **lists)
    {
        mBankCount = count;
        mBanks = banks;
        mSubsoundLists = lists;
    }

    /* instancesMade: the caller has just made the template's instances
     * (the hand-out), so there are none to make. */
    KWAV_RESULT loadEventDataInternal(unsigned int resource, unsigned int mode, EventI *event,
                                      bool instancesMade = false);
    KWAV_RESULT freeEventDataInternal(EventI *event, bool force, bool useGivenInstance);
    KWAV_RESULT releaseEventInstances(EventI *event, bool force);
    KWAV_RESULT unloadSoundBanks(EventI *eventTemplate);
    KWAV_RESULT release(EventMemPool *pool, bool freeSelf);

    /* One group record of the project file, its subgroups and its event
     * templates; counter is the loader's running event-table index. */
    KWAV_RESULT load(File *file, unsigned int version, const KWAV_EVENT_LOADINFO *info, uint32_t *counter,
                     int depth = 0);

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    KWAV_RESULT loadTemplate(File *file, unsigned int version, const KWAV_EVENT_LOADINFO *info, uint32_t *counter);
    KWAV_RESULT readTemplateFields(File *file, unsigned int version, EventI *event);
    KWAV_RESULT readTemplateCategories(File *file, unsigned int version, EventI *event);
    KWAV_RESULT readName(File *file, unsigned int version, LookupRefT<char> *name, const char *function);
    uint32_t hashName();
    KWAV_RESULT releaseTemplates(EventMemPool *pool);
    void freeBankLists();
    UserProperty *getPropertyAt(int index);

    bool mMemoryCounted;
    LookupRefT<char> mName;
    const char *mHashedName;
    uint32_t mNameHash;
    size_t mNameLength;
    uint32_t mIndex;
    uint32_t mFlags;
    int16_t mPlayingCount;
    std::atomic<int> mPendingLoads; // kept within 0..32767, as a 16-bit count
    std::atomic<int> mLoadResult;
    EventGroupI *mParentGroup;
    EventProjectI *mProject;
    LinkedListNode mSubgroups;
    LinkedListNode mEvents;
    GroupEventIndex mEventIndex;
    LinkedListNode mProperties;
    EventGroupI *mSubgroupBlock;
    uint32_t mSubgroupBlockCount;
    void *mUserData;
    int mBankCount;
    SoundBank **mBanks;
    uint32_t **mSubsoundLists;
};

} // namespace KWAV

#endif
