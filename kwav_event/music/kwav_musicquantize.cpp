/* Segment::quantizeTime: moves a DSP-clock time onto the next (or previous)
 * allowed boundary of a segment's grid. Tempo counts quarter notes per
 * minute; the step grid is the eighth note of the bar.
 *
 * A grid the arithmetic cannot divide by (a signature with 0, a tempo that
 * is not above 0 or not finite, a bar or step shorter than one sample)
 * leaves the time where it is: no boundary of such a grid is known. */
#include "music/kwav_musicsegment.h"

#include <math.h>

namespace KWAV
{

/* Rounds a positive sample count to unsigned 64 bits; 0 for a value that
 * is not finite or not representable, which the callers refuse. */
static uint64_t toSamples(double value)
{
    if (!(value >= 0.0) || value >= 18446744073709551616.0)
        return 0;
    return (uint64_t)value;
}

static uint64_t samplesPerBar(float bps, unsigned int rate, const Segment::TimeSignature &sig)
{
    float barsPerSecond = bps * sig.lower / 4 / sig.upper;
    return toSamples((float)rate / barsPerSecond + 0.5f);
}

static uint64_t quantizeToBar(bool upward, uint64_t offset, float bps, unsigned int rate,
                              const Segment::TimeSignature &sig)
{
    uint64_t bar = samplesPerBar(bps, rate, sig);
    if (!bar)
        return offset;
    if (offset % bar)
        offset = (offset / bar + (upward ? 1 : 0)) * bar;
    return offset;
}

static uint64_t quantizeToStep(bool upward, uint64_t offset, float bps, unsigned int rate,
                               const Segment::TimeSignature &sig, uint32_t steps)
{
    uint64_t bar = samplesPerBar(bps, rate, sig);
    int32_t stepsPerBar = (int32_t)(((float)sig.upper / (float)sig.lower) * 8 + 0.5f);
    uint64_t step = toSamples((float)rate / (bps * 8 / 4) + 0.5f);
    if (!bar || !step || stepsPerBar < 1)
        return offset;
    uint64_t barStart = offset / bar;
    if (!upward && barStart > 0)
        barStart -= 1;
    barStart *= bar;
    uint64_t rel = offset - barStart, pos = 0, last = 0;
    for (int32_t i = 0; i < 2 * stepsPerBar; i++)
    {
        int32_t bit = i % stepsPerBar;
        if (bit < 32 && (steps >> bit) & 1)
        {
            if (upward && pos >= rel)
                return barStart + pos;
            if (!upward)
                last = pos;
        }
        pos += step;
        if (!upward && pos > rel)
            return barStart + last;
    }
    return barStart + pos;
}

static bool usableGrid(float tempo, unsigned int rate, const Segment::TimeSignature &sig)
{
    if (!sig.upper || !sig.lower || !(tempo > 0.0f) || !isfinite(tempo) || !rate)
        return false;
    float bps = tempo / 60.0f;
    return samplesPerBar(bps, rate, sig) && toSamples((float)rate / (bps * 8 / 4) + 0.5f);
}

uint64_t Segment::quantizeTime(bool upward, uint64_t time, Quantization quantization, uint64_t start, float tempo,
                               unsigned int rate, const TimeSignature &sig, unsigned int steps, Quantization *used)
{
    float bps = tempo / 60.0f;
    uint64_t offset = time > start ? time - start : 0;
    uint32_t n = (uint32_t)sig.upper * (sig.lower ? 8u / sig.lower : 0u);
    uint32_t barMask = n % 32 ? (1u << (n % 32)) - 1 : 0xFFFFFFFFu;
    if (quantization.isStep() && !(steps & barMask))
    {
        quantization.setStep(false);
        quantization.setBar(true);
    }
    bool grid = usableGrid(tempo, rate, sig);
    bool found = false;
    uint64_t best = offset;
    Quantization got;
    if (quantization.isBar() && grid)
    {
        best = quantizeToBar(upward, offset, bps, rate, sig);
        got.setBar(true);
        found = true;
    }
    if (quantization.isStep() && grid)
    {
        uint64_t c = quantizeToStep(upward, offset, bps, rate, sig, steps);
        if (!found || c < best)
        {
            best = c;
            got = Quantization();
        }
        if (c == best)
            got.setStep(true);
        found = true;
    }
    if (quantization.isImmediate())
    {
        uint64_t c = time - start;
        if (!found || c < best)
        {
            best = c;
            got = Quantization();
        }
        if (c == best)
            got.setImmediate(true);
        found = true;
    }
    if (used)
        *used = got;
    return start + best;
}

} // namespace KWAV
