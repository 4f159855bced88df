/* EventInstancePool: the preallocated instances that a project's pooled
 * simple events share. An instance is bound to a template only while it is
 * in use; its pool index is its position in the array and never changes, and
 * the pooled handle layout carries it. */
#ifndef KWAV_EVENTINSTANCEPOOL_H
#define KWAV_EVENTINSTANCEPOOL_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventI;
class MemoryTracker;
class SimpleMemPool;

class EventInstancePool
{
public:
    EventInstancePool() : mMemoryTracked(false), mNumInstances(0), mLastIndex(0), mInstances(nullptr), mMemPool(nullptr) {}
    virtual ~EventInstancePool() {}

    KWAV_RESULT init(uint32_t count);
    KWAV_RESULT release();
    KWAV_RESULT getFreeInstance(EventI *eventTemplate, EventI **instance);
    KWAV_RESULT useInstance(EventI *eventTemplate, EventI *instance);
    KWAV_RESULT freeInstance(EventI *event, bool force);
    KWAV_RESULT getInstanceIndex(const EventI *event, uint32_t *index) const;
    KWAV_RESULT getInstance(uint32_t index, EventI **event) const;
    KWAV_RESULT countInstancesInUse(const EventI *event, uint32_t *count) const;

    uint32_t getNumInstances() const { return mNumInstances; }
    EventI **getInstances() const { return mInstances; }

    /* Memory accounting: the pool object, once per pass (a null tracker
     * starts a pass). */
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* Bytes of the pool's block one instance takes. */
    static uint32_t instanceBudget();

private:
    friend class EventInstancePoolTestAccess;
    KWAV_RESULT createPooledInstance(EventI **out);
    KWAV_RESULT handBack(EventI *instance, bool force);

    bool mMemoryTracked;
    uint32_t mNumInstances;
    uint32_t mLastIndex;
    EventI **mInstances;
    SimpleMemPool *mMemPool;
};

} // namespace KWAV

#endif
