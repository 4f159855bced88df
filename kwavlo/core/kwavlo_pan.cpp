/*
 * Turns a pan position into levels for the speaker slots and, separately, fills the matrix that
 * folds those slots down to the output's channels. Both index by the same slot order, so a slot's
 * level times its fold entry gives its share of an output. Each call writes its whole result, so
 * the caller's arrays need no clearing but must have full room.
 */
#include "core/kwavlo_pan.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include "core/kwavlo_mixer.h"

namespace KWAV
{

void panToLevels(float pan, int sourceChannels, float *levels)
{
    // Written as a negated test so that NaN, which fails every comparison, also becomes -1.
    if (!(pan >= -1.0f))
        pan = -1.0f;
    if (pan > 1.0f)
        pan = 1.0f;
    // Cleared as whole words: a fill loop here becomes a string store, which
    // costs more than the rest of the call.
    const uint64_t zero[MIXER_MAX_OUTPUTS / 2] = {0, 0, 0, 0};
    std::memcpy(levels, zero, sizeof(zero));
    if (sourceChannels <= 1)
    {
        // Every new voice starts centred: its levels are worked out once.
        static const float centreLeft = static_cast<float>(std::cos(0.7853981633974483));
        static const float centreRight = static_cast<float>(std::sin(0.7853981633974483));
        if (pan == 0.0f)
        {
            levels[KWAV_SPEAKER_FRONT_LEFT] = centreLeft;
            levels[KWAV_SPEAKER_FRONT_RIGHT] = centreRight;
            return;
        }
        // Pan 0.5 gives 1.5 x pi/4 = 1.178: left 0.383, right 0.924, whose squares still add up to
        // 1.
        const double angle = (pan + 1.0) * 0.7853981633974483; // (p + 1) * pi / 4
        levels[KWAV_SPEAKER_FRONT_LEFT] = static_cast<float>(std::cos(angle));
        levels[KWAV_SPEAKER_FRONT_RIGHT] = static_cast<float>(std::sin(angle));
        return;
    }
    for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
        levels[s] = 1.0f;
    // The side panned away from fades linearly while the other stays at 1: pan 0.5 gives left 0.5,
    // right 1.
    levels[KWAV_SPEAKER_FRONT_LEFT] = pan <= 0.0f ? 1.0f : 1.0f - pan;
    levels[KWAV_SPEAKER_FRONT_RIGHT] = pan >= 0.0f ? 1.0f : 1.0f + pan;
}

void speakerFold(int outChannels, float *fold)
{
    const float h = 0.70710678f;
    for (int i = 0; i < MIXER_MAX_OUTPUTS * outChannels; i++)
        fold[i] = 0.0f;
    auto set = [&](int slot, int out, float v) { fold[slot * outChannels + out] = v; };
    switch (outChannels)
    {
    case 1:
        // A centred mono voice has 0.7071 on each front slot; times h that is 0.5 from each, so it
        // comes out at 1.
        for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
            set(s, 0, s == KWAV_SPEAKER_LOW_FREQUENCY ? 0.0f : (s == KWAV_SPEAKER_FRONT_CENTER ? 1.0f : h));
        break;
    case 2:
        set(KWAV_SPEAKER_FRONT_LEFT, 0, 1.0f);
        set(KWAV_SPEAKER_FRONT_RIGHT, 1, 1.0f);
        set(KWAV_SPEAKER_FRONT_CENTER, 0, h);
        set(KWAV_SPEAKER_FRONT_CENTER, 1, h);
        set(KWAV_SPEAKER_BACK_LEFT, 0, h);
        set(KWAV_SPEAKER_SIDE_LEFT, 0, h);
        set(KWAV_SPEAKER_BACK_RIGHT, 1, h);
        set(KWAV_SPEAKER_SIDE_RIGHT, 1, h);
        break;
    case 4: // FL FR BL BR
        set(KWAV_SPEAKER_FRONT_LEFT, 0, 1.0f);
        set(KWAV_SPEAKER_FRONT_RIGHT, 1, 1.0f);
        set(KWAV_SPEAKER_FRONT_CENTER, 0, h);
        set(KWAV_SPEAKER_FRONT_CENTER, 1, h);
        set(KWAV_SPEAKER_BACK_LEFT, 2, 1.0f);
        set(KWAV_SPEAKER_BACK_RIGHT, 3, 1.0f);
        set(KWAV_SPEAKER_SIDE_LEFT, 2, 1.0f);
        set(KWAV_SPEAKER_SIDE_RIGHT, 3, 1.0f);
        break;
    case 6: // FL FR C LFE BL BR
        for (int s = 0; s < 6; s++)
            set(s, s, 1.0f);
        set(KWAV_SPEAKER_SIDE_LEFT, KWAV_SPEAKER_BACK_LEFT, 1.0f);
        set(KWAV_SPEAKER_SIDE_RIGHT, KWAV_SPEAKER_BACK_RIGHT, 1.0f);
        break;
    default:
        // With eight outputs each slot keeps its own channel; with fewer, the slots past the last
        // output are dropped.
        for (int s = 0; s < MIXER_MAX_OUTPUTS && s < outChannels; s++)
            set(s, s, 1.0f);
        break;
    }
}

} // namespace KWAV
