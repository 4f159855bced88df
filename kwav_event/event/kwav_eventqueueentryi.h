/* EventQueueEntryI: one entry of an event queue. It names an info-only event
 * (a template) at creation; the queue fetches the real instance that plays
 * when the entry's turn comes. Until it joins a queue an entry waits in the
 * event system's list of loose entries, so that unload frees it even when
 * the host never queued or released it. */
#ifndef KWAV_EVENTQUEUEENTRYI_H
#define KWAV_EVENTQUEUEENTRYI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"

#include <stdint.h>

namespace KWAV
{

class EventQueueI;
class MemoryTracker;

class EventQueueEntryI : public EventQueueEntry, public LinkedListNode
{
public:
    enum
    {
        FLAG_STARTED = 1,
        FLAG_INTERRUPT = 2,
        FLAG_INTERRUPTED = 4,
        /* Marked by the queue's expiry pass, reported and removed after it. */
        FLAG_EXPIRED = 8
    };
    static const uint32_t NEVER = 0xFFFFFFFFu;

    EventQueueEntryI();
    ~EventQueueEntryI() override {}

    /* A new entry from the memory pool (43), linked into the loose list. */
    static KWAV_RESULT create(LinkedListNode *looseList, EventQueueEntryI **entry);
    static EventQueueEntryI *fromPublic(EventQueueEntry *entry) { return static_cast<EventQueueEntryI *>(entry); }
    static EventQueueEntryI *fromNode(LinkedListNode *node) { return static_cast<EventQueueEntryI *>(node); }
    EventQueueEntry *toPublic() { return static_cast<EventQueueEntry *>(this); }

    /* The public operations. */
    KWAV_RESULT release() override;
    KWAV_RESULT getInfoOnlyEvent(Event **event) override;
    KWAV_RESULT getRealEvent(Event **event) override;
    KWAV_RESULT setPriority(unsigned char priority) override;
    KWAV_RESULT getPriority(unsigned char *priority) override;
    KWAV_RESULT setExpiryTime(unsigned int expirytime) override;
    KWAV_RESULT getExpiryTime(unsigned int *expirytime) override;
    KWAV_RESULT setDelayTime(unsigned int delay) override;
    KWAV_RESULT getDelayTime(unsigned int *delay) override;
    KWAV_RESULT setInterrupt(bool interrupt) override;
    KWAV_RESULT getInterrupt(bool *interrupt) override;
    KWAV_RESULT setCrossfadeTime(int crossfade) override;
    KWAV_RESULT getCrossfadeTime(int *crossfade) override;
    KWAV_RESULT setUserData(void *userdata) override;
    KWAV_RESULT getUserData(void **userdata) override;
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details) override;

    /* 37 for a null event. */
    KWAV_RESULT setInfoOnlyEvent(Event *event);
    KWAV_RESULT setRealEvent(Event *event);
    Event *infoOnlyEvent() const { return mInfoOnlyEvent; }
    Event *realEvent() const { return mRealEvent; }

    uint8_t getFlags() const { return mFlags; }
    void addFlags(uint8_t flags) { mFlags = (uint8_t)(mFlags | flags); }
    void clearFlags(uint8_t flags) { mFlags = (uint8_t)(mFlags & ~flags); }
    bool isStarted() const { return (mFlags & FLAG_STARTED) != 0; }
    uint8_t priority() const { return mPriority; }
    uint32_t expiry() const { return mExpiryTime; }
    void setExpiry(uint32_t ms) { mExpiryTime = ms; }
    uint32_t delay() const { return mDelayTime; }
    void setDelay(uint32_t ms) { mDelayTime = ms; }

    /* The queue the entry is in, or null while it is loose. */
    EventQueueI *getQueue() const { return mQueue; }
    /* Moves a loose entry into a queue, in front of the given node (the
     * queue's head node appends). */
    void joinQueue(EventQueueI *queue, LinkedListNode *before);

    /* While the queue's callback is told about the entry, a release by the
     * host only takes it out of its queue; the queue frees it afterwards. */
    void setHeld(bool held) { mHeld = held; }
    bool isReleasePending() const { return mReleasePending; }
    /* Leaves every list and frees the entry. */
    void destroy();

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    bool mMemoryTracked;
    void *mUserData;
    Event *mInfoOnlyEvent;
    Event *mRealEvent;
    uint8_t mFlags;
    uint8_t mPriority;
    uint32_t mExpiryTime;
    uint32_t mDelayTime;
    EventQueueI *mQueue;
    bool mHeld;
    bool mReleasePending;
};

} // namespace KWAV

#endif
