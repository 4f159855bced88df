/* The C functions of an event group, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

extern "C" KWAV_RESULT KWAV_EventGroup_GetInfo(KWAV_EVENTGROUP *eventgroup, int *index, char **name)
{
    KWAV_C_FORWARD(eventgroup, getInfo(index, name));
}

// The resource and mode values are handed on as they are, so an unsuitable combination is answered
// by loadEventData's own result.
extern "C" KWAV_RESULT KWAV_EventGroup_LoadEventData(KWAV_EVENTGROUP *eventgroup, KWAV_EVENT_RESOURCE resource,
                                                     unsigned int mode)
{
    KWAV_C_FORWARD(eventgroup, loadEventData(resource, mode));
}

// Here an event is an argument and not the object, so the null test does not apply to it: a null
// event is passed on to freeEventData. fromC converts the handle itself this time, not the address
// of an output variable.
extern "C" KWAV_RESULT KWAV_EventGroup_FreeEventData(KWAV_EVENTGROUP *eventgroup, KWAV_EVENT *event, int waituntilready)
{
    KWAV_C_FORWARD(eventgroup, freeEventData(fromC(event), waituntilready != 0));
}

// cacheevents is an int flag in the middle of the list; any nonzero value becomes true. The output
// pointer stays last, as in the class method.
extern "C" KWAV_RESULT KWAV_EventGroup_GetGroup(KWAV_EVENTGROUP *eventgroup, const char *name, int cacheevents,
                                                KWAV_EVENTGROUP **group)
{
    KWAV_C_FORWARD(eventgroup, getGroup(name, cacheevents != 0, fromC(group)));
}

extern "C" KWAV_RESULT KWAV_EventGroup_GetGroupByIndex(KWAV_EVENTGROUP *eventgroup, int index, int cacheevents,
                                                       KWAV_EVENTGROUP **group)
{
    KWAV_C_FORWARD(eventgroup, getGroupByIndex(index, cacheevents != 0, fromC(group)));
}

// The result has the type of the object, so a caller can climb the groups by passing each result
// back in. It should check both the result code and the pointer before the next step, as a null
// object is refused.
extern "C" KWAV_RESULT KWAV_EventGroup_GetParentGroup(KWAV_EVENTGROUP *eventgroup, KWAV_EVENTGROUP **group)
{
    KWAV_C_FORWARD(eventgroup, getParentGroup(fromC(group)));
}

// This output is a project and not a group: fromC picks EventProject from the type of the pointer,
// so changing the parameter's type also changes the class the call expects.
extern "C" KWAV_RESULT KWAV_EventGroup_GetParentProject(KWAV_EVENTGROUP *eventgroup, KWAV_EVENTPROJECT **project)
{
    KWAV_C_FORWARD(eventgroup, getParentProject(fromC(project)));
}

extern "C" KWAV_RESULT KWAV_EventGroup_GetNumGroups(KWAV_EVENTGROUP *eventgroup, int *numgroups)
{
    KWAV_C_FORWARD(eventgroup, getNumGroups(numgroups));
}

// The event is delivered as a handle for the KWAV_Event functions. Check the result before using
// it, because this function does not initialise *event.
extern "C" KWAV_RESULT KWAV_EventGroup_GetEvent(KWAV_EVENTGROUP *eventgroup, const char *name, unsigned int mode,
                                                KWAV_EVENT **event)
{
    KWAV_C_FORWARD(eventgroup, getEvent(name, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventGroup_GetEventByIndex(KWAV_EVENTGROUP *eventgroup, int index, unsigned int mode,
                                                       KWAV_EVENT **event)
{
    KWAV_C_FORWARD(eventgroup, getEventByIndex(index, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventGroup_GetNumEvents(KWAV_EVENTGROUP *eventgroup, int *numevents)
{
    KWAV_C_FORWARD(eventgroup, getNumEvents(numevents));
}

// Takes no this_instance flag, in contrast to KWAV_Event_GetProperty. The storage behind value is
// again untyped, so the caller has to know what the property holds.
extern "C" KWAV_RESULT KWAV_EventGroup_GetProperty(KWAV_EVENTGROUP *eventgroup, const char *propertyname, void *value)
{
    KWAV_C_FORWARD(eventgroup, getProperty(propertyname, value));
}

extern "C" KWAV_RESULT KWAV_EventGroup_GetPropertyByIndex(KWAV_EVENTGROUP *eventgroup, int propertyindex, void *value)
{
    KWAV_C_FORWARD(eventgroup, getPropertyByIndex(propertyindex, value));
}

extern "C" KWAV_RESULT KWAV_EventGroup_GetNumProperties(KWAV_EVENTGROUP *eventgroup, int *numproperties)
{
    KWAV_C_FORWARD(eventgroup, getNumProperties(numproperties));
}

// The state is a plain unsigned int that is passed through without being decoded here.
extern "C" KWAV_RESULT KWAV_EventGroup_GetState(KWAV_EVENTGROUP *eventgroup, unsigned int *state)
{
    KWAV_C_FORWARD(eventgroup, getState(state));
}

extern "C" KWAV_RESULT KWAV_EventGroup_SetUserData(KWAV_EVENTGROUP *eventgroup, void *userdata)
{
    KWAV_C_FORWARD(eventgroup, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventGroup_GetUserData(KWAV_EVENTGROUP *eventgroup, void **userdata)
{
    KWAV_C_FORWARD(eventgroup, getUserData(userdata));
}

// The object's lifetime is the caller's concern, as for the other group functions: the null test
// cannot tell a group that has gone.
extern "C" KWAV_RESULT KWAV_EventGroup_GetMemoryInfo(KWAV_EVENTGROUP *eventgroup, unsigned int memorybits,
                                                     unsigned int event_memorybits, unsigned int *memoryused,
                                                     KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(eventgroup, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
