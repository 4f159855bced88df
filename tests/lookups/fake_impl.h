// A stand-in for the playback strategy of an event, whose state, audibility
// and stops a test or benchmark controls.
#ifndef FAKE_IMPL_H
#define FAKE_IMPL_H

#include "event/kwav_eventi.h"
#include "event/kwav_eventinstancepool.h"
#include "impl/kwav_eventimpl_simple.h"

#include <new>

namespace KWAV
{
// Gives tests a pool over instances they built.
class EventInstancePoolTestAccess
{
public:
    static void adopt(EventInstancePool *pool, EventI **instances, uint32_t count)
    {
        pool->mInstances = instances;
        pool->mNumInstances = count;
        pool->mLastIndex = count;
    }
    static void drop(EventInstancePool *pool)
    {
        pool->mInstances = nullptr;
        pool->mNumInstances = 0;
    }
    static uint32_t lastIndex(const EventInstancePool *pool) { return pool->mLastIndex; }
};
} // namespace KWAV

namespace LookupTest
{

using namespace KWAV;

// The strategy of an event as the playback code will give it: here it only
// reports what the test set and counts stops. A template's stand-in gives
// each new instance one of its own.
class FakeImpl final : public EventImplSimple
{
public:
    float audibility = 1.0f;
    unsigned int strategyState = 0;
    KWAV_RESULT audibilityResult = KWAV_OK;
    KWAV_RESULT stateResult = KWAV_OK;
    KWAV_RESULT createResult = KWAV_OK;
    int stops = 0;

    static FakeImpl *of(EventI *event) { return static_cast<FakeImpl *>(event->getEventImpl()); }
    // Replaces the strategy createEvent gave an event.
    static FakeImpl *install(EventI *event, EventMemPool *pool = nullptr)
    {
        void *memory = evCalloc(sizeof(FakeImpl), "fake_impl", 1);
        if (!memory)
            return nullptr;
        if (event->getEventImpl())
            event->getEventImpl()->release(pool);
        FakeImpl *fake = new (memory) FakeImpl();
        fake->setEvent(event);
        event->setEventImpl(fake);
        return fake;
    }

    KWAV_RESULT getAudibility(float *value) override
    {
        *value = audibility;
        return audibilityResult;
    }
    // The event's audibility estimate starts from the design volume.
    KWAV_RESULT getDesignVolume(float *value) override
    {
        *value = audibility;
        return audibilityResult;
    }
    KWAV_RESULT getState(unsigned int *state) override
    {
        *state = strategyState;
        return stateResult;
    }
    // Its state is whatever the test set: always asked for.
    bool holdsNoSound() const override { return false; }
    KWAV_RESULT stop() override
    {
        stops++;
        return KWAV_OK;
    }
    KWAV_RESULT createInstance(EventI *instance, EventMemPool *pool) override
    {
        if (createResult != KWAV_OK)
            return createResult;
        return install(instance, pool) ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
    }
    KWAV_RESULT reinitInstance(EventI *) override { return KWAV_OK; }
    // No sounds: reserving streams only records the load mode it was asked
    // with, and fails when the test says so.
    KWAV_RESULT streamResult = KWAV_OK;
    unsigned int streamLoads = 0;
    unsigned int lastStreamMode = 0;
    KWAV_RESULT createStreamInstances(unsigned int mode) override
    {
        streamLoads++;
        lastStreamMode = mode;
        return streamResult;
    }
    KWAV_RESULT release(EventMemPool *) override
    {
        this->~FakeImpl();
        evFree(this, "fake_impl", 2);
        return KWAV_OK;
    }
};

} // namespace LookupTest

#endif
