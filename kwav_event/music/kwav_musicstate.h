/* MusicState: what conditions ask of the running music -- the theme that
 * plays now (0: none) and whether a cue is active. The music engine's
 * primary and secondary states implement it. */
#ifndef KWAV_MUSICSTATE_H
#define KWAV_MUSICSTATE_H

#include <stdint.h>

namespace KWAV
{

class MusicState
{
public:
    virtual ~MusicState() {}
    virtual uint32_t getCurrentTheme() = 0;
    virtual bool isCueActive(uint32_t cueId) = 0;
};

} // namespace KWAV

#endif
