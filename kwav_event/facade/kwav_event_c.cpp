/* The C functions of an event handle (the event facade validates it), in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

// Flags cross the C interface as int, and != 0 turns any nonzero value, such as 2, into true. The
// call lands in KWAV_EVENT::release, which looks the handle up and then runs releaseSimpleEvent.
extern "C" KWAV_RESULT KWAV_Event_Release(KWAV_EVENT *event, int freeeventdata, int waituntilready)
{
    KWAV_C_FORWARD(event, release(freeeventdata != 0, waituntilready != 0));
}

// The handle may be an encoded value rather than an address, so nothing here may dereference it.
// KWAV_EVENT::start resolves it and returns the lookup error if that fails.
extern "C" KWAV_RESULT KWAV_Event_Start(KWAV_EVENT *event)
{
    KWAV_C_FORWARD(event, start());
}

extern "C" KWAV_RESULT KWAV_Event_Stop(KWAV_EVENT *event, int immediate)
{
    KWAV_C_FORWARD(event, stop(immediate != 0));
}

// The null test covers the handle alone. The three output pointers go on as given, so a null among
// them is left to EventI::getInfo.
extern "C" KWAV_RESULT KWAV_Event_GetInfo(KWAV_EVENT *event, int *index, char **name, KWAV_EVENT_INFO *info)
{
    KWAV_C_FORWARD(event, getInfo(index, name, info));
}

extern "C" KWAV_RESULT KWAV_Event_GetState(KWAV_EVENT *event, unsigned int *state)
{
    KWAV_C_FORWARD(event, getState(state));
}

// fromC turns the KWAV_EVENTGROUP ** into an EventGroup ** through the CClassOf entry in
// kwav_event_c.h. The class method then writes straight into the caller's variable, and no
// conversion back is needed.
extern "C" KWAV_RESULT KWAV_Event_GetParentGroup(KWAV_EVENT *event, KWAV_EVENTGROUP **group)
{
    KWAV_C_FORWARD(event, getParentGroup(fromC(group)));
}

// A handle that is not null but fails validation in the facade also sets *channelgroup to null,
// unlike the other event functions, whose outputs the facade leaves alone on that path.
extern "C" KWAV_RESULT KWAV_Event_GetChannelGroup(KWAV_EVENT *event, KWAV_CHANNELGROUP **channelgroup)
{
    KWAV_C_FORWARD(event, getChannelGroup(fromC(channelgroup)));
}

// The callback needs no adapter, because the facade takes the same KWAV_EVENT_CALLBACK type.
extern "C" KWAV_RESULT KWAV_Event_SetCallback(KWAV_EVENT *event, KWAV_EVENT_CALLBACK callback, void *userdata)
{
    KWAV_C_FORWARD(event, setCallback(callback, userdata));
}

// KWAV_EVENTPARAMETER is the facade class itself, so fromC uses the default mapping here, and the
// handle written can go directly to the KWAV_EventParameter functions.
extern "C" KWAV_RESULT KWAV_Event_GetParameter(KWAV_EVENT *event, const char *name, KWAV_EVENTPARAMETER **parameter)
{
    KWAV_C_FORWARD(event, getParameter(name, fromC(parameter)));
}

extern "C" KWAV_RESULT KWAV_Event_GetParameterByIndex(KWAV_EVENT *event, int index, KWAV_EVENTPARAMETER **parameter)
{
    KWAV_C_FORWARD(event, getParameterByIndex(index, fromC(parameter)));
}

extern "C" KWAV_RESULT KWAV_Event_GetNumParameters(KWAV_EVENT *event, int *numparameters)
{
    KWAV_C_FORWARD(event, getNumParameters(numparameters));
}

// No type or size travels with value, so neither this layer nor the facade can check that the
// caller's storage fits the property.
extern "C" KWAV_RESULT KWAV_Event_GetProperty(KWAV_EVENT *event, const char *propertyname, void *value,
                                              int this_instance)
{
    KWAV_C_FORWARD(event, getProperty(propertyname, value, this_instance != 0));
}

extern "C" KWAV_RESULT KWAV_Event_GetPropertyByIndex(KWAV_EVENT *event, int propertyindex, void *value,
                                                     int this_instance)
{
    KWAV_C_FORWARD(event, getPropertyByIndex(propertyindex, value, this_instance != 0));
}

extern "C" KWAV_RESULT KWAV_Event_SetProperty(KWAV_EVENT *event, const char *propertyname, void *value,
                                              int this_instance)
{
    KWAV_C_FORWARD(event, setProperty(propertyname, value, this_instance != 0));
}

extern "C" KWAV_RESULT KWAV_Event_SetPropertyByIndex(KWAV_EVENT *event, int propertyindex, void *value,
                                                     int this_instance)
{
    KWAV_C_FORWARD(event, setPropertyByIndex(propertyindex, value, this_instance != 0));
}

extern "C" KWAV_RESULT KWAV_Event_GetNumProperties(KWAV_EVENT *event, int *numproperties)
{
    KWAV_C_FORWARD(event, getNumProperties(numproperties));
}

// The index is a pointer here, unlike the plain int of the ByIndex functions, so the class method
// can write to it as well as read it.
extern "C" KWAV_RESULT KWAV_Event_GetPropertyInfo(KWAV_EVENT *event, int *propertyindex, char **propertyname,
                                                  KWAV_EVENTPROPERTY_TYPE *type)
{
    KWAV_C_FORWARD(event, getPropertyInfo(propertyindex, propertyname, type));
}

extern "C" KWAV_RESULT KWAV_Event_GetCategory(KWAV_EVENT *event, KWAV_EVENTCATEGORY **category)
{
    KWAV_C_FORWARD(event, getCategory(fromC(category)));
}

extern "C" KWAV_RESULT KWAV_Event_SetVolume(KWAV_EVENT *event, float volume)
{
    KWAV_C_FORWARD(event, setVolume(volume));
}

extern "C" KWAV_RESULT KWAV_Event_GetVolume(KWAV_EVENT *event, float *volume)
{
    KWAV_C_FORWARD(event, getVolume(volume));
}

// The number has a meaning only together with its units; both are handed on as a pair and no
// conversion takes place in this layer.
extern "C" KWAV_RESULT KWAV_Event_SetPitch(KWAV_EVENT *event, float pitch, KWAV_EVENT_PITCHUNITS units)
{
    KWAV_C_FORWARD(event, setPitch(pitch, units));
}

extern "C" KWAV_RESULT KWAV_Event_GetPitch(KWAV_EVENT *event, float *pitch, KWAV_EVENT_PITCHUNITS units)
{
    KWAV_C_FORWARD(event, getPitch(pitch, units));
}

extern "C" KWAV_RESULT KWAV_Event_SetPaused(KWAV_EVENT *event, int paused)
{
    KWAV_C_FORWARD(event, setPaused(paused != 0));
}

// The class interface writes a bool while the C caller supplies an int, so the address cannot be
// passed through. KWAV_C_FORWARD_FLAG supplies the bool named flag for the call and carries its
// value to *paused.
extern "C" KWAV_RESULT KWAV_Event_GetPaused(KWAV_EVENT *event, int *paused)
{
    KWAV_C_FORWARD_FLAG(event, paused, getPaused(flag));
}

extern "C" KWAV_RESULT KWAV_Event_SetMute(KWAV_EVENT *event, int mute)
{
    KWAV_C_FORWARD(event, setMute(mute != 0));
}

extern "C" KWAV_RESULT KWAV_Event_GetMute(KWAV_EVENT *event, int *mute)
{
    KWAV_C_FORWARD_FLAG(event, mute, getMute(flag));
}

// All three vectors have the same pointer type, so an exchanged pair would still compile; keep the
// order position, velocity, orientation in both the signature and the call.
extern "C" KWAV_RESULT KWAV_Event_Set3DAttributes(KWAV_EVENT *event, const KWAV_VECTOR *position,
                                                  const KWAV_VECTOR *velocity, const KWAV_VECTOR *orientation)
{
    KWAV_C_FORWARD(event, set3DAttributes(position, velocity, orientation));
}

extern "C" KWAV_RESULT KWAV_Event_Get3DAttributes(KWAV_EVENT *event, KWAV_VECTOR *position, KWAV_VECTOR *velocity,
                                                  KWAV_VECTOR *orientation)
{
    KWAV_C_FORWARD(event, get3DAttributes(position, velocity, orientation));
}

// Two floats side by side: the direct value comes first here, in the getter and in the facade.
extern "C" KWAV_RESULT KWAV_Event_Set3DOcclusion(KWAV_EVENT *event, float directocclusion, float reverbocclusion)
{
    KWAV_C_FORWARD(event, set3DOcclusion(directocclusion, reverbocclusion));
}

extern "C" KWAV_RESULT KWAV_Event_Get3DOcclusion(KWAV_EVENT *event, float *directocclusion, float *reverbocclusion)
{
    KWAV_C_FORWARD(event, get3DOcclusion(directocclusion, reverbocclusion));
}

// These are the per-channel settings, a different struct from the KWAV_REVERB_PROPERTIES that a
// ReverbDef preset holds.
extern "C" KWAV_RESULT KWAV_Event_SetReverbProperties(KWAV_EVENT *event,
                                                      const KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    KWAV_C_FORWARD(event, setReverbProperties(properties));
}

extern "C" KWAV_RESULT KWAV_Event_GetReverbProperties(KWAV_EVENT *event, KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    KWAV_C_FORWARD(event, getReverbProperties(properties));
}

extern "C" KWAV_RESULT KWAV_Event_SetUserData(KWAV_EVENT *event, void *userdata)
{
    KWAV_C_FORWARD(event, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_Event_GetUserData(KWAV_EVENT *event, void **userdata)
{
    KWAV_C_FORWARD(event, getUserData(userdata));
}

// The two masks are both unsigned int, and swapping them would compile unnoticed. They stay
// separate because ordinary and event memory types are distinct sets, as the two kinds of add in
// ReverbDef::getMemoryUsedImpl show.
extern "C" KWAV_RESULT KWAV_Event_GetMemoryInfo(KWAV_EVENT *event, unsigned int memorybits,
                                                unsigned int event_memorybits, unsigned int *memoryused,
                                                KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_C_FORWARD(event, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
