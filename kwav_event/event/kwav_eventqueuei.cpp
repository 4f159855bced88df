/* EventQueueI; see kwav_eventqueuei.h. */
#include "event/kwav_eventqueuei.h"

#include "event/kwav_eventi.h"
#include "event/kwav_eventqueueentryi.h"
#include "project/kwav_duckingcategory.h"
#include "project/kwav_eventcategoryi.h"
#include "system/kwav_eventsystemi.h"

#include <new>

namespace KWAV
{

static const char *SOURCE = "kwav_eventqueuei";

/* Non-zero while the event system updates its queues: a queue released
 * meanwhile (by a callback, of this queue or another) stays in the list until
 * the frame is over. One event system per process, on the host's thread. */
static int sUpdatingQueues = 0;

EventQueueI::EventQueueI()
    : mMemoryTracked(false), mUserData(nullptr), mCallback(nullptr), mCallbackUserData(nullptr), mFlags(0),
      mReleasePending(false)
{
}

KWAV_RESULT EventQueueI::create(EventQueueI **queue)
{
    if (!queue)
        return KWAV_ERR_BAD_ARGUMENT;
    void *memory = evAlloc(sizeof(EventQueueI), SOURCE, __LINE__);
    *queue = memory ? new (memory) EventQueueI() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT EventQueueI::init()
{
    return KWAV_OK;
}

void EventQueueI::destroy()
{
    removeNode();
    this->~EventQueueI();
    evFree(this, SOURCE, __LINE__);
}

EventQueueEntryI *EventQueueI::first() const
{
    LinkedListNode *n = mEntries.getNext();
    return n == &mEntries ? nullptr : EventQueueEntryI::fromNode(n);
}

/* ---- life cycle ---------------------------------------------------------- */

/* The queue's events stop at once; its ducking records go without a ramp,
 * and with them the categories are heard at their own volumes again. */
KWAV_RESULT EventQueueI::release()
{
    KWAV_RESULT result = clear(true);
    if (result != KWAV_OK)
        return result;
    while (!mDucking.isEmpty())
    {
        KWAV_RESULT released = DuckingCategory::fromNode(mDucking.getNext())->release();
        if (result == KWAV_OK)
            result = released;
    }
    if (sUpdatingQueues)
    {
        mReleasePending = true;
        return result;
    }
    destroy();
    return result;
}

/* ---- entries ------------------------------------------------------------- */

KWAV_RESULT EventQueueI::add(EventQueueEntry *entry, bool allowduplicates)
{
    if (!entry)
        return KWAV_ERR_BAD_ARGUMENT;
    EventQueueEntryI *e = EventQueueEntryI::fromPublic(entry);
    /* An entry belongs to one queue at a time. */
    if (e->getQueue() || e->isReleasePending())
        return KWAV_ERR_BAD_ARGUMENT;
    if (!allowduplicates)
        for (LinkedListNode *n = mEntries.getNext(); n != &mEntries; n = n->getNext())
            if (EventQueueEntryI::fromNode(n)->infoOnlyEvent() == e->infoOnlyEvent())
            {
                evLog(0x20000000, SOURCE, __LINE__, "EventQueueI::add", "entry %p: its event is queued already\n",
                      (void *)entry);
                return KWAV_OK;
            }
    EventQueueEntryI *head = first();
    if (e->getFlags() & EventQueueEntryI::FLAG_INTERRUPT)
    {
        /* An interruption goes right behind the head, which is stopped. */
        e->setPriority(255);
        if (!head)
        {
            e->joinQueue(this, &mEntries);
            return KWAV_OK;
        }
        e->joinQueue(this, head->getNext());
        head->addFlags(EventQueueEntryI::FLAG_INTERRUPTED);
        return KWAV_OK;
    }
    /* Before the first entry of lower priority that has not started: equal
     * priorities keep their order, and a started head is never overtaken. */
    LinkedListNode *n = mEntries.getNext();
    for (; n != &mEntries; n = n->getNext())
    {
        EventQueueEntryI *queued = EventQueueEntryI::fromNode(n);
        if (queued->priority() < e->priority() && !queued->isStarted())
            break;
    }
    e->joinQueue(this, n);
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::remove(EventQueueEntry *entry)
{
    if (!entry)
        return KWAV_ERR_BAD_ARGUMENT;
    return EventQueueEntryI::fromPublic(entry)->release();
}

KWAV_RESULT EventQueueI::removeHead()
{
    EventQueueEntryI *head = first();
    return head ? remove(head->toPublic()) : KWAV_OK;
}

/* Entries are taken from the front one at a time: stopping an event may call
 * the host, which may change the queue meanwhile. */
KWAV_RESULT EventQueueI::clear(bool stopallevents)
{
    KWAV_RESULT result = KWAV_OK;
    while (EventQueueEntryI *e = first())
    {
        /* An entry without a real event has nothing to stop. */
        if (stopallevents && e->realEvent())
            e->realEvent()->stop(true);
        KWAV_RESULT removed = remove(e->toPublic());
        if (result == KWAV_OK)
            result = removed;
    }
    return result;
}

KWAV_RESULT EventQueueI::findFirstEntry(EventQueueEntry **entry)
{
    if (!entry)
        return KWAV_ERR_BAD_ARGUMENT;
    EventQueueEntryI *head = first();
    *entry = head ? head->toPublic() : nullptr;
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::findNextEntry(EventQueueEntry **entry)
{
    if (!entry || !*entry)
        return KWAV_ERR_BAD_ARGUMENT;
    EventQueueEntryI *e = EventQueueEntryI::fromPublic(*entry);
    if (e->getQueue() != this)
        return KWAV_ERR_BAD_ARGUMENT;
    LinkedListNode *n = e->getNext();
    *entry = n == &mEntries ? nullptr : EventQueueEntryI::fromNode(n)->toPublic();
    return KWAV_OK;
}

/* ---- pause, ducking, callback, user data ----------------------------------- */

KWAV_RESULT EventQueueI::setPaused(bool paused)
{
    if (paused == ((mFlags & FLAG_PAUSED) != 0))
        return KWAV_OK;
    mFlags = paused ? (mFlags | FLAG_PAUSED) : (mFlags & ~(uint32_t)FLAG_PAUSED);
    EventQueueEntryI *head = first();
    if (!head || !head->isStarted() || !head->realEvent())
        return KWAV_OK;
    /* A head whose event is gone has finished. */
    if (head->realEvent()->setPaused(paused) == KWAV_ERR_BAD_HANDLE)
        return removeHead();
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::getPaused(bool *paused)
{
    if (!paused)
        return KWAV_ERR_BAD_ARGUMENT;
    *paused = (mFlags & FLAG_PAUSED) != 0;
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::includeDuckingCategory(EventCategory *category, float ducked_volume, float unducked_volume,
                                                unsigned int duck_time, unsigned int unduck_time)
{
    if (!category)
        return KWAV_ERR_BAD_ARGUMENT;
    DuckingCategory *record = nullptr;
    KWAV_RESULT result = DuckingCategory::create(&record);
    if (result != KWAV_OK)
        return result;
    result = record->init(EventCategoryI::fromPublic(category), ducked_volume, unducked_volume, duck_time,
                          unduck_time);
    if (result != KWAV_OK)
    {
        record->release();
        return result;
    }
    record->addAfter(&mDucking);
    return KWAV_OK;
}

/* Records stay for the queue's life; excluding says so in the log. */
KWAV_RESULT EventQueueI::excludeDuckingCategory(EventCategory *category)
{
    evLog(1, SOURCE, __LINE__, "EventQueueI::excludeDuckingCategory",
          "category %p: ducking categories stay until the queue is released\n", (void *)category);
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::setCallback(KWAV_EVENTQUEUE_CALLBACK callback, void *callbackuserdata)
{
    mCallback = callback;
    mCallbackUserData = callbackuserdata;
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::setUserData(void *userdata)
{
    mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = mUserData;
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::dump()
{
    evLog(1, SOURCE, __LINE__, "EventQueueI::dump", "queue %p\n", (void *)toPublic());
    for (LinkedListNode *n = mEntries.getNext(); n != &mEntries; n = n->getNext())
    {
        EventQueueEntryI *e = EventQueueEntryI::fromNode(n);
        void *userdata = nullptr;
        unsigned char priority = 0;
        KWAV_RESULT result = e->getUserData(&userdata);
        if (result == KWAV_OK)
            result = e->getPriority(&priority);
        if (result != KWAV_OK)
            return result;
        evLog(1, SOURCE, __LINE__, "EventQueueI::dump", "entry %p  ud=%p pri=%d\n", (void *)e->toPublic(), userdata,
              (int)priority);
    }
    evLog(1, SOURCE, __LINE__, "EventQueueI::dump", ".\n");
    return KWAV_OK;
}

/* ---- the frame ------------------------------------------------------------ */

KWAV_RESULT EventQueueI::stepDucking(unsigned int elapsed)
{
    for (LinkedListNode *n = mDucking.getNext(); n != &mDucking; n = n->getNext())
    {
        KWAV_RESULT result = DuckingCategory::fromNode(n)->update(elapsed);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

void EventQueueI::duckAll(bool down)
{
    for (LinkedListNode *n = mDucking.getNext(); n != &mDucking; n = n->getNext())
    {
        DuckingCategory *record = DuckingCategory::fromNode(n);
        if (down)
            record->startDucking();
        else
            record->startUnducking();
    }
}

void EventQueueI::playingHeadLeft()
{
    duckAll(false);
}

KWAV_RESULT EventQueueI::raise(KWAV_EVENTQUEUE_CALLBACKTYPE type, EventQueueEntryI *entry, bool *gone)
{
    *gone = false;
    if (!mCallback)
        return KWAV_OK;
    entry->setHeld(true);
    KWAV_RESULT result = mCallback(type, reinterpret_cast<KWAV_EVENTQUEUE *>(toPublic()),
                                   reinterpret_cast<KWAV_EVENTQUEUEENTRY *>(entry->toPublic()), mCallbackUserData);
    entry->setHeld(false);
    if (entry->isReleasePending())
    {
        entry->destroy();
        *gone = true;
    }
    return result;
}

bool EventQueueI::stillHead(EventQueueEntryI *head, bool gone) const
{
    return !gone && !mReleasePending && first() == head;
}

/* Expiry counts down for every entry that has not started. The expired are
 * marked first, then reported and removed one at a time, each found again
 * from the front, so that a callback that changes the queue leaves nothing
 * dangling. */
KWAV_RESULT EventQueueI::expireEntries(unsigned int elapsed)
{
    for (LinkedListNode *n = mEntries.getNext(); n != &mEntries; n = n->getNext())
    {
        EventQueueEntryI *e = EventQueueEntryI::fromNode(n);
        if (e->isStarted() || e->expiry() == EventQueueEntryI::NEVER)
            continue;
        if (e->expiry() <= elapsed)
            e->addFlags(EventQueueEntryI::FLAG_EXPIRED);
        else
            e->setExpiry(e->expiry() - elapsed);
    }
    for (;;)
    {
        EventQueueEntryI *expired = nullptr;
        for (LinkedListNode *n = mEntries.getNext(); n != &mEntries && !expired; n = n->getNext())
            if (EventQueueEntryI::fromNode(n)->getFlags() & EventQueueEntryI::FLAG_EXPIRED)
                expired = EventQueueEntryI::fromNode(n);
        if (!expired)
            return KWAV_OK;
        expired->clearFlags(EventQueueEntryI::FLAG_EXPIRED);
        bool gone = false;
        raise(KWAV_EVENTQUEUE_CALLBACKTYPE_ENTRY_TIMED_OUT, expired, &gone);
        if (mReleasePending)
            return KWAV_OK;
        if (!gone)
            expired->release();
    }
}

KWAV_RESULT EventQueueI::fetchRealEvent(EventQueueEntryI *head)
{
    Event *info = head->infoOnlyEvent();
    EventI *infoEvent = nullptr;
    EventGroup *group = nullptr;
    int index = -1;
    KWAV_RESULT result = EventSystemI::validateEvent(info, &infoEvent);
    if (result == KWAV_OK)
        result = info->getParentGroup(&group);
    if (result == KWAV_OK)
        result = info->getInfo(&index, nullptr, nullptr);
    if (result == KWAV_OK && !group)
        result = KWAV_ERR_BAD_HANDLE;
    /* An entry whose event was released with its project, or whose event
     * has no place in its group (a pooled event), can never play: it would
     * fail every frame and hold up the queue for good. */
    if (result == KWAV_ERR_BAD_HANDLE || (result == KWAV_OK && index < 0))
    {
        evLog(2, SOURCE, __LINE__, "EventQueueI::update", "entry %p: %s; removed\n", (void *)head->toPublic(),
              result == KWAV_OK ? "its event has no index in its group" : "its event no longer exists");
        head->release();
        return result == KWAV_OK ? KWAV_ERR_BAD_ARGUMENT : result;
    }
    if (result != KWAV_OK)
        return result;
    Event *real = nullptr;
    result = group->getEventByIndex(index, 0, &real);
    if (result == KWAV_OK)
        result = real->setCallback(infoEvent->getCallback(), infoEvent->getCallbackUserData());
    if (result == KWAV_OK)
        result = head->setRealEvent(real);
    return result;
}

KWAV_RESULT EventQueueI::startHead(EventQueueEntryI *head, unsigned int elapsed, bool *acted)
{
    if (head->delay())
    {
        if (head->delay() > elapsed)
        {
            head->setDelay(head->delay() - elapsed);
            return KWAV_OK;
        }
        head->setDelay(0);
    }
    bool gone = false;
    KWAV_RESULT result = raise(KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DUE, head, &gone);
    if (result != KWAV_OK || !stillHead(head, gone))
        return result;
    result = fetchRealEvent(head);
    if (result != KWAV_OK)
        return result;
    result = raise(KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_READY, head, &gone);
    if (result != KWAV_OK || !stillHead(head, gone))
        return result;
    head->setExpiry(EventQueueEntryI::NEVER);
    head->addFlags(EventQueueEntryI::FLAG_STARTED);
    duckAll(true);
    result = head->realEvent()->start();
    *acted = result == KWAV_OK;
    return result;
}

KWAV_RESULT EventQueueI::finishHead(EventQueueEntryI *head, bool *acted)
{
    Event *real = head->realEvent();
    if (!(head->getFlags() & EventQueueEntryI::FLAG_INTERRUPTED))
    {
        /* A state that cannot be read means the event is gone: finished. */
        unsigned int state = 0;
        if (real && real->getState(&state) == KWAV_OK && (state & KWAV_EVENT_STATE_PLAYING))
            return KWAV_OK;
    }
    else if (real)
        real->stop(false);
    bool gone = false;
    KWAV_RESULT result = raise(KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DONE, head, &gone);
    if (result != KWAV_OK || mReleasePending)
        return result;
    if (!gone)
        head->release();
    duckAll(false);
    *acted = true;
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::update(unsigned int elapsed)
{
    KWAV_RESULT result = stepDucking(elapsed);
    if (result != KWAV_OK || (mFlags & FLAG_PAUSED) || mEntries.isEmpty())
        return result;
    result = expireEntries(elapsed);
    if (result != KWAV_OK || mReleasePending)
        return result;
    EventQueueEntryI *head = first();
    if (!head)
        return KWAV_OK;
    bool acted = false;
    if (head->getFlags() & (EventQueueEntryI::FLAG_STARTED | EventQueueEntryI::FLAG_INTERRUPTED))
        result = finishHead(head, &acted);
    else
        result = startHead(head, elapsed, &acted);
    if (result != KWAV_OK || !acted || mReleasePending)
        return result;
    /* A ramp begun in this frame sets its first level at once. */
    return stepDucking(0);
}

KWAV_RESULT EventQueueI::updateAll(LinkedListNode *queues, unsigned int elapsed)
{
    /* A host update from inside a queue callback leaves the queues to the
     * update that is running. */
    if (sUpdatingQueues)
        return KWAV_OK;
    sUpdatingQueues++;
    KWAV_RESULT result = KWAV_OK;
    for (LinkedListNode *n = queues->getNext(); n != queues; n = n->getNext())
    {
        EventQueueI *queue = fromNode(n);
        if (queue->mReleasePending)
            continue;
        result = queue->update(elapsed);
        if (result != KWAV_OK)
            break;
    }
    sUpdatingQueues--;
    for (LinkedListNode *n = queues->getNext(); n != queues;)
    {
        LinkedListNode *next = n->getNext();
        if (fromNode(n)->mReleasePending)
            fromNode(n)->destroy();
        n = next;
    }
    return result;
}

/* ---- memory ---------------------------------------------------------------- */

/* Queues, their entries and ducking records report no bytes of their own. */
KWAV_RESULT EventQueueI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    for (LinkedListNode *n = mEntries.getNext(); n != &mEntries; n = n->getNext())
    {
        KWAV_RESULT result = EventQueueEntryI::fromNode(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    for (LinkedListNode *n = mDucking.getNext(); n != &mDucking; n = n->getNext())
    {
        KWAV_RESULT result = DuckingCategory::fromNode(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventQueueI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT EventQueueI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                       unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, details);
}

} // namespace KWAV
