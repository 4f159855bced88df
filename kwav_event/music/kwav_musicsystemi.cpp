/* MusicSystemI without a music engine; see kwav_musicsystemi.h. Every path
 * that needs the engine is reached only once music data has loaded, which the
 * interactive music code brings. */
#include "music/kwav_musicsystemi.h"

#include "music/kwav_musicsettings.h"

#include <new>

namespace KWAV
{

static const char *SOURCE = "kwav_eventi";

KWAV_RESULT MusicSystemI::create(MusicSystemI **music)
{
    void *memory = evAlloc(sizeof(MusicSystemI), SOURCE, __LINE__);
    *music = memory ? new (memory) MusicSystemI() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT MusicSystemI::setSystem(System *system)
{
    mSystem = system;
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::reset()
{
    return mEngine ? evNotBuilt("MusicSystemI::reset") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::setVolume(float)
{
    return mEngine ? evNotBuilt("MusicSystemI::setVolume") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getVolume(float *)
{
    return mEngine ? evNotBuilt("MusicSystemI::getVolume") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *)
{
    return mEngine ? evNotBuilt("MusicSystemI::setReverbProperties") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *)
{
    return mEngine ? evNotBuilt("MusicSystemI::getReverbProperties") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::setPaused(bool)
{
    return mEngine ? evNotBuilt("MusicSystemI::setPaused") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getPaused(bool *)
{
    return mEngine ? evNotBuilt("MusicSystemI::getPaused") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::setMute(bool)
{
    return mEngine ? evNotBuilt("MusicSystemI::setMute") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getMute(bool *)
{
    return mEngine ? evNotBuilt("MusicSystemI::getMute") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getInfo(KWAV_MUSIC_INFO *info)
{
    if (!info)
        return KWAV_ERR_BAD_ARGUMENT;
    return mEngine ? evNotBuilt("MusicSystemI::getInfo") : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::promptCue(unsigned int)
{
    return mEngine ? evNotBuilt("MusicSystemI::promptCue") : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::prepareCue(unsigned int, MusicPrompt **prompt)
{
    if (!prompt)
        return KWAV_ERR_BAD_ARGUMENT;
    *prompt = nullptr;
    return mEngine ? evNotBuilt("MusicSystemI::prepareCue") : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::getParameterValue(unsigned int, float *value)
{
    if (!value)
        return KWAV_ERR_BAD_ARGUMENT;
    *value = 0.0f;
    return mEngine ? evNotBuilt("MusicSystemI::getParameterValue") : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::setParameterValue(unsigned int, float)
{
    return mEngine ? evNotBuilt("MusicSystemI::setParameterValue") : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::getCues(KWAV_MUSIC_ITERATOR *it, const char *filter)
{
    if (!it)
        return KWAV_ERR_BAD_ARGUMENT;
    it->filter = filter;
    if (mEngine)
        return evNotBuilt("MusicSystemI::getCues");
    it->value = nullptr;
    return KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::getNextCue(KWAV_MUSIC_ITERATOR *it)
{
    if (!it)
        return KWAV_ERR_BAD_ARGUMENT;
    if (mEngine)
        return evNotBuilt("MusicSystemI::getNextCue");
    it->value = nullptr;
    return KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::getParameters(KWAV_MUSIC_ITERATOR *it, const char *filter)
{
    if (!it)
        return KWAV_ERR_BAD_ARGUMENT;
    it->filter = filter;
    if (mEngine)
        return evNotBuilt("MusicSystemI::getParameters");
    it->value = nullptr;
    return KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::getNextParameter(KWAV_MUSIC_ITERATOR *it)
{
    if (!it)
        return KWAV_ERR_BAD_ARGUMENT;
    if (mEngine)
        return evNotBuilt("MusicSystemI::getNextParameter");
    it->value = nullptr;
    return KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::loadSoundData(KWAV_EVENT_RESOURCE, unsigned int)
{
    return mEngine ? evNotBuilt("MusicSystemI::loadSoundData") : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::freeSoundData(bool)
{
    return mEngine ? evNotBuilt("MusicSystemI::freeSoundData") : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::setCallback(KWAV_MUSIC_CALLBACK, void *)
{
    return mEngine ? evNotBuilt("MusicSystemI::setCallback") : KWAV_ERR_NO_MUSIC_DATA;
}

KWAV_RESULT MusicSystemI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                                        KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, memoryused_details);
}

KWAV_RESULT MusicSystemI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return mEngine ? evNotBuilt("MusicSystemI::getMemoryUsedImpl") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* The music system takes over the project's settings (or defaults); the
 * engine that plays the composition hangs under the parent group once the
 * segment players arrive, until then the music system keeps answering as
 * one without an engine. */
KWAV_RESULT MusicSystemI::init(ChannelGroup *, MusicSettings *settings)
{
    if (!settings)
    {
        KWAV_RESULT result = MusicSettings::create(&settings);
        if (result != KWAV_OK)
            return result;
    }
    MusicSettings::destroy(mSettings);
    mSettings = settings;
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::close()
{
    if (mEngine)
        return evNotBuilt("MusicSystemI::close");
    MusicSettings::destroy(mSettings);
    mSettings = nullptr;
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::release()
{
    KWAV_RESULT result = close();
    if (result != KWAV_OK)
        return result;
    evFree(this, KWAV_HERE);
    return KWAV_OK;
}

KWAV_RESULT MusicSystemI::update()
{
    return mEngine ? evNotBuilt("MusicSystemI::update") : KWAV_OK;
}

KWAV_RESULT MusicSystemI::stopPlayersUsingSoundBank(SoundBank *)
{
    return mEngine ? evNotBuilt("MusicSystemI::stopPlayersUsingSoundBank") : KWAV_OK;
}

} // namespace KWAV
