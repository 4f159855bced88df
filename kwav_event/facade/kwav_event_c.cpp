/* The C interface of the event system: each function refuses a null object
 * and forwards to the class interface unchanged (kwav_cforward.h). */
#include "system/kwav_eventsystemi.h"
#include "kwav_cforward.h"

namespace KWAV
{
/* The classes behind the event system's C handles. */
#define KWAV_EVENT_C_CLASS(handle, cls)                                                                          \
    template <> struct CClassOf<handle>                                                                         \
    {                                                                                                            \
        using type = cls;                                                                                        \
    }
KWAV_EVENT_C_CLASS(KWAV_EVENTSYSTEM, EventSystem);
KWAV_EVENT_C_CLASS(KWAV_EVENTPROJECT, EventProject);
KWAV_EVENT_C_CLASS(KWAV_EVENTGROUP, EventGroup);
KWAV_EVENT_C_CLASS(KWAV_EVENTCATEGORY, EventCategory);
KWAV_EVENT_C_CLASS(KWAV_EVENT, Event);
KWAV_EVENT_C_CLASS(KWAV_EVENTPARAMETER, EventParameter);
KWAV_EVENT_C_CLASS(KWAV_EVENTREVERB, EventReverb);
KWAV_EVENT_C_CLASS(KWAV_EVENTQUEUE, EventQueue);
KWAV_EVENT_C_CLASS(KWAV_EVENTQUEUEENTRY, EventQueueEntry);
KWAV_EVENT_C_CLASS(KWAV_MUSICSYSTEM, MusicSystem);
KWAV_EVENT_C_CLASS(KWAV_MUSICPROMPT, MusicPrompt);
#undef KWAV_EVENT_C_CLASS
} // namespace KWAV

using namespace KWAV;

extern "C" KWAV_RESULT KWAV_EventSystem_Create(KWAV_EVENTSYSTEM **eventsystem)
{
    return EventSystem_Create((EventSystem **)eventsystem);
}

extern "C" KWAV_RESULT KWAV_EventSystem_Init(KWAV_EVENTSYSTEM *eventsystem, int maxchannels, unsigned int flags,
                                             void *extradriverdata, unsigned int eventflags)
{
    KWAV_C_FORWARD(eventsystem, init(maxchannels, flags, extradriverdata, eventflags));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Release(KWAV_EVENTSYSTEM *eventsystem)
{
    KWAV_C_FORWARD(eventsystem, release());
}

extern "C" KWAV_RESULT KWAV_EventSystem_Update(KWAV_EVENTSYSTEM *eventsystem)
{
    KWAV_C_FORWARD(eventsystem, update());
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetMediaPath(KWAV_EVENTSYSTEM *eventsystem, const char *path)
{
    KWAV_C_FORWARD(eventsystem, setMediaPath(path));
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetPluginPath(KWAV_EVENTSYSTEM *eventsystem, const char *path)
{
    KWAV_C_FORWARD(eventsystem, setPluginPath(path));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetVersion(KWAV_EVENTSYSTEM *eventsystem, unsigned int *version)
{
    KWAV_C_FORWARD(eventsystem, getVersion(version));
}
