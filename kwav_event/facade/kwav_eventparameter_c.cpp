/* The C functions of an event parameter handle (the parameter facade validates it), in their order of declaration: each
 * refuses a null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

// Parameter handles use the default mapping in kwav_event_c.h, so the call goes to the parameter
// facade, which validates the handle. A nonnull value is therefore not yet proof of a usable
// parameter.
extern "C" KWAV_RESULT KWAV_EventParameter_GetInfo(KWAV_EVENTPARAMETER *eventparameter, int *index, char **name)
{
    KWAV_C_FORWARD(eventparameter, getInfo(index, name));
}

// Minimum first, then maximum: both are float pointers, and an exchange would compile and silently
// reverse the range.
extern "C" KWAV_RESULT KWAV_EventParameter_GetRange(KWAV_EVENTPARAMETER *eventparameter, float *rangemin,
                                                    float *rangemax)
{
    KWAV_C_FORWARD(eventparameter, getRange(rangemin, rangemax));
}

// The value is not compared with the range from KWAV_EventParameter_GetRange at this level; it
// goes on as given.
extern "C" KWAV_RESULT KWAV_EventParameter_SetValue(KWAV_EVENTPARAMETER *eventparameter, float value)
{
    KWAV_C_FORWARD(eventparameter, setValue(value));
}

extern "C" KWAV_RESULT KWAV_EventParameter_GetValue(KWAV_EVENTPARAMETER *eventparameter, float *value)
{
    KWAV_C_FORWARD(eventparameter, getValue(value));
}

// The argument is called value in the velocity and seek speed functions too, so the method named
// in the call is what tells these near-identical wrappers apart. Check it when copying one.
extern "C" KWAV_RESULT KWAV_EventParameter_SetVelocity(KWAV_EVENTPARAMETER *eventparameter, float value)
{
    KWAV_C_FORWARD(eventparameter, setVelocity(value));
}

extern "C" KWAV_RESULT KWAV_EventParameter_GetVelocity(KWAV_EVENTPARAMETER *eventparameter, float *value)
{
    KWAV_C_FORWARD(eventparameter, getVelocity(value));
}

extern "C" KWAV_RESULT KWAV_EventParameter_SetSeekSpeed(KWAV_EVENTPARAMETER *eventparameter, float value)
{
    KWAV_C_FORWARD(eventparameter, setSeekSpeed(value));
}

extern "C" KWAV_RESULT KWAV_EventParameter_GetSeekSpeed(KWAV_EVENTPARAMETER *eventparameter, float *value)
{
    KWAV_C_FORWARD(eventparameter, getSeekSpeed(value));
}

// The pointer is passed along without being read or freed here, so its target stays the caller's
// responsibility.
extern "C" KWAV_RESULT KWAV_EventParameter_SetUserData(KWAV_EVENTPARAMETER *eventparameter, void *userdata)
{
    KWAV_C_FORWARD(eventparameter, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventParameter_GetUserData(KWAV_EVENTPARAMETER *eventparameter, void **userdata)
{
    KWAV_C_FORWARD(eventparameter, getUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventParameter_KeyOff(KWAV_EVENTPARAMETER *eventparameter)
{
    KWAV_C_FORWARD(eventparameter, keyOff());
}

// The sense is negative: 1 forwards true and disables, 0 forwards false.
extern "C" KWAV_RESULT KWAV_EventParameter_DisableAutomation(KWAV_EVENTPARAMETER *eventparameter, int disable)
{
    KWAV_C_FORWARD(eventparameter, disableAutomation(disable != 0));
}

// As with events, the two masks share a type and must keep their order.
extern "C" KWAV_RESULT KWAV_EventParameter_GetMemoryInfo(KWAV_EVENTPARAMETER *eventparameter, unsigned int memorybits,
                                                         unsigned int event_memorybits, unsigned int *memoryused,
                                                         KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(eventparameter, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
