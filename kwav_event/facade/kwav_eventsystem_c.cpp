/* The C functions of the event system, in their order of declaration: each refuses a
 * null object and forwards to the class interface unchanged. */
#include "facade/kwav_event_c.h"

using namespace KWAV;

/* The one function that stands for a namespace function: a null pointer
 * and a second event system are its own to refuse. */
extern "C" KWAV_RESULT KWAV_EventSystem_Create(KWAV_EVENTSYSTEM **eventsystem)
{
    // KWAV_C_FORWARD does not fit here, because there is no object yet to test or to call a method
    // on: the argument is the address that is to receive one. The function only retypes that
    // address and returns what EventSystem_Create returns.
    return EventSystem_Create(fromC(eventsystem));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Init(KWAV_EVENTSYSTEM *eventsystem, int maxchannels, unsigned int flags,
                                             void *extradriverdata, unsigned int eventflags)
{
    // Two checks come before the implementation: the macro refuses a null system, then
    // EventSystem::init validates the handle itself. A pointer that is not null but is refused by
    // that validation therefore fails in the second step, with the code that validate returned.
    KWAV_C_FORWARD(eventsystem, init(maxchannels, flags, extradriverdata, eventflags));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Release(KWAV_EVENTSYSTEM *eventsystem)
{
    // The object is given to the macro in its C form, here and in the calls below; only arguments
    // inside the method call are written with fromC.
    KWAV_C_FORWARD(eventsystem, release());
}

extern "C" KWAV_RESULT KWAV_EventSystem_Update(KWAV_EVENTSYSTEM *eventsystem)
{
    KWAV_C_FORWARD(eventsystem, update());
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetMediaPath(KWAV_EVENTSYSTEM *eventsystem, const char *path)
{
    // The null refusal covers eventsystem alone. The path goes on as it came, even if null or
    // empty, and the answer is then the class method's.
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

extern "C" KWAV_RESULT KWAV_EventSystem_GetInfo(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENT_SYSTEMINFO *info)
{
    KWAV_C_FORWARD(eventsystem, getInfo(info));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetSystemObject(KWAV_EVENTSYSTEM *eventsystem, KWAV_SYSTEM **system)
{
    // The caller passes a KWAV_SYSTEM ** where the class method wants a System **, so fromC
    // converts the address of the caller's variable, not the pointer stored in it.
    KWAV_C_FORWARD(eventsystem, getSystemObject(fromC(system)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetMusicSystem(KWAV_EVENTSYSTEM *eventsystem, KWAV_MUSICSYSTEM **musicsystem)
{
    KWAV_C_FORWARD(eventsystem, getMusicSystem(fromC(musicsystem)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetLanguage(KWAV_EVENTSYSTEM *eventsystem, const char *language)
{
    KWAV_C_FORWARD(eventsystem, setLanguage(language));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetLanguage(KWAV_EVENTSYSTEM *eventsystem, char *language)
{
    // The pointer is not const, in contrast to SetLanguage, because here the text travels towards
    // the caller.
    KWAV_C_FORWARD(eventsystem, getLanguage(language));
}

extern "C" KWAV_RESULT KWAV_EventSystem_RegisterDSP(KWAV_EVENTSYSTEM *eventsystem, KWAV_DSP_DESCRIPTION *description,
                                                    unsigned int *handle)
{
    // What comes back is a plain unsigned number, not a pointer to an object, so handle needs no
    // fromC.
    KWAV_C_FORWARD(eventsystem, registerDSP(description, handle));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Load(KWAV_EVENTSYSTEM *eventsystem, const char *name_or_data,
                                             KWAV_EVENT_LOADINFO *loadinfo, KWAV_EVENTPROJECT **project)
{
    // Only project needs converting, since the name or data pointer and the load info have the
    // same types on both sides.
    KWAV_C_FORWARD(eventsystem, load(name_or_data, loadinfo, fromC(project)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Unload(KWAV_EVENTSYSTEM *eventsystem)
{
    KWAV_C_FORWARD(eventsystem, unload());
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetProject(KWAV_EVENTSYSTEM *eventsystem, const char *name,
                                                   KWAV_EVENTPROJECT **project)
{
    KWAV_C_FORWARD(eventsystem, getProject(name, fromC(project)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetProjectByIndex(KWAV_EVENTSYSTEM *eventsystem, int index,
                                                          KWAV_EVENTPROJECT **project)
{
    // The index passes unchanged, so 0 and -1 alike reach the class method. A caller walking
    // through the projects can take its upper bound from GetNumProjects.
    KWAV_C_FORWARD(eventsystem, getProjectByIndex(index, fromC(project)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetNumProjects(KWAV_EVENTSYSTEM *eventsystem, int *numprojects)
{
    KWAV_C_FORWARD(eventsystem, getNumProjects(numprojects));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetCategory(KWAV_EVENTSYSTEM *eventsystem, const char *name,
                                                    KWAV_EVENTCATEGORY **category)
{
    KWAV_C_FORWARD(eventsystem, getCategory(name, fromC(category)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetCategoryByIndex(KWAV_EVENTSYSTEM *eventsystem, int index,
                                                           KWAV_EVENTCATEGORY **category)
{
    KWAV_C_FORWARD(eventsystem, getCategoryByIndex(index, fromC(category)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetMusicCategory(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENTCATEGORY **category)
{
    // No name or index is needed, in contrast to the two lookups above; the one argument says
    // where the category goes.
    KWAV_C_FORWARD(eventsystem, getMusicCategory(fromC(category)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetNumCategories(KWAV_EVENTSYSTEM *eventsystem, int *numcategories)
{
    KWAV_C_FORWARD(eventsystem, getNumCategories(numcategories));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetGroup(KWAV_EVENTSYSTEM *eventsystem, const char *name, int cacheevents,
                                                 KWAV_EVENTGROUP **group)
{
    // Only 0 gives false, so 4 and 1 act alike. The test is made while the arguments are built,
    // and the class method sees just the bool.
    KWAV_C_FORWARD(eventsystem, getGroup(name, cacheevents != 0, fromC(group)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetEvent(KWAV_EVENTSYSTEM *eventsystem, const char *name, unsigned int mode,
                                                 KWAV_EVENT **event)
{
    // Unlike cacheevents above, mode is not reduced to true or false: it stays an unsigned int
    // down to the implementation, so a 6 arrives as 6.
    KWAV_C_FORWARD(eventsystem, getEvent(name, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetEventBySystemID(KWAV_EVENTSYSTEM *eventsystem, unsigned int systemid,
                                                           unsigned int mode, KWAV_EVENT **event)
{
    // The number is looked up on the whole event system, whereas
    // KWAV_EventProject_GetEventByProjectID looks one up on a single project. Both are unsigned
    // ints, so the compiler will not notice one used in place of the other.
    KWAV_C_FORWARD(eventsystem, getEventBySystemID(systemid, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetEventByGUID(KWAV_EVENTSYSTEM *eventsystem, const KWAV_GUID *guid,
                                                       unsigned int mode, KWAV_EVENT **event)
{
    KWAV_C_FORWARD(eventsystem, getEventByGUID(guid, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetEventByGUIDString(KWAV_EVENTSYSTEM *eventsystem, const char *guid,
                                                             unsigned int mode, KWAV_EVENT **event)
{
    // The text is not parsed here; a malformed string goes to getEventByGUIDString just as it is.
    KWAV_C_FORWARD(eventsystem, getEventByGUIDString(guid, mode, fromC(event)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetNumEvents(KWAV_EVENTSYSTEM *eventsystem, int *numevents)
{
    KWAV_C_FORWARD(eventsystem, getNumEvents(numevents));
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetReverbProperties(KWAV_EVENTSYSTEM *eventsystem,
                                                            const KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_C_FORWARD(eventsystem, setReverbProperties(properties));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetReverbProperties(KWAV_EVENTSYSTEM *eventsystem,
                                                            KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_C_FORWARD(eventsystem, getReverbProperties(properties));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetReverbPreset(KWAV_EVENTSYSTEM *eventsystem, const char *name,
                                                        KWAV_REVERB_PROPERTIES *properties, int *index)
{
    // The name is the input, and the properties and index are addresses for output. The index has
    // the type that GetReverbPresetByIndex takes, so it can be used for a later lookup.
    KWAV_C_FORWARD(eventsystem, getReverbPreset(name, properties, index));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetReverbPresetByIndex(KWAV_EVENTSYSTEM *eventsystem, int index,
                                                               KWAV_REVERB_PROPERTIES *properties, char **name)
{
    // The argument is the address of a char pointer, so the caller can be handed a pointer to text
    // instead of filling a buffer of its own. This function neither copies nor frees that text.
    KWAV_C_FORWARD(eventsystem, getReverbPresetByIndex(index, properties, name));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetNumReverbPresets(KWAV_EVENTSYSTEM *eventsystem, int *numpresets)
{
    KWAV_C_FORWARD(eventsystem, getNumReverbPresets(numpresets));
}

extern "C" KWAV_RESULT KWAV_EventSystem_CreateReverb(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENTREVERB **reverb)
{
    // The caller receives a KWAV_EVENTREVERB pointer, the type that KWAV_EventReverb_Release and
    // the other reverb functions take as their first argument.
    KWAV_C_FORWARD(eventsystem, createReverb(fromC(reverb)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetReverbAmbientProperties(KWAV_EVENTSYSTEM *eventsystem,
                                                                   KWAV_REVERB_PROPERTIES *properties)
{
    // The struct is not const here, matching the class method, although SetReverbProperties above
    // accepts a const one.
    KWAV_C_FORWARD(eventsystem, setReverbAmbientProperties(properties));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetReverbAmbientProperties(KWAV_EVENTSYSTEM *eventsystem,
                                                                   KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_C_FORWARD(eventsystem, getReverbAmbientProperties(properties));
}

extern "C" KWAV_RESULT KWAV_EventSystem_CreateEventQueue(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENTQUEUE **queue)
{
    // The queue comes back in its C type, ready for the KWAV_EventQueue functions.
    KWAV_C_FORWARD(eventsystem, createEventQueue(fromC(queue)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_CreateEventQueueEntry(KWAV_EVENTSYSTEM *eventsystem, KWAV_EVENT *event,
                                                              KWAV_EVENTQUEUEENTRY **entry)
{
    // The two conversions work at different levels: event is a handle going in, while entry is the
    // address of a handle coming out. fromC has to accept both forms.
    KWAV_C_FORWARD(eventsystem, createEventQueueEntry(fromC(event), fromC(entry)));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Set3DNumListeners(KWAV_EVENTSYSTEM *eventsystem, int numlisteners)
{
    KWAV_C_FORWARD(eventsystem, set3DNumListeners(numlisteners));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Get3DNumListeners(KWAV_EVENTSYSTEM *eventsystem, int *numlisteners)
{
    KWAV_C_FORWARD(eventsystem, get3DNumListeners(numlisteners));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Set3DListenerAttributes(KWAV_EVENTSYSTEM *eventsystem, int listener,
                                                                const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                                                const KWAV_VECTOR *forward, const KWAV_VECTOR *up)
{
    // The listener number comes first, then position, velocity, forward and up. The four vectors
    // share one type, so a wrong order shows up only in the behaviour, not at compile time.
    KWAV_C_FORWARD(eventsystem, set3DListenerAttributes(listener, pos, vel, forward, up));
}

extern "C" KWAV_RESULT KWAV_EventSystem_Get3DListenerAttributes(KWAV_EVENTSYSTEM *eventsystem, int listener,
                                                                KWAV_VECTOR *pos, KWAV_VECTOR *vel,
                                                                KWAV_VECTOR *forward, KWAV_VECTOR *up)
{
    // The order is that of the setter, so the same four variables can be read here, altered and
    // passed back.
    KWAV_C_FORWARD(eventsystem, get3DListenerAttributes(listener, pos, vel, forward, up));
}

extern "C" KWAV_RESULT KWAV_EventSystem_SetUserData(KWAV_EVENTSYSTEM *eventsystem, void *userdata)
{
    KWAV_C_FORWARD(eventsystem, setUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetUserData(KWAV_EVENTSYSTEM *eventsystem, void **userdata)
{
    // This takes the address of a pointer, while SetUserData takes the pointer itself. Since C
    // converts object pointers to void * silently, passing an address to the setter by mistake
    // still compiles.
    KWAV_C_FORWARD(eventsystem, getUserData(userdata));
}

extern "C" KWAV_RESULT KWAV_EventSystem_PreloadKWB(KWAV_EVENTSYSTEM *eventsystem, const char *filename,
                                                   int streaminstance, KWAV_SOUND *sound, int unloadprevious)
{
    // Three arguments need different care: sound is a handle and goes through fromC,
    // unloadprevious is a switch and is tested against zero, but streaminstance is a number and
    // must pass unchanged, so that 3 stays 3.
    KWAV_C_FORWARD(eventsystem, preloadKWB(filename, streaminstance, fromC(sound), unloadprevious != 0));
}

extern "C" KWAV_RESULT KWAV_EventSystem_UnloadKWB(KWAV_EVENTSYSTEM *eventsystem, const char *filename,
                                                  int streaminstance)
{
    // The same filename and streaminstance pair as in PreloadKWB is passed on; the sound given
    // there is not asked for again.
    KWAV_C_FORWARD(eventsystem, unloadKWB(filename, streaminstance));
}

extern "C" KWAV_RESULT KWAV_EventSystem_GetMemoryInfo(KWAV_EVENTSYSTEM *eventsystem, unsigned int memorybits,
                                                      unsigned int event_memorybits, unsigned int *memoryused,
                                                      KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    // The values keep the order of the class method; memorybits and event_memorybits have the same
    // type, so a swap between them would compile.
    KWAV_C_FORWARD(eventsystem, getMemoryInfo(memorybits, event_memorybits, memoryused, memoryused_details));
}
