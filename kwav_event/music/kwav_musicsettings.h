/* MusicSettings: the music's volume level and reverb level (as the
 * project's settings chunk gives them) and the four reverb send sets of the
 * music, one per reverb instance (flag 16 << i). The levels become millibel
 * offsets that every set's direct and room levels include; the sets are
 * applied to the music engine's channel group and to every new segment
 * channel. */
#ifndef KWAV_MUSICSETTINGS_H
#define KWAV_MUSICSETTINGS_H

#include "music/kwav_musicchunk.h"
#include "kwav.hpp"

namespace KWAV
{

class MusicSettings
{
public:
    static const int SETS = 4;
    MusicSettings();
    virtual ~MusicSettings() {}

    virtual KWAV_RESULT setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties);
    virtual KWAV_RESULT getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties);
    virtual KWAV_RESULT setLevel(float level);
    virtual KWAV_RESULT getLevel(float *level);
    virtual KWAV_RESULT setReverbLevel(float level);
    virtual KWAV_RESULT getReverbLevel(float *level);
    virtual KWAV_RESULT setChannelGroup(ChannelGroup *group);
    virtual KWAV_RESULT applyToChannel(Channel *channel);

    int32_t getDirectOffset() const { return mDirectOffset; }
    int32_t getRoomOffset() const { return mRoomOffset; }
    const KWAV_REVERB_CHANNELPROPERTIES &getSet(int i) const { return mSets[i]; }

    static KWAV_RESULT create(MusicSettings **out);
    /* Destroys and frees settings from create (null does nothing). */
    static void destroy(MusicSettings *settings);
    /* 20 log10 (v), or -60 at and below 0.001. */
    static float linearToDecibels(float v);
    /* -10000 at and below -60 dB, else the nearest whole millibel. */
    static int32_t millibels(float decibels);

private:
    void addOffsets(int32_t direct, int32_t room);
    KWAV_RESULT applyAll();

    float mLevel;
    float mReverbLevel;
    int32_t mDirectOffset;
    int32_t mRoomOffset;
    KWAV_REVERB_CHANNELPROPERTIES mSets[SETS];
    ChannelGroup *mChannelGroup;
};

/* The payload of "sett": float32 volume level, float32 reverb level. */
KWAV_RESULT readMusicSettingsChunk(const ChunkHeader &header, File *file, uint32_t version, MusicSettings **out);

} // namespace KWAV

#endif
