/* Music prompts; see kwav_musicprompt.h. */
#include "music/kwav_musicprompt.h"

#include "music/kwav_musicengine.h"
#include "music/kwav_scenerepository.h"

#include <new>

namespace KWAV
{

// Implements prompts that keep a cue counted in the music engine while they are active. init
// readies a new or parked prompt by clearing its flags, begin and end switch it on and off,
// release retires it without freeing it, and detach cuts its tie to the engine. The host's calls
// go through checkLive before they use the prompt's state. CuePrompt puts the engine work ahead of
// the base begin and end, which only set the active flag, so that flag changes only after the
// engine calls have succeeded.
KWAV_RESULT MusicPromptI::init(MusicEngine *engine)
{
    mActive = false;
    mReleased = false;
    mEngine = engine;
    return KWAV_OK;
}

KWAV_RESULT MusicPromptI::checkLive(const char *function) const
{
    if (!mReleased)
        return KWAV_OK;
    evLog(2, KWAV_HERE, function, "prompt %p was released\n", (const void *)this);
    return KWAV_ERR_BAD_HANDLE;
}

KWAV_RESULT MusicPromptI::release()
{
    KWAV_RESULT result = checkLive("MusicPromptI::release");
    if (result != KWAV_OK)
        return result;
    mReleased = true;
    mActive = false;
    return KWAV_OK;
}

KWAV_RESULT MusicPromptI::begin()
{
    KWAV_RESULT result = checkLive("MusicPromptI::begin");
    if (result == KWAV_OK)
        mActive = true;
    return result;
}

KWAV_RESULT MusicPromptI::end()
{
    KWAV_RESULT result = checkLive("MusicPromptI::end");
    if (result == KWAV_OK)
        mActive = false;
    return result;
}

KWAV_RESULT MusicPromptI::isActive(bool *active)
{
    if (!active)
        return KWAV_ERR_BAD_ARGUMENT;
    // On an error *active is left as it was, so the caller must look at the result before reading
    // it.
    KWAV_RESULT result = checkLive("MusicPromptI::isActive");
    if (result == KWAV_OK)
        *active = mActive;
    return result;
}

void MusicPromptI::detach()
{
    mEngine = nullptr;
    mActive = false;
}

KWAV_RESULT MusicPromptI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                                        KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    KWAV_RESULT result = checkLive("MusicPromptI::getMemoryInfo");
    if (result != KWAV_OK)
        return result;
    return evReportMemory(this, memorybits, event_memorybits, memoryused, memoryused_details);
}

KWAV_RESULT MusicPromptI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // Counts a whole CuePrompt, which inherits this method; the size of the base alone would leave
    // out the cue id and the theme entry.
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(CuePrompt));
    return KWAV_OK;
}

KWAV_RESULT MusicPromptI::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT CuePrompt::create(CuePrompt **out)
{
    void *memory = evAlloc(sizeof(CuePrompt), KWAV_HERE);
    *out = memory ? new (memory) CuePrompt() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

void CuePrompt::destroy()
{
    // Unlinking comes first, while the node is still intact, so no neighbour on the list points
    // into freed memory. The object was built by placement new in evAlloc memory, hence the
    // explicit destructor and evFree instead of delete.
    removeNode();
    this->~CuePrompt();
    evFree(this, KWAV_HERE);
}

KWAV_RESULT CuePrompt::init(uint32_t cueId, MusicEngine *engine)
{
    KWAV_RESULT result = MusicPromptI::init(engine);
    mCueId = cueId;
    mThemeEntry = ThemeEntry();
    return result;
}

KWAV_RESULT CuePrompt::release()
{
    return MusicPromptI::release();
}

void CuePrompt::detach()
{
    MusicPromptI::detach();
    mThemeEntry = ThemeEntry();
}

KWAV_RESULT CuePrompt::begin()
{
    KWAV_RESULT result = checkLive("CuePrompt::begin");
    // Beginning an active prompt again succeeds without counting the cue twice, so a single end
    // balances repeated begins.
    if (result != KWAV_OK || mActive)
        return result;
    if (!mEngine)
        return KWAV_ERR_NO_MUSIC_DATA;
    SceneRepository *scenes = SceneRepository::get();
    Scene *scene = scenes ? scenes->find(mEngine->getPrimaryState()->getSceneId()) : nullptr;
    if (!scene)
        return KWAV_ERR_INCONSISTENT;
    result = mEngine->incrementCue(mCueId);
    if (result != KWAV_OK)
        return result;
    // A result of 0 means the scene has no theme for the cue: nothing is started, but the cue
    // stays counted and the prompt still becomes active.
    uint32_t theme = scene->getThemeForCue(mCueId);
    if (theme)
    {
        result = mEngine->beginCue(theme, &mThemeEntry);
        if (result != KWAV_OK)
        {
            /* The prompt stays inactive, so no end would uncount it. */
            mEngine->decrementCue(mCueId);
            return result;
        }
    }
    return MusicPromptI::begin();
}

KWAV_RESULT CuePrompt::end()
{
    KWAV_RESULT result = checkLive("CuePrompt::end");
    if (result != KWAV_OK || !mActive)
        return result;
    if (!mEngine)
        return KWAV_ERR_NO_MUSIC_DATA;
    result = mEngine->endCue(&mThemeEntry);
    if (result != KWAV_OK)
        return result;
    // Emptied as soon as endCue succeeds: if decrementCue then fails, the prompt stays active, and
    // a repeated end passes an empty entry, not the one already ended.
    mThemeEntry = ThemeEntry();
    result = mEngine->decrementCue(mCueId);
    if (result != KWAV_OK)
        return result;
    return MusicPromptI::end();
}

} // namespace KWAV
