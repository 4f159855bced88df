// Complex events played and measured: envelopes steer volume, pitch and pan
// of the layer's sounds; a parameter stepping across regions starts and
// stops the right sounds; a sound leaving its region is silenced at the next
// block and gives its channel back 20 ms later; a one-shot whose region the
// parameter jumps over fires once.
#include "complex_play_fixture.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventlayer.h"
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
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc layer;
    layer.flags = 0x2;
    layer.parameter = 0;
    layer.sounds = {toneSound(0.0f, 1.0f)};
    layer.envelopes = envelopes;
    b.layers = {layer};
    return b;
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
    ASSERT_EQ(loadBody(oneLayer({EnvelopeDesc::ofKind(0x8, 0, RISING)})), KWAV_OK);
    EventParameter *p = parameter("p");
    ASSERT_EQ(p->setValue(1.0f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    double full = settledRms();
    ASSERT_GT(full, 0.05);
    for (float v : {0.75f, 0.5f, 0.25f, 0.0f})
    {
        SCOPED_TRACE(v);
        ASSERT_EQ(p->setValue(v), KWAV_OK);
        EXPECT_NEAR(settledRms() / full, v, 0.01);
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
    ComplexBodyDesc b = oneLayer({});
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
    run(1); // 20 ms after the mute
    EXPECT_EQ(channelsPlaying(instance), 0u);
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
    // Two sounds on one layer overlap over 0.4..0.6, the first fading out,
    // the second fading in, both equal power.
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc layer;
    layer.flags = 0x2;
    layer.parameter = 0;
    SoundRecordDesc a = toneSound(0.0f, 0.6f), c = toneSound(0.4f, 0.6f);
    c.soundDefIndex = 1;
    a.fadeOut = 0.2f / 0.6f;
    c.fadeIn = 0.2f / 0.6f;
    a.fadeOutType = 2;
    c.fadeInType = 2;
    layer.sounds = {a, c};
    b.layers = {layer};
    ASSERT_EQ(loadBody(b, {440.0f, 1320.0f}), KWAV_OK);
    EventParameter *p = parameter("p");
    ASSERT_EQ(p->setValue(0.2f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    run(3);
    clearOutput();
    run(4);
    std::vector<float> x = channel(0);
    double alone = KWAVTest::goertzelAmplitude(x, 440.0, PLAY_RATE, 0, x.size());
    ASSERT_GT(alone, 0.05);
    ASSERT_EQ(p->setValue(0.5f), KWAV_OK);
    run(3);
    clearOutput();
    run(4);
    x = channel(0);
    double ga = KWAVTest::goertzelAmplitude(x, 440.0, PLAY_RATE, 0, x.size());
    double gc = KWAVTest::goertzelAmplitude(x, 1320.0, PLAY_RATE, 0, x.size());
    EXPECT_NEAR(ga / alone, 0.7071, 0.02);
    EXPECT_NEAR(gc / alone, 0.7071, 0.02);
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
