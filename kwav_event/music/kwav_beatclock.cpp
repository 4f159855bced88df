/* The beat clock; see kwav_beatclock.h. */
#include "music/kwav_beatclock.h"

#include <math.h>

namespace KWAV
{

uint64_t musicSamplesFromFloat(float value)
{
    // Written as a negation so that NaN, which fails every comparison, is caught too.
    if (!(value >= 0.0f) || isinf(value))
        return 0;
    const float high = 9223372036854775808.0f;
    if (value >= high)
    {
        // Twice 2^63 no longer fits 64 bits, so the count stops at the maximum.
        if (value >= 2.0f * high)
            return UINT64_MAX;
        return (uint64_t)(value - high) + (1ull << 63);
    }
    return (uint64_t)value;
}

Quantization syncStyleQuantization(uint32_t syncStyle)
{
    switch (syncStyle)
    {
    case 0:
        return Quantization(Quantization::IMMEDIATE);
    case 1:
        return Quantization(Quantization::BAR);
    case 2:
        return Quantization(Quantization::STEP);
    default:
        return Quantization();
    }
}

void BeatClock::getBarAndBeat(uint64_t time, uint32_t *bar, uint32_t *beat) const
{
    *bar = 0;
    *beat = 0;
    if (!isSet() || time < startTime || !(tempo > 0.0f))
        return;
    // Tempo 120 in 4/4 at 48000 gives b = 2 beats and B = 0.5 bars a second, so s = 24000 and S =
    // 96000; 120000 samples after the start is bar 2, beat 2.
    float b = tempo / 60.0f * (float)signature.lower / 4.0f;
    float B = b / (float)signature.upper;
    uint64_t s = musicSamplesFromFloat((float)outputRate / b + 0.5f);
    uint64_t S = musicSamplesFromFloat((float)outputRate / B + 0.5f);
    if (s == 0 || S == 0)
        return;
    uint64_t e = time - startTime;
    *bar = (uint32_t)(e / S + 1);
    *beat = (uint32_t)((e % S) / s + 1);
}

uint64_t BeatClock::setCrossfadeLength(uint32_t ms)
{
    crossfadeLength = musicSamplesFromFloat((float)outputRate * ((float)ms / 1000.0f) + 0.5f);
    return crossfadeLength;
}

uint64_t BeatClock::quantizeStartTime(uint64_t time, uint32_t syncStyle) const
{
    if (!isSet() || !(tempo > 0.0f))
        return time;
    return Segment::quantizeTime(true, time, syncStyleQuantization(syncStyle), startTime, tempo, outputRate, signature,
                                 stepSequence, nullptr);
}

} // namespace KWAV
