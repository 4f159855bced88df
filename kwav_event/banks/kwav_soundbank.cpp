/*
 * Keeps the subsounds of a bank file resident in one Sound and counts the uses of each. A load
 * finds the listed subsounds that are missing, opens the bank with just those, then adopts the
 * result as the resident sound or moves the pieces into the one already there; the counts rise
 * afterwards. For an unload the counts are lowered first, then entries at zero are released, and
 * the sound goes when no count is left. The sound and its count table belong together and change
 * under the bank's lock. File names must be built before a bank can be opened.
 */
#include "banks/kwav_soundbank.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_sampleloadrequest.h"
#include "system/kwav_simplemempool.h"
#include "banks/kwav_soundbankqueue.h"

#include "kwavlo_internal.h"

#include <string.h>

namespace KWAV
{

#define SB_LOG(flags, function, ...) evLog(flags, KWAV_HERE, function, __VA_ARGS__)

static const char EMPTY_SUFFIX[] = "";

static_assert(sizeof(KWAV_EVENT_SOUNDBANKINFO) == 288, "the public bank record keeps its layout");

/* Mode bits of every bank open: a bank format hint, and the stream hint
 * that the event init flags may turn off. */
static const KWAV_MODE BANK_OPEN_MODE = 0x02;
static const KWAV_MODE BANK_OPEN_HINT = 0x08000000;

// The terminator is not counted: {3, 8, SOUNDBANK_LIST_END} gives 2, and a null list gives 0.
int soundBankListLength(const uint32_t *list)
{
    int n = 0;
    if (list)
        while (list[n] != SOUNDBANK_LIST_END)
            n++;
    return n;
}

// A new bank has neither a lock nor file names; buildFileNames makes both. The stream limit of 10
// holds until a bank record replaces it.
SoundBank::SoundBank()
    : mTracked(false), mFlags(0), mName(nullptr), mSound(nullptr), mStreamRefCnt(0), mSubsoundRefCnt(nullptr),
      mMaxStreams(10), mKey(nullptr), mProject(nullptr), mNumSubsounds(0), mLock(nullptr), mResidentGeneration(0)
{
    memset(mFileNames, 0, sizeof(mFileNames));
    memset(mCheckValues, 0, sizeof(mCheckValues));
    for (int i = 0; i < SOUNDBANK_MAX_LANGUAGES; i++)
        mSuffixes[i].set((void *)EMPTY_SUFFIX);
}

// Frees nothing. release() gives back the sound, names, key and lock, and has to run before the
// destructor.
SoundBank::~SoundBank()
{
}

/* ---- lock and small helpers ---------------------------------------------- */

KWAV_RESULT SoundBank::createLock()
{
    // Repeated calls keep the first lock; a new one would shut out nobody while a thread still
    // holds the old one.
    if (mLock)
        return KWAV_OK;
    return KWAV_OS_CriticalSection_Create(&mLock, 0);
}

void SoundBank::lock() const
{
    // Without a lock this does nothing, so a bank may be used by only one thread until
    // createLock() has run.
    if (mLock)
        KWAV_OS_CriticalSection_Enter(mLock);
}

void SoundBank::unlock() const
{
    if (mLock)
        KWAV_OS_CriticalSection_Leave(mLock);
}

namespace
{
// Holds the bank's lock for a scope. Methods nest it: loadGroupSamples keeps it while loadSamples
// and adjustRefcnt enter it again, so the same thread must be able to enter it repeatedly.
struct BankLock
{
    explicit BankLock(const SoundBank *bank) : mBank(bank) { mBank->lock(); }
    ~BankLock() { mBank->unlock(); }
    const SoundBank *mBank;
};

/* Releases a sound on every return that does not take it over. */
struct SoundAutoRelease
{
    explicit SoundAutoRelease(Sound *sound) : mSound(sound) {}
    ~SoundAutoRelease()
    {
        if (mSound)
            mSound->release();
    }
    // To be called once another owner has the sound; the destructor then leaves it alone.
    void dismiss() { mSound = nullptr; }
    Sound *mSound;
};

void setPreloaded(SoundBank *bank, bool on)
{
    /* Host readers test the kind bits of this word while a worker opens. */
    if (on)
        __atomic_fetch_or(&bank->mFlags, (uint32_t)SOUNDBANK_PRELOADED, __ATOMIC_ACQ_REL);
    else
        __atomic_fetch_and(&bank->mFlags, ~(uint32_t)SOUNDBANK_PRELOADED, __ATOMIC_ACQ_REL);
}
} // namespace

// The result is used unchecked as a subscript of the name tables, so a bank without a project or a
// language beyond the tables falls back to 0.
uint32_t SoundBank::currentLanguage() const
{
    uint32_t language = mProject ? mProject->getCurrentLanguage() : 0;
    return language < (uint32_t)SOUNDBANK_MAX_LANGUAGES ? language : 0;
}

const char *SoundBank::suffix(uint32_t language) const
{
    // Callers get a usable string in every case: an index out of range and an unset slot both give
    // the empty suffix.
    const char *s = language < (uint32_t)SOUNDBANK_MAX_LANGUAGES ? (const char *)mSuffixes[language].get() : nullptr;
    return s ? s : EMPTY_SUFFIX;
}

/* ---- file names ------------------------------------------------------------ */

KWAV_RESULT SoundBank::buildFileName(const char *prefix, const char *name, const char *suffix, char **out)
{
    *out = nullptr;
    unsigned int prefixLength = prefix ? KWAV_String_Length(prefix) : 0;
    unsigned int nameLength = name ? KWAV_String_Length(name) : 0;
    unsigned int suffixLength = suffix ? KWAV_String_Length(suffix) : 0;
    // Four characters of extension and the terminator make the 5. For "sfx/", "guns" and "_en"
    // that is 4 + 4 + 3 + 5 = 16 bytes, exactly what "sfx/guns_en.kwb" needs.
    char *buffer = (char *)evAlloc(prefixLength + nameLength + suffixLength + 5, KWAV_HERE);
    if (!buffer)
        return KWAV_ERR_OUT_OF_MEMORY;
    buffer[0] = 0;
    if (prefix)
        KWAV_String_Append(buffer, prefix);
    if (name)
        KWAV_String_Append(buffer, name);
    if (suffix)
        KWAV_String_Append(buffer, suffix);
    KWAV_String_Append(buffer, ".kwb");
    /* Only the bank's own part changes case: the prefix is a path on disk. */
    uint32_t initFlags = gEventSystem ? gEventSystem->mEventInitFlags : 0;
    // Name, suffix and extension all change, and upper case wins when both flags are set.
    if (initFlags & KWAV_INIT_UPPERCASE_BANKNAMES)
        KWAV_String_ToUpper(buffer + prefixLength);
    else if (initFlags & KWAV_INIT_LOWERCASE_BANKNAMES)
        KWAV_String_ToLower(buffer + prefixLength);
    *out = buffer;
    return KWAV_OK;
}

/* With secondFirst (the project file has a directory) variant 0 is the second
 * prefix (media path + project directory) and variant 1 the first (media
 * path); otherwise variant 0 is the first prefix and variant 1 the second
 * (an empty one: the bare name). Names exist for the project's languages. */
KWAV_RESULT SoundBank::buildFileNames(const char *prefix1, const char *prefix2, bool secondFirst)
{
    // The lock is made along with the names, and without a lock no name is built.
    KWAV_RESULT result = createLock();
    if (result != KWAV_OK)
        return result;
    /* Language 0 always has its names, also in a project that lists none. */
    uint32_t languages = mProject ? mProject->getNumLanguages() : 1;
    if (languages == 0)
        languages = 1;
    if (languages > (uint32_t)SOUNDBANK_MAX_LANGUAGES)
        languages = SOUNDBANK_MAX_LANGUAGES;
    // The first prefix moves to variant 1 only if a second one exists to fill variant 0; otherwise
    // the lookups would find variant 0 empty.
    int first = (prefix2 && secondFirst) ? 1 : 0;
    for (uint32_t i = 0; i < languages; i++)
    {
        // Names can be rebuilt. buildFileName clears the slot before it allocates, so a failure
        // leaves null there and not the freed pointer.
        if (mFileNames[first][i])
            evFree(mFileNames[first][i], KWAV_HERE);
        result = buildFileName(prefix1, mName, suffix(i), &mFileNames[first][i]);
        if (result != KWAV_OK)
            return result;
    }
    if (!prefix2)
        return KWAV_OK;
    // Lookups try variant 0 first. With prefixes "media/" and "media/proj/" and secondFirst set,
    // "media/proj/guns.kwb" is tried before "media/guns.kwb".
    int second = secondFirst ? 0 : 1;
    for (uint32_t i = 0; i < languages; i++)
    {
        if (mFileNames[second][i])
            evFree(mFileNames[second][i], KWAV_HERE);
        result = buildFileName(prefix2, mName, suffix(i), &mFileNames[second][i]);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Compares with both variants of the current language, ignoring case; names of other languages do
// not match.
bool SoundBank::matchesFileName(const char *name) const
{
    if (!name)
        return false;
    uint32_t language = currentLanguage();
    for (int v = 0; v < 2; v++)
    {
        const char *own = mFileNames[v][language];
        if (own && !evStrICmp(own, name))
            return true;
    }
    return false;
}

/* ---- opening the bank file --------------------------------------------------- */

void SoundBank::prepareInfo(KWAV_CREATESOUNDEXINFO *info, const int *list, int count) const
{
    // Fields not set below stay zero. The list and the key are stored as pointers, so both must
    // stay alive until the open has returned.
    memset(info, 0, sizeof(*info));
    info->cbsize = (int)sizeof(*info);
    info->inclusionlist = list;
    info->inclusionlistnum = count;
    info->encryptionkey = mKey;
    info->suggestedsoundtype = KWAV_SOUND_TYPE_KWB;
}

// Asks the event system for a sound that the host has loaded under one of the bank's names. When
// neither variant is found the result of the last lookup is returned.
KWAV_RESULT SoundBank::findPreloaded(int instance, Sound **sound) const
{
    *sound = nullptr;
    if (!gEventSystem)
        return KWAV_ERR_NOT_INITIALISED;
    uint32_t language = currentLanguage();
    KWAV_RESULT result = KWAV_ERR_NOT_FOUND;
    for (int v = 0; v < 2 && result != KWAV_OK; v++)
        if (mFileNames[v][language])
            result = gEventSystem->findPreloadedKWB(mFileNames[v][language], instance, sound);
    return result;
}

KWAV_RESULT SoundBank::openFromDisk(KWAV_MODE mode, KWAV_CREATESOUNDEXINFO *info, Sound **sound,
                                    SoundBankQueueEntry *entry, bool firstLoad)
{
    if (!gEventSystem || !gEventSystem->mSystem)
        return KWAV_ERR_NOT_INITIALISED;
    System *system = gEventSystem->mSystem;
    unsigned int bufferSize = 0;
    KWAV_TIMEUNIT bufferUnit = KWAV_TIMEUNIT_RAWBYTES;
    system->getStreamBufferSize(&bufferSize, &bufferUnit);
    if (!(gEventSystem->mEventInitFlags & KWAV_INIT_STREAM_MODEFLAG_OFF))
        mode |= BANK_OPEN_HINT;
    mode |= BANK_OPEN_MODE;
    uint32_t language = currentLanguage();
    KWAV_RESULT result = KWAV_ERR_NOT_FOUND;
    // Only a missing file leads to the second variant. Any other error ends the loop, so that it
    // is reported and not hidden by a later "not found".
    for (int v = 0; v < 2 && result == KWAV_ERR_NOT_FOUND; v++)
    {
        if (!mFileNames[v][language])
            continue;
        *sound = nullptr;
        // A queued load passes the file slot of its entry, a direct load null.
        result = kwavloCreateSound(system, mFileNames[v][language], mode, bufferSize, bufferUnit, info,
                                   entry ? &entry->mFile : nullptr, firstLoad, sound);
    }
    return result;
}

// Prefers a sound preloaded by the host and goes to disk only without one. On success the
// SOUNDBANK_PRELOADED flag tells who owns the sound: set for the host, clear for the bank.
KWAV_RESULT SoundBank::open(unsigned int mode, KWAV_CREATESOUNDEXINFO *info, Sound **sound,
                            SoundBankQueueEntry *entry, bool firstLoad)
{
    *sound = nullptr;
    Sound *found = nullptr;
    uint64_t expected = checkValue();
    if (findPreloaded(0, &found) == KWAV_OK && found)
    {
        uint64_t actual = 0;
        kwavloSoundCheckValue(found, &actual);
        // An expected value of 0 means that the project gave none, and then any file is accepted.
        if (expected && expected != actual)
            return KWAV_ERR_BANK_DATA_MISMATCH;
        KWAV_MODE foundMode = 0;
        KWAV_RESULT result = found->getMode(&foundMode);
        if (result != KWAV_OK)
            return result;
        // A sound opened as a stream cannot serve as the resident sound of an in-memory bank.
        if (foundMode & SOUNDBANK_STREAM)
            return KWAV_ERR_BANK_DATA_MISMATCH;
        setPreloaded(this, true);
        found->setMode(loadFlags());
        *sound = found;
        return KWAV_OK;
    }
    // Tested after the preloaded lookup, so a preloaded bank still loads when disk access is
    // forbidden.
    if (mode & KWAV_EVENT_MODE_NO_DISK_ACCESS)
        return KWAV_ERR_UNWANTED_ACCESS;
    // Cleared before the file is opened: a flag left from an earlier preloaded sound would make
    // loadSamples treat this one as the host's and never release it.
    setPreloaded(this, false);
    KWAV_RESULT result = openFromDisk(loadFlags(), info, sound, entry, firstLoad);
    if (result != KWAV_OK)
        return result;
    uint64_t actual = 0;
    kwavloSoundCheckValue(*sound, &actual);
    // The caller gets no sound with an error, so the one just opened has to be released here.
    if (expected && expected != actual)
    {
        (*sound)->release();
        *sound = nullptr;
        return KWAV_ERR_BANK_DATA_MISMATCH;
    }
    return KWAV_OK;
}

/* ---- loading subsounds ------------------------------------------------------- */

namespace
{
/* Fetches subsound `index` of `sound`; a missing one is an inconsistency. */
KWAV_RESULT fetchSubSound(Sound *sound, int index, Sound **sub)
{
    KWAV_RESULT result = sound->getSubSound(index, sub);
    if (result != KWAV_OK)
        return result;
    // The call can succeed and still deliver null for an entry that is not loaded.
    if (!*sub)
    {
        SB_LOG(KWAV_LOG_ERROR, "SoundBank::loadSamples", "getSubSound failed : entry %d\n", index);
        return KWAV_ERR_INCONSISTENT;
    }
    return KWAV_OK;
}

/* Moves subsound `index` of the temporary sound into the resident one. */
KWAV_RESULT moveSubSound(Sound *from, Sound *to, int index)
{
    Sound *sub = nullptr;
    KWAV_RESULT result = fetchSubSound(from, index, &sub);
    if (result != KWAV_OK)
        return result;
    // Detached first, so that releasing the temporary sound later does not take the subsound with
    // it.
    result = from->setSubSound(index, nullptr);
    if (result != KWAV_OK)
        return result;
    result = kwavloSoundBindToDecoder(sub, to);
    if (result == KWAV_OK)
    {
        // The mark stays on after the move; loadSamples clears it when all subsounds have arrived.
        kwavloSoundSetFlags(sub, KWAV_SOUNDFLAG_BEINGMOVED);
        result = to->setSubSound(index, sub);
    }
    if (result != KWAV_OK)
        sub->release(); /* detached from both: nobody else would free it */
    return result;
}
} // namespace

// Makes the listed subsounds resident without counting a use of them; the callers raise the counts
// afterwards. The list ends at its terminator or after count entries, whichever comes first.
KWAV_RESULT SoundBank::loadSamples(unsigned int mode, const uint32_t *list, int count, SoundBankQueueEntry *entry)
{
    BankLock guard(this);
    if (count <= 0 || !list)
        return KWAV_OK;
    // Sized for the worst case, in which no listed subsound is resident yet.
    int *missing = (int *)evAlloc((unsigned int)count * (unsigned int)sizeof(int), KWAV_HERE);
    if (!missing)
        return KWAV_ERR_OUT_OF_MEMORY;
    struct Free
    {
        int *p;
        ~Free() { evFree(p, KWAV_HERE); }
    } freeMissing{missing};

    int numMissing = 0;
    for (int i = 0; i < count; i++)
    {
        uint32_t index = list[i];
        if (index == SOUNDBANK_LIST_END)
            break;
        // Subsounds are addressed by int from here on, and a larger index would turn negative.
        if (index > 0x7FFFFFFFu)
            return KWAV_ERR_BAD_ARGUMENT;
        if (mSound)
        {
            Sound *sub = nullptr;
            KWAV_RESULT result = mSound->getSubSound((int)index, &sub);
            if (result != KWAV_OK)
                return result;
            // A non-null entry is resident already and is not read from the file again.
            if (sub)
                continue;
        }
        // A duplicate would be moved twice, and the second move would find the slot of the
        // temporary sound empty and fail. With 7 resident, the list {4, 4, 7} leaves only 4 as
        // missing.
        bool seen = false;
        for (int j = 0; j < numMissing && !seen; j++)
            seen = missing[j] == (int)index;
        if (!seen)
            missing[numMissing++] = (int)index;
    }
    if (!numMissing)
        return KWAV_OK;
    /* From here on subsounds come, move or the resident sound changes. */
    mResidentGeneration++;

    KWAV_CREATESOUNDEXINFO info;
    prepareInfo(&info, missing, numMissing);
    Sound *loaded = nullptr;
    // The last argument marks a first load, one without a resident sound to move into.
    KWAV_RESULT result = open(mode, &info, &loaded, entry, mSound == nullptr);
    if (result != KWAV_OK)
        return result;
    /* A preloaded sound stays the host's whatever happens. */
    bool preloaded = (loadFlags() & SOUNDBANK_PRELOADED) != 0;
    // Covers the error returns below, which would otherwise leak the bank's own sound.
    SoundAutoRelease holder(preloaded ? nullptr : loaded);

    if (!mSound)
    {
        int numSubs = 0;
        result = loaded->getNumSubSounds(&numSubs);
        if (result != KWAV_OK)
            return result;
        // A table of the right size is kept, but its counts belonged to an earlier sound and start
        // again at 0.
        if (mSubsoundRefCnt && mNumSubsounds == (uint32_t)numSubs)
            memset(mSubsoundRefCnt, 0, mNumSubsounds * sizeof(int32_t));
        else
        {
            if (mSubsoundRefCnt)
                evFree(mSubsoundRefCnt, KWAV_HERE);
            // Zeroed before the allocation: should that fail, there is neither a table nor an
            // index that passes the range checks.
            mNumSubsounds = 0;
            // One count for each subsound of the bank, not for each listed one, because the lists
            // hold bank indices. A bank of 50 loaded with {4, 9} gets 50 counts.
            mSubsoundRefCnt = numSubs > 0 ? (int32_t *)evCalloc((unsigned int)numSubs * 4u, KWAV_HERE)
                                          : nullptr;
            if (numSubs > 0 && !mSubsoundRefCnt)
                return KWAV_ERR_OUT_OF_MEMORY;
            mNumSubsounds = (uint32_t)numSubs;
        }
        holder.dismiss();
        mSound = loaded;
        return KWAV_OK;
    }

    // A preloaded lookup can return the sound that is resident already, and then there is nothing
    // to move.
    if (loaded != mSound)
    {
        for (int i = 0; i < numMissing; i++)
        {
            result = moveSubSound(loaded, mSound, missing[i]);
            if (result != KWAV_OK)
                return result;
        }
        // The size is carried over while the temporary sound still exists.
        kwavloSoundAddSizeCount(mSound, loaded);
        // The explicit release below reports its error, which the holder could not; with the
        // holder still active the sound would be released twice.
        holder.dismiss();
        if (!preloaded)
        {
            result = loaded->release();
            if (result != KWAV_OK)
                return result;
        }
    }
    // A separate pass, so the marks go only after every move has succeeded and the temporary sound
    // is gone.
    for (int i = 0; i < numMissing; i++)
    {
        Sound *sub = nullptr;
        result = fetchSubSound(mSound, missing[i], &sub);
        if (result != KWAV_OK)
            return result;
        kwavloSoundClearFlags(sub, KWAV_SOUNDFLAG_BEINGMOVED);
    }
    return KWAV_OK;
}

// The first non-null argument decides, in the order event, group, request. Null means that this
// bank is not among the banks of that user.
const uint32_t *SoundBank::listOf(EventI *event, EventGroupI *group, SampleLoadRequest *request) const
{
    if (event)
    {
        int index = event->getSoundBankIndex(this);
        uint32_t **lists = event->getSubsoundLists();
        return (index >= 0 && lists) ? lists[index] : nullptr;
    }
    if (group)
    {
        SoundBank **banks = group->getSoundBanks();
        uint32_t **lists = group->getSubsoundLists();
        for (int i = 0; banks && lists && i < group->getNumSoundBanks(); i++)
            if (banks[i] == this)
                return lists[i];
        return nullptr;
    }
    if (request)
    {
        int index = request->indexOfBank(this);
        return index >= 0 ? request->mSubsoundLists[index] : nullptr;
    }
    return nullptr;
}

namespace
{
/* The references of an event whose load of the bank was pending. */
KWAV_RESULT referenceIfPending(SoundBank *bank, EventI *e)
{
    // Clearing the pending mark together with the +1 makes a repeated call harmless: the second
    // one finds no mark and adds nothing.
    int index = e->getSoundBankIndex(bank);
    if (index < 0 || !e->isSoundBankLoadPending(index))
        return KWAV_OK;
    KWAV_RESULT result = bank->adjustRefcnt(e, +1);
    if (result == KWAV_OK)
        e->setSoundBankLoadPending(index, false);
    return result;
}
} // namespace

/* References of the events whose load of this bank was pending. */
KWAV_RESULT SoundBank::referenceLoadedEvents(EventI *event, EventGroupI *group, SampleLoadRequest *request,
                                            bool queued)
{
    if (event)
    {
        // The pending mark is kept on the template, so an instance is traced back to it.
        EventI *owner = event->isInstance() ? event->getTemplate() : event;
        /* A queued load references its event only while it still waits: a
         * group's or a request's load of the same bank that ran first has
         * taken the references already, and a second +1 would never be
         * given back. */
        if (queued)
            return referenceIfPending(this, owner);
        // A direct load of an event counts whether or not a mark was set, since each such call
        // stands for one use.
        KWAV_RESULT result = adjustRefcnt(event, +1);
        owner->setSoundBankLoadPending(owner->getSoundBankIndex(this), false);
        return result;
    }
    if (group)
    {
        LinkedListNode *events = group->getEventHead();
        for (LinkedListNode *n = events->getNext(); n != events; n = n->getNext())
        {
            KWAV_RESULT result = referenceIfPending(this, static_cast<EventI *>(n));
            if (result != KWAV_OK)
                return result;
        }
        return KWAV_OK;
    }
    // Only the events still marked pending are counted, and those that do not use this bank are
    // passed over.
    for (int i = 0; request && i < request->mNumEvents; i++)
    {
        KWAV_RESULT result = referenceIfPending(this, request->mEvents[i]);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Loads the bank for an event, a group or a request and then references the events concerned. A
// non-null entry means that the call carries out a queued load.
KWAV_RESULT SoundBank::loadGroupSamples(unsigned int mode, EventI *event, EventGroupI *group,
                                        SampleLoadRequest *request, SoundBankQueueEntry *entry)
{
    // An event brings its own group, which replaces the one passed in.
    if (event)
        group = event->getEventGroupI();
    if (!group && !request)
        return KWAV_ERR_INCONSISTENT;
    if (!isLoadedIntoMemory())
        return KWAV_OK;
    /* Made here on the host thread when the fix-up did not make it, never
     * first on a worker. */
    KWAV_RESULT result = createLock();
    if (result != KWAV_OK)
        return result;
    // The queue gets everything needed to repeat this call. Loading and reference counts happen
    // when the entry runs, so success here means queued, not loaded.
    if (mode & KWAV_EVENT_MODE_LOAD_ASYNC)
        return queueNonblockingLoad(this, SOUNDBANK_LOAD_SAMPLES, event, group, request, 0, mode, nullptr, 0);
    BankLock guard(this);
    /* The event's own list, else the group's, else the request's. */
    const uint32_t *list = listOf(event, event ? nullptr : group, (event || group) ? nullptr : request);
    if (!list)
        return KWAV_ERR_BAD_ARGUMENT;
    result = loadSamples(mode, list, soundBankListLength(list), entry);
    if (result != KWAV_OK)
        return result;
    // The counts rise only after the load has succeeded, and under the same hold of the lock, so
    // no unload can slip in between and drop the new subsounds.
    return referenceLoadedEvents(event, event ? nullptr : group, (event || group) ? nullptr : request, entry != nullptr);
}

// Loads by a plain list, for users without an event. Each occurrence counts, so {4, 4} loads
// subsound 4 once but adds 2 to its count; unloadSubsounds has to be given the same list.
KWAV_RESULT SoundBank::loadSubsounds(unsigned int mode, const uint32_t *list, int count)
{
    KWAV_RESULT result = createLock();
    if (result != KWAV_OK)
        return result;
    if (mode & KWAV_EVENT_MODE_LOAD_ASYNC)
        return queueNonblockingLoad(this, SOUNDBANK_LOAD_SAMPLES, nullptr, nullptr, nullptr, 0, mode, list, count);
    BankLock guard(this);
    result = loadSamples(mode, list, count, nullptr);
    if (result != KWAV_OK)
        return result;
    return adjustRefcnt(list, count, +1);
}

// The counts go down first, because unloadSamples releases only subsounds that have reached 0.
KWAV_RESULT SoundBank::unloadSubsounds(const uint32_t *list, int count)
{
    adjustRefcnt(list, count, -1);
    return unloadSamples(list, count);
}

/* ---- reference counts ---------------------------------------------------------- */

KWAV_RESULT SoundBank::adjustRefcnt(EventI *event, int delta)
{
    // No event, or an event that does not use this bank, is a success with nothing counted.
    if (!event)
        return KWAV_OK;
    const uint32_t *list = listOf(event, nullptr, nullptr);
    if (!list)
        return KWAV_OK;
    return adjustRefcnt(list, soundBankListLength(list), delta);
}

KWAV_RESULT SoundBank::adjustRefcnt(const uint32_t *list, int count, int delta)
{
    BankLock guard(this);
    // Without a resident sound there is no table. The call is logged but not treated as an error.
    if (!mSubsoundRefCnt)
    {
        SB_LOG(KWAV_LOG_ERROR, "SoundBank::adjustRefcnt", "soundbank %p  !m_subsoundrefcnt\n", (void *)this);
        return KWAV_OK;
    }
    bool negative = false;
    /* Indices come from the project file and the music data: one past the
     * bank's table would write outside the counts. */
    for (int i = 0; list && i < count && list[i] != SOUNDBANK_LIST_END; i++)
    {
        if (list[i] >= mNumSubsounds)
            continue;
        int32_t &c = mSubsoundRefCnt[list[i]];
        c += delta;
        // Clamped to 0, since a negative count would read as still referenced and keep the sound
        // resident for good. A count of 0 with delta -1 stays 0, and the loop goes on with the
        // rest of the list.
        if (c < 0)
        {
            c = 0;
            negative = true;
        }
    }
    if (negative)
        SB_LOG(KWAV_LOG_ERROR, "SoundBank::adjustRefcnt", "m_subsoundrefcnt < 0 !!!\n");
    return KWAV_OK;
}

/* ---- unloading ------------------------------------------------------------------ */

void SoundBank::dropResidentSound(bool releaseSound)
{
    // The generation changes on every drop, even without a sound, so a value noted earlier no
    // longer matches.
    mResidentGeneration++;
    // Callers pass false for a sound that belongs to the host or that they have released
    // themselves; the pointer is forgotten either way.
    if (mSound && releaseSound)
        mSound->release();
    mSound = nullptr;
    // The counts describe the dropped sound only, so the table goes with it and the next load
    // builds a new one.
    if (mSubsoundRefCnt)
        evFree(mSubsoundRefCnt, KWAV_HERE);
    mSubsoundRefCnt = nullptr;
    mNumSubsounds = 0;
}

namespace
{
/* Releases the listed subsounds whose count is 0. */
KWAV_RESULT releaseUnreferenced(SoundBank *bank, const uint32_t *list, int count)
{
    Sound *resident = bank->mSound;
    if (!resident)
        return KWAV_ERR_INCONSISTENT;
    bank->mResidentGeneration++;
    for (int i = 0; i < count && list[i] != SOUNDBANK_LIST_END; i++)
    {
        // Needs the count table, which both callers check beforehand. Indices beyond it and
        // subsounds still in use are skipped.
        if (list[i] >= bank->mNumSubsounds || bank->mSubsoundRefCnt[list[i]] != 0)
            continue;
        KWAV_RESULT result = kwavloSoundReleaseSubSound(resident, (int)list[i]);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Without a table nothing counts as referenced, which lets the unloads drop the sound.
bool anyReferenced(const SoundBank *bank)
{
    for (uint32_t i = 0; bank->mSubsoundRefCnt && i < bank->mNumSubsounds; i++)
        if (bank->mSubsoundRefCnt[i])
            return true;
    return false;
}
} // namespace

// Releases what the event no longer needs and drops the whole sound when no count is left. The
// counts must have been lowered before; this method does not change them.
KWAV_RESULT SoundBank::unloadGroupSamples(EventI *event, bool releaseSound)
{
    // A preloaded sound stays the host's: its subsounds are not released, and the bank only
    // forgets the pointer.
    if (loadFlags() & SOUNDBANK_PRELOADED)
        releaseSound = false;
    if (releaseSound)
    {
        SoundBank *self = this;
        // Waits before taking the lock. A running load needs that lock, so waiting while holding
        // it would never end.
        waitForQueuedLoads(&self, 1);
    }
    BankLock guard(this);
    if (!mSound)
        return KWAV_OK;
    if (releaseSound && event)
    {
        if (!mSubsoundRefCnt)
            return KWAV_ERR_INCONSISTENT;
        const uint32_t *list = listOf(event, nullptr, nullptr);
        if (!list)
            return KWAV_ERR_BAD_ARGUMENT;
        KWAV_RESULT result = releaseUnreferenced(this, list, soundBankListLength(list));
        if (result != KWAV_OK)
            return result;
    }
    int numSubs = 0;
    KWAV_RESULT result = mSound->getNumSubSounds(&numSubs);
    if (result != KWAV_OK)
        return result;
    // Other users keep the sound and the table alive; only the subsounds released above are gone.
    if (anyReferenced(this))
        return KWAV_OK;
    if (releaseSound)
    {
        // Released here and not by dropResidentSound, so that a failure is returned with the
        // pointer and the counts still in place.
        result = mSound->release();
        if (result != KWAV_OK)
            return result;
        mSound = nullptr;
    }
    dropResidentSound(false);
    return KWAV_OK;
}

// The counterpart of unloadGroupSamples for a plain list. Here too the counts must be lowered
// before the call.
KWAV_RESULT SoundBank::unloadSamples(const uint32_t *list, int count)
{
    bool preloaded = (loadFlags() & SOUNDBANK_PRELOADED) != 0;
    if (!preloaded)
    {
        SoundBank *self = this;
        // As in unloadGroupSamples, the wait comes before the lock that the loads need.
        waitForQueuedLoads(&self, 1);
    }
    BankLock guard(this);
    if (!mSound)
        return KWAV_OK;
    if (!preloaded)
    {
        if (!mSubsoundRefCnt)
            return KWAV_ERR_INCONSISTENT;
        KWAV_RESULT result = releaseUnreferenced(this, list, count);
        if (result != KWAV_OK)
            return result;
    }
    if (anyReferenced(this))
        return KWAV_OK;
    // Also reached for a preloaded sound, which is then only forgotten.
    dropResidentSound(!preloaded);
    return KWAV_OK;
}

/* ---- information, memory, release ----------------------------------------------- */

KWAV_RESULT SoundBank::getInfo(KWAV_EVENT_SOUNDBANKINFO *info)
{
    if (!info)
        return KWAV_ERR_BAD_ARGUMENT;
    memset(info->name, 0, sizeof(info->name));
    KWAV_String_CopyN(info->name, mName ? mName : "", sizeof(info->name) - 1);
    // Name and suffix share one field: the suffix starts where the name ends and gets the room
    // that is left, less the last byte for the terminator.
    unsigned int used = KWAV_String_Length(info->name);
    KWAV_String_CopyN(info->name + used, suffix(currentLanguage()), (unsigned int)sizeof(info->name) - 1 - used);
    info->name[sizeof(info->name) - 1] = 0;

    BankLock guard(this);
    uint32_t flags = loadFlags();
    info->streamrefcnt = mStreamRefCnt;
    info->maxstreams = mMaxStreams;
    // Streamed banks give 0, compressed ones 1 and all others 2; the stream bit wins if both are
    // set.
    info->type = (flags & SOUNDBANK_STREAM) ? 0 : (flags & SOUNDBANK_COMPRESSED) ? 1 : 2;
    info->samplerefcnt = 0;
    info->numstreams = 0;
    info->streamsinuse = 0;
    info->streammemory = 0;
    info->samplememory = 0;
    if (mSound && mSubsoundRefCnt)
    {
        int numSubs = 0;
        KWAV_RESULT result = mSound->getNumSubSounds(&numSubs);
        if (result != KWAV_OK)
            return result;
        // The sum over all subsounds, so counts of {2, 0, 1} report 3. Both bounds apply because
        // the table may differ in size from the sound.
        for (int i = 0; i < numSubs && (uint32_t)i < mNumSubsounds; i++)
            info->samplerefcnt += mSubsoundRefCnt[i];
    }
    for (LinkedListNode *n = mStreamInstances.getNext(); n != &mStreamInstances; n = n->getNext())
    {
        StreamInstance *si = static_cast<StreamInstance *>(n);
        info->numstreams++;
        if (si->mInUse)
            info->streamsinuse++;
        if (si->mSound)
        {
            unsigned int bytes = 0;
            KWAV_RESULT result = si->mSound->getMemoryInfo(0xFFFFFFFFu, 0xFFFFFFFFu, &bytes, nullptr);
            if (result != KWAV_OK)
                return result;
            // Stream memory adds up over all instances that have a sound, whether in use or idle.
            info->streammemory += bytes;
        }
    }
    if (mSound)
    {
        unsigned int bytes = 0;
        KWAV_RESULT result = mSound->getMemoryInfo(0xFFFFFFFFu, 0xFFFFFFFFu, &bytes, nullptr);
        if (result != KWAV_OK)
            return result;
        info->samplememory = bytes;
    }
    return KWAV_OK;
}

KWAV_RESULT SoundBank::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (!tracker)
    {
        /* A new pass: the instances forget that they were counted. */
        for (LinkedListNode *n = mStreamInstances.getNext(); n != &mStreamInstances; n = n->getNext())
            static_cast<StreamInstance *>(n)->getMemoryUsed(nullptr);
        return KWAV_OK;
    }
    // Strings are counted with their terminator.
    if (mName)
        MemoryTracker::add(tracker, false, 2, KWAV_String_Length(mName) + 1);
    for (int v = 0; v < 2; v++)
        for (int i = 0; i < SOUNDBANK_MAX_LANGUAGES; i++)
            if (mFileNames[v][i])
                MemoryTracker::add(tracker, false, 2, KWAV_String_Length(mFileNames[v][i]) + 1);
    if (mKey)
        MemoryTracker::add(tracker, false, 2, KWAV_String_Length(mKey) + 1);
    // Taken before the resident sound, the stream list and the counts are read, which a load on
    // another thread may change.
    BankLock guard(this);
    if (mSound)
    {
        KWAV_RESULT result = kwavloSoundMemoryUsed(mSound, tracker);
        if (result != KWAV_OK)
            return result;
    }
    for (LinkedListNode *n = mStreamInstances.getNext(); n != &mStreamInstances; n = n->getNext())
    {
        KWAV_RESULT result = static_cast<StreamInstance *>(n)->getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    if (mSubsoundRefCnt)
        MemoryTracker::add(tracker, true, 0x40, mNumSubsounds * 4u);
    return KWAV_OK;
}

KWAV_RESULT SoundBank::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

// Gives back everything the bank holds. Queued loads are waited for first, since they use the
// names, the key and the lock freed below.
KWAV_RESULT SoundBank::release(EventMemPool *stringPool, bool freeRecord)
{
    SoundBank *self = this;
    waitForQueuedLoads(&self, 1);
    {
        // The inner scope ends the guard before the lock itself is freed further down.
        BankLock guard(this);
        dropResidentSound(!(loadFlags() & SOUNDBANK_PRELOADED));
    }
    // The name came from the string pool and returns there; the file names and the key are the
    // bank's own allocations.
    if (mName)
        poolFree(stringPool, mName, KWAV_HERE);
    mName = nullptr;
    for (int v = 0; v < 2; v++)
        for (int i = 0; i < SOUNDBANK_MAX_LANGUAGES; i++)
        {
            if (mFileNames[v][i])
                evFree(mFileNames[v][i], KWAV_HERE);
            mFileNames[v][i] = nullptr;
        }
    if (mKey)
        evFree(mKey, KWAV_HERE);
    mKey = nullptr;
    KWAV_RESULT result = releaseStreamInstances(-1, true);
    // An error here leaves the lock and the record in place, while the names and the key are
    // already gone and set to null.
    if (result != KWAV_OK)
        return result;
    if (mLock)
        KWAV_OS_CriticalSection_Free(mLock, 0);
    mLock = nullptr;
    // Only for a record with an allocation of its own. The banks of projectCreateBanks lie inside
    // one block, so they must be released with false.
    if (freeRecord)
    {
        // Unlinked while the node is still valid; otherwise the project's list would lead into
        // freed memory.
        removeNode();
        this->~SoundBank();
        evFree(this, KWAV_HERE);
    }
    return KWAV_OK;
}

} // namespace KWAV
