/* What the event system's C functions share: the class behind each C handle
 * type and the forwarding form (kwav_cforward.h). A C handle holds the class
 * interface's own value, an address or an encoded event handle, so each
 * function hands it on unchanged. */
#ifndef KWAV_EVENT_C_H
#define KWAV_EVENT_C_H

#include "kwav_cforward.h"
#include "kwav_event.hpp"

namespace KWAV
{
#define KWAV_EVENT_C_CLASS(handle, cls)                                                                          \
    template <> struct CClassOf<handle>                                                                         \
    {                                                                                                            \
        using type = cls;                                                                                        \
    }
KWAV_EVENT_C_CLASS(KWAV_EVENTSYSTEM, EventSystem);
KWAV_EVENT_C_CLASS(KWAV_EVENTPROJECT, EventProject);
KWAV_EVENT_C_CLASS(KWAV_EVENTGROUP, EventGroup);
KWAV_EVENT_C_CLASS(KWAV_EVENTCATEGORY, EventCategory);
KWAV_EVENT_C_CLASS(KWAV_EVENTREVERB, EventReverb);
KWAV_EVENT_C_CLASS(KWAV_EVENTQUEUE, EventQueue);
KWAV_EVENT_C_CLASS(KWAV_EVENTQUEUEENTRY, EventQueueEntry);
KWAV_EVENT_C_CLASS(KWAV_MUSICSYSTEM, MusicSystem);
KWAV_EVENT_C_CLASS(KWAV_MUSICPROMPT, MusicPrompt);
#undef KWAV_EVENT_C_CLASS
/* KWAV_EVENT and KWAV_EVENTPARAMETER are the facades themselves (Event and
 * EventParameter name them), so the default mapping serves. */
} // namespace KWAV

#endif
