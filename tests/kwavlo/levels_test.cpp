// Levels, pan, speaker mix, group chains, pause and mute, measured on the
// rendered output.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "api/kwavlo_systemi.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using namespace KWAVTest;

namespace
{

// A sine of amplitude 1 has an RMS of 1/sqrt(2), about 0.7071. Multiplied by a side's gain it
// gives the RMS expected on that side.
const double kRmsOfSine = 1.0 / std::sqrt(2.0);

struct LevelCase
{
    float volume;
    float pan;
};

class OscillatorLevels : public ::testing::TestWithParam<LevelCase>
{
};

} // namespace

TEST_P(OscillatorLevels, VolumeAndPanGiveTheExpectedLevelPerSide)
{
    const LevelCase c = GetParam();
    RenderSystem    r;
    // Started paused so that volume and pan are in place before the first block. A change made
    // while the tone plays would ramp inside the measured window, which begins at frame 0.
    Channel        *ch = r.playOscillator(KWAV_OSCILLATOR_SINE, 1000.0f, true);
    ASSERT_NE(ch, nullptr);
    ASSERT_EQ(ch->setVolume(c.volume), KWAV_OK);
    ASSERT_EQ(ch->setPan(c.pan), KWAV_OK);
    ASSERT_EQ(ch->setPaused(false), KWAV_OK);
    r.update(10);
    // Maps pan -1..1 to an angle of 0..pi/2, so cos² + sin² keeps the total power constant. With
    // volume 0.8 and pan 0.5 the angle is 67.5 degrees: the left gain is 0.8 * 0.383 = 0.306 and
    // the right 0.8 * 0.924 = 0.739.
    const double angle = (c.pan + 1.0) * M_PI / 4.0;
    EXPECT_NEAR(rms(r.channel(0), 0, 4800), c.volume * std::cos(angle) * kRmsOfSine, 1e-3);
    EXPECT_NEAR(rms(r.channel(1), 0, 4800), c.volume * std::sin(angle) * kRmsOfSine, 1e-3);
    // RMS alone would also accept noise or a wrong pitch, so this checks that the level sits at
    // 1000 Hz. The 4800 frames hold exactly 100 cycles, and the result is an amplitude, hence no
    // RMS factor.
    EXPECT_NEAR(goertzelAmplitude(r.channel(0), 1000.0, 48000, 0, 4800), c.volume * std::cos(angle), 2e-3);
}

INSTANTIATE_TEST_SUITE_P(Table, OscillatorLevels,
                         ::testing::Values(LevelCase{1.0f, 0.0f}, LevelCase{0.5f, 0.0f}, LevelCase{1.0f, -1.0f},
                                           LevelCase{1.0f, 1.0f}, LevelCase{0.8f, 0.5f}, LevelCase{0.25f, -0.3f}));

TEST(KwavloLevels, CentrePanIsConstantPowerAndSpeakerMixIsLiteral)
{
    RenderSystem r;
    // At 48000 Hz a 100 Hz square has a period of 480 frames, so a one-block window holds a full
    // cycle.
    Channel     *ch = r.playOscillator(KWAV_OSCILLATOR_SQUARE, 100.0f);
    r.update(1);
    // A square of amplitude 1 shows the gains directly.
    EXPECT_NEAR(peak(r.channel(0), 0, 480), 0.70710678, 1e-6);
    EXPECT_NEAR(peak(r.channel(1), 0, 480), 0.70710678, 1e-6);
    // Explicit speaker levels replace the gains that came from the pan: 0.25 and 0.5 must arrive
    // as given, without the 0.7071 of the centre position.
    ASSERT_EQ(ch->setSpeakerMix(0.25f, 0.5f, 0, 0, 0, 0, 0, 0), KWAV_OK);
    r.update(3); // one block ramps to the new gains
    EXPECT_NEAR(peak(r.channel(0), 960, 480), 0.25, 1e-6);
    EXPECT_NEAR(peak(r.channel(1), 960, 480), 0.5, 1e-6);
    // Centre folds into both sides of a stereo output.
    ch->setSpeakerMix(0, 0, 1.0f, 0, 0, 0, 0, 0);
    // These two blocks cover frames 1920 to 2879. The first ramps from the old gains, so the
    // checks read the second, from frame 2400.
    r.update(2);
    EXPECT_NEAR(peak(r.channel(0), 2400, 480), 0.70710678, 1e-6);
    EXPECT_NEAR(peak(r.channel(1), 2400, 480), 0.70710678, 1e-6);
    float fl, fr, c;
    ch->getSpeakerMix(&fl, &fr, &c, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The level comes back as it was set, 1.0, and not as the 0.7071 that reaches each side after
    // the fold.
    EXPECT_EQ(c, 1.0f);
    EXPECT_EQ(ch->setPan(NAN), KWAV_ERR_BAD_FLOAT);
}

TEST(KwavloLevels, VolumesAlongTheGroupChainMultiply)
{
    RenderSystem  r;
    ChannelGroup *a = nullptr, *b = nullptr, *master = nullptr;
    ASSERT_EQ(r.system()->createChannelGroup("a", &a), KWAV_OK);
    ASSERT_EQ(r.system()->createChannelGroup(nullptr, &b), KWAV_OK);
    ASSERT_EQ(a->addGroup(b), KWAV_OK);
    ASSERT_EQ(a->addGroup(b), KWAV_OK); // idempotent
    r.system()->getMasterChannelGroup(&master);
    a->setVolume(0.5f);
    b->setVolume(0.4f);
    master->setVolume(0.8f);
    // Paused until it sits in group b with its own volume and pan, so the first block already has
    // the full product and no ramp disturbs the peak from frame 0.
    Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SQUARE, 100.0f, true);
    ch->setChannelGroup(b);
    ch->setVolume(0.5f);
    ch->setPan(-1.0f);
    ch->setPaused(false);
    r.update(2);
    // Pan -1 gives the left side a gain of 1, so the square's peak is the bare product of channel,
    // b, a and master: 0.5 * 0.4 * 0.5 * 0.8 = 0.08.
    EXPECT_NEAR(peak(r.channel(0), 0, 960), 0.5 * 0.4 * 0.8 * 0.5, 1e-6);
    float v = 0;
    b->getVolume(&v);
    EXPECT_EQ(v, 0.4f); // the group's own value, not the product
    float audibility = 0;
    ch->getAudibility(&audibility);
    EXPECT_FLOAT_EQ(audibility, 0.5f * 0.4f * 0.5f * 0.8f);
    // The mute sits two levels above the channel and must still bring its audibility to exactly
    // zero. No update runs in between, so the answer cannot depend on a block being mixed.
    a->setMute(true);
    ch->getAudibility(&audibility);
    EXPECT_EQ(audibility, 0.0f);
    a->setMute(false);
    int n = -1;
    b->getNumChannels(&n);
    EXPECT_EQ(n, 1);
    Channel *listed = nullptr;
    b->getChannel(0, &listed);
    EXPECT_EQ(listed, ch);
    EXPECT_EQ(b->addGroup(a), KWAV_ERR_BAD_ARGUMENT); // a cycle
    // Releasing a group moves its channels to the master group.
    ASSERT_EQ(b->release(), KWAV_OK);
    ChannelGroup *now = nullptr;
    ch->getChannelGroup(&now);
    EXPECT_EQ(now, master);
    r.update(2);
    // With b gone, a's 0.5 no longer applies either, since the channel hangs directly under the
    // master: 0.8 * 0.5 = 0.4. The window skips frames 960 to 1439, where the gain ramps up from
    // 0.08.
    EXPECT_NEAR(peak(r.channel(0), 1440, 480), 0.8 * 0.5, 1e-6);
    a->release();
}

TEST(KwavloLevels, GroupPitchScalesTheFrequency)
{
    RenderSystem  r;
    ChannelGroup *g = nullptr, *inner = nullptr;
    r.system()->createChannelGroup("g", &g);
    r.system()->createChannelGroup("inner", &inner);
    // The channel goes into inner, so a pitch set on g has to pass through a nested group to reach
    // it.
    g->addGroup(inner);
    Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SINE, 500.0f, true);
    ch->setChannelGroup(inner);
    ch->setPaused(false);
    r.update(10);
    // The window lasts 0.1 s, so one cycle counted too many or too few moves the result by 10 Hz.
    // That is the tolerance.
    EXPECT_NEAR(zeroCrossingFrequency(r.channel(0), 48000, 0, 4800), 500.0, 10.0);
    g->setPitch(2.0f);
    // Drops what was rendered so far, so that index 0 is the first frame after the pitch change
    // and the old tone cannot leak into the measurement.
    r.clear();
    r.update(10);
    EXPECT_NEAR(zeroCrossingFrequency(r.channel(0), 48000, 0, 4800), 1000.0, 10.0);
    // The centre pan leaves an amplitude of about 0.707, hence the 0.6. The next check makes sure
    // that nothing of the old 500 Hz tone remains.
    EXPECT_GT(goertzelAmplitude(r.channel(0), 1000.0, 48000, 0, 4800), 0.6);
    EXPECT_LT(goertzelAmplitude(r.channel(0), 500.0, 48000, 0, 4800), 0.01);
    inner->setPitch(0.5f); // the chain multiplies: back to 500 Hz
    r.clear();
    r.update(10);
    EXPECT_NEAR(zeroCrossingFrequency(r.channel(0), 48000, 0, 4800), 500.0, 10.0);
    float f = 0;
    ch->getFrequency(&f);
    EXPECT_EQ(f, 48000.0f); // the channel's own frequency is untouched
}

TEST(KwavloLevels, PauseAndMuteSilenceExactly)
{
    RenderSystem  r;
    ChannelGroup *g = nullptr;
    r.system()->createChannelGroup("g", &g);
    Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SINE, 440.0f);
    ch->setChannelGroup(g);
    r.update(2);
    EXPECT_GT(peak(r.channel(0), 480, 480), 0.5f);

    ch->setMute(true);
    // Renders frames 960 to 2399. The first block may still fade out, so the exact zero is asked
    // for from frame 1440 on.
    r.update(3);
    EXPECT_EQ(peak(r.channel(0), 1440, 960), 0.0f);
    ch->setMute(false);
    // The channel is unmuted and its group muted before the next update, so the mixer meets both
    // changes together. The silence that follows is due to the group's mute alone.
    g->setMute(true);
    r.update(3);
    EXPECT_EQ(peak(r.channel(0), 2880, 960), 0.0f);
    g->setMute(false);
    g->setPaused(true);
    // Unlike the mute checks, the window starts at the first frame rendered after the call, 3840,
    // with no block left out for a ramp.
    r.update(2);
    EXPECT_EQ(peak(r.channel(0), 3840, 960), 0.0f);
    bool paused = true;
    ch->getPaused(&paused);
    EXPECT_FALSE(paused); // the channel's own flag
    g->setPaused(false);
    ch->setPaused(true);
    r.update(2);
    EXPECT_EQ(peak(r.channel(0), 4800, 960), 0.0f);
    bool playing = false;
    ch->isPlaying(&playing);
    // A paused channel still counts as playing: it keeps its voice and its handle, which is why it
    // can resume below.
    EXPECT_TRUE(playing);
    ch->setPaused(false);
    r.update(1);
    EXPECT_GT(peak(r.channel(0), 5760, 480), 0.5f);
}

TEST(KwavloLevels, AGroupWithoutEffectsAddsNothingToTheSignal)
{
    // The same tone straight into the master and through a deep chain of
    // groups at unity comes out sample for sample the same.
    RenderSystem direct, nested;
    direct.playOscillator(KWAV_OSCILLATOR_TRIANGLE, 321.0f);
    ChannelGroup *parent = nullptr;
    nested.system()->getMasterChannelGroup(&parent);
    // Each new group is hung under the previous one, so after the loop parent is the deepest of 40
    // nested groups. The channel goes in there and its signal passes through every level.
    for (int i = 0; i < 40; i++)
    {
        ChannelGroup *g = nullptr;
        nested.system()->createChannelGroup(nullptr, &g);
        parent->addGroup(g);
        parent = g;
    }
    Channel *ch = nested.playOscillator(KWAV_OSCILLATOR_TRIANGLE, 321.0f, true);
    ch->setChannelGroup(parent);
    ch->setPaused(false);
    direct.update(4);
    nested.update(4);
    // Compares whole vectors for exact equality, without a tolerance. Even one rounding step or
    // one frame of delay added by a group would fail.
    EXPECT_EQ(direct.channel(0), nested.channel(0));
}

TEST(KwavloLevels, OscillatorWaveforms)
{
    struct Wave
    {
        int    type;
        double rms;
    };
    // RMS values for amplitude 1. Saws, triangle and uniform noise spread evenly over -1..1, which
    // gives sqrt(1/3), about 0.577; the square is at full level throughout and gives 1.
    const Wave waves[] = {{KWAV_OSCILLATOR_SINE, kRmsOfSine},
                          {KWAV_OSCILLATOR_SQUARE, 1.0},
                          {KWAV_OSCILLATOR_SAWUP, 1.0 / std::sqrt(3.0)},
                          {KWAV_OSCILLATOR_SAWDOWN, 1.0 / std::sqrt(3.0)},
                          {KWAV_OSCILLATOR_TRIANGLE, 1.0 / std::sqrt(3.0)},
                          {KWAV_OSCILLATOR_NOISE, 1.0 / std::sqrt(3.0)}};
    for (const Wave &w : waves)
    {
        RenderSystem r;
        Channel     *ch = r.playOscillator(w.type, 200.0f, true);
        // Puts the wave on the left side at gain 1, so the table's values apply directly instead
        // of being scaled by the 0.7071 of the centre pan.
        ch->setSpeakerMix(1, 1, 0, 0, 0, 0, 0, 0);
        ch->setPaused(false);
        r.update(20);
        const std::vector<float> x = r.channel(0);
        EXPECT_NEAR(rms(x, 0, 9600), w.rms, 0.02) << "waveform " << w.type;
        EXPECT_LE(peak(x, 0, 9600), 1.0f);
        if (w.type != KWAV_OSCILLATOR_NOISE)
        {
            // Noise has no period to measure, so it is left out. For the others 9600 frames are
            // 0.2 s, where one miscounted cycle is 5 Hz, just inside the tolerance of 6.
            EXPECT_NEAR(zeroCrossingFrequency(x, 48000, 0, 9600), 200.0, 6.0) << "waveform " << w.type;
        }
    }
    // Rising and falling saws are mirror images.
    RenderSystem up, down;
    up.playOscillator(KWAV_OSCILLATOR_SAWUP, 150.0f);
    down.playOscillator(KWAV_OSCILLATOR_SAWDOWN, 150.0f);
    up.update(1);
    down.update(1);
    const std::vector<float> u = up.channel(0), d = down.channel(0);
    for (size_t i = 0; i < u.size(); i++)
        ASSERT_FLOAT_EQ(u[i], -d[i]);
}

TEST(KwavloLevels, DSPParametersAndDefaults)
{
    RenderSystem r;
    DSP         *dsp = nullptr;
    ASSERT_EQ(r.system()->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp), KWAV_OK);
    KWAV_DSP_TYPE type;
    dsp->getType(&type);
    EXPECT_EQ(type, KWAV_DSP_TYPE_OSCILLATOR);
    float mn, mx;
    char  name[16];
    ASSERT_EQ(dsp->getParameterInfo(1, name, nullptr, nullptr, 0, &mn, &mx), KWAV_OK);
    EXPECT_GT(mx, mn);
    // The oscillator takes parameter 0, the waveform, and parameter 1, the frequency in Hz. Index
    // 2 is the first one out of range.
    EXPECT_EQ(dsp->setParameter(2, 1.0f), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(dsp->setParameter(1, INFINITY), KWAV_ERR_BAD_FLOAT);
    dsp->setParameter(1, 1e9f); // clamped to the range
    float v;
    dsp->getParameter(1, &v, nullptr, 0);
    EXPECT_EQ(v, mx);
    // The channel takes the unit's defaults; its frequency scales the wave
    // relative to the default.
    dsp->setParameter(1, 400.0f);
    ASSERT_EQ(dsp->setDefaults(1000.0f, 0.5f, -1.0f, 10), KWAV_OK);
    Channel *ch = nullptr;
    ASSERT_EQ(r.system()->playDSP(KWAV_CHANNEL_FREE, dsp, false, &ch), KWAV_OK);
    float vol, pan;
    int   prio;
    ch->getVolume(&vol);
    ch->getPan(&pan);
    ch->getPriority(&prio);
    EXPECT_EQ(vol, 0.5f);
    EXPECT_EQ(pan, -1.0f);
    EXPECT_EQ(prio, 10);
    // The default frequency set above is 1000, so 2000 plays the unit at twice its speed: the 400
    // Hz of parameter 1 comes out as 800 Hz.
    ch->setFrequency(2000.0f);
    r.update(10);
    EXPECT_NEAR(zeroCrossingFrequency(r.channel(0), 48000, 0, 4800), 800.0, 10.0);
    EXPECT_EQ(peak(r.channel(1), 0, 4800), 0.0f);
    // Releasing the unit stops its channel.
    ASSERT_EQ(dsp->release(), KWAV_OK);
    // Starts as true so that the last check can tell whether isPlaying writes its result even when
    // it answers with an error for the dead handle.
    bool playing = true;
    EXPECT_EQ(ch->isPlaying(&playing), KWAV_ERR_BAD_HANDLE);
    EXPECT_FALSE(playing);
}

TEST(KwavloLevels, GroupHeadAndChain)
{
    RenderSystem  r;
    ChannelGroup *g = nullptr;
    r.system()->createChannelGroup("fx", &g);
    DSP *head = nullptr;
    ASSERT_EQ(g->getDSPHead(&head), KWAV_OK);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->disconnectFrom(nullptr), KWAV_OK);
    EXPECT_EQ(head->disconnectAll(false, true), KWAV_OK);
    // The head already belongs to the group, so it cannot be added to the group's own chain a
    // second time.
    EXPECT_EQ(g->addDSP(head), KWAV_ERR_BAD_ARGUMENT);
    // A generator in a group's chain replaces the submix; inactive or
    // bypassed it passes the submix through.
    DSP *gen = nullptr;
    r.system()->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &gen);
    gen->setParameter(0, KWAV_OSCILLATOR_SQUARE);
    ASSERT_EQ(g->addDSP(gen), KWAV_OK);
    gen->setActive(false);
    // No channel plays in this test, so the submix is silent. A peak of zero therefore means that
    // the inactive generator passed the submix through.
    r.update(2);
    EXPECT_EQ(peak(r.channel(0), 0, 960), 0.0f);
    gen->setActive(true);
    r.update(2);
    // The group was never added to a parent, yet its generator is heard: a new group feeds the
    // output from the start. The window skips the first block after activation.
    EXPECT_NEAR(peak(r.channel(0), 1440, 480), 1.0f, 1e-6);
    gen->setBypass(true);
    r.update(2);
    EXPECT_EQ(peak(r.channel(0), 2400, 480), 0.0f);
    gen->release();
    g->release();
}

TEST(KwavloLevels, SpeakerMixSlotsReachTheirSpeakersIn71)
{
    RenderSystem r(8, 480, 48000, KWAV_SPEAKERMODE_7POINT1);
    ASSERT_EQ(r.initResult(), KWAV_OK);
    ASSERT_EQ(r.channels(), 8);
    Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SQUARE, 100.0f);
    // Eight different levels, so two swapped slots or a fold into another speaker would show up as
    // a wrong peak.
    const float levels[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ch->setSpeakerMix(levels[0], levels[1], levels[2], levels[3], levels[4], levels[5], levels[6], levels[7]);
    r.update(3);
    for (int s = 0; s < 8; s++)
        EXPECT_NEAR(peak(r.channel(s), 960, 480), levels[s], 1e-6) << "slot " << s;
}

TEST(KwavloLevels, StereoSourcesBalanceAndTakeInputLevels)
{
    RenderSystem       r;
    std::vector<float> lr;
    // Constant samples that differ in sign and size, so a single frame is enough to tell the sides
    // apart and to read the gain.
    for (int i = 0; i < 4800; i++)
    {
        lr.push_back(0.8f);
        lr.push_back(-0.4f);
    }
    Channel *ch = r.playSamples(lr, 2, 48000);
    r.update(1);
    EXPECT_FLOAT_EQ(r.channel(0)[100], 0.8f); // left input to the left side, at full level
    EXPECT_FLOAT_EQ(r.channel(1)[100], -0.4f);
    ch->setPan(0.5f); // balance: the left side loses half
    float mix[2] = {1.0f, 0.5f};
    // The mix scales the inputs before the balance. Left: 0.8 * 1.0 * 0.5 = 0.4. Right: -0.4 * 0.5
    // * 1.0 = -0.2, because the balance leaves that side at full level.
    ch->setInputChannelMix(mix, 2);
    r.update(2);
    // Frame 1000 lies in the third block. The second, frames 480 to 959, ramps to the new gains
    // and would give values in between.
    EXPECT_FLOAT_EQ(r.channel(0)[1000], 0.4f);
    EXPECT_FLOAT_EQ(r.channel(1)[1000], -0.2f);

    std::vector<float> six(6 * 480, 0.5f);
    Channel           *surround = r.playSamples(six, 6, 48000);
    // Pan has no meaning for a source with six channels, so even the neutral value 0 is refused.
    EXPECT_EQ(surround->setPan(0.0f), KWAV_ERR_PAN_NOT_APPLICABLE);
}

TEST(KwavloLevels, GroupSpeakerMixOverrideReachesEveryChannelBelow)
{
    RenderSystem  r;
    ChannelGroup *top = nullptr, *below = nullptr;
    r.system()->createChannelGroup("top", &top);
    r.system()->createChannelGroup("below", &below);
    top->addGroup(below);
    Channel *a = r.playOscillator(KWAV_OSCILLATOR_SQUARE, 100.0f, true);
    Channel *b = r.playOscillator(KWAV_OSCILLATOR_SQUARE, 100.0f, true);
    a->setChannelGroup(top);
    b->setChannelGroup(below);
    // Called on the upper group after both channels have moved in. It must replace the speaker
    // levels of a, directly inside, and of b, one group further down.
    ASSERT_EQ(top->overrideSpeakerMix(0.0f, 0.3f, 0, 0, 0, 0, 0, 0), KWAV_OK);
    a->setPaused(false);
    b->setPaused(false);
    r.update(1);
    EXPECT_EQ(peak(r.channel(0), 0, 480), 0.0f);
    // Both squares start in the same block and in phase, so their peaks add up: 0.3 + 0.3 = 0.6.
    EXPECT_NEAR(peak(r.channel(1), 0, 480), 0.6f, 1e-6);
}

TEST(KwavloLevels, GainChangesRampOverTheRampLength)
{
    for (unsigned int rampLength : {0u, 48u})
    {
        System *s = nullptr;
        System_Create(&s);
        s->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT);
        s->setDSPBufferSize(480, 4);
        KWAV_ADVANCEDSETTINGS adv;
        std::memset(&adv, 0, sizeof(adv));
        adv.cbsize = sizeof(adv);
        // Fetches the current settings first, so that the call below changes nothing but the ramp
        // length.
        s->getAdvancedSettings(&adv);
        adv.rampLength = rampLength;
        ASSERT_EQ(s->setAdvancedSettings(&adv), KWAV_OK);
        adv.resamplemethod = KWAV_DSP_RESAMPLER_CUBIC;
        // The refused call must not disturb the ramp length accepted just before it, which the
        // measurements below rely on.
        EXPECT_EQ(s->setAdvancedSettings(&adv), KWAV_ERR_NOT_SUPPORTED);
        ASSERT_EQ(s->init(4, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
        DSP *dsp = nullptr;
        s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp);
        dsp->setParameter(0, KWAV_OSCILLATOR_SQUARE);
        dsp->setParameter(1, 10.0f); // high for the whole first 2400 frames
        Channel *ch = nullptr;
        s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &ch);
        ch->setPan(-1.0f);
        s->update();
        // The volume drops between two updates, so the fall from 1 to 0 starts exactly at frame
        // 480, the start of the second block.
        ch->setVolume(0.0f);
        s->update();
        const float *p = nullptr;
        uint64_t     frames = 0;
        int          channels = 0;
        SystemI::fromPublic(s)->getMemoryOutput(&p, &frames, &channels);
        const std::vector<float> left = channelOf(p, frames, channels, 0);
        // A ramp length of 0 is taken as a ramp over the whole block of 480 frames. That puts
        // silentFrom at 960, one past the two rendered blocks, so the exact zero is checked only
        // for the ramp of 48, at frame 528.
        const size_t            silentFrom = 480 + (rampLength ? rampLength : 480);
        EXPECT_GT(left[481], 0.9f) << rampLength;
        if (rampLength)
        {
            EXPECT_EQ(left[silentFrom], 0.0f) << rampLength; // down within the ramp, then silent
        }
        // Halfway down, at frame 504 or 720, the level should be near 0.5. A gain that jumped
        // straight to zero would fail here.
        EXPECT_GT(left[480 + (rampLength ? rampLength : 480) / 2], 0.4f) << rampLength;
        dsp->release();
        s->release();
    }
}

// A channel refuses NaN, infinite and denormal levels with 35 and keeps what
// it had; zero, the smallest normal number and the largest are values.
TEST(KwavloLevels, NotANumberInfiniteAndDenormalLevelsAreRefused)
{
    struct Case
    {
        float value;
        bool  refused;
    };
    // The smallest normal number, so the halves and quarters of it in the table are denormal.
    const float tiny = std::numeric_limits<float>::min();
    const Case  cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), true},
        {-std::numeric_limits<float>::quiet_NaN(), true},
        {std::numeric_limits<float>::infinity(), true},
        {-std::numeric_limits<float>::infinity(), true},
        {tiny / 2.0f, true},
        {-tiny / 4.0f, true},
        {std::numeric_limits<float>::denorm_min(), true},
        {0.0f, false},
        {-0.0f, false},
        {tiny, false},
        {-tiny, false},
        {std::numeric_limits<float>::max(), false},
        {0.5f, false},
    };
    RenderSystem r;
    Channel     *ch = r.playSamples(std::vector<float>(4800, 1.0f), 1, 48000, true);
    ASSERT_NE(ch, nullptr);
    ASSERT_EQ(ch->setSpeakerMix(0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f), KWAV_OK);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value);
        const KWAV_RESULT want = c.refused ? KWAV_ERR_BAD_FLOAT : KWAV_OK;
        EXPECT_EQ(ch->setVolume(c.value), want);
        // Puts the value into each of the eight slots in turn while the others stay valid: one bad
        // level must refuse the whole call.
        for (int at = 0; at < 8; at++)
        {
            float l[8] = {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
            l[at] = c.value;
            EXPECT_EQ(ch->setSpeakerMix(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]), want) << at;
            float back = -1.0f;
            ASSERT_EQ(ch->getSpeakerMix(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &back), KWAV_OK);
            // Reads the eighth slot. After a refusal it still holds 0.25; after a success it holds
            // what was passed, which is the tested value only when at is 7.
            EXPECT_EQ(back, c.refused ? 0.25f : l[7]);
            // Restores the known levels, so that the next round cannot pass on what this one left
            // behind.
            ASSERT_EQ(ch->setSpeakerMix(0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f), KWAV_OK);
        }
    }
}
