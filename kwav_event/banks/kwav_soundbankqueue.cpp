/*
 * Runs asynchronous bank loads for the host through a fixed pool of entries and one first-in,
 * first-out list per worker thread. queueNonblockingLoad takes an entry from the free list, fills
 * it, links it at the tail of a queue and wakes that queue's thread; asyncCallback then runs the
 * entries with the blocking loaders. An entry stays linked while it runs, so duplicate checks,
 * waits and cancels still see it. When it ends, completeQueuedLoad reports to events and groups
 * before freeQueueEntry wipes and recycles it. One lock guards the lists and is let go while a
 * load runs. staticInit builds everything on first use, and staticRelease stops the workers before
 * it frees the pool.
 */
#include "banks/kwav_soundbankqueue.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "system/kwav_eventsystemi.h"
#include "kwav_fileslot.h"
#include "banks/kwav_sampleloadrequest.h"
#include "banks/kwav_soundbank.h"

#include "kwav.hpp"

#include <atomic>
#include <new>
#include <string.h>

namespace KWAV
{

#define SQ_LOG(flags, function, ...) evLog(flags, KWAV_HERE, function, __VA_ARGS__)

namespace
{
/* Largest pool the advanced settings may ask for. */
const unsigned int MAX_QUEUE_SIZE = 65536;

/* The process-wide state, constructed when the library is loaded. The lock
 * pointer is written only by the host thread (first use and shutdown), while
 * no worker can be inside the callback. */
struct QueueState
{
    KWAV_OS_CRITICALSECTION *lock = nullptr;
    /* 0 running, 1 shutdown asked, 2 a worker met the request with entries waiting. */
    std::atomic<int> exitFlag{0};
    // One block holding every entry; queueing and finishing only relink entries between the free
    // list and the queues.
    SoundBankQueueEntry *pool = nullptr;
    // Keeps its value after shutdown, so a later start without a configured size reuses the last
    // one.
    int poolSize = SOUNDBANK_DEFAULT_QUEUE_SIZE;
    // Workers now inside asyncCallback's loop; staticRelease polls it down to zero before it takes
    // the queues apart.
    std::atomic<unsigned int> workersActive{0};
    // Set once the callback is registered with that thread, so a null slot means staticInit still
    // has to do it.
    AsyncThread *threads[SOUNDBANK_QUEUES] = {};
    // Sentinels of circular lists: getNext() is the oldest entry, and addBefore(&head) appends at
    // the tail.
    LinkedListNode heads[SOUNDBANK_QUEUES];
    std::atomic<unsigned int> counts[SOUNDBANK_QUEUES];
    LinkedListNode freeList;
};

QueueState gQueues;

struct QueueLock
{
    QueueLock() { KWAV_OS_CriticalSection_Enter(gQueues.lock); }
    ~QueueLock() { KWAV_OS_CriticalSection_Leave(gQueues.lock); }
};

// The load-pending bits are kept on the template, so all instances of one event share them. Null
// stays null.
EventI *templateOf(EventI *event)
{
    if (!event)
        return nullptr;
    return event->isInstance() ? event->getTemplate() : event;
}

/* One pending load more or less on every group that waits for the entry:
 * the request's groups, or else the group. */
void addPending(EventGroupI *group, SampleLoadRequest *request, int delta)
{
    if (request)
    {
        for (int i = 0; i < request->mNumGroups; i++)
            if (request->mGroups[i])
                request->mGroups[i]->addPendingLoads(delta);
        return;
    }
    if (group)
        group->addPendingLoads(delta);
}

// The list is compared by address and length, not by content: equal indices in another array count
// as a different load. The load mode is left out, so the same load asked for on another thread
// still matches.
bool sameLoad(const SoundBankQueueEntry *e, SoundBank *bank, uint8_t kind, EventI *event, EventGroupI *group,
              SampleLoadRequest *request, uint32_t streamMode, const uint32_t *list, int count)
{
    return e->mBank == bank && e->mKind == kind && e->mEvent == event && e->mGroup == group &&
           e->mRequest == request && e->mStreamMode == streamMode && e->mIndexList == list && e->mIndexCount == count;
}

// Call with the queue lock held. It searches every queue, and an entry that is already running
// also counts because it is still linked.
bool isDuplicate(SoundBank *bank, uint8_t kind, EventI *event, EventGroupI *group, SampleLoadRequest *request,
                 uint32_t streamMode, const uint32_t *list, int count)
{
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
        for (LinkedListNode *n = gQueues.heads[q].getNext(); n != &gQueues.heads[q]; n = n->getNext())
            if (sameLoad(static_cast<SoundBankQueueEntry *>(n), bank, kind, event, group, request, streamMode, list,
                         count))
                return true;
    return false;
}

/* Frees what the entry owns and clears it; it stays where it is linked. */
void clearEntry(SoundBankQueueEntry *e)
{
    if (e->mRequest)
        e->mRequest->release();
    if (e->mIndexCopy)
        evFree(e->mIndexCopy, KWAV_HERE);
    FileSlot_Clear(&e->mFile);
    e->mBank = nullptr;
    e->mKind = 0;
    e->mEvent = nullptr;
    e->mGroup = nullptr;
    e->mRequest = nullptr;
    e->mStreamMode = 0;
    e->mLoadMode = 0;
    e->mIndexList = nullptr;
    e->mIndexCount = 0;
    e->mIndexCopy = nullptr;
    e->mStarted = 0;
}

// The queue argument must be the one the entry is linked in, since that queue's count goes down.
// An entry that was never queued is only cleared with clearEntry, because it was never counted.
void toFreeList(SoundBankQueueEntry *e, int queue)
{
    clearEntry(e);
    e->removeNode();
    e->addBefore(&gQueues.freeList);
    gQueues.counts[queue].fetch_sub(1, std::memory_order_acq_rel);
}

KWAV_RESULT createPool()
{
    unsigned int size = SOUNDBANK_DEFAULT_QUEUE_SIZE;
    if (gQueues.pool)
        return KWAV_OK;
    size = (unsigned int)gQueues.poolSize;
    if (gEventSystem && gEventSystem->mSystem)
    {
        KWAV_ADVANCEDSETTINGS settings;
        memset(&settings, 0, sizeof(settings));
        settings.cbsize = (int)sizeof(settings);
        gEventSystem->mSystem->getAdvancedSettings(&settings);
        // A configured size of 0 keeps the current poolSize, and larger requests are capped:
        // 100000 becomes 65536.
        if (settings.sampleBankQueueSize)
            size = settings.sampleBankQueueSize < MAX_QUEUE_SIZE ? settings.sampleBankQueueSize : MAX_QUEUE_SIZE;
    }
    void *block = evCalloc(size * (unsigned int)sizeof(SoundBankQueueEntry), KWAV_HERE);
    if (!block)
        return KWAV_ERR_OUT_OF_MEMORY;
    gQueues.poolSize = (int)size;
    gQueues.pool = static_cast<SoundBankQueueEntry *>(block);
    // The sentinels must be linked to themselves before the loop below can append entries to the
    // free list.
    gQueues.freeList.initNode();
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
    {
        gQueues.heads[q].initNode();
        gQueues.counts[q].store(0, std::memory_order_release);
    }
    for (unsigned int i = 0; i < size; i++)
        (new (&gQueues.pool[i]) SoundBankQueueEntry())->addBefore(&gQueues.freeList);
    return KWAV_OK;
}

/* Runs one entry with the blocking code; the queue lock is not held. */
KWAV_RESULT performEntry(SoundBankQueueEntry *e)
{
    // The async bit is removed so that the loader does the work here, on the worker, instead of
    // being asked to queue it again.
    unsigned int mode = e->mLoadMode & ~(unsigned int)KWAV_EVENT_MODE_LOAD_ASYNC;
    if (e->mKind == SOUNDBANK_LOAD_STREAM)
        return e->mBank->createStreamInstance(e->mStreamMode | STREAMINSTANCE_WORKER_OPEN, mode, e->mEvent,
                                              e->mGroup, e);
    if (e->mEvent || e->mGroup || e->mRequest)
        return e->mBank->loadGroupSamples(mode, e->mEvent, e->mGroup, e->mRequest, e);
    /* A music list: its references balance the music side's later release,
     * so they are taken whatever the load gave; the failure is only logged. */
    e->mBank->lock();
    // The bank lock is held across both the load and the counting, so no unload can come between
    // them and drop subsounds that have no reference yet. The worker reads the entry's own copy of
    // the list, as the caller's array may be gone by now.
    KWAV_RESULT result = e->mBank->loadSamples(0, e->mIndexCopy, e->mIndexCount, e);
    e->mBank->adjustRefcnt(e->mIndexCopy, e->mIndexCount, +1);
    e->mBank->unlock();
    if (result != KWAV_OK)
        SQ_LOG(KWAV_LOG_ERROR, "SoundBank::asyncCallback", "music subsound load of bank %s failed: %d\n",
               e->mBank->mName ? e->mBank->mName : "", (int)result);
    return KWAV_OK;
}
} // namespace

// The lowest thread bit wins: a mode with only bits 2 and 3 set gives queue 2. Without a thread
// bit the load goes to queue 0.
int SoundBank::queueOfMode(unsigned int mode)
{
    if (mode & KWAV_EVENT_MODE_LOAD_THREAD_1)
        return 1;
    if (mode & KWAV_EVENT_MODE_LOAD_THREAD_2)
        return 2;
    if (mode & KWAV_EVENT_MODE_LOAD_THREAD_3)
        return 3;
    if (mode & KWAV_EVENT_MODE_LOAD_THREAD_4)
        return 4;
    return 0;
}

// Reads the atomic count without the queue lock, so the value may be out of date as soon as it
// returns. A queue number out of range gives 0.
unsigned int SoundBank::queueLength(int queue)
{
    if (queue < 0 || queue >= SOUNDBANK_QUEUES)
        return 0;
    return gQueues.counts[queue].load(std::memory_order_acquire);
}

// Before the first load only poolSize is filled in and the rest stays zero. Afterwards all numbers
// are taken under one hold of the lock, so the lengths and the free count belong together.
void soundBankQueueState(SoundBankQueueState *state)
{
    memset(state, 0, sizeof(*state));
    state->poolSize = gQueues.poolSize;
    if (!gQueues.lock)
        return;
    QueueLock guard;
    state->initialised = true;
    state->freeEntries = (int)gQueues.freeList.count();
    state->workersActive = gQueues.workersActive.load();
    state->exitFlag = gQueues.exitFlag.load();
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
    {
        state->lengths[q] = gQueues.counts[q].load();
        for (LinkedListNode *n = gQueues.heads[q].getNext(); n != &gQueues.heads[q]; n = n->getNext())
            state->started += static_cast<SoundBankQueueEntry *>(n)->mStarted;
    }
}

// Called for every queued load, so it must be cheap when repeated: the lock and pool are built
// once, and each thread gets the callback once. If the pool cannot be made, the lock is freed
// again so that the next call starts afresh.
KWAV_RESULT SoundBank::staticInit(unsigned int mode)
{
    if (!gQueues.lock)
    {
        SQ_LOG(KWAV_LOG_INFO, "SoundBank::staticInit", "initialising\n");
        gQueues.exitFlag.store(0);
        KWAV_RESULT result = KWAV_OS_CriticalSection_Create(&gQueues.lock, 0);
        if (result != KWAV_OK)
        {
            gQueues.lock = nullptr;
            return result;
        }
        result = createPool();
        if (result != KWAV_OK)
        {
            KWAV_OS_CriticalSection_Free(gQueues.lock, 0);
            gQueues.lock = nullptr;
            return result;
        }
    }
    int q = queueOfMode(mode);
    if (gQueues.threads[q])
        return KWAV_OK;
    AsyncThread *thread = nullptr;
    KWAV_RESULT result = AsyncThread::getAsyncThread(q, &thread);
    if (result != KWAV_OK)
        return result;
    result = thread->addCallback(&SoundBank::asyncCallback);
    if (result != KWAV_OK)
        return result;
    // Stored only after addCallback succeeded; after a failure the slot stays null and the next
    // load on this queue tries again.
    gQueues.threads[q] = thread;
    return KWAV_OK;
}

KWAV_RESULT SoundBank::queueNonblockingLoad(SoundBank *bank, uint8_t kind, EventI *event, EventGroupI *group,
                                            SampleLoadRequest *request, uint32_t streamMode, unsigned int mode,
                                            const uint32_t *list, int count)
{
    KWAV_RESULT result = staticInit(mode);
    if (result != KWAV_OK)
        return result;
    // An event's own group replaces the one passed in, because completeQueuedLoad also takes the
    // group from the event and must count down the one that was counted up.
    if (event)
        group = event->getEventGroupI();
    int q = queueOfMode(mode);
    SoundBankQueueEntry *e = nullptr;
    {
        KWAV_OS_CriticalSection_Enter(gQueues.lock);
        // Counted before the wait for a free entry below, so the groups already show a pending
        // load while the host sleeps there.
        addPending(group, request, +1);
        // Only sample loads are merged with a queued equal. Each stream entry makes its own
        // createStreamInstance call, so repeated stream requests stay separate.
        if (kind == SOUNDBANK_LOAD_SAMPLES && isDuplicate(bank, kind, event, group, request, streamMode, list, count))
        {
            addPending(group, nullptr, -1);
            SQ_LOG(KWAV_LOG_INFO, "SoundBank::queueNonblockingLoad",
                   "WARNING Bank data already queued for load, ignoring subsequent request.\n");
            KWAV_OS_CriticalSection_Leave(gQueues.lock);
            return KWAV_OK;
        }
        // A worker needs the queue lock to give an entry back, so it must be released during the
        // sleep. The list is tested again after the lock is retaken.
        while (gQueues.freeList.isEmpty())
        {
            KWAV_OS_CriticalSection_Leave(gQueues.lock);
            KWAV_OS_Time_Sleep(10);
            SQ_LOG(KWAV_LOG_INFO, "SoundBank::queueNonblockingLoad",
                   "WARNING! Trying to queue up %d non blocking operations at once!  This is too many!  Waiting for "
                   "queue to flush...\n",
                   gQueues.poolSize);
            KWAV_OS_CriticalSection_Enter(gQueues.lock);
        }
        // The entry is filled while still linked in the free list and moved only when every step
        // has succeeded. A failure therefore only has to clear it in place.
        e = static_cast<SoundBankQueueEntry *>(gQueues.freeList.getNext());
        e->mBank = bank;
        e->mKind = kind;
        e->mEvent = event;
        e->mGroup = group;
        // Stays null until the clone exists; otherwise clearEntry would release the caller's
        // request on a failure.
        e->mRequest = nullptr;
        e->mStreamMode = streamMode;
        e->mLoadMode = mode;
        e->mIndexList = list;
        e->mIndexCount = count;
        e->mStarted = 0;
        // The event must use the bank: an index of -1 ends the call with a bad-argument error
        // before anything is queued.
        if (kind == SOUNDBANK_LOAD_STREAM)
        {
            EventI *templ = templateOf(event);
            int index = templ ? templ->getSoundBankIndex(bank) : -1;
            if (index < 0)
                result = KWAV_ERR_BAD_ARGUMENT;
            else
                templ->setSoundBankLoadPending(index, true);
        }
        if (result == KWAV_OK && request)
            result = request->clone(&e->mRequest);
        if (result == KWAV_OK && list && count > 0)
        {
            // Four bytes per index, so 3 indices take 12 bytes. The caller's pointer stays in
            // mIndexList to recognise duplicates.
            e->mIndexCopy = (uint32_t *)evAlloc((unsigned int)count * 4u, KWAV_HERE);
            if (e->mIndexCopy)
                memcpy(e->mIndexCopy, list, (size_t)count * 4u);
            else
                result = KWAV_ERR_OUT_OF_MEMORY;
        }
        if (result != KWAV_OK)
        {
            clearEntry(e);
            addPending(group, request, -1);
            KWAV_OS_CriticalSection_Leave(gQueues.lock);
            return result;
        }
        e->removeNode();
        e->addBefore(&gQueues.heads[q]);
        gQueues.counts[q].fetch_add(1, std::memory_order_acq_rel);
        KWAV_OS_CriticalSection_Leave(gQueues.lock);
    }
    /* Woken outside the queue lock: the thread's own lock is never taken
     * inside it. */
    return gQueues.threads[q]->wakeupThread();
}

// Runs on the queue's worker thread and empties the queue, oldest entry first. The guard holds the
// lock on entry and exit; the Leave and Enter inside the loop must stay paired, or the guard would
// release a lock that it does not hold.
KWAV_RESULT SoundBank::asyncCallback(int queue)
{
    if (queue < 0 || queue >= SOUNDBANK_QUEUES || !gQueues.lock)
        return KWAV_OK;
    QueueLock guard;
    gQueues.workersActive.fetch_add(1);
    KWAV_RESULT result = KWAV_OK;
    LinkedListNode *head = &gQueues.heads[queue];
    while (!head->isEmpty())
    {
        // Tested before each entry, so a shutdown lets the running load finish but starts no
        // other. What remains is ended by staticRelease.
        if (gQueues.exitFlag.load() >= 1)
        {
            gQueues.exitFlag.store(2);
            SQ_LOG(KWAV_LOG_INFO, "SoundBank::asyncCallback", "gAsyncExit = 2\n");
            result = KWAV_OK;
            break;
        }
        SoundBankQueueEntry *e = static_cast<SoundBankQueueEntry *>(head->getNext());
        // Marks the entry before the lock is let go: cancelLoads skips started entries, which
        // keeps this one from being recycled while the loader uses it.
        e->mStarted = 1;
        // The loader takes the bank lock and may read files for a long time. Holding the queue
        // lock meanwhile would block the host from queueing and risk a deadlock with the bank
        // lock.
        KWAV_OS_CriticalSection_Leave(gQueues.lock);
        KWAV_RESULT r = performEntry(e);
        if (r != KWAV_OK)
            SQ_LOG(KWAV_LOG_ERROR, "SoundBank::asyncCallback", "load of bank %s failed: %d\n",
                   e->mBank->mName ? e->mBank->mName : "", (int)r);
        KWAV_OS_CriticalSection_Enter(gQueues.lock);
        // Must come before freeQueueEntry, which clears the event, group and request that are read
        // here.
        completeQueuedLoad(e, r);
        e->mStarted = 0;
        r = freeQueueEntry(e, r, queue);
        if (r != KWAV_OK)
        {
            /* The rest of the queue runs on the thread's next pass. */
            result = r;
            break;
        }
    }
    gQueues.workersActive.fetch_sub(1);
    return result;
}

namespace
{
/* A failed load leaves the events it was for (their pending bit is still
 * set) neither loaded nor waiting for the bank. The others may hold
 * references from another load of the bank and stay loaded. */
void unmarkFailed(EventI *event, SoundBank *bank)
{
    // The loaded flag is cleared on the event itself, the pending bit on its template. A bank
    // whose pending bit is not set is passed over.
    EventI *templ = templateOf(event);
    for (uint32_t i = 0; templ && i < templ->getNumSoundBanks(); i++)
    {
        if (templ->getSoundBanks()[i] != bank || !templ->isSoundBankLoadPending((int)i))
            continue;
        event->setSoundBankLoaded((int)i, false);
        templ->setSoundBankLoadPending((int)i, false);
    }
}
} // namespace

// Callers hold the queue lock. It runs for successful, failed and cancelled entries alike; only a
// failure touches the loaded flags, but the result and the pending count are passed on each time.
void SoundBank::completeQueuedLoad(SoundBankQueueEntry *e, KWAV_RESULT result)
{
    EventGroupI *group = e->mGroup;
    if (result != KWAV_OK)
    {
        if (e->mEvent)
        {
            /* A stream entry's pending bit is the queue's own (freeQueueEntry). */
            if (e->mKind == SOUNDBANK_LOAD_STREAM)
            {
                EventI *templ = templateOf(e->mEvent);
                for (uint32_t i = 0; templ && i < templ->getNumSoundBanks(); i++)
                    if (templ->getSoundBanks()[i] == e->mBank)
                        e->mEvent->setSoundBankLoaded((int)i, false);
            }
            else
                unmarkFailed(e->mEvent, e->mBank);
        }
        else if (group)
        {
            LinkedListNode *events = group->getEventHead();
            for (LinkedListNode *n = events->getNext(); n != events; n = n->getNext())
                unmarkFailed(static_cast<EventI *>(n), e->mBank);
        }
        for (int i = 0; e->mRequest && i < e->mRequest->mNumEvents; i++)
            unmarkFailed(e->mRequest->mEvents[i], e->mBank);
    }
    if (e->mEvent)
    {
        e->mEvent->setErrorCode((uint32_t)result);
        group = e->mEvent->getEventGroupI();
    }
    if (group)
    {
        // The result is stored before the count drops, so it is already there when the group's
        // last pending load is counted off.
        group->setLoadResult(result);
        group->addPendingLoads(-1);
    }
    for (int i = 0; e->mRequest && i < e->mRequest->mNumGroups; i++)
    {
        e->mRequest->mGroups[i]->setLoadResult(result);
        e->mRequest->mGroups[i]->addPendingLoads(-1);
    }
}

// Call with the queue lock held and the entry still linked in the given queue. The result is
// handed back unchanged, except that a stream entry whose event does not use the bank gives a
// bad-argument error; the entry is recycled in either case.
KWAV_RESULT SoundBank::freeQueueEntry(SoundBankQueueEntry *e, KWAV_RESULT result, int queue)
{
    if (e->mKind == SOUNDBANK_LOAD_STREAM)
    {
        EventI *templ = templateOf(e->mEvent);
        int index = templ ? templ->getSoundBankIndex(e->mBank) : -1;
        if (index < 0)
        {
            toFreeList(e, queue);
            return KWAV_ERR_BAD_ARGUMENT;
        }
        // The pending bit is shared by all entries for the same template and bank. With two such
        // stream entries queued, freeing the first leaves the bit set and freeing the second
        // clears it.
        bool other = false;
        for (int q = 0; q < SOUNDBANK_QUEUES && !other; q++)
            for (LinkedListNode *n = gQueues.heads[q].getNext(); n != &gQueues.heads[q] && !other; n = n->getNext())
            {
                SoundBankQueueEntry *o = static_cast<SoundBankQueueEntry *>(n);
                other = o != e && o->mBank == e->mBank && o->mEvent && templateOf(o->mEvent) == templ;
            }
        if (!other)
            templ->setSoundBankLoadPending(index, false);
    }
    toFreeList(e, queue);
    return result;
}

// Without cancel the first match is enough; with cancel the scan goes on so that every matching
// entry is reached. Running entries match too, which lets the cancel reach a read in progress.
// Before the first staticInit nothing can be queued, so the answer is false.
bool SoundBank::isQueued(SoundBank *const *banks, int count, bool cancel)
{
    if (!gQueues.lock)
        return false;
    QueueLock guard;
    bool found = false;
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
        for (LinkedListNode *n = gQueues.heads[q].getNext(); n != &gQueues.heads[q]; n = n->getNext())
        {
            SoundBankQueueEntry *e = static_cast<SoundBankQueueEntry *>(n);
            bool match = !banks || count <= 0;
            for (int i = 0; !match && i < count; i++)
                match = banks[i] == e->mBank;
            if (!match)
                continue;
            found = true;
            if (!cancel)
                return true;
            FileSlot_Cancel(&e->mFile);
        }
    return found;
}

// Cancels again on every pass, so an entry that starts its read between two passes is caught by
// the next one. The caller must hold neither the queue lock nor a bank lock, since the workers
// need them to finish.
KWAV_RESULT SoundBank::waitForQueuedLoads(SoundBank *const *banks, int count)
{
    while (isQueued(banks, count, true))
        KWAV_OS_Time_Sleep(2);
    return KWAV_OK;
}

KWAV_RESULT SoundBank::cancelLoads(EventProjectI *project)
{
    if (!gQueues.lock)
        return KWAV_OK;
    QueueLock guard;
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
    {
        LinkedListNode *n = gQueues.heads[q].getNext();
        while (n != &gQueues.heads[q])
        {
            // Taken before the entry is freed: toFreeList relinks it, and its next pointer would
            // then lead into the free list.
            LinkedListNode *next = n->getNext();
            SoundBankQueueEntry *e = static_cast<SoundBankQueueEntry *>(n);
            // A started entry belongs to its worker and is left to finish; waitForQueuedLoads is
            // the call that waits for it.
            if (!e->mStarted && e->mBank && e->mBank->mProject == project)
            {
                completeQueuedLoad(e, KWAV_ERR_SOUND_OPEN_FAILED);
                freeQueueEntry(e, KWAV_ERR_SOUND_OPEN_FAILED, q);
            }
            n = next;
        }
    }
    return KWAV_OK;
}

// The order matters: raise the exit flag, wait until no worker is in the callback, unregister it,
// end the leftover entries, and only then free the pool and the lock. Without a lock there is
// nothing to release, so a second call does nothing.
KWAV_RESULT SoundBank::staticRelease()
{
    if (!gQueues.lock)
        return KWAV_OK;
    KWAV_OS_CriticalSection_Enter(gQueues.lock);
    gQueues.exitFlag.store(1);
    KWAV_OS_CriticalSection_Leave(gQueues.lock);
    for (;;)
    {
        // The lock is dropped between polls because a worker has to take it again to complete its
        // entry and leave the loop.
        KWAV_OS_CriticalSection_Enter(gQueues.lock);
        unsigned int active = gQueues.workersActive.load();
        KWAV_OS_CriticalSection_Leave(gQueues.lock);
        if (!active)
            break;
        KWAV_OS_Time_Sleep(1);
    }
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
        if (gQueues.threads[q])
        {
            gQueues.threads[q]->removeCallback(&SoundBank::asyncCallback);
            gQueues.threads[q] = nullptr;
        }
    /* Entries that no worker will run now (their banks were never waited
     * for) end as cancelled, so their groups count them back. */
    for (int q = 0; q < SOUNDBANK_QUEUES; q++)
    {
        while (!gQueues.heads[q].isEmpty())
        {
            SoundBankQueueEntry *e = static_cast<SoundBankQueueEntry *>(gQueues.heads[q].getNext());
            completeQueuedLoad(e, KWAV_ERR_SOUND_OPEN_FAILED);
            toFreeList(e, q);
        }
        gQueues.heads[q].initNode();
    }
    // The entries were built with placement new inside one block, so their destructors are called
    // by hand before the block is freed.
    for (int i = 0; gQueues.pool && i < gQueues.poolSize; i++)
        gQueues.pool[i].~SoundBankQueueEntry();
    // Unlinks the sentinel from the pool entries, which are about to be freed.
    gQueues.freeList.initNode();
    if (gQueues.pool)
        evFree(gQueues.pool, KWAV_HERE);
    gQueues.pool = nullptr;
    KWAV_OS_CriticalSection_Free(gQueues.lock, 0);
    // The null pointer marks the queues as not set up: the next staticInit builds them again and
    // resets the exit flag.
    gQueues.lock = nullptr;
    return KWAV_OK;
}

} // namespace KWAV
