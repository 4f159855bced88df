/* The C functions of a loaded project, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

// Lets C callers drive a loaded project through plain functions: each takes the project first, and
// KWAV_C_FORWARD makes the method call written as its second argument. Most values cross as they
// are, but int switches become bool by a test against zero, and output addresses for groups and
// events go through fromC to take the class types. The functions keep no state of their own, and
// the macro supplies their return value.
extern "C" KWAV_RESULT KWAV_EventProject_Release(KWAV_EVENTPROJECT *eventproject)
{
    KWAV_C_FORWARD(eventproject, release());
}

extern "C" KWAV_RESULT KWAV_EventProject_GetInfo(KWAV_EVENTPROJECT *eventproject, KWAV_EVENT_PROJECTINFO *info)
{
    KWAV_C_FORWARD(eventproject, getInfo(info));
}

extern "C" KWAV_RESULT KWAV_EventProject_GetGroup(KWAV_EVENTPROJECT *eventproject, const char *name, int cacheevents,
                                                  KWAV_EVENTGROUP **group)
{
    // The switch arrives as an int: 0 gives false, while 1, 2 or -1 all give true. fromC retypes
    // the address that receives the group, so the class method is given its own pointer type.
    KWAV_C_FORWARD(eventproject, getGroup(name, cacheevents != 0, fromC(group)));
}

extern "C" KWAV_RESULT KWAV_EventProject_GetGroupByIndex(KWAV_EVENTPROJECT *eventproject, int index, int cacheevents,
                                                         KWAV_EVENTGROUP **group)
{
    // The index is signed and goes on as given, so -1 or a number past the last group is for the
    // class method to answer.
    KWAV_C_FORWARD(eventproject, getGroupByIndex(index, cacheevents != 0, fromC(group)));
}

extern "C" KWAV_RESULT KWAV_EventProject_GetNumGroups(KWAV_EVENTPROJECT *eventproject, int *numgroups)
{
    KWAV_C_FORWARD(eventproject, getNumGroups(numgroups));
}

extern "C" KWAV_RESULT KWAV_EventProject_GetEvent(KWAV_EVENTPROJECT *eventproject, const char *name, unsigned int mode,
                                                  KWAV_EVENT **event)
{
    KWAV_C_FORWARD(eventproject, getEvent(name, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventProject_GetEventByProjectID(KWAV_EVENTPROJECT *eventproject, unsigned int projectid,
                                                             unsigned int mode, KWAV_EVENT **event)
{
    KWAV_C_FORWARD(eventproject, getEventByProjectID(projectid, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventProject_GetNumEvents(KWAV_EVENTPROJECT *eventproject, int *numevents)
{
    KWAV_C_FORWARD(eventproject, getNumEvents(numevents));
}

extern "C" KWAV_RESULT KWAV_EventProject_LoadSampleData(KWAV_EVENTPROJECT *eventproject, int *eventids, int numeventids,
                                                        char **groupnames, int numgroupnames, unsigned int mode)
{
    // Each array travels with its own count, eventids with numeventids and groupnames with
    // numgroupnames. The counts are not compared with anything here, so the caller must keep each
    // pair in step.
    KWAV_C_FORWARD(eventproject, loadSampleData(eventids, numeventids, groupnames, numgroupnames, mode));
}

extern "C" KWAV_RESULT KWAV_EventProject_StopAllEvents(KWAV_EVENTPROJECT *eventproject, int immediate)
{
    // Only 0 asks for a stop that is not immediate; a negative value counts as true too.
    KWAV_C_FORWARD(eventproject, stopAllEvents(immediate != 0));
}

extern "C" KWAV_RESULT KWAV_EventProject_CancelAllLoads(KWAV_EVENTPROJECT *eventproject)
{
    KWAV_C_FORWARD(eventproject, cancelAllLoads());
}

extern "C" KWAV_RESULT KWAV_EventProject_SetUserData(KWAV_EVENTPROJECT *eventproject, void *userdata)
{
    KWAV_C_FORWARD(eventproject, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventProject_GetUserData(KWAV_EVENTPROJECT *eventproject, void **userdata)
{
    KWAV_C_FORWARD(eventproject, getUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventProject_GetMemoryInfo(KWAV_EVENTPROJECT *eventproject, unsigned int memorybits,
                                                       unsigned int event_memorybits, unsigned int *memoryused,
                                                       KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(eventproject, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
