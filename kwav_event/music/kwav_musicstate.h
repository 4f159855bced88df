/* MusicState: what conditions and the engine ask of the running music --
 * the theme that plays now (0: none), whether a cue is active, the scene
 * whose cue-to-theme map prompts use -- and the theme pushes and pops that
 * make a theme current and withdraw it again. The music engine's primary
 * and secondary states implement it (kwav_musicstates.h). */
#ifndef KWAV_MUSICSTATE_H
#define KWAV_MUSICSTATE_H

#include "kwav_errors.h"

#include <stdint.h>

namespace KWAV
{

class MemoryTracker;

class MusicState
{
public:
    virtual ~MusicState() {}
    /* Makes the theme current; stackId (may be null) gets the id under
     * which it can be withdrawn, 0 when it could not be pushed. */
    virtual KWAV_RESULT pushTheme(uint32_t themeId, uint32_t *stackId) = 0;
    virtual KWAV_RESULT popTheme(uint32_t stackId) = 0;
    virtual bool isCueActive(uint32_t cueId) = 0;
    virtual uint32_t getCurrentTheme() = 0;
    virtual uint32_t getSceneId() = 0;
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *) { return KWAV_OK; }
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *) { return KWAV_OK; }
};

/* What a theme start hands back so that its theme can later be withdrawn:
 * the state it was pushed on and its stack id (null or 0: nothing). */
struct ThemeEntry
{
    MusicState *state = nullptr;
    uint32_t stackId = 0;
};

} // namespace KWAV

#endif
