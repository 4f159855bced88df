/* EventImpl: the shared part of both implementations. */
#include "impl/kwav_eventimpl.h"

#include "event/kwav_eventi.h"
#include "system/kwav_simplemempool.h"

namespace KWAV
{

KWAV_RESULT EventImpl::setEvent(EventI *event)
{
    mEvent = event;
    return KWAV_OK;
}

/* Counts the object once per accounting pass; a null tracker starts a pass. */
KWAV_RESULT EventImpl::getMemoryUsed(MemoryTracker *tracker)
{
    if (!tracker)
    {
        KWAV_RESULT result = getMemoryUsedImpl(nullptr);
        if (result != KWAV_OK)
            return result;
        mMemoryTracked = 0;
        return KWAV_OK;
    }
    if (mMemoryTracked)
        return KWAV_OK;
    KWAV_RESULT result = getMemoryUsedImpl(tracker);
    if (result != KWAV_OK)
        return result;
    mMemoryTracked = 1;
    return KWAV_OK;
}

KWAV_RESULT EventImpl::releaseSelf(EventMemPool *pool, const char *file, int line)
{
    if (mEvent && mEvent->getInstancePool())
        return KWAV_OK;
    poolFree(pool, this, file, line);
    return KWAV_OK;
}

} // namespace KWAV
