/* EventQueueI: events that play one after another, like lines of dialogue.
 * Entries wait in order of priority; once per frame the queue starts its
 * head when the head's delay has passed (fetching a real instance from the
 * template's group), watches it, and removes it when it has finished. While
 * an entry plays, the queue's ducking categories are turned down.
 *
 * The host hears of progress through the queue callback, and may change the
 * queue from inside it: an entry or a queue released there is taken out at
 * once and freed when the update no longer needs it. */
#ifndef KWAV_EVENTQUEUEI_H
#define KWAV_EVENTQUEUEI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"

#include <stdint.h>

namespace KWAV
{

class EventQueueEntryI;
class MemoryTracker;

class EventQueueI : public EventQueue, public LinkedListNode
{
public:
    enum
    {
        FLAG_PAUSED = 1
    };

    EventQueueI();
    ~EventQueueI() override {}

    /* A new queue from the memory pool: 43 when there is none. */
    static KWAV_RESULT create(EventQueueI **queue);
    static EventQueueI *fromPublic(EventQueue *queue) { return static_cast<EventQueueI *>(queue); }
    static EventQueueI *fromNode(LinkedListNode *node) { return static_cast<EventQueueI *>(node); }
    EventQueue *toPublic() { return static_cast<EventQueue *>(this); }

    /* The public operations. */
    KWAV_RESULT release() override;
    KWAV_RESULT add(EventQueueEntry *entry, bool allowduplicates) override;
    KWAV_RESULT remove(EventQueueEntry *entry) override;
    KWAV_RESULT removeHead() override;
    KWAV_RESULT clear(bool stopallevents) override;
    KWAV_RESULT findFirstEntry(EventQueueEntry **entry) override;
    KWAV_RESULT findNextEntry(EventQueueEntry **entry) override;
    KWAV_RESULT setPaused(bool paused) override;
    KWAV_RESULT getPaused(bool *paused) override;
    KWAV_RESULT includeDuckingCategory(EventCategory *category, float ducked_volume, float unducked_volume,
                                       unsigned int duck_time, unsigned int unduck_time) override;
    KWAV_RESULT excludeDuckingCategory(EventCategory *category) override;
    KWAV_RESULT setCallback(KWAV_EVENTQUEUE_CALLBACK callback, void *callbackuserdata) override;
    KWAV_RESULT setUserData(void *userdata) override;
    KWAV_RESULT getUserData(void **userdata) override;
    KWAV_RESULT dump() override;
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details) override;

    /* Second creation step; 0. */
    KWAV_RESULT init();
    /* One frame of the queue: ramps, expiry, then the head. */
    KWAV_RESULT update(unsigned int elapsed);
    /* One frame of every queue of the list, in order; a queue released
     * during the frame is freed after it. The first failure is returned. */
    static KWAV_RESULT updateAll(LinkedListNode *queues, unsigned int elapsed);

    /* The playing head left the queue (done, removed, cleared): ducking
     * turns back up. */
    void playingHeadLeft();

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    EventQueueEntryI *first() const;
    KWAV_RESULT stepDucking(unsigned int elapsed);
    /* Every ducking category starts its ramp down (or up). */
    void duckAll(bool down);
    /* Tells the host; *gone when the host released the entry meanwhile (it
     * is freed here). */
    KWAV_RESULT raise(KWAV_EVENTQUEUE_CALLBACKTYPE type, EventQueueEntryI *entry, bool *gone);
    KWAV_RESULT expireEntries(unsigned int elapsed);
    KWAV_RESULT startHead(EventQueueEntryI *head, unsigned int elapsed, bool *acted);
    KWAV_RESULT fetchRealEvent(EventQueueEntryI *head);
    KWAV_RESULT finishHead(EventQueueEntryI *head, bool *acted);
    /* After a callback: whether the update may go on with this head. */
    bool stillHead(EventQueueEntryI *head, bool gone) const;
    void destroy();

    bool mMemoryTracked;
    void *mUserData;
    LinkedListNode mEntries;
    KWAV_EVENTQUEUE_CALLBACK mCallback;
    void *mCallbackUserData;
    uint32_t mFlags;
    LinkedListNode mDucking;
    bool mReleasePending;
};

} // namespace KWAV

#endif
