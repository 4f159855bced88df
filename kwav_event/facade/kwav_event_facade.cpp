/* The Event facade: every method validates the handle it is called on and
 * forwards to the event; see kwav_event.hpp. */
#include "event/kwav_eventi.h"
#include "system/kwav_eventsystemi.h"

using KWAV::EventI;
using KWAV::EventSystemI;

namespace
{

/* The event a handle names; the facade's own argument tests are none. */
inline KWAV_RESULT resolve(KWAV_EVENT *handle, EventI **event)
{
    // The lookup is repeated for each call and nothing is cached, so a handle is judged by the
    // event system's state at that moment. The event pointer may be used only after KWAV_OK.
    return EventSystemI::validateEvent(handle, event);
}

} // namespace

// Forms the whole body of a method: it declares event and result, so it fits once per function,
// and a method with a parameter of either name could not use it. For setVolume(volume) the last
// line becomes event->setVolume(volume) when the lookup succeeds and the lookup's error otherwise.
// The closing semicolon comes from the place of use.
#define KWAV_EVENT_FORWARD(call)                                 \
    EventI *event = nullptr;                                     \
    KWAV_RESULT result = resolve(this, &event);                  \
    return result != KWAV_OK ? result : event->call

// The one forward whose target has another name: the public release maps to releaseSimpleEvent on
// the event.
KWAV_RESULT KWAV_EVENT::release(bool freeeventdata, bool waituntilready)
{
    KWAV_EVENT_FORWARD(releaseSimpleEvent(freeeventdata, waituntilready));
}

// Here, as in the other methods, this serves purely as the handle value given to resolve; no
// member is read through it, which is what lets a handle be something other than an address.
KWAV_RESULT KWAV_EVENT::start()
{
    KWAV_EVENT_FORWARD(start());
}

KWAV_RESULT KWAV_EVENT::stop(bool immediate)
{
    KWAV_EVENT_FORWARD(stop(immediate));
}

// On a bad handle the macro returns before the event is touched, so index, name and info keep
// whatever the caller had in them.
KWAV_RESULT KWAV_EVENT::getInfo(int *index, char **name, KWAV_EVENT_INFO *info)
{
    KWAV_EVENT_FORWARD(getInfo(index, name, info));
}

KWAV_RESULT KWAV_EVENT::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                                      KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_EVENT_FORWARD(getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}

// A failed lookup is reported through the return value and not as a state: *state is left
// unwritten by the facade, so callers must test the result before reading it.
KWAV_RESULT KWAV_EVENT::getState(unsigned int *state)
{
    KWAV_EVENT_FORWARD(getState(state));
}

KWAV_RESULT KWAV_EVENT::getParentGroup(KWAV::EventGroup **group)
{
    KWAV_EVENT_FORWARD(getParentGroup(group));
}

// Written out instead of using KWAV_EVENT_FORWARD, since the macro returns at once on a failed
// lookup and leaves no room to clear the output.
KWAV_RESULT KWAV_EVENT::getChannelGroup(KWAV::ChannelGroup **channelgroup)
{
    EventI *event = nullptr;
    KWAV_RESULT result = resolve(this, &event);
    // The null test on channelgroup matters on this path because the event, which would otherwise
    // receive the pointer, is not reached. The lookup error is returned either way.
    if (result != KWAV_OK)
    {
        /* The one method that clears its output on a bad handle. */
        if (channelgroup)
            *channelgroup = nullptr;
        return result;
    }
    // With a valid handle the output, null or not, is the event's business.
    return event->getChannelGroup(channelgroup);
}

KWAV_RESULT KWAV_EVENT::setCallback(KWAV_EVENT_CALLBACK callback, void *userdata)
{
    KWAV_EVENT_FORWARD(setCallback(callback, userdata));
}

KWAV_RESULT KWAV_EVENT::getParameter(const char *name, KWAV_EVENTPARAMETER **parameter)
{
    KWAV_EVENT_FORWARD(getParameter(name, parameter));
}

KWAV_RESULT KWAV_EVENT::getParameterByIndex(int index, KWAV_EVENTPARAMETER **parameter)
{
    KWAV_EVENT_FORWARD(getParameterByIndex(index, parameter));
}

KWAV_RESULT KWAV_EVENT::getNumParameters(int *numparameters)
{
    KWAV_EVENT_FORWARD(getNumParameters(numparameters));
}

// The parentheses around the arguments keep their commas inside a single macro argument, so calls
// with several parameters need no special form.
KWAV_RESULT KWAV_EVENT::getProperty(const char *propertyname, void *value, bool this_instance)
{
    KWAV_EVENT_FORWARD(getProperty(propertyname, value, this_instance));
}

KWAV_RESULT KWAV_EVENT::getPropertyByIndex(int propertyindex, void *value, bool this_instance)
{
    KWAV_EVENT_FORWARD(getPropertyByIndex(propertyindex, value, this_instance));
}

KWAV_RESULT KWAV_EVENT::setProperty(const char *propertyname, void *value, bool this_instance)
{
    KWAV_EVENT_FORWARD(setProperty(propertyname, value, this_instance));
}

KWAV_RESULT KWAV_EVENT::setPropertyByIndex(int propertyindex, void *value, bool this_instance)
{
    KWAV_EVENT_FORWARD(setPropertyByIndex(propertyindex, value, this_instance));
}

KWAV_RESULT KWAV_EVENT::getNumProperties(int *numproperties)
{
    KWAV_EVENT_FORWARD(getNumProperties(numproperties));
}

KWAV_RESULT KWAV_EVENT::getPropertyInfo(int *propertyindex, char **propertyname, KWAV_EVENTPROPERTY_TYPE *type)
{
    KWAV_EVENT_FORWARD(getPropertyInfo(propertyindex, propertyname, type));
}

KWAV_RESULT KWAV_EVENT::getCategory(KWAV::EventCategory **category)
{
    KWAV_EVENT_FORWARD(getCategory(category));
}

KWAV_RESULT KWAV_EVENT::setVolume(float volume)
{
    KWAV_EVENT_FORWARD(setVolume(volume));
}

KWAV_RESULT KWAV_EVENT::getVolume(float *volume)
{
    KWAV_EVENT_FORWARD(getVolume(volume));
}

// pitch is not converted here; the event receives it in the units the caller chose.
KWAV_RESULT KWAV_EVENT::setPitch(float pitch, KWAV_EVENT_PITCHUNITS units)
{
    KWAV_EVENT_FORWARD(setPitch(pitch, units));
}

KWAV_RESULT KWAV_EVENT::getPitch(float *pitch, KWAV_EVENT_PITCHUNITS units)
{
    KWAV_EVENT_FORWARD(getPitch(pitch, units));
}

KWAV_RESULT KWAV_EVENT::setPaused(bool paused)
{
    KWAV_EVENT_FORWARD(setPaused(paused));
}

// Takes a bool, so C++ callers use it directly, while KWAV_Event_GetPaused comes in through a
// temporary flag because its output is an int.
KWAV_RESULT KWAV_EVENT::getPaused(bool *paused)
{
    KWAV_EVENT_FORWARD(getPaused(paused));
}

KWAV_RESULT KWAV_EVENT::setMute(bool mute)
{
    KWAV_EVENT_FORWARD(setMute(mute));
}

KWAV_RESULT KWAV_EVENT::getMute(bool *mute)
{
    KWAV_EVENT_FORWARD(getMute(mute));
}

KWAV_RESULT KWAV_EVENT::set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity,
                                        const KWAV_VECTOR *orientation)
{
    KWAV_EVENT_FORWARD(set3DAttributes(position, velocity, orientation));
}

KWAV_RESULT KWAV_EVENT::get3DAttributes(KWAV_VECTOR *position, KWAV_VECTOR *velocity, KWAV_VECTOR *orientation)
{
    KWAV_EVENT_FORWARD(get3DAttributes(position, velocity, orientation));
}

// No range check or clamping happens at this level; the values reach the event as given.
KWAV_RESULT KWAV_EVENT::set3DOcclusion(float directocclusion, float reverbocclusion)
{
    KWAV_EVENT_FORWARD(set3DOcclusion(directocclusion, reverbocclusion));
}

KWAV_RESULT KWAV_EVENT::get3DOcclusion(float *directocclusion, float *reverbocclusion)
{
    KWAV_EVENT_FORWARD(get3DOcclusion(directocclusion, reverbocclusion));
}

KWAV_RESULT KWAV_EVENT::setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    KWAV_EVENT_FORWARD(setReverbProperties(properties));
}

KWAV_RESULT KWAV_EVENT::getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    KWAV_EVENT_FORWARD(getReverbProperties(properties));
}

KWAV_RESULT KWAV_EVENT::setUserData(void *userdata)
{
    KWAV_EVENT_FORWARD(setUserData(userdata));
}

// A bad handle leaves *userdata as it was, so a stale pointer there must not be mistaken for the
// event's value.
KWAV_RESULT KWAV_EVENT::getUserData(void **userdata)
{
    KWAV_EVENT_FORWARD(getUserData(userdata));
}
