/* SoundBank: a project's record of one KWB sample-bank file.
 *
 * A sample bank (flags 0x100, or 0x200 kept compressed) is one resident
 * low-level sound into which only the subsounds that loaded events need are
 * read; every subsound carries a reference count. A stream bank (0x80) keeps
 * one opened stream per simultaneously playing sound as StreamInstance
 * records, up to a per-bank limit.
 *
 * Threads: the host thread and the load-queue workers. The bank lock (a
 * re-entrant critical section) guards the loaded state: the resident sound,
 * the subsound count, the reference counts, the stream-instance list with the
 * in-use flags and the reservation count. Loads hold it from start to end;
 * the host takes it briefly for every other change. Nobody holds it while
 * taking the queue lock or waiting for queued loads. */
#ifndef KWAV_SOUNDBANK_H
#define KWAV_SOUNDBANK_H

#include "system/kwav_eventbase.h"
#include "kwav_event.h"
#include "load/kwav_lookupref.h"
#include "kwav.hpp"

#include <stdint.h>


namespace KWAV
{

class EventGroupI;
class EventI;
class EventMemPool;
class EventProjectI;
class MemoryTracker;
class SampleLoadRequest;
class SoundBankQueueEntry;

/* Bank kind bits of the flags word (the low-level creation bits of the bank). */
enum
{
    SOUNDBANK_STREAM = 0x80,
    SOUNDBANK_SAMPLE = 0x100,
    SOUNDBANK_COMPRESSED = 0x200,
    /* The bank's sound, or a stream instance's, is the host's preloaded one:
     * it is never released here. */
    SOUNDBANK_PRELOADED = 0x400,
    SOUNDBANK_INMEMORY = SOUNDBANK_SAMPLE | SOUNDBANK_COMPRESSED
};

/* Languages of the per-language arrays, and the end mark of subsound lists. */
static const int SOUNDBANK_MAX_LANGUAGES = 32;
static const uint32_t SOUNDBANK_LIST_END = 0xFFFFFFFFu;
/* A stream instance is opened by a load-queue worker (instance-mode bit). */
static const uint32_t STREAMINSTANCE_WORKER_OPEN = 0x10000;

/* One opened stream of a stream bank. */
class StreamInstance : public LinkedListNode
{
public:
    StreamInstance() : mTracked(false), mInUse(0), mMode(0), mSound(nullptr) {}
    ~StreamInstance() override {}

    /* Closes the stream (not a preloaded one) and frees the record. Unforced,
     * 33 while in use and 54 while the stream is opening, playing or reading. */
    KWAV_RESULT release(bool force);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    bool mTracked;
    uint8_t mInUse;
    uint32_t mMode;
    Sound *mSound;
};

class SoundBank : public LinkedListNode
{
public:
    SoundBank();
    ~SoundBank() override;

    /* ---- set-up and release ---- */
    /* Creates the bank lock and the file names of every language: variant 0
     * is tried first (see the .cpp for which prefix goes where). */
    KWAV_RESULT buildFileNames(const char *prefix1, const char *prefix2, bool secondFirst);
    /* prefix + name + suffix + ".kwb" from the memory pool; the part after
     * the prefix is upper- or lower-cased by the event init flags. */
    static KWAV_RESULT buildFileName(const char *prefix, const char *name, const char *suffix, char **out);
    /* Waits for the bank's queued loads, then drops everything; the name goes
     * back to `stringPool` (null: the memory pool). */
    KWAV_RESULT release(EventMemPool *stringPool, bool freeRecord);
    bool matchesFileName(const char *name) const;
    bool isLoadedIntoMemory() const { return (loadFlags() & SOUNDBANK_INMEMORY) != 0; }
    /* Workers set and clear the preloaded bit while the host reads the kind. */
    uint32_t loadFlags() const { return __atomic_load_n(&mFlags, __ATOMIC_ACQUIRE); }
    KWAV_RESULT getInfo(KWAV_EVENT_SOUNDBANKINFO *info);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* ---- sample banks ---- */
    KWAV_RESULT loadGroupSamples(unsigned int mode, EventI *event, EventGroupI *group, SampleLoadRequest *request,
                                 SoundBankQueueEntry *entry);
    KWAV_RESULT unloadGroupSamples(EventI *event, bool releaseSound);
    KWAV_RESULT adjustRefcnt(EventI *event, int delta);
    KWAV_RESULT adjustRefcnt(const uint32_t *list, int count, int delta);
    /* The music engine's entries: an asynchronous load keeps its own copy
     * of the list. */
    KWAV_RESULT loadSubsounds(unsigned int mode, const uint32_t *list, int count);
    KWAV_RESULT unloadSubsounds(const uint32_t *list, int count);
    KWAV_RESULT loadSamples(unsigned int mode, const uint32_t *list, int count, SoundBankQueueEntry *entry);
    KWAV_RESULT unloadSamples(const uint32_t *list, int count);
    KWAV_RESULT open(unsigned int mode, KWAV_CREATESOUNDEXINFO *info, Sound **sound, SoundBankQueueEntry *entry,
                     bool firstLoad);

    /* ---- stream banks ---- */
    KWAV_RESULT createStreamInstance(uint32_t instanceMode, unsigned int mode, EventI *event, EventGroupI *group,
                                     SoundBankQueueEntry *entry);
    /* The sound to play: a sample bank's resident sound, or a free stream
     * instance fitting the mode (null and 0 while none is free; 77 when every
     * instance is busy and the reservations reached the limit). */
    KWAV_RESULT getSoundInstance(uint32_t instanceMode, Sound **sound);
    /* The same; *resident tells whether the sound is the resident one of a
     * bank in memory, and *generation is its generation, read with it. */
    KWAV_RESULT getSoundInstance(uint32_t instanceMode, Sound **sound, bool *resident, uint32_t *generation);
    KWAV_RESULT releaseSoundInstance(Sound *sound);
    /* Gives back n reservations (-1: every instance, forced). */
    KWAV_RESULT releaseStreamInstances(int count, bool force);

    /* ---- load queues (kwav_soundbankqueue.cpp) ---- */
    static KWAV_RESULT staticInit(unsigned int mode);
    static KWAV_RESULT staticRelease();
    static KWAV_RESULT queueNonblockingLoad(SoundBank *bank, uint8_t kind, EventI *event, EventGroupI *group,
                                            SampleLoadRequest *request, uint32_t streamMode, unsigned int mode,
                                            const uint32_t *list, int count);
    static KWAV_RESULT asyncCallback(int queue);
    static void completeQueuedLoad(SoundBankQueueEntry *entry, KWAV_RESULT result);
    static KWAV_RESULT freeQueueEntry(SoundBankQueueEntry *entry, KWAV_RESULT result, int queue);
    /* Whether a load of one of the banks (any load: null or 0) is queued or
     * running; with cancel every such entry's file read is cancelled. */
    static bool isQueued(SoundBank *const *banks, int count, bool cancel);
    static KWAV_RESULT waitForQueuedLoads(SoundBank *const *banks, int count);
    /* Ends the project's loads that have not started with 21. */
    static KWAV_RESULT cancelLoads(EventProjectI *project);
    /* Queue number of a load mode: thread bits 1..4, else 0. */
    static int queueOfMode(unsigned int mode);
    /* Entries waiting or running in queue q (a snapshot). */
    static unsigned int queueLength(int queue);

    /* ---- fields, in order ---- */
    bool mTracked;
    uint32_t mFlags;
    char *mName;
    char *mFileNames[2][SOUNDBANK_MAX_LANGUAGES];
    Sound *mSound;
    StreamInstance mStreamInstances;
    int32_t mStreamRefCnt;
    int32_t *mSubsoundRefCnt;
    int32_t mMaxStreams;
    char *mKey;
    EventProjectI *mProject;
    uint32_t mNumSubsounds;
    uint64_t mCheckValues[SOUNDBANK_MAX_LANGUAGES];
    LookupRef mSuffixes[SOUNDBANK_MAX_LANGUAGES];
    KWAV_OS_CRITICALSECTION *mLock;
    /* Changes, under the lock, whenever the resident sound or one of its
     * subsounds may come or go: a subsound found under a generation stays
     * that subsound while the generation stays. */
    uint32_t mResidentGeneration;

    /* ---- helpers ---- */
    KWAV_RESULT createLock();
    void lock() const;
    void unlock() const;
    uint32_t currentLanguage() const;
    const char *suffix(uint32_t language) const;
    uint64_t checkValue() const { return mCheckValues[currentLanguage()]; }
    /* The subsound list that the owner keeps for this bank; null when the
     * owner does not use the bank. */
    const uint32_t *listOf(EventI *event, EventGroupI *group, SampleLoadRequest *request) const;
    KWAV_RESULT referenceLoadedEvents(EventI *event, EventGroupI *group, SampleLoadRequest *request, bool queued);
    void dropResidentSound(bool releaseSound);
    KWAV_RESULT findPreloaded(int instance, Sound **sound) const;
    KWAV_RESULT openFromDisk(KWAV_MODE mode, KWAV_CREATESOUNDEXINFO *info, Sound **sound, SoundBankQueueEntry *entry,
                             bool firstLoad);
    void prepareInfo(KWAV_CREATESOUNDEXINFO *info, const int *list, int count) const;
};

/* Length of a subsound list up to its end mark. */
int soundBankListLength(const uint32_t *list);

} // namespace KWAV

#endif
