/* The music system; see kwav_musicsystemi.h. */
#include "music/kwav_musicsystemi.h"

#include "music/kwav_cuerepository.h"
#include "music/kwav_musicengine.h"
#include "music/kwav_musicprompt.h"
#include "music/kwav_musicsettings.h"
#include "music/kwav_parameterrepository.h"
#include "music/kwav_segmentrepository.h"

#include <new>

namespace KWAV
{

// Passes the public music calls on to a MusicEngine and to the cue, parameter and segment
// repositories, and owns the engine, its settings and a list of reusable cue prompts. setSystem
// has to come before init, because init hands mSystem to the new engine. init stores the engine in
// mEngine as its last step and close clears it again, so that pointer is the switch between loaded
// and unloaded that the forwarding calls test. Cues and parameters are listed through an iterator
// whose position is checked against the repository's name list before each step.
static const char *SOURCE = "kwav_eventi";
static const int PLAYER_COUNT = 10;

KWAV_RESULT MusicSystemI::create(MusicSystemI **music)
{
    // The object is built in evAlloc memory with placement new, so it must end through release,
    // which runs the destructor and evFree; a plain delete would not match. When the allocation
    // fails, the caller's pointer is set to null.
    void *memory = evAlloc(sizeof(MusicSystemI), SOURCE, __LINE__);
    *music = memory ? new (memory) MusicSystemI() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

MusicSystemI::~MusicSystemI()
{
    freePrompts();
}

KWAV_RESULT MusicSystemI::setSystem(System *system)
{
    mSystem = system;
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::reset()
{
    if (!mEngine)
        return KWAV_OK;
    // The engine goes first: if its reset fails, the error is returned and the segments' play
    // modes are not reset.
    KWAV_RESULT result = mEngine->reset();
    if (result != KWAV_OK)
        return result;
    SegmentRepository *segments = SegmentRepository::get();
    if (segments)
        segments->resetPlayModes();
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::setVolume(float volume)
{
    return mEngine ? mEngine->setVolume(volume) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getVolume(float *volume)
{
    // The engine test precedes the pointer test, so with nothing loaded even a null pointer gives
    // KWAV_OK. Once an engine exists, null gives KWAV_ERR_BAD_ARGUMENT. getMute keeps the same
    // order.
    if (!mEngine)
        return KWAV_OK;
    return volume ? mEngine->getVolume(volume) : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT MusicSystemI::setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    return mEngine ? mSettings->setReverbProperties(properties) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    return mEngine ? mSettings->getReverbProperties(properties) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::setPaused(bool paused)
{
    return mEngine ? mEngine->setPaused(paused) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getPaused(bool *paused)
{
    return mEngine ? mEngine->getPaused(paused) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::setMute(bool mute)
{
    return mEngine ? mEngine->setMute(mute) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getMute(bool *mute)
{
    if (!mEngine)
        return KWAV_OK;
    return mute ? mEngine->getMute(mute) : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT MusicSystemI::getInfo(KWAV_MUSIC_INFO *info)
{
    // Unlike in getVolume, the pointer is tested first, so null is a bad argument whether or not
    // an engine exists.
    if (!info)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mEngine)
        return KWAV_ERR_NO_MUSIC_DATA;
    KWAV_RESULT result = mEngine->getInfo(info);
    if (result != KWAV_OK)
        return result;
    // The segment repository gets the same struct after the engine has succeeded with it; without
    // a repository the engine's part alone counts as success.
    SegmentRepository *segments = SegmentRepository::get();
    return segments ? segments->getSampleDataState(info) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::promptCue(unsigned int cueid)
{
    return mEngine ? mEngine->promptCue(cueid) : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::prepareCue(unsigned int cueid, MusicPrompt **prompt)
{
    if (!prompt)
        return KWAV_ERR_BAD_ARGUMENT;
    *prompt = nullptr;
    if (!mEngine)
        return KWAV_ERR_NO_MUSIC_DATA;
    CueRepository *cues = CueRepository::get();
    if (!cues || !cues->hasCue(cueid))
        return KWAV_ERR_NO_SUCH_MUSIC_ITEM;
    // Prompts are recycled: the first one in the list that its user has released is taken over for
    // the new cue. Only when none is free is a new one created and linked in at the tail, so the
    // list grows to the number of prompts held at the same time.
    CuePrompt *cue = nullptr;
    for (LinkedListNode *n = mPrompts.getNext(); n != &mPrompts && !cue; n = n->getNext())
        if (static_cast<CuePrompt *>(n)->isReleased())
            cue = static_cast<CuePrompt *>(n);
    if (!cue)
    {
        KWAV_RESULT result = CuePrompt::create(&cue);
        if (result != KWAV_OK)
            return result;
        cue->addBefore(&mPrompts);
    }
    // A prompt whose init fails stays in mPrompts and is merely released, so that a later call can
    // find it again. The caller is left with the null written at the start.
    KWAV_RESULT result = cue->init(cueid, mEngine);
    if (result != KWAV_OK)
    {
        cue->release();
        return result;
    }
    *prompt = cue;
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::getParameterValue(unsigned int parameterid, float *value)
{
    if (!value)
        return KWAV_ERR_BAD_ARGUMENT;
    *value = 0.0f;
    // The output is already 0 here, so a missing engine or an unknown id leaves 0 in it and not a
    // stale number.
    if (!mEngine)
        return KWAV_ERR_NO_MUSIC_DATA;
    ParameterRepository *parameters = ParameterRepository::get();
    Parameter *parameter = parameters ? parameters->find(parameterid) : nullptr;
    if (!parameter)
        return KWAV_ERR_NO_SUCH_MUSIC_ITEM;
    *value = parameter->getValue();
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::setParameterValue(unsigned int parameterid, float value)
{
    if (!mEngine)
        return KWAV_ERR_NO_MUSIC_DATA;
    ParameterRepository *parameters = ParameterRepository::get();
    Parameter *parameter = parameters ? parameters->find(parameterid) : nullptr;
    if (!parameter)
        return KWAV_ERR_NO_SUCH_MUSIC_ITEM;
    parameter->setValue(value);
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::firstOf(const EntityNameList &names, KWAV_MUSIC_ITERATOR *it, const char *filter)
{
    if (!it)
        return KWAV_ERR_BAD_ARGUMENT;
    // The filter is kept in the iterator because nextOf takes it from there; the caller passes it
    // only once, at the start of the listing.
    it->filter = filter;
    if (!mEngine)
    {
        it->value = nullptr;
        return KWAV_ERR_NO_MUSIC_DATA;
    }
    // An empty list is no error: the call returns KWAV_OK and the null value tells the caller that
    // there is nothing to walk.
    it->value = names.first() ? names.findFrom(names.first(), filter) : nullptr;
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::nextOf(const EntityNameList &names, KWAV_MUSIC_ITERATOR *it)
{
    if (!it)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mEngine)
    {
        it->value = nullptr;
        return KWAV_ERR_NO_MUSIC_DATA;
    }
    // The position comes back from the caller, so it must prove to be an entry of this list before
    // it is advanced. With 3 entries, a position at index 1 continues the search at index 2; at
    // index 2 the test is 3 < 3, so the value becomes null and the result is still KWAV_OK.
    const EntityNameEntry *entry = (const EntityNameEntry *)it->value;
    if (!names.contains(entry))
        return KWAV_ERR_BAD_ARGUMENT;
    /* The entry after the last is not inside the list: findFrom ends. */
    it->value = entry + 1 < names.entries + names.count ? names.findFrom(entry + 1, it->filter) : nullptr;
    return KWAV_OK;
}

static EntityNameList cueNames()
{
    CueRepository *cues = CueRepository::get();
    return cues ? cues->getNames() : EntityNameList();
}

static EntityNameList parameterNames()
{
    ParameterRepository *parameters = ParameterRepository::get();
    return parameters ? parameters->getNames() : EntityNameList();
}

KWAV_RESULT MusicSystemI::getCues(KWAV_MUSIC_ITERATOR *it, const char *filter)
{
    return firstOf(cueNames(), it, filter);
}

KWAV_RESULT MusicSystemI::getNextCue(KWAV_MUSIC_ITERATOR *it)
{
    return nextOf(cueNames(), it);
}

KWAV_RESULT MusicSystemI::getParameters(KWAV_MUSIC_ITERATOR *it, const char *filter)
{
    return firstOf(parameterNames(), it, filter);
}

KWAV_RESULT MusicSystemI::getNextParameter(KWAV_MUSIC_ITERATOR *it)
{
    return nextOf(parameterNames(), it);
}

KWAV_RESULT MusicSystemI::loadSoundData(KWAV_EVENT_RESOURCE resource, unsigned int mode)
{
    if (!mEngine)
        return KWAV_ERR_NO_MUSIC_DATA;
    SegmentRepository *segments = SegmentRepository::get();
    return segments ? segments->loadSampleData((int)resource, mode) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::freeSoundData(bool waituntilready)
{
    if (!mEngine)
        return KWAV_ERR_NO_MUSIC_DATA;
    SegmentRepository *segments = SegmentRepository::get();
    return segments ? segments->freeSampleData(waituntilready) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::setCallback(KWAV_MUSIC_CALLBACK callback, void *userdata)
{
    return mEngine ? mEngine->setCallback(callback, userdata) : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                                        KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, memoryused_details);
}

KWAV_RESULT MusicSystemI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return mEngine ? mEngine->getMemoryUsed(tracker) : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* The engine hangs under the parent group (the music category's) and takes
 * the project's settings, or defaults; nothing half-built survives a
 * failure. */
KWAV_RESULT MusicSystemI::init(ChannelGroup *parent, MusicSettings *settings)
{
    MusicEngine *engine = nullptr;
    KWAV_RESULT result = MusicEngine::create(&engine);
    if (result != KWAV_OK)
        return result;
    // Holds only settings made here. The failure paths destroy this pointer and not the caller's
    // settings, which therefore still belong to the caller when init fails.
    MusicSettings *own = nullptr;
    if (!settings)
    {
        result = MusicSettings::create(&own);
        if (result != KWAV_OK)
        {
            engine->release();
            return result;
        }
    }
    MusicSettings *used = settings ? settings : own;
    result = engine->init(mSystem, PLAYER_COUNT, used);
    // Linking is skipped without a parent or without an engine group, and init still succeeds. An
    // addGroup failure takes the same clean-up path as a failed engine init.
    if (result == KWAV_OK && parent && engine->getChannelGroup())
        result = parent->addGroup(engine->getChannelGroup());
    if (result != KWAV_OK)
    {
        engine->release();
        MusicSettings::destroy(own);
        return result;
    }
    // From here on nothing can fail. The settings, passed in or made here, now belong to this
    // object, and close destroys them.
    engine->activate();
    MusicSettings::destroy(mSettings);
    mSettings = used;
    mEngine = engine;
    return KWAV_OK;
}

void MusicSystemI::detachPrompts()
{
    // The prompts were given the engine in prepareCue, so they are detached before it goes away.
    // They stay in the list, since users may still hold them; their memory goes in freePrompts.
    for (LinkedListNode *n = mPrompts.getNext(); n != &mPrompts; n = n->getNext())
        static_cast<CuePrompt *>(n)->detach();
}

void MusicSystemI::freePrompts()
{
    // The loop takes the head's next node afresh each time, so it relies on destroy unlinking the
    // prompt from the list.
    while (!mPrompts.isEmpty())
        static_cast<CuePrompt *>(mPrompts.getNext())->destroy();
}

KWAV_RESULT MusicSystemI::close()
{
    MusicSettings::destroy(mSettings);
    mSettings = nullptr;
    if (!mEngine)
        return KWAV_OK;
    detachPrompts();
    // Players are stopped before the engine is released. If either step fails, mEngine stays set,
    // isLoaded remains true and release does not free this object.
    KWAV_RESULT result = mEngine->stopAll();
    if (result != KWAV_OK)
        return result;
    result = mEngine->release();
    if (result != KWAV_OK)
        return result;
    mEngine = nullptr;
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::release()
{
    KWAV_RESULT result = close();
    if (result != KWAV_OK)
        return result;
    // The destructor frees the remaining prompts, so it has to run before the memory is given
    // back.
    this->~MusicSystemI();
    evFree(this, KWAV_HERE);
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::update()
{
    return mEngine ? mEngine->update() : KWAV_OK;
}

KWAV_RESULT MusicSystemI::stopPlayersUsingSoundBank(SoundBank *bank)
{
    return mEngine ? mEngine->stopPlayersUsingSoundBank(bank) : KWAV_OK;
}

} // namespace KWAV
