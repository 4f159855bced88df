// Second-order filter sections (the usual audio cookbook designs), shared by
// the filter effects and the per-voice distance filter.
#ifndef KWAVLO_BIQUAD_H
#define KWAVLO_BIQUAD_H

#include <cstdint>

namespace KWAV
{

enum BiquadKind
{
    BIQUAD_LOWPASS,
    BIQUAD_HIGHPASS,
    BIQUAD_BANDPASS,   // 0 dB peak gain
    BIQUAD_PEAKING,
    BIQUAD_LOWSHELF,
    BIQUAD_HIGHSHELF
};

struct BiquadCoeffs
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    // `q` is the quality factor (shelves: the slope-like Q); gain in dB for
    // the peaking and shelving kinds. The frequency is kept below Nyquist.
    void design(BiquadKind kind, double hz, double q, double gainDb, int rate);
};

struct BiquadState
{
    float z1 = 0.0f, z2 = 0.0f;

    // Transposed direct form II, in place.
    void run(const BiquadCoeffs &c, float *x, uint32_t n)
    {
        float s1 = z1, s2 = z2;
        for (uint32_t i = 0; i < n; i++)
        {
            const float in = x[i];
            const float out = c.b0 * in + s1;
            s1 = c.b1 * in - c.a1 * out + s2;
            s2 = c.b2 * in - c.a2 * out;
            x[i] = out;
        }
        // Keep denormals out of the state of a filter fed with silence.
        z1 = (s1 > -1e-20f && s1 < 1e-20f) ? 0.0f : s1;
        z2 = (s2 > -1e-20f && s2 < 1e-20f) ? 0.0f : s2;
    }
};

} // namespace KWAV

#endif
