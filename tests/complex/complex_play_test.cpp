// Complex events played and measured: envelopes steer volume, pitch and pan
// of the layer's sounds; a parameter stepping across regions starts and
// stops the right sounds; a sound leaving its region is silenced at the next
// block and gives its channel back 20 ms later; a one-shot whose region the
// parameter jumps over fires once.
#include "complex_play_fixture.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_eventsound.h"
#include <cstdio>

#include <cmath>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

const std::vector<EnvelopePointDesc> RISING = {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}};

// One software layer following parameter "p" (0..1) with a looping tone
// over the whole axis and the given envelopes on "p".
ComplexBodyDesc oneLayer(const std::vector<EnvelopeDesc> &envelopes)
{
    return layerOnP({toneSound(0.0f, 1.0f)}, envelopes);
}

unsigned int channelsPlaying(EventI *e)
{
    unsigned int n = 0;
    EXPECT_EQ(e->getEventImpl()->getNumChannelsPlaying(&n), KWAV_OK);
    return n;
}

} // namespace

TEST_F(ComplexPlay, VolumeEnvelopeScalesTheLevelByItsValue)
{
    // A rising envelope from 0 to 1 of each curve shape; the level heard
    // against the level at 1, from the shapes' closed forms.
    struct Shape
    {
        const char *name;
        uint32_t shape;
        double (*curve)(double t);
    } shapes[] = {
        {"linear", 2, [](double t) { return t; }},
        {"Bezier", 1, [](double t) { return 3 * t * t - 2 * t * t * t; }},
        {"exponential", 4, [](double t) { return (std::pow(1025.0, t) - 1) / 1024; }},
        {"S-curve", 8, [](double t) { return 0.5 + 4 * std::pow(t - 0.5, 3); }},
    };
    for (const Shape &shape : shapes)
    {
        SCOPED_TRACE(shape.name);
        if (gEventSystem)
            f.sys->unload();
        ASSERT_EQ(loadBody(oneLayer({EnvelopeDesc::ofKind(0x8, 0, {{0.0f, 0.0f, 2}, {1.0f, 1.0f, shape.shape}})})),
                  KWAV_OK);
        EventParameter *p = parameter("p");
        ASSERT_EQ(p->setValue(1.0f), KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
        double full = settledRms();
        ASSERT_GT(full, 0.05);
        for (float v : {0.75f, 0.5f, 0.25f, 0.0f})
        {
            SCOPED_TRACE(v);
            ASSERT_EQ(p->setValue(v), KWAV_OK);
            EXPECT_NEAR(settledRms() / full, shape.curve(v), 0.01);
        }
    }
}

TEST_F(ComplexPlay, AutoPitchFollowsThePrimaryOrTheLayersParameter)
{
    // 440 Hz times (at zero + value / reference x (1 - at zero)), with at
    // zero 0.5 and reference 1: the value of the primary parameter "rpm",
    // or with the record's flag 0x200 that of the layer's parameter "p".
    struct Case
    {
        const char *name;
        uint32_t recordFlags;
        float p, rpm;
        double hz;
    } cases[] = {
        {"primary at 1", 0x0, 0.0f, 1.0f, 440.0},      {"primary at 0.5", 0x0, 1.0f, 0.5f, 330.0},
        {"primary at 0", 0x0, 1.0f, 0.0f, 220.0},      {"layer's at 0.5", 0x200, 0.5f, 1.0f, 330.0},
        {"layer's at 0", 0x200, 0.0f, 1.0f, 220.0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        if (gEventSystem)
            f.sys->unload();
        ComplexBodyDesc b = oneLayer({});
        ParameterDesc rpm("rpm", 0.0f, 1.0f);
        rpm.flags = 0x1; // primary
        b.parameters.push_back(rpm);
        SoundRecordDesc &s = b.layers[0].sounds[0];
        s.flags = c.recordFlags; // looping, with the flag 0x200 as given
        s.autoPitch = 1;
        s.autoPitchReference = 1.0f;
        s.autoPitchAtZero = 0.5f;
        ASSERT_EQ(loadBody(b, {440.0f}), KWAV_OK);
        ASSERT_EQ(parameter("p")->setValue(c.p), KWAV_OK);
        ASSERT_EQ(parameter("rpm")->setValue(c.rpm), KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(2);
        clearOutput();
        run(10);
        std::vector<float> x = channel(0);
        EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(x, PLAY_RATE, 0, x.size()), c.hz, c.hz * 0.01);
    }
}

TEST_F(ComplexPlay, PitchEnvelopeMovesTheMeasuredFrequencyByOctaves)
{
    ASSERT_EQ(loadBody(oneLayer({EnvelopeDesc::ofKind(0x10, 0, RISING)}), {440.0f}), KWAV_OK);
    EventParameter *p = parameter("p");
    ASSERT_EQ(event->start(), KWAV_OK);
    // 2^(8v - 4): 0.5 keeps the pitch, each 1/8 is an octave.
    struct Case
    {
        float v, hz;
    } cases[] = {{0.5f, 440.0f}, {0.625f, 880.0f}, {0.375f, 220.0f}, {0.75f, 1760.0f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.v);
        ASSERT_EQ(p->setValue(c.v), KWAV_OK);
        run(2);
        clearOutput();
        run(10);
        std::vector<float> x = channel(0);
        EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(x, PLAY_RATE, 0, x.size()), c.hz, c.hz * 0.01);
    }
}

TEST_F(ComplexPlay, PanEnvelopeMovesTheBalanceIn2D)
{
    ASSERT_EQ(loadBody(oneLayer({EnvelopeDesc::ofKind(0x20, 0, RISING)})), KWAV_OK);
    EventParameter *p = parameter("p");
    instance->mMode = (instance->mMode & ~KWAV_3D) | KWAV_2D;
    ASSERT_EQ(event->start(), KWAV_OK);
    // pan = (1 - v) * 2 - 1: 1 is full left, 0 full right, 0.5 the centre.
    struct Case
    {
        float v;
        double leftShare;
    } cases[] = {{1.0f, 1.0}, {0.0f, 0.0}, {0.5f, 0.5}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.v);
        ASSERT_EQ(p->setValue(c.v), KWAV_OK);
        run(2);
        clearOutput();
        run(2);
        std::vector<float> l = channel(0), r = channel(1);
        double el = KWAVTest::rms(l, 0, l.size()), er = KWAVTest::rms(r, 0, r.size());
        ASSERT_GT(el * el + er * er, 0.001);
        EXPECT_NEAR(el * el / (el * el + er * er), c.leftShare, 0.02);
    }
}

TEST_F(ComplexPlay, SteppingTheParameterAcrossRegionsStartsAndStopsTheRightSounds)
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc layer;
    layer.flags = 0x2;
    layer.parameter = 0;
    SoundRecordDesc low = toneSound(0.0f, 0.5f), high = toneSound(0.5f, 0.5f);
    high.soundDefIndex = 1;
    layer.sounds = {low, high};
    b.layers = {layer};
    ASSERT_EQ(loadBody(b, {440.0f, 1320.0f}), KWAV_OK);
    EventParameter *p = parameter("p");
    ASSERT_EQ(p->setValue(0.2f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    struct Case
    {
        float v;
        bool low, high;
    } cases[] = {{0.2f, true, false}, {0.7f, false, true}, {1.0f, false, true}, {0.49f, true, false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.v);
        ASSERT_EQ(p->setValue(c.v), KWAV_OK);
        run(5); // past the 20 ms of a delayed stop
        clearOutput();
        run(4);
        std::vector<float> x = channel(0);
        double a = KWAVTest::goertzelAmplitude(x, 440.0, PLAY_RATE, 0, x.size());
        double h = KWAVTest::goertzelAmplitude(x, 1320.0, PLAY_RATE, 0, x.size());
        EXPECT_EQ(a > 0.05, c.low) << a;
        EXPECT_EQ(h > 0.05, c.high) << h;
        EXPECT_EQ(channelsPlaying(instance), 1u);
    }
}

TEST_F(ComplexPlay, LeavingTheRegionSilencesAtTheNextBlockAndFreesTheChannel20msLater)
{
    // A volume envelope falling with "p": leaving the region also changes
    // the computed volume, which must not reach the muted channel.
    ComplexBodyDesc b = oneLayer({EnvelopeDesc::ofKind(0x8, 0, {{0.0f, 1.0f, 2}, {1.0f, 0.5f, 2}})});
    b.layers[0].sounds = {toneSound(0.0f, 0.5f)};
    ASSERT_EQ(loadBody(b), KWAV_OK);
    EventParameter *p = parameter("p");
    ASSERT_EQ(event->start(), KWAV_OK);
    run(3);
    ASSERT_EQ(channelsPlaying(instance), 1u);
    // Setting the value updates the event at once: the sound is muted now
    // and the next block fades to silence (the mixer ramps a volume change
    // across one block), ending silent.
    ASSERT_EQ(p->setValue(0.8f), KWAV_OK);
    clearOutput();
    run(1);
    std::vector<float> x = channel(0);
    EXPECT_LT(KWAVTest::peak(x, PLAY_BLOCK - 16, 16), 0.05f);
    EXPECT_LT(KWAVTest::rms(x, PLAY_BLOCK / 2, PLAY_BLOCK / 2), KWAVTest::rms(x, 0, PLAY_BLOCK / 2) / 2);
    EXPECT_EQ(channelsPlaying(instance), 1u) << "muted, not yet stopped";
    clearOutput();
    run(1); // 20 ms after the mute
    EXPECT_EQ(channelsPlaying(instance), 0u);
    x = channel(0);
    EXPECT_LT(KWAVTest::peak(x, 0, x.size()), 1e-4f) << "silent until it stopped";
    // Back into the region: it plays again.
    ASSERT_EQ(p->setValue(0.1f), KWAV_OK);
    EXPECT_GT(settledRms(), 0.05);
}

TEST_F(ComplexPlay, CrossfadeMidpointsByFadeType)
{
    // The region volume half way through a fade (with the region's volume 1).
    struct Case
    {
        unsigned int type;
        float in, out;
    } cases[] = {{1, 0.5f, 0.5f},       {2, 0.7071f, 0.7071f}, {3, 0.95f, 0.95f},     {4, 0.7071f, 0.7071f},
                 {5, 0.5946f, 0.5946f}, {6, 0.5464f, 0.8498f}, {7, 0.8498f, 0.5464f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_NEAR(complexFadeCurve(c.type, true, 0.5f, 1.0f), c.in, 0.002);
        EXPECT_NEAR(complexFadeCurve(c.type, false, 0.5f, 1.0f), c.out, 0.002);
        EXPECT_NEAR(complexFadeCurve(c.type, true, 1.0f, 1.0f), 1.0f, 1e-4);
        EXPECT_NEAR(complexFadeCurve(c.type, false, 1.0f, 1.0f), 0.0f, 1e-4);
    }
    // The Bezier of types 0 and above 7 runs from silence to the volume.
    EXPECT_NEAR(complexFadeCurve(0, true, 0.0f, 0.8f), 0.0f, 1e-4);
    EXPECT_NEAR(complexFadeCurve(0, true, 1.0f, 0.8f), 0.8f, 1e-4);
}

TEST_F(ComplexPlay, EqualPowerCrossfadeHoldsThePowerAtTheMidpoint)
{
    double out = 0, in = 0;
    crossfadeMidpoint(2, &out, &in);
    EXPECT_NEAR(out * out + in * in, 1.0, 0.03) << "the power of one tone alone";
}

TEST_F(ComplexPlay, AOneShotWhoseRegionIsJumpedOverFiresOnce)
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    b.parameters[0].seekSpeed = 1000.0f; // glides the whole axis within one update
    LayerDesc layer;
    layer.flags = 0x2;
    layer.parameter = 0;
    SoundRecordDesc shot = toneSound(0.4f, 0.1f);
    shot.flags = 0x1;
    layer.sounds = {shot};
    b.layers = {layer};
    ASSERT_EQ(loadBody(b), KWAV_OK);
    int starts = 0;
    countStarts(&starts);
    EventParameter *p = parameter("p");
    ASSERT_EQ(p->setValue(0.1f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    run(3);
    EXPECT_EQ(starts, 0);
    ASSERT_EQ(p->setValue(0.9f), KWAV_OK); // over 0.4..0.5 within one update
    run(1);
    float v = 0;
    ASSERT_EQ(p->getValue(&v), KWAV_OK);
    ASSERT_FLOAT_EQ(v, 0.9f);
    run(2);
    EXPECT_EQ(starts, 1);
    run(5);
    EXPECT_EQ(starts, 1);
}

TEST_F(ComplexPlay, SpawnIntensityEnvelopeSetsTheRespawnRate)
{
    // A one-shot respawning every 100 ms; the layer's spawn intensity
    // envelope scales the rate: 0.30780852 (e^(5.786521 w) - 1).
    properties.spawnMin = properties.spawnMax = 100;
    properties.maxSpawned = 16;
    struct Case
    {
        float w;
        int starts; // in 500 ms
    } cases[] = {{0.25f, 5}, {0.34815f, 10}}; // intensity 1 and 2
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.w);
        if (gEventSystem)
            f.sys->unload();
        ComplexBodyDesc b;
        b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
        LayerDesc layer;
        layer.flags = 0x2;
        layer.parameter = 0;
        SoundRecordDesc shot = toneSound(0.0f, 1.0f);
        shot.flags = 0x1;
        layer.sounds = {shot};
        layer.envelopes = {EnvelopeDesc::ofKind(0x1000, 0, {{0.0f, c.w, 2}, {1.0f, c.w, 2}})};
        b.layers = {layer};
        ASSERT_EQ(loadBody(b), KWAV_OK);
        int starts = 0;
        countStarts(&starts);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(50);
        EXPECT_NEAR(starts, c.starts, 1);
    }
}

TEST_F(ComplexPlay, AnEventThatEndsByItselfKeysOffEachSustainPointAheadOnceThenStops)
{
    // Nothing plays, so every update is silent: a parameter whose definition
    // has flag 0x40 is keyed off for each sustain point above its value, one
    // update each, and then the event stops; the key-offs do not pile up
    // frame after frame, whichever way the parameter moves.
    struct Case
    {
        const char *name;
        float velocity;
    } cases[] = {{"at rest", 0.0f}, {"moving down", -0.5f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        if (gEventSystem)
            f.sys->unload();
        ComplexBodyDesc b;
        ParameterDesc p("p", 0.0f, 1.0f);
        p.flags = 0x40;
        p.velocity = c.velocity;
        p.sustainPoints = {0.6f, 0.8f};
        b.parameters = {p};
        LayerDesc layer;
        layer.flags = 0x2;
        layer.parameter = 0;
        b.layers = {layer};
        ASSERT_EQ(loadBody(b), KWAV_OK);
        int oneShot = 1;
        ASSERT_EQ(event->setPropertyByIndex(KWAV_EVENTPROP_ONESHOT, &oneShot), KWAV_OK);
        ASSERT_EQ(parameter("p")->setValue(0.2f), KWAV_OK);
        EventParameterI *pi = nullptr;
        ASSERT_EQ(complexOf(instance)->getParameterInstance(0, &pi), KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
        EXPECT_EQ(pi->keyOffCount, 1u) << "the first silent update keys off the point at 0.6";
        unsigned int state = 0;
        ASSERT_EQ(event->getState(&state), KWAV_OK);
        EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING);
        run(1);
        EXPECT_EQ(pi->keyOffCount, 2u) << "the next one the point at 0.8";
        ASSERT_EQ(event->getState(&state), KWAV_OK);
        EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING);
        run(1);
        ASSERT_EQ(event->getState(&state), KWAV_OK);
        EXPECT_FALSE(state & KWAV_EVENT_STATE_PLAYING) << "no point left ahead: the event stopped";
        run(5);
        EXPECT_LE(pi->keyOffCount, 2u);
    }
}

TEST_F(ComplexPlay, ATotalSpawnLimitStopsTheCopiesOfAOneShot)
{
    // Every 100 ms a copy, sixteen at a time at most: in 500 ms five
    // starts, or as many as the total limit allows.
    properties.spawnMin = properties.spawnMax = 100;
    properties.maxSpawned = 16;
    struct Case
    {
        uint16_t total; // 0: unlimited
        int starts;
    } cases[] = {{0, 5}, {3, 3}, {1, 1}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.total);
        if (gEventSystem)
            f.sys->unload();
        properties.maxSpawns = c.total;
        ComplexBodyDesc b = oneLayer({});
        b.layers[0].sounds[0].flags = 0x1;
        ASSERT_EQ(loadBody(b), KWAV_OK);
        int starts = 0;
        countStarts(&starts);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(50);
        EXPECT_NEAR(starts, c.starts, c.total ? 0 : 1);
    }
}

TEST_F(ComplexPlay, CrossfadeOfEachTypeHeardAtItsMidpoint)
{
    struct Case
    {
        unsigned int type;
        double out, in;
    } cases[] = {{1, 0.5, 0.5}, {2, 0.7071, 0.7071}, {3, 0.95, 0.95}, {6, 0.8498, 0.5464}, {7, 0.5464, 0.8498}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.type);
        if (gEventSystem)
            f.sys->unload();
        double out = 0, in = 0;
        crossfadeMidpoint(c.type, &out, &in);
        EXPECT_NEAR(out, c.out, 0.02);
        EXPECT_NEAR(in, c.in, 0.02);
    }
}
