// The oscillator's waveforms against their exact formulas, over many blocks
// (so the phase carried from block to block is checked too): the sine within
// -100 dB of the exact sine at any frequency, the others equal to their
// formula away from their corners.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "core/kwavlo_dspunit.h"

using namespace KWAV;

namespace
{

double exactWave(int waveform, double p)
{
    switch (waveform)
    {
    case KWAV_OSCILLATOR_SINE: return std::sin(2.0 * M_PI * p);
    case KWAV_OSCILLATOR_SQUARE: return p < 0.5 ? 1.0 : -1.0;
    case KWAV_OSCILLATOR_SAWUP: return 2.0 * p - 1.0;
    case KWAV_OSCILLATOR_SAWDOWN: return 1.0 - 2.0 * p;
    default: return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p; // triangle
    }
}

// Largest error over 200 blocks of odd length, skipping frames within
// `corner` turns of a jump of the wave.
double largestError(int waveform, double hz, double corner)
{
    OscillatorState    s;
    std::vector<float> out(1031);
    double             worst = 0.0;
    uint64_t           frame = 0;
    for (int b = 0; b < 200; b++)
    {
        OscillatorUnit::generate(waveform, hz, 48000, s, out.data(), static_cast<uint32_t>(out.size()));
        for (size_t i = 0; i < out.size(); i++, frame++)
        {
            const double p = std::fmod(static_cast<double>(frame) * hz / 48000.0, 1.0);
            const bool   atJump = waveform != KWAV_OSCILLATOR_SINE && waveform != KWAV_OSCILLATOR_TRIANGLE &&
                                (p < corner || p > 1.0 - corner || std::fabs(p - 0.5) < corner);
            if (!atJump)
                worst = std::max(worst, std::fabs(out[i] - exactWave(waveform, p)));
        }
    }
    return worst;
}

} // namespace

TEST(KwavloOscillator, SineIsWithin100dBOfTheExactSineAtEveryFrequency)
{
    for (double hz : {1.0, 55.0, 440.0, 1000.0, 4186.01, 12345.6, 22000.0})
    {
        const double err = largestError(KWAV_OSCILLATOR_SINE, hz, 0.0);
        EXPECT_LT(20.0 * std::log10(err), -100.0) << hz << " Hz";
    }
}

TEST(KwavloOscillator, EveryOtherWaveformFollowsItsFormula)
{
    for (int w : {KWAV_OSCILLATOR_SQUARE, KWAV_OSCILLATOR_SAWUP, KWAV_OSCILLATOR_SAWDOWN, KWAV_OSCILLATOR_TRIANGLE})
        for (double hz : {3.0, 440.0, 9000.0})
            EXPECT_LT(largestError(w, hz, 1e-4), 1e-4) << "waveform " << w << " at " << hz << " Hz";
}
