/* A scene: the table of pairs {cue id, theme id} that says which theme a
 * prompt of a cue starts. */
#ifndef KWAV_MUSICSCENE_H
#define KWAV_MUSICSCENE_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

struct ScenePair
{
    uint32_t cueId;
    uint32_t themeId;
};

class Scene
{
public:
    Scene() : mTracked(false), mId(0) {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *) { return KWAV_OK; }
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    virtual ~Scene() {}
    /* The theme of the first pair of the cue; 0 when none. */
    virtual uint32_t getThemeForCue(uint32_t cueId) = 0;
    uint32_t getId() const { return mId; }

private:
    bool mTracked;

protected:
    uint32_t mId;
};

class CoreScene : public Scene
{
public:
    CoreScene() : mPairs(nullptr), mCount(0) {}
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    uint32_t getThemeForCue(uint32_t cueId) override;
    /* Takes over the table (from the memory pool). */
    void init(uint32_t id, uint32_t count, ScenePair *pairs);
    void release();
    uint32_t getCount() const { return mCount; }

private:
    ScenePair *mPairs;
    uint32_t mCount;
};

} // namespace KWAV

#endif
