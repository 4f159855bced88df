/* EventSystemI: creation, life cycle, plug-ins, paths and small accessors;
 * see kwav_eventsystemi.h. The tables and handles are in
 * kwav_eventsystemi_tables.cpp. */
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_soundbank.h"

#include "kwav.hpp"
#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventrandom.h"
#include "music/kwav_musicsection.h"
#include "music/kwav_musicsystemi.h"
#include "event/kwav_eventqueueentryi.h"
#include "event/kwav_eventqueuei.h"
#include "event/kwav_eventreverbi.h"
#include "event/kwav_reverbdef.h"
#include "kwav_os.h"

#include <dirent.h>
#include <errno.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KWAV
{

static const char *SOURCE = "kwav_eventsystemi";

// The one event system of the process. EventSystem_Create sets it only after every step has
// succeeded and release clears it, so a failed creation leaves the way open for another try.
EventSystemI *gEventSystem = nullptr;

/* Bit of the debug level that tells the log the event system exists. */
static const unsigned int DEBUG_LEVEL_EVENTSYSTEM = 0x1000;
/* Suffix of plug-in files; compared ignoring case. */
static const char *PLUGIN_SUFFIX = ".so";

// Allocates nothing: mSystem and mMusicSystem are filled by EventSystem_Create, the scratch block
// and the categories by init. The null pointers set here are what let release and close run on a
// half-built object.
EventSystemI::EventSystemI()
    : mSystem(nullptr), mMusicSystem(nullptr), mMusicProject(nullptr), mMusicDataLoaded(0), mMediaPath(nullptr),
      mPluginPath(nullptr), mLastUpdateTime(0), mPluginNameCount(0), mPluginNameCapacity(0),
      mPluginNames(nullptr), mSyncFile(nullptr), mTempPath(nullptr), mEventTableCount(0), mTotalEventCount(0),
      mGUIDTable(nullptr), mMasterCategory(nullptr), mMusicCategory(nullptr), mMusicChannelGroup(nullptr),
      mSystemState(0), mEventInitFlags(0), mLowLevelInitFlags(0), mDefaultBankStreamCount(10),
      mEventsInCurrentFile(0), mUserData(nullptr), mScratch(nullptr), mScratchCapacity(10000), mLastProjectId(0)
{
    /* The event table is left as it is: entries at or beyond the count are
     * never read. */
    mLanguage[0] = 0;
}

KWAV_RESULT EventSystemI::validate(EventSystem *system, EventSystemI **out)
{
    if (!system)
        return KWAV_ERR_BAD_HANDLE;
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    *out = fromPublic(system);
    return KWAV_OK;
}

KWAV_RESULT EventSystem_Create(EventSystem **eventsystem)
{
    if (!eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    if (gEventSystem)
        return KWAV_ERR_ALREADY_EXISTS;

    unsigned int level = 0;
    KWAV_Debug_GetLevel(&level);
    KWAV_Debug_SetLevel(level | DEBUG_LEVEL_EVENTSYSTEM);

    void *memory = evAlloc(sizeof(EventSystemI), "kwav_eventi", 6407);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    EventSystemI *es = new (memory) EventSystemI();
    /* From here on every failure releases what was built. */
    AutoCleanup<EventSystemI, AutoRelease> es_cleanup(es);

    es->mPluginPath = evStrDup(".\\", KWAV_HERE);
    if (!es->mPluginPath)
        return KWAV_ERR_OUT_OF_MEMORY;
    KWAV_RESULT result = System_Create(&es->mSystem);
    if (result != KWAV_OK)
        return result;
    result = MusicSystemI::create(&es->mMusicSystem);
    if (result != KWAV_OK)
        return result;
    result = es->mMusicSystem->setSystem(es->mSystem);
    if (result != KWAV_OK)
        return result;

    // Published only when nothing can fail any more; releasePtr then disarms the guard, which
    // would otherwise release the object just handed out.
    gEventSystem = es;
    *eventsystem = es->toPublic();
    es_cleanup.releasePtr();
    return KWAV_OK;
}

/* Restores the low-level speaker configuration on an early return of init. */
class SpeakerConfigGuard
{
public:
    // mConfig holds values only if the query succeeded, so the guard arms itself on that result
    // alone; a null system leaves it unarmed.
    explicit SpeakerConfigGuard(System *system) : mSystem(system), mArmed(false)
    {
        mArmed = system && system->getSpeakerConfig(&mConfig) == KWAV_OK;
    }
    ~SpeakerConfigGuard()
    {
        if (mArmed)
            mSystem->setSpeakerConfig(&mConfig);
    }
    void dismiss() { mArmed = false; }

private:
    System *mSystem;
    KWAV_SPEAKERCONFIG mConfig;
    bool mArmed;
};

/* Closes a half-initialised system on an early return of init. */
class InitCloseGuard
{
public:
    explicit InitCloseGuard(EventSystemI *es) : mSystem(es) {}
    ~InitCloseGuard()
    {
        if (mSystem)
            mSystem->close();
    }
    void dismiss() { mSystem = nullptr; }

private:
    EventSystemI *mSystem;
};

// Makes a category, names it and builds its channel groups with the given parent, null for the
// master. The category lands in *out before the later steps run, so when one of them fails the
// caller's member already points at it and close can release it.
static KWAV_RESULT createNamedCategory(const char *name, int line, EventCategoryI *parent, EventCategoryI **out)
{
    KWAV_RESULT result = EventCategoryI::create(SOURCE, line, out);
    if (result != KWAV_OK)
        return result;
    result = (*out)->setName(name);
    if (result != KWAV_OK)
        return result;
    return (*out)->createChannelGroups(parent);
}

// Any failure from the plug-in step on unwinds through close, which copes with parts not yet made.
// The result of that close is dropped, so the caller gets the original error. A failing low-level
// init only restores the speakers.
KWAV_RESULT EventSystemI::init(int maxchannels, unsigned int flags, void *extradriverdata, unsigned int eventflags)
{
    unsigned int now = 0;
    KWAV_RESULT result = evTimeMs(&now);
    if (result != KWAV_OK)
        return result;
    // The generator state is per thread, so this seeds only the thread that calls init; eventRand
    // on another thread runs from its own state.
    eventRandSeed(now);
    evLog(1, KWAV_HERE, "EventSystemI::init", "maxchannels = %d.  flags = %08x\n", maxchannels, flags);

    // Stored before the plug-in step, because loadPlugins reads mEventInitFlags to decide whether
    // to search the folder.
    mEventInitFlags = eventflags;
    mLowLevelInitFlags = flags;
    if (eventflags & KWAV_INIT_DONTKEEPNAMES)
        mSystemState |= KWAV_SYSSTATE_NAMES_DROPPED;

    /* Guards run in reverse order: close first, then the speakers. */
    SpeakerConfigGuard initCleanup(mSystem);
    result = mSystem->init(maxchannels, flags, extradriverdata);
    if (result != KWAV_OK)
        return result;
    InitCloseGuard eventsystemCleanup(this);

    result = loadPlugins();
    if (result != KWAV_OK)
        return result;
    result = createNamedCategory("master", 510, nullptr, &mMasterCategory);
    if (result != KWAV_OK)
        return result;
    mScratch = (void **)evAlloc(mScratchCapacity * (unsigned int)sizeof(void *), SOURCE, 525);
    if (!mScratch)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (eventflags & KWAV_INIT_KEEPGUIDS)
    {
        result = createGUIDTable();
        if (result != KWAV_OK)
            return result;
    }
    // Comes after the master, which it takes as parent. If addCategory then fails, close decides
    // by getParent whether the music category has to be released on its own.
    result = createNamedCategory("music", 543, mMasterCategory, &mMusicCategory);
    if (result != KWAV_OK)
        return result;
    result = mMasterCategory->addCategory(mMusicCategory);
    if (result != KWAV_OK)
        return result;

    eventsystemCleanup.dismiss();
    initCleanup.dismiss();
    evLog(1, KWAV_HERE, "EventSystemI::init", "done\n");
    return KWAV_OK;
}

// Undoes init, also a half-finished one, so it skips categories, scratch block and name table that
// are null. A failing category release returns at once with its pointer still set, and a repeated
// call takes up from there.
KWAV_RESULT EventSystemI::close()
{
    KWAV_RESULT result;
    if (mMusicCategory)
    {
        /* A music category that made it into the tree goes with the master. */
        bool inTree = mMasterCategory && mMusicCategory->getParent() == mMasterCategory;
        if (!inTree)
        {
            result = mMusicCategory->release();
            if (result != KWAV_OK)
                return result;
        }
        mMusicCategory = nullptr;
    }
    result = releaseGUIDTable();
    if (result != KWAV_OK)
        return result;
    if (mScratch)
        evFree(mScratch, SOURCE, 586);
    mScratch = nullptr;
    if (mMasterCategory)
    {
        result = mMasterCategory->release();
        if (result != KWAV_OK)
            return result;
        mMasterCategory = nullptr;
    }
    if (mPluginNames)
    {
        for (int i = 0; i < mPluginNameCount; i++)
            if (mPluginNames[i])
                evFree(mPluginNames[i], SOURCE, 600);
        evFree(mPluginNames, SOURCE, 603);
    }
    /* A later init rebuilds the table from nothing. */
    mPluginNames = nullptr;
    mPluginNameCount = 0;
    mPluginNameCapacity = 0;
    // mSystem is null when EventSystem_Create failed before making it and its guard ran release;
    // there is then nothing to close. Otherwise the low-level close comes last, after the
    // categories.
    return mSystem ? mSystem->close() : KWAV_OK;
}

// Frees the string and nulls the caller's pointer, so a second call does nothing and a setter that
// returns early leaves no dangling path.
static void freePath(char **path, int line)
{
    if (*path)
        evFree(*path, SOURCE, line);
    *path = nullptr;
}

/* Releases what unload releases: the projects, the reverb presets, the
 * reverb instances and the event queues. */
static KWAV_RESULT unloadAll(EventSystemI *es)
{
    /* A project whose release fails stays in the list: walk with the next
     * node taken first, and report the failure rather than go on as if
     * everything were gone. */
    KWAV_RESULT first = KWAV_OK;
    LinkedListNode *node = es->mProjects.getNext();
    while (node != &es->mProjects)
    {
        LinkedListNode *next = node->getNext();
        KWAV_RESULT result = EventProjectI::fromNode(node)->release();
        if (first == KWAV_OK)
            first = result;
        node = next;
    }
    // With a project still alive the reverbs, queues and loose entries are left untouched, and a
    // later unload can start again with the projects that remain.
    if (first != KWAV_OK)
        return first;
    node = es->mReverbDefs.getNext();
    while (node != &es->mReverbDefs)
    {
        LinkedListNode *next = node->getNext();
        static_cast<ReverbDef *>(node)->release();
        node = next;
    }
    es->releaseAllReverbs();
    /* Queues stop their events and give their categories back their own
     * volumes; entries never queued go with them. */
    node = es->mEventQueues.getNext();
    while (node != &es->mEventQueues)
    {
        LinkedListNode *next = node->getNext();
        EventQueueI::fromNode(node)->release();
        node = next;
    }
    // Ends only because releasing an entry takes it off the list; a release that left the entry
    // linked would loop here for ever.
    while (!es->mLooseQueueEntries.isEmpty())
        EventQueueEntryI::fromNode(es->mLooseQueueEntries.getNext())->release();
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::unload()
{
    return unloadAll(this);
}

// A failing step returns with the object still alive, and the paths and systems already released
// are null, so the call can be repeated. The cleanup guard of EventSystem_Create also ends up
// here, with an object that was never initialised.
KWAV_RESULT EventSystemI::release()
{
    evLog(1, KWAV_HERE, "EventSystemI::release", "----------------------------------------\n");
    evLog(1, KWAV_HERE, "EventSystemI::release", "releasing..\n");

    /* Queued and running bank loads end first (their file reads are
     * cancelled on every pass): unloading frees what they write to. */
    SoundBank::waitForQueuedLoads(nullptr, 0);
    KWAV_RESULT result = unloadAll(this);
    if (result != KWAV_OK)
        return result;
    /* Then the workers leave the queue callback for good. */
    result = SoundBank::staticRelease();
    if (result != KWAV_OK)
        return result;
    removeUploadFolder();
    freePath(&mTempPath, 640);
    freePath(&mMediaPath, 646);
    freePath(&mPluginPath, 651);
    if (mMusicSystem)
    {
        result = mMusicSystem->release();
        if (result != KWAV_OK)
            return result;
        mMusicSystem = nullptr;
    }
    /* The music repositories are process-wide: what a failed load left in
     * them goes with the system, and then the factory. */
    result = releaseMusicRepositories(false);
    if (result != KWAV_OK)
        return result;
    result = close();
    if (result != KWAV_OK)
        return result;
    if (mSystem)
    {
        result = mSystem->release();
        if (result != KWAV_OK)
            return result;
        mSystem = nullptr;
    }
    releasePreloadedBanks();
    removeNode();
    if (gEventSystem == this)
        gEventSystem = nullptr;
    // The object was placed in memory from evAlloc, so it goes back through evFree and not delete.
    // No member may be touched after this line; the log call uses none.
    evFree(this, SOURCE, 698);
    evLog(1, KWAV_HERE, "EventSystemI::release", "released.\n");
    return KWAV_OK;
}

// One pass runs the playing events of every project, then the event queues, the music and at last
// the mixer. An event error other than a stolen channel, or a queue error, ends the pass before
// music and mixer run.
KWAV_RESULT EventSystemI::update()
{
    KWAV_RESULT result;
    // Before init no events or queues are updated, but music and the low-level system still are,
    // and mLastUpdateTime stays as it was. A music error on this path returns before the mixer
    // runs.
    if (!isInitialised())
    {
        if (mMusicSystem)
        {
            result = mMusicSystem->update();
            if (result != KWAV_OK)
                return result;
        }
        mSystemState &= ~(uint32_t)KWAV_SYSSTATE_LISTENER_MOVED;
        return mSystem->update();
    }

    unsigned int now = 0;
    // Zero means that no update has run yet. The clock is read once to fill it and again just
    // below, so the first pass sees an elapsed time near 0 rather than the clock's full value.
    if (mLastUpdateTime == 0)
    {
        result = evTimeMs(&mLastUpdateTime);
        if (result != KWAV_OK)
            return result;
    }
    result = evTimeMs(&now);
    if (result != KWAV_OK)
        return result;
    /* Unsigned subtraction is exact across a wrap of the 32-bit clock. */
    unsigned int elapsed = now - mLastUpdateTime;
    // With a last time of 0xFFFFFFF0 and now at 0x10 the elapsed time is 0x20, or 32 ms. Storing
    // it before the loops means that a pass that fails does not add its time to the next one.
    mLastUpdateTime = now;

    for (LinkedListNode *p = mProjects.getNext(); p != &mProjects; p = p->getNext())
    {
        LinkedListNode *head = static_cast<EventProjectI *>(p)->getPlayingHead();
        LinkedListNode *node = head->getNext();
        while (node != head)
        {
            /* An instance may leave the list during its own update. */
            LinkedListNode *next = node->getNext();
            EventI *event = (EventI *)node->getData();
            result = event->updateRecursive(elapsed);
            if (result != KWAV_OK)
            {
                EventGroupI *group = event->getEventGroupI();
                const char *groupName = group && group->getName() ? group->getName() : "???";
                const char *eventName = event->getName() ? event->getName() : "???";
                if (result == KWAV_ERR_CHANNEL_STOLEN)
                {
                    evLog(1, KWAV_HERE, "EventSystemI::update",
                          "Event %s/%s failed update due to a stolen channel! Attempting to continue anyway...\n",
                          groupName, eventName);
                    evLog(1, KWAV_HERE, "EventSystemI::update",
                          "    This may be resolved by increasing the maxchannels parameter of EventSystem::init.\n");
                    evLog(1, KWAV_HERE, "EventSystemI::update", "    Contact KWAV support for more information.\n");
                }
                else
                {
                    evLog(2, KWAV_HERE, "EventSystemI::update", "Event %s/%s failed update! result = %d\n",
                          groupName, eventName, (int)result);
                    evLog(2, KWAV_HERE, "EventSystemI::update", "    Contact KWAV support for more information.\n");
                    return result;
                }
            }
            node = next;
        }
    }
    result = EventQueueI::updateAll(&mEventQueues, elapsed);
    if (result != KWAV_OK)
        return result;
    /* A failing music update is reported, but the mixer still runs, or
     * one bad segment would silence everything. */
    KWAV_RESULT music = mMusicSystem ? mMusicSystem->update() : KWAV_OK;
    if (music != KWAV_OK)
        evLog(2, KWAV_HERE, "EventSystemI::update", "music update failed, result = %d\n", (int)music);
    // Cleared only after events, queues and music have run, so the flag stands during all of them.
    // An earlier error return leaves it set for the next update.
    mSystemState &= ~(uint32_t)KWAV_SYSSTATE_LISTENER_MOVED;
    result = mSystem->update();
    return music != KWAV_OK ? music : result;
}

// Replaces the path; null just clears it. The string is stored as given: a missing final slash is
// only warned about, so "media" stays "media". After a failed duplication the path is null, not
// the old one.
KWAV_RESULT EventSystemI::setMediaPath(const char *path)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    freePath(&mMediaPath, 870);
    if (!path)
        return KWAV_OK;
    size_t len = strlen(path);
    if (len && path[len - 1] != '/' && path[len - 1] != '\\')
        evLog(1, KWAV_HERE, "EventSystemI::setMediaPath",
              "Warning: Possibly forgot to put a slash/backslash at the end of media path: \"%s\"\n", path);
    mMediaPath = evStrDup(path, KWAV_HERE);
    return mMediaPath ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

// Works before init, and has to come before it to steer the folder search, since init is where
// loadPlugins reads the path. With null the search is skipped even if KWAV_INIT_LOADPLUGINS is
// set.
KWAV_RESULT EventSystemI::setPluginPath(const char *path)
{
    freePath(&mPluginPath, 890);
    if (!path)
        return KWAV_OK;
    mPluginPath = evStrDup(path, KWAV_HERE);
    return mPluginPath ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT EventSystemI::getVersion(unsigned int *version)
{
    if (!version)
        return KWAV_ERR_BAD_ARGUMENT;
    *version = KWAV_EVENT_VERSION;
    return KWAV_OK;
}

// The structure is both input and output: numwavebanks and numplayingevents come in as array
// capacities and go out as totals. Capacity 4 with 6 banks fills 4 entries and returns 6, so a
// caller must set the capacities again before the next call.
KWAV_RESULT EventSystemI::getInfo(KWAV_EVENT_SYSTEMINFO *info)
{
    if (!info)
        return KWAV_ERR_BAD_ARGUMENT;
    // The bank count and the bank array must be given together or left out together, and the count
    // must lie in 0 to 1000. A count of 0 with a null array asks only how many banks there are.
    if (info->numwavebanks > 1000 || info->numwavebanks < 0 || (info->numwavebanks == 0) != !info->wavebankinfo)
        return KWAV_ERR_BAD_ARGUMENT;
    int events = 0, instances = 0, banks = 0, playing = 0;
    for (LinkedListNode *p = mProjects.getNext(); p != &mProjects; p = p->getNext())
    {
        EventProjectI *project = static_cast<EventProjectI *>(p);
        LinkedListNode *bankHead = project->getSoundBankHead();
        for (LinkedListNode *b = bankHead->getNext(); b != bankHead; b = b->getNext(), banks++)
        {
            if (!info->wavebankinfo || banks >= info->numwavebanks)
                continue;
            KWAV_RESULT result = static_cast<SoundBank *>(b)->getInfo(&info->wavebankinfo[banks]);
            if (result != KWAV_OK)
                return result;
        }
        events += (int)project->getNumEvents();
        EventI **table = project->getEventTable();
        for (uint32_t i = 0; table && i < project->getNumEvents(); i++)
            if (table[i])
                instances += (int)table[i]->getNumInstances();
        LinkedListNode *playingHead = project->getPlayingHead();
        for (LinkedListNode *n = playingHead->getNext(); n != playingHead; n = n->getNext(), playing++)
        {
            EventI *instance = static_cast<EventI *>(n->getData());
            // Stores the 32-bit handle widened to pointer size, not an address: the host may pass
            // it back but must not dereference it.
            if (info->playingevents && playing < info->numplayingevents && instance)
                info->playingevents[playing] = (KWAV_EVENT *)(uintptr_t)instance->getHandle();
        }
    }
    info->numevents = events;
    info->numinstances = instances;
    info->numwavebanks = banks;
    info->numplayingevents = playing;
    /* A snapshot: the workers change the counts meanwhile. */
    for (int q = 0; q < 5; q++)
        info->loadqueuelength[q] = SoundBank::queueLength(q);
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getSystemObject(System **system)
{
    if (!system)
        return KWAV_ERR_BAD_ARGUMENT;
    *system = mSystem;
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getMusicSystem(MusicSystem **musicsystem)
{
    if (!musicsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    *musicsystem = mMusicSystem;
    return KWAV_OK;
}

/* A queued bank load reads its project's current language on a worker: it
 * finishes under the language it was queued with before that changes. Every
 * project's choice is made first and the change is kept only when all
 * succeeded; otherwise the old language stays everywhere. */
KWAV_RESULT EventSystemI::setLanguage(const char *language)
{
    if (!language)
        return KWAV_ERR_BAD_ARGUMENT;
    while (SoundBank::isQueued(nullptr, 0, false))
        KWAV_OS_Time_Sleep(2);
    /* The field keeps 255 characters and its terminator. */
    char name[sizeof(mLanguage)];
    // strncpy fills the rest of the buffer with zeros, so the later memcpy of the full field
    // copies no leftover bytes; a longer name is cut.
    strncpy(name, language, sizeof(name) - 1);
    name[sizeof(name) - 1] = 0;
    uint32_t chosen[EVENT_MAX_PROJECTS + 1];
    uint32_t n = 0;
    for (LinkedListNode *p = mProjects.getNext(); p != &mProjects && n <= EVENT_MAX_PROJECTS; p = p->getNext(), n++)
    {
        KWAV_RESULT result = EventProjectI::fromNode(p)->selectLanguage(name, &chosen[n]);
        if (result != KWAV_OK)
        {
            evLog(1, SOURCE, __LINE__, "EventSystemI::setLanguage", "language '%s' not selected: %d\n", name, (int)result);
            return result;
        }
    }
    memcpy(mLanguage, name, sizeof(mLanguage));
    n = 0;
    // Walks the list in the same order as the first pass, which is what pairs chosen[n] with its
    // project; the list must not change in between.
    for (LinkedListNode *p = mProjects.getNext(); p != &mProjects && n <= EVENT_MAX_PROJECTS; p = p->getNext(), n++)
        EventProjectI::fromNode(p)->mCurrentLanguage = chosen[n];
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getLanguage(char *language)
{
    if (!language)
        return KWAV_ERR_BAD_ARGUMENT;
    // Copies the whole field whatever the name's length: even for "en" the caller's buffer needs
    // all 256 bytes.
    memcpy(language, mLanguage, sizeof(mLanguage));
    return KWAV_OK;
}

/* ---- plug-ins ---------------------------------------------------------- */

static bool hasPluginSuffix(const char *name)
{
    size_t len = strlen(name), suffix = strlen(PLUGIN_SUFFIX);
    // The name must be longer than the suffix: "reverb.so" and "reverb.SO" pass, while ".so" alone
    // and "reverb.so.1" do not.
    return len > suffix && !evStrICmp(name + len - suffix, PLUGIN_SUFFIX);
}

// Calls visit for each matching name in one folder, without descending into subfolders. A null
// folder or one that cannot be opened counts as having no plug-ins and gives KWAV_OK; the first
// other result from visit stops the walk and is returned.
KWAV_RESULT EventSystemI::forEachPluginFile(const char *folder, PluginFileVisitor visit, void *context)
{
    char fixed[1024];
    if (!folder || KWAV_OS_FixPath(folder, fixed, sizeof(fixed)) != KWAV_OK)
        return KWAV_OK;
    DIR *dir = opendir(fixed);
    if (!dir)
        return KWAV_OK;
    KWAV_RESULT result = KWAV_OK;
    struct dirent *entry;
    while (result == KWAV_OK && (entry = readdir(dir)) != nullptr)
    {
        if (!hasPluginSuffix(entry->d_name))
            continue;
        char path[1024];
        int n = snprintf(path, sizeof(path), "%s/%s", fixed, entry->d_name);
        /* A cut name would name another file: skip it. */
        if (n < 0 || (size_t)n >= sizeof(path))
            continue;
        result = visit(path, context);
    }
    closedir(dir);
    return result;
}

/* A file the low-level library cannot use (gone, not a plug-in, or an
 * unusable description) does not stop the search; any other failure does. */
static KWAV_RESULT loadPluginFile(const char *path, void *context)
{
    unsigned int handle = 0;
    KWAV_RESULT result = static_cast<EventSystemI *>(context)->mSystem->loadPlugin(path, &handle, 0);
    /* The low-level library loads no file that another user could change
     * (the file, its link target or a folder above it). */
    if (result == KWAV_ERR_UNWANTED_ACCESS)
    {
        evLog(1, KWAV_HERE, "EventSystemI::loadPlugins", "Warning: skipping \"%s\": others may change it\n", path);
        return KWAV_OK;
    }
    if (result == KWAV_ERR_NOT_FOUND || result == KWAV_ERR_UNKNOWN_FORMAT || result == KWAV_ERR_BAD_DATA)
        return KWAV_OK;
    return result;
}

KWAV_RESULT EventSystemI::loadPlugins()
{
    if ((mEventInitFlags & KWAV_INIT_LOADPLUGINS) && mPluginPath)
    {
        KWAV_RESULT result = forEachPluginFile(mPluginPath, loadPluginFile, this);
        if (result != KWAV_OK)
            return result;
    }
    // Runs even when the folder search is off or no path is set, so that DSP plug-ins the
    // low-level system already knows can be found by createDSPByName.
    return updatePluginNames();
}

// Slot i holds the name of the low-level DSP plug-in with index i. A filled slot is not asked for
// again, so this relies on indices staying put while plug-ins are added.
KWAV_RESULT EventSystemI::updatePluginNames()
{
    int number = 0;
    KWAV_RESULT result = mSystem->getNumPlugins(KWAV_PLUGINTYPE_DSP, &number);
    if (result != KWAV_OK)
        return result;
    if (number > mPluginNameCapacity)
    {
        // Ten spare slots save reallocations: 12 plug-ins give room for 22, and the table grows
        // again at the 23rd. The zeroed memory matters, as a null slot marks a name not yet
        // fetched.
        int capacity = number + 10;
        char **table = (char **)evCalloc((unsigned int)capacity * (unsigned int)sizeof(char *), SOURCE, 916);
        if (!table)
            return KWAV_ERR_OUT_OF_MEMORY;
        if (mPluginNames)
        {
            memcpy(table, mPluginNames, (size_t)mPluginNameCapacity * sizeof(char *));
            evFree(mPluginNames, SOURCE, 925);
        }
        mPluginNames = table;
        mPluginNameCapacity = capacity;
    }
    // Set before the names are in, so that close frees those already fetched if a lookup fails;
    // readers must expect null slots, as createDSPByName does.
    mPluginNameCount = number;
    for (int i = 0; i < number; i++)
    {
        if (mPluginNames[i])
            continue;
        unsigned int handle = 0, version = 0;
        char name[1024];
        result = mSystem->getPluginHandle(KWAV_PLUGINTYPE_DSP, i, &handle);
        if (result != KWAV_OK)
            return result;
        result = mSystem->getPluginInfo(handle, nullptr, name, 1023, &version);
        if (result != KWAV_OK)
            return result;
        name[1023] = 0;
        mPluginNames[i] = evStrDup(name, KWAV_HERE);
        if (!mPluginNames[i])
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    return KWAV_OK;
}

// Takes the first name that matches, ignoring case, and uses its table index as the low-level
// plug-in index. The table is filled by init and registerDSP, so before them no name is found.
KWAV_RESULT EventSystemI::createDSPByName(const char *name, DSP **dsp)
{
    if (!name || !dsp)
        return KWAV_ERR_BAD_ARGUMENT;
    for (int i = 0; i < mPluginNameCount; i++)
    {
        if (mPluginNames[i] && !evStrICmp(mPluginNames[i], name))
        {
            /* A failed handle lookup leaves handle 0, which the creation
             * refuses with its own code. */
            unsigned int handle = 0;
            mSystem->getPluginHandle(KWAV_PLUGINTYPE_DSP, i, &handle);
            return mSystem->createDSPByPlugin(handle, dsp);
        }
    }
    return KWAV_ERR_UNKNOWN_PLUGIN;
}

KWAV_RESULT EventSystemI::registerDSP(KWAV_DSP_DESCRIPTION *description, unsigned int *handle)
{
    if (!description)
        return KWAV_ERR_BAD_ARGUMENT;
    // Zeroed first, so a failed registration leaves 0 there. If only the name refresh fails, the
    // plug-in stays registered and *handle keeps its value although an error is returned.
    if (handle)
        *handle = 0;
    unsigned int registered = 0;
    KWAV_RESULT result = mSystem->registerDSP(description, &registered);
    if (result != KWAV_OK)
        return result;
    if (handle)
        *handle = registered;
    return updatePluginNames();
}

/* ---- reverb presets ------------------------------------------------------ */

KWAV_RESULT EventSystemI::findReverbDef(const char *name, ReverbDef **definition, int *index)
{
    if (!name || !definition)
        return KWAV_ERR_BAD_ARGUMENT;
    *definition = nullptr;
    int position = 0;
    for (LinkedListNode *n = mReverbDefs.getNext(); n != &mReverbDefs; n = n->getNext(), position++)
    {
        ReverbDef *def = static_cast<ReverbDef *>(n);
        if (def->getName() && !evStrICmp(def->getName(), name))
        {
            *definition = def;
            if (index)
                *index = position;
            return KWAV_OK;
        }
    }
    return KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventSystemI::getReverbDefByIndex(int index, ReverbDef **definition)
{
    if (!definition || index < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    LinkedListNode *n = mReverbDefs.getNodeByIndex(index);
    if (!n)
        return KWAV_ERR_BAD_ARGUMENT;
    *definition = static_cast<ReverbDef *>(n);
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::releaseAllReverbs()
{
    LinkedListNode *node = mReverbInstances.getNext();
    while (node != &mReverbInstances)
    {
        // Taken before the release, after which the current node can no longer be relied on.
        LinkedListNode *next = node->getNext();
        EventReverbI::fromNode(node)->release();
        node = next;
    }
    return KWAV_OK;
}

// Cuts the string at each separator in turn: "/data/kwav/x" gives /data, /data/kwav and
// /data/kwav/x. The part before the first separator gets no folder of its own, and a path without
// separators creates nothing. The buffer must be writable, but has its old contents back on
// return.
KWAV_RESULT EventSystemI::createDirectories(char *path)
{
    if (!path)
        return KWAV_OK;
    char *p = path;
    while (*p && *p != '/' && *p != '\\')
        p++;
    if (!*p)
        return KWAV_OK;
    for (p++;; p++)
    {
        if (*p == '/' || *p == '\\' || *p == 0)
        {
            char saved = *p;
            *p = 0;
            char fixed[1024];
            // The mkdir result is ignored, since parts of the path may exist already; KWAV_OK from
            // this method therefore does not prove that the folder is there.
            if (KWAV_OS_FixPath(path, fixed, sizeof(fixed)) == KWAV_OK)
                mkdir(fixed, 0700);
            *p = saved;
            if (!saved)
                break;
        }
    }
    return KWAV_OK;
}

} // namespace KWAV
