// 3D channels measured on the rendered output: rolloff, pan by direction,
// nearest listener, doppler, cones, occlusion, spread and the distance filter.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "api/kwavlo_channeli.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using namespace KWAVTest;

namespace
{

// Renders a tone through a 3D channel and compares the level or frequency at each output with a
// value worked out from the geometry. source3D builds the playing channel, update renders blocks,
// and amp reads one output's level at the tone's frequency. Listener and system settings are
// mostly made before the source, and channel settings before the first update, so that the
// measured window holds one steady state. Where a test changes something midway it calls clear
// first, or old samples would be measured. kSide, the root of one half, is the gain of each side
// for a centred source under constant power panning.
const float kSide = 0.70710678f;

// A 1 kHz sine as a 3D channel at `pos`.
Channel *source3D(RenderSystem &r, KWAV_VECTOR pos, KWAV_MODE rolloff = KWAV_3D_LOGROLLOFF, float minD = 1.0f,
                  float maxD = 10000.0f, float hz = 1000.0f)
{
    // The oscillator is created paused, so mode, distances and position are all in place before
    // its first sample is mixed. Settings a test makes after this helper returns still come before
    // its first update.
    Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SINE, hz, true);
    EXPECT_EQ(ch->setMode(KWAV_3D | rolloff), KWAV_OK);
    EXPECT_EQ(ch->set3DMinMaxDistance(minD, maxD), KWAV_OK);
    EXPECT_EQ(ch->set3DAttributes(&pos, nullptr), KWAV_OK);
    ch->setPaused(false);
    return ch;
}

// Skips the first 960 samples, 20 ms, to let gains settle, then measures 3840, which are 80 whole
// periods at 1 kHz. Together they are 4800 samples, the ten blocks of 480 that most tests render;
// fewer updates would leave the window short.
double amp(const RenderSystem &r, int side, double hz = 1000.0)
{
    return goertzelAmplitude(r.channel(side), hz, 48000, 960, 3840);
}

// One row of the rolloff table. The expected value is the distance gain alone, before panning, so
// the test divides the measured level by kSide.
struct RolloffCase
{
    KWAV_MODE bits;
    float     minD, maxD, distance, rolloffScale;
    double    expected;
};

class Rolloff : public ::testing::TestWithParam<RolloffCase>
{
};

} // namespace

TEST_P(Rolloff, LevelFollowsTheModelAtTheDistance)
{
    const RolloffCase c = GetParam();
    RenderSystem      r;
    r.system()->set3DSettings(1.0f, 1.0f, c.rolloffScale);
    source3D(r, {0.0f, 0.0f, c.distance}, c.bits, c.minD, c.maxD);
    r.update(10);
    // Straight ahead: both sides at the centre pan level.
    EXPECT_NEAR(amp(r, 0) / kSide, c.expected, 2e-3 * c.expected + 1e-5);
    // The tolerance is 0.2 percent of the expected gain plus a fixed 1e-5. The fixed part keeps
    // the row that expects silence testable, and for the 1e-4 row it makes up nearly all of the
    // 1.02e-5 allowed.
    EXPECT_NEAR(amp(r, 1) / kSide, c.expected, 2e-3 * c.expected + 1e-5);
}

// The logarithmic rows follow min / (min + scale * (distance - min)): 1 / (1 + 9) = 0.1 at scale 1
// and 1 / (1 + 18) at scale 2. Below the minimum the gain stays 1, and beyond the maximum it stops
// falling, so 20000 gives the value for 10000. Linear is (11 - 6) / (11 - 1) = 0.5, and the square
// variant squares it. The custom rows set no curve and expect full level.
INSTANTIATE_TEST_SUITE_P(
    Table, Rolloff,
    ::testing::Values(RolloffCase{KWAV_3D_LOGROLLOFF, 1, 10000, 10, 1, 0.1},
                      RolloffCase{KWAV_3D_LOGROLLOFF, 1, 10000, 20000, 1, 1e-4},
                      RolloffCase{KWAV_3D_LOGROLLOFF, 2, 10000, 1.5f, 1, 1.0},
                      RolloffCase{KWAV_3D_LOGROLLOFF, 1, 10000, 10, 2, 1.0 / 19.0},
                      RolloffCase{KWAV_3D_LINEARROLLOFF, 1, 11, 6, 1, 0.5},
                      RolloffCase{KWAV_3D_LINEARROLLOFF, 1, 11, 11, 1, 0.0},
                      RolloffCase{KWAV_3D_LINEARSQUAREROLLOFF, 1, 11, 6, 1, 0.25},
                      RolloffCase{KWAV_3D_LOGROLLOFF | KWAV_3D_CUSTOMROLLOFF, 1, 10000, 10, 1, 1.0},
                      RolloffCase{KWAV_3D_CUSTOMROLLOFF, 1, 10000, 100, 1, 1.0}));

TEST(Kwavlo3D, SourcesLeftRightAndBehindPanByTheConstantPowerLaw)
{
    struct Case
    {
        KWAV_VECTOR pos, forward;
        double      left, right;
    };
    // With x the sideways part of the unit direction, the pan angle is pi/4 * (1 + x), left is its
    // cosine and right its sine. The last case has x = -0.707, so the angle is 0.230 and the gains
    // are about 0.974 and 0.228.
    const Case cases[] = {
        {{-5, 0, 0}, {0, 0, 1}, 1.0, 0.0},    // left
        {{5, 0, 0}, {0, 0, 1}, 0.0, 1.0},     // right
        {{0, 0, -5}, {0, 0, 1}, kSide, kSide}, // behind
        {{0, 0, 5}, {1, 0, 0}, 1.0, 0.0},     // ahead of the world, left of a listener facing +x
        {{-5, 0, 5}, {0, 0, 1}, std::cos(M_PI / 4 * (1 - std::sqrt(0.5))), std::sin(M_PI / 4 * (1 - std::sqrt(0.5)))},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pos.x << "," << c.pos.z);
        RenderSystem      r;
        const KWAV_VECTOR up{0, 1, 0};
        ASSERT_EQ(r.system()->set3DListenerAttributes(0, nullptr, nullptr, &c.forward, &up), KWAV_OK);
        source3D(r, c.pos, KWAV_3D_LOGROLLOFF, 10.0f); // inside the minimum distance: no rolloff
        r.update(10);
        EXPECT_NEAR(amp(r, 0), c.left, 2e-3);
        EXPECT_NEAR(amp(r, 1), c.right, 2e-3);
    }
}

TEST(Kwavlo3D, TheNearestOfTwoListenersDecides)
{
    RenderSystem      r;
    const KWAV_VECTOR far{100, 0, 0};
    // Listener 1 gets its position while only one listener is active. The first pair of checks
    // shows that it has no influence until the count is raised.
    ASSERT_EQ(r.system()->set3DListenerAttributes(1, &far, nullptr, nullptr, nullptr), KWAV_OK);
    Channel *ch = source3D(r, {98, 0, 0}); // 2 from listener 1, on its left; 98 right of listener 0
    r.update(10);
    EXPECT_NEAR(amp(r, 0), 0.0, 2e-3); // one listener: far away on the right
    // The level here is only about 0.0102, so the usual tolerance of 2e-3 would be a fifth of it;
    // this check is tighter.
    EXPECT_NEAR(amp(r, 1), 1.0 / 98.0, 1e-4);
    ASSERT_EQ(r.system()->set3DNumListeners(2), KWAV_OK);
    // Drops what was rendered with one listener, because amp measures from the start of the
    // buffer.
    r.clear();
    r.update(10);
    EXPECT_NEAR(amp(r, 0), 0.5, 2e-3);
    EXPECT_NEAR(amp(r, 1), 0.0, 2e-3);
    int n = 0;
    r.system()->get3DNumListeners(&n);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(r.system()->set3DNumListeners(5), KWAV_ERR_BAD_ARGUMENT);
    (void)ch;
}

TEST(Kwavlo3D, HeadRelativeSourcesIgnoreTheListenerPosition)
{
    RenderSystem      r;
    const KWAV_VECTOR away{1000, 0, 0};
    r.system()->set3DListenerAttributes(0, &away, nullptr, nullptr, nullptr);
    // Read as an offset from the head, the position is 2 to the left and gives 1/2. Read as a
    // world position it would be 1002 away and nearly silent.
    source3D(r, {-2, 0, 0}, KWAV_3D_LOGROLLOFF | KWAV_3D_HEADRELATIVE);
    r.update(10);
    EXPECT_NEAR(amp(r, 0), 0.5, 2e-3);
    EXPECT_NEAR(amp(r, 1), 0.0, 2e-3);
}

TEST(Kwavlo3D, DopplerShiftsTheFrequencyByTheFormulaFactor)
{
    struct Case
    {
        float  sourceSpeed, listenerSpeed, level, scale;
        double factor;
    };
    // Speed of sound 340; source ahead at z = 10 moving towards the listener
    // (negative z), listener moving towards the source (positive z).
    const Case cases[] = {
        {34, 0, 1, 1, 340.0 / 306.0},
        {0, 34, 1, 1, 374.0 / 340.0},
        {34, 0, 0.5f, 1, 340.0 / 323.0},
        {-34, 0, 1, 2, 340.0 / 408.0},
        {34, 0, 0, 1, 1.0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sourceSpeed << " " << c.listenerSpeed << " " << c.level);
        RenderSystem      r;
        const KWAV_VECTOR lv{0, 0, c.listenerSpeed};
        r.system()->set3DListenerAttributes(0, nullptr, &lv, nullptr, nullptr);
        r.system()->set3DSettings(c.scale, 1.0f, 1.0f);
        // A minimum distance of 100 keeps the source at z = 10 free of rolloff, so the zero
        // crossings are counted on a strong signal.
        Channel          *ch = source3D(r, {0, 0, 10}, KWAV_3D_LOGROLLOFF, 100.0f);
        const KWAV_VECTOR sv{0, 0, -c.sourceSpeed};
        ASSERT_EQ(ch->set3DAttributes(nullptr, &sv), KWAV_OK);
        ASSERT_EQ(ch->set3DDopplerLevel(c.level), KWAV_OK);
        ChannelI *ci = nullptr;
        ASSERT_EQ(ChannelI::validate(ch, &ci), KWAV_OK);
        float f = 0;
        // Asked before any update, so the shift must already be in the frequency once the setters
        // have returned.
        ASSERT_EQ(ci->getFinalFrequency(&f), KWAV_OK);
        EXPECT_NEAR(f / 48000.0, c.factor, 1e-5); // an oscillator's frequency is the output rate
        r.update(100);
        EXPECT_NEAR(zeroCrossingFrequency(r.channel(0), 48000, 0, 48000), 1000.0 * c.factor, 1.5);
    }
}

TEST(Kwavlo3D, OcclusionLowersTheLevelByItsAmount)
{
    RenderSystem r;
    Channel     *ch = source3D(r, {0, 0, 0.5f});
    ASSERT_EQ(ch->set3DOcclusion(0.25f, 0.0f), KWAV_OK);
    r.update(10);
    EXPECT_NEAR(amp(r, 0), 0.75 * kSide, 2e-3);
    ChannelGroup *master = nullptr;
    r.system()->getMasterChannelGroup(&master);
    // The group call replaces the channel's values instead of combining with them: the channel
    // reads back 0.6 and 0.5, and the level is 1 - 0.6 = 0.4, where a product would give 0.75 *
    // 0.4 = 0.3. The later call on the channel replaces them again, although the group was not
    // changed.
    ASSERT_EQ(master->set3DOcclusion(0.6f, 0.5f), KWAV_OK);
    float d = 0, rv = 0;
    ch->get3DOcclusion(&d, &rv);
    EXPECT_FLOAT_EQ(d, 0.6f);
    EXPECT_FLOAT_EQ(rv, 0.5f);
    r.clear();
    r.update(10);
    EXPECT_NEAR(amp(r, 0), 0.4 * kSide, 2e-3);
    // Out of range values are clamped.
    ch->set3DOcclusion(2.0f, -1.0f);
    ch->get3DOcclusion(&d, &rv);
    EXPECT_EQ(d, 1.0f);
    EXPECT_EQ(rv, 0.0f);
}

TEST(Kwavlo3D, OcclusionCallbackGetsWritableValuesThatTakeEffect)
{
    RenderSystem r(32, 480, 48000, KWAV_SPEAKERMODE_STEREO, KWAVLO_INIT_OCCLUSION_CALLBACK);
    Channel     *ch = source3D(r, {0, 0, 0.5f});
    // A lambda used as a plain function pointer cannot capture, so the counter needs static
    // storage. It is reset because it would keep its value if the test ran again in one process.
    static int   calls;
    calls = 0;
    ch->setCallback([](KWAV_CHANNEL *, KWAV_CHANNEL_CALLBACKTYPE type, void *d1, void *d2) -> KWAV_RESULT {
        if (type == KWAV_CHANNEL_CALLBACKTYPE_OCCLUSION)
        {
            calls++;
            // The direct value is 0 on every call, so the 0.5 written in the previous update is
            // not handed back in.
            EXPECT_EQ(*static_cast<float *>(d1), 0.0f); // no geometry
            *static_cast<float *>(d1) = 0.5f;
            *static_cast<float *>(d2) = 0.5f;
        }
        return KWAV_OK;
    });
    r.update(10);
    // One call for each of the ten updates. More calls per update, or calls outside update, would
    // break this count.
    EXPECT_EQ(calls, 10);
    EXPECT_NEAR(amp(r, 0), 0.5 * kSide, 2e-3);
    float direct = -1, reverb = -1;
    const KWAV_VECTOR a{0, 0, 0}, b{5, 0, 5};
    EXPECT_EQ(r.system()->getGeometryOcclusion(&a, &b, &direct, &reverb), KWAV_OK);
    EXPECT_EQ(direct, 0.0f);
    EXPECT_EQ(reverb, 0.0f);
}

TEST(Kwavlo3D, ConeAttenuatesByTheAngleToTheListener)
{
    struct Case
    {
        KWAV_VECTOR orientation;
        double      factor;
    };
    const float c = 0.25f; // angle 135: halfway between inside 90 and outside 180
    // The source is ahead, so the direction to the listener is (0, 0, -1) and c is the cosine
    // between it and the cone axis. The expected half rests on an angle of 180 * (1 - cosine) =
    // 135, not on twice the arc cosine, which is about 151 and would give about 0.32.
    const Case  cases[] = {{{0, 0, -1}, 1.0}, {{1, 0, 0}, 0.0}, {{std::sqrt(1 - c * c), 0, -c}, 0.5}};
    for (const Case &k : cases)
    {
        RenderSystem r;
        Channel     *ch = source3D(r, {0, 0, 0.5f});
        ASSERT_EQ(ch->set3DConeSettings(90.0f, 180.0f, 0.0f), KWAV_OK);
        KWAV_VECTOR o = k.orientation;
        ASSERT_EQ(ch->set3DConeOrientation(&o), KWAV_OK);
        r.update(10);
        EXPECT_NEAR(amp(r, 0), k.factor * kSide, 2e-3);
    }
}

TEST(Kwavlo3D, PanLevelAndSpreadWidenTheImage)
{
    {
        RenderSystem r;
        Channel     *ch = source3D(r, {-0.5f, 0, 0});
        ASSERT_EQ(ch->set3DPanLevel(0.0f), KWAV_OK); // the 2D centre pan
        r.update(10);
        EXPECT_NEAR(amp(r, 0), kSide, 2e-3);
        EXPECT_NEAR(amp(r, 1), kSide, 2e-3);
    }
    {
        RenderSystem r;
        Channel     *ch = source3D(r, {-0.5f, 0, 0});
        ASSERT_EQ(ch->set3DPanLevel(0.5f), KWAV_OK);
        r.update(10);
        // The 2D and 3D gains are mixed linearly: left is 0.5 * 1 + 0.5 * 0.707 = 0.854, right
        // 0.354. The total power therefore falls below 1 at this setting.
        EXPECT_NEAR(amp(r, 0), 0.5 * (1.0 + kSide), 2e-3);
        EXPECT_NEAR(amp(r, 1), 0.5 * kSide, 2e-3);
    }
    {
        // On the left with a spread of 180: virtual sources behind and ahead,
        // both centred.
        RenderSystem r;
        Channel     *ch = source3D(r, {-0.5f, 0, 0});
        ASSERT_EQ(ch->set3DSpread(180.0f), KWAV_OK);
        r.update(10);
        EXPECT_NEAR(amp(r, 0), kSide, 2e-3);
        EXPECT_NEAR(amp(r, 1), kSide, 2e-3);
    }
}

TEST(Kwavlo3D, DistanceFilterDarkensFarSources)
{
    // Custom level 1 at a centre of 1 kHz: an 8 kHz tone through a 1 kHz
    // second-order low-pass; 200 Hz passes.
    for (float hz : {8000.0f, 200.0f})
    {
        RenderSystem r;
        Channel     *ch = source3D(r, {0, 0, 0.5f}, KWAV_3D_LOGROLLOFF, 1.0f, 10000.0f, hz);
        ASSERT_EQ(ch->set3DDistanceFilter(true, 1.0f, 1000.0f), KWAV_OK);
        r.update(20);
        // Response of a second-order low-pass with its corner at 1 kHz, using tangents because a
        // digital filter warps the frequency axis. At 8 kHz the ratio is about 8.81 and the gain
        // about 0.013; at 200 Hz the ratio is 0.2 and the gain almost 1.
        const double ratio = std::tan(M_PI * hz / 48000) / std::tan(M_PI * 1000.0 / 48000);
        const double expect = kSide / std::sqrt(1.0 + ratio * ratio * ratio * ratio);
        // Compared as a quotient, since at 8 kHz the expected level is under 0.01 and a fixed
        // tolerance would prove little. The first 4800 samples are skipped for the filter to
        // settle.
        EXPECT_NEAR(goertzelAmplitude(r.channel(0), hz, 48000, 4800, 4800) / expect, 1.0, 0.03);
    }
    {
        // Automatic: nothing at the minimum distance; at the maximum the
        // centre frequency.
        RenderSystem r;
        // Custom rolloff without a curve keeps the level at 1 for any distance, so a drop at the
        // far position can come only from the filter.
        Channel     *ch = source3D(r, {0, 0, 1.0f}, KWAV_3D_CUSTOMROLLOFF, 1.0f, 100.0f, 8000.0f);
        ASSERT_EQ(ch->set3DDistanceFilter(false, 0.0f, 1000.0f), KWAV_OK);
        r.update(10);
        EXPECT_NEAR(goertzelAmplitude(r.channel(0), 8000.0, 48000, 960, 3840), kSide, 2e-3);
        const KWAV_VECTOR far{0, 0, 100};
        ch->set3DAttributes(&far, nullptr);
        r.clear();
        r.update(20);
        EXPECT_LT(goertzelAmplitude(r.channel(0), 8000.0, 48000, 4800, 4800), kSide * 0.02);
    }
}

TEST(Kwavlo3D, SettingsAndAttributesReadBackAndRefuseBadValues)
{
    RenderSystem r;
    float        a = 0, b = 0, c = 0;
    r.system()->get3DSettings(&a, &b, &c);
    EXPECT_EQ(a, 1.0f);
    EXPECT_EQ(b, 1.0f);
    EXPECT_EQ(c, 1.0f);
    ASSERT_EQ(r.system()->set3DSettings(0.5f, 2.0f, 3.0f), KWAV_OK);
    r.system()->get3DSettings(nullptr, nullptr, &c);
    EXPECT_EQ(c, 3.0f);
    const KWAV_VECTOR bad{NAN, 0, 0}, p{1, 2, 3};
    EXPECT_EQ(r.system()->set3DListenerAttributes(0, &bad, nullptr, nullptr, nullptr), KWAV_ERR_BAD_FLOAT);
    EXPECT_EQ(r.system()->set3DListenerAttributes(4, &p, nullptr, nullptr, nullptr), KWAV_ERR_BAD_ARGUMENT);
    // Listener 2 can be written and read although only one listener is active; indices run from 0
    // to 3. The null arguments leave the other vectors alone, so forward still reads as the
    // default +z.
    ASSERT_EQ(r.system()->set3DListenerAttributes(2, &p, nullptr, nullptr, nullptr), KWAV_OK);
    KWAV_VECTOR got{}, fwd{};
    r.system()->get3DListenerAttributes(2, &got, nullptr, &fwd, nullptr);
    EXPECT_EQ(got.z, 3.0f);
    EXPECT_EQ(fwd.z, 1.0f);
    Channel *ch = source3D(r, p);
    EXPECT_EQ(ch->set3DAttributes(&bad, nullptr), KWAV_ERR_BAD_FLOAT);
    KWAV_VECTOR pos{};
    ch->get3DAttributes(&pos, nullptr);
    // The refused call with a NaN left the earlier position in place.
    EXPECT_EQ(pos.y, 2.0f);
    EXPECT_EQ(ch->set3DMinMaxDistance(5.0f, 1.0f), KWAV_ERR_BAD_ARGUMENT);
    KWAV_MODE mode = 0;
    ch->getMode(&mode);
    EXPECT_EQ(mode & KWAV_MODE_ROLLOFF_MASK, KWAV_3D_LOGROLLOFF);
}

TEST(Kwavlo3D, SurroundOutputsPanBetweenTheSpeakersAroundTheDirection)
{
    // Quad: front pair at +-45 degrees, back pair at +-135.
    struct Case
    {
        KWAV_VECTOR pos;
        int         a, b; // output channels that share the source
        double      la, lb;
    };
    // Outputs are ordered front left, front right, back left, back right. The last case names
    // output 1 twice because one speaker carries everything; with the total power at 1, that also
    // shows the other three silent.
    const Case cases[] = {
        {{0, 0, 5}, 0, 1, kSide, kSide},  // ahead: between front left and right
        {{-5, 0, 0}, 0, 2, kSide, kSide}, // left: front left and back left
        {{0, 0, -5}, 2, 3, kSide, kSide}, // behind: the back pair
        {{5, 0, 5}, 1, 1, 1.0, 1.0},      // on the front right speaker
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pos.x << "," << c.pos.z);
        RenderSystem r(32, 480, 48000, KWAV_SPEAKERMODE_QUAD);
        ASSERT_EQ(r.channels(), 4);
        source3D(r, c.pos, KWAV_3D_LOGROLLOFF, 10.0f);
        r.update(10);
        double total = 0.0;
        for (int o = 0; o < 4; o++)
            total += amp(r, o) * amp(r, o);
        EXPECT_NEAR(total, 1.0, 3e-3); // constant power
        EXPECT_NEAR(amp(r, c.a), c.la, 3e-3);
        EXPECT_NEAR(amp(r, c.b), c.lb, 3e-3);
    }
}

TEST(Kwavlo3D, RightHandedCoordinatesMirrorZ)
{
    // Right-handed: the listener faces -z by default convention of the host;
    // with forward (0, 0, -1) a source at +x is on the right.
    RenderSystem      r(32, 480, 48000, KWAV_SPEAKERMODE_STEREO, KWAVLO_INIT_3D_RIGHTHANDED);
    // Under the left-handed rule this forward and up would put +x on the listener's left. Hearing
    // the source on the right shows that the init flag took effect.
    const KWAV_VECTOR fwd{0, 0, -1}, up{0, 1, 0};
    r.system()->set3DListenerAttributes(0, nullptr, nullptr, &fwd, &up);
    source3D(r, {5, 0, 0}, KWAV_3D_LOGROLLOFF, 10.0f);
    r.update(10);
    EXPECT_NEAR(amp(r, 0), 0.0, 2e-3);
    EXPECT_NEAR(amp(r, 1), 1.0, 2e-3);
}

TEST(Kwavlo3D, StereoSourcesInThreeDimensionsAreHeardAsTheirDownmixAtThePosition)
{
    // Left channel a 1 kHz tone, right channel silent; the source on the
    // listener's right: all of it (halved by the downmix) comes from the right.
    std::vector<float> x(2 * 48000);
    // Only the even entries, the left channel, are written; the right stays at zero. The downmix
    // is then (1 + 0) / 2 = 0.5 of the tone, and the position sends all of it to the right output.
    for (size_t i = 0; i < 48000; i++)
        x[2 * i] = static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / 48000.0));
    RenderSystem r;
    Channel     *ch = r.playSamples(x, 2, 48000, true);
    ASSERT_EQ(ch->setMode(KWAV_3D | KWAV_3D_LOGROLLOFF), KWAV_OK);
    ch->set3DMinMaxDistance(10.0f, 100.0f);
    const KWAV_VECTOR right{5, 0, 0};
    ch->set3DAttributes(&right, nullptr);
    ch->setPaused(false);
    r.update(10);
    EXPECT_NEAR(amp(r, 0), 0.0, 2e-3);
    EXPECT_NEAR(amp(r, 1), 0.5, 2e-3);
}

TEST(Kwavlo3D, AudibilityIncludesRolloffConeAndOcclusion)
{
    RenderSystem r;
    Channel     *ch = source3D(r, {0, 0, 4});
    ch->setVolume(0.5f);
    ch->set3DOcclusion(0.5f, 0.0f);
    r.update(1);
    float a = 0;
    ASSERT_EQ(ch->getAudibility(&a), KWAV_OK);
    // Volume 0.5, rolloff 1/4 at distance 4 and occlusion 0.5 multiply to 0.0625. Panning is left
    // out, and no cone is set here, so it takes nothing away.
    EXPECT_NEAR(a, 0.5f * 0.25f * 0.5f, 1e-6);
}
