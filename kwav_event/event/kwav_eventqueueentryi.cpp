/* EventQueueEntryI; see kwav_eventqueueentryi.h. */
#include "event/kwav_eventqueueentryi.h"

#include "event/kwav_eventqueuei.h"

#include <new>

namespace KWAV
{

static const char *SOURCE = "kwav_eventqueueentryi";

// A new entry belongs to no queue, and its priority of 128 sits in the middle of the unsigned char
// range, leaving room on both sides.
EventQueueEntryI::EventQueueEntryI()
    : mMemoryTracked(false), mUserData(nullptr), mInfoOnlyEvent(nullptr), mRealEvent(nullptr), mFlags(0),
      mPriority(128), mExpiryTime(NEVER), mDelayTime(0), mQueue(nullptr), mHeld(false), mReleasePending(false)
{
}

// The list is optional: given one, the new entry is linked in before that node, otherwise it stays
// unlinked. When allocation fails the caller's pointer is set to null as well as the error
// returned.
KWAV_RESULT EventQueueEntryI::create(LinkedListNode *looseList, EventQueueEntryI **entry)
{
    if (!entry)
        return KWAV_ERR_BAD_ARGUMENT;
    void *memory = evAlloc(sizeof(EventQueueEntryI), SOURCE, __LINE__);
    *entry = memory ? new (memory) EventQueueEntryI() : nullptr;
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (looseList)
        (*entry)->addBefore(looseList);
    return KWAV_OK;
}

void EventQueueEntryI::joinQueue(EventQueueI *queue, LinkedListNode *before)
{
    // An entry has a single list node, so it must leave its present list, such as the loose list
    // from create, before it is linked into the queue's.
    removeNode();
    addBefore(before);
    mQueue = queue;
}

void EventQueueEntryI::destroy()
{
    // release has already unlinked the entry when it gets here, so removeNode must accept a node
    // that is in no list.
    removeNode();
    this->~EventQueueEntryI();
    evFree(this, SOURCE, __LINE__);
}

// Takes the entry out of its list and queue at once, but frees it only if it is not held. After
// KWAV_OK the caller should treat the pointer as gone in either case.
KWAV_RESULT EventQueueEntryI::release()
{
    // A held entry that was released before has already left its queue, so a second call must
    // neither notify the queue again nor free anything.
    if (mReleasePending)
        return KWAV_OK;
    // The queue and the started state are read before the entry is detached, because mQueue is
    // cleared below and the queue still has to be told.
    EventQueueI *queue = mQueue;
    bool wasPlaying = isStarted();
    removeNode();
    mQueue = nullptr;
    /* A started entry is the queue's playing head: the queue stops ducking
     * for it however it leaves. */
    if (queue && wasPlaying)
        queue->playingHeadLeft();
    if (mHeld)
    {
        // Whoever holds the entry may still be using it, so its memory stays valid and the release
        // is only noted.
        mReleasePending = true;
        return KWAV_OK;
    }
    destroy();
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::setInfoOnlyEvent(Event *event)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    // Just the pointer is kept and no reference is taken. Null is refused, so this call can
    // replace the event but not clear it.
    mInfoOnlyEvent = event;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::setRealEvent(Event *event)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    // Kept apart from the info-only event, so setting one leaves the other in place; null is
    // refused here too.
    mRealEvent = event;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getInfoOnlyEvent(Event **event)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    *event = mInfoOnlyEvent;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getRealEvent(Event **event)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    *event = mRealEvent;
    return KWAV_OK;
}

/* A changed priority takes effect when the entry is next added; it does not
 * move an entry that is queued. */
KWAV_RESULT EventQueueEntryI::setPriority(unsigned char priority)
{
    mPriority = priority;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getPriority(unsigned char *priority)
{
    if (!priority)
        return KWAV_ERR_BAD_ARGUMENT;
    *priority = mPriority;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::setExpiryTime(unsigned int expirytime)
{
    // Stored without a range check; an entry that never gets a value keeps NEVER from the
    // constructor.
    mExpiryTime = expirytime;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getExpiryTime(unsigned int *expirytime)
{
    if (!expirytime)
        return KWAV_ERR_BAD_ARGUMENT;
    *expirytime = mExpiryTime;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::setDelayTime(unsigned int delay)
{
    mDelayTime = delay;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getDelayTime(unsigned int *delay)
{
    if (!delay)
        return KWAV_ERR_BAD_ARGUMENT;
    *delay = mDelayTime;
    return KWAV_OK;
}

// The setting is one bit of mFlags, so it is set or cleared through the flag helpers to leave the
// other bits as they are.
KWAV_RESULT EventQueueEntryI::setInterrupt(bool interrupt)
{
    if (interrupt)
        addFlags(FLAG_INTERRUPT);
    else
        clearFlags(FLAG_INTERRUPT);
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getInterrupt(bool *interrupt)
{
    if (!interrupt)
        return KWAV_ERR_BAD_ARGUMENT;
    *interrupt = (mFlags & FLAG_INTERRUPT) != 0;
    return KWAV_OK;
}

/* Entries play one after another: a crossfade is accepted for hosts that
 * set one, said in the log, and reads back as 0. */
KWAV_RESULT EventQueueEntryI::setCrossfadeTime(int crossfade)
{
    if (crossfade)
        evLog(1, SOURCE, __LINE__, "EventQueueEntryI::setCrossfadeTime",
              "crossfade of %d ms ignored: queue entries play one after another\n", crossfade);
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getCrossfadeTime(int *crossfade)
{
    if (!crossfade)
        return KWAV_ERR_BAD_ARGUMENT;
    *crossfade = 0;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::setUserData(void *userdata)
{
    // The pointer is opaque: it is stored and handed back as it is, and its memory remains the
    // host's to manage.
    mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = mUserData;
    return KWAV_OK;
}

/* Entries, like queues, report no bytes of their own. */
KWAV_RESULT EventQueueEntryI::getMemoryUsedImpl(MemoryTracker *)
{
    return KWAV_OK;
}

KWAV_RESULT EventQueueEntryI::getMemoryUsed(MemoryTracker *tracker)
{
    // mMemoryTracked marks the entry as visited, so reaching it by two routes in one pass does not
    // report it twice.
    return MemoryTracker_Once(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT EventQueueEntryI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                            unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, details);
}

} // namespace KWAV
