/* The EventSystem facade: each method checks the object and forwards to the
 * implementation. This file is built so that the null test of the host's
 * pointer survives optimisation; the check itself sits in another file. */
#include "system/kwav_eventsystemi.h"

namespace KWAV
{

// Turns each public EventSystem call into a call on the EventSystemI behind it.
// EventSystemI::validate is given this and the address of es; unless it returns KWAV_OK, its code
// is the answer and the implementation is not entered, so output pointers stay as the caller left
// them. Otherwise the result of es->call comes back untouched. The macro declares es and result,
// so it may appear once per scope and no method argument may take either name. Its last line has
// no semicolon, so each use adds one.
#define KWAV_FORWARD(call)                                                                                  \
    EventSystemI *es = nullptr;                                                                            \
    KWAV_RESULT result = EventSystemI::validate(this, &es);                                               \
    if (result != KWAV_OK)                                                                                 \
        return result;                                                                                     \
    return es->call

KWAV_RESULT EventSystem::init(int maxchannels, unsigned int flags, void *extradriverdata, unsigned int eventflags)
{
    // The same check runs here as for the other calls, so validate has to accept a system that is
    // not yet initialised, or init could never be reached.
    KWAV_FORWARD(init(maxchannels, flags, extradriverdata, eventflags));
}

// Neither es nor this is used again once the forwarded release() returns, so the wrapper does not
// rely on the object outliving the call.
KWAV_RESULT EventSystem::release() { KWAV_FORWARD(release()); }
// The handle is validated anew on each call, even for one made as often as this; nothing is
// remembered from an earlier check.
KWAV_RESULT EventSystem::update() { KWAV_FORWARD(update()); }
KWAV_RESULT EventSystem::setMediaPath(const char *path) { KWAV_FORWARD(setMediaPath(path)); }
KWAV_RESULT EventSystem::setPluginPath(const char *path) { KWAV_FORWARD(setPluginPath(path)); }
KWAV_RESULT EventSystem::getVersion(unsigned int *version) { KWAV_FORWARD(getVersion(version)); }
KWAV_RESULT EventSystem::getInfo(KWAV_EVENT_SYSTEMINFO *info) { KWAV_FORWARD(getInfo(info)); }
KWAV_RESULT EventSystem::getSystemObject(System **system) { KWAV_FORWARD(getSystemObject(system)); }
KWAV_RESULT EventSystem::getMusicSystem(MusicSystem **musicsystem) { KWAV_FORWARD(getMusicSystem(musicsystem)); }
KWAV_RESULT EventSystem::setLanguage(const char *language) { KWAV_FORWARD(setLanguage(language)); }
KWAV_RESULT EventSystem::getLanguage(char *language) { KWAV_FORWARD(getLanguage(language)); }

KWAV_RESULT EventSystem::registerDSP(KWAV_DSP_DESCRIPTION *description, unsigned int *handle)
{
    KWAV_FORWARD(registerDSP(description, handle));
}

KWAV_RESULT EventSystem::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                                       KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    // The two bit values are neighbours of the same type, so their order has to be kept by hand.
    KWAV_FORWARD(getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}

KWAV_RESULT EventSystem::load(const char *name_or_data, KWAV_EVENT_LOADINFO *loadinfo, EventProject **project)
{
    // The pointer name_or_data is neither read nor copied at this level; it goes on as it came,
    // together with loadinfo.
    KWAV_FORWARD(load(name_or_data, loadinfo, project));
}

KWAV_RESULT EventSystem::unload() { KWAV_FORWARD(unload()); }

KWAV_RESULT EventSystem::getProject(const char *name, EventProject **project)
{
    KWAV_FORWARD(getProject(name, project));
}

KWAV_RESULT EventSystem::getProjectByIndex(int index, EventProject **project)
{
    // No range test is made before forwarding, so a negative index reaches the implementation too.
    KWAV_FORWARD(getProjectByIndex(index, project));
}

KWAV_RESULT EventSystem::getNumProjects(int *numprojects)
{
    KWAV_FORWARD(getNumProjects(numprojects));
}

KWAV_RESULT EventSystem::getCategory(const char *name, EventCategory **category)
{
    KWAV_FORWARD(getCategory(name, category));
}

KWAV_RESULT EventSystem::getCategoryByIndex(int index, EventCategory **category)
{
    KWAV_FORWARD(getCategoryByIndex(index, category));
}

KWAV_RESULT EventSystem::getMusicCategory(EventCategory **category)
{
    KWAV_FORWARD(getMusicCategory(category));
}

KWAV_RESULT EventSystem::getNumCategories(int *numcategories)
{
    KWAV_FORWARD(getNumCategories(numcategories));
}

KWAV_RESULT EventSystem::getGroup(const char *name, bool cacheevents, EventGroup **group)
{
    // By this point cacheevents is a bool; the matching C function turns its int into one before
    // calling.
    KWAV_FORWARD(getGroup(name, cacheevents, group));
}

KWAV_RESULT EventSystem::getEvent(const char *name, unsigned int mode, Event **event)
{
    KWAV_FORWARD(getEvent(name, mode, event));
}

KWAV_RESULT EventSystem::getEventBySystemID(unsigned int systemid, unsigned int mode, Event **event)
{
    KWAV_FORWARD(getEventBySystemID(systemid, mode, event));
}

KWAV_RESULT EventSystem::getEventByGUID(const KWAV_GUID *guid, unsigned int mode, Event **event)
{
    // This lookup takes a KWAV_GUID struct, while getEventByGUIDString takes text under the same
    // parameter name. The types keep the two apart, and no parsing happens here for either.
    KWAV_FORWARD(getEventByGUID(guid, mode, event));
}

KWAV_RESULT EventSystem::getEventByGUIDString(const char *guid, unsigned int mode, Event **event)
{
    KWAV_FORWARD(getEventByGUIDString(guid, mode, event));
}

KWAV_RESULT EventSystem::getNumEvents(int *numevents)
{
    KWAV_FORWARD(getNumEvents(numevents));
}

KWAV_RESULT EventSystem::setReverbProperties(const KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_FORWARD(setReverbProperties(properties));
}

KWAV_RESULT EventSystem::getReverbProperties(KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_FORWARD(getReverbProperties(properties));
}

KWAV_RESULT EventSystem::getReverbPreset(const char *name, KWAV_REVERB_PROPERTIES *properties, int *index)
{
    // The two preset lookups mirror each other: this one takes a name and has an output for the
    // index, the next takes an index and has an output for the name. The properties stay in the
    // middle in both.
    KWAV_FORWARD(getReverbPreset(name, properties, index));
}

KWAV_RESULT EventSystem::getReverbPresetByIndex(int index, KWAV_REVERB_PROPERTIES *properties, char **name)
{
    KWAV_FORWARD(getReverbPresetByIndex(index, properties, name));
}

KWAV_RESULT EventSystem::getNumReverbPresets(int *numpresets)
{
    KWAV_FORWARD(getNumReverbPresets(numpresets));
}

KWAV_RESULT EventSystem::createReverb(EventReverb **reverb)
{
    KWAV_FORWARD(createReverb(reverb));
}

KWAV_RESULT EventSystem::setReverbAmbientProperties(KWAV_REVERB_PROPERTIES *properties)
{
    // Unlike in setReverbProperties, the struct is not const here, so a caller holding a const one
    // has to pass a copy.
    KWAV_FORWARD(setReverbAmbientProperties(properties));
}

KWAV_RESULT EventSystem::getReverbAmbientProperties(KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_FORWARD(getReverbAmbientProperties(properties));
}

KWAV_RESULT EventSystem::createEventQueue(EventQueue **queue)
{
    KWAV_FORWARD(createEventQueue(queue));
}

KWAV_RESULT EventSystem::createEventQueueEntry(Event *event, EventQueueEntry **entry)
{
    // Only the event system is validated by the macro; event goes on as given, and any check of it
    // falls to the implementation.
    KWAV_FORWARD(createEventQueueEntry(event, entry));
}

KWAV_RESULT EventSystem::set3DNumListeners(int numlisteners)
{
    KWAV_FORWARD(set3DNumListeners(numlisteners));
}

KWAV_RESULT EventSystem::get3DNumListeners(int *numlisteners)
{
    KWAV_FORWARD(get3DNumListeners(numlisteners));
}

KWAV_RESULT EventSystem::set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                                 const KWAV_VECTOR *forward, const KWAV_VECTOR *up)
{
    // The vectors keep the order position, velocity, forward, up. All four share a type, so
    // exchanging forward and up would compile without complaint.
    KWAV_FORWARD(set3DListenerAttributes(listener, pos, vel, forward, up));
}

KWAV_RESULT EventSystem::get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel,
                                                 KWAV_VECTOR *forward, KWAV_VECTOR *up)
{
    KWAV_FORWARD(get3DListenerAttributes(listener, pos, vel, forward, up));
}

KWAV_RESULT EventSystem::setUserData(void *userdata)
{
    KWAV_FORWARD(setUserData(userdata));
}

KWAV_RESULT EventSystem::getUserData(void **userdata)
{
    KWAV_FORWARD(getUserData(userdata));
}

KWAV_RESULT EventSystem::preloadKWB(const char *filename, int streaminstance, Sound *sound, bool unloadprevious)
{
    // The filename and streaminstance given here are the same two values that unloadKWB takes, so
    // a caller who means to unload later must keep both.
    KWAV_FORWARD(preloadKWB(filename, streaminstance, sound, unloadprevious));
}
KWAV_RESULT EventSystem::unloadKWB(const char *filename, int streaminstance)
{
    KWAV_FORWARD(unloadKWB(filename, streaminstance));
}

} // namespace KWAV
