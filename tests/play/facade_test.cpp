// The Event and EventParameter facades on null, stale and template handles,
// and the operations that refuse their arguments.
#include "play_fixture.h"

#include <math.h>

using namespace KWAV;
using namespace PlayTest;

namespace
{

// Adds nothing to PlayFixture; it only gives these tests a suite name of their own.
class Facade : public PlayFixture
{
};

// A null handle the optimiser cannot see through, as a host's would be.
Event *volatile gNoEvent = nullptr;
EventParameter *volatile gNoParameter = nullptr;

} // namespace

TEST_F(Facade, BadHandlesAreRefusedAndTheEventIsNotTouched)
{
    makeTemplate(false);
    Event *null = gNoEvent;
    EXPECT_EQ(null->start(), KWAV_ERR_BAD_HANDLE);
    EventI *e = tmpl->getInstances()[0];
    Event *first = nullptr, *second = nullptr;
    ASSERT_EQ(es->createEventHandle(e, &first, 0, false), KWAV_OK);
    // A second handle for the same instance makes the first one stale, which the next calls rely
    // on.
    ASSERT_EQ(es->createEventHandle(e, &second, 0, false), KWAV_OK);
    EXPECT_EQ(first->start(), KWAV_ERR_BAD_HANDLE) << "a handle from before the last hand-out";
    // Looks at the instance itself, since the error code alone would not show that the refused
    // start left it alone.
    EXPECT_FALSE(e->getFlags() & KWAV_EVENTFLAG_PLAYING);
    // A non-null marker that is never dereferenced; it lets the check below tell a cleared output
    // from an untouched one.
    ChannelGroup *group = (ChannelGroup *)(uintptr_t)1;
    EXPECT_EQ(first->getChannelGroup(&group), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(group, nullptr) << "the one output cleared on a bad handle";
    // The bad handle is reported even with a null output pointer, so clearing the output must
    // tolerate null.
    EXPECT_EQ(first->getChannelGroup(nullptr), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(second->start(), KWAV_OK);
    EXPECT_EQ(second->getChannelGroup(&group), KWAV_OK);
    EXPECT_EQ(group, e->getChannelGroupInternal());
}

TEST_F(Facade, OperationsAnswerTheirOwnRefusals)
{
    makeTemplate(false);
    Event *h = nullptr;
    ASSERT_EQ(es->createEventHandle(tmpl->getInstances()[0], &h, 0, false), KWAV_OK);
    Event *info = nullptr;
    // This handle is made from the template itself, not from one of its instances, and so refuses
    // to start.
    ASSERT_EQ(es->createEventHandle(tmpl, &info, KWAV_EVENT_MODE_TEMPLATE_ONLY, false), KWAV_OK);
    EXPECT_EQ(info->start(), KWAV_ERR_INFO_ONLY_EVENT);
    EXPECT_EQ(h->release(), KWAV_ERR_NEEDS_POOLED_EVENT);
    EXPECT_EQ(h->getPaused(nullptr), KWAV_ERR_BAD_ARGUMENT);
    // 1e-40 lies below the smallest normal float, about 1.18e-38, so it is denormal and refused
    // like NaN.
    KWAV_VECTOR bad = { NAN, 0, 0 }, denormal = { 1e-40f, 0, 0 }, good = { 1, 2, 3 };
    EXPECT_EQ(h->set3DAttributes(&bad, nullptr), KWAV_ERR_BAD_FLOAT);
    EXPECT_EQ(h->set3DAttributes(&denormal, nullptr), KWAV_ERR_BAD_FLOAT);
    KWAV_VECTOR infinite = { INFINITY, 0, 0 };
    // The position is stored before the velocity is checked, so a refused call can still have
    // moved the event, as the z of 3 read below shows.
    EXPECT_EQ(h->set3DAttributes(&good, &infinite), KWAV_ERR_BAD_FLOAT);
    KWAV_VECTOR back = {};
    EXPECT_EQ(h->get3DAttributes(&back, nullptr), KWAV_OK);
    EXPECT_EQ(back.z, 3.0f) << "the position given before the bad velocity stays";
    EXPECT_EQ(h->setVolume(NAN), KWAV_OK) << "the volume clamps instead";
    // Starts at 1 so that the 0 read back must come from getVolume: NaN ends up at the lower
    // limit.
    float volume = 1;
    EXPECT_EQ(h->getVolume(&volume), KWAV_OK);
    EXPECT_EQ(volume, 0.0f);
    EXPECT_EQ(h->set3DOcclusion(2.0f, -1.0f), KWAV_OK);
    // Both start at the opposite of the expected result. The set values 2 and -1 are clamped to 1
    // and 0.
    float direct = 0, reverb = 1;
    EXPECT_EQ(h->get3DOcclusion(&direct, &reverb), KWAV_OK);
    EXPECT_EQ(direct, 1.0f);
    EXPECT_EQ(reverb, 0.0f);
    EXPECT_EQ(h->get3DOcclusion(nullptr, nullptr), KWAV_ERR_BAD_ARGUMENT);
}

TEST_F(Facade, ParameterHandlesValidateThroughTheirEvent)
{
    makeTemplate(false);
    EventI *e = tmpl->getInstances()[0];
    Event *h = nullptr;
    ASSERT_EQ(es->createEventHandle(e, &h, 0, false), KWAV_OK);
    EventParameter *none = gNoParameter;
    // Stays -1 through both refused getValue calls; the check near the end covers the two
    // together.
    float value = -1;
    EXPECT_EQ(none->getValue(&value), KWAV_ERR_BAD_HANDLE);
    // A handle of the right event and serial: a simple event has no
    // parameter to answer for it.
    EventParameter *own = (EventParameter *)(uintptr_t)es->createParameterHandleFor(e, 0);
    ASSERT_NE(own, nullptr);
    // A bad argument rather than a bad handle shows that the handle itself passed validation and
    // only the parameter was missing.
    EXPECT_EQ(own->setValue(0.5f), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(own->keyOff(), KWAV_ERR_BAD_ARGUMENT);
    Event *again = nullptr;
    // Handing the event out again also outdates parameter handles made for the earlier hand-out.
    ASSERT_EQ(es->createEventHandle(e, &again, 0, false), KWAV_OK);
    EXPECT_EQ(own->getValue(&value), KWAV_ERR_BAD_HANDLE) << "the event was handed out again";
    EXPECT_EQ(value, -1.0f) << "nothing written on a refused handle";
    EventParameter *p = nullptr;
    EXPECT_NE(again->getParameter("anything", &p), KWAV_OK) << "simple events have no parameters";
}

TEST(EventUnits, DecibelsToMillibelsAndTheFloatCheck)
{
    // One decibel is 100 millibels. From -60 dB down the result drops to -10000, while -59.99
    // still gives -5999. 0.005 dB is half a millibel and rounds up to 1, and NaN counts as
    // silence.
    struct
    {
        float db;
        int mb;
    } cases[] = { { -60, -10000 }, { -75, -10000 }, { -59.99f, -5999 }, { 2.5f, 250 },
                  { -2.5f, -250 }, { 0.005f, 1 }, { NAN, -10000 } };
    for (auto c : cases)
        EXPECT_EQ(decibelsToMillibels(c.db), c.mb) << c.db;
    // Negative zero is an ordinary value and passes, whereas an infinity is refused whatever a
    // caller meant by it.
    EXPECT_EQ(checkFloatValid(-0.0f), KWAV_OK);
    EXPECT_EQ(checkFloatValid(-INFINITY), KWAV_ERR_BAD_FLOAT);
}
