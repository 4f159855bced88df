/* The C functions of an event category, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

// Unlike an event handle, a category goes through its CClassOf entry to the EventCategory
// interface, with no handle lookup in this layer. The null test is the one check made here, so the
// caller must pass a category that still exists.
extern "C" KWAV_RESULT KWAV_EventCategory_GetInfo(KWAV_EVENTCATEGORY *eventcategory, int *index, char **name)
{
    KWAV_C_FORWARD(eventcategory, getInfo(index, name));
}

// The category searched and the category found have the same C type, so the result can be the
// object of a further call. Only the output needs fromC; the object itself is converted by the
// forwarding macro.
extern "C" KWAV_RESULT KWAV_EventCategory_GetCategory(KWAV_EVENTCATEGORY *eventcategory, const char *name,
                                                      KWAV_EVENTCATEGORY **category)
{
    KWAV_C_FORWARD(eventcategory, getCategory(name, fromC(category)));
}

// The index is passed on without a bounds test, and the result code of getCategoryByIndex tells
// whether it was accepted.
extern "C" KWAV_RESULT KWAV_EventCategory_GetCategoryByIndex(KWAV_EVENTCATEGORY *eventcategory, int index,
                                                             KWAV_EVENTCATEGORY **category)
{
    KWAV_C_FORWARD(eventcategory, getCategoryByIndex(index, fromC(category)));
}

extern "C" KWAV_RESULT KWAV_EventCategory_GetNumCategories(KWAV_EVENTCATEGORY *eventcategory, int *numcategories)
{
    KWAV_C_FORWARD(eventcategory, getNumCategories(numcategories));
}

// What comes back is an event handle, not necessarily an address. Pass it to the KWAV_Event
// functions, which validate it on each call, and do not dereference it. The mode bits are
// forwarded uninterpreted.
extern "C" KWAV_RESULT KWAV_EventCategory_GetEventByIndex(KWAV_EVENTCATEGORY *eventcategory, int index,
                                                          unsigned int mode, KWAV_EVENT **event)
{
    KWAV_C_FORWARD(eventcategory, getEventByIndex(index, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventCategory_GetNumEvents(KWAV_EVENTCATEGORY *eventcategory, int *numevents)
{
    KWAV_C_FORWARD(eventcategory, getNumEvents(numevents));
}

// The output goes through fromC like the other category results, so whatever the class method
// writes appears unchanged in the caller's variable.
extern "C" KWAV_RESULT KWAV_EventCategory_GetParentCategory(KWAV_EVENTCATEGORY *eventcategory,
                                                            KWAV_EVENTCATEGORY **category)
{
    KWAV_C_FORWARD(eventcategory, getParentCategory(fromC(category)));
}

extern "C" KWAV_RESULT KWAV_EventCategory_StopAllEvents(KWAV_EVENTCATEGORY *eventcategory)
{
    KWAV_C_FORWARD(eventcategory, stopAllEvents());
}

extern "C" KWAV_RESULT KWAV_EventCategory_SetVolume(KWAV_EVENTCATEGORY *eventcategory, float volume)
{
    KWAV_C_FORWARD(eventcategory, setVolume(volume));
}

extern "C" KWAV_RESULT KWAV_EventCategory_GetVolume(KWAV_EVENTCATEGORY *eventcategory, float *volume)
{
    KWAV_C_FORWARD(eventcategory, getVolume(volume));
}

// A pitch set in one unit can be asked for in another, since KWAV_EventCategory_GetPitch takes its
// own units argument; this layer remembers nothing between the two calls.
extern "C" KWAV_RESULT KWAV_EventCategory_SetPitch(KWAV_EVENTCATEGORY *eventcategory, float pitch,
                                                   KWAV_EVENT_PITCHUNITS units)
{
    KWAV_C_FORWARD(eventcategory, setPitch(pitch, units));
}

extern "C" KWAV_RESULT KWAV_EventCategory_GetPitch(KWAV_EVENTCATEGORY *eventcategory, float *pitch,
                                                   KWAV_EVENT_PITCHUNITS units)
{
    KWAV_C_FORWARD(eventcategory, getPitch(pitch, units));
}

extern "C" KWAV_RESULT KWAV_EventCategory_SetPaused(KWAV_EVENTCATEGORY *eventcategory, int paused)
{
    KWAV_C_FORWARD(eventcategory, setPaused(paused != 0));
}

// As with events, the int output cannot stand in for the bool that getPaused writes, so the call
// goes through the macro's flag.
extern "C" KWAV_RESULT KWAV_EventCategory_GetPaused(KWAV_EVENTCATEGORY *eventcategory, int *paused)
{
    KWAV_C_FORWARD_FLAG(eventcategory, paused, getPaused(flag));
}

extern "C" KWAV_RESULT KWAV_EventCategory_SetMute(KWAV_EVENTCATEGORY *eventcategory, int mute)
{
    KWAV_C_FORWARD(eventcategory, setMute(mute != 0));
}

// The name flag is not declared in this function; it belongs to KWAV_C_FORWARD_FLAG and must be
// spelled exactly so in the call.
extern "C" KWAV_RESULT KWAV_EventCategory_GetMute(KWAV_EVENTCATEGORY *eventcategory, int *mute)
{
    KWAV_C_FORWARD_FLAG(eventcategory, mute, getMute(flag));
}

// KWAV_CHANNELGROUP has no entry in the table of kwav_event_c.h, which lists the event system's
// own classes; channel groups belong to the low-level interface.
extern "C" KWAV_RESULT KWAV_EventCategory_GetChannelGroup(KWAV_EVENTCATEGORY *eventcategory,
                                                          KWAV_CHANNELGROUP **channelgroup)
{
    KWAV_C_FORWARD(eventcategory, getChannelGroup(fromC(channelgroup)));
}

extern "C" KWAV_RESULT KWAV_EventCategory_SetUserData(KWAV_EVENTCATEGORY *eventcategory, void *userdata)
{
    KWAV_C_FORWARD(eventcategory, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventCategory_GetUserData(KWAV_EVENTCATEGORY *eventcategory, void **userdata)
{
    KWAV_C_FORWARD(eventcategory, getUserData(userdata));
}

// The argument order matches the other GetMemoryInfo functions, with memorybits ahead of
// event_memorybits; the compiler would not notice an exchange.
extern "C" KWAV_RESULT KWAV_EventCategory_GetMemoryInfo(KWAV_EVENTCATEGORY *eventcategory, unsigned int memorybits,
                                                        unsigned int event_memorybits, unsigned int *memoryused,
                                                        KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(eventcategory, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
