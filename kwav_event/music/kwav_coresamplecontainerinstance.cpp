/* The sound of one music sample: from the host, a resident bank or a
 * stream bank; see kwav_coresamplecontainerinstance.h. */
#include "music/kwav_coresamplecontainerinstance.h"

#include "banks/kwav_soundbank.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"

#include <new>
#include <string.h>

namespace KWAV
{

// Gets the sound of one music sample and hands it to a channel. init ties the instance to a bank,
// cache starts the load or opens the stream, updateState is polled until the sound has arrived,
// play starts it, and releaseSound gives back what cache took. The three sources differ in who
// owns the sound: the host's callback, the resident bank or the stream opened here. An instance
// without a bank counts as ready and plays silence, which is also how an unusable bank ends.
static const char *SOURCE = "kwav_coresamplecontainerinstance";

/* The bank's sound as the music asks for it (software, 2D). */
static const uint32_t MUSIC_SOUND_INSTANCE_MODE = 0x48;
/* A stream of the music: non-blocking, software, 2D, loop off, at a
 * subsound, at a start position in milliseconds. */
static const KWAV_MODE MUSIC_STREAM_MODE =
    KWAV_STREAM_HINT | KWAV_NONBLOCKING | KWAV_CREATESTREAM | KWAV_SOFTWARE | KWAV_2D | KWAV_LOOP_OFF;
static const int MUSIC_STREAM_SOUND_TYPE = 7;

// Without an event system no flag counts as set, so the sounds then come from the banks.
static uint32_t eventInitFlags()
{
    return gEventSystem ? gEventSystem->mEventInitFlags : 0;
}

static bool userSounds()
{
    return (eventInitFlags() & KWAV_INIT_USERSOUNDS) != 0;
}

CoreSampleContainerInstance::CoreSampleContainerInstance()
    : mStream(nullptr), mSampleFilename(nullptr), mAlternativeFilename(nullptr), mSoundBank(nullptr), mSound(nullptr),
      mSubsoundIndex(0), mSampleIndex(0), mStartOffset(0), mSegmentId(0), mCached(false)
{
}

KWAV_RESULT CoreSampleContainerInstance::create(CoreSampleContainerInstance **out)
{
    void *memory = evAlloc(sizeof(CoreSampleContainerInstance), SOURCE, __LINE__);
    *out = memory ? new (memory) CoreSampleContainerInstance() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

// Ends the object and frees its own memory, so the pointer is dead on return.
void CoreSampleContainerInstance::destroy()
{
    this->~CoreSampleContainerInstance();
    evFree(this, SOURCE, __LINE__);
}

static uint32_t bankLanguage(const SoundBank *bank)
{
    uint32_t language = bank->mProject ? bank->mProject->getCurrentLanguage() : 0;
    // The language indexes the bank's file name tables, so one out of range falls back to 0
    // instead of reading past them.
    return language < (uint32_t)SOUNDBANK_MAX_LANGUAGES ? language : 0;
}

KWAV_RESULT CoreSampleContainerInstance::init(uint32_t sampleIndex, const CoreMusicSample *sample)
{
    mSampleIndex = sampleIndex;
    // Not an error: only the index is kept, and the instance stays without a bank.
    if (!sample || !sample->hasSoundBank())
        return KWAV_OK;
    mSoundBank = sample->getSoundBank();
    mSubsoundIndex = sample->getSubsoundIndex();
    mSampleFilename = sample->getFilename();
    // The second file name of the language, kept for one switch in pollStream when the first is
    // not found.
    mAlternativeFilename = mSoundBank->mFileNames[1][bankLanguage(mSoundBank)];
    mStartOffset = 0;
    mCached = false;
    return KWAV_OK;
}

bool CoreSampleContainerInstance::isResident() const
{
    return mSoundBank && (mSoundBank->loadFlags() & SOUNDBANK_INMEMORY);
}

// True only for a resident bank: a stream opened from the same bank does not count as using it.
bool CoreSampleContainerInstance::usesResidentBank(SoundBank *bank)
{
    return mSoundBank == bank && isResident();
}

void CoreSampleContainerInstance::fillInfo(KWAV_MUSIC_SAMPLE_INFO *info) const
{
    info->segmentid = mSegmentId;
    info->sampleindex = mSampleIndex;
    info->filename = mSampleFilename;
}

// Starts getting the sound and does not wait for it. Only the host's callback gives mSound at
// once; for the other two sources mSound stays as it is until updateState finds it. The start
// offset is used only when a stream is opened, and is kept because pollStream may have to open it
// again.
KWAV_RESULT CoreSampleContainerInstance::cache(PlaybackHelper *helper, uint32_t startOffsetMs)
{
    mStartOffset = startOffsetMs;
    if (mSoundBank)
    {
        KWAV_RESULT result;
        if (userSounds())
        {
            // The helper is needed for host sounds only; bank samples and streams can be cached
            // without one.
            if (!helper)
                return KWAV_ERR_BAD_ARGUMENT;
            KWAV_MUSIC_SAMPLE_INFO info;
            fillInfo(&info);
            // Cleared first, so that a callback that succeeds without giving a sound is noticed
            // below.
            mSound = nullptr;
            result = helper->createSample(&info, &mSound);
            if (result != KWAV_OK)
                return result;
            if (!mSound)
            {
                evLog(2, SOURCE, __LINE__, "CoreSampleContainerInstance::cacheSound",
                      "Error: Segment Create callback returned null sound\n");
                return KWAV_ERR_BAD_HANDLE;
            }
        }
        else if (isResident())
        {
            evLog(1, SOURCE, __LINE__, "CoreSampleContainerInstance::cache", "creating a sample\n");
            // Takes a reference on the subsound, which releaseSound or giveUpBank returns through
            // unloadSubsounds.
            result = mSoundBank->loadSubsounds(KWAV_EVENT_MODE_LOAD_ASYNC, &mSubsoundIndex, 1);
            if (result != KWAV_OK)
                return result;
        }
        else
        {
            evLog(1, SOURCE, __LINE__, "CoreSampleContainerInstance::cache", "creating a stream\n");
            result = openStream(mSoundBank->mFileNames[0][bankLanguage(mSoundBank)], &mStream, mStartOffset);
            if (result != KWAV_OK)
                return result;
        }
    }
    // Set only once everything above has succeeded; it tells releaseSound and giveUpBank that
    // there is a bank reference to return.
    mCached = true;
    return KWAV_OK;
}

// Needs mSoundBank, whose key is passed on, and opens at the bank's subsound and the given offset.
// The call is non-blocking, so success here does not mean that the file was found: that shows
// later in pollStream.
KWAV_RESULT CoreSampleContainerInstance::openStream(const char *fileName, Sound **out, uint32_t startOffsetMs)
{
    System *system = nullptr;
    KWAV_RESULT result = gEventSystem ? gEventSystem->getSystemObject(&system) : KWAV_ERR_NOT_INITIALISED;
    if (result != KWAV_OK)
        return result;
    if (!fileName)
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_CREATESOUNDEXINFO info;
    memset(&info, 0, sizeof(info));
    info.cbsize = (int)sizeof(info);
    info.initialsubsound = (int)mSubsoundIndex;
    info.encryptionkey = mSoundBank->mKey;
    info.suggestedsoundtype = MUSIC_STREAM_SOUND_TYPE;
    info.initialseekposition = startOffsetMs;
    info.initialseekpostype = KWAV_TIMEUNIT_MS;
    KWAV_MODE mode = MUSIC_STREAM_MODE;
    if (!(eventInitFlags() & KWAV_INIT_STREAM_MODEFLAG_OFF))
        mode |= KWAV_MODEFLAG_HINT;
    return system->createStream(fileName, mode, &info, out);
}

// Moves an opening stream on by one step: takes its subsound when ready, opens it again under
// another name or the same one after certain errors, or gives up. While the stream is still
// opening, mSound stays null and updateState reports loading.
KWAV_RESULT CoreSampleContainerInstance::pollStream(bool *starving, bool *givenUp)
{
    evLog(1, SOURCE, __LINE__, "CoreSampleContainerInstance::update", "checking stream state\n");
    KWAV_OPENSTATE state = KWAV_OPENSTATE_READY;
    unsigned int percent = 0;
    bool streamStarving = false;
    KWAV_RESULT r = mStream->getOpenState(&state, &percent, &streamStarving);
    if (r == KWAV_OK && state == KWAV_OPENSTATE_READY)
        return mStream->getSubSound((int)mSubsoundIndex, &mSound);
    if (state == KWAV_OPENSTATE_ERROR && r == KWAV_ERR_NOT_FOUND && mAlternativeFilename)
    {
        const char *name = mAlternativeFilename;
        // Cleared before the switch, so it happens once: if the second file is missing too, the
        // error reaches the caller.
        mAlternativeFilename = nullptr;
        KWAV_RESULT result = mStream->release();
        mStream = nullptr;
        if (result != KWAV_OK)
            return result;
        return openStream(name, &mStream, mStartOffset);
    }
    if (state == KWAV_OPENSTATE_ERROR && r == KWAV_ERR_SOUND_OPEN_FAILED)
    {
        uint32_t language = bankLanguage(mSoundBank);
        const char *second = mSoundBank->mFileNames[1][language];
        // A null mAlternativeFilename with a second name in the bank means that the switch has
        // been made, so the second file is tried again; otherwise the first one is. Unlike the
        // switch above, this is repeated at each poll that finds the open failed.
        const char *name = second && !mAlternativeFilename ? second : mSoundBank->mFileNames[0][language];
        KWAV_RESULT result = mStream->release();
        mStream = nullptr;
        if (result == KWAV_OK)
            result = openStream(name, &mStream, mStartOffset);
        *starving = true;
        return result;
    }
    if (r == KWAV_ERR_SOUND_UNUSABLE)
    {
        /* The bank cannot be played: this instance plays silence. */
        mSoundBank = nullptr;
        *givenUp = true;
        return KWAV_OK;
    }
    return r;
}

// Looks for the subsound of a bank load begun in cache. It returns success with mSound still null
// while the load is going on, and KWAV_ERR_SOUND_UNUSABLE when no sound is there and no load is
// queued, which updateState turns into silence.
KWAV_RESULT CoreSampleContainerInstance::pollResident()
{
    evLog(1, SOURCE, __LINE__, "CoreSampleContainerInstance::update", "checking sample state\n");
    /* Asked before the sound: a load that ends between the two is seen
     * as ended, never as lost. */
    SoundBank *bank = mSoundBank;
    bool loading = SoundBank::isQueued(&bank, 1, false);
    Sound *bankSound = nullptr;
    KWAV_RESULT result = mSoundBank->getSoundInstance(MUSIC_SOUND_INSTANCE_MODE, &bankSound);
    if (result != KWAV_OK)
        return result;
    if (!bankSound && !loading)
    {
        /* The bank's load has failed: the sample plays silent and the
         * music goes on. */
        evLog(2, SOURCE, __LINE__, "CoreSampleContainerInstance::update",
              "bank %s did not load: segment %u plays without sample %u\n", mSoundBank->mName ? mSoundBank->mName : "",
              mSegmentId, mSampleIndex);
        return KWAV_ERR_SOUND_UNUSABLE;
    }
    if (!bankSound)
        return KWAV_OK;
    evLog(1, SOURCE, __LINE__, "CoreSampleContainerInstance::update", "got a sound instance\n");
    result = bankSound->getSubSound((int)mSubsoundIndex, &mSound);
    if (result != KWAV_OK || !mSound)
        return result;
    evLog(1, SOURCE, __LINE__, "CoreSampleContainerInstance::update", "got a subsound\n");
    // The music places each sample itself, so a loop setting stored with the subsound must not
    // repeat it.
    return mSound->setMode(KWAV_LOOP_OFF);
}

/* Gives the bank's references back (its loads are taken whatever they
 * gave) and plays silence from now on. */
void CoreSampleContainerInstance::giveUpBank()
{
    // Comes before the pointer is cleared, since isResident and the unload both need the bank. The
    // unload's result is ignored because the instance falls silent either way.
    if (mCached && isResident())
        mSoundBank->unloadSubsounds(&mSubsoundIndex, 1);
    mCached = false;
    mSoundBank = nullptr;
}

// Polls for the sound while there is none, then reports the sound's own state. Poll errors go to
// the caller, except that an unusable bank is reported as ready so that the music does not wait
// for it.
KWAV_RESULT CoreSampleContainerInstance::updateState(uint32_t *openState, bool *starving)
{
    if (!openState || !starving)
    {
        evLog(1, SOURCE, __LINE__, "CoreSampleContainerInstance::updateState",
              "invalid parameter! openstate = %p, starving = %p\n", (void *)openState, (void *)starving);
        return KWAV_ERR_INCONSISTENT;
    }
    if (!mSoundBank)
    {
        *openState = KWAV_OPENSTATE_READY;
        *starving = false;
        return KWAV_OK;
    }
    // Nothing has been asked for yet. Both outputs keep the caller's values, so they must be set
    // before the call.
    if (!mCached)
        return KWAV_OK;
    if (!mSound)
    {
        KWAV_RESULT result;
        if (mStream)
        {
            bool givenUp = false;
            result = pollStream(starving, &givenUp);
            if (result == KWAV_OK && givenUp)
            {
                *openState = KWAV_OPENSTATE_READY;
                *starving = false;
                return KWAV_OK;
            }
        }
        else
        {
            result = pollResident();
            if (result == KWAV_ERR_SOUND_UNUSABLE)
            {
                giveUpBank();
                *openState = KWAV_OPENSTATE_READY;
                *starving = false;
                return KWAV_OK;
            }
        }
        if (result != KWAV_OK)
            return result;
    }
    // Tested again rather than in an else, because the poll above may just have found the sound,
    // whose state is then reported in the same call.
    if (mSound)
    {
        KWAV_OPENSTATE state = KWAV_OPENSTATE_READY;
        unsigned int percent = 0;
        KWAV_RESULT result = mSound->getOpenState(&state, &percent, starving);
        if (result != KWAV_OK)
            return result;
        /* A resident subsound that a channel plays is ready too. */
        if (!mStream && state == KWAV_OPENSTATE_STREAMING)
            state = KWAV_OPENSTATE_READY;
        *openState = (uint32_t)state;
    }
    else
        *openState = KWAV_OPENSTATE_LOADING;
    return KWAV_OK;
}

// A null channel with success means silence. KWAV_ERR_NOT_YET means that the caller should try
// again after further calls of updateState.
KWAV_RESULT CoreSampleContainerInstance::play(PlaybackHelper *helper, Channel **channel)
{
    if (!helper || !channel)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mSoundBank)
    {
        *channel = nullptr;
        return KWAV_OK;
    }
    if (!mSound)
        return KWAV_ERR_NOT_YET;
    KWAV_OPENSTATE state = KWAV_OPENSTATE_READY;
    unsigned int percent = 0;
    bool starving = false;
    KWAV_RESULT result = mSound->getOpenState(&state, &percent, &starving);
    if (result != KWAV_OK)
        return result;
    // The same rule as in updateState: a resident subsound already playing on a channel can be
    // played again, while a stream must be ready.
    bool ready = state == KWAV_OPENSTATE_READY || (!mStream && state == KWAV_OPENSTATE_STREAMING);
    return ready ? helper->playSound(mSound, channel) : KWAV_ERR_NOT_YET;
}

// Undoes cache by the way the sound was obtained, after which cache may be called again. A
// resident subsound is not released itself, since it belongs to the bank; only the reference goes
// back.
KWAV_RESULT CoreSampleContainerInstance::releaseSound(PlaybackHelper *helper)
{
    KWAV_RESULT result = KWAV_OK;
    if (!userSounds())
    {
        /* Only what cache took: the bank reference of a loaded subsound. */
        if (mCached && isResident())
        {
            result = mSoundBank->unloadSubsounds(&mSubsoundIndex, 1);
            // On failure mCached stays set, so a later call tries the unload again.
            if (result != KWAV_OK)
                return result;
        }
        if (mStream)
        {
            result = mStream->release();
            // The subsound goes with its stream, so both pointers are cleared even when the
            // release fails; neither may be used again.
            mStream = nullptr;
            mSound = nullptr;
            if (result != KWAV_OK)
                return result;
        }
    }
    else if (mSound)
    {
        if (!helper)
            return KWAV_ERR_BAD_ARGUMENT;
        KWAV_MUSIC_SAMPLE_INFO info;
        fillInfo(&info);
        result = helper->releaseSample(&info, mSound);
        // The host has not taken the sound back, so mSound is kept for another attempt.
        if (result != KWAV_OK)
            return result;
    }
    mSound = nullptr;
    mCached = false;
    return KWAV_OK;
}

// Gives three bits of the bank's load flags, left in their place rather than shifted down; 0 also
// stands for an instance without a bank.
KWAV_RESULT CoreSampleContainerInstance::getBankType(uint32_t *type)
{
    if (!type)
        return KWAV_ERR_BAD_ARGUMENT;
    *type = mSoundBank ? (mSoundBank->loadFlags() & 0x380) : 0;
    return KWAV_OK;
}

// A sound that has not arrived gives 0 with success, so a length of 0 does not prove that the
// sample is empty.
KWAV_RESULT CoreSampleContainerInstance::getLength(uint32_t *length, uint32_t unit)
{
    if (!length)
        return KWAV_ERR_BAD_ARGUMENT;
    *length = 0;
    return mSound ? mSound->getLength(length, (KWAV_TIMEUNIT)unit) : KWAV_OK;
}

// As with the length, 0 with success means that there is no sound to ask yet.
KWAV_RESULT CoreSampleContainerInstance::getDefaultFrequency(float *frequency)
{
    if (!frequency)
        return KWAV_ERR_BAD_ARGUMENT;
    *frequency = 0.0f;
    return mSound ? mSound->getDefaults(frequency, nullptr, nullptr, nullptr) : KWAV_OK;
}

} // namespace KWAV
