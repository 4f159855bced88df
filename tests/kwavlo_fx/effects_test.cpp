// Built-in effect units: the plug-in table, parameter ranges, and what the
// filters and the echo do to rendered signals.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "core/kwavlo_biquad.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using namespace KWAVTest;

namespace
{

// A row of expectations: the name must be found in the plug-in table, the unit built from its
// handle must report the type, and its parameter count must reach the minimum.
struct Builtin
{
    const char   *name;
    KWAV_DSP_TYPE type;
    // Checked as a lower bound, so a unit may expose more parameters without failing.
    int           minParams;
};

// The first test walks these rows, not the plug-in list, so a built-in without a row here goes
// unchecked by it. Names are compared whole and case matters.
const Builtin kBuiltins[] = {
    {"KWAV Lowpass", KWAV_DSP_TYPE_LOWPASS, 2},       {"KWAV Bandpass", KWAV_DSP_TYPE_BANDPASS, 2},
    {"KWAV Highpass", KWAV_DSP_TYPE_HIGHPASS, 2},     {"KWAV ParamEQ", KWAV_DSP_TYPE_PARAMEQ, 3},
    {"KWAV Reverb", KWAV_DSP_TYPE_REVERB, 14},        {"KWAV LowShelf", KWAV_DSP_TYPE_LOWSHELF, 3},
    {"KWAV HighShelf", KWAV_DSP_TYPE_HIGHSHELF, 3},   {"KWAV Echo", KWAV_DSP_TYPE_ECHO, 4},
    {"KWAV Distortion", KWAV_DSP_TYPE_DISTORTION, 1}, {"KWAV Gain", KWAV_DSP_TYPE_GAIN, 1},
    {"KWAV Chorus", KWAV_DSP_TYPE_CHORUS, 5},         {"KWAV Flange", KWAV_DSP_TYPE_FLANGE, 4},
    {"KWAV Compressor", KWAV_DSP_TYPE_COMPRESSOR, 4},
};

// Searches the DSP plug-ins in index order and stops at the first exact name match. The handle is
// passed to every lookup along the way, so it means something to the caller only when the result
// is true.
bool findPlugin(System *sys, const char *wanted, unsigned int *handle)
{
    int n = 0;
    sys->getNumPlugins(KWAV_PLUGINTYPE_DSP, &n);
    for (int i = 0; i < n; i++)
    {
        // The buffer starts zeroed and the call is told 1023, which keeps the last byte as a
        // terminator for strcmp.
        char name[1024] = {};
        sys->getPluginHandle(KWAV_PLUGINTYPE_DSP, i, handle);
        sys->getPluginInfo(*handle, nullptr, name, 1023, nullptr);
        if (std::strcmp(name, wanted) == 0)
            return true;
    }
    return false;
}

// A group with `unit` in its chain and a sine channel in the group.
struct FxRig
{
    // Members are destroyed after the destructor body has run, so the system is still alive when
    // the destructor releases the unit.
    RenderSystem  r;
    ChannelGroup *group = nullptr;
    // Stays null for a rig built with KWAV_DSP_TYPE_UNKNOWN, so such a rig must not be used to set
    // parameters.
    DSP          *unit = nullptr;

    // KWAV_DSP_TYPE_UNKNOWN gives a group without an effect, which serves as the untouched
    // reference in the bypass test.
    explicit FxRig(KWAV_DSP_TYPE type)
    {
        r.system()->createChannelGroup("fx", &group);
        if (type != KWAV_DSP_TYPE_UNKNOWN)
        {
            r.system()->createDSPByType(type, &unit);
            group->addDSP(unit);
        }
    }
    ~FxRig()
    {
        if (unit)
            unit->release();
    }
    // Starts the tone paused so that group and pan are in place before the first frame is
    // rendered. At full amplitude on the left, the level in dB on output channel 0 is directly the
    // gain of the unit.
    Channel *sine(float hz)
    {
        Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SINE, hz, true);
        ch->setChannelGroup(group);
        ch->setPan(-1.0f); // all on the left, at full amplitude
        ch->setPaused(false);
        return ch;
    }
    // Plays x as mono at 48000 Hz, the rate the measurements assume, so positions in x and in the
    // output can be compared frame by frame.
    Channel *samples(const std::vector<float> &x)
    {
        Channel *ch = r.playSamples(x, 1, 48000, true);
        ch->setChannelGroup(group);
        ch->setPan(-1.0f);
        ch->setPaused(false);
        return ch;
    }
};

// Noise from a fixed seed, the same on every run, followed by silence up to the length. The burst
// must not be longer than the length, since the loop writes by index without a check.
std::vector<float> noiseBurst(size_t length, size_t burst)
{
    std::vector<float> x(length, 0.0f);
    uint32_t s = 12345;
    for (size_t i = 0; i < burst; i++)
    {
        // Relies on unsigned arithmetic wrapping modulo 2^32; a signed type would overflow.
        s = s * 214013u + 2531011u;
        // Takes 15 bits of the state and maps 0 to -1, 16384 to 0 and 32767 to just under 1.
        x[i] = static_cast<float>((s >> 16) & 0x7fff) / 16384.0f - 1.0f;
    }
    return x;
}

// Magnitude of a second-order Butterworth low-pass after the bilinear
// transform, at `hz` for a cutoff `fc`.
double butterworthDb(double hz, double fc, int rate)
{
    // Both frequencies go through the tangent because the bilinear transform warps the frequency
    // axis. 8000 Hz against 1000 Hz at 48000 gives 0.5774 / 0.0655, about 8.81. The tone must lie
    // below half the rate.
    const double r = std::tan(M_PI * hz / rate) / std::tan(M_PI * fc / rate);
    // Second order means the power falls with the fourth power of the ratio: at the cutoff it is 1
    // and the result is -3.01 dB, at 8.81 about -37.8 dB.
    return -10.0 * std::log10(1.0 + r * r * r * r);
}

// For amplitudes, not powers: 0.5 gives about -6 dB, and 0 gives minus infinity.
double db(double x) { return 20.0 * std::log10(x); }

} // namespace

TEST(KwavloEffects, EveryBuiltinIsInThePluginTableByNameAndHasSaneParameters)
{
    RenderSystem r;
    for (const Builtin &b : kBuiltins)
    {
        SCOPED_TRACE(b.name);
        unsigned int handle = 0;
        // A fatal check, because the handle is of no use when the name was not found.
        ASSERT_TRUE(findPlugin(r.system(), b.name, &handle));
        DSP *unit = nullptr;
        ASSERT_EQ(r.system()->createDSPByPlugin(handle, &unit), KWAV_OK);
        KWAV_DSP_TYPE type = KWAV_DSP_TYPE_UNKNOWN;
        unit->getType(&type);
        EXPECT_EQ(type, b.type);
        int n = 0;
        unit->getNumParameters(&n);
        EXPECT_GE(n, b.minParams);
        for (int i = 0; i < n; i++)
        {
            float lo = 0, hi = 0, v = 0;
            char  name[32] = {};
            ASSERT_EQ(unit->getParameterInfo(i, name, nullptr, nullptr, 0, &lo, &hi), KWAV_OK);
            EXPECT_LT(lo, hi);
            EXPECT_GT(std::strlen(name), 0u);
            unit->getParameter(i, &v, nullptr, 0);
            EXPECT_GE(v, lo);
            EXPECT_LE(v, hi);
            // Out-of-range values are clamped to the range.
            unit->setParameter(i, hi * 10.0f + 1.0f);
            // The 1 added to the tested value matters for a maximum of 0: ten times 0 would still
            // be in range, while 1 is above it. The comparison is exact since a clamp yields the
            // maximum itself.
            unit->getParameter(i, &v, nullptr, 0);
            EXPECT_EQ(v, hi);
        }
        unit->release();
    }
    // Frequency-first types keep their first parameter a positive frequency
    // range, and the reverb's 11 and 13 too: the event side maps those on a
    // logarithmic scale.
    const KWAV_DSP_TYPE logTypes[] = {KWAV_DSP_TYPE_LOWPASS, KWAV_DSP_TYPE_BANDPASS, KWAV_DSP_TYPE_HIGHPASS,
                                      KWAV_DSP_TYPE_PARAMEQ, KWAV_DSP_TYPE_LOWSHELF, KWAV_DSP_TYPE_HIGHSHELF};
    for (KWAV_DSP_TYPE t : logTypes)
    {
        DSP *unit = nullptr;
        ASSERT_EQ(r.system()->createDSPByType(t, &unit), KWAV_OK);
        float lo = 0, hi = 0;
        unit->getParameterInfo(0, nullptr, nullptr, nullptr, 0, &lo, &hi);
        EXPECT_GT(lo, 0.0f);
        EXPECT_GE(hi, 20000.0f);
        unit->release();
    }
    DSP *rev = nullptr;
    ASSERT_EQ(r.system()->createDSPByType(KWAV_DSP_TYPE_REVERB, &rev), KWAV_OK);
    for (int i : {11, 13})
    {
        float lo = 0, hi = 0;
        rev->getParameterInfo(i, nullptr, nullptr, nullptr, 0, &lo, &hi);
        EXPECT_GT(lo, 0.0f);
    }
    rev->release();
    // A type number that matches no unit must be answered with an error.
    DSP *none = nullptr;
    EXPECT_EQ(r.system()->createDSPByType(static_cast<KWAV_DSP_TYPE>(99), &none), KWAV_ERR_UNKNOWN_PLUGIN);
}

struct FilterCase
{
    float hz;
    float cutoff;
};

class LowpassResponse : public ::testing::TestWithParam<FilterCase>
{
};

// The source has amplitude 1, so the measured level is the filter's gain and can be held against
// the formula directly.
TEST_P(LowpassResponse, ToneIsLoweredByTheFilterCurve)
{
    const FilterCase c = GetParam();
    FxRig            rig(KWAV_DSP_TYPE_LOWPASS);
    rig.unit->setParameter(0, c.cutoff);
    // A Q of 1/sqrt(2) makes the filter a Butterworth one, the only shape butterworthDb describes.
    // The gain at the cutoff equals Q, so another value would already miss there.
    rig.unit->setParameter(1, 0.70710678f);
    rig.sine(c.hz);
    rig.r.update(30);
    // Skip the first 100 ms (the filter settles), then measure the tone.
    const double got = db(goertzelAmplitude(rig.r.channel(0), c.hz, 48000, 4800, 9600));
    // Expected values for a 1000 Hz cutoff are about -37.8 dB at 8000 Hz, -24.5 dB at 4000 Hz,
    // -3.0 dB at 1000 Hz and nearly 0 dB at 200 Hz.
    EXPECT_NEAR(got, butterworthDb(c.hz, c.cutoff, 48000), 0.25);
}

INSTANTIATE_TEST_SUITE_P(Table, LowpassResponse,
                         ::testing::Values(FilterCase{8000.0f, 1000.0f}, FilterCase{200.0f, 1000.0f},
                                           FilterCase{1000.0f, 1000.0f}, FilterCase{4000.0f, 1000.0f}));

// Leaves parameter 1 alone, so unlike the table test this one also depends on the filter's default
// resonance.
TEST(KwavloEffects, EightKilohertzLosesAboutThirtySevenDecibelsThroughAOneKilohertzLowpass)
{
    FxRig rig(KWAV_DSP_TYPE_LOWPASS);
    rig.unit->setParameter(0, 1000.0f);
    rig.sine(8000.0f);
    rig.r.update(20);
    const double loss = db(goertzelAmplitude(rig.r.channel(0), 8000.0, 48000, 4800, 4800));
    EXPECT_LT(loss, -35.0);
    EXPECT_GT(loss, -40.0);
}

TEST(KwavloEffects, HighpassAndShelvesShapeTheRightEnd)
{
    struct Case
    {
        KWAV_DSP_TYPE type;
        // The freq value goes to parameter 0 whatever the type, so in the gain row it carries -6
        // dB rather than a frequency.
        float         freq, gain, toneHz;
        double        expectDb, tolerance;
    };
    const Case cases[] = {
        {KWAV_DSP_TYPE_HIGHPASS, 1000.0f, 0.0f, 8000.0f, 0.0, 0.3},   // passes the highs
        {KWAV_DSP_TYPE_HIGHPASS, 1000.0f, 0.0f, 125.0f, -36.1, 1.0},  // 3 octaves below: 12 dB/oct
        {KWAV_DSP_TYPE_LOWSHELF, 500.0f, -12.0f, 50.0f, -12.0, 0.5},
        {KWAV_DSP_TYPE_LOWSHELF, 500.0f, -12.0f, 8000.0f, 0.0, 0.5},
        {KWAV_DSP_TYPE_HIGHSHELF, 2000.0f, 6.0f, 15000.0f, 6.0, 0.5},
        {KWAV_DSP_TYPE_HIGHSHELF, 2000.0f, 6.0f, 100.0f, 0.0, 0.3},
        {KWAV_DSP_TYPE_PARAMEQ, 1000.0f, -10.0f, 1000.0f, -10.0, 0.3},
        {KWAV_DSP_TYPE_PARAMEQ, 1000.0f, -10.0f, 12000.0f, 0.0, 0.5},
        {KWAV_DSP_TYPE_BANDPASS, 1000.0f, 0.0f, 1000.0f, 0.0, 0.3},
        {KWAV_DSP_TYPE_GAIN, -6.0f, 0.0f, 440.0f, -6.0, 0.05},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " tone " << c.toneHz);
        FxRig rig(c.type);
        rig.unit->setParameter(0, c.freq);
        // The excluded types are not given a gain: kBuiltins promises them only one or two
        // parameters, so index 2 may not exist.
        if (c.type != KWAV_DSP_TYPE_GAIN && c.type != KWAV_DSP_TYPE_BANDPASS && c.type != KWAV_DSP_TYPE_HIGHPASS)
            rig.unit->setParameter(2, c.gain);
        rig.sine(c.toneHz);
        rig.r.update(30);
        // Measuring starts 200 ms in, to let the filters settle; the 4800 frames still hold five
        // cycles of the slowest tone, 50 Hz.
        EXPECT_NEAR(db(goertzelAmplitude(rig.r.channel(0), c.toneHz, 48000, 9600, 4800)), c.expectDb, c.tolerance);
    }
}

TEST(KwavloEffects, EchoCrossCorrelationPeaksAtTheDelay)
{
    FxRig rig(KWAV_DSP_TYPE_ECHO);
    const float delayMs = 137.0f;
    rig.unit->setParameter(0, delayMs);
    rig.unit->setParameter(1, 0.0f); // one repeat
    rig.unit->setParameter(2, 0.0f); // echo only
    rig.unit->setParameter(3, 1.0f);
    const std::vector<float> x = noiseBurst(48000, 2400);
    rig.samples(x);
    rig.r.update(60);
    const std::vector<float> y = rig.r.channel(0);
    long   best = -1;
    double bestC = 0.0;
    // Slides the burst along the output and sums the products at each lag; noise lines up with
    // itself only at the true delay. The output must reach past frame 26397, the last one read.
    for (long lag = 0; lag < 24000; lag++)
    {
        double c = 0.0;
        // Every second sample is enough for a clear peak and halves the work.
        for (size_t i = 0; i < 2400; i += 2)
            c += x[i] * y[i + lag];
        // Starting from 0 with a strict comparison, only a positive match counts, and best stays
        // -1 if there is none.
        if (c > bestC)
        {
            bestC = c;
            best = lag;
        }
    }
    // 48 frames per millisecond, so 137 ms must land on frame 6576 exactly.
    EXPECT_EQ(best, std::lround(delayMs * 48.0));
    // The repeat has the burst's level; with no feedback there is no second one.
    EXPECT_NEAR(rms(y, best, 2400), rms(x, 0, 2400), 1e-3);
    // A second repeat would begin at frame 13152, long after the first one ends at 8976, so this
    // window would catch it.
    EXPECT_LT(peak(y, 2 * best + 10, 2000), 1e-6f);
}

TEST(KwavloEffects, BypassedAndInactiveUnitsPassTheSignalUnchanged)
{
    const std::vector<float> x = noiseBurst(24000, 24000);
    // The reference takes the same route through group, pan and mixer, so a difference can come
    // only from the unit.
    FxRig plain(KWAV_DSP_TYPE_UNKNOWN);
    plain.samples(x);
    plain.r.update(40);
    const std::vector<float> ref = plain.r.channel(0);
    for (KWAV_DSP_TYPE t : {KWAV_DSP_TYPE_LOWPASS, KWAV_DSP_TYPE_ECHO, KWAV_DSP_TYPE_REVERB, KWAV_DSP_TYPE_DISTORTION})
    {
        for (int mode = 0; mode < 2; mode++)
        {
            SCOPED_TRACE(testing::Message() << "type " << t << (mode ? " inactive" : " bypassed"));
            FxRig rig(t);
            // 300 is a low cutoff for the low-pass and a long delay for the echo, so a unit still
            // at work would show. A type whose range ends lower takes its maximum, as the first
            // test checks.
            rig.unit->setParameter(0, rig.unit ? 300.0f : 0.0f);
            if (mode)
                rig.unit->setActive(false);
            else
                rig.unit->setBypass(true);
            rig.samples(x);
            rig.r.update(40);
            const std::vector<float> y = rig.r.channel(0);
            // Must come before memcmp, which reads as many floats from the reference as y holds.
            ASSERT_EQ(y.size(), ref.size());
            // Compares bits, so even a zero with a changed sign fails.
            EXPECT_EQ(0, std::memcmp(y.data(), ref.data(), y.size() * sizeof(float)));
        }
    }
}

TEST(KwavloEffects, ChainRunsInAddOrder)
{
    // Gain -20 dB then distortion differs from distortion then gain: the soft
    // clipper squashes a loud input much more than a quiet one.
    double level[2];
    for (int order = 0; order < 2; order++)
    {
        RenderSystem  r;
        ChannelGroup *g = nullptr;
        r.system()->createChannelGroup("chain", &g);
        DSP *gain = nullptr, *dist = nullptr;
        r.system()->createDSPByType(KWAV_DSP_TYPE_GAIN, &gain);
        r.system()->createDSPByType(KWAV_DSP_TYPE_DISTORTION, &dist);
        gain->setParameter(0, -20.0f);
        dist->setParameter(0, 1.0f);
        // Order 0 adds the gain first, order 1 the distortion first.
        g->addDSP(order ? dist : gain);
        g->addDSP(order ? gain : dist);
        Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SINE, 300.0f, true);
        ch->setChannelGroup(g);
        ch->setPan(-1.0f);
        ch->setPaused(false);
        r.update(10);
        // 2400 frames are 15 periods of 300 Hz, so the window is sure to hold the crests.
        level[order] = peak(r.channel(0), 960, 2400);
        // Released within the loop body, while this round's system still exists.
        gain->release();
        dist->release();
    }
    // gain first: tanh(51 * 0.1) / tanh(51) ~ 0.9999; distortion first: 1.0 * 0.1.
    EXPECT_NEAR(level[0], std::tanh(5.1) / std::tanh(51.0), 1e-3);
    // The normalised clipper brings the full-scale crest back to 1.0, and -20 dB then makes it
    // 0.1.
    EXPECT_NEAR(level[1], 0.1, 1e-3);
}

TEST(KwavloEffects, FourFrameFilterStepsMatchTheOneFrameFilter)
{
    KWAV::BiquadCoeffs c;
    c.design(KWAV::BIQUAD_LOWPASS, 1234.0, 0.9, 0.0, 48000);
    KWAV::BiquadBlock b;
    b.from(c);
    std::vector<float> x = noiseBurst(1003, 1003);
    std::vector<float> one = x, four = x;
    // Each filter keeps its own state across all the pieces; sharing or resetting one would break
    // the comparison.
    KWAV::BiquadState  s1, s4;
    // Uneven pieces, so that the steps of four also meet odd remainders.
    for (size_t at = 0, len = 7; at < x.size(); at += len, len = len * 3 % 101 + 1)
    {
        // Lengths run 7, 22, 67, 101, 1, 4 and so on, covering every remainder modulo four. The 1
        // added in the step keeps a length from becoming 0, which would stall the loop, and the
        // last piece is cut to what is left.
        const uint32_t n = static_cast<uint32_t>(std::min(len, x.size() - at));
        s1.run(c, one.data() + at, n);
        s4.run4(b, c, four.data() + at, n);
    }
    // A tolerance instead of equality, as the two ways of summing may round differently.
    for (size_t i = 0; i < x.size(); i++)
        ASSERT_NEAR(four[i], one[i], 1e-5) << i;
}

TEST(KwavloEffects, CompressorAndModulatedDelaysActOnTheSignal)
{
    {
        // A full-scale tone 20 dB over a -20 dB threshold comes out 15 dB
        // lower (4:1), the make-up gain adds back what is asked.
        FxRig rig(KWAV_DSP_TYPE_COMPRESSOR);
        rig.unit->setParameter(0, -20.0f);
        rig.unit->setParameter(1, 10.0f);
        rig.unit->setParameter(2, 500.0f);
        // With 5 dB of make-up the expected level is -15 + 5 = -10 dB.
        rig.unit->setParameter(3, 5.0f);
        rig.sine(500.0f);
        rig.r.update(30);
        EXPECT_NEAR(db(goertzelAmplitude(rig.r.channel(0), 500.0, 48000, 9600, 4800)), -10.0, 0.5);
    }
    for (KWAV_DSP_TYPE t : {KWAV_DSP_TYPE_CHORUS, KWAV_DSP_TYPE_FLANGE})
    {
        // Dry only is the signal itself; wet only is the tone delayed, at
        // about its level, with its pitch wobbling around the tone.
        SCOPED_TRACE(t);
        FxRig dry(t);
        dry.unit->setParameter(0, 1.0f);
        dry.unit->setParameter(1, 0.0f);
        dry.sine(700.0f);
        dry.r.update(20);
        EXPECT_NEAR(goertzelAmplitude(dry.r.channel(0), 700.0, 48000, 4800, 4800), 1.0, 2e-3);
        FxRig wet(t);
        wet.unit->setParameter(0, 0.0f);
        wet.unit->setParameter(1, 1.0f);
        wet.sine(700.0f);
        wet.r.update(100);
        // A full-scale sine has an RMS of sqrt(0.5), and the delay should not change that much.
        EXPECT_NEAR(rms(wet.r.channel(0), 9600, 38400), std::sqrt(0.5), 0.02);
        // The 0.8 s window averages the wobble out, leaving the mean pitch at that of the source.
        EXPECT_NEAR(zeroCrossingFrequency(wet.r.channel(0), 48000, 9600, 38400), 700.0, 3.0);
    }
}
