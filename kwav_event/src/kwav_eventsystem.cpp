/* The EventSystem facade: each method checks the object and forwards to the
 * implementation. This file is built so that the null test of the host's
 * pointer survives optimisation; the check itself sits in another file. */
#include "kwav_eventsystemi.h"

namespace KWAV
{

// Gives the host the public methods of EventSystem. Each one first has EventSystemI::validate
// check this and fill es; on failure that error is returned and the implementation is not reached.
// The methods down to unload then call their namesake on es through KWAV_FORWARD, while the later
// ones use KWAV_NOT_BUILT and pass evNotBuilt the operation's name. Both macros declare es and
// result and end in a return without its semicolon, so one of them has to be the whole body of a
// method. The facade keeps no state and checks no arguments itself.
#define KWAV_FORWARD(call)                                                                                  \
    EventSystemI *es = nullptr;                                                                            \
    KWAV_RESULT result = EventSystemI::validate(this, &es);                                               \
    if (result != KWAV_OK)                                                                                 \
        return result;                                                                                     \
    return es->call

KWAV_RESULT EventSystem::init(int maxchannels, unsigned int flags, void *extradriverdata, unsigned int eventflags)
{
    // The commas sit inside the parentheses of the call, so the preprocessor still sees a single
    // macro argument.
    KWAV_FORWARD(init(maxchannels, flags, extradriverdata, eventflags));
}

// The call on es is the last thing the method does, so this is not touched after the
// implementation's release returns.
KWAV_RESULT EventSystem::release() { KWAV_FORWARD(release()); }
KWAV_RESULT EventSystem::update() { KWAV_FORWARD(update()); }
// The path is handed on unread; a null or empty one is for the implementation to judge.
KWAV_RESULT EventSystem::setMediaPath(const char *path) { KWAV_FORWARD(setMediaPath(path)); }
KWAV_RESULT EventSystem::setPluginPath(const char *path) { KWAV_FORWARD(setPluginPath(path)); }
// The output pointer is not given to validate, so when the check fails the caller's variable keeps
// its old value. This holds for the other forwarded getters too: test the result before reading.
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
    KWAV_FORWARD(getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}

// Whether the first argument is a file name or the data itself is not decided here. It has to
// travel together with loadinfo, from which EventSystemI::loadBody learns, through
// isLoadFromMemory, whether there is a file name to use.
KWAV_RESULT EventSystem::load(const char *name_or_data, KWAV_EVENT_LOADINFO *loadinfo, EventProject **project)
{
    KWAV_FORWARD(load(name_or_data, loadinfo, project));
}

KWAV_RESULT EventSystem::unload() { KWAV_FORWARD(unload()); }

/* The operations below belong to the loading, lookup, reverb, queue,
 * listener, preloading and memory parts of the event system. */
#define KWAV_NOT_BUILT(name)                                                                                \
    EventSystemI *es = nullptr;                                                                            \
    KWAV_RESULT result = EventSystemI::validate(this, &es);                                               \
    if (result != KWAV_OK)                                                                                 \
        return result;                                                                                     \
    return evNotBuilt(name)

// The parameters have no names because they are not read, here and in the methods below: outputs
// stay unwritten and null is accepted. The string names the EventSystemI operation, not the
// facade's.
KWAV_RESULT EventSystem::getProject(const char *, EventProject **) { KWAV_NOT_BUILT("EventSystemI::getProject"); }
KWAV_RESULT EventSystem::getProjectByIndex(int, EventProject **) { KWAV_NOT_BUILT("EventSystemI::getProjectByIndex"); }
// The count is not set to zero, unlike in EventImplSimple::getNumParameters, so it must not be
// used as a loop limit unless the result is KWAV_OK.
KWAV_RESULT EventSystem::getNumProjects(int *) { KWAV_NOT_BUILT("EventSystemI::getNumProjects"); }
KWAV_RESULT EventSystem::getCategory(const char *, EventCategory **) { KWAV_NOT_BUILT("EventSystemI::getCategory"); }
KWAV_RESULT EventSystem::getCategoryByIndex(int, EventCategory **) { KWAV_NOT_BUILT("EventSystemI::getCategoryByIndex"); }
KWAV_RESULT EventSystem::getMusicCategory(EventCategory **) { KWAV_NOT_BUILT("EventSystemI::getMusicCategory"); }
KWAV_RESULT EventSystem::getNumCategories(int *) { KWAV_NOT_BUILT("EventSystemI::getNumCategories"); }
KWAV_RESULT EventSystem::getGroup(const char *, bool, EventGroup **) { KWAV_NOT_BUILT("EventSystemI::getGroup"); }
KWAV_RESULT EventSystem::getEvent(const char *, unsigned int, Event **) { KWAV_NOT_BUILT("EventSystemI::getEvent"); }
KWAV_RESULT EventSystem::getEventBySystemID(unsigned int, unsigned int, Event **) { KWAV_NOT_BUILT("EventSystemI::getEventBySystemID"); }
KWAV_RESULT EventSystem::getEventByGUID(const KWAV_GUID *, unsigned int, Event **) { KWAV_NOT_BUILT("EventSystemI::getEventByGUID"); }
KWAV_RESULT EventSystem::getEventByGUIDString(const char *, unsigned int, Event **) { KWAV_NOT_BUILT("EventSystemI::getEventByGUIDString"); }
// The total that loadBody keeps in mTotalEventCount is not consulted, so loading a project does
// not change this answer.
KWAV_RESULT EventSystem::getNumEvents(int *) { KWAV_NOT_BUILT("EventSystemI::getNumEvents"); }
KWAV_RESULT EventSystem::setReverbProperties(const KWAV_REVERB_PROPERTIES *) { KWAV_NOT_BUILT("EventSystemI::setReverbProperties"); }
KWAV_RESULT EventSystem::getReverbProperties(KWAV_REVERB_PROPERTIES *) { KWAV_NOT_BUILT("EventSystemI::getReverbProperties"); }
// Presets that readReverbDef has put into mReverbDefs are not searched here or in the two methods
// below, whatever projects are loaded.
KWAV_RESULT EventSystem::getReverbPreset(const char *, KWAV_REVERB_PROPERTIES *, int *) { KWAV_NOT_BUILT("EventSystemI::getReverbPreset"); }
KWAV_RESULT EventSystem::getReverbPresetByIndex(int, KWAV_REVERB_PROPERTIES *, char **) { KWAV_NOT_BUILT("EventSystemI::getReverbPresetByIndex"); }
KWAV_RESULT EventSystem::getNumReverbPresets(int *) { KWAV_NOT_BUILT("EventSystemI::getNumReverbPresets"); }
KWAV_RESULT EventSystem::createReverb(EventReverb **) { KWAV_NOT_BUILT("EventSystemI::createReverb"); }
KWAV_RESULT EventSystem::setReverbAmbientProperties(KWAV_REVERB_PROPERTIES *) { KWAV_NOT_BUILT("EventSystemI::setReverbAmbientProperties"); }
KWAV_RESULT EventSystem::getReverbAmbientProperties(KWAV_REVERB_PROPERTIES *) { KWAV_NOT_BUILT("EventSystemI::getReverbAmbientProperties"); }
// No object is created and the output is not written, so the caller has nothing to release
// afterwards.
KWAV_RESULT EventSystem::createEventQueue(EventQueue **) { KWAV_NOT_BUILT("EventSystemI::createEventQueue"); }
KWAV_RESULT EventSystem::createEventQueueEntry(Event *, EventQueueEntry **) { KWAV_NOT_BUILT("EventSystemI::createEventQueueEntry"); }
// The number is neither checked nor stored, so it sets no limit on the listener index of the calls
// below.
KWAV_RESULT EventSystem::set3DNumListeners(int) { KWAV_NOT_BUILT("EventSystemI::set3DNumListeners"); }
KWAV_RESULT EventSystem::get3DNumListeners(int *) { KWAV_NOT_BUILT("EventSystemI::get3DNumListeners"); }
// None of the four vectors is read, so any of them may be null.
KWAV_RESULT EventSystem::set3DListenerAttributes(int, const KWAV_VECTOR *, const KWAV_VECTOR *, const KWAV_VECTOR *, const KWAV_VECTOR *) { KWAV_NOT_BUILT("EventSystemI::set3DListenerAttributes"); }
KWAV_RESULT EventSystem::get3DListenerAttributes(int, KWAV_VECTOR *, KWAV_VECTOR *, KWAV_VECTOR *, KWAV_VECTOR *) { KWAV_NOT_BUILT("EventSystemI::get3DListenerAttributes"); }
// The pointer is not stored and stays wholly the caller's; getUserData leaves its output untouched
// and cannot give it back.
KWAV_RESULT EventSystem::setUserData(void *) { KWAV_NOT_BUILT("EventSystemI::setUserData"); }
KWAV_RESULT EventSystem::getUserData(void **) { KWAV_NOT_BUILT("EventSystemI::getUserData"); }
// Neither the name nor the sound is kept, so the caller may free both right after the call, and no
// unloadKWB is needed to balance it.
KWAV_RESULT EventSystem::preloadKWB(const char *, int, Sound *, bool) { KWAV_NOT_BUILT("EventSystemI::preloadKWB"); }
KWAV_RESULT EventSystem::unloadKWB(const char *, int) { KWAV_NOT_BUILT("EventSystemI::unloadKWB"); }

} // namespace KWAV
