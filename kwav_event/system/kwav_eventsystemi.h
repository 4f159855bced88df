/* EventSystemI: the one event system of the process.
 *
 * It owns the low-level System, the music system, the category tree, the
 * table of event templates by system id (so that a handle reaches its
 * template in one array access), the optional GUID table and the lists of
 * projects, reverb presets and instances, event queues and preloaded banks.
 * Every operation runs on the host's thread and takes no lock. */
#ifndef KWAV_EVENTSYSTEMI_H
#define KWAV_EVENTSYSTEMI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"
#include "system/kwav_eventhandle.h"

#include <stdint.h>
#include <stdio.h>

namespace KWAV
{

class BucketHash;
class ChannelGroup;
class DSP;
class EventCategoryI;
class EventGroupI;
class EventI;
class EventMemPool;
class File;
class EventParameterI;
class EventProjectI;
class MusicSystemI;
class ReverbDef;
class EventSound;
class SoundBank;

class MemoryTracker;
class EventSystemI;
extern EventSystemI *gEventSystem;

/* System state word bits. */
enum
{
    KWAV_SYSSTATE_NET_ATTACHED   = 0x1,
    KWAV_SYSSTATE_NET_AUDITION   = 0x2,
    KWAV_SYSSTATE_NAMES_DROPPED  = 0x4,
    KWAV_SYSSTATE_LISTENER_MOVED = 0x8
};

/* Record masks of createEvent: every bit but the one of the record left out. */
static const uint32_t EVENT_RECORD_TEMPLATE = 0x2;
static const uint32_t EVENT_RECORD_INSTANCE = 0x4;
static const uint32_t EVENT_RECORDS_FOR_TEMPLATE = 0xFFFFFFFBu;
static const uint32_t EVENT_RECORDS_FOR_INSTANCE = 0xFFFFFFFDu;

/* Marks an event-table entry that a loader handed to a template before the
 * table is rebuilt; it never names an object. */
#define KWAV_EVENTTABLE_RESERVED ((EventI *)(uintptr_t)0x0FACE0FF)

/* The operations that the live-update library (a library of its own) calls
 * on the event system: exported from the shared event library although its
 * internals are hidden. */
#define KWAV_LIVEUPDATE_API __attribute__((visibility("default")))

/* Loaded projects at once; ids run 0..127 (decision C5). */
static const uint32_t EVENT_MAX_PROJECTS = 127;

class EventSystemI : public LinkedListNode, public EventSystem
{
public:
    EventSystemI();
    ~EventSystemI() override {}

    static EventSystemI *fromPublic(EventSystem *system) { return static_cast<EventSystemI *>(system); }
    EventSystem *toPublic() { return static_cast<EventSystem *>(this); }
    /* 36 for a null system, 37 for a null out. */
    static KWAV_RESULT validate(EventSystem *system, EventSystemI **out);

    /* Plug-ins. */
    KWAV_RESULT loadPlugins();
    KWAV_RESULT updatePluginNames();
    KWAV_RESULT createDSPByName(const char *name, DSP **dsp);
    bool isSilent() const { return false; }
    /* Every file of a folder whose name ends in the plug-in suffix, in
     * directory order; the callback's non-zero result ends the walk. */
    typedef KWAV_RESULT (*PluginFileVisitor)(const char *path, void *context);
    static KWAV_RESULT forEachPluginFile(const char *folder, PluginFileVisitor visit, void *context);

    /* Event table, GUID table, event creation. */
    KWAV_RESULT rebuildGUIDTable(uint32_t count, uint32_t total);
    KWAV_RESULT rebuildEventTable(uint32_t count, uint32_t total);
    KWAV_RESULT fillEventTable(uint32_t count, EventGroupI *group);
    uint32_t setEventTableEntry(uint32_t count, uint32_t id, EventI *event);
    /* 85 once the table is full (decision F2). */
    KWAV_RESULT allocateEventTableIndex(uint32_t *runningCount, uint32_t *id);
    KWAV_LIVEUPDATE_API KWAV_RESULT setNetMode(uint32_t mode);
    KWAV_RESULT createEvent(uint32_t recordMask, uint32_t eventType, EventMemPool *pool, EventI **event);
    KWAV_RESULT generateProjectId(uint32_t *id);
    KWAV_RESULT getProjectById(uint32_t id, EventProjectI **project);
    KWAV_RESULT createGUIDTable();
    KWAV_RESULT releaseGUIDTable();
    /* The one-at-a-time hash over the 16 bytes of a GUID, and the equality
     * of two GUIDs field by field. */
    static uint32_t hashGUID(const KWAV_GUID *guid);
    static bool equalGUID(const KWAV_GUID *a, const KWAV_GUID *b);

    /* Handles. */
    /* slotHint: where the caller found the instance in its template's
     * array (checked; -1 when it does not know). */
    KWAV_RESULT createEventHandle(EventI *event, Event **handle, unsigned int mode, bool pooled, int slotHint = -1);
    uint32_t createParameterHandle(EventParameterI *parameter);
    /* The handle of parameter number index of an event; 0 when the handle
     * cannot name it (an index from 16 on, decision F2). */
    static uint32_t createParameterHandleFor(EventI *event, uint32_t index);
    KWAV_LIVEUPDATE_API static KWAV_RESULT validateEvent(Event *handle, EventI **event);
    static KWAV_RESULT validateParameter(EventParameter *handle, EventParameterI **parameter);
    EventI *getEventTableEntry(uint32_t id) const { return id < mEventTableCount ? mEventTable[id] : nullptr; }

    /* The public operations, in the facade's order (close follows init). */
    KWAV_RESULT init(int maxchannels, unsigned int flags, void *extradriverdata, unsigned int eventflags);
    KWAV_RESULT close();
    KWAV_LIVEUPDATE_API KWAV_RESULT release();
    KWAV_LIVEUPDATE_API KWAV_RESULT update();
    KWAV_RESULT setMediaPath(const char *path);
    KWAV_RESULT setPluginPath(const char *path);
    KWAV_RESULT getVersion(unsigned int *version);
    KWAV_RESULT getInfo(KWAV_EVENT_SYSTEMINFO *info);
    KWAV_RESULT getSystemObject(System **system);
    KWAV_RESULT getMusicSystem(MusicSystem **musicsystem);
    KWAV_LIVEUPDATE_API KWAV_RESULT setLanguage(const char *language);
    KWAV_RESULT getLanguage(char *language);
    KWAV_RESULT registerDSP(KWAV_DSP_DESCRIPTION *description, unsigned int *handle);

    /* Project files. */
    KWAV_RESULT load(const char *name_or_data, KWAV_EVENT_LOADINFO *loadinfo, EventProject **project);
    /* Releases every project, reverb preset, reverb instance and queue; the
     * first failure is returned and what failed stays. */
    KWAV_LIVEUPDATE_API KWAV_RESULT unload();
    static bool isLoadFromMemory(const KWAV_EVENT_LOADINFO *info);
    static uint32_t loadInfoInstancePoolSize(const KWAV_EVENT_LOADINFO *info);
    /* The container readers, called with the magic consumed. */
    KWAV_RESULT loadLegacy(File *file, const char *name, const KWAV_EVENT_LOADINFO *info, EventProjectI **out);
    KWAV_RESULT loadRIFF(File *file, const char *name, const KWAV_EVENT_LOADINFO *info, EventProjectI **out);
    /* The body both layouts share (kwav_eventsystemi_body.cpp): fills the
     * project, and on success links it into the project list and the event
     * table. */
    KWAV_RESULT loadBody(File *file, const char *name, const KWAV_EVENT_LOADINFO *info, uint32_t version,
                         uint32_t soundDefPoolSize, EventProjectI *project);
    /* After a chunked load: turns the indices stored in the file into
     * pointers; with nullLookups every such reference becomes null (a
     * half-loaded project about to be released). */
    KWAV_RESULT runLookupPass(EventProjectI *project, bool nullLookups);
    /* After either load: bank paths, languages, built-in parameters, music. */
    KWAV_RESULT runFixupPass(EventProjectI *project, const char *name, const KWAV_EVENT_LOADINFO *info);

    /* The last step of a successful load: the project's presets replace
     * the older ones of the same name. */
    void replaceOlderReverbDefs(EventProjectI *project);

    /* Lookups and queries (kwav_eventsystemi_lookups.cpp): projects,
     * categories, groups and events by path, system id and GUID, reverb
     * presets, listeners, queues and user data. Before init they answer 31
     * unless said otherwise. */
    EventProjectI *findProject(const char *name);
    KWAV_RESULT getProject(const char *name, EventProject **project);
    KWAV_RESULT getProjectByIndex(int index, EventProject **project);
    KWAV_RESULT getNumProjects(int *numprojects);
    KWAV_RESULT getCategory(const char *name, EventCategory **category);
    KWAV_RESULT getCategoryByIndex(int index, EventCategory **category);
    KWAV_RESULT getMusicCategory(EventCategory **category);
    KWAV_RESULT getNumCategories(int *numcategories);
    KWAV_RESULT getGroup(const char *name, bool cacheevents, EventGroup **group);
    KWAV_RESULT getEvent(const char *name, unsigned int mode, Event **event);
    /* 37 past the end of the event table, 89 for an id that names no event. */
    KWAV_RESULT getEventBySystemID(unsigned int systemid, unsigned int mode, Event **event);
    KWAV_RESULT getEventByGUID(const KWAV_GUID *guid, unsigned int mode, Event **event);
    KWAV_RESULT getEventByGUIDString(const char *guid, unsigned int mode, Event **event);
    /* "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"; the separators are not read. */
    static KWAV_RESULT parseGUID(const char *text, KWAV_GUID *guid);
    KWAV_RESULT getNumEvents(int *numevents);
    /* The template's own handle with KWAV_EVENT_MODE_TEMPLATE_ONLY, else an
     * instance chosen by its group. */
    KWAV_RESULT handOutEvent(EventI *eventTemplate, unsigned int mode, Event **event);
    KWAV_RESULT setReverbProperties(const KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT getReverbProperties(KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT getReverbPreset(const char *name, KWAV_REVERB_PROPERTIES *properties, int *index);
    KWAV_RESULT getReverbPresetByIndex(int index, KWAV_REVERB_PROPERTIES *properties, char **name);
    KWAV_RESULT getNumReverbPresets(int *numpresets);
    KWAV_RESULT createReverb(EventReverb **reverb);
    KWAV_RESULT setReverbAmbientProperties(KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT getReverbAmbientProperties(KWAV_REVERB_PROPERTIES *properties);
    KWAV_RESULT createEventQueue(EventQueue **queue);
    KWAV_RESULT createEventQueueEntry(Event *event, EventQueueEntry **entry);
    KWAV_RESULT set3DNumListeners(int numlisteners);
    KWAV_RESULT get3DNumListeners(int *numlisteners);
    KWAV_RESULT set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                        const KWAV_VECTOR *forward, const KWAV_VECTOR *up);
    KWAV_RESULT get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel, KWAV_VECTOR *forward,
                                        KWAV_VECTOR *up);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);

    /* Reverb presets. */
    KWAV_RESULT findReverbDef(const char *name, ReverbDef **definition, int *index);
    KWAV_RESULT getReverbDefByIndex(int index, ReverbDef **definition);
    KWAV_RESULT releaseAllReverbs();
    static KWAV_RESULT createDirectories(char *path);

    /* Memory accounting: a full pass into a caller's tracker, the public
     * report, and the once-per-pass pattern. */
    KWAV_RESULT measureMemoryUsed(MemoryTracker *tracker);
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);

    /* Live update (kwav_eventsystemi_liveupdate.cpp): one transfer file at a
     * time into the system's private upload folder, property changes by
     * path, and the notice of a change to the host's callbacks. Only the
     * live-update component calls them, on the host's thread. */
    KWAV_LIVEUPDATE_API KWAV_RESULT openFile(const char *name);
    KWAV_LIVEUPDATE_API KWAV_RESULT closeFile(const char *name);
    KWAV_LIVEUPDATE_API KWAV_RESULT writeFileData(const void *data, unsigned int length);
    KWAV_LIVEUPDATE_API KWAV_RESULT applyLiveUpdate(char *path, unsigned int code, unsigned int length, const void *data);
    KWAV_LIVEUPDATE_API KWAV_RESULT callEventCallbacks(EventI *event, KWAV_EVENT_CALLBACKTYPE type, void *param1, void *param2,
                                   bool recurse);
    EventI *findEventByNamePath(char *path);
    EventI *findEventByIndexPath(char *path);
    /* eventpath;;layer;;sound, cut in place: the sound and its event
     * template, or 37 with both null. */
    KWAV_RESULT findSoundByPath(char *path, bool byIndex, EventSound **sound, EventI **event);
    /* A name a peer may give a transfer file: not empty, no '/', '\' or
     * ':', not "." or "..", no control characters. */
    KWAV_LIVEUPDATE_API static bool isPlainFileName(const char *name);
    /* The full path of a file that a peer uploaded under that name; 23 when
     * none was. */
    KWAV_LIVEUPDATE_API KWAV_RESULT getUploadedFile(const char *name, char *path, unsigned int size);
    /* Removes the upload folder and what was written into it. */
    KWAV_LIVEUPDATE_API void removeUploadFolder();
    void setUploadQuota(uint64_t bytes) { mUploadQuota = bytes; }

    bool isInitialised() const { return mMasterCategory != nullptr; }

    /* Sample banks the host opened itself, registered by file name and
     * stream-instance number (kwav_eventsystemi_preload.cpp). */
    KWAV_RESULT preloadKWB(const char *filename, int streaminstance, Sound *sound, bool unloadprevious);
    KWAV_RESULT unloadKWB(const char *filename, int streaminstance);
    /* 31 before init, 37 for a null name, 23 when nothing matches. */
    KWAV_RESULT findPreloadedKWB(const char *filename, int streaminstance, Sound **sound);
    bool bankMatchesPreloadName(const SoundBank *bank, const char *filename) const;
    /* Makes every event give up the banks of that file name. */
    KWAV_RESULT unloadBankSamples(const char *filename, bool stopEvents);
    /* Frees the records (never the host's sounds). */
    void releasePreloadedBanks();

    /* Fields, in order. */
    System *mSystem;
    MusicSystemI *mMusicSystem;
    EventProjectI *mMusicProject;
    uint8_t mMusicDataLoaded;
    char *mMediaPath;
    char *mPluginPath;
    uint32_t mLastUpdateTime;
    int mPluginNameCount;
    int mPluginNameCapacity;
    char **mPluginNames;
    FILE *mSyncFile;
    char *mTempPath;
    uint32_t mEventTableCount;
    uint32_t mTotalEventCount;
    EventI *mEventTable[EventHandle::EVENT_TABLE_SIZE];
    /* Every entry below it is taken: a load that numbers thousands of
     * templates into a table of holes scans it once, not once per template. */
    uint32_t mEventTableFreeFrom = 0;
    BucketHash *mGUIDTable;
    LinkedListNode mReverbDefs;
    LinkedListNode mReverbInstances;
    LinkedListNode mEventQueues;
    /* Queue entries created and not yet queued (unload frees them). */
    LinkedListNode mLooseQueueEntries;
    LinkedListNode mProjects;
    LinkedListNode mPreloadedBanks;
    EventCategoryI *mMasterCategory;
    EventCategoryI *mMusicCategory;
    ChannelGroup *mMusicChannelGroup;
    uint32_t mSystemState;
    uint32_t mEventInitFlags;
    uint32_t mLowLevelInitFlags;
    uint32_t mDefaultBankStreamCount;
    uint32_t mEventsInCurrentFile;
    void *mUserData;
    void **mScratch;
    uint32_t mScratchCapacity;
    uint32_t mLastProjectId;
    char mLanguage[256];
    /* Bytes written into the upload folder so far, and the most it takes. */
    uint64_t mUploadedBytes = 0;
    uint64_t mUploadQuota = 64ull * 1024 * 1024;
};

} // namespace KWAV

#endif
