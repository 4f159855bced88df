/* The beat clock: the one timing record of the music engine. The timing
 * player writes the tempo, time signature, start time (bar 1, beat 1), step
 * sequence and output rate when a segment starts on it; the engine writes
 * the crossfade start and length of a crossfade. Bar and beat numbers and
 * the quantised start times of themes and players are computed from it. */
#ifndef KWAV_BEATCLOCK_H
#define KWAV_BEATCLOCK_H

#include "music/kwav_musicsegment.h"

namespace KWAV
{

struct BeatClock
{
    Segment::TimeSignature signature = {0, 0};
    float tempo = 0.0f;
    uint64_t startTime = 0;
    uint64_t crossfadeStart = 0;
    uint64_t crossfadeLength = 0;
    uint32_t outputRate = 0;
    uint32_t stepSequence = 0;

    void reset() { *this = BeatClock(); }
    /* Bar and beat from 1 at the time; 0, 0 before the start or while the
     * clock is unset (or when a beat lasts less than a sample). */
    void getBarAndBeat(uint64_t time, uint32_t *bar, uint32_t *beat) const;
    /* Milliseconds at the output rate; stored and returned. */
    uint64_t setCrossfadeLength(uint32_t ms);
    void setCrossfadeStart(uint64_t time) { crossfadeStart = time; }
    /* The next boundary a sync style selects (0 at once, 1 bar, 2 step);
     * the time itself while the clock is unset. */
    uint64_t quantizeStartTime(uint64_t time, uint32_t syncStyle) const;
    bool isSet() const { return outputRate && signature.upper && signature.lower; }
};

/* The quantisation bits of a sync style: 0 at once, 1 bar, 2 step. */
Quantization syncStyleQuantization(uint32_t syncStyle);
/* A float number of samples as an unsigned 64-bit count, with the
 * correction for values of 2^63 and more; NaN, negative and infinite
 * values give 0. */
uint64_t musicSamplesFromFloat(float value);

} // namespace KWAV

#endif
