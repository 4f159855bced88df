/* MusicSettings: the music's volume level and reverb level as the project's
 * settings chunk gives them. The music system takes them over when it is
 * initialised for the project; the reverb send sets that these levels steer
 * are applied by the music engine's channel group. */
#ifndef KWAV_MUSICSETTINGS_H
#define KWAV_MUSICSETTINGS_H

#include "music/kwav_musicchunk.h"

namespace KWAV
{

class MusicSettings
{
public:
    MusicSettings() : mLevel(1.0f), mReverbLevel(1.0f) {}
    virtual ~MusicSettings() {}

    virtual KWAV_RESULT setLevel(float level)
    {
        mLevel = level;
        return KWAV_OK;
    }
    virtual KWAV_RESULT getLevel(float *level)
    {
        *level = mLevel;
        return KWAV_OK;
    }
    virtual KWAV_RESULT setReverbLevel(float level)
    {
        mReverbLevel = level;
        return KWAV_OK;
    }
    virtual KWAV_RESULT getReverbLevel(float *level)
    {
        *level = mReverbLevel;
        return KWAV_OK;
    }

    static KWAV_RESULT create(MusicSettings **out);
    /* Destroys and frees settings from create (null does nothing). */
    static void destroy(MusicSettings *settings);

private:
    float mLevel;
    float mReverbLevel;
};

/* The payload of "sett": float32 volume level, float32 reverb level. */
KWAV_RESULT readMusicSettingsChunk(const ChunkHeader &header, File *file, uint32_t version, MusicSettings **out);

} // namespace KWAV

#endif
