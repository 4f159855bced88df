/* Small helpers shared by the playback code: the low-level System of the
 * event system, the two results that mean a channel is gone, and the
 * once-per-pass pattern of memory accounting. */
#ifndef KWAV_EVENTPLAYUTIL_H
#define KWAV_EVENTPLAYUTIL_H

#include "system/kwav_eventsystemi.h"

namespace KWAV
{

inline System *eventLowLevelSystem()
{
    return gEventSystem ? gEventSystem->mSystem : nullptr;
}

/* The volume a new or reconnected group carries is the base (times host)
 * volume with a fresh random factor when the event randomises its volume;
 * this is that factor. */
float randomVolumeFactor(float randomization);

/* A channel that ended or was stolen answers one of these. */
inline bool eventChannelGone(KWAV_RESULT result)
{
    return result == KWAV_ERR_BAD_HANDLE || result == KWAV_ERR_CHANNEL_STOLEN;
}

/* Counts an object once per accounting pass: a null tracker clears the
 * mark, a tracker counts only while it is clear. */
template <class Impl> KWAV_RESULT countOncePerPass(uint8_t &mark, MemoryTracker *tracker, Impl impl)
{
    if (tracker && mark)
        return KWAV_OK;
    KWAV_RESULT result = impl(tracker);
    if (result == KWAV_OK)
        mark = tracker ? 1 : 0;
    return result;
}

} // namespace KWAV

#endif
