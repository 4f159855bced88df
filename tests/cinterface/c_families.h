/* The C functions of the event system's families, in their order of
 * declaration, as X(family, method, kinds): one letter of `kinds` for each
 * argument after the object, 'f' a flag (an int that means bool), 'o' a flag
 * output (an int* filled from a bool), '.' anything else.
 */
#ifndef KWAV_C_FAMILIES_H
#define KWAV_C_FAMILIES_H

/* Lists a C event interface once, so that a host-side address table and the tests expand the same
   entries through whatever macro they pass as X. The entries stand side by side with no separator,
   so X must supply its own comma, as KWAV_C_ADDRESS does. X builds both the name and the symbol
   from the first two arguments: (EventSystem, Init) gives "EventSystem_Init" and
   KWAV_EventSystem_Init. The kinds string must have one letter per argument after the object, or
   the test's kindsFitTypes turns false. EventSystem_Create is left out and added by hand, since it
   takes the address of a handle instead of an object. */
#define KWAV_C_FAMILY_EVENTSYSTEM(X) \
    X(EventSystem, Init, "....") \
    X(EventSystem, Release, "") \
    X(EventSystem, Update, "") \
    X(EventSystem, SetMediaPath, ".") \
    X(EventSystem, SetPluginPath, ".") \
    X(EventSystem, GetVersion, ".") \
    X(EventSystem, GetInfo, ".") \
    X(EventSystem, GetSystemObject, ".") \
    X(EventSystem, GetMusicSystem, ".") \
    X(EventSystem, SetLanguage, ".") \
    X(EventSystem, GetLanguage, ".") \
    X(EventSystem, RegisterDSP, "..") \
    X(EventSystem, Load, "...") \
    X(EventSystem, Unload, "") \
    X(EventSystem, GetProject, "..") \
    X(EventSystem, GetProjectByIndex, "..") \
    X(EventSystem, GetNumProjects, ".") \
    X(EventSystem, GetCategory, "..") \
    X(EventSystem, GetCategoryByIndex, "..") \
    X(EventSystem, GetMusicCategory, ".") \
    X(EventSystem, GetNumCategories, ".") \
    X(EventSystem, GetGroup, ".f.") \
    X(EventSystem, GetEvent, "...") \
    X(EventSystem, GetEventBySystemID, "...") \
    X(EventSystem, GetEventByGUID, "...") \
    X(EventSystem, GetEventByGUIDString, "...") \
    X(EventSystem, GetNumEvents, ".") \
    X(EventSystem, SetReverbProperties, ".") \
    X(EventSystem, GetReverbProperties, ".") \
    X(EventSystem, GetReverbPreset, "...") \
    X(EventSystem, GetReverbPresetByIndex, "...") \
    X(EventSystem, GetNumReverbPresets, ".") \
    X(EventSystem, CreateReverb, ".") \
    X(EventSystem, SetReverbAmbientProperties, ".") \
    X(EventSystem, GetReverbAmbientProperties, ".") \
    X(EventSystem, CreateEventQueue, ".") \
    X(EventSystem, CreateEventQueueEntry, "..") \
    X(EventSystem, Set3DNumListeners, ".") \
    X(EventSystem, Get3DNumListeners, ".") \
    X(EventSystem, Set3DListenerAttributes, ".....") \
    X(EventSystem, Get3DListenerAttributes, ".....") \
    X(EventSystem, SetUserData, ".") \
    X(EventSystem, GetUserData, ".") \
    X(EventSystem, PreloadKWB, "...f") \
    X(EventSystem, UnloadKWB, "..") \
    X(EventSystem, GetMemoryInfo, "....")

#define KWAV_C_FAMILY_EVENTPROJECT(X) \
    X(EventProject, Release, "") \
    X(EventProject, GetInfo, ".") \
    X(EventProject, GetGroup, ".f.") \
    X(EventProject, GetGroupByIndex, ".f.") \
    X(EventProject, GetNumGroups, ".") \
    X(EventProject, GetEvent, "...") \
    X(EventProject, GetEventByProjectID, "...") \
    X(EventProject, GetNumEvents, ".") \
    X(EventProject, LoadSampleData, ".....") \
    X(EventProject, StopAllEvents, "f") \
    X(EventProject, CancelAllLoads, "") \
    X(EventProject, SetUserData, ".") \
    X(EventProject, GetUserData, ".") \
    X(EventProject, GetMemoryInfo, "....")

/* GetGroup and GetGroupByIndex share the kinds ".f.", so swapping them would still compile and
   pass the kinds check. Only the slot check tells them apart: GetGroup would be counted as entry 4
   but still reach slot 3. Insert a new entry at the place its operation has in the interface,
   because each later entry moves up by one. */
#define KWAV_C_FAMILY_EVENTGROUP(X) \
    X(EventGroup, GetInfo, "..") \
    X(EventGroup, LoadEventData, "..") \
    X(EventGroup, FreeEventData, ".f") \
    X(EventGroup, GetGroup, ".f.") \
    X(EventGroup, GetGroupByIndex, ".f.") \
    X(EventGroup, GetParentGroup, ".") \
    X(EventGroup, GetParentProject, ".") \
    X(EventGroup, GetNumGroups, ".") \
    X(EventGroup, GetEvent, "...") \
    X(EventGroup, GetEventByIndex, "...") \
    X(EventGroup, GetNumEvents, ".") \
    X(EventGroup, GetProperty, "..") \
    X(EventGroup, GetPropertyByIndex, "..") \
    X(EventGroup, GetNumProperties, ".") \
    X(EventGroup, GetState, ".") \
    X(EventGroup, SetUserData, ".") \
    X(EventGroup, GetUserData, ".") \
    X(EventGroup, GetMemoryInfo, "....")

/* Setters take 'f' and their getters 'o', because a C host passes int where the interface has
   bool. For GetPaused the operation fills a bool, and the caller's int becomes 0 or 1 only if the
   result is KWAV_OK; on failure an int holding -7 keeps -7. StopAllEvents has no argument here,
   unlike the one in EventProject, so its kinds string is empty. */
#define KWAV_C_FAMILY_EVENTCATEGORY(X) \
    X(EventCategory, GetInfo, "..") \
    X(EventCategory, GetCategory, "..") \
    X(EventCategory, GetCategoryByIndex, "..") \
    X(EventCategory, GetNumCategories, ".") \
    X(EventCategory, GetEventByIndex, "...") \
    X(EventCategory, GetNumEvents, ".") \
    X(EventCategory, GetParentCategory, ".") \
    X(EventCategory, StopAllEvents, "") \
    X(EventCategory, SetVolume, ".") \
    X(EventCategory, GetVolume, ".") \
    X(EventCategory, SetPitch, "..") \
    X(EventCategory, GetPitch, "..") \
    X(EventCategory, SetPaused, "f") \
    X(EventCategory, GetPaused, "o") \
    X(EventCategory, SetMute, "f") \
    X(EventCategory, GetMute, "o") \
    X(EventCategory, GetChannelGroup, ".") \
    X(EventCategory, SetUserData, ".") \
    X(EventCategory, GetUserData, ".") \
    X(EventCategory, GetMemoryInfo, "....")

#define KWAV_C_FAMILY_EVENT(X) \
    X(Event, Release, "ff") \
    X(Event, Start, "") \
    X(Event, Stop, "f") \
    X(Event, GetInfo, "...") \
    X(Event, GetState, ".") \
    X(Event, GetParentGroup, ".") \
    X(Event, GetChannelGroup, ".") \
    X(Event, SetCallback, "..") \
    X(Event, GetParameter, "..") \
    X(Event, GetParameterByIndex, "..") \
    X(Event, GetNumParameters, ".") \
    X(Event, GetProperty, "..f") \
    X(Event, GetPropertyByIndex, "..f") \
    X(Event, SetProperty, "..f") \
    X(Event, SetPropertyByIndex, "..f") \
    X(Event, GetNumProperties, ".") \
    X(Event, GetPropertyInfo, "...") \
    X(Event, GetCategory, ".") \
    X(Event, SetVolume, ".") \
    X(Event, GetVolume, ".") \
    X(Event, SetPitch, "..") \
    X(Event, GetPitch, "..") \
    X(Event, SetPaused, "f") \
    X(Event, GetPaused, "o") \
    X(Event, SetMute, "f") \
    X(Event, GetMute, "o") \
    X(Event, Set3DAttributes, "...") \
    X(Event, Get3DAttributes, "...") \
    X(Event, Set3DOcclusion, "..") \
    X(Event, Get3DOcclusion, "..") \
    X(Event, SetReverbProperties, ".") \
    X(Event, GetReverbProperties, ".") \
    X(Event, SetUserData, ".") \
    X(Event, GetUserData, ".") \
    X(Event, GetMemoryInfo, "....")

/* Position is not checked against a slot for this family either. A '.' also covers floats such as
   the value of SetValue: describe() finds them by type and gives them no integer register, so the
   kinds string need not mark them. */
#define KWAV_C_FAMILY_EVENTPARAMETER(X) \
    X(EventParameter, GetInfo, "..") \
    X(EventParameter, GetRange, "..") \
    X(EventParameter, SetValue, ".") \
    X(EventParameter, GetValue, ".") \
    X(EventParameter, SetVelocity, ".") \
    X(EventParameter, GetVelocity, ".") \
    X(EventParameter, SetSeekSpeed, ".") \
    X(EventParameter, GetSeekSpeed, ".") \
    X(EventParameter, SetUserData, ".") \
    X(EventParameter, GetUserData, ".") \
    X(EventParameter, KeyOff, "") \
    X(EventParameter, DisableAutomation, "f") \
    X(EventParameter, GetMemoryInfo, "....")

/* SetActive is entry 5 and GetActive entry 6. For GetActive the operation must receive a non-null
   bool* even when the host passes a null int*, so the call still reaches slot 6 and returns its
   result. */
#define KWAV_C_FAMILY_EVENTREVERB(X) \
    X(EventReverb, Release, "") \
    X(EventReverb, Set3DAttributes, "...") \
    X(EventReverb, Get3DAttributes, "...") \
    X(EventReverb, SetProperties, ".") \
    X(EventReverb, GetProperties, ".") \
    X(EventReverb, SetActive, "f") \
    X(EventReverb, GetActive, "o") \
    X(EventReverb, SetUserData, ".") \
    X(EventReverb, GetUserData, ".") \
    X(EventReverb, GetMemoryInfo, "....")

#define KWAV_C_FAMILY_EVENTQUEUE(X) \
    X(EventQueue, Release, "") \
    X(EventQueue, Add, ".f") \
    X(EventQueue, Remove, ".") \
    X(EventQueue, RemoveHead, "") \
    X(EventQueue, Clear, "f") \
    X(EventQueue, FindFirstEntry, ".") \
    X(EventQueue, FindNextEntry, ".") \
    X(EventQueue, SetPaused, "f") \
    X(EventQueue, GetPaused, "o") \
    X(EventQueue, IncludeDuckingCategory, ".....") \
    X(EventQueue, ExcludeDuckingCategory, ".") \
    X(EventQueue, SetCallback, "..") \
    X(EventQueue, SetUserData, ".") \
    X(EventQueue, GetUserData, ".") \
    X(EventQueue, Dump, "") \
    X(EventQueue, GetMemoryInfo, "....")

/* SetPriority is '.' although its argument is a small integer: it is an unsigned char, which must
   keep its value, so 255 reads back as 255. SetInterrupt is 'f', so -1 reads back as 1. An 'f' is
   accepted only on an argument of type int. */
#define KWAV_C_FAMILY_EVENTQUEUEENTRY(X) \
    X(EventQueueEntry, Release, "") \
    X(EventQueueEntry, GetInfoOnlyEvent, ".") \
    X(EventQueueEntry, GetRealEvent, ".") \
    X(EventQueueEntry, SetPriority, ".") \
    X(EventQueueEntry, GetPriority, ".") \
    X(EventQueueEntry, SetExpiryTime, ".") \
    X(EventQueueEntry, GetExpiryTime, ".") \
    X(EventQueueEntry, SetDelayTime, ".") \
    X(EventQueueEntry, GetDelayTime, ".") \
    X(EventQueueEntry, SetInterrupt, "f") \
    X(EventQueueEntry, GetInterrupt, "o") \
    X(EventQueueEntry, SetCrossfadeTime, ".") \
    X(EventQueueEntry, GetCrossfadeTime, ".") \
    X(EventQueueEntry, SetUserData, ".") \
    X(EventQueueEntry, GetUserData, ".") \
    X(EventQueueEntry, GetMemoryInfo, "....")

#define KWAV_C_FAMILY_MUSICSYSTEM(X) \
    X(MusicSystem, Reset, "") \
    X(MusicSystem, SetVolume, ".") \
    X(MusicSystem, GetVolume, ".") \
    X(MusicSystem, SetReverbProperties, ".") \
    X(MusicSystem, GetReverbProperties, ".") \
    X(MusicSystem, SetPaused, "f") \
    X(MusicSystem, GetPaused, "o") \
    X(MusicSystem, SetMute, "f") \
    X(MusicSystem, GetMute, "o") \
    X(MusicSystem, GetInfo, ".") \
    X(MusicSystem, PromptCue, ".") \
    X(MusicSystem, PrepareCue, "..") \
    X(MusicSystem, GetParameterValue, "..") \
    X(MusicSystem, SetParameterValue, "..") \
    X(MusicSystem, GetCues, "..") \
    X(MusicSystem, GetNextCue, ".") \
    X(MusicSystem, GetParameters, "..") \
    X(MusicSystem, GetNextParameter, ".") \
    X(MusicSystem, LoadSoundData, "..") \
    X(MusicSystem, FreeSoundData, "f") \
    X(MusicSystem, SetCallback, "..") \
    X(MusicSystem, GetMemoryInfo, "....")
/* IsActive is entry 3 and the only one here with a flag output; no entry takes a flag, so this
   family adds one to the test's count of 8 outputs and nothing to its count of 16 functions with
   flags. */
#define KWAV_C_FAMILY_MUSICPROMPT(X) \
    X(MusicPrompt, Release, "") \
    X(MusicPrompt, Begin, "") \
    X(MusicPrompt, End, "") \
    X(MusicPrompt, IsActive, "o") \
    X(MusicPrompt, GetMemoryInfo, "....")

/* Joins the families into 215 entries; with EventSystem_Create and the six runtime functions the C
   table holds 222. Positions are counted separately for each family name, so the order of the
   families does not affect the slot check, while the order inside one does. A new entry or family
   also changes the counts the tests expect, and a new abstract interface needs its type in
   INTERFACES to have its slots checked. */
#define KWAV_C_FAMILIES(X)                                                                                      \
    KWAV_C_FAMILY_EVENTSYSTEM(X)                                                                                \
    KWAV_C_FAMILY_EVENTPROJECT(X)                                                                               \
    KWAV_C_FAMILY_EVENTGROUP(X)                                                                                 \
    KWAV_C_FAMILY_EVENTCATEGORY(X)                                                                              \
    KWAV_C_FAMILY_EVENT(X)                                                                                      \
    KWAV_C_FAMILY_EVENTPARAMETER(X)                                                                             \
    KWAV_C_FAMILY_EVENTREVERB(X)                                                                                \
    KWAV_C_FAMILY_EVENTQUEUE(X)                                                                                 \
    KWAV_C_FAMILY_EVENTQUEUEENTRY(X)                                                                            \
    KWAV_C_FAMILY_MUSICSYSTEM(X)                                                                                \
    KWAV_C_FAMILY_MUSICPROMPT(X)

/* The C functions of the runtime that the event system's hosts use, in
 * libkwavlo: the debug log and the disk-busy flag. */
#define KWAV_C_RUNTIME(X)                                                                                       \
    X(Debug, SetLevel)                                                                                          \
    X(Debug, GetLevel)                                                                                          \
    X(Debug, SetMode)                                                                                           \
    X(Debug, GetMode)                                                                                           \
    X(File, SetDiskBusy)                                                                                        \
    X(File, GetDiskBusy)

#endif
