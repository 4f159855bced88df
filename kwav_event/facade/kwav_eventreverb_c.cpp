/* The C functions of a reverb zone, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

// Gives C callers control over a reverb zone: where it lies, how it sounds and whether it is
// active. The vector and property structs are passed without fromC, so the same struct pointers
// serve both sides of the interface. Only the active switch is translated, by a zero test on the
// way in and by the flag form of the macro on the way out.
extern "C" KWAV_RESULT KWAV_EventReverb_Release(KWAV_EVENTREVERB *eventreverb)
{
    KWAV_C_FORWARD(eventreverb, release());
}

extern "C" KWAV_RESULT KWAV_EventReverb_Set3DAttributes(KWAV_EVENTREVERB *eventreverb, const KWAV_VECTOR *position,
                                                        float mindistance, float maxdistance)
{
    // The minimum distance comes before the maximum. Both are floats, so a swap would go unnoticed
    // by the compiler, and the two are not compared at this level.
    KWAV_C_FORWARD(eventreverb, set3DAttributes(position, mindistance, maxdistance));
}

extern "C" KWAV_RESULT KWAV_EventReverb_Get3DAttributes(KWAV_EVENTREVERB *eventreverb, KWAV_VECTOR *position,
                                                        float *mindistance, float *maxdistance)
{
    KWAV_C_FORWARD(eventreverb, get3DAttributes(position, mindistance, maxdistance));
}

extern "C" KWAV_RESULT KWAV_EventReverb_SetProperties(KWAV_EVENTREVERB *eventreverb,
                                                      const KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_C_FORWARD(eventreverb, setProperties(properties));
}

extern "C" KWAV_RESULT KWAV_EventReverb_GetProperties(KWAV_EVENTREVERB *eventreverb, KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_C_FORWARD(eventreverb, getProperties(properties));
}

extern "C" KWAV_RESULT KWAV_EventReverb_SetActive(KWAV_EVENTREVERB *eventreverb, int active)
{
    // Any nonzero value activates the zone, so 1 and -1 act alike.
    KWAV_C_FORWARD(eventreverb, setActive(active != 0));
}

extern "C" KWAV_RESULT KWAV_EventReverb_GetActive(KWAV_EVENTREVERB *eventreverb, int *active)
{
    // The method is given the macro's flag, not the caller's int pointer.
    KWAV_C_FORWARD_FLAG(eventreverb, active, getActive(flag));
}

extern "C" KWAV_RESULT KWAV_EventReverb_SetUserData(KWAV_EVENTREVERB *eventreverb, void *userdata)
{
    KWAV_C_FORWARD(eventreverb, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventReverb_GetUserData(KWAV_EVENTREVERB *eventreverb, void **userdata)
{
    KWAV_C_FORWARD(eventreverb, getUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventReverb_GetMemoryInfo(KWAV_EVENTREVERB *eventreverb, unsigned int memorybits,
                                                      unsigned int event_memorybits, unsigned int *memoryused,
                                                      KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(eventreverb, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
