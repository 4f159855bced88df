/* The C functions of an event queue, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

// Opens an event queue to C callers, from filling and searching it to pausing it and ducking
// categories. Each function gives the queue and one method call to a forwarding macro; entries and
// categories go through fromC first, and int switches are tested against zero. Reading the paused
// state uses the flag form of the macro, because that answer travels the other way, out to the
// caller's int. No function keeps state between calls.
extern "C" KWAV_RESULT KWAV_EventQueue_Release(KWAV_EVENTQUEUE *eventqueue)
{
    KWAV_C_FORWARD(eventqueue, release());
}

extern "C" KWAV_RESULT KWAV_EventQueue_Add(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUEENTRY *entry,
                                           int allowduplicates)
{
    // An allowduplicates of 0 becomes false and any other value true, so 5 acts just like 1.
    KWAV_C_FORWARD(eventqueue, add(fromC(entry), allowduplicates != 0));
}

extern "C" KWAV_RESULT KWAV_EventQueue_Remove(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUEENTRY *entry)
{
    KWAV_C_FORWARD(eventqueue, remove(fromC(entry)));
}

extern "C" KWAV_RESULT KWAV_EventQueue_RemoveHead(KWAV_EVENTQUEUE *eventqueue)
{
    KWAV_C_FORWARD(eventqueue, removeHead());
}

extern "C" KWAV_RESULT KWAV_EventQueue_Clear(KWAV_EVENTQUEUE *eventqueue, int stopallevents)
{
    KWAV_C_FORWARD(eventqueue, clear(stopallevents != 0));
}

extern "C" KWAV_RESULT KWAV_EventQueue_FindFirstEntry(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUEENTRY **entry)
{
    KWAV_C_FORWARD(eventqueue, findFirstEntry(fromC(entry)));
}

extern "C" KWAV_RESULT KWAV_EventQueue_FindNextEntry(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUEENTRY **entry)
{
    // The argument is the address of the caller's pointer, as in FindFirstEntry, so the method is
    // able both to read the entry left there and to replace it.
    KWAV_C_FORWARD(eventqueue, findNextEntry(fromC(entry)));
}

extern "C" KWAV_RESULT KWAV_EventQueue_SetPaused(KWAV_EVENTQUEUE *eventqueue, int paused)
{
    KWAV_C_FORWARD(eventqueue, setPaused(paused != 0));
}

extern "C" KWAV_RESULT KWAV_EventQueue_GetPaused(KWAV_EVENTQUEUE *eventqueue, int *paused)
{
    // The name flag is brought into scope by the macro, not declared here. The method is called
    // with flag while paused goes to the macro separately, so getPaused is not handed the caller's
    // int pointer itself.
    KWAV_C_FORWARD_FLAG(eventqueue, paused, getPaused(flag));
}

extern "C" KWAV_RESULT KWAV_EventQueue_IncludeDuckingCategory(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTCATEGORY *category,
                                                              float ducked_volume, float unducked_volume,
                                                              unsigned int duck_time, unsigned int unduck_time)
{
    // The ducked value comes before the unducked one in both pairs. The two volumes share a type,
    // and so do the two times, so swapping a pair would still compile.
    KWAV_C_FORWARD(eventqueue,
                   includeDuckingCategory(fromC(category), ducked_volume, unducked_volume, duck_time, unduck_time));
}

extern "C" KWAV_RESULT KWAV_EventQueue_ExcludeDuckingCategory(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTCATEGORY *category)
{
    KWAV_C_FORWARD(eventqueue, excludeDuckingCategory(fromC(category)));
}

extern "C" KWAV_RESULT KWAV_EventQueue_SetCallback(KWAV_EVENTQUEUE *eventqueue, KWAV_EVENTQUEUE_CALLBACK callback,
                                                   void *callbackuserdata)
{
    // The callback and its pointer go over in one call; the pointer given to SetUserData takes a
    // separate path.
    KWAV_C_FORWARD(eventqueue, setCallback(callback, callbackuserdata));
}

extern "C" KWAV_RESULT KWAV_EventQueue_SetUserData(KWAV_EVENTQUEUE *eventqueue, void *userdata)
{
    KWAV_C_FORWARD(eventqueue, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventQueue_GetUserData(KWAV_EVENTQUEUE *eventqueue, void **userdata)
{
    KWAV_C_FORWARD(eventqueue, getUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventQueue_Dump(KWAV_EVENTQUEUE *eventqueue)
{
    KWAV_C_FORWARD(eventqueue, dump());
}

extern "C" KWAV_RESULT KWAV_EventQueue_GetMemoryInfo(KWAV_EVENTQUEUE *eventqueue, unsigned int memorybits,
                                                     unsigned int event_memorybits, unsigned int *memoryused,
                                                     KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(eventqueue, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
