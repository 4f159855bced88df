/* EventGroupI: the tree, lookups, properties, state, bank lists, event-data
 * loading and release; see kwav_eventgroupi.h. The group record of the
 * project file is read in kwav_eventgroupi_load.cpp. */
#include "project/kwav_eventgroupi.h"

#include "load/kwav_eventbodyhook.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "project/kwav_namecompare.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_groupbanks.h"
#include "project/kwav_projectaccess.h"
#include "system/kwav_simplemempool.h"
#include "project/kwav_userproperty.h"

#include "kwav_memoryinfo.h"

#include <new>
#include <string.h>

namespace KWAV
{

// Keeps a tree of event groups and answers path lookups in it, loads and frees the sample and
// stream data of the events, and takes the tree down again. Groups, event templates and properties
// hang on circular lists whose heads are group members, so a walk ends when it is back at the
// head. buildBankList gathers the banks of a group's own events, and later loading, freeing and
// memory reporting work from that list. Loading marks banks on the templates and creates
// instances; freeing releases the instances first and then unloads the banks. Pending-load counts
// are atomic and are summed up the parent chain, so a group's count also covers its subgroups.
static const char *SOURCE = "kwav_eventgroupi";

EventGroupI::EventGroupI() : mPendingLoads(0), mLoadResult(0)
{
    init();
}

// Overwrites pointers without freeing what they held, so it must not run on a group that already
// owns a name, bank lists or a subgroup block. The list heads and the event index are not touched
// here.
void EventGroupI::init()
{
    mMemoryCounted = false;
    mName.set(nullptr);
    mHashedName = nullptr;
    mNameHash = 0;
    mNameLength = 0;
    mIndex = 0;
    mFlags = 0;
    mPlayingCount = 0;
    mPendingLoads.store(0);
    mLoadResult.store(0);
    mParentGroup = nullptr;
    mProject = nullptr;
    mSubgroupBlock = nullptr;
    mSubgroupBlockCount = 0;
    mUserData = nullptr;
    mBankCount = 0;
    mBanks = nullptr;
    mSubsoundLists = nullptr;
}

void EventGroupI::addPlaying(int delta)
{
    // The count is held at zero, so a surplus stop (count 0, delta -1) gives 0 and not -1. The
    // playing flag is derived from the count after each change, so the two agree.
    int count = mPlayingCount + delta;
    mPlayingCount = (int16_t)(count < 0 ? 0 : count);
    if (mPlayingCount > 0)
        mFlags |= EVENTGROUP_FLAG_PLAYING;
    else
        mFlags &= ~EVENTGROUP_FLAG_PLAYING;
}

void EventGroupI::addPendingLoads(int delta)
{
    // The same delta goes to this group and to each ancestor, so a group's count is its own loads
    // plus those below it. getState and the residue step of freeEventDataInternal depend on that
    // sum.
    for (EventGroupI *g = this; g; g = g->mParentGroup)
    {
        int old = g->mPendingLoads.load(std::memory_order_relaxed);
        int now;
        // Clamping makes a plain atomic add unusable, hence the exchange loop. A failed exchange
        // reloads old with the current value, and the clamped result (0 to 32767) is worked out
        // again from it.
        do
        {
            int value = old + delta;
            now = value < 0 ? 0 : value > 32767 ? 32767 : value;
        } while (!g->mPendingLoads.compare_exchange_weak(old, now, std::memory_order_acq_rel));
    }
}

/* ---- the tree ---------------------------------------------------------------- */

KWAV_RESULT EventGroupI::addGroup(EventGroupI *subgroup)
{
    if (!subgroup)
        return KWAV_ERR_BAD_ARGUMENT;
    subgroup->addBefore(&mSubgroups);
    // The node is linked at the tail first, so the count already includes it: with two subgroups
    // present the count becomes 3 and the new index is 2. This is the position getGroupAt finds it
    // at.
    subgroup->mIndex = mSubgroups.count() - 1;
    subgroup->mParentGroup = this;
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::addEvent(EventI *eventTemplate)
{
    if (!eventTemplate)
        return KWAV_ERR_BAD_ARGUMENT;
    eventTemplate->addBefore(&mEvents);
    // The name index covers mEvents, so it has to be dropped whenever the list gains a template;
    // otherwise findEvent could miss the new event.
    mEventIndex.invalidate();
    return KWAV_OK;
}

EventGroupI *EventGroupI::getGroupAt(int index)
{
    if (index < 0)
        return nullptr;
    int i = 0;
    for (LinkedListNode *n = mSubgroups.getNext(); n != &mSubgroups; n = n->getNext(), i++)
        if (i == index)
            return fromNode(n);
    return nullptr;
}

static UserProperty *findProperty(LinkedListNode *head, const char *name)
{
    // Names compare without regard to case, unnamed properties are passed over, and the first
    // match in list order wins when two names are equal.
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        UserProperty *p = UserProperty::fromNode(n);
        if (p->getName() && !evStrICmp(p->getName(), name))
            return p;
    }
    return nullptr;
}

UserProperty *EventGroupI::getPropertyAt(int index)
{
    int i = 0;
    // The index test in the loop condition turns a negative index into an empty walk, so it ends
    // in null like an index past the end.
    for (LinkedListNode *n = mProperties.getNext(); n != &mProperties && index >= 0; n = n->getNext(), i++)
        if (i == index)
            return UserProperty::fromNode(n);
    return nullptr;
}

uint32_t EventGroupI::hashName()
{
    const char *name = getName();
    mNameLength = name ? strlen(name) : 0;
    mNameHash = name ? groupNameHash(name, mNameLength) : 0;
    // Keeps the pointer that the hash and length were taken from, so the three values describe the
    // same name. A null name stores hash 0 and length 0.
    mHashedName = name;
    return mNameHash;
}

/* The name hash turns most siblings away before a compare, and the kept
 * length spares measuring each name. */
EventGroupI *EventGroupI::matchSegment(LinkedListNode *head, const char *segment, size_t length)
{
    // The segment need not end in a zero, since callers pass a slice of a longer path; the hash
    // and the compare therefore both work from the given length.
    uint32_t hash = groupNameHash(segment, length);
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        EventGroupI *g = fromNode(n);
        if (g->getNameHash() != hash || g->mNameLength != length)
            continue;
        const char *name = g->getName();
        if (name && nameBytesEqualNoCase(name, segment, length))
            return g;
    }
    return nullptr;
}

KWAV_RESULT EventGroupI::findGroupPath(const char *path, size_t length, EventGroupI **found)
{
    EventGroupI *group = this;
    for (;;)
    {
        // A group without subgroups ends the search with an error even when path is left, and
        // found is written only on success.
        if (group->mSubgroups.isEmpty())
            return KWAV_ERR_BAD_ARGUMENT;
        const char *slash = (const char *)memchr(path, '/', length);
        size_t segment = slash ? (size_t)(slash - path) : length;
        EventGroupI *match = matchSegment(&group->mSubgroups, path, segment);
        if (!match)
            return KWAV_ERR_BAD_ARGUMENT;
        if (!slash)
        {
            *found = match;
            return KWAV_OK;
        }
        // Steps over the segment and its slash. For "ab/cd" with length 5 the segment is 2, so
        // path moves on by 3 and length becomes 2, which covers "cd".
        path = slash + 1;
        length -= segment + 1;
        group = match;
    }
}

KWAV_RESULT EventGroupI::findEvent(const char *path, EventI **eventTemplate, EventGroupI **owner)
{
    // Both outputs are optional and are cleared before the path is checked, so a failed lookup
    // leaves null in them.
    if (eventTemplate)
        *eventTemplate = nullptr;
    if (owner)
        *owner = nullptr;
    if (!path)
        return KWAV_ERR_BAD_ARGUMENT;
    /* One pass finds the segments and takes the event name's hash (the
     * hash starts again after each group segment). */
    EventGroupI *group = this;
    const char *start = path;
    uint32_t hash = GroupEventIndex::HASH_START;
    const char *p = path;
    for (; *p; p++)
    {
        // A slash divides the path only while the current group has subgroups; in a leaf group it
        // counts as part of the event name. For "a/b/c" where group a has no subgroups, the walk
        // enters a and then looks for an event named "b/c".
        if (*p != '/' || group->mSubgroups.isEmpty())
        {
            hash = GroupEventIndex::hashStep(hash, (unsigned char)*p);
            continue;
        }
        EventGroupI *next = matchSegment(&group->mSubgroups, start, (size_t)(p - start));
        if (!next)
            return KWAV_ERR_NO_SUCH_ITEM;
        group = next;
        start = p + 1;
        // Characters hashed so far belonged to the group segment. The event name's hash must cover
        // just the characters from start onwards, or the index lookup would not match.
        hash = GroupEventIndex::HASH_START;
    }
    // When the loop ends p is at the terminating zero, so p - start is the length of the event
    // name and nothing has to be measured again.
    EventI *t = group->mEventIndex.find(&group->mEvents, start, (size_t)(p - start), hash);
    if (!t)
        return KWAV_ERR_NO_SUCH_ITEM;
    if (eventTemplate)
        *eventTemplate = t;
    if (owner)
        *owner = group;
    return KWAV_OK;
}

EventGroupI *EventGroupI::findGroup(const char *path)
{
    if (!path || mSubgroups.isEmpty())
        return nullptr;
    const char *slash = strchr(path, '/');
    size_t length = slash ? (size_t)(slash - path) : strlen(path);
    // Consumes one segment per call and recurses into the match with the rest of the path. A
    // missing segment at any depth gives null.
    EventGroupI *match = matchSegment(&mSubgroups, path, length);
    if (!match || !slash)
        return match;
    return match->findGroup(slash + 1);
}

/* ---- public operations --------------------------------------------------------- */

KWAV_RESULT EventGroupI::getInfo(int *index, char **name)
{
    if (index)
        *index = (int)mIndex;
    // Hands out the group's own string, not a copy. It stays valid until release frees the name.
    if (name)
        *name = mName.get();
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getGroup(const char *path, bool cacheevents, EventGroup **group)
{
    if (!path || !group || mSubgroups.isEmpty())
        return KWAV_ERR_BAD_ARGUMENT;
    const char *slash = strchr(path, '/');
    size_t length = slash ? (size_t)(slash - path) : strlen(path);
    EventGroupI *match = matchSegment(&mSubgroups, path, length);
    if (!match)
        return KWAV_ERR_BAD_ARGUMENT;
    // The recursion passes cacheevents down unchanged, and it takes effect only at the last
    // segment: groups merely passed through do not create instances.
    if (slash)
        return match->getGroup(slash + 1, cacheevents, group);
    *group = toPublic(match);
    // The group is stored before its instances are created, so the caller holds a group even when
    // this returns an error from createInstances.
    return cacheevents ? match->createInstances(nullptr) : KWAV_OK;
}

KWAV_RESULT EventGroupI::getGroupByIndex(int index, bool cacheevents, EventGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = nullptr;
    EventGroupI *match = getGroupAt(index);
    if (!match)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = toPublic(match);
    return cacheevents ? match->createInstances(nullptr) : KWAV_OK;
}

KWAV_RESULT EventGroupI::getParentGroup(EventGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = toPublic(mParentGroup);
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getParentProject(EventProject **project)
{
    if (!project)
        return KWAV_ERR_BAD_ARGUMENT;
    *project = projectToPublic(mProject);
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getNumGroups(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = (int)mSubgroups.count();
    return KWAV_OK;
}

static KWAV_RESULT handOut(EventGroupI *owner, EventI *eventTemplate, unsigned int mode, Event **event)
{
    // A template-only request goes to the event system for a handle and needs no instance; other
    // modes take an instance from the group that owns the template.
    if (mode & KWAV_EVENT_MODE_TEMPLATE_ONLY)
        return gEventSystem ? gEventSystem->createEventHandle(eventTemplate, event, mode, false)
                            : KWAV_ERR_NOT_INITIALISED;
    return owner->getEventInstance(eventTemplate, event, mode);
}

KWAV_RESULT EventGroupI::getEvent(const char *path, unsigned int mode, Event **event)
{
    if (!path || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    EventI *eventTemplate = nullptr;
    EventGroupI *owner = nullptr;
    KWAV_RESULT result = findEvent(path, &eventTemplate, &owner);
    if (result != KWAV_OK)
        return result;
    // The instance is requested from the group where the path ended, not from this one, because
    // the template belongs to that group.
    return handOut(owner, eventTemplate, mode, event);
}

KWAV_RESULT EventGroupI::getEventByIndex(int index, unsigned int mode, Event **event)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    *event = nullptr;
    int i = 0;
    // A negative index stops the loop before its first step, so it reports a bad argument with the
    // output left null, as an index past the end does.
    for (LinkedListNode *n = mEvents.getNext(); n != &mEvents && index >= 0; n = n->getNext(), i++)
        if (i == index)
            return handOut(this, static_cast<EventI *>(n), mode, event);
    return KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventGroupI::getNumEvents(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = (int)mEvents.count();
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getProperty(const char *name, void *value)
{
    if (!name || !value)
        return KWAV_ERR_BAD_ARGUMENT;
    UserProperty *p = findProperty(&mProperties, name);
    if (!p)
        return KWAV_ERR_BAD_ARGUMENT;
    p->getValue(value);
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getPropertyByIndex(int index, void *value)
{
    if (index < 0 || !value)
        return KWAV_ERR_BAD_ARGUMENT;
    UserProperty *p = getPropertyAt(index);
    if (!p)
        return KWAV_ERR_BAD_ARGUMENT;
    p->getValue(value);
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getNumProperties(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = (int)mProperties.count();
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getState(unsigned int *state)
{
    if (!state)
        return KWAV_ERR_BAD_ARGUMENT;
    *state = 0;
    KWAV_RESULT loadResult = getLoadResult();
    // A failed load outranks the other states: the state becomes load-failed and the stored load
    // error is also the return value, so callers must expect an error from a valid call.
    if (loadResult != KWAV_OK)
    {
        *state = KWAV_EVENT_STATE_LOAD_FAILED;
        return loadResult;
    }
    // Descendants are asked recursively, so a failure deep in the tree surfaces here. The first
    // one found in list order is reported.
    for (LinkedListNode *n = mSubgroups.getNext(); n != &mSubgroups; n = n->getNext())
    {
        unsigned int sub = 0;
        KWAV_RESULT result = fromNode(n)->getState(&sub);
        if (result != KWAV_OK)
        {
            *state = KWAV_EVENT_STATE_LOAD_FAILED;
            return result;
        }
    }
    if (mPlayingCount > 0)
        *state |= KWAV_EVENT_STATE_PLAYING;
    *state |= getPendingLoads() > 0 ? KWAV_EVENT_STATE_DATA_LOADING : KWAV_EVENT_STATE_DATA_READY;
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::setUserData(void *userdata)
{
    mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = mUserData;
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                       unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, details);
}

KWAV_RESULT EventGroupI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (getName())
        MemoryTracker::add(tracker, false, KWAV_MEMBITS_STRING, (unsigned int)strlen(getName()) + 1);
    // The storage of the subgroups is counted here as one block by the group that owns it. The
    // recursion below then adds what each subgroup holds, not its object again.
    if (mSubgroupBlock)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTGROUP,
                           mSubgroupBlockCount * (unsigned int)sizeof(EventGroupI));
    if (mEventIndex.memoryUsed())
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_EVENTGROUP, mEventIndex.memoryUsed());
    for (LinkedListNode *n = mSubgroups.getNext(); n != &mSubgroups; n = n->getNext())
    {
        KWAV_RESULT result = fromNode(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    for (LinkedListNode *n = mProperties.getNext(); n != &mProperties; n = n->getNext())
    {
        KWAV_RESULT result = UserProperty::fromNode(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    if (mBanks)
    {
        // Two arrays of equal size are reported, one pointer per bank in mBanks and one in
        // mSubsoundLists, which is why the same amount is added twice.
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_SOUNDBANKLIST, mBankCount * (unsigned int)sizeof(void *));
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_SOUNDBANKLIST, mBankCount * (unsigned int)sizeof(void *));
        for (int b = 0; b < mBankCount; b++)
        {
            unsigned int n = 0;
            // The lists carry no length, so it is found by walking to the 0xFFFFFFFF end mark.
            // Three indices plus the mark are reported as 16 bytes.
            while (mSubsoundLists[b] && mSubsoundLists[b][n] != 0xFFFFFFFFu)
                n++;
            if (mSubsoundLists[b])
                MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_SOUNDBANKLIST, (n + 1) * 4);
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::getMemoryUsed(MemoryTracker *tracker)
{
    // mMemoryCounted is handed to the once-helper so that a group reached by more than one route
    // in a count is not added twice.
    return MemoryTracker_Once(mMemoryCounted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* ---- bank lists ---------------------------------------------------------------- */

static KWAV_RESULT collectBanks(EventI *t)
{
    const EventBodyHooks *hooks = EventBody_GetHooks();
    // A registered hook takes the place of the template's own collector. Either way the result is
    // read back from the template by buildBankList.
    if (hooks && hooks->collectSoundBanks)
        return hooks->collectSoundBanks(t, hooks->context);
    return t->collectSoundBanks();
}

void EventGroupI::freeBankLists()
{
    if (mSubsoundLists)
    {
        // The inner lists must go while mBankCount and the outer array still exist. Null entries
        // are skipped, so a half-built set can be freed too.
        for (int b = 0; b < mBankCount; b++)
            if (mSubsoundLists[b])
                evFree(mSubsoundLists[b], SOURCE, 363);
        evFree(mSubsoundLists, SOURCE, 311);
    }
    if (mBanks)
        evFree(mBanks, SOURCE, 301);
    mBanks = nullptr;
    mSubsoundLists = nullptr;
    mBankCount = 0;
}

KWAV_RESULT EventGroupI::buildBankList()
{
    // Drops the old lists first, so the method can be called again after the events have changed.
    freeBankLists();
    SoundBank *table[EVENTGROUP_MAX_BANKS];
    uint32_t count = 0;
    for (LinkedListNode *n = mEvents.getNext(); n != &mEvents; n = n->getNext())
    {
        EventI *t = static_cast<EventI *>(n);
        KWAV_RESULT result = collectBanks(t);
        if (result != KWAV_OK)
            return result;
        SoundBank **banks = t->getSoundBanks();
        for (uint32_t i = 0; banks && i < t->getNumSoundBanks(); i++)
        {
            // Events often share banks, so a linear search keeps one entry per bank in order of
            // first use. Events using banks A, B and then B, C give the table A, B, C.
            uint32_t k = 0;
            while (k < count && table[k] != banks[i])
                k++;
            if (k < count)
                continue;
            // The table has a fixed size on the stack. One distinct bank more than it holds stops
            // the build before the write would go past its end.
            if (count == EVENTGROUP_MAX_BANKS)
                return KWAV_ERR_OUT_OF_MEMORY;
            table[count++] = banks[i];
        }
    }
    if (count)
    {
        // Zeroed arrays matter for the list pointers: if a later step fails, the entries not yet
        // built are null, and both freeBankLists and the memory count can handle that.
        mBanks = (SoundBank **)evCalloc(count * (unsigned int)sizeof(SoundBank *), SOURCE, 301);
        mSubsoundLists = (uint32_t **)evCalloc(count * (unsigned int)sizeof(uint32_t *), SOURCE, 311);
        if (!mBanks || !mSubsoundLists)
        {
            freeBankLists();
            return KWAV_ERR_OUT_OF_MEMORY;
        }
        memcpy(mBanks, table, count * sizeof(SoundBank *));
        mBankCount = (int)count;
    }
    EventSystemI *es = gEventSystem;
    // Without an event system or a scratch array the capacity is 0. The build then still succeeds
    // for banks with no subsound indices and reports the limit at the first index it meets.
    uint32_t capacity = es && es->mScratch ? es->mScratchCapacity : 0;
    uint32_t *scratch = (uint32_t *)(es ? es->mScratch : nullptr);
    /* The scratch array is as wide as a pointer per entry; its bytes hold
     * twice as many 32-bit indices, but the gathering keeps to one index
     * an entry. */
    for (uint32_t b = 0; b < count; b++)
    {
        uint32_t used = 0;
        for (uint32_t k = 0; k < capacity; k++)
            scratch[k] = 0xFFFFFFFFu;
        // Forms the union of the subsound indices that the group's events use in this bank. Lists
        // 4, 7 and 7, 9 leave 4, 7, 9 in scratch with used at 3.
        for (LinkedListNode *n = mEvents.getNext(); n != &mEvents; n = n->getNext())
        {
            EventI *t = static_cast<EventI *>(n);
            int bi = t->getSoundBankIndex(mBanks[b]);
            uint32_t **lists = t->getSubsoundLists();
            if (bi < 0 || !lists || !lists[bi])
                continue;
            for (const uint32_t *index = lists[bi]; *index != 0xFFFFFFFFu; index++)
            {
                uint32_t k = 0;
                while (k < used && scratch[k] != *index)
                    k++;
                if (k < used)
                    continue;
                if (used >= capacity)
                    return KWAV_ERR_LIMIT_REACHED;
                scratch[used++] = *index;
            }
        }
        // Sized for the indices plus the end mark: three indices take (3 + 1) * 4 = 16 bytes. A
        // bank without indices still gets a list holding just the mark.
        uint32_t *list = (uint32_t *)evAlloc((used + 1) * 4, SOURCE, 363);
        if (!list)
            return KWAV_ERR_OUT_OF_MEMORY;
        if (used)
            memcpy(list, scratch, used * 4);
        list[used] = 0xFFFFFFFFu;
        mSubsoundLists[b] = list;
    }
    // Subgroups reuse the same scratch array, so they are built after this group's results have
    // been copied out of it.
    for (LinkedListNode *n = mSubgroups.getNext(); n != &mSubgroups; n = n->getNext())
    {
        KWAV_RESULT result = fromNode(n)->buildBankList();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

/* ---- event data ---------------------------------------------------------------- */

static bool isPooled(const EventI *t)
{
    return (t->getDefinitionFlags() & KWAV_EVENTDEF_POOLED) != 0;
}

static bool isAsync(unsigned int mode)
{
    return (mode & KWAV_EVENT_MODE_LOAD_ASYNC) != 0;
}

/* Marks each sample bank of the template that is not marked loaded as
 * pending; with load set, loads it and marks it loaded. A queued load can
 * run, and fail, on a worker before the call that queued it returns; its
 * completion clears the marks, so an asynchronous load is marked loaded
 * before it is queued and never after. */
static KWAV_RESULT markSampleBanks(EventI *t, EventGroupI *group, unsigned int mode, bool load, bool loaded)
{
    SoundBank **banks = t->getSoundBanks();
    // Settles when the loaded mark is set: before the call for an asynchronous load, after it for
    // a synchronous one, where a failed load then leaves the bank unmarked.
    const bool markFirst = load && loaded && isAsync(mode);
    for (uint32_t i = 0; banks && i < t->getNumSoundBanks(); i++)
    {
        // Banks marked loaded are skipped, so the pending pass has to come before a pass that
        // marks them loaded; in the other order no bank would be left to mark pending.
        if (!groupBankIsLoadedIntoMemory(banks[i]) || t->isSoundBankLoaded((int)i))
            continue;
        if (!loaded)
            t->setSoundBankLoadPending((int)i, true);
        if (markFirst)
            t->setSoundBankLoaded((int)i, true);
        if (load)
        {
            KWAV_RESULT result = groupBankLoadSamples(banks[i], mode, t, group);
            if (result != KWAV_OK)
                return result;
        }
        if (loaded && !markFirst)
            t->setSoundBankLoaded((int)i, true);
    }
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::loadEventData(KWAV_EVENT_RESOURCE resource, unsigned int mode)
{
    return loadEventDataInternal((unsigned int)resource, mode, nullptr);
}

KWAV_RESULT EventGroupI::loadEventDataInternal(unsigned int resource, unsigned int mode, EventI *event,
                                               bool instancesMade)
{
    evLog(8, KWAV_HERE, "EventGroupI::loadEventDataInternal", "m_flags: %08x\n", mFlags);
    bool samples = resource == KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES || resource == KWAV_EVENT_RESOURCE_SAMPLES;
    bool streams = resource == KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES || resource == KWAV_EVENT_RESOURCE_STREAMS;
    // An earlier failure is cleared before a load is queued. Clearing it later could wipe out a
    // failure that this very load reports, and getState would miss it.
    setLoadResult(KWAV_OK);
    KWAV_RESULT result = KWAV_OK;
    if (event)
    {
        // The caller may pass an instance or the template itself. Bank marks are kept on the
        // template, while stream instances are created on the event that was passed.
        EventI *t = event->getTemplate() ? event->getTemplate() : event;
        if (!instancesMade)
            result = createInstances(t);
        if (result == KWAV_OK && streams)
            result = event->createStreamInstances(mode);
        if (result == KWAV_OK && samples && !t->areAllSoundBanksLoaded())
        {
            // Two passes over the banks: the first marks the whole set pending, the second loads
            // bank by bank. A failed load ends the second pass at once.
            result = markSampleBanks(t, this, mode, false, false);
            if (result == KWAV_OK)
                result = markSampleBanks(t, this, mode, true, true);
        }
        return result;
    }
    if (samples)
    {
        // For a whole group, marking goes event by event but loading goes bank by bank. Three
        // events sharing one bank are marked three times, and the bank is loaded once through
        // mBanks. The results of these marking calls can be ignored because markSampleBanks fails
        // only when it loads.
        for (LinkedListNode *n = mEvents.getNext(); n != &mEvents; n = n->getNext())
        {
            EventI *t = static_cast<EventI *>(n);
            if (t->areAllSoundBanksLoaded())
                continue;
            markSampleBanks(t, this, mode, false, false);
            // Queued loads may complete before the pass below: mark them now.
            if (isAsync(mode))
                markSampleBanks(t, this, mode, false, true);
        }
        for (int b = 0; b < mBankCount; b++)
        {
            if (!groupBankIsLoadedIntoMemory(mBanks[b]))
                continue;
            result = groupBankLoadSamples(mBanks[b], mode, nullptr, this);
            if (result != KWAV_OK)
                return result;
        }
    }
    for (LinkedListNode *n = mEvents.getNext(); n != &mEvents; n = n->getNext())
    {
        EventI *t = static_cast<EventI *>(n);
        // The flag is put on the template before createInstances runs, so it is in place when the
        // instances are made.
        if (mode & KWAV_EVENT_MODE_HOST_CHANNEL_GROUP)
            t->setFlags(t->getFlags() | KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);
        result = createInstances(t);
        // Pooled templates are left out here; they get stream instances only through the
        // single-event path above, where a particular event is given.
        if (result == KWAV_OK && streams && !isPooled(t))
            result = t->createStreamInstances(mode);
        // Synchronous loads have finished by now, so the templates can be marked loaded. Had one
        // failed, the method would have returned before this point and left them unmarked.
        if (result == KWAV_OK && samples && !isAsync(mode) && !t->areAllSoundBanksLoaded())
            result = markSampleBanks(t, this, mode, false, true);
        if (result != KWAV_OK)
            return result;
    }
    for (LinkedListNode *n = mSubgroups.getNext(); n != &mSubgroups; n = n->getNext())
    {
        // Each subgroup loads from its own bank list, which covers just its own events, and clears
        // its own load result first.
        result = fromNode(n)->loadEventData((KWAV_EVENT_RESOURCE)resource, mode);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::freeEventData(Event *event, bool waituntilready)
{
    EventI *resolved = nullptr;
    if (event)
    {
        KWAV_RESULT result = EventSystemI::validateEvent(event, &resolved);
        if (result != KWAV_OK)
            return result;
        // An event cannot be freed from inside its own callback, so the call is refused before its
        // instance or banks are touched.
        if (resolved->getFlags() & KWAV_EVENTFLAG_INCALLBACK)
            return KWAV_ERR_LIMIT_REACHED;
    }
    return freeEventDataInternal(resolved, waituntilready, false);
}

KWAV_RESULT EventGroupI::freeEventDataInternal(EventI *event, bool force, bool useGivenInstance)
{
    if (mBankCount)
    {
        // With force the call blocks until the queued loads of these banks have ended. Without it
        // a queued load gives a not-yet error before anything has been released, so the caller can
        // simply try again.
        if (force)
            groupBanksWaitForQueuedLoads(mBanks, mBankCount);
        else if (groupBanksQueued(mBanks, mBankCount))
            return KWAV_ERR_NOT_YET;
    }
    evLog(8, KWAV_HERE, "EventGroupI::freeEventDataInternal", "eventgroup [%s] %08x\n",
          getName() ? getName() : "(null)", event ? event->getHandle() : 0);
    if (!event)
    {
        for (LinkedListNode *n = mEvents.getNext(); n != &mEvents; n = n->getNext())
        {
            EventI *t = static_cast<EventI *>(n);
            t->setErrorCode(KWAV_OK);
            // Instances are released before the samples are unloaded, because they may still be
            // playing from them. If the release fails, the banks stay loaded.
            KWAV_RESULT result = releaseEventInstances(t, force);
            if (result == KWAV_OK)
                result = unloadSoundBanks(t);
            if (result != KWAV_OK)
                return result;
        }
        /* Every load that refers to this group's banks has ended (or was
         * never queued), so whatever the group still counts of its own is
         * a stale residue: take exactly that from it and its ancestors,
         * after the subgroups have done the same, so that the counts stay
         * the sums the ancestors rely on. */
        for (LinkedListNode *n = mSubgroups.getNext(); n != &mSubgroups; n = n->getNext())
        {
            KWAV_RESULT result = fromNode(n)->freeEventDataInternal(nullptr, true, false);
            if (result != KWAV_OK)
                return result;
        }
        int below = 0;
        for (LinkedListNode *n = mSubgroups.getNext(); n != &mSubgroups; n = n->getNext())
            below += fromNode(n)->getPendingLoads();
        // The group's count includes its subgroups, so their sum is taken off to find its own
        // share. With 5 here and 3 below, own is 2, and 2 is subtracted from this group and each
        // ancestor.
        int own = getPendingLoads() - below;
        if (own > 0)
            addPendingLoads(-own);
    }
    else
    {
        EventI *t = event->getTemplate() ? event->getTemplate() : event;
        t->setErrorCode(KWAV_OK);
        // Only events of this very group are freed; subgroups are not searched. For an event of
        // another group the call succeeds with just its error code reset.
        if (t->getEventGroupI() == this)
        {
            // The choice matters for pooled events, where the pool receives exactly the event
            // passed. For others releaseEventInstances goes back to the template and releases its
            // whole instance array either way.
            KWAV_RESULT result = releaseEventInstances(useGivenInstance ? event : t, force);
            if (result == KWAV_OK)
                result = unloadSoundBanks(t);
            if (result != KWAV_OK)
                return result;
        }
    }
    evLog(8, KWAV_HERE, "EventGroupI::freeEventDataInternal", "done\n");
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::releaseEventInstances(EventI *event, bool force)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    EventI *t = event->getTemplate() ? event->getTemplate() : event;
    // Instances of pooled templates belong to the project's shared pool, so it has to free them.
    // With no project or no pool there is nothing to free and the call succeeds.
    if (isPooled(t))
    {
        EventInstancePool *pool = mProject ? mProject->getInstancePool() : nullptr;
        return pool ? pool->freeInstance(event, force) : KWAV_OK;
    }
    EventI **instances = t->getInstances();
    for (uint32_t i = 0; instances && i < t->getNumInstances(); i++)
    {
        if (!instances[i])
            continue;
        KWAV_RESULT result = instances[i]->release(nullptr, force, true);
        if (result != KWAV_OK)
            return result;
        // A slot is emptied only after its release succeeded, so a repeated call after an error
        // skips the finished instances and goes on with the one that failed.
        instances[i] = nullptr;
    }
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::unloadSoundBanks(EventI *t)
{
    if (!t->hasLoadedSoundBanks())
        return KWAV_OK;
    SoundBank **banks = t->getSoundBanks();
    for (uint32_t i = 0; banks && i < t->getNumSoundBanks(); i++)
    {
        if (!groupBankIsLoadedIntoMemory(banks[i]) || !t->isSoundBankLoaded((int)i))
            continue;
        KWAV_RESULT result = groupBankUnloadSamples(banks[i], t);
        if (result != KWAV_OK)
            return result;
        // The mark is cleared only once the unload succeeded. After an error a retry skips the
        // banks already done, so none is unloaded twice for the same template.
        t->setSoundBankLoaded((int)i, false);
    }
    return KWAV_OK;
}

/* ---- release ---------------------------------------------------------------------- */

KWAV_RESULT EventGroupI::releaseTemplates(EventMemPool *pool)
{
    // The name index finds templates of this list, so it is emptied before they are released and
    // cannot lead to one that is gone.
    mEventIndex.clear();
    LinkedListNode *n = mEvents.getNext();
    while (n != &mEvents)
    {
        // The successor is read first, because the template may no longer exist once it has been
        // released.
        LinkedListNode *next = n->getNext();
        EventI *t = static_cast<EventI *>(n);
        EventI **instances = t->getInstances();
        // Instances go before the template they were made from. Pooled ones are left out, since
        // freeEventDataInternal has already handed them to the project's pool.
        for (uint32_t i = 0; !isPooled(t) && instances && i < t->getNumInstances(); i++)
        {
            if (!instances[i])
                continue;
            KWAV_RESULT result = instances[i]->release(pool, true, true);
            if (result != KWAV_OK)
                return result;
            instances[i] = nullptr;
        }
        KWAV_RESULT result = t->release(pool, true, true);
        if (result != KWAV_OK)
            return result;
        n = next;
    }
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::release(EventMemPool *pool, bool freeSelf)
{
    static const char *FN = "EventGroupI::release";
    evLog(1, KWAV_HERE, FN, "[%s]\n", getName() ? getName() : "(null)");
    // Data is freed by force for the whole subtree before any template goes, which also waits for
    // queued loads that refer to the templates. An error here returns with the group still linked
    // and its structure intact.
    KWAV_RESULT result = freeEventDataInternal(nullptr, true, false);
    if (result == KWAV_OK)
        result = releaseTemplates(pool);
    if (result != KWAV_OK)
        return result;
    LinkedListNode *n = mSubgroups.getNext();
    while (n != &mSubgroups)
    {
        LinkedListNode *next = n->getNext();
        // Subgroups do not free their own storage: the ones in mSubgroupBlock are elements of a
        // single allocation, which is freed as a whole further down.
        result = fromNode(n)->release(pool, false);
        if (result != KWAV_OK)
            return result;
        n = next;
    }
    n = mProperties.getNext();
    while (n != &mProperties)
    {
        LinkedListNode *next = n->getNext();
        // Unlinked before its release, so the list does not hold a property that is gone.
        n->removeNode();
        UserProperty::fromNode(n)->release(pool);
        n = next;
    }
    if (getName())
    {
        // A group with a project returns its name through the project; one without gives it
        // straight back to the pool. The pointer is then cleared so that getName no longer yields
        // the freed string.
        if (mProject)
            projectFreeString(mProject, pool, mName.get(), KWAV_HERE);
        else
            poolFree(pool, mName.get(), SOURCE, 856);
        mName.set(nullptr);
    }
    // The bank lists must last until here, because freeEventDataInternal reads mBanks to wait for
    // queued loads.
    freeBankLists();
    removeNode();
    if (mSubgroupBlock)
    {
        // Freeing the block runs no destructors, so they are called by hand first. The subgroups
        // have already been released and unlinked by the loop above, so no list still points into
        // the block.
        for (uint32_t i = 0; i < mSubgroupBlockCount; i++)
            mSubgroupBlock[i].~EventGroupI();
        evFree(mSubgroupBlock, KWAV_HERE);
        mSubgroupBlock = nullptr;
        mSubgroupBlockCount = 0;
    }
    // Just the group that release was called on with freeSelf set frees itself. The closing log
    // call uses no member, since the object may be gone by then.
    if (freeSelf)
    {
        this->~EventGroupI();
        evFree(this, KWAV_HERE);
    }
    evLog(1, KWAV_HERE, FN, "done\n");
    return KWAV_OK;
}

} // namespace KWAV
