/* EventProjectI: one loaded project. Only what the event system's spine
 * reads is here yet (its id, its group tree, its playing list, its instance
 * pool and its template count); the project data model extends it. */
#ifndef KWAV_EVENTPROJECTI_H
#define KWAV_EVENTPROJECTI_H

#include "kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventInstancePool;

class EventProjectI : public LinkedListNode
{
public:
    EventProjectI() : mId(0), mNumEvents(0), mInstancePool(nullptr) {}
    ~EventProjectI() override {}

    uint32_t getId() const { return mId; }
    void setId(uint32_t id) { mId = id; }
    /* Number of event templates of the project. */
    uint32_t getNumEvents() const { return mNumEvents; }
    void setNumEvents(uint32_t count) { mNumEvents = count; }
    EventInstancePool *getInstancePool() const { return mInstancePool; }
    void setInstancePool(EventInstancePool *pool) { mInstancePool = pool; }
    /* Top-level event groups (EventGroupI nodes). */
    LinkedListNode *getGroupHead() { return &mGroups; }
    /* Playing instances: each node is an instance record's playing node. */
    LinkedListNode *getPlayingHead() { return &mPlaying; }

private:
    uint32_t mId;
    uint32_t mNumEvents;
    EventInstancePool *mInstancePool;
    LinkedListNode mGroups;
    LinkedListNode mPlaying;
};

} // namespace KWAV

#endif
