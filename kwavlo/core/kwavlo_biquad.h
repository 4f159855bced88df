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

// The same section stepped four frames at a time: the state after four
// frames and the four outputs are sums of the state and the inputs, so the
// frames of a step do not wait on each other.
struct BiquadBlock
{
    float c1[4], c2[4]; // output k from the state
    float h[4];         // impulse response 0..3
    float a[2][2];      // state to the state four frames on
    float g[2][4];      // inputs to that state

    void from(const BiquadCoeffs &c);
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

    // As run(), four frames per step (the rest one by one).
    void run4(const BiquadBlock &b, const BiquadCoeffs &c, float *x, uint32_t n);
    void run4Plain(const BiquadBlock &b, const BiquadCoeffs &c, float *x, uint32_t n)
    {
        float    s1 = z1, s2 = z2;
        uint32_t i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const float x0 = x[i], x1 = x[i + 1], x2 = x[i + 2], x3 = x[i + 3];
            x[i] = b.c1[0] * s1 + b.c2[0] * s2 + b.h[0] * x0;
            x[i + 1] = b.c1[1] * s1 + b.c2[1] * s2 + b.h[1] * x0 + b.h[0] * x1;
            x[i + 2] = b.c1[2] * s1 + b.c2[2] * s2 + b.h[2] * x0 + b.h[1] * x1 + b.h[0] * x2;
            x[i + 3] = b.c1[3] * s1 + b.c2[3] * s2 + b.h[3] * x0 + b.h[2] * x1 + b.h[1] * x2 + b.h[0] * x3;
            const float u1 = b.g[0][0] * x0 + b.g[0][1] * x1 + b.g[0][2] * x2 + b.g[0][3] * x3;
            const float u2 = b.g[1][0] * x0 + b.g[1][1] * x1 + b.g[1][2] * x2 + b.g[1][3] * x3;
            const float n1 = b.a[0][0] * s1 + b.a[0][1] * s2 + u1;
            s2 = b.a[1][0] * s1 + b.a[1][1] * s2 + u2;
            s1 = n1;
        }
        z1 = s1;
        z2 = s2;
        run(c, x + i, n - i);
    }
};

} // namespace KWAV

#endif
