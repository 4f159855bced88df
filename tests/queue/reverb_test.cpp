// Event reverb zones: created, placed, switched, their properties read back,
// heard through a 3D event (a wet tail after a short burst near the zone, none
// far from it), counted by the memory report and given back on release.
#include "queue_fixture.h"

#include "kwavlo_analysis.h"
#include "kwavlo_render.h"
#include "kwav.hpp"
#include "api/kwavlo_reverbi.h"
#include "api/kwavlo_systemi.h"

using namespace KWAV;
using namespace QueueTest;

namespace
{

class EventReverbs : public QueueWorld
{
protected:
    int zones()
    {
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        int n = 0;
        for (ReverbI *z = SystemI::fromPublic(low)->mZones; z; z = z->mNext)
            n++;
        return n;
    }
    unsigned int eventReverbBytes()
    {
        unsigned int bytes = 0;
        EXPECT_EQ(f.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_EVENTREVERB, &bytes, nullptr), KWAV_OK);
        return bytes;
    }
    unsigned int lowReverbBytes()
    {
        unsigned int bytes = 0;
        EXPECT_EQ(f.sys->getMemoryInfo(KWAV_MEMBITS_REVERB, 0, &bytes, nullptr), KWAV_OK);
        return bytes;
    }
    // The 20 ms burst of amb/ping at a place, with the listener there; the
    // RMS of the tail from 100 to 400 ms after the burst.
    double tailAt(float x)
    {
        const KWAV_VECTOR at{ x, 0.0f, 0.0f };
        EXPECT_EQ(f.sys->set3DListenerAttributes(0, &at, nullptr, nullptr, nullptr), KWAV_OK);
        run(2);
        clearOutput();
        Event *ping = nullptr;
        EXPECT_EQ(f.sys->getEvent("game/amb/ping", 0, &ping), KWAV_OK);
        EXPECT_EQ(ping->set3DAttributes(&at, nullptr), KWAV_OK);
        EXPECT_EQ(ping->start(), KWAV_OK);
        run(60);
        std::vector<float> out = left();
        long onset = KWAVTest::firstAbove(out, 0.05f);
        EXPECT_GE(onset, 0) << "the dry burst is heard";
        if (onset < 0)
            return -1.0;
        return KWAVTest::rms(out, (size_t)onset + 960 + 4800, 14400);
    }
};

} // namespace

TEST_F(EventReverbs, AZoneIsPlacedSwitchedAndReadBack)
{
    int before = zones();
    EventReverb *r = nullptr;
    ASSERT_EQ(f.sys->createReverb(&r), KWAV_OK);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(zones(), before + 1);
    const KWAV_VECTOR at{ 3.0f, 4.0f, 5.0f };
    ASSERT_EQ(r->set3DAttributes(&at, 2.0f, 20.0f), KWAV_OK);
    KWAV_VECTOR got{};
    float mn = 0, mx = 0;
    ASSERT_EQ(r->get3DAttributes(&got, &mn, &mx), KWAV_OK);
    EXPECT_EQ(got.x, 3.0f);
    EXPECT_EQ(got.z, 5.0f);
    EXPECT_EQ(mn, 2.0f);
    EXPECT_EQ(mx, 20.0f);
    KWAV_REVERB_PROPERTIES set = KWAVTest::roomWith(0, 1.5f, -300), back{};
    ASSERT_EQ(r->setProperties(&set), KWAV_OK);
    ASSERT_EQ(r->getProperties(&back), KWAV_OK);
    EXPECT_EQ(back.wetLevel, -300);
    EXPECT_EQ(back.decayTime, 1.5f);
    EXPECT_EQ(back.flags, 0x33Fu);
    bool active = false;
    ASSERT_EQ(r->getActive(&active), KWAV_OK);
    EXPECT_TRUE(active);
    ASSERT_EQ(r->setActive(false), KWAV_OK);
    ASSERT_EQ(r->getActive(&active), KWAV_OK);
    EXPECT_FALSE(active);
    int marker = 0;
    void *ud = nullptr;
    ASSERT_EQ(r->setUserData(&marker), KWAV_OK);
    ASSERT_EQ(r->getUserData(&ud), KWAV_OK);
    EXPECT_EQ(ud, &marker);
    // Null records and floats the low-level zone refuses pass its answer on.
    EXPECT_EQ(r->getUserData(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(r->setProperties(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(r->getActive(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(r->set3DAttributes(&at, 5.0f, 1.0f), KWAV_ERR_BAD_ARGUMENT);

    // The memory report counts the instance and its zone; release gives the
    // zone back.
    unsigned int one = eventReverbBytes(), low = lowReverbBytes();
    EXPECT_GT(one, 0u);
    EXPECT_GT(low, 0u);
    EventReverb *second = nullptr;
    ASSERT_EQ(f.sys->createReverb(&second), KWAV_OK);
    EXPECT_EQ(eventReverbBytes(), 2 * one);
    EXPECT_GT(lowReverbBytes(), low);
    unsigned int total = 0;
    EXPECT_EQ(r->getMemoryInfo(0, KWAV_EVENT_MEMBITS_EVENTREVERB, &total, nullptr), KWAV_OK);
    EXPECT_EQ(total, one);
    ASSERT_EQ(second->release(), KWAV_OK);
    ASSERT_EQ(r->release(), KWAV_OK);
    EXPECT_EQ(zones(), before);
    EXPECT_EQ(eventReverbBytes(), 0u);
    // Unload gives back what the host did not.
    ASSERT_EQ(f.sys->createReverb(&r), KWAV_OK);
    ASSERT_EQ(f.sys->unload(), KWAV_OK);
    EXPECT_EQ(zones(), before);
}

TEST_F(EventReverbs, AnEventNearTheZoneIsHeardWithItsReverbAndFarAwayWithout)
{
    EventReverb *r = nullptr;
    ASSERT_EQ(f.sys->createReverb(&r), KWAV_OK);
    const KWAV_REVERB_PROPERTIES hall = KWAVTest::roomWith(0, 1.0f, 0);
    ASSERT_EQ(r->setProperties(&hall), KWAV_OK);
    const KWAV_VECTOR centre{ 0.0f, 0.0f, 0.0f };
    ASSERT_EQ(r->set3DAttributes(&centre, 10.0f, 30.0f), KWAV_OK);
    double near = tailAt(0.0f);
    double far = tailAt(200.0f);
    EXPECT_GT(near, 1e-3) << "a wet tail after the dry burst";
    EXPECT_LT(far, near * 0.01) << "out of the zone: dry only";
    ASSERT_EQ(r->setActive(false), KWAV_OK);
    double off = tailAt(0.0f);
    EXPECT_LT(off, near * 0.01) << "an inactive zone adds nothing";
    ASSERT_EQ(r->release(), KWAV_OK);
}
