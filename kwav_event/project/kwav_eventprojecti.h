/* EventProjectI: one loaded project file. It holds the project's group tree,
 * its event templates by project event id, its sound definitions and sample
 * banks, its languages, the envelope points and strings of the file and the
 * pool of pooled event instances. The loader fills it; the project reads
 * nothing from a file itself. */
#ifndef KWAV_EVENTPROJECTI_H
#define KWAV_EVENTPROJECTI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"
#include "impl/kwav_eventenvelopepoint.h"
#include "load/kwav_stringrepository.h"

#include <stdint.h>

namespace KWAV
{

class EventGroupI;
class EventSound;
class EventI;
class EventInstancePool;
class EventMemPool;
class EventSystemI;
class MemoryTracker;
class SimpleMemPool;

/* Languages of a project (decision F2). */
static const uint32_t PROJECT_MAX_LANGUAGES = 32;
/* Instances of a project's pool: the pooled handle holds 12 bits of slot
 * (decision F2). */
static const uint32_t PROJECT_MAX_POOLED_INSTANCES = 4096;

class EventProjectI : public EventProject, public LinkedListNode
{
public:
    EventProjectI();
    ~EventProjectI() override {}

    static EventProjectI *fromPublic(EventProject *project) { return static_cast<EventProjectI *>(project); }
    /* A project from a node of the event system's project list. */
    static EventProjectI *fromNode(LinkedListNode *node) { return static_cast<EventProjectI *>(node); }

    /* The public operations. */
    KWAV_RESULT release() override;
    KWAV_RESULT getInfo(KWAV_EVENT_PROJECTINFO *info) override;
    KWAV_RESULT getGroup(const char *name, bool cacheevents, EventGroup **group) override;
    KWAV_RESULT getGroupByIndex(int index, bool cacheevents, EventGroup **group) override;
    KWAV_RESULT getNumGroups(int *numgroups) override;
    KWAV_RESULT getEvent(const char *name, unsigned int mode, Event **event) override;
    KWAV_RESULT getEventByProjectID(unsigned int projectid, unsigned int mode, Event **event) override;
    KWAV_RESULT getNumEvents(int *numevents) override;
    KWAV_RESULT loadSampleData(int *eventids, int numeventids, char **groupnames, int numgroupnames,
                               unsigned int mode) override;
    KWAV_RESULT stopAllEvents(bool immediate) override;
    KWAV_RESULT cancelAllLoads() override;
    KWAV_RESULT setUserData(void *userdata) override;
    KWAV_RESULT getUserData(void **userdata) override;
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details) override;

    /* Clears every field; run by the constructor. */
    void init();
    /* 32 when the project has a pool, 37 above the limit, 43 without memory. */
    KWAV_RESULT createInstancePool(uint32_t count);
    /* Numbers the templates of the group tree in list order into a new
     * event table of that many entries. */
    KWAV_RESULT buildEventTable(uint32_t count);
    EventGroupI *findGroupByPath(const char *path);
    EventGroupI *findGroupByIndexPath(char *path);
    /* The language whose name matches (at most 256 characters, ignoring
     * case), else the default language; always 0 for a given out. */
    KWAV_RESULT selectLanguage(const char *language, uint32_t *index);
    /* The top-level group at a position of the list, or null. */
    EventGroupI *getGroupAt(int index);
    /* Resolves a sound's definition: by name ignoring case before version
     * 0x270000 (the name is freed), by list index after; 37 when none
     * matches. A sound that starts on the DSP clock marks its event with
     * scheduled starts (kwav_eventprojecti_bind.cpp). */
    KWAV_RESULT bindSoundDef(unsigned int version, EventSound *sound);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* Fields the loader and the other parts read and fill. */
    uint32_t getId() const { return mProjectId; }
    void setId(uint32_t id) { mProjectId = id; }
    void setProjectId(uint32_t id) { mProjectId = id; }
    uint32_t getNumEvents() const { return mEventCount; }
    void setNumEvents(uint32_t count) { mEventCount = count; }
    EventInstancePool *getInstancePool() const { return mInstancePool; }
    void setInstancePool(EventInstancePool *pool) { mInstancePool = pool; }
    LinkedListNode *getGroupHead() { return &mGroups; }
    LinkedListNode *getPlayingHead() { return &mPlaying; }
    LinkedListNode *getSoundDefHead() { return &mSoundDefs; }
    LinkedListNode *getSoundBankHead() { return &mSoundBanks; }
    /* Languages of the bank file names; the reader keeps both below 32. */
    uint32_t getNumLanguages() const { return mLanguageCount; }
    void setNumLanguages(uint32_t count) { mLanguageCount = count; }
    uint32_t getCurrentLanguage() const { return mCurrentLanguage; }
    void setCurrentLanguage(uint32_t index) { mCurrentLanguage = index; }
    const char *getName() const { return mName; }
    /* Takes over a name from the project's memory pool. */
    void setName(char *name) { mName = name; }
    EventMemPool *getMemPool() const { return mMemPool; }
    void setMemPool(EventMemPool *pool) { mMemPool = pool; }
    EventSystemI *getEventSystem() const { return mEventSystem; }
    void setEventSystem(EventSystemI *system) { mEventSystem = system; }
    EventEnvelopePointRepository *getEnvelopePoints() { return &mEnvelopePoints; }
    StringRepository *getStrings() { return &mStrings; }
    EventI **getEventTable() const { return mEventTable; }

    /* Languages: the count (1 until the file says otherwise), the names
     * (null when absent), the block that holds them when the language list
     * was read in one piece, the default and the current index. */
    uint32_t mLanguageCount;
    const char *mLanguageNames[PROJECT_MAX_LANGUAGES];
    void *mLanguageBlock;
    uint32_t mDefaultLanguage;
    uint32_t mCurrentLanguage;

    bool mHasMusicData;
    uint32_t mGroupCount;
    SimpleMemPool *mDataPool;
    /* Blocks holding the banks, groups, sound definitions and property
     * blocks side by side, with their sizes in bytes. */
    void *mBankBlock;
    uint32_t mBankBlockSize;
    void *mGroupBlock;
    uint32_t mGroupBlockSize;
    void *mSoundDefBlock;
    uint32_t mSoundDefBlockSize;
    void *mPropertyBlock;
    uint32_t mPropertyBlockSize;

private:
    EventProjectI(const EventProjectI &) = delete;
    EventProjectI &operator=(const EventProjectI &) = delete;

    KWAV_RESULT releaseGroups();
    KWAV_RESULT releaseSoundDefs();
    KWAV_RESULT releaseMusicData();
    KWAV_RESULT releaseSoundBanks();
    void releaseReverbDefs();
    int getListPosition() const;
    EventGroupI *matchTopGroup(const char *path, const char **rest);
    KWAV_RESULT findGroupPath(const char *path, size_t length, EventGroupI **found);

    bool mMemoryCounted;
    EventEnvelopePointRepository mEnvelopePoints;
    StringRepository mStrings;
    char *mName;
    LinkedListNode mGroups;
    uint32_t mEventCount;
    EventI **mEventTable;
    EventInstancePool *mInstancePool;
    EventSystemI *mEventSystem;
    void *mUserData;
    LinkedListNode mPlaying;
    uint32_t mProjectId;
    EventMemPool *mMemPool;
    LinkedListNode mSoundDefs;
    LinkedListNode mSoundBanks;
};

} // namespace KWAV

#endif
