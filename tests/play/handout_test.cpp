// What a hand-out gives the next owner of an instance: the template's
// placement, occlusion and shaping again, whatever the previous owner left
// on the instance or on its channel group; and a candidate still playing is
// passed over.
#include "play_fixture.h"

#include "event_test_support.h"
#include "kwavlo_analysis.h"
#include "kwav.hpp"
#include "event/kwav_eventi.h"
#include "project/kwav_eventgroupi.h"
#include "system/kwav_eventsystemi.h"

#include <gtest/gtest.h>

#include <math.h>

using namespace KWAV;
using namespace PlayTest;

namespace
{

class HandOut : public PlayFixture
{
protected:
    Event *handOut()
    {
        Event *h = nullptr;
        EXPECT_EQ(group.getEventInstance(tmpl, &h, 0), KWAV_OK);
        return h;
    }
    EventI *resolved(Event *h)
    {
        EventI *e = nullptr;
        EXPECT_EQ(EventSystemI::validateEvent(h, &e), KWAV_OK);
        return e;
    }
    // The loudest sample rendered since the last clear.
    float peak()
    {
        float most = 0;
        for (float v : renderedLeft(f.sys))
            most = fmaxf(most, fabsf(v));
        return most;
    }
};

void expectOcclusion(Event *h, float direct, float reverb, const char *when)
{
    float d = -1, r = -1;
    ASSERT_EQ(h->get3DOcclusion(&d, &r), KWAV_OK);
    EXPECT_EQ(d, direct) << when;
    EXPECT_EQ(r, reverb) << when;
}

} // namespace

// What the previous owner changed on an idle instance goes, whether the
// instance made a record for it or not.
TEST_F(HandOut, ThePreviousOwnersPlacementAndShapingGo)
{
    makeTemplate(false, 440.0f, 1);
    struct Case
    {
        const char *name;
        std::function<void(Event *, EventI *)> change;
    };
    const Case cases[] = {
        { "occlusion", [](Event *h, EventI *) { ASSERT_EQ(h->set3DOcclusion(0.75f, 0.25f), KWAV_OK); } },
        { "position",
          [](Event *h, EventI *) {
              KWAV_VECTOR at = { 1, 2, 3 }, v = { 4, 5, 6 };
              ASSERT_EQ(h->set3DAttributes(&at, &v), KWAV_OK);
          } },
        { "distances", [](Event *, EventI *e) { ASSERT_EQ(e->set3DMinMaxDistanceInternal(3, 60, false), KWAV_OK); } },
        { "nothing", [](Event *, EventI *) {} },
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Event *h = handOut();
        EventI *e = resolved(h);
        c.change(h, e);
        ASSERT_EQ(h->start(), KWAV_OK);
        ASSERT_EQ(h->stop(true), KWAV_OK);
        Event *next = handOut();
        ASSERT_EQ(resolved(next), e) << "one instance: the same one again";
        expectOcclusion(next, 0, 0, c.name);
        KWAV_VECTOR at = { -1, -1, -1 }, v = { -1, -1, -1 };
        ASSERT_EQ(next->get3DAttributes(&at, &v), KWAV_OK);
        EXPECT_EQ(at.x, 0.0f);
        EXPECT_EQ(at.z, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(e->shape().minDistance, 1.0f);
        EXPECT_EQ(e->shape().maxDistance, 10000.0f);
        EXPECT_EQ(e->placement().positionOffset.x, 0.0f);
    }
}

// The template's own placement reaches an instance that had none, and a
// random offset drawn for one owner is not kept once the template stops
// asking for one.
TEST_F(HandOut, TheTemplatesPlacementAndRandomOffsetReachTheInstance)
{
    makeTemplate(false, 440.0f, 1);
    ASSERT_EQ(tmpl->set3DOcclusionInternal(0.5f, 0.25f, true), KWAV_OK);
    Event *h = handOut();
    expectOcclusion(h, 0.5f, 0.25f, "the template's occlusion");

    ASSERT_EQ(tmpl->set3DOcclusionInternal(0, 0, true), KWAV_OK);
    ASSERT_EQ(tmpl->setPositionRandomizationMaxInternal(10, false), KWAV_OK);
    h = handOut();
    EventI *e = resolved(h);
    expectOcclusion(h, 0, 0, "the template's occlusion taken back");
    const KWAV_VECTOR offset = e->placement().positionOffset;
    EXPECT_GT(sqrtf(offset.x * offset.x + offset.y * offset.y + offset.z * offset.z), 0.0f);
    EXPECT_EQ(e->placement().position.x, offset.x) << "the template's position plus the offset";

    ASSERT_EQ(tmpl->setPositionRandomizationMaxInternal(0, false), KWAV_OK);
    h = handOut();
    EXPECT_EQ(e->placement().positionOffset.x, 0.0f);
    EXPECT_EQ(e->placement().positionOffset.z, 0.0f);
    EXPECT_EQ(e->placement().position.x, 0.0f);
}

// The previous owner silenced the instance by occlusion, on a group of its
// own: the next owner hears its event.
TEST_F(HandOut, AnOccludedInstanceIsHeardByTheNextOwner)
{
    makeTemplate(false, 440.0f, 1);
    Event *h = handOut();
    EventI *e = resolved(h);
    e->mMode |= KWAV_3D; // occlusion acts on 3D sound
    ASSERT_EQ(h->setVolume(0.5f), KWAV_OK); // the start makes the event a group of its own
    ASSERT_EQ(h->start(), KWAV_OK);
    ASSERT_NE(e->getChannelGroupInternal(), nullptr);
    ASSERT_EQ(h->set3DOcclusion(1.0f, 1.0f), KWAV_OK);
    run(3);
    clearOutput();
    run(5);
    EXPECT_LT(peak(), 0.01f) << "fully occluded";
    ASSERT_EQ(h->stop(true), KWAV_OK);

    Event *next = handOut();
    ASSERT_EQ(resolved(next), e);
    expectOcclusion(next, 0, 0, "after the hand-out");
    ASSERT_EQ(next->start(), KWAV_OK);
    run(3);
    clearOutput();
    run(5);
    EXPECT_GT(peak(), 0.3f) << "the next owner is heard";
}

// A candidate that plays is passed over however little it holds, and one
// that was stopped is taken again.
TEST_F(HandOut, APlayingCandidateIsPassedOver)
{
    makeTemplate(false, 440.0f, 2);
    Event *a = handOut();
    ASSERT_EQ(a->start(), KWAV_OK);
    Event *b = handOut();
    EXPECT_NE(resolved(b), resolved(a));
    ASSERT_EQ(b->start(), KWAV_OK);
    EventI *second = resolved(b);
    ASSERT_EQ(b->stop(true), KWAV_OK);
    Event *c = handOut();
    EXPECT_EQ(resolved(c), second) << "the stopped one, not the one still playing";
}
