// What one simple-event instance costs: its memory report against the memory
// pool's own counters while idle and while playing, and the budget an
// instance may take.
#include "play_fixture.h"
#include "kwavlo_analysis.h"
#include "kwav.hpp"

#include "system/kwav_simplemempool.h"
#include "kwav_memory.h"

#include <cstdio>
#include <functional>

using namespace KWAV;
using namespace PlayTest;

namespace
{

class InstanceMemory : public PlayFixture
{
protected:
    // A template with one instance slot (whose array is the template's) and
    // the pool's figures before the instance is made.
    void SetUp() override
    {
        PlayFixture::SetUp();
        makeTemplate(false, 440.0f, 0);
        ASSERT_EQ(tmpl->setNumInstances(1), KWAV_OK);
        bytesBefore = EventTest::bytesInUse();
        allocsBefore = Memory_GetPool()->getAllocCount();
    }
    unsigned int reported(EventI *event)
    {
        unsigned int used = 0;
        EXPECT_EQ(event->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &used, nullptr), KWAV_OK);
        return used;
    }
    // The level and frequency of the next 200 ms of output.
    void measure(double *level, double *hz)
    {
        run(2);
        clearOutput();
        run(20);
        std::vector<float> out = left();
        *level = KWAVTest::rms(out, 0, out.size());
        *hz = KWAVTest::zeroCrossingFrequency(out, RATE, 0, out.size());
    }
    // The bytes of the DSP units the low-level system reports.
    unsigned int lowLevelUnitBytes()
    {
        System *low = nullptr;
        unsigned int used = 0;
        EXPECT_EQ(f.sys->getSystemObject(&low), KWAV_OK);
        EXPECT_EQ(low->getMemoryInfo(KWAV_MEMBITS_DSPUNIT, 0, &used, nullptr), KWAV_OK);
        return used;
    }
    long bytesBefore = 0;
    unsigned int allocsBefore = 0;
};

TEST_F(InstanceMemory, TheReportCountsEveryByteTheInstanceHoldsIdleAndPlaying)
{
    ASSERT_EQ(group.createInstances(tmpl), KWAV_OK);
    EventI *event = instance(0);
    long idle = EventTest::bytesInUse() - bytesBefore;
    unsigned int idleAllocs = Memory_GetPool()->getAllocCount() - allocsBefore;
    EXPECT_EQ((long)reported(event), idle);

    // A first play warms the mixer (its buffers are made on first use);
    // the second play shows what playing adds to the instance alone. The
    // low-level system keeps the released oscillator unit for the next
    // one (counted among its own units), so the second play takes that
    // from the system rather than from the pool.
    unsigned int unitsCold = lowLevelUnitBytes();
    ASSERT_EQ(event->start(), KWAV_OK);
    run(2);
    ASSERT_EQ(event->stop(true), KWAV_OK);
    long warm = EventTest::bytesInUse();
    long spare = (long)lowLevelUnitBytes() - (long)unitsCold;
    EXPECT_GT(spare, 0) << "the released oscillator is kept by the system";
    unsigned int allocsWarm = Memory_GetPool()->getAllocCount();
    EXPECT_EQ((long)reported(event), idle);

    ASSERT_EQ(event->start(), KWAV_OK);
    run(1);
    run(1);
    ASSERT_TRUE(event->getFlags() & KWAV_EVENTFLAG_PLAYING);
    EXPECT_EQ(EventTest::bytesInUse(), warm) << "the play reuses the kept unit";
    long playing = idle + EventTest::bytesInUse() - warm + spare;
    EXPECT_EQ((long)reported(event), playing);
    std::printf("instance: idle %ld bytes in %u allocations, playing %ld bytes (+%u allocations)\n", idle,
                idleAllocs, playing, Memory_GetPool()->getAllocCount() - allocsWarm);
    // The budget of a simple instance: one allocation idle; playing adds
    // only what the sound plays through (here the oscillator's DSP).
    EXPECT_LE(idle, 512);
    EXPECT_EQ(idleAllocs, 1u);
    EXPECT_LE(playing, 768);

    // Stopped, it holds what it held idle.
    ASSERT_EQ(event->stop(true), KWAV_OK);
    EXPECT_EQ(EventTest::bytesInUse(), warm);
    EXPECT_EQ((long)reported(event), idle);
}

// A neutral simple event plays without a channel group of its own; the
// first change that needs one makes it while the event plays, its channels
// move in and the change is heard, and the report counts the group.
TEST_F(InstanceMemory, TheFirstChangeThatNeedsAGroupMakesItWhileTheEventPlays)
{
    struct Case
    {
        const char *what;
        std::function<KWAV_RESULT(EventI *)> change;
        double level; /* relative to before */
        double hz;
    } cases[] = {
        { "volume", [](EventI *e) { return e->setVolume(0.5f); }, 0.5, 440 },
        { "pitch", [](EventI *e) { return e->setPitch(12, KWAV_EVENT_PITCHUNITS_SEMITONES); }, 1.0, 880 },
        { "pause", [](EventI *e) { return e->setPaused(true); }, 0.0, 0 },
        { "mute", [](EventI *e) { return e->setMute(true); }, 0.0, 0 },
        { "host asks for it",
          [](EventI *e) {
              ChannelGroup *g = nullptr;
              KWAV_RESULT r = e->getChannelGroup(&g);
              return r == KWAV_OK && g ? g->setVolume(0.25f) : KWAV_ERR_INCONSISTENT;
          },
          0.25, 440 },
    };
    ASSERT_EQ(group.createInstances(tmpl), KWAV_OK);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EventI *e = instance(0);
        unsigned int idle = reported(e);
        ASSERT_EQ(e->start(), KWAV_OK);
        ASSERT_EQ(e->getChannelGroupInternal(), nullptr);
        double before = 0, hz = 0;
        measure(&before, &hz);
        ASSERT_GT(before, 0.1);
        EXPECT_NEAR(hz, 440, 2.0);
        unsigned int without = reported(e);
        ASSERT_EQ(c.change(e), KWAV_OK);
        ChannelGroup *own = e->getChannelGroupInternal();
        ASSERT_NE(own, nullptr);
        ChannelGroup *parent = nullptr;
        EXPECT_EQ(own->getParentGroup(&parent), KWAV_OK);
        EXPECT_NE(parent, nullptr) << "hung under the category's group";
        int channels = 0;
        EXPECT_EQ(own->getNumChannels(&channels), KWAV_OK);
        EXPECT_EQ(channels, 1) << "the playing channel moved into the new group";
        double after = 0;
        measure(&after, &hz);
        EXPECT_NEAR(after, before * c.level, before * 0.03);
        if (c.hz)
        {
            EXPECT_NEAR(hz, c.hz, 2.0);
        }
        EXPECT_GT(reported(e), without) << "the group is counted";
        ASSERT_EQ(e->stop(true), KWAV_OK);
        // The group stays with the instance; the next case starts without.
        ASSERT_EQ(e->releaseChannelGroup(), KWAV_OK);
        EXPECT_EQ(reported(e), idle);
    }
}

// A failed allocation of the group answers 43 and leaves the event playing
// as it was; the next change makes the group.
TEST_F(InstanceMemory, AGroupThatCannotBeMadeLeavesTheEventPlayingAsItWas)
{
    ASSERT_EQ(group.createInstances(tmpl), KWAV_OK);
    EventI *e = instance(0);
    ASSERT_EQ(e->start(), KWAV_OK);
    double before = 0, hz = 0, after = 0;
    measure(&before, &hz);
    long held = EventTest::bytesInUse();
    EventTest::failAllocation(0);
    EXPECT_EQ(e->setPaused(true), KWAV_ERR_OUT_OF_MEMORY);
    EventTest::failAllocation(-1);
    EXPECT_EQ(e->getChannelGroupInternal(), nullptr);
    EXPECT_FALSE(e->getFlags() & KWAV_EVENTFLAG_PAUSED);
    EXPECT_EQ(EventTest::bytesInUse(), held);
    measure(&after, &hz);
    EXPECT_NEAR(after, before, before * 0.03);
    ASSERT_EQ(e->setPaused(true), KWAV_OK);
    measure(&after, &hz);
    EXPECT_LT(after, 1e-6);
    ASSERT_EQ(e->stop(true), KWAV_OK);
}

// What an instance holds beside its pool: its own copy of the shaping
// properties (made on its first write, or at creation when the template's
// differ from the defaults), its placement (made on the first 3D write),
// its host record (callback, user data, start clock) and its reverb
// records; each is counted while
// held, a failed allocation answers 43 and changes nothing, and the
// release gives everything back.
TEST_F(InstanceMemory, SideRecordsAreCountedWhileHeldAndGoWithTheInstance)
{
    ASSERT_EQ(group.createInstances(tmpl), KWAV_OK);
    EventI *e = instance(0);
    long before = EventTest::bytesInUse();
    unsigned int idle = reported(e);
    EXPECT_FALSE(e->ownsShape());

    EventTest::failAllocation(0);
    EXPECT_EQ(e->set3DConeSettingsInternal(90.0f, 180.0f, 0.5f, false), KWAV_ERR_OUT_OF_MEMORY);
    EventTest::failAllocation(-1);
    EXPECT_EQ(e->shape().coneInsideAngle, 360.0f);
    EXPECT_EQ(EventTest::bytesInUse(), before);
    EXPECT_EQ(reported(e), idle);

    ASSERT_EQ(e->set3DConeSettingsInternal(90.0f, 180.0f, 0.5f, false), KWAV_OK);
    EXPECT_EQ(e->shape().coneInsideAngle, 90.0f);
    EXPECT_EQ(tmpl->shape().coneInsideAngle, 360.0f) << "the template keeps its own";
    EXPECT_GT(EventTest::bytesInUse(), before);
    EXPECT_EQ((long)reported(e) - (long)idle, EventTest::bytesInUse() - before);

    KWAV_VECTOR at = { 3.0f, 0, 4.0f };
    EventTest::failAllocation(0);
    EXPECT_EQ(e->set3DAttributes(&at, nullptr, nullptr), KWAV_ERR_OUT_OF_MEMORY);
    EventTest::failAllocation(-1);
    EXPECT_FALSE(e->hasPlacement());
    EXPECT_EQ(e->placement().position.x, 0.0f);
    ASSERT_EQ(e->set3DAttributes(&at, nullptr, nullptr), KWAV_OK);
    EXPECT_EQ(e->placement().position.z, 4.0f);
    EXPECT_EQ((long)reported(e) - (long)idle, EventTest::bytesInUse() - before);

    EventTest::failAllocation(0);
    EXPECT_EQ(e->setUserData(this), KWAV_ERR_OUT_OF_MEMORY);
    EventTest::failAllocation(-1);
    EXPECT_EQ(e->getHostUserData(), nullptr);
    ASSERT_EQ(e->setUserData(this), KWAV_OK);
    EXPECT_EQ(e->getHostUserData(), this);
    EXPECT_EQ((long)reported(e) - (long)idle, EventTest::bytesInUse() - before);

    KWAV_REVERB_CHANNELPROPERTIES send = { -500, -200, 0x10, nullptr };
    ASSERT_EQ(e->setReverbProperties(&send), KWAV_OK);
    EXPECT_EQ((long)reported(e) - (long)idle, EventTest::bytesInUse() - before);

    // A hand-out starts from the template's distances but keeps the cone.
    ASSERT_EQ(e->resetFromTemplate(), KWAV_OK);
    EXPECT_EQ(e->shape().coneInsideAngle, 90.0f);
    EXPECT_EQ((long)reported(e) - (long)idle, EventTest::bytesInUse() - before);

    ASSERT_EQ(e->release(e->getInstancePool(), true, true), KWAV_OK);
    EXPECT_EQ(EventTest::bytesInUse(), bytesBefore);
}

TEST_F(InstanceMemory, AnInstanceOfATemplateWithOwnShapingPropertiesCopiesThem)
{
    ASSERT_EQ(tmpl->set3DMinMaxDistanceInternal(2.0f, 50.0f, false), KWAV_OK);
    ASSERT_EQ(group.createInstances(tmpl), KWAV_OK);
    EventI *e = instance(0);
    EXPECT_TRUE(e->ownsShape());
    EXPECT_EQ(e->shape().minDistance, 2.0f);
    EXPECT_EQ(e->shape().maxDistance, 50.0f);
    EXPECT_EQ((long)reported(e), EventTest::bytesInUse() - bytesBefore);
    // Its own writes stay its own.
    ASSERT_EQ(e->set3DMinMaxDistanceInternal(3.0f, 60.0f, false), KWAV_OK);
    EXPECT_EQ(tmpl->shape().minDistance, 2.0f);
}

} // namespace
