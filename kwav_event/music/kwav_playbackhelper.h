/* What a sample-container instance asks of the segment player that plays
 * it: the host's sound for a sample (through the music callback, when the
 * host creates the music sounds itself), giving that sound back, and
 * playing a sound paused on the player's channel group. */
#ifndef KWAV_PLAYBACKHELPER_H
#define KWAV_PLAYBACKHELPER_H

#include "kwav_event.h"
#include "kwav.hpp"

namespace KWAV
{

class PlaybackHelper
{
public:
    virtual ~PlaybackHelper() {}
    /* 95 without a music callback; 33 when the player has no observer. */
    virtual KWAV_RESULT createSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound **sound) = 0;
    virtual KWAV_RESULT releaseSample(KWAV_MUSIC_SAMPLE_INFO *info, Sound *sound) = 0;
    virtual KWAV_RESULT playSound(Sound *sound, Channel **channel) = 0;
};

} // namespace KWAV

#endif
