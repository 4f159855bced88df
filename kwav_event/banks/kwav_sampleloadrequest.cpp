/*
 * Condenses the events of one sample-data load into a request and runs it against the banks.
 * sampleLoadRequestLoad gathers events from group trees and ids, build() reduces them to distinct
 * groups, banks and sorted subsound lists, and then each bank loads its list once for all the
 * events. The pending marks set on the events before the loads tell the banks which events to
 * reference, so marking has to come first. A request owns its arrays but not the events, banks and
 * groups they point to, and release() ends it, the record included.
 */
#include "banks/kwav_sampleloadrequest.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "project/kwav_eventprojecti.h"
#include "banks/kwav_soundbank.h"

#include <new>
#include <string.h>

namespace KWAV
{

namespace
{
// A count of 0 still allocates one element, so a null result means failure and not an empty array.
template <class T> T *allocArray(int count, bool zeroed)
{
    unsigned long bytes = (unsigned long)(count > 0 ? count : 1) * sizeof(T);
    if (bytes > 0xFFFFFFFFul)
        return nullptr;
    return (T *)(zeroed ? evCalloc((unsigned int)bytes, KWAV_HERE)
                        : evAlloc((unsigned int)bytes, KWAV_HERE));
}

template <class T> T *copyArray(const T *from, int count)
{
    T *to = allocArray<T>(count, false);
    if (to && count > 0)
        memcpy(to, from, (size_t)count * sizeof(T));
    return to;
}

// The terminator is copied too: a list of 3 indices takes 4 entries.
uint32_t *copyList(const uint32_t *list)
{
    return copyArray(list, soundBankListLength(list) + 1);
}
} // namespace

SampleLoadRequest::SampleLoadRequest()
    : mEvents(nullptr), mNumEvents(0), mBanks(nullptr), mNumBanks(0), mSubsoundLists(nullptr), mGroups(nullptr),
      mNumGroups(0)
{
}

// Tolerates a request without a bank table, as one is before build() has allocated it.
int SampleLoadRequest::indexOfBank(const SoundBank *bank) const
{
    for (int i = 0; mBanks && i < mNumBanks; i++)
        if (mBanks[i] == bank)
            return i;
    return -1;
}

// Expects a freshly constructed request. After a failure the arrays made so far stay in the
// record, and the caller has to release() it.
KWAV_RESULT SampleLoadRequest::build(EventI **events, int count)
{
    if (!events || count < 1)
        return KWAV_ERR_BAD_ARGUMENT;
    mEvents = events;
    mNumEvents = count;

    // Distinct groups are gathered in a table on the stack first, so that the array kept in the
    // request has the exact size.
    EventGroupI *table[MAX_GROUPS] = {};
    int numGroups = 0;
    for (int i = 0; i < count; i++)
    {
        EventGroupI *group = events[i]->getEventGroupI();
        bool known = false;
        for (int j = 0; j < numGroups && !known; j++)
            known = table[j] == group;
        if (known)
            continue;
        /* The group table is fixed: a wider request is refused, never overrun. */
        if (numGroups == MAX_GROUPS)
            return KWAV_ERR_LIMIT_REACHED;
        table[numGroups++] = group;
    }
    mGroups = copyArray(table, numGroups);
    if (!mGroups)
        return KWAV_ERR_OUT_OF_MEMORY;
    mNumGroups = numGroups;

    // The project of the first group stands for the whole request; without one the capacity comes
    // from the events alone.
    EventProjectI *project = numGroups && table[0] ? table[0]->getProject() : nullptr;
    int capacity = project ? (int)project->getSoundBankHead()->count() : 0;
    /* The events' own bank tables bound what can be seen, whatever the project says. */
    int seenBanks = 0;
    // With events of 3 and 4 banks in a project of 5 the capacity is 7. That can be more than
    // needed, but the distinct banks can never outnumber it, so the gathering loop needs no bound
    // check.
    for (int i = 0; i < count; i++)
        seenBanks += (int)events[i]->getNumSoundBanks();
    if (capacity < seenBanks)
        capacity = seenBanks;
    mBanks = allocArray<SoundBank *>(capacity, true);
    mSubsoundLists = allocArray<uint32_t *>(capacity, true);
    if (!mBanks || !mSubsoundLists)
        return KWAV_ERR_OUT_OF_MEMORY;

    /* One counter per possible index while gathering; the lists replace them. */
    for (int i = 0; i < count; i++)
    {
        EventI *event = events[i];
        SoundBank **banks = event->getSoundBanks();
        uint32_t **lists = event->getSubsoundLists();
        for (uint32_t b = 0; banks && b < event->getNumSoundBanks(); b++)
        {
            SoundBank *bank = banks[b];
            // Stream banks have no resident subsounds to load, so they do not enter the request.
            if (!bank || (bank->loadFlags() & SOUNDBANK_STREAM))
                continue;
            int at = indexOfBank(bank);
            if (at < 0)
            {
                // The counter array is stored before the count grows, so every bank below
                // mNumBanks has a non-null list entry.
                at = mNumBanks;
                mSubsoundLists[at] = allocArray<uint32_t>((int)MAX_SUBSOUND_INDEX, true);
                if (!mSubsoundLists[at])
                    return KWAV_ERR_OUT_OF_MEMORY;
                mBanks[at] = bank;
                mNumBanks++;
            }
            const uint32_t *list = lists ? lists[b] : nullptr;
            for (int k = 0; list && list[k] != SOUNDBANK_LIST_END; k++)
            {
                // The index is about to address the counter array, which has MAX_SUBSOUND_INDEX
                // entries: 9999 is the last one accepted.
                if (list[k] >= MAX_SUBSOUND_INDEX)
                    return KWAV_ERR_LIMIT_REACHED;
                mSubsoundLists[at][list[k]]++;
            }
        }
    }
    // Turns counters into lists. Events asking for {7, 2} and {2, 9} leave counts at 2, 7 and 9,
    // and the ascending scan gives {2, 7, 9} and the terminator: sorted and without duplicates.
    for (int i = 0; i < mNumBanks; i++)
    {
        uint32_t *counters = mSubsoundLists[i];
        int n = 0;
        for (uint32_t k = 0; k < MAX_SUBSOUND_INDEX; k++)
            if (counters[k])
                n++;
        uint32_t *list = allocArray<uint32_t>(n + 1, false);
        if (!list)
            return KWAV_ERR_OUT_OF_MEMORY;
        int at = 0;
        for (uint32_t k = 0; k < MAX_SUBSOUND_INDEX; k++)
            if (counters[k])
                list[at++] = k;
        list[at] = SOUNDBANK_LIST_END;
        // The counters are freed only once the list is filled from them; until the next line the
        // slot still owns them.
        evFree(counters, KWAV_HERE);
        mSubsoundLists[i] = list;
    }
    return KWAV_OK;
}

// Copies the arrays and the subsound lists, while events, banks and groups are shared by pointer
// and have to outlive the copy. It relies on a finished build(), because copyList needs terminated
// lists. The output is written on success only.
KWAV_RESULT SampleLoadRequest::clone(SampleLoadRequest **out) const
{
    void *place = evCalloc((unsigned int)sizeof(SampleLoadRequest), KWAV_HERE);
    if (!place)
        return KWAV_ERR_OUT_OF_MEMORY;
    // The zeroed record and its null arrays let release() clean up a copy that stopped at any
    // point.
    SampleLoadRequest *copy = new (place) SampleLoadRequest();
    copy->mNumEvents = mNumEvents;
    copy->mNumBanks = mNumBanks;
    copy->mNumGroups = mNumGroups;
    bool failed = false;
    if (mEvents)
        failed |= !(copy->mEvents = copyArray(mEvents, mNumEvents));
    if (mBanks)
        failed |= !(copy->mBanks = copyArray(mBanks, mNumBanks));
    if (mGroups)
        failed |= !(copy->mGroups = copyArray(mGroups, mNumGroups));
    if (mSubsoundLists && !failed)
    {
        // Zeroed, so that after a failed list copy release() finds null in the slots not reached
        // yet.
        copy->mSubsoundLists = allocArray<uint32_t *>(mNumBanks, true);
        failed = !copy->mSubsoundLists;
        for (int i = 0; !failed && i < mNumBanks; i++)
            if (mSubsoundLists[i])
                failed = !(copy->mSubsoundLists[i] = copyList(mSubsoundLists[i]));
    }
    if (failed)
    {
        copy->release();
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    *out = copy;
    return KWAV_OK;
}

// Destroys and frees the record it is called on, so it must come from the event allocator and must
// not be touched afterwards.
KWAV_RESULT SampleLoadRequest::release()
{
    if (mEvents)
        evFree(mEvents, KWAV_HERE);
    if (mBanks)
        evFree(mBanks, KWAV_HERE);
    for (int i = 0; mSubsoundLists && i < mNumBanks; i++)
        if (mSubsoundLists[i])
            evFree(mSubsoundLists[i], KWAV_HERE);
    /* A build that failed half-way leaves a counter array beyond the count. */
    if (mSubsoundLists)
        evFree(mSubsoundLists, KWAV_HERE);
    if (mGroups)
        evFree(mGroups, KWAV_HERE);
    this->~SampleLoadRequest();
    evFree(this, KWAV_HERE);
    return KWAV_OK;
}

// Recurses into the subgroups before adding the group itself. The group array has no bound here:
// the caller sizes it for all groups of the project, and since a group enters only once that is
// enough.
KWAV_RESULT SampleLoadRequest::collectGroupEvents(EventGroupI **groups, int *numGroups, EventGroupI *group,
                                                  EventI **gathered, int capacity, int *numGathered)
{
    LinkedListNode *subgroups = group->getSubgroupHead();
    for (LinkedListNode *n = subgroups->getNext(); n != subgroups; n = n->getNext())
    {
        KWAV_RESULT result = collectGroupEvents(groups, numGroups, static_cast<EventGroupI *>(n), gathered, capacity,
                                                numGathered);
        if (result != KWAV_OK)
            return result;
    }
    // A group reached by two paths, say by its own and by its parent's, adds its events only the
    // first time.
    for (int i = 0; i < *numGroups; i++)
        if (groups[i] == group)
            return KWAV_OK;
    groups[(*numGroups)++] = group;
    LinkedListNode *events = group->getEventHead();
    for (LinkedListNode *n = events->getNext(); n != events; n = n->getNext())
    {
        gathered[(*numGathered)++] = static_cast<EventI *>(n);
        // The check follows the store, so an array of 100 entries reports full on the 100th event
        // and at most 99 are gathered successfully.
        if (*numGathered >= capacity)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    return KWAV_OK;
}

/* ---- loadSampleData ------------------------------------------------------------ */

namespace
{
bool inGroups(EventGroupI *const *groups, int count, const EventGroupI *group)
{
    for (int i = 0; i < count; i++)
        if (groups[i] == group)
            return true;
    return false;
}

/* An in-memory bank of the event that is not loaded for it yet. */
bool needsBank(EventI *event, uint32_t b)
{
    SoundBank *bank = event->getSoundBanks() ? event->getSoundBanks()[b] : nullptr;
    return bank && bank->isLoadedIntoMemory() && !event->isSoundBankLoaded((int)b);
}

// False as soon as every bank is loaded; otherwise one missing in-memory bank is enough.
bool needsLoading(EventI *event)
{
    if (event->areAllSoundBanksLoaded())
        return false;
    for (uint32_t b = 0; b < event->getNumSoundBanks(); b++)
        if (needsBank(event, b))
            return true;
    return false;
}

// Frees the array on every return; setting p to null hands the ownership on.
struct ArrayGuard
{
    void *p;
    ~ArrayGuard()
    {
        if (p)
            evFree(p, KWAV_HERE);
    }
};

/* Marks the needed banks of every event: pending before the loads, loaded after. */
void markBanks(SampleLoadRequest *request, bool loaded)
{
    for (int i = 0; i < request->mNumEvents; i++)
    {
        EventI *event = request->mEvents[i];
        // Banks already loaded keep their marks: marking them pending again would make the bank
        // take a second reference for the same event.
        if (event->areAllSoundBanksLoaded())
            continue;
        for (uint32_t b = 0; b < event->getNumSoundBanks(); b++)
            if (needsBank(event, b))
            {
                if (loaded)
                    event->setSoundBankLoaded((int)b, true);
                else
                    event->setSoundBankLoadPending((int)b, true);
            }
    }
}
} // namespace

KWAV_RESULT sampleLoadRequestLoad(const SampleLoadProject &p, const int *eventIds, int numIds,
                                  const char *const *groupPaths, int numPaths, unsigned int mode)
{
    if ((numIds && !eventIds) || (numPaths && !groupPaths) || (!numIds && !numPaths) || numIds < 0 || numPaths < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    // All ids and paths are checked before anything is gathered or marked, so a bad argument
    // leaves the project unchanged.
    for (int i = 0; i < numIds; i++)
        if (eventIds[i] < 0 || eventIds[i] >= p.numTemplates || !p.templates || !p.templates[eventIds[i]])
            return KWAV_ERR_BAD_ARGUMENT;
    for (int i = 0; i < numPaths; i++)
        if (!groupPaths[i])
            return KWAV_ERR_BAD_ARGUMENT;

    // One slot for each group of the project is the most that collectGroupEvents can fill, and at
    // least one keeps the size above 0.
    EventGroupI **groups = (EventGroupI **)evCalloc(
        (unsigned int)(p.numGroupsAllLevels > 0 ? p.numGroupsAllLevels : 1) * (unsigned int)sizeof(EventGroupI *),
        KWAV_HERE);
    if (!groups)
        return KWAV_ERR_OUT_OF_MEMORY;
    ArrayGuard groupsGuard{groups};
    int numGroups = 0;
    int gathered = 0;
    for (int i = 0; i < numPaths; i++)
    {
        EventGroupI *group = nullptr;
        KWAV_RESULT result = p.getGroup ? p.getGroup(p.project, groupPaths[i], &group) : KWAV_ERR_NOT_SUPPORTED;
        if (result != KWAV_OK)
            return result;
        result = SampleLoadRequest::collectGroupEvents(groups, &numGroups, group, p.scratch, p.scratchCapacity,
                                                       &gathered);
        if (result != KWAV_OK)
            return result;
    }

    // Room for all gathered events and all ids; the extra entry keeps the size above 0.
    EventI **events = (EventI **)evAlloc((unsigned int)(gathered + numIds + 1) * (unsigned int)sizeof(EventI *),
                                         KWAV_HERE);
    if (!events)
        return KWAV_ERR_OUT_OF_MEMORY;
    ArrayGuard eventsGuard{events};
    // The scratch array belongs to the event system, while the request frees its event array, so
    // the request gets its own.
    if (gathered)
        memcpy(events, p.scratch, (size_t)gathered * sizeof(EventI *));
    int numEvents = gathered;
    for (int i = 0; i < numIds; i++)
    {
        EventI *event = p.templates[eventIds[i]];
        // Events of a gathered group are in the array already, so their ids are dropped along with
        // those that need no load.
        if (!needsLoading(event) || inGroups(groups, numGroups, event->getEventGroupI()))
            continue;
        bool twice = false;
        // The search starts behind the gathered events because the test above has excluded their
        // groups. Ids {5, 5, 9} with event 9 in a gathered group add event 5 once.
        for (int j = gathered; j < numEvents && !twice; j++)
            twice = events[j] == event;
        if (!twice)
            events[numEvents++] = event;
    }
    // Everything asked for is loaded already, or the groups hold no events: a success without a
    // request.
    if (!numEvents)
        return KWAV_OK;

    void *place = evCalloc((unsigned int)sizeof(SampleLoadRequest), KWAV_HERE);
    if (!place)
        return KWAV_ERR_OUT_OF_MEMORY;
    SampleLoadRequest *request = new (place) SampleLoadRequest();
    // The request is released on every path from here. A queued load is not affected, since it
    // works on its own copy.
    SampleLoadRequestGuard requestGuard(request);
    // Done before build(), which takes the array even when it fails; with both owners left in
    // place it would be freed twice.
    eventsGuard.p = nullptr; /* the request owns the array now */
    KWAV_RESULT result = request->build(events, numEvents);
    if (result != KWAV_OK)
        return result;

    // The pending marks must precede the loads, because a bank references only the request's
    // events that are marked pending.
    markBanks(request, false);
    // Earlier results are reset before the loads start, so that they cannot overwrite one reported
    // by this request.
    for (int i = 0; i < request->mNumGroups; i++)
        request->mGroups[i]->setLoadResult(KWAV_OK);
    /* A queued load that fails clears the loaded marks of its events; they
     * must be set before a worker can get there, not after. */
    bool queued = (mode & KWAV_EVENT_MODE_LOAD_ASYNC) != 0;
    if (queued)
        markBanks(request, true);
    for (int i = 0; i < request->mNumBanks; i++)
    {
        if (!request->mBanks[i]->isLoadedIntoMemory())
            continue;
        // With event and group null the bank takes its list from the request, the merged list of
        // all the events.
        result = request->mBanks[i]->loadGroupSamples(mode, nullptr, nullptr, request, nullptr);
        if (result != KWAV_OK)
            return result;
    }
    // Instances are made only after every bank has loaded or been queued without an error.
    for (int i = 0; p.createInstances && i < request->mNumEvents; i++)
    {
        result = p.createInstances(request->mEvents[i]);
        if (result != KWAV_OK)
            return result;
    }
    // A synchronous load sets the loaded marks last, so an error above returns without claiming
    // that the banks are there.
    if (!queued)
        markBanks(request, true);
    return KWAV_OK;
}

} // namespace KWAV
