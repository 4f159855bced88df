/* Sample banks that the host opened itself and registered by file name: a
 * bank of that name takes the host's sound before it would open the file.
 *
 * Load-queue workers read the list of records while they open banks, so
 * registering and withdrawing first wait until no bank load is queued or
 * running; the host is the only thread that queues loads. */
#include "system/kwav_eventsystemi.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_memorykwb.h"
#include "music/kwav_musicsystemi.h"
#include "banks/kwav_soundbank.h"

#include "kwavlo_internal.h"

#include <new>
#include <string.h>

namespace KWAV
{

#define PL_LOG(flags, function, ...) evLog(flags, KWAV_HERE, function, __VA_ARGS__)

// Counts the terminating zero, so names and joined paths hold up to 255 characters. The name
// buffer in MemoryKWB must be at least this large, because preloadKWB copies up to that length
// into it.
static const unsigned int NAME_CAPACITY = 256;

KWAV_RESULT MemoryKWB::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (!tracker)
        return KWAV_OK;
    MemoryTracker::add(tracker, true, 8, (unsigned int)sizeof(*this));
    if (mSound)
    {
        // The low-level library fills one counter per kind of memory, so the array and the loop
        // below must both keep the size it expects.
        uint64_t counters[22] = {};
        kwavloSoundCountMemory(mSound, counters);
        uint64_t total = 0;
        for (int i = 0; i < 22; i++)
            total += counters[i];
        // The sum is kept in 64 bits, but the tracker takes 32, so a larger total is held at the
        // maximum instead of wrapping: 5000000000 is reported as 4294967295.
        MemoryTracker::add(tracker, true, 8, (unsigned int)(total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total));
    }
    return KWAV_OK;
}

KWAV_RESULT MemoryKWB::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mCounted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

namespace
{
/* Appends `text` to `buffer` (capacity NAME_CAPACITY), cut at the capacity. */
void appendCut(char *buffer, const char *text)
{
    unsigned int used = KWAV_String_Length(buffer);
    // One byte is kept for the terminator: with 250 characters used, up to 5 more are taken, and
    // with 255 none. The buffer must already hold a terminated string, which is why callers start
    // it zeroed.
    if (used + 1 < NAME_CAPACITY)
        KWAV_String_AppendN(buffer, text, NAME_CAPACITY - 1 - used);
    buffer[NAME_CAPACITY - 1] = 0;
}

bool hasResidentSound(SoundBank *bank)
{
    // The lock covers only this one read. The answer stays true afterwards only if no load is
    // running, which preloadKWB makes sure of by waiting first.
    bank->lock();
    bool open = bank->mSound != nullptr;
    bank->unlock();
    return open;
}

/* The first bank of a loaded project that has its sound open under that name. */
SoundBank *openBankNamed(LinkedListNode *projects, const char *filename)
{
    for (LinkedListNode *p = projects->getNext(); p != projects; p = p->getNext())
    {
        LinkedListNode *head = static_cast<EventProjectI *>(p)->getSoundBankHead();
        for (LinkedListNode *b = head->getNext(); b != head; b = b->getNext())
        {
            SoundBank *bank = static_cast<SoundBank *>(b);
            // Banks without an open sound are passed over: they will find the host's record when
            // they open, so nothing needs to be unloaded for them.
            if (hasResidentSound(bank) && bank->matchesFileName(filename))
                return bank;
        }
    }
    return nullptr;
}

/* Until the event playback brings its own immediate stop, an instance that
 * plays is stopped through its implementation. */
KWAV_RESULT stopNow(EventI *instance)
{
    // An instance that is not playing, or has no implementation, counts as stopped, so callers can
    // go through a whole list without testing each one.
    if (!(instance->getFlags() & KWAV_EVENTFLAG_PLAYING) || !instance->getEventImpl())
        return KWAV_OK;
    return instance->getEventImpl()->stop();
}

KWAV_RESULT freeSounds(EventI *instance)
{
    return instance->getEventImpl() ? instance->getEventImpl()->freeSoundResources() : KWAV_OK;
}

/* The instances of a template: the pool's instances in use for it when it is
 * a pooled simple event, else its own array. */
int instancesOf(EventI *templ, EventI **out, int capacity)
{
    int n = 0;
    if (templ->isSimple())
    {
        EventGroupI *group = templ->getEventGroupI();
        // A missing group or project leaves the pool null, and the loop then finds nothing instead
        // of failing.
        EventInstancePool *pool = group && group->getProject() ? group->getProject()->getInstancePool() : nullptr;
        for (uint32_t i = 0; pool && i < pool->getNumInstances() && n < capacity; i++)
        {
            EventI *e = pool->getInstances()[i];
            // The pool is shared by the project's events, so a slot counts only if it is in use
            // and was made from this very template.
            if (e && (e->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE) && e->getTemplate() == templ)
                out[n++] = e;
        }
        return n;
    }
    // The array may have empty slots. They are skipped, so out is filled without gaps and the
    // returned number is how many entries are valid.
    for (uint32_t i = 0; templ->getInstances() && i < templ->getNumInstances() && n < capacity; i++)
        if (templ->getInstances()[i])
            out[n++] = templ->getInstances()[i];
    return n;
}

// Takes one bank away from one template, where j is the bank's index in the template's own list.
// Samples held in memory are shared and are given back once for the template; streams are given
// back instance by instance.
KWAV_RESULT dropBankOfTemplate(EventI *templ, int j, SoundBank *bank, bool stopEvents)
{
    EventI *instances[4096];
    int n = instancesOf(templ, instances, 4096);
    if (bank->isLoadedIntoMemory())
    {
        for (int i = 0; i < n; i++)
        {
            // Each instance has to let go of its sounds before the samples under them are
            // unloaded. Stopping comes first and only on request: preloadKWB asks for it,
            // unloadKWB does not.
            KWAV_RESULT result = stopEvents ? stopNow(instances[i]) : KWAV_OK;
            if (result == KWAV_OK)
                result = freeSounds(instances[i]);
            if (result != KWAV_OK)
                return result;
        }
        KWAV_RESULT result = bank->adjustRefcnt(templ, -1);
        if (result == KWAV_OK)
            result = bank->unloadGroupSamples(templ, true);
        if (result != KWAV_OK)
            return result;
        // Cleared last, so an error on the way leaves the bank marked as loaded for this template.
        templ->setSoundBankLoaded(j, false);
        return KWAV_OK;
    }
    uint32_t *counts = templ->getStreamInstanceCounts();
    for (int i = 0; i < n; i++)
    {
        EventI *instance = instances[i];
        KWAV_RESULT result = freeSounds(instance);
        if (result != KWAV_OK)
            return result;
        // Only an instance that still has this stream bank marked as loaded has anything to give
        // back.
        if (!(bank->loadFlags() & SOUNDBANK_STREAM) || !instance->isSoundBankLoaded(j))
            continue;
        // Each word packs two 16-bit counts, and their sum is what gets released: 0x00020003 gives
        // 3 + 2 = 5.
        uint32_t word = counts ? counts[j] : 0;
        result = bank->releaseStreamInstances((int)((word & 0xFFFF) + (word >> 16)), true);
        if (result != KWAV_OK)
        {
            instance->setFlags(instance->getFlags() & ~(uint32_t)KWAV_EVENTFLAG_RELEASING);
            return result;
        }
        // Clearing the mark keeps a later pass from releasing the same streams a second time.
        instance->setSoundBankLoaded(j, false);
    }
    return KWAV_OK;
}
} // namespace

KWAV_RESULT EventSystemI::findPreloadedKWB(const char *filename, int streaminstance, Sound **sound)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!filename)
        return KWAV_ERR_BAD_ARGUMENT;
    for (LinkedListNode *n = mPreloadedBanks.getNext(); n != &mPreloadedBanks; n = n->getNext())
    {
        MemoryKWB *record = static_cast<MemoryKWB *>(n);
        // The stream instance is part of the key, so one file name can have a separate record for
        // each instance.
        if (record->mStreamInstance != streaminstance)
            continue;
        bool match = !evStrICmp(record->mFileName, filename);
        // The host may register a short name while the bank asks by full path, so the record's
        // name is also tried behind the media path. With media path "media/" the name "drums"
        // becomes "media/drums.kwb". No separator is added between the two parts.
        if (!match && mMediaPath)
        {
            char full[NAME_CAPACITY] = {0};
            appendCut(full, mMediaPath);
            appendCut(full, record->mFileName);
            if (!KWAV_String_Find(full, ".kwb"))
                appendCut(full, ".kwb");
            match = !evStrICmp(full, filename);
        }
        if (match)
        {
            // A caller that only wants to know whether a record exists can pass null.
            if (sound)
                *sound = record->mSound;
            return KWAV_OK;
        }
    }
    return KWAV_ERR_NOT_FOUND;
}

bool EventSystemI::bankMatchesPreloadName(const SoundBank *bank, const char *filename) const
{
    // The bank is tried with the name as given, then with the media path in front, since the host
    // may have registered either form.
    if (bank->matchesFileName(filename))
        return true;
    if (!mMediaPath || !filename)
        return false;
    char full[NAME_CAPACITY] = {0};
    appendCut(full, mMediaPath);
    appendCut(full, filename);
    return bank->matchesFileName(full);
}

KWAV_RESULT EventSystemI::unloadBankSamples(const char *filename, bool stopEvents)
{
    // Two passes are needed because a bank can be in use from two sides: by events, found through
    // the event table, and by the music system's players. The first error ends the work, and what
    // was dropped before it stays dropped.
    for (uint32_t id = 0; id < mEventTableCount; id++)
    {
        EventI *templ = mEventTable[id];
        // Holes and reserved slots are no events and must not be followed; templates with no
        // loaded bank have nothing to give up.
        if (!templ || templ == KWAV_EVENTTABLE_RESERVED || !templ->hasLoadedSoundBanks())
            continue;
        SoundBank **banks = templ->getSoundBanks();
        for (uint32_t j = 0; banks && j < templ->getNumSoundBanks(); j++)
        {
            if (!banks[j] || !bankMatchesPreloadName(banks[j], filename))
                continue;
            KWAV_RESULT result = dropBankOfTemplate(templ, (int)j, banks[j], stopEvents);
            if (result != KWAV_OK)
                return result;
        }
    }
    for (LinkedListNode *p = mProjects.getNext(); p != &mProjects; p = p->getNext())
    {
        LinkedListNode *head = static_cast<EventProjectI *>(p)->getSoundBankHead();
        for (LinkedListNode *b = head->getNext(); b != head; b = b->getNext())
        {
            SoundBank *bank = static_cast<SoundBank *>(b);
            if (!bankMatchesPreloadName(bank, filename) || !mMusicSystem)
                continue;
            KWAV_RESULT result = mMusicSystem->stopPlayersUsingSoundBank(bank);
            if (result != KWAV_OK)
                return result;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::preloadKWB(const char *filename, int streaminstance, Sound *sound, bool unloadprevious)
{
    if (streaminstance < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!sound || !filename)
        return KWAV_ERR_BAD_ARGUMENT;
    /* The record keeps 255 characters: a longer name could never match. */
    if (KWAV_String_Length(filename) >= NAME_CAPACITY)
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_MODE mode = 0;
    KWAV_RESULT result = sound->getMode(&mode);
    if (result != KWAV_OK)
        return result;
    // Only a streamed sound can have instances beyond 0; samples in memory are shared by all who
    // play them.
    if (streaminstance != 0 && !(mode & SOUNDBANK_STREAM))
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_SOUND_TYPE type = KWAV_SOUND_TYPE_UNKNOWN;
    result = sound->getFormat(&type, nullptr, nullptr, nullptr);
    if (result != KWAV_OK)
        return result;
    if (type != KWAV_SOUND_TYPE_KWB)
        return KWAV_ERR_UNKNOWN_FORMAT;

    // This has to come before the test for an open bank, or a load still running could open the
    // file after the test had found nothing.
    SoundBank::waitForQueuedLoads(nullptr, 0);
    if (openBankNamed(&mProjects, filename))
    {
        if (!unloadprevious)
            return KWAV_ERR_ALREADY_LOADED;
        // Sounds from the bank's earlier copy may still be playing, so their events are stopped as
        // well. If this fails, no record is made.
        result = unloadBankSamples(filename, true);
        if (result != KWAV_OK)
            return result;
    }
    void *place = evAlloc((unsigned int)sizeof(MemoryKWB), KWAV_HERE);
    if (!place)
        return KWAV_ERR_OUT_OF_MEMORY;
    // Built in memory from evAlloc, so it must be taken down by an explicit destructor call and
    // evFree, never by delete.
    MemoryKWB *record = new (place) MemoryKWB();
    KWAV_String_CopyN(record->mFileName, filename, NAME_CAPACITY - 1);
    // The record only refers to the sound and does not release it later, so the host must keep it
    // alive while it is registered.
    record->mSound = sound;
    record->mStreamInstance = streaminstance;
    record->addBefore(&mPreloadedBanks);
    kwavloSoundSetFlags(sound, KWAV_SOUNDFLAG_PRELOADED);
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::unloadKWB(const char *filename, int streaminstance)
{
    // Logged ahead of the checks so that refused calls show up too, which is why a null name has
    // to be handled here.
    PL_LOG(KWAV_LOG_INFO, "EventSystemI::unloadKWB", "%s\n", filename ? filename : "(null)");
    if (streaminstance < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!filename)
        return KWAV_ERR_BAD_ARGUMENT;
    MemoryKWB *record = nullptr;
    for (LinkedListNode *n = mPreloadedBanks.getNext(); n != &mPreloadedBanks && !record; n = n->getNext())
    {
        MemoryKWB *r = static_cast<MemoryKWB *>(n);
        // Only the name as registered is compared, without the media path, so the host must unload
        // with the same name it used to preload, apart from case.
        if (r->mStreamInstance == streaminstance && !evStrICmp(r->mFileName, filename))
            record = r;
    }
    if (!record)
        return KWAV_ERR_NOT_FOUND;
    SoundBank::waitForQueuedLoads(nullptr, 0);
    // The record is still in the list while this runs. If it fails, the registration stays whole
    // and the host can try again.
    KWAV_RESULT result = unloadBankSamples(record->mFileName, false);
    if (result != KWAV_OK)
        return result;
    record->removeNode();
    // Undoes the mark set by preloadKWB. The sound itself is not released and remains with the
    // host.
    if (record->mSound)
        kwavloSoundClearFlags(record->mSound, KWAV_SOUNDFLAG_PRELOADED);
    record->~MemoryKWB();
    evFree(record, KWAV_HERE);
    return KWAV_OK;
}

void EventSystemI::releasePreloadedBanks()
{
    // The front record is unlinked on each round until the list is empty, so no pointer to a freed
    // node is ever followed. Unlike unloadKWB, this unloads no banks and does not touch the
    // sounds.
    while (!mPreloadedBanks.isEmpty())
    {
        MemoryKWB *record = static_cast<MemoryKWB *>(mPreloadedBanks.getNext());
        /* The low-level system is gone by now, and with it the sounds. */
        record->removeNode();
        record->~MemoryKWB();
        evFree(record, KWAV_HERE);
    }
}

} // namespace KWAV
