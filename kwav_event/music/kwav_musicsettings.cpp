/* Music settings and the reader of their chunk; see kwav_musicsettings.h. */
#include "music/kwav_musicsettings.h"

#include <math.h>
#include <new>

namespace KWAV
{

// Turns linear volume and reverb levels into millibel offsets and keeps them folded into four
// reverb send sets, which go to the channel group on a change and to single channels on request.
// The rule throughout is that every stored direct and room level includes the current offset. So
// the level setters take the old offset out before adding the new one, and the property calls add
// it on the way in and subtract it on the way out.
static const char *SOURCE = "kwav_musicsettings";

/* The four instance bits of a send set's flags. */
static const unsigned int INSTANCE_FLAGS = 0xF0;

MusicSettings::MusicSettings()
    : mLevel(1.0f), mReverbLevel(1.0f), mDirectOffset(0), mRoomOffset(0), mChannelGroup(nullptr)
{
    for (int i = 0; i < SETS; i++)
    {
        mSets[i].Direct = 0;
        mSets[i].Room = 0;
        // Gives 16, 32, 64 and 128, one bit per set, which together make up INSTANCE_FLAGS.
        mSets[i].Flags = 16u << i;
        mSets[i].ConnectionPoint = nullptr;
    }
}

KWAV_RESULT MusicSettings::create(MusicSettings **out)
{
    void *memory = evAlloc(sizeof(MusicSettings), SOURCE, __LINE__);
    *out = memory ? new (memory) MusicSettings() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

void MusicSettings::destroy(MusicSettings *settings)
{
    if (!settings)
        return;
    settings->~MusicSettings();
    evFree(settings, SOURCE, __LINE__);
}

float MusicSettings::linearToDecibels(float v)
{
    // A level of 0.5 gives about -6.02 dB. The threshold also keeps zero and negative levels away
    // from the logarithm.
    return v > 0.001f ? 20.0f * log10f(v) : -60.0f;
}

int32_t MusicSettings::millibels(float decibels)
{
    // The floor is a jump, not a continuation: -60 dB becomes -10000, not -6000. Above it, -6.02
    // dB becomes -602.
    if (decibels <= -60.0f)
        return -10000;
    return (int32_t)lroundf(decibels * 100.0f);
}

void MusicSettings::addOffsets(int32_t direct, int32_t room)
{
    for (KWAV_REVERB_CHANNELPROPERTIES &set : mSets)
    {
        set.Direct += direct;
        set.Room += room;
    }
}

KWAV_RESULT MusicSettings::applyAll()
{
    // Without a group the sets just keep their values; setChannelGroup applies them later.
    if (!mChannelGroup)
        return KWAV_OK;
    for (const KWAV_REVERB_CHANNELPROPERTIES &set : mSets)
    {
        KWAV_RESULT result = mChannelGroup->overrideReverbProperties(&set);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT MusicSettings::setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    if (!properties)
        return KWAV_ERR_BAD_ARGUMENT;
    unsigned int addressed = properties->Flags & INSTANCE_FLAGS;
    KWAV_REVERB_CHANNELPROPERTIES copy = *properties;
    copy.Direct += mDirectOffset;
    copy.Room += mRoomOffset;
    for (int i = 0; i < SETS; i++)
    {
        unsigned int bit = 16u << i;
        // Flags 0x30 fill sets 0 and 1, each stored with its own single bit; flags without an
        // instance bit fill set 0. A set that is not addressed still takes over the direct level,
        // which all four share.
        if ((addressed & bit) || (!addressed && i == 0))
        {
            mSets[i] = copy;
            mSets[i].Flags = (copy.Flags & ~INSTANCE_FLAGS) | bit;
        }
        else
            mSets[i].Direct = copy.Direct;
    }
    return mChannelGroup ? mChannelGroup->overrideReverbProperties(&copy) : KWAV_OK;
}

KWAV_RESULT MusicSettings::getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    if (!properties)
        return KWAV_ERR_BAD_ARGUMENT;
    // Read first, because the copy below overwrites the caller's flags. The lowest instance bit
    // wins: 0x60 reads set 1, and no bit reads set 0.
    unsigned int flags = properties->Flags;
    int index = (flags & 16) ? 0 : (flags & 32) ? 1 : (flags & 64) ? 2 : (flags & 128) ? 3 : 0;
    *properties = mSets[index];
    properties->Direct -= mDirectOffset;
    properties->Room -= mRoomOffset;
    return KWAV_OK;
}

KWAV_RESULT MusicSettings::setLevel(float level)
{
    mLevel = level;
    // With an offset of -602, a direct level of -100 is stored as -702. Taking the offset out
    // restores -100, so repeated calls do not add up.
    addOffsets(-mDirectOffset, -mRoomOffset);
    mDirectOffset = millibels(linearToDecibels(level));
    // The room level follows the product of both levels: 0.5 and 0.5 give 0.25, or -1204
    // millibels.
    mRoomOffset = millibels(linearToDecibels(level * mReverbLevel));
    addOffsets(mDirectOffset, mRoomOffset);
    return applyAll();
}

KWAV_RESULT MusicSettings::getLevel(float *level)
{
    if (!level)
        return KWAV_ERR_BAD_ARGUMENT;
    *level = mLevel;
    return KWAV_OK;
}

KWAV_RESULT MusicSettings::setReverbLevel(float level)
{
    mReverbLevel = level;
    // The direct offset does not depend on the reverb level and stays as it is.
    addOffsets(0, -mRoomOffset);
    mRoomOffset = millibels(linearToDecibels(mLevel * mReverbLevel));
    addOffsets(0, mRoomOffset);
    return applyAll();
}

KWAV_RESULT MusicSettings::getReverbLevel(float *level)
{
    if (!level)
        return KWAV_ERR_BAD_ARGUMENT;
    *level = mReverbLevel;
    return KWAV_OK;
}

KWAV_RESULT MusicSettings::setChannelGroup(ChannelGroup *group)
{
    mChannelGroup = group;
    return applyAll();
}

KWAV_RESULT MusicSettings::applyToChannel(Channel *channel)
{
    for (const KWAV_REVERB_CHANNELPROPERTIES &set : mSets)
    {
        KWAV_RESULT result = channel->setReverbProperties(&set);
        // An ignored send is no failure here, so the remaining sets are still applied.
        if (result != KWAV_OK && result != KWAV_ERR_REVERB_SEND_IGNORED)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT readMusicSettingsChunk(const ChunkHeader &, File *file, uint32_t, MusicSettings **out)
{
    float volume = 0.0f, reverb = 0.0f;
    KWAV_RESULT result = musicReadFloat(file, &volume);
    if (result == KWAV_OK)
        result = musicReadFloat(file, &reverb);
    if (result != KWAV_OK)
        return result;
    // Created only after both floats were read, so a short file leaves out untouched. New settings
    // have no channel group, so the two level calls that follow cannot fail.
    result = MusicSettings::create(out);
    if (result != KWAV_OK)
        return result;
    (*out)->setLevel(volume);
    (*out)->setReverbLevel(reverb);
    return KWAV_OK;
}

} // namespace KWAV
