// Reverb instances, channel sends and 3D zones, measured on rendered tails.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "core/kwavlo_biquad.h"
#include "core/kwavlo_platform.h"
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using namespace KWAVTest;

namespace
{

const size_t kBurst = 2400; // 50 ms of noise

std::vector<float> burst(size_t length)
{
    std::vector<float> x(length, 0.0f);
    uint32_t           s = 777;
    for (size_t i = 0; i < kBurst && i < length; i++)
    {
        s = s * 214013u + 2531011u;
        x[i] = static_cast<float>((s >> 16) & 0x7fff) / 16384.0f - 1.0f;
    }
    return x;
}

// Decay time from the slope of the level (dB per second) while the tail
// falls from 5 dB to 35 dB below its loudest 10 ms window.
double measuredDecay(const std::vector<float> &y)
{
    const std::vector<double> w = rmsWindows(y, 480);
    size_t                    start = kBurst / 480 + 2;
    double                    top = 0.0;
    size_t                    topAt = start;
    for (size_t i = start; i < w.size(); i++)
        if (w[i] > top)
            top = w[i], topAt = i;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int    n = 0;
    for (size_t i = topAt; i < w.size(); i++)
    {
        const double db = 20.0 * std::log10(w[i] / top + 1e-12);
        if (db > -5.0)
            continue;
        if (db < -35.0)
            break;
        const double t = i * 0.01;
        sx += t, sy += db, sxx += t * t, sxy += t * db;
        n++;
    }
    if (n < 5)
        return 0.0;
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return -60.0 / slope;
}

// The part of `y` in a band (Q 4) around `hz`.
std::vector<float> bandOf(const std::vector<float> &y, double hz)
{
    KWAV::BiquadCoeffs c;
    c.design(KWAV::BIQUAD_BANDPASS, hz, 4.0, 0.0, 48000);
    KWAV::BiquadState  s;
    std::vector<float> band = y;
    s.run(c, band.data(), static_cast<uint32_t>(band.size()));
    return band;
}

double tailLevel(RenderSystem &r)
{
    // 100 to 400 ms after the burst.
    return rms(r.channel(0), kBurst + 4800, 14400);
}

} // namespace

class ReverbDecay : public ::testing::TestWithParam<float>
{
};

TEST_P(ReverbDecay, SendAddsATailThatDecaysInTheSetTime)
{
    const float  decay = GetParam();
    RenderSystem r;
    const KWAV_REVERB_PROPERTIES p = roomWith(0, decay);
    ASSERT_EQ(r.system()->setReverbProperties(&p), KWAV_OK);
    r.playSamples(burst(4800), 1, 48000);
    r.renderTo(static_cast<uint64_t>(48000 * (decay + 0.5)));
    const std::vector<float> y = r.channel(0);
    EXPECT_GT(rms(y, kBurst + 4800, 4800), 1e-3); // the tail is there after the dry sound
    EXPECT_NEAR(measuredDecay(y), decay, decay * 0.1);
}

INSTANTIATE_TEST_SUITE_P(Times, ReverbDecay, ::testing::Values(0.5f, 1.0f, 2.0f));

TEST(KwavloReverb, InstancesNeverSetAnswer71AndExistOnceSet)
{
    RenderSystem           r;
    KWAV_REVERB_PROPERTIES got{};
    got.instance = 2;
    EXPECT_EQ(r.system()->getReverbProperties(&got), KWAV_ERR_REVERB_SEND_IGNORED);
    got.instance = 0; // instance 0 always exists, silent until set
    ASSERT_EQ(r.system()->getReverbProperties(&got), KWAV_OK);
    EXPECT_EQ(got.wetLevel, -10000);

    Channel *ch = r.playSamples(burst(4800), 1, 48000);
    KWAV_REVERB_CHANNELPROPERTIES send{0, 0, 0x40, nullptr};
    EXPECT_EQ(ch->setReverbProperties(&send), KWAV_ERR_REVERB_SEND_IGNORED);
    EXPECT_EQ(ch->getReverbProperties(&send), KWAV_ERR_REVERB_SEND_IGNORED);

    const KWAV_REVERB_PROPERTIES p = roomWith(2, 1.3f);
    ASSERT_EQ(r.system()->setReverbProperties(&p), KWAV_OK);
    got.instance = 2;
    ASSERT_EQ(r.system()->getReverbProperties(&got), KWAV_OK);
    EXPECT_EQ(got.decayTime, 1.3f);
    send = {-300, -600, 0x40, nullptr};
    ASSERT_EQ(ch->setReverbProperties(&send), KWAV_OK);
    KWAV_REVERB_CHANNELPROPERTIES back{0, 0, 0x40, nullptr};
    ASSERT_EQ(ch->getReverbProperties(&back), KWAV_OK);
    EXPECT_EQ(back.Room, -600);
    EXPECT_EQ(back.Direct, -300);
    EXPECT_EQ(back.Flags, 0x40u);
    KWAV_REVERB_PROPERTIES bad{};
    bad.instance = 4;
    EXPECT_EQ(r.system()->setReverbProperties(&bad), KWAV_ERR_BAD_ARGUMENT);
}

TEST(KwavloReverb, SendLevelsScaleTheTailAndDirectScalesTheDrySound)
{
    struct Case
    {
        int    room, direct;
        float  reverbOcclusion;
        double tail, dry;
    };
    const Case cases[] = {
        {0, 0, 0.0f, 1.0, 1.0},
        {-600, 0, 0.0f, std::pow(10.0, -0.3), 1.0},
        {0, -1200, 0.0f, 1.0, std::pow(10.0, -0.6)},
        {0, 0, 0.5f, 0.5, 1.0},
        {-10000, 0, 0.0f, 0.0, 1.0},
    };
    double ref = 0.0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.room << " " << c.direct << " " << c.reverbOcclusion);
        RenderSystem                 r;
        const KWAV_REVERB_PROPERTIES p = roomWith(0, 1.0f);
        r.system()->setReverbProperties(&p);
        Channel *ch = r.playSamples(burst(48000), 1, 48000, true);
        ch->setMode(KWAV_3D | KWAV_3D_LOGROLLOFF);
        ch->set3DOcclusion(0.0f, c.reverbOcclusion);
        const KWAV_REVERB_CHANNELPROPERTIES send{c.direct, c.room, 0x10, nullptr};
        ASSERT_EQ(ch->setReverbProperties(&send), KWAV_OK);
        ch->setPaused(false);
        r.renderTo(48000);
        const double tail = tailLevel(r);
        const double dry = rms(r.channel(0), 0, 480);
        if (ref == 0.0)
            ref = tail;
        EXPECT_NEAR(tail / ref, c.tail, 0.02);
        // The first 10 ms are the dry burst alone (the reverb starts later).
        EXPECT_NEAR(dry / (0.70710678 * rms(burst(480), 0, 480)), c.dry, 0.01);
    }
}

// The send every event sets on a new paused play (full dry and wet levels
// to every instance) is heard at that level in the reverb of whichever
// instance exists, whatever the play's sends were before it: a fresh play's,
// one set on the channel, or one a group above it overrode.
TEST(KwavloReverb, AFullSendOnAPausedPlayIsHeardAtFullLevelWhateverCameBefore)
{
    enum Before { NOTHING, A_CHANNEL_SEND, A_GROUP_OVERRIDE, NO_SEND_CALL };
    const KWAV_REVERB_CHANNELPROPERTIES full{0, 0, 0xF0, nullptr};
    for (int bus : {0, 1})
    {
        double ref = 0.0;
        for (Before before : {NOTHING, A_CHANNEL_SEND, A_GROUP_OVERRIDE, NO_SEND_CALL})
        {
            SCOPED_TRACE(testing::Message() << "bus " << bus << " case " << before);
            RenderSystem                 r;
            const KWAV_REVERB_PROPERTIES p = roomWith(bus, 1.0f);
            ASSERT_EQ(r.system()->setReverbProperties(&p), KWAV_OK);
            ChannelGroup *g = nullptr;
            ASSERT_EQ(r.system()->createChannelGroup("layer", &g), KWAV_OK);
            Channel *ch = r.playSamples(burst(48000), 1, 48000, true);
            ASSERT_EQ(ch->setChannelGroup(g), KWAV_OK);
            const KWAV_REVERB_CHANNELPROPERTIES low{0, -1200, 0x10u << bus, nullptr};
            if (before == A_CHANNEL_SEND)
            {
                ASSERT_EQ(ch->setReverbProperties(&low), KWAV_OK);
            }
            if (before == A_GROUP_OVERRIDE)
            {
                ASSERT_EQ(g->overrideReverbProperties(&low), KWAV_OK);
            }
            if (before != NO_SEND_CALL)
            {
                EXPECT_EQ(ch->setReverbProperties(&full), KWAV_ERR_REVERB_SEND_IGNORED) << "not every instance exists";
            }
            KWAV_REVERB_CHANNELPROPERTIES got{0, -1, 0x10u << bus, nullptr};
            ASSERT_EQ(ch->getReverbProperties(&got), KWAV_OK);
            ASSERT_EQ(ch->setPaused(false), KWAV_OK);
            r.renderTo(48000);
            const double tail = tailLevel(r);
            g->release();
            if (before == NO_SEND_CALL)
            {
                // Instance 0 takes every new play at full level; another
                // instance only what is sent to it.
                if (bus == 0)
                    EXPECT_NEAR(tail / ref, 1.0, 0.02);
                else
                    EXPECT_LT(tail, ref * 1e-3);
                continue;
            }
            EXPECT_EQ(got.Room, 0);
            EXPECT_EQ(got.Direct, 0);
            if (ref == 0.0)
                ref = tail;
            EXPECT_GT(tail, 1e-3);
            EXPECT_NEAR(tail / ref, 1.0, 0.02);
            EXPECT_NEAR(rms(r.channel(0), 0, 480) / (0.70710678 * rms(burst(480), 0, 480)), 1.0, 0.01) << "dry level";
        }
    }
}

TEST(KwavloReverb, ZonesBlendIntoInstanceZeroByDistanceFromTheListener)
{
    struct Case
    {
        float  listenerX;
        double level; // of the tail relative to inside the zone
    };
    const Case cases[] = {{0.0f, 1.0}, {5.0f, 1.0}, {20.0f, 0.5}, {25.0f, 0.25}, {40.0f, 0.0}};
    double     inside = 0.0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.listenerX);
        RenderSystem r;
        // Instance 0 as set differs from the zone only by being silent, so
        // the blend shows in the wet level alone.
        const KWAV_REVERB_PROPERTIES off = roomWith(0, 1.0f, -10000);
        r.system()->setReverbProperties(&off);
        Reverb *zone = nullptr;
        ASSERT_EQ(r.system()->createReverb(&zone), KWAV_OK);
        const KWAV_REVERB_PROPERTIES p = roomWith(0, 1.0f);
        ASSERT_EQ(zone->setProperties(&p), KWAV_OK);
        const KWAV_VECTOR at{0, 0, 0};
        ASSERT_EQ(zone->set3DAttributes(&at, 10.0f, 30.0f), KWAV_OK);
        const KWAV_VECTOR l{c.listenerX, 0, 0};
        r.system()->set3DListenerAttributes(0, &l, nullptr, nullptr, nullptr);
        r.playSamples(burst(4800), 1, 48000);
        r.renderTo(48000);
        const double tail = tailLevel(r);
        if (inside == 0.0)
            inside = tail;
        EXPECT_NEAR(tail / inside, c.level, 0.03);
        zone->release();
    }
    // An inactive zone does nothing; ambient properties fill in outside.
    RenderSystem r;
    Reverb      *zone = nullptr;
    r.system()->createReverb(&zone);
    const KWAV_REVERB_PROPERTIES p = roomWith(0, 1.0f);
    zone->setProperties(&p);
    const KWAV_VECTOR at{0, 0, 0};
    zone->set3DAttributes(&at, 10.0f, 30.0f);
    zone->setActive(false);
    r.playSamples(burst(4800), 1, 48000);
    r.renderTo(48000);
    EXPECT_LT(tailLevel(r), 1e-6);
    KWAV_REVERB_PROPERTIES amb = roomWith(0, 1.0f, -600);
    ASSERT_EQ(r.system()->setReverbAmbientProperties(&amb), KWAV_OK);
    r.clear();
    r.playSamples(burst(4800), 1, 48000);
    r.renderTo(48000);
    EXPECT_NEAR(tailLevel(r) / inside, std::pow(10.0, -0.3), 0.03);
    zone->release();
}

TEST(KwavloReverb, ConnectionPointTakesTheSendAfterTheGroupsEffectsUntilCut)
{
    // An 8 kHz tone in a group with a 200 Hz low-pass: sent from the channel
    // the tail carries 8 kHz; sent from the group's head it hardly does; with
    // the head's outputs cut there is no tail.
    double tone[3];
    for (int mode = 0; mode < 3; mode++)
    {
        RenderSystem                 r;
        const KWAV_REVERB_PROPERTIES p = roomWith(0, 1.0f);
        r.system()->setReverbProperties(&p);
        ChannelGroup *g = nullptr;
        r.system()->createChannelGroup("layer", &g);
        DSP *lp = nullptr;
        r.system()->createDSPByType(KWAV_DSP_TYPE_LOWPASS, &lp);
        lp->setParameter(0, 200.0f);
        g->addDSP(lp);
        DSP *head = nullptr;
        ASSERT_EQ(g->getDSPHead(&head), KWAV_OK);
        Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SINE, 8000.0f, true);
        ch->setChannelGroup(g);
        const KWAV_REVERB_CHANNELPROPERTIES send{0, 0, 0x10, mode ? head : nullptr};
        ASSERT_EQ(ch->setReverbProperties(&send), KWAV_OK);
        if (mode == 2)
        {
            ASSERT_EQ(head->disconnectAll(false, true), KWAV_OK);
        }
        ch->setPaused(false);
        r.update(50);
        ch->stop(); // then only the tail is heard
        r.update(30);
        tone[mode] = goertzelAmplitude(r.channel(0), 8000.0, 48000, 24000 + 960, 9600);
        lp->release();
    }
    EXPECT_GT(tone[0], 0.01);
    EXPECT_LT(tone[1], tone[0] * 0.01);
    EXPECT_GT(tone[1], 0.0);
    EXPECT_LT(tone[2], 1e-9); // only what the low-pass itself still rings
}

TEST(KwavloReverb, ReverbMemoryIsCountedUnderItsBit)
{
    RenderSystem r;
    unsigned int before = 0, after = 0, withZone = 0;
    ASSERT_EQ(r.system()->getMemoryInfo(KWAVLO_MEMTYPE_REVERB, 0, &before, nullptr), KWAV_OK);
    const KWAV_REVERB_PROPERTIES p = roomWith(1, 1.0f);
    r.system()->setReverbProperties(&p);
    r.system()->getMemoryInfo(KWAVLO_MEMTYPE_REVERB, 0, &after, nullptr);
    EXPECT_GT(after, before + 8 * 1000 * sizeof(float)); // the delay lines of the new instance
    Reverb *zone = nullptr;
    r.system()->createReverb(&zone);
    r.system()->getMemoryInfo(KWAVLO_MEMTYPE_REVERB, 0, &withZone, nullptr);
    EXPECT_GT(withZone, after);
    zone->release();
}

TEST(KwavloReverb, GroupOverrideSetsTheSendsOfEveryChannelBelow)
{
    RenderSystem                 r;
    const KWAV_REVERB_PROPERTIES p = roomWith(1, 1.0f);
    r.system()->setReverbProperties(&p);
    ChannelGroup *parent = nullptr, *child = nullptr;
    r.system()->createChannelGroup("parent", &parent);
    r.system()->createChannelGroup("child", &child);
    parent->addGroup(child);
    Channel *a = r.playSamples(burst(4800), 1, 48000, true);
    Channel *b = r.playSamples(burst(4800), 1, 48000, true);
    a->setChannelGroup(parent);
    b->setChannelGroup(child);
    const KWAV_REVERB_CHANNELPROPERTIES send{-100, -700, 0x20, nullptr};
    ASSERT_EQ(parent->overrideReverbProperties(&send), KWAV_OK);
    for (Channel *ch : {a, b})
    {
        KWAV_REVERB_CHANNELPROPERTIES got{0, 0, 0x20, nullptr};
        ASSERT_EQ(ch->getReverbProperties(&got), KWAV_OK);
        EXPECT_EQ(got.Room, -700);
        EXPECT_EQ(got.Direct, -100);
    }
    // An instance that does not exist is reported, the others still set.
    const KWAV_REVERB_CHANNELPROPERTIES two{0, -300, 0x60, nullptr};
    EXPECT_EQ(parent->overrideReverbProperties(&two), KWAV_ERR_REVERB_SEND_IGNORED);
    KWAV_REVERB_CHANNELPROPERTIES got{0, 0, 0x20, nullptr};
    b->getReverbProperties(&got);
    EXPECT_EQ(got.Room, -300);
}

TEST(KwavloReverb, ZonesOutliveCloseUntilTheHostReleasesThem)
{
    // The event system closes the low-level system and releases its zones
    // later: a zone must still be valid after close.
    System *sys = nullptr;
    ASSERT_EQ(System_Create(&sys), KWAV_OK);
    sys->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
    ASSERT_EQ(sys->init(8, KWAVLO_INIT_NORMAL, nullptr), KWAV_OK);
    Reverb *zone = nullptr, *kept = nullptr;
    ASSERT_EQ(sys->createReverb(&zone), KWAV_OK);
    ASSERT_EQ(sys->createReverb(&kept), KWAV_OK);
    ASSERT_EQ(sys->close(), KWAV_OK);
    bool active = false;
    EXPECT_EQ(zone->getActive(&active), KWAV_OK);
    EXPECT_TRUE(active);
    EXPECT_EQ(zone->release(), KWAV_OK);
    EXPECT_EQ(sys->release(), KWAV_OK); // frees the zone left over
}

TEST(KwavloReverb, TheReverbUnitInAGroupChainAddsItsTail)
{
    RenderSystem  r;
    ChannelGroup *g = nullptr;
    r.system()->createChannelGroup("layer", &g);
    DSP *unit = nullptr;
    ASSERT_EQ(r.system()->createDSPByType(KWAV_DSP_TYPE_REVERB, &unit), KWAV_OK);
    unit->setParameter(0, -10000.0f); // no dry signal
    unit->setParameter(1, 0.0f);      // room
    unit->setParameter(3, 0.8f);      // decay time
    unit->setParameter(4, 1.0f);      // no high-frequency damping
    unit->setParameter(5, -10000.0f); // no early reflections
    g->addDSP(unit);
    Channel *ch = r.playSamples(burst(4800), 1, 48000, true);
    ch->setChannelGroup(g);
    ch->setPaused(false);
    r.renderTo(48000 + 24000);
    EXPECT_LT(peak(r.channel(0), 0, 400), 1e-6f); // nothing before the pre-delay
    EXPECT_NEAR(measuredDecay(r.channel(0)), 0.8, 0.08);
    unit->release();
}

TEST(KwavloReverb, HighFrequenciesDecayByTheRatioAtTheReference)
{
    RenderSystem           r;
    KWAV_REVERB_PROPERTIES p = roomWith(0, 1.2f);
    p.hfDecayRatio = 0.5f;
    p.hfReference = 4000.0f;
    ASSERT_EQ(r.system()->setReverbProperties(&p), KWAV_OK);
    r.playSamples(burst(4800), 1, 48000);
    r.renderTo(48000 * 2);
    const std::vector<float> y = r.channel(0);
    // The decay in a band around the reference and in a low band.
    double decay[2];
    const double centre[2] = {4000.0, 300.0};
    for (int k = 0; k < 2; k++)
        decay[k] = measuredDecay(bandOf(y, centre[k]));
    EXPECT_NEAR(decay[0], 0.6, 0.12);
    EXPECT_NEAR(decay[1], 1.2, 0.15);
}

namespace
{

// Energy of the tail (100 ms to 1 s after the burst) in a band around `hz`.
double bandTail(const std::vector<float> &y, double hz)
{
    return rms(bandOf(y, hz), kBurst + 4800, 48000 - 4800);
}

std::vector<float> tailOf(const KWAV_REVERB_PROPERTIES &p)
{
    RenderSystem r;
    EXPECT_EQ(r.system()->setReverbProperties(&p), KWAV_OK);
    r.playSamples(burst(4800), 1, 48000);
    r.renderTo(48000 + kBurst + 4800);
    return r.channel(0);
}

} // namespace

// The wet HF and LF levels scale the tail above and below their reference
// frequencies and leave the other end alone.
TEST(KwavloReverb, WetHighAndLowLevelsShelveTheTailAtTheirReferences)
{
    struct Case
    {
        int    hf, lf;
        double cutHz, keptHz;
    };
    const Case cases[] = {
        {-2000, 0, 12000.0, 200.0},
        {0, -2000, 40.0, 5000.0},
    };
    KWAV_REVERB_PROPERTIES p = roomWith(0, 1.0f);
    p.hfReference = 2000.0f;
    p.lfReference = 250.0f;
    const std::vector<float> ref = tailOf(p);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.hf << " " << c.lf);
        KWAV_REVERB_PROPERTIES q = p;
        q.wetHFLevel = c.hf;
        q.wetLFLevel = c.lf;
        const std::vector<float> y = tailOf(q);
        EXPECT_LT(bandTail(y, c.cutHz) / bandTail(ref, c.cutHz), 0.35);
        EXPECT_NEAR(bandTail(y, c.keptHz) / bandTail(ref, c.keptHz), 1.0, 0.12);
    }
}

TEST(KwavloReverb, LowFrequenciesDecayByTheirRatio)
{
    KWAV_REVERB_PROPERTIES p = roomWith(0, 1.2f);
    p.lfDecayRatio = 0.4f;
    p.lfReference = 250.0f;
    RenderSystem r;
    ASSERT_EQ(r.system()->setReverbProperties(&p), KWAV_OK);
    r.playSamples(burst(4800), 1, 48000);
    r.renderTo(48000 * 2);
    const std::vector<float> y = r.channel(0);
    double       decay[2];
    const double centre[2] = {80.0, 3000.0};
    for (int k = 0; k < 2; k++)
        decay[k] = measuredDecay(bandOf(y, centre[k]));
    EXPECT_LT(decay[0], 0.75) << "the low band is cut short";
    EXPECT_GT(decay[0], 0.3);
    EXPECT_NEAR(decay[1], 1.2, 0.15) << "the rest keeps the decay time";
}

// A 3D channel's send falls with distance by the bus's rolloff factor while
// its dry sound follows the channel's own rolloff.
TEST(KwavloReverb, SendsFallWithDistanceByTheRolloffFactor)
{
    struct Case
    {
        float  distance, factor;
        double tail, dry;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0, 1.0},
        {10.0f, 0.0f, 1.0, 0.1},
        {10.0f, 1.0f, 0.1, 0.1},
        {10.0f, 0.5f, 1.0 / 5.5, 0.1},
    };
    double ref = 0.0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.distance << " " << c.factor);
        RenderSystem           r;
        KWAV_REVERB_PROPERTIES p = roomWith(0, 1.0f);
        p.rolloffFactor = c.factor;
        r.system()->setReverbProperties(&p);
        Channel *ch = r.playSamples(burst(48000), 1, 48000, true);
        ch->setMode(KWAV_3D | KWAV_3D_LOGROLLOFF);
        ch->set3DMinMaxDistance(1.0f, 1000.0f);
        const KWAV_VECTOR at{0.0f, 0.0f, c.distance};
        ch->set3DAttributes(&at, nullptr);
        const KWAV_REVERB_CHANNELPROPERTIES send{0, 0, 0x10, nullptr};
        ASSERT_EQ(ch->setReverbProperties(&send), KWAV_OK);
        ch->setPaused(false);
        r.renderTo(48000);
        const std::vector<float> y = r.channel(0);
        const double tail = tailLevel(r);
        const double dry = rms(y, 0, 480) + rms(r.channel(1), 0, 480);
        if (ref == 0.0)
            ref = tail;
        EXPECT_NEAR(tail / ref, c.tail, 0.03 * c.tail + 0.005);
        EXPECT_NEAR(dry / (2.0 * 0.70710678 * rms(burst(480), 0, 480)), c.dry, 0.02);
    }
}
