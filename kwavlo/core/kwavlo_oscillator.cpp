// The oscillator's waveforms. The phase runs as a 32-bit fraction of a turn,
// so it wraps by itself and every frame's phase is exact (start + i x step,
// no summed rounding); the loops have no dependence from frame to frame and
// vectorise. The sine is an odd polynomial on a quarter turn, folded by
// symmetry: its error is below float resolution (about -130 dB).
// The loops run a block's length, not a multiple of the vector width: the
// compiler is allowed a scalar tail after them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("vect-cost-model=dynamic")
#endif
#include <cmath>
#include <cstring>
#include "core/kwavlo_dspunit.h"

namespace KWAV
{

namespace
{

const float kTurn = 1.0f / 4294967296.0f; // one phase unit in turns

// sin(2 pi t) for t in [-0.5, 0.5).
inline float sineOfTurn(float t)
{
    // Fold into [-0.25, 0.25], without a branch: sin(pi - x) = sin(x), and
    // the sine is odd.
    t = std::copysign(0.25f - std::fabs(std::fabs(t) - 0.25f), t);
    const float x = t * 6.2831853071795865f;
    const float x2 = x * x;
    // Taylor terms to x^11: the remainder on [-pi/2, pi/2] is below 6e-8.
    float p = -2.5052108385441720e-08f;
    p = p * x2 + 2.7557319223985893e-06f;
    p = p * x2 - 1.9841269841269841e-04f;
    p = p * x2 + 8.3333333333333333e-03f;
    p = p * x2 - 1.6666666666666667e-01f;
    p = p * x2 + 1.0f;
    return x * p;
}

// Centred phase: the 32-bit phase read as signed is the turn in [-0.5, 0.5).
inline float centred(uint32_t phase) { return static_cast<float>(static_cast<int32_t>(phase)) * kTurn; }
// The phase in [0, 1).
inline float unit(uint32_t phase) { return static_cast<float>(static_cast<int32_t>(phase >> 8)) * (1.0f / 16777216.0f); }

// One loop a waveform, written once and built for the machine's widest
// vectors where it has them.
#define KWAVLO_OSC_KERNELS(SUFFIX, ATTR)                                                                               \
    ATTR void sine##SUFFIX(uint32_t ph, uint32_t inc, float *out, uint32_t n)                                      \
    {                                                                                                              \
        for (uint32_t i = 0; i < n; i++)                                                                           \
            out[i] = sineOfTurn(centred(ph + i * inc));                                                            \
    }                                                                                                              \
    ATTR void square##SUFFIX(uint32_t ph, uint32_t inc, float *out, uint32_t n)                                    \
    {                                                                                                              \
        for (uint32_t i = 0; i < n; i++)                                                                           \
            out[i] = static_cast<int32_t>(ph + i * inc) >= 0 ? 1.0f : -1.0f;                                       \
    }                                                                                                              \
    ATTR void saw##SUFFIX(uint32_t ph, uint32_t inc, float sign, float *out, uint32_t n)                           \
    {                                                                                                              \
        for (uint32_t i = 0; i < n; i++)                                                                           \
            out[i] = sign * (2.0f * unit(ph + i * inc) - 1.0f);                                                    \
    }                                                                                                              \
    ATTR void triangle##SUFFIX(uint32_t ph, uint32_t inc, float *out, uint32_t n)                                  \
    {                                                                                                              \
        for (uint32_t i = 0; i < n; i++)                                                                           \
            out[i] = 1.0f - 4.0f * std::fabs(unit(ph + i * inc) - 0.5f);                                           \
    }

KWAVLO_OSC_KERNELS(Base, )
KWAVLO_OSC_KERNELS(Avx2, __attribute__((target("avx2,fma"))))

bool haveAvx2()
{
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}

} // namespace

void OscillatorUnit::generate(int waveform, double hz, int rate, OscillatorState &s, float *out, uint32_t frames)
{
    const double inc = hz / rate;
    // The block's phases in 32-bit form; the state keeps the exact phase.
    const uint32_t ph = static_cast<uint32_t>(static_cast<uint64_t>(s.phase * 4294967296.0));
    const double   incTurns = inc - std::floor(inc);
    const uint32_t step = static_cast<uint32_t>(static_cast<uint64_t>(std::llround(incTurns * 4294967296.0)));
    const bool     wide = haveAvx2();
    switch (waveform)
    {
    case KWAV_OSCILLATOR_SINE: wide ? sineAvx2(ph, step, out, frames) : sineBase(ph, step, out, frames); break;
    case KWAV_OSCILLATOR_SQUARE: wide ? squareAvx2(ph, step, out, frames) : squareBase(ph, step, out, frames); break;
    case KWAV_OSCILLATOR_SAWUP:
    case KWAV_OSCILLATOR_SAWDOWN:
    {
        const float sign = waveform == KWAV_OSCILLATOR_SAWUP ? 1.0f : -1.0f;
        wide ? sawAvx2(ph, step, sign, out, frames) : sawBase(ph, step, sign, out, frames);
        break;
    }
    case KWAV_OSCILLATOR_TRIANGLE:
        wide ? triangleAvx2(ph, step, out, frames) : triangleBase(ph, step, out, frames);
        break;
    default: // noise, from the project's generator (bits 16..30 of the state)
        for (uint32_t i = 0; i < frames; i++)
        {
            s.noise = s.noise * 214013u + 2531011u;
            const int v = static_cast<int>((s.noise >> 16) & 0x7fff);
            out[i] = static_cast<float>(v) * (2.0f / 32767.0f) - 1.0f;
        }
        break;
    }
    double p = s.phase + incTurns * frames;
    s.phase = p - std::floor(p);
}

} // namespace KWAV
