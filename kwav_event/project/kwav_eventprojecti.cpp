/* EventProjectI; see kwav_eventprojecti.h. */
#include "music/kwav_musicsection.h"
#include "project/kwav_eventprojecti.h"

#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "banks/kwav_sounddef.h"
#include "banks/kwav_soundbank.h"

#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "event/kwav_eventinstancepool.h"
#include "system/kwav_eventsystemi.h"
#include "event/kwav_reverbdef.h"
#include "banks/kwav_sampleloadrequest.h"
#include "system/kwav_simplemempool.h"

#include <new>
#include <string.h>

namespace KWAV
{

// Runs a loaded project: it numbers the event templates found in the group tree, resolves names,
// paths and ids to groups and events, reports state and memory, and tears everything down.
// buildEventTable walks mGroups and fills mEventTable and mEventCount, which id lookup, getInfo,
// loadSampleData and stopAllEvents then index, so it has to run after the tree is in place and
// before those are useful. Name lookups peel off the first path segment here and leave the rest to
// EventGroupI. release ends the object's life and also updates the event system's totals and
// table, so nothing may touch the project afterwards.
static const char *SOURCE = "kwav_eventprojecti";

EventProjectI::EventProjectI()
{
    init();
}

// Puts every owned pointer at null and every block size at zero. release and getMemoryUsedImpl
// test those pointers one by one, so a project whose load stopped halfway can still be measured
// and released. A new owning member needs its null here as well.
void EventProjectI::init()
{
    mMemoryCounted = false;
    mName = nullptr;
    mHasMusicData = false;
    mEventCount = 0;
    mGroupCount = 0;
    mEventTable = nullptr;
    mInstancePool = nullptr;
    mDataPool = nullptr;
    mBankBlock = mGroupBlock = mSoundDefBlock = mPropertyBlock = nullptr;
    mBankBlockSize = mGroupBlockSize = mSoundDefBlockSize = mPropertyBlockSize = 0;
    mEventSystem = nullptr;
    mUserData = nullptr;
    mPlaying.initNode();
    mProjectId = 0;
    mMemPool = nullptr;
    mLanguageCount = 0;
    for (uint32_t i = 0; i < PROJECT_MAX_LANGUAGES; i++)
        mLanguageNames[i] = nullptr;
    mCurrentLanguage = 0;
    mDefaultLanguage = 0;
    mLanguageBlock = nullptr;
}

/* ---- instance pool and event table ---------------------------------------- */

KWAV_RESULT EventProjectI::createInstancePool(uint32_t count)
{
    // An existing pool is kept and reported rather than replaced, since instances in it may be in
    // use.
    if (mInstancePool)
        return KWAV_ERR_ALREADY_EXISTS;
    if (count > PROJECT_MAX_POOLED_INSTANCES)
        return KWAV_ERR_BAD_ARGUMENT;
    void *memory = evAlloc(sizeof(EventInstancePool), KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    // The pool is built by placement new in evAlloc memory, so it is given back through its own
    // release and never through delete. mInstancePool is set only after init succeeds, so other
    // methods never see a half-built pool.
    EventInstancePool *pool = new (memory) EventInstancePool();
    KWAV_RESULT result = pool->init(count);
    if (result != KWAV_OK)
    {
        pool->release();
        return result;
    }
    mInstancePool = pool;
    return KWAV_OK;
}

// Numbers a group's own events first and then descends into its subgroups, depth first. With group
// A holding two events, its subgroup B one, and the next top-level group C one, A's events get 0
// and 1, B's gets 2 and C's gets 3. The counter is shared through the pointer, so ids run on
// across the recursion and the top-level calls.
static KWAV_RESULT numberGroup(EventGroupI *group, EventI **table, uint32_t capacity, uint32_t *count)
{
    LinkedListNode *events = group->getEventHead();
    for (LinkedListNode *n = events->getNext(); n != events; n = n->getNext())
    {
        /* The table was sized from the templates the reader counted; a tree
         * holding more is inconsistent and must not write past it. */
        if (*count >= capacity)
            return KWAV_ERR_INCONSISTENT;
        EventI *event = static_cast<EventI *>(n);
        table[*count] = event;
        // The id stored in the event equals its table index, which is what lets
        // getEventByProjectID index the table directly. Changing the order of the walk changes the
        // ids.
        event->setProjectID(*count);
        (*count)++;
    }
    LinkedListNode *subgroups = group->getSubgroupHead();
    for (LinkedListNode *n = subgroups->getNext(); n != subgroups; n = n->getNext())
    {
        KWAV_RESULT result = numberGroup(static_cast<EventGroupI *>(n), table, capacity, count);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Builds the id table from the current tree; count is the capacity, while mEventCount ends as the
// number of events actually placed. Calling it again drops the old table and renumbers. On
// KWAV_ERR_INCONSISTENT the table stays allocated with the entries placed so far, and mEventCount
// matches them.
KWAV_RESULT EventProjectI::buildEventTable(uint32_t count)
{
    mEventCount = 0;
    if (mEventTable)
        evFree(mEventTable, KWAV_HERE);
    mEventTable = nullptr;
    /* A project without events has no table (an empty allocation is not a
     * lack of memory). */
    if (count > 0)
    {
        mEventTable = (EventI **)evCalloc((unsigned int)(sizeof(EventI *) * count), KWAV_HERE);
        if (!mEventTable)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    // With count 0 the table is null and the capacity is 0, so the first event met returns
    // KWAV_ERR_INCONSISTENT before anything is written.
    for (LinkedListNode *n = mGroups.getNext(); n != &mGroups; n = n->getNext())
    {
        KWAV_RESULT result = numberGroup(static_cast<EventGroupI *>(n), mEventTable, count, &mEventCount);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

/* ---- lookups --------------------------------------------------------------- */

EventGroupI *EventProjectI::getGroupAt(int index)
{
    // Without this check a negative index would walk the whole list before failing, as position
    // never matches it.
    if (index < 0)
        return nullptr;
    int position = 0;
    for (LinkedListNode *n = mGroups.getNext(); n != &mGroups; n = n->getNext(), position++)
        if (position == index)
            return static_cast<EventGroupI *>(n);
    return nullptr;
}

/* The top-level group whose name is the first segment of the path (one
 * leading '/' skipped); rest receives what follows the segment. */
EventGroupI *EventProjectI::matchTopGroup(const char *path, const char **rest)
{
    // For "/cars/engine/idle" the segment is "cars" with length 4 and rest is "engine/idle".
    // Without a further slash rest is null, which tells the callers that the group found is
    // already the target. A trailing slash gives an empty but non-null rest.
    if (*path == '/')
        path++;
    const char *slash = strchr(path, '/');
    size_t length = slash ? (size_t)(slash - path) : strlen(path);
    *rest = slash ? slash + 1 : nullptr;
    return EventGroupI::matchSegment(&mGroups, path, length);
}

/* getGroup without instances on a path of length bytes (not NUL-ended). */
KWAV_RESULT EventProjectI::findGroupPath(const char *path, size_t length, EventGroupI **found)
{
    // The length is tested before the character is read, because an empty range may not be
    // dereferenced.
    if (length && *path == '/')
    {
        path++;
        length--;
    }
    // memchr keeps the search inside the range; strchr would run on into the event name that
    // getEvent leaves behind the group path.
    const char *slash = (const char *)memchr(path, '/', length);
    size_t segment = slash ? (size_t)(slash - path) : length;
    EventGroupI *top = EventGroupI::matchSegment(&mGroups, path, segment);
    if (!top)
        return KWAV_ERR_NO_SUCH_ITEM;
    if (!slash)
    {
        *found = top;
        return KWAV_OK;
    }
    // The remainder drops the segment and its slash: "cars/engine" has length 11 and segment 4, so
    // 11 - 4 - 1 = 6 bytes, "engine", go down.
    return top->findGroupPath(slash + 1, length - segment - 1, found);
}

// Resolves the first segment among the top-level groups and passes what is left to that group's
// own getGroup. The output is cleared before the search, so a failed top-level match leaves null
// rather than a stale pointer.
KWAV_RESULT EventProjectI::getGroup(const char *name, bool cacheevents, EventGroup **group)
{
    if (!name || !group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = nullptr;
    const char *rest = nullptr;
    EventGroupI *found = matchTopGroup(name, &rest);
    if (!found)
        return KWAV_ERR_NO_SUCH_ITEM;
    if (rest)
        return found->getGroup(rest, cacheevents, group);
    *group = EventGroupI::toPublic(found);
    // The group is already stored at this point, so a failure to create instances returns an error
    // together with a valid group pointer.
    return cacheevents ? found->createInstances(nullptr) : KWAV_OK;
}

KWAV_RESULT EventProjectI::getGroupByIndex(int index, bool cacheevents, EventGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = nullptr;
    EventGroupI *found = getGroupAt(index);
    if (!found)
        return KWAV_ERR_NO_SUCH_ITEM;
    *group = EventGroupI::toPublic(found);
    return cacheevents ? found->createInstances(nullptr) : KWAV_OK;
}

KWAV_RESULT EventProjectI::getNumGroups(int *numgroups)
{
    if (!numgroups)
        return KWAV_ERR_BAD_ARGUMENT;
    *numgroups = (int)mGroups.count();
    return KWAV_OK;
}

// Splits the name into a group path and an event name, finds the group without creating instances,
// and lets the group produce the event. For "/cars/engine/idle" findGroupPath gets the 12 bytes
// "/cars/engine" and the group gets "idle".
KWAV_RESULT EventProjectI::getEvent(const char *name, unsigned int mode, Event **event)
{
    if (!name || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    *event = nullptr;
    // Names of 1024 characters or more are refused as a bad argument; 1023 is the longest
    // accepted.
    size_t length = strlen(name);
    if (length >= 1024)
        return KWAV_ERR_BAD_ARGUMENT;
    /* The group path ends at the last '/' after the first character; the
     * event's name follows it. */
    const char *split = length > 1 ? (const char *)memrchr(name + 1, '/', length - 1) : nullptr;
    // A bare event name, or one with just a leading slash such as "/idle", names no group and
    // cannot be found by this route.
    if (!split)
        return KWAV_ERR_NO_SUCH_ITEM;
    EventGroupI *group = nullptr;
    KWAV_RESULT result = findGroupPath(name, (size_t)(split - name), &group);
    if (result != KWAV_OK)
        return result;
    return group->getEvent(split + 1, mode, event);
}

KWAV_RESULT EventProjectI::getEventByProjectID(unsigned int projectid, unsigned int mode, Event **event)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    // An id equal to mEventCount is already out of range. The null test covers the time after
    // release has freed the table while the count is still set.
    if (projectid >= mEventCount || !mEventTable)
        return KWAV_ERR_BAD_ARGUMENT;
    EventI *eventTemplate = mEventTable[projectid];
    if (!eventTemplate)
        return KWAV_ERR_NO_SUCH_ITEM;
    // Template-only access returns a handle to the template itself and skips the owner group, so
    // no instance is requested. Other modes go through the owning group, which supplies the
    // instance.
    if (mode & KWAV_EVENT_MODE_TEMPLATE_ONLY)
        return mEventSystem->createEventHandle(eventTemplate, event, mode, false);
    EventGroupI *owner = eventTemplate->getEventGroupI();
    if (!owner)
        return KWAV_ERR_INCONSISTENT;
    return owner->getEventInstance(eventTemplate, event, mode);
}

KWAV_RESULT EventProjectI::getNumEvents(int *numevents)
{
    if (!numevents)
        return KWAV_ERR_BAD_ARGUMENT;
    *numevents = (int)mEventCount;
    return KWAV_OK;
}

// Internal counterpart of getGroup: it returns the EventGroupI itself, creates no instances, and
// reports both a null path and an unknown name as null.
EventGroupI *EventProjectI::findGroupByPath(const char *path)
{
    if (!path)
        return nullptr;
    const char *rest = nullptr;
    EventGroupI *group = matchTopGroup(path, &rest);
    if (!group || !rest)
        return group;
    return group->findGroup(rest);
}

/* Reads one decimal segment; false for anything that is not a number that
 * fits a signed 32-bit value. */
static bool readIndexSegment(char *segment, int *value)
{
    if (!*segment)
        return false;
    uint64_t number = 0;
    for (char *c = segment; *c; c++)
    {
        if (*c < '0' || *c > '9')
            return false;
        // The limit is tested after each digit, so number is at most 0x7FFFFFFF before the next
        // multiplication and the 64-bit value cannot overflow however long the segment is.
        // 2147483647 passes and 2147483648 fails.
        number = number * 10 + (uint64_t)(*c - '0');
        if (number > 0x7FFFFFFF)
            return false;
    }
    *value = (int)number;
    return true;
}

// Follows zero-based positions instead of names: "0/2/1" is the first top-level group, its third
// subgroup, and that one's second subgroup. The path must be writable, because each slash reached
// is overwritten with a terminator and is not restored. An empty segment, as in "0//1" or "0/",
// gives null.
EventGroupI *EventProjectI::findGroupByIndexPath(char *path)
{
    if (!path)
        return nullptr;
    if (*path == '/')
        path++;
    EventGroupI *group = nullptr;
    while (path)
    {
        char *slash = strchr(path, '/');
        if (slash)
            *slash = 0;
        int index = 0;
        if (!readIndexSegment(path, &index))
            return nullptr;
        // The first segment counts through the project's top-level list, later ones through the
        // subgroups of the group just found.
        LinkedListNode *head = group ? group->getSubgroupHead() : &mGroups;
        EventGroupI *next = nullptr;
        int position = 0;
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext(), position++)
            if (position == index)
            {
                next = static_cast<EventGroupI *>(n);
                break;
            }
        if (!next)
            return nullptr;
        group = next;
        path = slash ? slash + 1 : nullptr;
    }
    return group;
}

// Finds a language by name without regard to case. An unknown name is not an error: the index
// stays at the default language and the result is KWAV_OK, so a caller cannot tell a fallback from
// a match by the result.
KWAV_RESULT EventProjectI::selectLanguage(const char *language, uint32_t *index)
{
    if (!index)
        return KWAV_ERR_BAD_ARGUMENT;
    *index = mDefaultLanguage;
    if (!language)
        return KWAV_OK;
    // The count is capped at the size of mLanguageNames, so a larger mLanguageCount cannot push
    // the loop past the array.
    uint32_t count = mLanguageCount < PROJECT_MAX_LANGUAGES ? mLanguageCount : PROJECT_MAX_LANGUAGES;
    for (uint32_t i = 0; i < count; i++)
        if (mLanguageNames[i] && KWAV_String_CompareNoCaseN(mLanguageNames[i], language, 256) == 0)
        {
            *index = i;
            break;
        }
    return KWAV_OK;
}

/* ---- queries ---------------------------------------------------------------- */

int EventProjectI::getListPosition() const
{
    // The position is counted afresh through the system's project list on each call, so it shifts
    // when an earlier project is removed. A project with no system, or one not linked into the
    // list, gives -1.
    if (!mEventSystem)
        return -1;
    int position = 0;
    LinkedListNode *head = &mEventSystem->mProjects;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext(), position++)
        if (n == static_cast<const LinkedListNode *>(this))
            return position;
    return -1;
}

// The two counts in info work both ways: on entry they give the room in the caller's arrays, on
// return the totals. With room for 2 banks and 5 loaded, two entries are filled and numwavebanks
// becomes 5. The caller therefore has to set the counts and array pointers before the call.
KWAV_RESULT EventProjectI::getInfo(KWAV_EVENT_PROJECTINFO *info)
{
    if (!info || info->numwavebanks > 1000 || info->numwavebanks < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    // Bank count and bank array must both be given or both be absent. Zero with a null array is
    // the way to ask for the number of banks alone.
    if ((info->numwavebanks == 0) != (info->wavebankinfo == nullptr))
        return KWAV_ERR_BAD_ARGUMENT;
    info->index = getListPosition();
    /* A long name is cut, the field stays terminated. */
    memset(info->name, 0, sizeof(info->name));
    if (mName)
        strncpy(info->name, mName, sizeof(info->name) - 1);
    int filled = 0;
    for (LinkedListNode *n = mSoundBanks.getNext(); info->wavebankinfo && n != &mSoundBanks &&
                                                    filled < info->numwavebanks;
         n = n->getNext(), filled++)
    {
        KWAV_RESULT result = static_cast<SoundBank *>(n)->getInfo(&info->wavebankinfo[filled]);
        if (result != KWAV_OK)
            return result;
    }
    int playing = 0;
    // The walk continues past the caller's capacity, since playing has to end as the full total.
    // Nodes here carry the event in their data pointer, unlike group event lists, where the node
    // is the event itself.
    for (LinkedListNode *n = mPlaying.getNext(); n != &mPlaying; n = n->getNext(), playing++)
    {
        EventI *instance = static_cast<EventI *>(n->getData());
        if (info->playingevents && playing < info->numplayingevents && instance)
            info->playingevents[playing] = (KWAV_EVENT *)(uintptr_t)instance->getHandle();
    }
    info->numplayingevents = playing;
    info->numevents = (int)mEventCount;
    info->numwavebanks = (int)mSoundBanks.count();
    int instances = 0;
    for (uint32_t i = 0; i < mEventCount; i++)
        if (mEventTable[i])
            instances += (int)mEventTable[i]->getNumInstances();
    info->numinstances = instances;
    return KWAV_OK;
}

/* ---- sample-data loads ---- */

static KWAV_RESULT groupForSampleLoad(EventProjectI *project, const char *path, EventGroupI **group)
{
    // The lookup passes false for cacheevents, so finding the group creates no instances; that is
    // left to the separate createInstances callback.
    EventGroup *found = nullptr;
    KWAV_RESULT result = project->getGroup(path, false, &found);
    *group = found ? EventGroupI::fromPublic(found) : nullptr;
    return result;
}

static KWAV_RESULT instancesForSampleLoad(EventI *eventTemplate)
{
    EventGroupI *group = eventTemplate->getEventGroupI();
    // Limits creation to the one template given, where getGroup with cacheevents passes null. A
    // template without a group is skipped and counts as success.
    return group ? group->createInstances(eventTemplate) : KWAV_OK;
}

// Counts the groups at all depths under head, which itself is not counted: a list holding A, with
// B inside A and C inside B, gives 3.
static int countGroupsBelow(LinkedListNode *head)
{
    int count = 0;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        count += 1 + countGroupsBelow(EventGroupI::fromNode(n)->getSubgroupHead());
    return count;
}

// Packs the project's table, counts, callbacks and working memory into a SampleLoadProject and
// leaves the selection and loading to sampleLoadRequestLoad.
KWAV_RESULT EventProjectI::loadSampleData(int *eventids, int numeventids, char **groupnames, int numgroupnames,
                                          unsigned int mode)
{
    // A project not yet attached to a system borrows the global one. The scratch buffer belongs to
    // that system, so its contents are shared working space and not the project's to keep or free.
    EventSystemI *es = mEventSystem ? mEventSystem : gEventSystem;
    if (!es || !es->mScratch)
        return KWAV_ERR_NOT_INITIALISED;
    SampleLoadProject p;
    p.project = this;
    p.templates = mEventTable;
    p.numTemplates = (int)mEventCount;
    p.numGroupsAllLevels = countGroupsBelow(getGroupHead());
    p.getGroup = &groupForSampleLoad;
    p.createInstances = &instancesForSampleLoad;
    p.scratch = reinterpret_cast<EventI **>(es->mScratch);
    p.scratchCapacity = (int)es->mScratchCapacity;
    return sampleLoadRequestLoad(p, eventids, numeventids, groupnames, numgroupnames, mode);
}

/* Every instance of every template in table order, then the in-use
 * instances of the project's pool, which belong to no template's array but
 * play all the same; the first failure ends the walk. */
KWAV_RESULT EventProjectI::stopAllEvents(bool immediate)
{
    for (uint32_t i = 0; i < mEventCount; i++)
    {
        EventI *event = mEventTable[i];
        uint32_t count = event ? event->getNumInstances() : 0;
        EventI **instances = event ? event->getInstances() : nullptr;
        // Templates without an instance array and empty slots in one are passed over as success.
        for (uint32_t k = 0; instances && k < count; k++)
        {
            KWAV_RESULT result = instances[k] ? instances[k]->stop(immediate) : KWAV_OK;
            if (result != KWAV_OK)
                return result;
        }
    }
    for (uint32_t k = 0; mInstancePool && k < mInstancePool->getNumInstances(); k++)
    {
        EventI *instance = mInstancePool->getInstances()[k];
        if (!instance || !(instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE))
            continue;
        KWAV_RESULT result = instance->stop(immediate);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventProjectI::cancelAllLoads()
{
    return SoundBank::cancelLoads(this);
}

KWAV_RESULT EventProjectI::setUserData(void *userdata)
{
    mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT EventProjectI::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = mUserData;
    return KWAV_OK;
}

/* ---- memory accounting ------------------------------------------------------- */

KWAV_RESULT EventProjectI::getMemoryUsed(MemoryTracker *tracker)
{
    // The walk itself is in getMemoryUsedImpl; this wrapper hands it over together with
    // mMemoryCounted, the project's own counting mark. Callers should come through here rather
    // than call the walk directly.
    return MemoryTracker_Once(mMemoryCounted, tracker, [&](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

// Adds the project's own storage to the tracker and asks the groups, instance pool and sound banks
// to add theirs. The first failure ends the walk, with the amounts added so far left in the
// tracker.
KWAV_RESULT EventProjectI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, 16, sizeof(EventProjectI));
    if (mName)
        MemoryTracker::add(tracker, true, 2, (unsigned int)strlen(mName) + 1);
    for (LinkedListNode *n = mGroups.getNext(); n != &mGroups; n = n->getNext())
    {
        KWAV_RESULT result = EventGroupI::fromNode(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    if (mEventTable)
        MemoryTracker::add(tracker, true, 16, (unsigned int)(sizeof(EventI *) * mEventCount));
    if (mInstancePool)
    {
        KWAV_RESULT result = mInstancePool->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    // The data pool is charged for its storage and for the pool object that manages it.
    if (mDataPool)
        MemoryTracker::add(tracker, true, 2048, mDataPool->getSize() + (unsigned int)sizeof(SimpleMemPool));
    if (mBankBlock)
        MemoryTracker::add(tracker, true, 64, mBankBlockSize);
    if (mGroupBlock)
        MemoryTracker::add(tracker, true, 32, mGroupBlockSize);
    if (mSoundDefBlock)
        MemoryTracker::add(tracker, true, 512, mSoundDefBlockSize);
    if (mPropertyBlock)
        MemoryTracker::add(tracker, true, 1024, mPropertyBlockSize);
    for (LinkedListNode *n = mSoundBanks.getNext(); n != &mSoundBanks; n = n->getNext())
    {
        KWAV_RESULT result = static_cast<SoundBank *>(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventProjectI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                         unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, memoryused_details);
}

/* ---- release ------------------------------------------------------------------ */

/* The parts below own objects that arrive with the group tree, the sound
 * definitions, the sample banks and the music data; while they do not
 * exist the lists stay empty, and a list that is not says so. */
KWAV_RESULT EventProjectI::releaseGroups()
{
    LinkedListNode *n = mGroups.getNext();
    while (n != &mGroups)
    {
        // The next node is read before the release, because the current group may no longer be
        // readable after it. The remaining release loops follow the same rule.
        LinkedListNode *next = n->getNext();
        KWAV_RESULT result = EventGroupI::fromNode(n)->release(mMemPool, false);
        if (result != KWAV_OK)
            return result;
        n = next;
    }
    return KWAV_OK;
}

KWAV_RESULT EventProjectI::releaseSoundDefs()
{
    /* The definitions live in the project's array: released, not freed. */
    LinkedListNode *n = mSoundDefs.getNext();
    while (n != &mSoundDefs)
    {
        LinkedListNode *next = n->getNext();
        // Unlinking comes first, so the list never contains a definition that has already been
        // released.
        n->removeNode();
        static_cast<SoundDef *>(n)->release(false, this);
        n = next;
    }
    return KWAV_OK;
}

KWAV_RESULT EventProjectI::releaseMusicData()
{
    return releaseProjectMusic(mEventSystem, this);
}

KWAV_RESULT EventProjectI::releaseSoundBanks()
{
    /* The banks live in the project's array: released, not freed; their
     * names go back with the project's pool. */
    LinkedListNode *n = mSoundBanks.getNext();
    while (n != &mSoundBanks)
    {
        LinkedListNode *next = n->getNext();
        n->removeNode();
        SoundBank *bank = static_cast<SoundBank *>(n);
        /* A name outside the pool's own blocks is freed one by one. */
        if (bank->mName)
            poolFree(mMemPool, bank->mName, KWAV_HERE);
        // The pointer is cleared before the bank's own release runs, so that call cannot see the
        // name just freed.
        bank->mName = nullptr;
        KWAV_RESULT result = bank->release(mMemPool, false);
        if (result != KWAV_OK)
            return result;
        n = next;
    }
    return KWAV_OK;
}

// Reverb definitions sit in one list on the event system, shared between projects, so the owner is
// compared and those of other projects stay.
void EventProjectI::releaseReverbDefs()
{
    if (!mEventSystem)
        return;
    LinkedListNode *head = &mEventSystem->mReverbDefs;
    LinkedListNode *node = head->getNext();
    while (node != head)
    {
        LinkedListNode *next = node->getNext();
        ReverbDef *definition = static_cast<ReverbDef *>(node);
        if (definition->getProject() == this)
            definition->release();
        node = next;
    }
}

static void freeBlock(void **block, uint32_t *size, int line)
{
    if (*block)
        evFree(*block, SOURCE, line);
    *block = nullptr;
    *size = 0;
}

// Tears the project down in dependency order and finally destroys and frees the object itself. Up
// to the sound banks, a failing step returns early and leaves the object alive with the later
// parts untouched; pointers already released are null by then, so those steps are skipped if
// release is called again.
KWAV_RESULT EventProjectI::release()
{
    evLog(1, KWAV_HERE, "EventProjectI::release", "[%s]\n", mName ? mName : "");
    DebugIndent indent;

    if (mInstancePool)
    {
        KWAV_RESULT result = mInstancePool->release();
        if (result != KWAV_OK)
            return result;
        mInstancePool = nullptr;
    }
    // The groups go while the sound definitions, banks and memory pool still exist; they are also
    // handed mMemPool, so the pool must outlive them.
    KWAV_RESULT result = releaseGroups();
    if (result != KWAV_OK)
        return result;
    if (mName)
        poolFree(mMemPool, mName, KWAV_HERE);
    mName = nullptr;
    if (mEventTable)
        evFree(mEventTable, KWAV_HERE);
    // mEventCount keeps its value although the table is gone, because the system's total is
    // reduced by it further down.
    mEventTable = nullptr;
    result = releaseSoundDefs();
    if (result == KWAV_OK)
        result = releaseMusicData();
    if (result == KWAV_OK)
        result = releaseSoundBanks();
    if (result != KWAV_OK)
        return result;
    // The definitions and banks live inside project arrays, so the blocks may be freed only after
    // the lists have been released. The final number is passed to evFree with SOURCE as the
    // location of the free.
    freeBlock(&mBankBlock, &mBankBlockSize, 700);
    freeBlock(&mGroupBlock, &mGroupBlockSize, 701);
    freeBlock(&mSoundDefBlock, &mSoundDefBlockSize, 702);
    freeBlock(&mPropertyBlock, &mPropertyBlockSize, 703);
    if (mLanguageBlock)
        evFree(mLanguageBlock, KWAV_HERE);
    mLanguageBlock = nullptr;
    // The names are cleared without being freed one by one; the language block is the sole
    // allocation released for them.
    for (uint32_t i = 0; i < PROJECT_MAX_LANGUAGES; i++)
        mLanguageNames[i] = nullptr;
    if (mDataPool)
        mDataPool->destroy();
    mDataPool = nullptr;
    releaseReverbDefs();
    mEnvelopePoints.release();
    mStrings.release();

    EventSystemI *system = mEventSystem;
    if (system)
    {
        /* A project not yet linked (a failed load) never added its events. */
        if (!isEmpty())
        {
            // The subtraction is capped so that the total cannot drop below zero: with a total of
            // 10 and 12 events here, 10 is subtracted.
            system->mTotalEventCount -= mEventCount < system->mTotalEventCount ? mEventCount
                                                                                : system->mTotalEventCount;
            removeNode();
        }
    }
    // The pool, like the system above, is copied to a local because the members are gone once the
    // destructor has run.
    EventMemPool *pool = mMemPool;
    this->~EventProjectI();
    /* A pool frees what it did not hand out into the memory pool. */
    poolFree(pool, this, KWAV_HERE);
    // The pool is destroyed after the project's own memory is returned, since poolFree still needs
    // it to decide where that memory belongs.
    if (pool)
        pool->destroy();
    if (system)
    {
        // The system's table is rebuilt once this project is unlinked and the total reduced, so
        // its events are no longer counted. An error from here is returned although the project
        // has already been freed; the caller must not use or release it again.
        result = system->rebuildEventTable(system->mEventTableCount, system->mTotalEventCount);
        if (result != KWAV_OK)
            return result;
    }
    evLog(1, KWAV_HERE, "EventProjectI::release", "done\n");
    return KWAV_OK;
}

} // namespace KWAV
