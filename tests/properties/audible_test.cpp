// The properties that change what is heard, written on a playing instance
// and measured on the rendered output: volume, pitch, speaker levels,
// distances, the 3D pan level, the cone's outside volume and the reverb
// wet and dry levels.
#include "play_fixture.h"

#include "kwav.hpp"
#include "kwavlo_analysis.h"

#include <math.h>

using namespace KWAV;
using namespace PlayTest;
using KWAVTest::rms;

namespace
{

class Audible : public PlayFixture
{
protected:
    // One channel of what was rendered since the last clear.
    std::vector<float> channel(int c) { return renderedChannel(f.sys, c); }
    // Levels of both sides over the next updates, after two to settle.
    void measure(double *l, double *r = nullptr, int updates = 10)
    {
        run(2);
        clearOutput();
        run(updates);
        std::vector<float> a = channel(0), b = channel(1);
        *l = rms(a, 0, a.size());
        if (r)
            *r = rms(b, 0, b.size());
    }
    void setF(EventI *e, int index, float v) { ASSERT_EQ(e->setPropertyByIndex(index, &v, true), KWAV_OK) << index; }
    void setI(EventI *e, int index, int32_t v) { ASSERT_EQ(e->setPropertyByIndex(index, &v, true), KWAV_OK) << index; }
    // A playing 3D instance at a position, facing a direction.
    EventI *play3D(KWAV_VECTOR at, KWAV_VECTOR facing = { 0, 0, 1 })
    {
        EventI *e = instance(0);
        setI(e, KWAV_EVENTPROP_IS_3D, KWAV_3D);
        setI(e, KWAV_EVENTPROP_ROLLOFF_MODE, KWAV_3D_LOGROLLOFF);
        EXPECT_EQ(e->set3DAttributes(&at, nullptr, &facing), KWAV_OK);
        EXPECT_EQ(e->start(), KWAV_OK);
        return e;
    }
};

} // namespace

TEST_F(Audible, VolumePitchAndSpeakerLevelsChangeAPlayingInstance)
{
    makeTemplate(false);
    EventI *e = instance(0);
    ASSERT_EQ(e->start(), KWAV_OK);
    double full = 0, right = 0;
    measure(&full, &right);
    ASSERT_GT(full, 0.1);

    setF(e, KWAV_EVENTPROP_VOLUME, 0.5f);
    double half = 0;
    measure(&half);
    EXPECT_NEAR(half / full, 0.5, 0.02);

    setF(e, KWAV_EVENTPROP_PITCH_IN_SEMITONES, 12.0f);
    run(2);
    clearOutput();
    run(10);
    std::vector<float> out = channel(0);
    EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(out, RATE, 0, out.size()), 880.0, 3.0);

    // Front left off: the left side falls silent, the right keeps its level.
    setF(e, KWAV_EVENTPROP_LEVEL_FRONT_LEFT, 0.0f);
    double l = 1, r = 0;
    measure(&l, &r);
    EXPECT_LT(l, 1e-4);
    EXPECT_NEAR(r / (right * 0.5), 1.0, 0.05);
    setF(e, KWAV_EVENTPROP_LEVEL_FRONT_LEFT, 1.0f);
    setF(e, KWAV_EVENTPROP_LEVEL_FRONT_RIGHT, 0.5f);
    measure(&l, &r);
    EXPECT_NEAR(r / l, 0.5, 0.03);
}

TEST_F(Audible, TheMinimumDistanceMovesWhereAttenuationBegins)
{
    makeTemplate(false);
    EventI *e = play3D({ 0, 0, 10 });
    double far = 0;
    measure(&far);
    setF(e, KWAV_EVENTPROP_MIN_DISTANCE, 10.0f);
    double near = 0;
    measure(&near);
    ASSERT_GT(near, 0.05);
    EXPECT_NEAR(far / near, 0.1, 0.02) << "inverse distance from 1 m, then none until 10 m";
    float read = 0;
    ASSERT_EQ(e->getPropertyByIndex(KWAV_EVENTPROP_MAX_DISTANCE, &read, true), KWAV_OK);
    // A maximum below the distance clamps attenuation there.
    setF(e, KWAV_EVENTPROP_MIN_DISTANCE, 1.0f);
    setF(e, KWAV_EVENTPROP_MAX_DISTANCE, 2.0f);
    double clamped = 0;
    measure(&clamped);
    EXPECT_NEAR(clamped / near, 0.5, 0.03);
}

TEST_F(Audible, ThePanLevelBlendsBetween3DAndCentredPanning)
{
    makeTemplate(false);
    EventI *e = play3D({ 5, 0, 0 });
    setF(e, KWAV_EVENTPROP_MIN_DISTANCE, 10.0f);
    double l = 0, r = 0;
    measure(&l, &r);
    ASSERT_GT(r, 0.05);
    EXPECT_LT(l, r * 0.2) << "a source to the right";
    setF(e, KWAV_EVENTPROP_PAN_LEVEL_3D, 0.0f);
    measure(&l, &r);
    EXPECT_NEAR(l / r, 1.0, 0.05) << "pan level 0: centred";
}

TEST_F(Audible, TheConesOutsideVolumeIsWhatAListenerBehindItHears)
{
    makeTemplate(false);
    // In front of the listener, facing away from it.
    EventI *e = play3D({ 0, 0, 1 }, { 0, 0, 1 });
    setF(e, KWAV_EVENTPROP_CONE_INNER_ANGLE, 30.0f);
    setF(e, KWAV_EVENTPROP_CONE_OUTER_ANGLE, 60.0f);
    setF(e, KWAV_EVENTPROP_CONE_OUTER_VOLUME, 1.0f);
    double open = 0;
    measure(&open);
    ASSERT_GT(open, 0.05);
    setF(e, KWAV_EVENTPROP_CONE_OUTER_VOLUME, 0.25f);
    double behind = 0;
    measure(&behind);
    EXPECT_NEAR(behind / open, 0.25, 0.03);
}

TEST_F(Audible, WetAndDryLevelsSplitTheSoundBetweenReverbAndDirectPath)
{
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    KWAV_REVERB_PROPERTIES room{};
    room.instance = 0;
    room.preset = -1;
    room.sizeScale = 1.0f;
    room.wetLevel = 0;
    room.decayTime = 1.0f;
    room.hfDecayRatio = 1.0f;
    room.lfDecayRatio = 1.0f;
    room.earlyLevel = -10000;
    room.earlyDelay = 0.007f;
    room.lateDelay = 0.011f;
    room.hfReference = 5000.0f;
    room.lfReference = 250.0f;
    room.flags = 0x33F;
    ASSERT_EQ(low->setReverbProperties(&room), KWAV_OK);
    makeTemplate(false);
    EventI *e = instance(0);
    ASSERT_EQ(e->start(), KWAV_OK);
    double both = 0;
    measure(&both, nullptr, 20);
    ASSERT_GT(both, 0.1);

    setF(e, KWAV_EVENTPROP_REVERB_DRY_DB, -60.0f);
    double wetOnly = 0;
    measure(&wetOnly, nullptr, 20);
    EXPECT_GT(wetOnly, 1e-3) << "the reverb is heard without the direct path";
    EXPECT_LT(wetOnly, both);

    setF(e, KWAV_EVENTPROP_REVERB_WET_DB, -60.0f);
    run(100); // the tail dies away
    double none = 0;
    measure(&none, nullptr, 20);
    EXPECT_LT(none, wetOnly * 0.01);

    setF(e, KWAV_EVENTPROP_REVERB_DRY_DB, 0.0f);
    double dryOnly = 0;
    measure(&dryOnly, nullptr, 20);
    EXPECT_GT(dryOnly, both * 0.5);
}
