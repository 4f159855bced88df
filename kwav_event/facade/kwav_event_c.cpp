/* The C interface of the event system: each function refuses a null object
 * and forwards to the class interface unchanged. */
#include "system/kwav_eventsystemi.h"

using namespace KWAV;

static EventSystem *cpp(KWAV_EVENTSYSTEM *system)
{
    return (EventSystem *)system;
}

extern "C" KWAV_RESULT KWAV_EventSystem_Create(KWAV_EVENTSYSTEM **eventsystem)
{
    return EventSystem_Create((EventSystem **)eventsystem);
}

extern "C" KWAV_RESULT KWAV_EventSystem_Init(KWAV_EVENTSYSTEM *eventsystem, int maxchannels, unsigned int flags,
                                             void *extradriverdata, unsigned int eventflags)
{
    if (!eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    return cpp(eventsystem)->init(maxchannels, flags, extradriverdata, eventflags);
}

extern "C" KWAV_RESULT KWAV_EventSystem_Release(KWAV_EVENTSYSTEM *eventsystem)
{
    if (!eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    return cpp(eventsystem)->release();
}

extern "C" KWAV_RESULT KWAV_EventSystem_Update(KWAV_EVENTSYSTEM *eventsystem)
{
    if (!eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    return cpp(eventsystem)->update();
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetMediaPath(KWAV_EVENTSYSTEM *eventsystem, const char *path)
{
    if (!eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    return cpp(eventsystem)->setMediaPath(path);
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetPluginPath(KWAV_EVENTSYSTEM *eventsystem, const char *path)
{
    if (!eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    return cpp(eventsystem)->setPluginPath(path);
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetVersion(KWAV_EVENTSYSTEM *eventsystem, unsigned int *version)
{
    if (!eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    return cpp(eventsystem)->getVersion(version);
}
