/* The C functions of an event queue entry, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

// Lets C code read and change the settings of one queue entry and reach its events. Setters and
// getters come in pairs: what is set by value is read back through a pointer to the same type. The
// interrupt switch is an int on the C side and needs translating in both directions, while numeric
// settings pass as they are. Each body is a single forwarding macro, which also supplies the
// return value.
extern "C" KWAV_RESULT KWAV_EventQueueEntry_Release(KWAV_EVENTQUEUEENTRY *eventqueueentry)
{
    KWAV_C_FORWARD(eventqueueentry, release());
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetInfoOnlyEvent(KWAV_EVENTQUEUEENTRY *eventqueueentry, KWAV_EVENT **event)
{
    // This function and the next take the same types and differ only in the method they name, so
    // the compiler cannot catch a mix-up between getInfoOnlyEvent and getRealEvent.
    KWAV_C_FORWARD(eventqueueentry, getInfoOnlyEvent(fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetRealEvent(KWAV_EVENTQUEUEENTRY *eventqueueentry, KWAV_EVENT **event)
{
    KWAV_C_FORWARD(eventqueueentry, getRealEvent(fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_SetPriority(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned char priority)
{
    // The parameter is an unsigned char, so a larger integer is narrowed before it gets here: with
    // 8-bit chars 255 arrives intact, but 256 arrives as 0.
    KWAV_C_FORWARD(eventqueueentry, setPriority(priority));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetPriority(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned char *priority)
{
    KWAV_C_FORWARD(eventqueueentry, getPriority(priority));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_SetExpiryTime(KWAV_EVENTQUEUEENTRY *eventqueueentry,
                                                          unsigned int expirytime)
{
    // The time is unsigned, so a caller's -1 arrives as the largest unsigned int and not as a
    // negative number.
    KWAV_C_FORWARD(eventqueueentry, setExpiryTime(expirytime));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetExpiryTime(KWAV_EVENTQUEUEENTRY *eventqueueentry,
                                                          unsigned int *expirytime)
{
    KWAV_C_FORWARD(eventqueueentry, getExpiryTime(expirytime));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_SetDelayTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned int delay)
{
    KWAV_C_FORWARD(eventqueueentry, setDelayTime(delay));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetDelayTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, unsigned int *delay)
{
    KWAV_C_FORWARD(eventqueueentry, getDelayTime(delay));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_SetInterrupt(KWAV_EVENTQUEUEENTRY *eventqueueentry, int interrupt)
{
    KWAV_C_FORWARD(eventqueueentry, setInterrupt(interrupt != 0));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetInterrupt(KWAV_EVENTQUEUEENTRY *eventqueueentry, int *interrupt)
{
    // The macro receives the caller's int pointer and lends the method its own flag; GetPriority
    // needs no such step, since its pointer is passed on directly.
    KWAV_C_FORWARD_FLAG(eventqueueentry, interrupt, getInterrupt(flag));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_SetCrossfadeTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, int crossfade)
{
    // Although it is an int like interrupt, crossfade is a quantity and must not be tested against
    // zero: 500 has to arrive as 500, where a test would leave only true. Negative values pass
    // through as well.
    KWAV_C_FORWARD(eventqueueentry, setCrossfadeTime(crossfade));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetCrossfadeTime(KWAV_EVENTQUEUEENTRY *eventqueueentry, int *crossfade)
{
    KWAV_C_FORWARD(eventqueueentry, getCrossfadeTime(crossfade));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_SetUserData(KWAV_EVENTQUEUEENTRY *eventqueueentry, void *userdata)
{
    KWAV_C_FORWARD(eventqueueentry, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetUserData(KWAV_EVENTQUEUEENTRY *eventqueueentry, void **userdata)
{
    KWAV_C_FORWARD(eventqueueentry, getUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventQueueEntry_GetMemoryInfo(KWAV_EVENTQUEUEENTRY *eventqueueentry,
                                                          unsigned int memorybits, unsigned int event_memorybits,
                                                          unsigned int *memoryused,
                                                          KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(eventqueueentry, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
