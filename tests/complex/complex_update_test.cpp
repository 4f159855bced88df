// What the per-frame update sends to the mixer, measured on the output: the
// levels of one layer reach every sound of that layer and no other layer,
// two instances of one event at different positions each keep their own
// envelope values, and a sound called back into its region before its
// delayed stop is heard at its level again.
#include "complex_play_fixture.h"

#include "event/kwav_eventi.h"

#include <cmath>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

double amplitude(const std::vector<float> &x, double hz)
{
    return KWAVTest::goertzelAmplitude(x, hz, PLAY_RATE, 0, x.size());
}

// A software layer on parameter "p" playing the given tones over the whole
// axis, its volume following the curve.
LayerDesc tonesAtVolume(std::vector<uint32_t> tones, const std::vector<EnvelopePointDesc> &volume)
{
    LayerDesc layer;
    layer.flags = 0x2;
    layer.parameter = 0;
    for (uint32_t t : tones)
    {
        SoundRecordDesc s = toneSound(0.0f, 1.0f);
        s.soundDefIndex = t;
        layer.sounds.push_back(s);
    }
    layer.envelopes = {EnvelopeDesc::ofKind(0x8, 0, volume)};
    return layer;
}

} // namespace

TEST_F(ComplexPlay, EachLayersEnvelopeLevelsReachAllItsSoundsAndNoOthers)
{
    // Layer one: 400 and 1200 Hz rising with p; layer two: 800 Hz falling
    // (whole cycles in two blocks, so that each tone's measure is its own).
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    b.layers = {tonesAtVolume({0, 2}, {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}}),
                tonesAtVolume({1}, {{0.0f, 1.0f, 2}, {1.0f, 0.0f, 2}})};
    ASSERT_EQ(loadBody(b, {400.0f, 800.0f, 1200.0f}), KWAV_OK);
    EventParameter *p = parameter("p");
    ASSERT_EQ(p->setValue(0.25f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    run(2);
    clearOutput();
    run(2);
    std::vector<float> x = channel(0);
    double full = amplitude(x, 800.0) / 0.75; // the level of a tone at volume 1
    ASSERT_GT(full, 0.05);
    for (float v : {0.25f, 0.75f, 0.5f})
    {
        SCOPED_TRACE(v);
        ASSERT_EQ(p->setValue(v), KWAV_OK);
        run(2);
        clearOutput();
        run(2);
        x = channel(0);
        EXPECT_NEAR(amplitude(x, 400.0) / full, v, 0.03);
        EXPECT_NEAR(amplitude(x, 1200.0) / full, v, 0.03);
        EXPECT_NEAR(amplitude(x, 800.0) / full, 1.0 - v, 0.03);
    }
}

TEST_F(ComplexPlay, TwoInstancesAtDifferentPositionsKeepTheirOwnEnvelopeValues)
{
    // Pitch 2^(8v - 4) with v = p: 0.5 plays the tone as it is, 0.625 an
    // octave up.
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc layer = tonesAtVolume({0}, {{0.0f, 1.0f, 2}, {1.0f, 1.0f, 2}});
    layer.envelopes.push_back(EnvelopeDesc::ofKind(0x10, 0, {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}}));
    b.layers = {layer};
    ASSERT_EQ(loadBody(b, {400.0f}), KWAV_OK);
    ASSERT_EQ(parameter("p")->setValue(0.5f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    Event *second = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/event", 0, &second), KWAV_OK);
    ASSERT_NE(second, event);
    EventParameter *q = nullptr;
    ASSERT_EQ(second->getParameter("p", &q), KWAV_OK);
    ASSERT_EQ(q->setValue(0.625f), KWAV_OK);
    ASSERT_EQ(second->start(), KWAV_OK);
    for (int round = 0; round < 2; round++)
    {
        SCOPED_TRACE(round);
        run(2);
        clearOutput();
        run(2);
        std::vector<float> x = channel(0);
        EXPECT_GT(amplitude(x, 400.0), 0.05);
        EXPECT_GT(amplitude(x, 800.0), 0.05);
        EXPECT_LT(amplitude(x, 600.0), 0.01);
    }
}

TEST_F(ComplexPlay, BackInItsRegionBeforeTheDelayedStopTheSoundIsHeardAtItsLevel)
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc layer = tonesAtVolume({0}, {{0.0f, 0.5f, 2}, {1.0f, 0.5f, 2}});
    layer.sounds[0] = toneSound(0.0f, 0.5f);
    b.layers = {layer};
    ASSERT_EQ(loadBody(b), KWAV_OK);
    EventParameter *p = parameter("p");
    ASSERT_EQ(p->setValue(0.2f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    double level = settledRms();
    ASSERT_GT(level, 0.05);
    // Out (muted for its stop) and back within the same block: the stop is
    // called off and the channel plays on at the level it had.
    ASSERT_EQ(p->setValue(0.8f), KWAV_OK);
    ASSERT_EQ(p->setValue(0.3f), KWAV_OK);
    EXPECT_NEAR(settledRms(3, 2), level, level * 0.02);
    unsigned int n = 0;
    ASSERT_EQ(instance->getEventImpl()->getNumChannelsPlaying(&n), KWAV_OK);
    EXPECT_EQ(n, 1u);
}

TEST_F(ComplexPlay, A3DPanLevelEnvelopeReachesEveryChannelWheneverItMoves)
{
    // 3D pan level follows p: 1 places the sound where it is (to one side),
    // 0 plays it unplaced, in the centre.
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc layer = tonesAtVolume({0, 0}, {{0.0f, 0.5f, 2}, {1.0f, 0.5f, 2}});
    layer.envelopes.push_back(EnvelopeDesc::ofKind(0x400, 0, {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}}));
    b.layers = {layer};
    ASSERT_EQ(loadBody(b, {400.0f}), KWAV_OK);
    instance->mMode = (instance->mMode & ~(uint32_t)KWAV_2D) | KWAV_3D;
    KWAV_VECTOR at = {3.0f, 0.0f, 0.0f};
    ASSERT_EQ(instance->set3DAttributes(&at, nullptr, nullptr), KWAV_OK);
    EventParameter *p = parameter("p");
    auto leftShare = [&](float v) {
        EXPECT_EQ(p->setValue(v), KWAV_OK);
        run(2);
        clearOutput();
        run(2);
        std::vector<float> l = channel(0), r = channel(1);
        double el = KWAVTest::rms(l, 0, l.size()), er = KWAVTest::rms(r, 0, r.size());
        EXPECT_GT(el * el + er * er, 0.001);
        return el * el / (el * el + er * er);
    };
    ASSERT_EQ(p->setValue(1.0f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    double placed = leftShare(1.0f);
    EXPECT_GT(std::fabs(placed - 0.5), 0.3) << placed;
    EXPECT_NEAR(leftShare(0.0f), 0.5, 0.03);
    EXPECT_NEAR(leftShare(1.0f), placed, 0.02) << "back to where it was";
    double half = leftShare(0.5f);
    EXPECT_GT(std::fabs(half - 0.5), 0.02);
    EXPECT_LT(std::fabs(half - 0.5), std::fabs(placed - 0.5) - 0.02);
    // New channels get the settings although the envelope has not moved.
    ASSERT_EQ(event->stop(true), KWAV_OK);
    run(2);
    ASSERT_EQ(event->start(), KWAV_OK);
    EXPECT_NEAR(leftShare(0.5f), half, 0.02);
}
