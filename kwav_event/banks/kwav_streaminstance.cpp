/* Stream banks: one opened low-level stream per simultaneously playing sound,
 * reserved by event instances up to the bank's limit. */
#include "banks/kwav_soundbank.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_soundbankqueue.h"

#include "kwavlo_internal.h"

#include <new>
#include <string.h>

namespace KWAV
{

// Opens low-level streams for a bank and lends them to playing sounds. createStreamInstance raises
// mStreamRefCnt for each reservation and adds an opened stream to mStreamInstances when the list
// is too short. getSoundInstance then marks a fitting stream in use, and releaseSoundInstance
// clears the mark but keeps the stream open. releaseStreamInstances gives reservations back and
// closes idle streams. The count and the list are changed under the bank lock, and the count may
// run past mMaxStreams, so it is not the number of open streams.
#define SI_LOG(flags, function, ...) evLog(flags, KWAV_HERE, function, __VA_ARGS__)

/* Instance-mode bits: 2D/3D and hardware/software voices. */
static const uint32_t INSTANCE_FIT_MASK = 0x78;
static const uint32_t INSTANCE_DIM_MASK = 0x18;
// The two masks together make up INSTANCE_FIT_MASK (0x18 | 0x60 = 0x78), so one compare with it
// tests both choices.
static const uint32_t INSTANCE_VOICE_MASK = 0x60;
static const uint32_t INSTANCE_SOFTWARE = 0x40;

namespace
{
// Holds the bank's lock for a scope, so every early return in the functions below gives it back.
// The lock must exist already, which is why createStreamInstance calls createLock first.
struct BankLock
{
    explicit BankLock(const SoundBank *bank) : mBank(bank) { mBank->lock(); }
    ~BankLock() { mBank->unlock(); }
    const SoundBank *mBank;
};

// Undoes the placement new on evAlloc memory: unlink, destroy, free, in that order. It does not
// touch mSound, so the caller settles the sound first.
void freeRecord(StreamInstance *si)
{
    si->removeNode();
    si->~StreamInstance();
    evFree(si, KWAV_HERE);
}
} // namespace

/* ---- StreamInstance -------------------------------------------------------------- */

KWAV_RESULT StreamInstance::release(bool force)
{
    if (mInUse && !force)
        return KWAV_ERR_INCONSISTENT;
    // An unforced release only closes a stream that is open and idle. Otherwise it returns
    // KWAV_ERR_NOT_YET with the instance unchanged, and the caller can try again later.
    if (!force && mSound)
    {
        KWAV_OPENSTATE state = KWAV_OPENSTATE_READY;
        KWAV_RESULT result = mSound->getOpenState(&state, nullptr, nullptr);
        if (result != KWAV_OK)
            return result;
        if (state != KWAV_OPENSTATE_READY)
            return KWAV_ERR_NOT_YET;
        if (kwavloStreamBusy(mSound))
            return KWAV_ERR_NOT_YET;
    }
    if (mSound)
    {
        // The pointer is cleared before the sound is released and put back if that fails, so a
        // failed release leaves an instance that still owns its sound.
        Sound *sound = mSound;
        mSound = nullptr;
        // A preloaded sound belongs to the host; only the record goes.
        if (!(mMode & SOUNDBANK_PRELOADED))
        {
            KWAV_RESULT result = sound->release();
            if (result != KWAV_OK)
            {
                mSound = sound;
                return result;
            }
        }
        SI_LOG(KWAV_LOG_INFO, "StreamInstance::release", "released %p\n", (void *)sound);
    }
    // Frees this object, so no member may be used after it.
    freeRecord(this);
    return KWAV_OK;
}

KWAV_RESULT StreamInstance::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (!tracker)
        return KWAV_OK;
    MemoryTracker::add(tracker, true, 0x100, (unsigned int)sizeof(*this));
    // The stream's own memory is charged to the same tracker, a preloaded one included.
    if (mSound)
        return kwavloSoundMemoryUsed(mSound, tracker);
    return KWAV_OK;
}

KWAV_RESULT StreamInstance::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* ---- opening an instance ----------------------------------------------------------- */


KWAV_RESULT SoundBank::createStreamInstance(uint32_t instanceMode, unsigned int mode, EventI *event,
                                            EventGroupI *group, SoundBankQueueEntry *entry)
{
    SI_LOG(KWAV_LOG_INFO, "SoundBank::createStreamInstance", "ev=%p evmode=%d mode=%d\n", (void *)event, (int)mode,
           (int)instanceMode);
    // The event's group wins over the group passed in; the argument counts only without an event.
    if (event)
        group = event->getEventGroupI();
    if (!group)
        return KWAV_ERR_INCONSISTENT;
    KWAV_RESULT result = createLock();
    if (result != KWAV_OK)
        return result;
    {
        // This lock covers only the two quick exits and is dropped before a load is queued.
        BankLock guard(this);
        // A reservation past the limit is counted but opens nothing. With mMaxStreams 2, a third
        // call makes the count 3 and still returns KWAV_OK; the shortage shows up later in
        // getSoundInstance.
        if (mStreamRefCnt >= mMaxStreams)
        {
            SI_LOG(KWAV_LOG_INFO, "SoundBank::createStreamInstance", "m_maxstreams reached (%d)\n", mMaxStreams);
            mStreamRefCnt++;
            return KWAV_OK;
        }
        // A stream left over from an earlier reservation is used again: with 3 listed and a count
        // of 2, 3 >= 2 + 1 holds and only the count rises.
        if ((int)mStreamInstances.count() >= mStreamRefCnt + 1)
        {
            mStreamRefCnt++;
            return KWAV_OK;
        }
    }
    if (mode & KWAV_EVENT_MODE_LOAD_ASYNC)
        return queueNonblockingLoad(this, SOUNDBANK_LOAD_STREAM, event, group, nullptr, instanceMode, mode, nullptr,
                                    0);

    BankLock guard(this);
    void *place = evAlloc((unsigned int)sizeof(StreamInstance), KWAV_HERE);
    if (!place)
        return KWAV_ERR_OUT_OF_MEMORY;
    StreamInstance *si = new (place) StreamInstance();
    // The worker flag describes this call, not the stream, so it is kept out of the stored mode
    // and tested in instanceMode further down.
    si->mMode = instanceMode & ~STREAMINSTANCE_WORKER_OPEN;
    KWAV_CREATESOUNDEXINFO info;
    prepareInfo(&info, nullptr, 0);

    Sound *preloaded = nullptr;
    // The current count serves as the index of the stream to be added: with 2 reservations held,
    // preloaded sound 2 is asked for.
    if (findPreloaded(mStreamRefCnt, &preloaded) == KWAV_OK && preloaded)
    {
        KWAV_MODE m = 0;
        result = preloaded->getMode(&m);
        if (result == KWAV_OK && !(m & SOUNDBANK_STREAM))
            result = KWAV_ERR_BANK_DATA_MISMATCH;
        if (result != KWAV_OK)
        {
            freeRecord(si); /* the preloaded sound stays the host's */
            return result;
        }
        preloaded->setMode(loadFlags() | si->mMode);
        // Tells release to leave this sound to the host.
        si->mMode |= SOUNDBANK_PRELOADED;
        si->mSound = preloaded;
    }
    else
    {
        uint32_t language = currentLanguage();
        // Only the path that would open a file is refused; a preloaded stream is still accepted in
        // this mode.
        if (mode & KWAV_EVENT_MODE_NO_DISK_ACCESS)
        {
            SI_LOG(KWAV_LOG_ERROR, "SoundBank::createStreamInstance",
                   "ERROR - failed on unwanted disk access - trying to open %s\n",
                   mFileNames[0][language] ? mFileNames[0][language] : "");
            freeRecord(si);
            return KWAV_ERR_UNWANTED_ACCESS;
        }
        /* The worker's own open is a blocking one: that is what the worker is for. */
        result = openFromDisk((loadFlags() & ~(uint32_t)SOUNDBANK_PRELOADED) | si->mMode, &info, &si->mSound, entry,
                              true);
        if (result != KWAV_OK)
        {
            // A forced release copes with both outcomes of a failed open, with or without a sound
            // left in mSound.
            si->release(true);
            if (result == KWAV_ERR_NOT_FOUND)
                SI_LOG(KWAV_LOG_ERROR, "SoundBank::createStreamInstance", "createSound failed ??\n");
            else
                SI_LOG(KWAV_LOG_ERROR, "SoundBank::createStreamInstance", "createSound failed %d\n", (int)result);
            return result;
        }
    }

    // The voice bits come from the sound as it was really opened, not from the request, so later
    // fit tests compare against the facts.
    si->mMode = (si->mMode & ~INSTANCE_VOICE_MASK) | (kwavloSoundMode(si->mSound) & INSTANCE_VOICE_MASK);
    /* The bank as user data of the stream and each of its subsounds: the
     * playback finds the bank of a stream through it. */
    result = kwavloSoundTagTree(si->mSound, this);
    if (result == KWAV_OK && (instanceMode & STREAMINSTANCE_WORKER_OPEN) && !(si->mMode & SOUNDBANK_PRELOADED))
        result = kwavloStreamSetAsyncThread(si->mSound, queueOfMode(mode));
    if (result != KWAV_OK)
    {
        /* The stream is open: only a forced release gives everything back. */
        si->release(true);
        return result;
    }
    // Counting and linking come last, so a failed open leaves the count and the list as they were.
    mStreamRefCnt++;
    si->addBefore(&mStreamInstances);
    return KWAV_OK;
}

/* ---- handing instances out and back -------------------------------------------------- */

KWAV_RESULT SoundBank::getSoundInstance(uint32_t instanceMode, Sound **sound)
{
    bool resident = false;
    uint32_t generation = 0;
    return getSoundInstance(instanceMode, sound, &resident, &generation);
}

// Lends out a sound. A resident bank gives every caller the same mSound and marks nothing;
// otherwise the first free stream that fits is marked in use. resident and generation are written
// unconditionally and must not be null.
KWAV_RESULT SoundBank::getSoundInstance(uint32_t instanceMode, Sound **sound, bool *resident, uint32_t *generation)
{
    *resident = false;
    *generation = 0;
    if (!sound)
        return KWAV_ERR_BAD_ARGUMENT;
    *sound = nullptr;
    BankLock guard(this);
    if (isLoadedIntoMemory())
    {
        *sound = mSound;
        *resident = true;
        *generation = mResidentGeneration;
        return KWAV_OK;
    }
    for (LinkedListNode *n = mStreamInstances.getNext(); n != &mStreamInstances; n = n->getNext())
    {
        StreamInstance *si = static_cast<StreamInstance *>(n);
        // Two software voices may be paired even if their 2D/3D bits differ, because those can be
        // switched. Stored 0x48 and requested 0x50 fail the exact fit but share 0x40, so the
        // stream remains a candidate.
        bool software = (si->mMode & INSTANCE_SOFTWARE) && (instanceMode & INSTANCE_SOFTWARE);
        if (si->mInUse || !si->mSound)
            continue;
        if ((si->mMode & INSTANCE_FIT_MASK) != (instanceMode & INSTANCE_FIT_MASK) && !software)
            continue;
        if (software)
        {
            // The present 2D/3D bits are read from the sound, since the switch below does not
            // update si->mMode. A stream that answers KWAV_ERR_NOT_YET is passed over for the next
            // one.
            KWAV_MODE m = 0;
            KWAV_RESULT result = si->mSound->getMode(&m);
            if (result == KWAV_ERR_NOT_YET)
                continue;
            if (result != KWAV_OK)
                return result;
            if ((m & INSTANCE_DIM_MASK) != (instanceMode & INSTANCE_DIM_MASK))
            {
                result = si->mSound->setMode(instanceMode & INSTANCE_DIM_MASK);
                if (result == KWAV_ERR_NOT_YET)
                    continue;
                if (result != KWAV_OK)
                    return result;
            }
        }
        si->mInUse = 1;
        *sound = si->mSound;
        return KWAV_OK;
    }
    // Below the limit the result is KWAV_OK with a null sound, for instance while a stream is
    // still being opened. Callers must test the sound as well as the result.
    return mStreamRefCnt >= mMaxStreams ? KWAV_ERR_NO_STREAM_INSTANCE : KWAV_OK;
}

namespace
{
/* Whether the playback's sound is the instance's stream or one of its
 * subsounds (the playback selects an entry with getSubSound). The given
 * pointer is only compared: it may be anything the host passed. */
bool isOfInstance(StreamInstance *si, Sound *sound)
{
    if (!si->mSound || !sound)
        return false;
    return kwavloSoundOwns(si->mSound, sound);
}
} // namespace

KWAV_RESULT SoundBank::releaseSoundInstance(Sound *sound)
{
    // A resident sound was never marked in use, so there is nothing to hand back.
    if (isLoadedIntoMemory())
        return KWAV_OK;
    BankLock guard(this);
    for (LinkedListNode *n = mStreamInstances.getNext(); n != &mStreamInstances; n = n->getNext())
    {
        StreamInstance *si = static_cast<StreamInstance *>(n);
        if (isOfInstance(si, sound))
        {
            si->mInUse = 0;
            return KWAV_OK;
        }
    }
    SI_LOG(KWAV_LOG_ERROR, "SoundBank::releaseSoundInstance", "couldn't find sound %p in soundbank %p\n",
           (void *)sound, (void *)this);
    return KWAV_ERR_BAD_ARGUMENT;
}

// Gives back count reservations, or with -1 closes every stream, even those in use, and sets the
// count to 0. Other values of 0 or less do nothing.
KWAV_RESULT SoundBank::releaseStreamInstances(int count, bool force)
{
    SoundBank *self = this;
    if (count == -1)
    {
        // The wait comes before the lock: a queued open takes the same lock in
        // createStreamInstance and could not finish if it were held here.
        waitForQueuedLoads(&self, 1);
        BankLock guard(this);
        while (!mStreamInstances.isEmpty())
        {
            // Each successful release unlinks the first node, which is what moves this loop on.
            KWAV_RESULT result = static_cast<StreamInstance *>(mStreamInstances.getNext())->release(true);
            if (result != KWAV_OK)
                return result;
        }
        mStreamRefCnt = 0;
        return KWAV_OK;
    }
    {
        BankLock guard(this);
        if (mStreamRefCnt == 0 || count <= 0)
            return KWAV_OK;
    }
    waitForQueuedLoads(&self, 1);
    BankLock guard(this);
    // With a limit of 4 and a count of 6, the first two rounds only lower the count to 4; the
    // third is the first to close a stream.
    for (int k = 0; k < count; k++)
    {
        /* A reservation beyond the limit never got an instance. */
        if (mStreamRefCnt != 0 && mStreamRefCnt <= mMaxStreams)
        {
            StreamInstance *idle = nullptr;
            int listed = 0, used = 0;
            for (LinkedListNode *n = mStreamInstances.getNext(); n != &mStreamInstances; n = n->getNext())
            {
                StreamInstance *si = static_cast<StreamInstance *>(n);
                listed++;
                if (si->mInUse)
                    used++;
                else if (!idle)
                    idle = si;
            }
            if (idle)
            {
                // A failure stops here with this reservation still counted; those given back in
                // earlier rounds stay given back.
                KWAV_RESULT result = idle->release(force);
                if (result != KWAV_OK)
                    return result;
            }
            else
            {
                // The count still drops below, so the busy stream stays listed as a spare that
                // createStreamInstance can count again.
                SI_LOG(KWAV_LOG_ERROR, "SoundBank::releaseStreamInstances",
                       "Couldn't find a streaminstance to free! m_streamrefcnt=%d  m_maxstreams=%d\n", mStreamRefCnt,
                       mMaxStreams);
                SI_LOG(KWAV_LOG_ERROR, "SoundBank::releaseStreamInstances", "%d streaminstances in list. %d used\n",
                       listed, used);
            }
        }
        if (mStreamRefCnt > 0)
            mStreamRefCnt--;
    }
    return KWAV_OK;
}

} // namespace KWAV
