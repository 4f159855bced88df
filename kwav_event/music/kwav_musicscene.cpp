/* Scenes: the cue-to-theme table. */
#include "music/kwav_musicscene.h"

namespace KWAV
{

// Answers which theme a cue starts by searching a pair table that the scene owns from init until
// release, and reports that table's size to the memory tracker.
static const char *SOURCE = "kwav_musicscene";

KWAV_RESULT Scene::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT CoreScene::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (mPairs)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mCount * (unsigned int)sizeof(ScenePair));
    return KWAV_OK;
}

uint32_t CoreScene::getThemeForCue(uint32_t cueId)
{
    // The first match wins, so a later pair with the same cue id is never reached.
    for (uint32_t i = 0; i < mCount; i++)
        if (mPairs[i].cueId == cueId)
            return mPairs[i].themeId;
    return 0;
}

void CoreScene::init(uint32_t id, uint32_t count, ScenePair *pairs)
{
    mId = id;
    mCount = count;
    mPairs = pairs;
}

void CoreScene::release()
{
    if (mPairs)
        evFree(mPairs, SOURCE, __LINE__);
    mPairs = nullptr;
    mCount = 0;
}

} // namespace KWAV
