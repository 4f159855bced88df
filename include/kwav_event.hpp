// The event system: the C++ interface.
//
// EventSystem is a facade over the one event system of the process: each
// method checks the object and forwards to the implementation. Events and
// event parameters are 32-bit handles, never addresses.
#ifndef KWAV_EVENT_HPP
#define KWAV_EVENT_HPP
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav_event.h"

namespace KWAV
{

// Gives a C++ host its view of the event system. The path starts at EventSystem_Create and
// EventSystem::init; load then yields a project, whose groups lead down to events, and an event
// leads to its parameters. Three kinds of type stand side by side: EventSystem has plain member
// functions, the classes from EventGroup to MusicPrompt are abstract and called through their
// virtual tables, and the two structs at the end give methods to encoded handles. Methods return a
// KWAV_RESULT and hand their answers back through pointer arguments, so the result has to be
// checked before an output is used.
class System;
class Sound;
class ChannelGroup;
class EventSystem;
class EventProject;
class EventGroup;
class EventCategory;
class EventReverb;
class EventQueue;
class EventQueueEntry;
class MusicSystem;
class MusicPrompt;
// These are aliases of structs in the global namespace, so a handle has one and the same type
// whether code writes Event * or KWAV_EVENT *, and no cast is needed between them. The structs get
// their bodies after the namespace closes; up to there they are used through pointers alone, for
// which a declaration is enough.
typedef KWAV_EVENT Event;
typedef KWAV_EVENTPARAMETER EventParameter;

// A free function, because no object exists yet to call it on, and the protected constructor keeps
// a host from making one itself. The new system comes back through the pointer argument.
KWAV_RESULT EventSystem_Create(EventSystem **eventsystem);

// Nothing here is virtual, unlike in the abstract classes below, so calls are bound by function
// name and the order of the declarations does not matter to a host already built. Changing a
// signature does, since the parameter types are part of the linked name.
class EventSystem
{
public:
    // There are two separate flag words, flags and eventflags. Both are unsigned int, so the
    // compiler does not notice when a bit meant for one is passed in the other.
    KWAV_RESULT init(int maxchannels, unsigned int flags, void *extradriverdata, unsigned int eventflags);
    KWAV_RESULT release();
    KWAV_RESULT update();
    KWAV_RESULT setMediaPath(const char *path);
    KWAV_RESULT setPluginPath(const char *path);
    KWAV_RESULT getVersion(unsigned int *version);
    KWAV_RESULT getInfo(KWAV_EVENT_SYSTEMINFO *info);
    // System is merely declared in this header. A host that wants to call methods on the returned
    // object also has to include the header that defines the class.
    KWAV_RESULT getSystemObject(System **system);
    KWAV_RESULT getMusicSystem(MusicSystem **musicsystem);
    KWAV_RESULT setLanguage(const char *language);
    KWAV_RESULT getLanguage(char *language);
    KWAV_RESULT registerDSP(KWAV_DSP_DESCRIPTION *description, unsigned int *handle);
    // One argument serves for a name and for project data in memory. A bare pointer tells neither
    // which of the two it is nor how long the data is, and loadinfo is the only other input that
    // can say so.
    KWAV_RESULT load(const char *name_or_data, KWAV_EVENT_LOADINFO *loadinfo, EventProject **project);
    KWAV_RESULT unload();
    KWAV_RESULT getProject(const char *name, EventProject **project);
    KWAV_RESULT getProjectByIndex(int index, EventProject **project);
    KWAV_RESULT getNumProjects(int *numprojects);
    KWAV_RESULT getCategory(const char *name, EventCategory **category);
    KWAV_RESULT getCategoryByIndex(int index, EventCategory **category);
    KWAV_RESULT getMusicCategory(EventCategory **category);
    KWAV_RESULT getNumCategories(int *numcategories);
    KWAV_RESULT getGroup(const char *name, bool cacheevents, EventGroup **group);
    // What is written to *event is an encoded handle. It may be stored, compared and used to call
    // methods, but not dereferenced, offset or passed to delete. A handle fetched with
    // KWAV_EVENT_MODE_TEMPLATE_ONLY is the kind that createEventQueueEntry needs.
    KWAV_RESULT getEvent(const char *name, unsigned int mode, Event **event);
    KWAV_RESULT getEventBySystemID(unsigned int systemid, unsigned int mode, Event **event);
    KWAV_RESULT getEventByGUID(const KWAV_GUID *guid, unsigned int mode, Event **event);
    KWAV_RESULT getEventByGUIDString(const char *guid, unsigned int mode, Event **event);
    KWAV_RESULT getNumEvents(int *numevents);
    KWAV_RESULT setReverbProperties(const KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT getReverbProperties(KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT getReverbPreset(const char *name, KWAV_REVERB_PROPERTIES *properties, int *index);
    // Counterpart of getReverbPreset: that one goes from a name to the properties and an index,
    // this one from an index to the properties and a name. The name comes back as a pointer set by
    // the library, so the host passes the address of a char * and not a buffer.
    KWAV_RESULT getReverbPresetByIndex(int index, KWAV_REVERB_PROPERTIES *properties, char **name);
    KWAV_RESULT getNumReverbPresets(int *numpresets);
    KWAV_RESULT createReverb(EventReverb **reverb);
    KWAV_RESULT setReverbAmbientProperties(KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT getReverbAmbientProperties(KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT createEventQueue(EventQueue **queue);
    // The entry is made by the system and belongs to no queue yet; EventQueue::add puts it into
    // one. Priority, expiry, delay and the other settings are methods of the entry, so they can be
    // set between the two calls.
    KWAV_RESULT createEventQueueEntry(Event *event, EventQueueEntry **entry);
    KWAV_RESULT set3DNumListeners(int numlisteners);
    KWAV_RESULT get3DNumListeners(int *numlisteners);
    KWAV_RESULT set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                        const KWAV_VECTOR *forward, const KWAV_VECTOR *up);
    KWAV_RESULT get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel, KWAV_VECTOR *forward,
                                        KWAV_VECTOR *up);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    // The file name and streaminstance together say which bank is meant. unloadKWB takes the same
    // pair, so a host has to keep both values to undo a preload.
    KWAV_RESULT preloadKWB(const char *filename, int streaminstance, Sound *sound, bool unloadprevious);
    KWAV_RESULT unloadKWB(const char *filename, int streaminstance);
    // The two masks select separately from memorybits and event_memorybits. The same four
    // arguments recur on the other classes and on both handle structs, so one host routine can
    // gather figures from different kinds of object.
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

protected:
    // Protected, so that a host can neither declare an EventSystem nor create one with new; a
    // derived class can. The flag starts false because a new system has not been counted in any
    // memory pass.
    EventSystem() : mMemoryCounted(false) {}
    // Protected and not virtual: delete on an EventSystem * does not compile in host code, which
    // leaves release as the way to end the system. Making it virtual would add a table pointer and
    // change the layout of the object.
    ~EventSystem() {}
    // A copy would carry its own mMemoryCounted, so one system could be counted twice in the same
    // memory pass.
    EventSystem(const EventSystem &) = delete;
    EventSystem &operator=(const EventSystem &) = delete;

    // Set while the system has been counted in the current memory pass.
    bool mMemoryCounted;
};

// A folder of event templates inside a project, with subgroups and user
// properties; it loads and frees the data its events need.
class EventGroup
{
public:
    // Hosts call these methods by their position in the virtual table. Inserting, removing or
    // reordering a declaration shifts the later positions, and a host built against the earlier
    // order would then call the wrong method. The same holds for each abstract class below.
    virtual KWAV_RESULT getInfo(int *index, char **name) = 0;
    virtual KWAV_RESULT loadEventData(KWAV_EVENT_RESOURCE resource, unsigned int mode) = 0;
    // Takes an event, while loadEventData takes none: loading is asked for the group, freeing can
    // name a single event.
    virtual KWAV_RESULT freeEventData(Event *event, bool waituntilready) = 0;
    virtual KWAV_RESULT getGroup(const char *name, bool cacheevents, EventGroup **group) = 0;
    virtual KWAV_RESULT getGroupByIndex(int index, bool cacheevents, EventGroup **group) = 0;
    // A group can sit inside another group or directly in a project, and those parents have
    // unrelated types, hence two calls. A host that walks upwards needs getParentProject to step
    // out of the group tree.
    virtual KWAV_RESULT getParentGroup(EventGroup **group) = 0;
    virtual KWAV_RESULT getParentProject(EventProject **project) = 0;
    virtual KWAV_RESULT getNumGroups(int *numgroups) = 0;
    virtual KWAV_RESULT getEvent(const char *name, unsigned int mode, Event **event) = 0;
    virtual KWAV_RESULT getEventByIndex(int index, unsigned int mode, Event **event) = 0;
    virtual KWAV_RESULT getNumEvents(int *numevents) = 0;
    // The void pointer carries no type or size. The caller has to know the type of the property
    // and pass the address of storage that fits it. KWAV_EVENT::getPropertyInfo can report a type
    // for event properties; groups have no such call, and no setter either.
    virtual KWAV_RESULT getProperty(const char *propertyname, void *value) = 0;
    virtual KWAV_RESULT getPropertyByIndex(int propertyindex, void *value) = 0;
    virtual KWAV_RESULT getNumProperties(int *numproperties) = 0;
    virtual KWAV_RESULT getState(unsigned int *state) = 0;
    virtual KWAV_RESULT setUserData(void *userdata) = 0;
    virtual KWAV_RESULT getUserData(void **userdata) = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;
    // Virtual, so that deleting an implementation through this interface runs the destructor of
    // the derived class. It is not an invitation to the host to delete a group: the library
    // created the object and has to free it.
    virtual ~EventGroup() {}
};

// A node of the mixing tree that events of every project belong to.
class EventCategory
{
public:
    virtual KWAV_RESULT getInfo(int *index, char **name) = 0;
    virtual KWAV_RESULT getCategory(const char *name, EventCategory **category) = 0;
    virtual KWAV_RESULT getCategoryByIndex(int index, EventCategory **category) = 0;
    virtual KWAV_RESULT getNumCategories(int *numcategories) = 0;
    virtual KWAV_RESULT getEventByIndex(int index, unsigned int mode, Event **event) = 0;
    virtual KWAV_RESULT getNumEvents(int *numevents) = 0;
    virtual KWAV_RESULT getParentCategory(EventCategory **category) = 0;
    virtual KWAV_RESULT stopAllEvents() = 0;
    virtual KWAV_RESULT setVolume(float volume) = 0;
    virtual KWAV_RESULT getVolume(float *volume) = 0;
    // The number has no meaning without its units. To compare or restore a pitch, read it with
    // getPitch in the same units that were used to set it.
    virtual KWAV_RESULT setPitch(float pitch, KWAV_EVENT_PITCHUNITS units) = 0;
    virtual KWAV_RESULT getPitch(float *pitch, KWAV_EVENT_PITCHUNITS units) = 0;
    virtual KWAV_RESULT setPaused(bool paused) = 0;
    virtual KWAV_RESULT getPaused(bool *paused) = 0;
    virtual KWAV_RESULT setMute(bool mute) = 0;
    virtual KWAV_RESULT getMute(bool *mute) = 0;
    virtual KWAV_RESULT getChannelGroup(ChannelGroup **channelgroup) = 0;
    virtual KWAV_RESULT setUserData(void *userdata) = 0;
    virtual KWAV_RESULT getUserData(void **userdata) = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;
    virtual ~EventCategory() {}
};

// One loaded project file.
class EventProject
{
public:
    // Acts on this one project, whereas EventSystem::unload takes no argument that could single
    // one out.
    virtual KWAV_RESULT release() = 0;
    virtual KWAV_RESULT getInfo(KWAV_EVENT_PROJECTINFO *info) = 0;
    virtual KWAV_RESULT getGroup(const char *name, bool cacheevents, EventGroup **group) = 0;
    virtual KWAV_RESULT getGroupByIndex(int index, bool cacheevents, EventGroup **group) = 0;
    virtual KWAV_RESULT getNumGroups(int *numgroups) = 0;
    virtual KWAV_RESULT getEvent(const char *name, unsigned int mode, Event **event) = 0;
    // This id is looked up within the project, whereas EventSystem::getEventBySystemID searches by
    // another kind of id. Both are plain unsigned int, so the compiler cannot catch a mix-up.
    virtual KWAV_RESULT getEventByProjectID(unsigned int projectid, unsigned int mode, Event **event) = 0;
    virtual KWAV_RESULT getNumEvents(int *numevents) = 0;
    // Two independent arrays, each with its own count: three event ids and one group name are
    // passed as numeventids 3 and numgroupnames 1. The single mode applies to both lists, so loads
    // that need different modes take separate calls.
    virtual KWAV_RESULT loadSampleData(int *eventids, int numeventids, char **groupnames, int numgroupnames,
                                       unsigned int mode) = 0;
    virtual KWAV_RESULT stopAllEvents(bool immediate) = 0;
    virtual KWAV_RESULT cancelAllLoads() = 0;
    virtual KWAV_RESULT setUserData(void *userdata) = 0;
    virtual KWAV_RESULT getUserData(void **userdata) = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;
    virtual ~EventProject() {}
};

// A 3D reverb zone that the host places in the world (the low-level zone
// behind it blends by the listener's distance).
class EventReverb
{
public:
    virtual KWAV_RESULT release() = 0;
    // Position and both distances travel in one call, so moving a zone means passing its distances
    // again; get3DAttributes returns the current ones.
    virtual KWAV_RESULT set3DAttributes(const KWAV_VECTOR *position, float mindistance, float maxdistance) = 0;
    virtual KWAV_RESULT get3DAttributes(KWAV_VECTOR *position, float *mindistance, float *maxdistance) = 0;
    virtual KWAV_RESULT setProperties(const KWAV_REVERB_PROPERTIES *properties) = 0;
    virtual KWAV_RESULT getProperties(KWAV_REVERB_PROPERTIES *properties) = 0;
    virtual KWAV_RESULT setActive(bool active) = 0;
    virtual KWAV_RESULT getActive(bool *active) = 0;
    virtual KWAV_RESULT setUserData(void *userdata) = 0;
    virtual KWAV_RESULT getUserData(void **userdata) = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;
    virtual ~EventReverb() {}
};

// A queue of events that play one after another by priority (dialogue
// lines), ducking other categories while an entry plays.
class EventQueue
{
public:
    virtual KWAV_RESULT release() = 0;
    virtual KWAV_RESULT add(EventQueueEntry *entry, bool allowduplicates) = 0;
    virtual KWAV_RESULT remove(EventQueueEntry *entry) = 0;
    virtual KWAV_RESULT removeHead() = 0;
    virtual KWAV_RESULT clear(bool stopallevents) = 0;
    // Unlike the cue search of MusicSystem, this pair has no iterator object. Begin with
    // findFirstEntry and pass the same variable on to findNextEntry without changing it in
    // between.
    virtual KWAV_RESULT findFirstEntry(EventQueueEntry **entry) = 0;
    virtual KWAV_RESULT findNextEntry(EventQueueEntry **entry) = 0;
    virtual KWAV_RESULT setPaused(bool paused) = 0;
    virtual KWAV_RESULT getPaused(bool *paused) = 0;
    // The level to return to is given here and not taken from the category. With ducked_volume
    // 0.25 and unducked_volume 1.0, the category is taken down to 0.25 while an entry plays and
    // brought back to 1.0 afterwards, each way with its own time. A category that normally sits at
    // 0.8 therefore needs 0.8 as its unducked volume.
    virtual KWAV_RESULT includeDuckingCategory(EventCategory *category, float ducked_volume, float unducked_volume,
                                               unsigned int duck_time, unsigned int unduck_time) = 0;
    virtual KWAV_RESULT excludeDuckingCategory(EventCategory *category) = 0;
    virtual KWAV_RESULT setCallback(KWAV_EVENTQUEUE_CALLBACK callback, void *callbackuserdata) = 0;
    virtual KWAV_RESULT setUserData(void *userdata) = 0;
    virtual KWAV_RESULT getUserData(void **userdata) = 0;
    virtual KWAV_RESULT dump() = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;
    virtual ~EventQueue() {}
};

// One event waiting in, or playing from, a queue. It names an event template
// (from KWAV_EVENT_MODE_TEMPLATE_ONLY); the queue fetches the instance that
// plays when the entry's turn comes.
class EventQueueEntry
{
public:
    virtual KWAV_RESULT release() = 0;
    // Gives the template the entry was created with, which exists from the start. getRealEvent
    // concerns the instance that plays, and the queue does not fetch that one until the turn of
    // the entry comes, so calls meant to affect the sound belong on the real event.
    virtual KWAV_RESULT getInfoOnlyEvent(Event **event) = 0;
    virtual KWAV_RESULT getRealEvent(Event **event) = 0;
    // An unsigned char holds 0 to 255, and a larger int is silently reduced modulo 256: 300
    // arrives as 44.
    virtual KWAV_RESULT setPriority(unsigned char priority) = 0;
    virtual KWAV_RESULT getPriority(unsigned char *priority) = 0;
    virtual KWAV_RESULT setExpiryTime(unsigned int expirytime) = 0;
    virtual KWAV_RESULT getExpiryTime(unsigned int *expirytime) = 0;
    virtual KWAV_RESULT setDelayTime(unsigned int delay) = 0;
    virtual KWAV_RESULT getDelayTime(unsigned int *delay) = 0;
    virtual KWAV_RESULT setInterrupt(bool interrupt) = 0;
    virtual KWAV_RESULT getInterrupt(bool *interrupt) = 0;
    // Signed, unlike the expiry and delay times. A value of -1 stays -1 here, while the same value
    // given to setDelayTime arrives as 4294967295.
    virtual KWAV_RESULT setCrossfadeTime(int crossfade) = 0;
    virtual KWAV_RESULT getCrossfadeTime(int *crossfade) = 0;
    virtual KWAV_RESULT setUserData(void *userdata) = 0;
    virtual KWAV_RESULT getUserData(void **userdata) = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;
    virtual ~EventQueueEntry() {}
};

// The interactive music of the event system; answers without music data are
// given per operation.
class MusicSystem
{
public:
    virtual KWAV_RESULT reset() = 0;
    virtual KWAV_RESULT setVolume(float volume) = 0;
    virtual KWAV_RESULT getVolume(float *volume) = 0;
    virtual KWAV_RESULT setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties) = 0;
    virtual KWAV_RESULT getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties) = 0;
    virtual KWAV_RESULT setPaused(bool paused) = 0;
    virtual KWAV_RESULT getPaused(bool *paused) = 0;
    virtual KWAV_RESULT setMute(bool mute) = 0;
    virtual KWAV_RESULT getMute(bool *mute) = 0;
    virtual KWAV_RESULT getInfo(KWAV_MUSIC_INFO *info) = 0;
    virtual KWAV_RESULT promptCue(unsigned int cueid) = 0;
    // promptCue returns nothing to hold on to; this call hands back a MusicPrompt, so the host can
    // choose later when the cue begins and ends. The prompt is then the host's to release.
    virtual KWAV_RESULT prepareCue(unsigned int cueid, MusicPrompt **prompt) = 0;
    virtual KWAV_RESULT getParameterValue(unsigned int parameterid, float *value) = 0;
    virtual KWAV_RESULT setParameterValue(unsigned int parameterid, float value) = 0;
    // Starts a search and leaves its state in the iterator, which getNextCue advances. The filter
    // is given only here, so changing it means starting again. Parameter searches use the same
    // iterator type, so an iterator from getCues must not be passed to getNextParameter; the
    // compiler would accept it.
    virtual KWAV_RESULT getCues(KWAV_MUSIC_ITERATOR *it, const char *filter) = 0;
    virtual KWAV_RESULT getNextCue(KWAV_MUSIC_ITERATOR *it) = 0;
    virtual KWAV_RESULT getParameters(KWAV_MUSIC_ITERATOR *it, const char *filter) = 0;
    virtual KWAV_RESULT getNextParameter(KWAV_MUSIC_ITERATOR *it) = 0;
    virtual KWAV_RESULT loadSoundData(KWAV_EVENT_RESOURCE resource, unsigned int mode) = 0;
    virtual KWAV_RESULT freeSoundData(bool waituntilready) = 0;
    virtual KWAV_RESULT setCallback(KWAV_MUSIC_CALLBACK callback, void *userdata) = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;
    virtual ~MusicSystem() {}
};

// A prepared cue: begin holds the cue active (and its theme pushed) until
// end; release frees the prompt in either state.
class MusicPrompt
{
public:
    virtual KWAV_RESULT release() = 0;
    // Comes after MusicSystem::prepareCue and is paired with end. isActive tells which side of the
    // pair the prompt is on.
    virtual KWAV_RESULT begin() = 0;
    virtual KWAV_RESULT end() = 0;
    virtual KWAV_RESULT isActive(bool *active) = 0;
    virtual KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                      unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details) = 0;
    virtual ~MusicPrompt() {}
};

} // namespace KWAV

/* The event facade: what the host holds as an Event * is an encoded handle,
 * never an address. Each method validates the handle (36 for a null, stale
 * or malformed one) and calls the event's operation of the same name. */
struct KWAV_EVENT
{
    // A plain release() means release(false, true). Defaults are filled in where the call is
    // compiled, so changing one here does not reach hosts that are already built.
    KWAV_RESULT release(bool freeeventdata = false, bool waituntilready = true);
    KWAV_RESULT start();
    KWAV_RESULT stop(bool immediate = false);
    KWAV_RESULT getInfo(int *index, char **name, KWAV_EVENT_INFO *info);
    KWAV_RESULT getState(unsigned int *state);
    KWAV_RESULT getParentGroup(KWAV::EventGroup **group);
    KWAV_RESULT getChannelGroup(KWAV::ChannelGroup **channelgroup);
    KWAV_RESULT setCallback(KWAV_EVENT_CALLBACK callback, void *userdata);
    // Yields a second handle that depends on this event: parameter handles are checked through
    // their event, so they stop being valid once the event handle is stale.
    KWAV_RESULT getParameter(const char *name, KWAV_EVENTPARAMETER **parameter);
    KWAV_RESULT getParameterByIndex(int index, KWAV_EVENTPARAMETER **parameter);
    KWAV_RESULT getNumParameters(int *numparameters);
    KWAV_RESULT getProperty(const char *propertyname, void *value, bool this_instance = false);
    KWAV_RESULT getPropertyByIndex(int propertyindex, void *value, bool this_instance = false);
    // With this_instance left at false, the change is not confined to this instance. Pass true
    // when only this one should differ, and use the same value when reading the property back.
    KWAV_RESULT setProperty(const char *propertyname, void *value, bool this_instance = false);
    KWAV_RESULT setPropertyByIndex(int propertyindex, void *value, bool this_instance = false);
    KWAV_RESULT getNumProperties(int *numproperties);
    // The type output may be left out, as its default is null. Ask for it before calling
    // getProperty or setProperty, whose void pointer has to match that type.
    KWAV_RESULT getPropertyInfo(int *propertyindex, char **propertyname, KWAV_EVENTPROPERTY_TYPE *type = nullptr);
    KWAV_RESULT getCategory(KWAV::EventCategory **category);
    KWAV_RESULT setVolume(float volume);
    KWAV_RESULT getVolume(float *volume);
    KWAV_RESULT setPitch(float pitch, KWAV_EVENT_PITCHUNITS units);
    KWAV_RESULT getPitch(float *pitch, KWAV_EVENT_PITCHUNITS units);
    KWAV_RESULT setPaused(bool paused);
    KWAV_RESULT getPaused(bool *paused);
    KWAV_RESULT setMute(bool mute);
    KWAV_RESULT getMute(bool *mute);
    KWAV_RESULT set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity,
                                const KWAV_VECTOR *orientation = nullptr);
    KWAV_RESULT get3DAttributes(KWAV_VECTOR *position, KWAV_VECTOR *velocity, KWAV_VECTOR *orientation = nullptr);
    KWAV_RESULT set3DOcclusion(float directocclusion, float reverbocclusion);
    KWAV_RESULT get3DOcclusion(float *directocclusion, float *reverbocclusion);
    KWAV_RESULT setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties);
    KWAV_RESULT getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

private:
    // Because this holds an encoded handle and not an address, the struct must stay without fields
    // and virtual functions: using either would read memory at the handle's value. Plain methods
    // work since they just receive the handle and pass it on.
    KWAV_EVENT() = delete; // handles are never objects
};

/* The event-parameter facade: an EventParameter * is an encoded handle too.
 * Each method validates it through its event and calls the parameter's
 * operation of the same name. */
struct KWAV_EVENTPARAMETER
{
    KWAV_RESULT getInfo(int *index, char **name);
    KWAV_RESULT getRange(float *rangemin, float *rangemax);
    KWAV_RESULT setValue(float value);
    KWAV_RESULT getValue(float *value);
    KWAV_RESULT setVelocity(float value);
    KWAV_RESULT getVelocity(float *value);
    KWAV_RESULT setSeekSpeed(float value);
    KWAV_RESULT getSeekSpeed(float *value);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    KWAV_RESULT keyOff();
    // The sense is inverted: true switches automation off and false lets it run again. There is no
    // matching getter, so a host that needs the state has to remember it.
    KWAV_RESULT disableAutomation(bool disable);
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

private:
    KWAV_EVENTPARAMETER() = delete; // handles are never objects
};

#pragma GCC visibility pop
#endif
