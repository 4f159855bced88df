// Parameter behaviour on a simulated clock: the update steps of a loaded
// instance's parameters given elapsed milliseconds, by tables of modes
// (velocity with loop, hold and stop-event, sustain points and key-offs,
// seeking), the automatic distance and angle parameters, and automation
// refusing a host's value.
#include "complex_fixture.h"

#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"

#include <cmath>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

// Positions in the parameter list of parametersBody, in the same order; an entry added to one must
// be added at the same place in the other.
enum Index
{
    LOOP, LOOP_SUSTAIN, HOLD, STOP, STOP_DOWN, FREE, SUSTAIN, DISTANCE, LISTENER_ANGLE, EVENT_ANGLE, SEEK, NOT_BUILT_IN
};

// The range is 0 to 1, so a value and its stored position are the same number, and the velocity
// reads as position per second. Among the flags, 0x8 loops at the end, 0x2 holds there, 0x4 ends
// the event, and 0 has no end behaviour.
ParameterDesc moving(const char *name, float velocity, uint32_t flags, std::vector<float> sustain = {})
{
    ParameterDesc p(name, 0.0f, 1.0f);
    p.velocity = velocity;
    p.flags = flags;
    p.sustainPoints = sustain;
    return p;
}

ComplexBodyDesc parametersBody()
{
    ComplexBodyDesc b;
    b.parameters = {moving("loop", 0.5f, 0x8),
                    moving("loop sustain", 0.5f, 0x8, {0.95f}),
                    moving("hold", 1.0f, 0x2),
                    moving("stop", 1.0f, 0x4),
                    moving("stop down", -1.0f, 0x4),
                    moving("free", 1.0f, 0),
                    moving("sustain", 0.5f, 0x2, {0.5f, 0.6f, 0.7f}),
                    ParameterDesc("(distance)", 0.0f, 100.0f),
                    ParameterDesc("(listener angle)", -180.0f, 180.0f),
                    ParameterDesc("(event angle)", 0.0f, 180.0f),
                    ParameterDesc("seek", 0.0f, 10.0f),
                    ParameterDesc("(Distance)", 0.0f, 1.0f)};
    // Counted in positions from 0 to 1 per second, not in the parameter's own units: 200 ms moves
    // the position by 0.1, which is 1.0 on this range of 0 to 10.
    b.parameters[SEEK].seekSpeed = 0.5f;
    LayerDesc l;
    // Two envelopes whose only purpose is to show whether a parameter marks its followers: index 0
    // follows "free", index 1 the event angle. envelopeOf takes these indices.
    l.envelopes = {EnvelopeDesc::ofKind(0x8, FREE, {{0, 0, 2}, {1, 1, 2}}),
                   EnvelopeDesc::ofKind(0x10, EVENT_ANGLE, {{0, 0, 2}, {1, 1, 2}})};
    b.layers = {l};
    return b;
}

// Gives each test one stopped instance and a listener at the origin that looks along +z with +y
// up. Time passes only through the milliseconds a test hands to update, so results do not depend
// on the machine's speed.
class Parameters : public LoadFixture
{
protected:
    void SetUp() override
    {
        LoadFixture::SetUp();
        ASSERT_EQ(load(complexProject({parametersBody()}, 0x450000), &loaded), KWAV_OK);
        instance = newInstance();
        ASSERT_NE(instance, nullptr);
        KWAV_VECTOR origin = {0, 0, 0}, forward = {0, 0, 1}, up = {0, 1, 0};
        ASSERT_EQ(fixture.sys->set3DListenerAttributes(0, &origin, &origin, &forward, &up), KWAV_OK);
        // Starts with the moved flag clear, so the distance parameter is not made to measure again
        // before a test says that something moved.
        fixture.es->mSystemState &= ~(uint32_t)KWAV_SYSSTATE_LISTENER_MOVED;
    }
    // Asking for the same event again gives a further instance while the first is held, which the
    // automation test relies on. A failure returns null for the caller to check.
    EventI *newInstance()
    {
        Event *handle = nullptr;
        EventI *e = nullptr;
        if (fixture.sys->getEvent("game/sfx/event", 0, &handle) != KWAV_OK ||
            EventSystemI::validateEvent(handle, &e) != KWAV_OK)
            return nullptr;
        return e;
    }
    EventParameterI *param(int index, EventI *event = nullptr)
    {
        EventParameterI *p = nullptr;
        EXPECT_EQ(complexOf(event ? event : instance)->getParameterInstance(index, &p), KWAV_OK);
        return p;
    }
    EventEnvelope *envelopeOf(int k)
    {
        // The list head is not a layer itself; the first layer is the node after it.
        EventLayer *layer = EventLayer::fromNode(complexOf(instance)->getLayerHead()->getNext());
        return layer->getEnvelope(k);
    }
    EventProject *loaded = nullptr;
    EventI *instance = nullptr;
};

} // namespace

// Runs all cases on one instance, each on its parameter. Velocity times elapsed time gives the
// step: 0.5 for 400 ms is 0.2, so the loop goes from 0.9 to 1.1 and wraps to 0.1, while the
// sustain point at 0.95 catches the same step before the wrap.
TEST_F(Parameters, VelocityStepsByMode)
{
    struct Case
    {
        const char *what;
        int index;
        float start;
        unsigned int steps[3]; // elapsed milliseconds of successive updates, 0 ends
        float expected;
        bool wrapped, ended;
    };
    const Case cases[] = {
        {"loop passes the end and goes on from the other", LOOP, 0.9f, {400}, 0.1f, true, false},
        {"a sustain point before the end stops the loop", LOOP_SUSTAIN, 0.9f, {400}, 0.95f, false, false},
        {"hold stops at the end and stays", HOLD, 0.2f, {5000, 100}, 1.0f, false, false},
        {"stop-event stops at the end and flags the event", STOP, 0.2f, {5000}, 1.0f, false, true},
        {"stop-event going down stays below 0", STOP_DOWN, 0.5f, {1000}, -0.5f, false, true},
        {"without an end mode the value grows on", FREE, 0.5f, {1000, 500}, 2.0f, false, false},
        {"a paused step of 0 ms changes nothing", FREE, 0.5f, {0}, 0.5f, false, false},
    };
    for (const Case &c : cases)
    {
        EventParameterI *p = param(c.index);
        // Both are set so that no travel from before the case is left between the previous and the
        // current position.
        p->value = p->previousValue = c.start;
        // The flag belongs to the event, not to the parameter, so one case's end would otherwise
        // be seen by the next.
        instance->setFlags(instance->getFlags() & ~(uint32_t)KWAV_EVENTFLAG_PARAMETER_ENDED);
        for (unsigned int ms : c.steps)
        {
            // Unused entries of the array are 0 and end the list. The address comparison lets a 0
            // in first place through, because that is the paused step one of the cases tests.
            if (!ms && &ms != c.steps)
                break;
            ASSERT_EQ(p->update(ms), KWAV_OK) << c.what;
        }
        // The two stop-event cases differ: going up the value is cut to 1.0, going down it keeps
        // the full step, 0.5 - 1.0 = -0.5.
        EXPECT_NEAR(p->value, c.expected, 1e-5) << c.what;
        EXPECT_EQ((p->flags & PARAMETER_WRAPPED) != 0, c.wrapped) << c.what;
        EXPECT_EQ((instance->getFlags() & KWAV_EVENTFLAG_PARAMETER_ENDED) != 0, c.ended) << c.what;
    }
    // Compared without tolerance, since a hold must store the end itself and not a sum that comes
    // close to it.
    EXPECT_EQ(param(HOLD)->value, 1.0f) << "exactly the end";
}

// At velocity 0.5 an update of 100 ms is worth 0.05. Key-offs are counted, and each point passed
// uses up one, including a point the value already rests on.
TEST_F(Parameters, SustainPointsHoldUntilKeyOffs)
{
    EventParameterI *p = param(SUSTAIN);
    p->value = p->previousValue = 0.5f;
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(p->update(100), KWAV_OK);
        EXPECT_EQ(p->value, 0.5f) << "resting on a sustain point, update " << i;
    }
    ASSERT_EQ(p->keyOff(), KWAV_OK);
    ASSERT_EQ(p->update(100), KWAV_OK);
    EXPECT_NEAR(p->value, 0.55f, 1e-6) << "one key-off passes the point it rests on";
    // 200 ms would carry the value from 0.55 to 0.65, but the earlier key-off is spent, so the
    // point at 0.6 catches it.
    ASSERT_EQ(p->update(200), KWAV_OK);
    EXPECT_EQ(p->value, 0.6f) << "the next point stops it again";
    ASSERT_EQ(p->keyOff(), KWAV_OK);
    ASSERT_EQ(p->keyOff(), KWAV_OK);
    // The first key-off frees the value from 0.6, the second lets it through 0.7, and the full
    // step of 0.2 ends at 0.8.
    ASSERT_EQ(p->update(400), KWAV_OK);
    EXPECT_NEAR(p->value, 0.8f, 1e-6) << "two key-offs pass the two points ahead";
    EXPECT_EQ(p->keyOffCount, 0u) << "the key-offs are used up";

    EventParameterI *t = nullptr;
    // The template holds parameter objects as well, but they are not playable instances, so calls
    // through them are refused with an error instead of changing or reading a value.
    EventI *eventTemplate = instance->getTemplate();
    ASSERT_EQ(complexOf(eventTemplate)->getParameterInstance(SUSTAIN, &t), KWAV_OK);
    EXPECT_EQ(t->keyOff(), KWAV_ERR_BAD_HANDLE) << "a template's parameter";
    float v = 0;
    EXPECT_EQ(t->getValue(&v), KWAV_ERR_BAD_HANDLE);
}

TEST_F(Parameters, SetValueJumpsOnAStoppedInstanceAndASeekGlidesInUpdates)
{
    EventParameterI *p = param(SEEK);
    // The stored value is a position from 0 to 1 while setValue and getValue speak the parameter's
    // own units, so the tests below compare p->value with 0.2 and not with 2.
    ASSERT_EQ(p->setValue(8.0f), KWAV_OK);
    float v = 0;
    EXPECT_EQ(p->getValue(&v), KWAV_OK);
    EXPECT_FLOAT_EQ(v, 8.0f) << "not playing: the value jumps";
    EXPECT_TRUE(p->flags & PARAMETER_SET_WHILE_IDLE);
    EXPECT_EQ(p->setValue(25.0f), KWAV_OK);
    EXPECT_EQ(p->getValue(&v), KWAV_OK);
    EXPECT_FLOAT_EQ(v, 10.0f) << "clamped to the range";

    // What a value set on a playing instance leaves: a target to glide to.
    p->seekTarget = 0.2f;
    p->flags |= PARAMETER_SEEKING;
    const float expected[] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.2f};
    for (float e : expected)
    {
        ASSERT_EQ(p->update(200), KWAV_OK);
        EXPECT_NEAR(p->value, e, 1e-5);
    }
    EXPECT_FALSE(p->flags & PARAMETER_SEEKING) << "at the target the glide ends";

    EventParameterI *flat = param(DISTANCE);
    flat->rangeMin = flat->rangeMax = 5.0f;
    // Without this the distance parameter would ignore the value, and the check below would pass
    // without reaching the range calculation.
    ASSERT_EQ(flat->disableAutomation(true), KWAV_OK);
    ASSERT_EQ(flat->setValue(7.0f), KWAV_OK);
    // With equal limits, turning a value into a position would divide by zero, so the position is
    // set to 0.
    EXPECT_EQ(flat->value, 0.0f) << "a range of one value stores position 0";
}

// The mask covers a two-bit number, not two separate flags: 1 is distance, 2 the listener angle
// and 3 the event angle. Testing a single bit would mistake the event angle for one of the others.
TEST_F(Parameters, BuiltInParametersAreMarkedByTheirExactNames)
{
    EXPECT_EQ(param(DISTANCE)->getDef()->flags & 0x30, 0x10u);
    EXPECT_EQ(param(LISTENER_ANGLE)->getDef()->flags & 0x30, 0x20u);
    EXPECT_EQ(param(EVENT_ANGLE)->getDef()->flags & 0x30, 0x30u);
    EXPECT_EQ(param(NOT_BUILT_IN)->getDef()->flags & 0x30, 0u) << "the case counts";
}

TEST_F(Parameters, AutomationRefusesTheHostsValueUntilItIsDisabledForEveryInstance)
{
    EventI *other = newInstance();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, instance);
    EventParameterI *p = param(DISTANCE), *q = param(DISTANCE, other);
    EXPECT_EQ(p->getDef()->flags & 0x30, 0x10u) << "marked by its name after the load";
    // The call reports success although the value is dropped, so a host cannot tell from the
    // result that the parameter is automatic.
    ASSERT_EQ(p->setValue(50.0f), KWAV_OK);
    EXPECT_EQ(p->value, 0.0f) << "an automatic parameter ignores the host";
    ASSERT_EQ(p->disableAutomation(true), KWAV_OK);
    ASSERT_EQ(p->setValue(50.0f), KWAV_OK);
    EXPECT_FLOAT_EQ(p->value, 0.5f);
    // Disabling through p was enough for q, since the switch sits in the definition both share.
    // The values stay separate: 0.5 here, 0.25 there.
    ASSERT_EQ(q->setValue(25.0f), KWAV_OK);
    EXPECT_FLOAT_EQ(q->value, 0.25f) << "the definition is shared";
    ASSERT_EQ(p->disableAutomation(false), KWAV_OK);
}

TEST_F(Parameters, DistanceFollowsTheEventWhenItOrTheListenerMoves)
{
    EventParameterI *p = param(DISTANCE);
    instance->setFlags(instance->getFlags() & ~(uint32_t)KWAV_EVENTFLAG_POSITION_CHANGED);
    // Writing the placement directly does not raise the moved flag, so this change goes unnoticed
    // until the flag is set by hand below.
    instance->editPlacement()->position = {0, 0, 30};
    ASSERT_EQ(p->update(0), KWAV_OK);
    EXPECT_EQ(p->value, 0.0f) << "nothing moved";
    instance->setFlags(instance->getFlags() | KWAV_EVENTFLAG_POSITION_CHANGED);
    ASSERT_EQ(p->update(0), KWAV_OK);
    EXPECT_FLOAT_EQ(p->value, 0.3f);
    // The parameter clears the event's flag once it has measured, so a later update does not
    // repeat the work for an event that stands still.
    EXPECT_FALSE(instance->getFlags() & KWAV_EVENTFLAG_POSITION_CHANGED);
    KWAV_VECTOR at = {0, 0, 10}, zero = {0, 0, 0}, forward = {0, 0, 1}, up = {0, 1, 0};
    ASSERT_EQ(fixture.sys->set3DListenerAttributes(0, &at, &zero, &forward, &up), KWAV_OK);
    fixture.es->mSystemState |= KWAV_SYSSTATE_LISTENER_MOVED;
    ASSERT_EQ(p->update(0), KWAV_OK);
    // The event at z = 30 and the listener at z = 10 are 20 apart, which is 0.2 of the range of
    // 100.
    EXPECT_FLOAT_EQ(p->value, 0.2f);
    // No event flag is set this time. The listener flag raised above outlives the parameter's
    // update and alone makes it measure again; the distance of 490 is then cut to the end of the
    // range.
    instance->editPlacement()->position = {0, 0, 500};
    ASSERT_EQ(p->update(0), KWAV_OK);
    EXPECT_EQ(p->value, 1.0f) << "clamped to the end";
}

TEST_F(Parameters, ListenerAndEventAnglesByTable)
{
    struct Case
    {
        KWAV_VECTOR position;
        float listenerAngle; // degrees: positive to the listener's right-hand vector forward x up
        KWAV_VECTOR orientation;
        float eventAngle;    // degrees between the orientation and the way to the listener
    };
    // Forward x up is (0,0,1) x (0,1,0) = (-1,0,0), so an event at x = -5 is on the positive side.
    // In the third row the way to the listener is along -x and the orientation along +z, which is
    // 90 degrees. Straight behind counts as -180, the bottom of the range.
    const Case cases[] = {
        {{0, 0, 5}, 0.0f, {0, 0, -1}, 0.0f},
        {{-5, 0, 0}, 90.0f, {1, 0, 0}, 0.0f},
        {{5, 0, 0}, -90.0f, {0, 0, 1}, 90.0f},
        {{0, 0, -5}, -180.0f, {0, 0, -1}, 180.0f},
    };
    EventParameterI *listener = param(LISTENER_ANGLE), *event = param(EVENT_ANGLE);
    for (const Case &c : cases)
    {
        instance->editPlacement()->position = c.position;
        instance->editPlacement()->orientation = c.orientation;
        // The elapsed time is 0 because automatic parameters take their value from the placement,
        // not from time passing.
        ASSERT_EQ(listener->update(0), KWAV_OK);
        ASSERT_EQ(event->update(0), KWAV_OK);
        EXPECT_NEAR(listener->rangeMin + listener->value * 360.0f, c.listenerAngle, 0.5f)
            << c.position.x << "," << c.position.z;
        EXPECT_NEAR(event->value * 180.0f, c.eventAngle, 0.01f) << c.position.x << "," << c.position.z;
    }
    // A zero orientation gives position 0 and marks no envelope.
    EventEnvelope *follows = envelopeOf(1);
    ASSERT_EQ(follows->m_parameter, event);
    follows->m_flags = 0;
    instance->editPlacement()->orientation = {0, 0, 0};
    ASSERT_EQ(event->update(0), KWAV_OK);
    // The last row left the position at 1.0, so it does move here, and the envelope must still
    // stay unmarked.
    EXPECT_EQ(event->value, 0.0f);
    EXPECT_EQ(follows->m_flags, 0);
    // A moving parameter marks the envelopes that follow it.
    EventParameterI *free = param(FREE);
    envelopeOf(0)->m_flags = 0;
    ASSERT_EQ(free->update(10), KWAV_OK);
    EXPECT_EQ(envelopeOf(0)->m_flags & ENVELOPE_VALUE_CHANGED, ENVELOPE_VALUE_CHANGED);
}

// The angle runs from 0 up to 360 with the first argument as the sine side, so (1, 0) is 90 and
// (-1, 0) is 270; (0, 0) has no direction and gives 0. A region is position, start, length: the
// start belongs to it and the end does not, except an end at 1.0, which no further region could
// cover.
TEST(ParameterHelpers, IntegerAnglesAndRegions)
{
    struct Angle
    {
        int a, b, degrees;
    };
    const Angle angles[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 90}, {-1, 0, 270}, {0, -1, 180}, {256, 256, 45}};
    for (const Angle &c : angles)
        EXPECT_NEAR(fixedAtan2Degrees(c.a, c.b), c.degrees, 1) << c.a << "," << c.b;
    EXPECT_TRUE(regionContains(1.0f, 0.5f, 0.5f)) << "the end is inside at 1.0";
    EXPECT_FALSE(regionContains(0.99f, 0.5f, 0.49f));
    EXPECT_TRUE(regionContains(0.5f, 0.5f, 0.25f));
    EXPECT_FALSE(regionContains(0.75f, 0.5f, 0.25f));
}

TEST_F(Parameters, RegionsSweptInAnUpdate)
{
    EventParameterI *p = param(LOOP);
    bool out = false;
    EXPECT_EQ(p->isInRegion(0.0f, -0.1f, &out), KWAV_ERR_BAD_ARGUMENT);
    // NaN needs its own case, since comparing it with 0 is false either way and a plain test for a
    // negative length would let it through.
    EXPECT_EQ(p->hasCrossedRegion(0.0f, std::nanf(""), &out), KWAV_ERR_BAD_ARGUMENT);
    p->value = p->previousValue = 0.9f;
    ASSERT_EQ(p->update(400), KWAV_OK); // 0.9 -> 1.0, then 0.0 -> 0.1
    ASSERT_EQ(p->hasCrossedRegion(0.95f, 0.01f, &out), KWAV_OK);
    EXPECT_TRUE(out) << "the part before the wrap";
    ASSERT_EQ(p->hasCrossedRegion(0.05f, 0.01f, &out), KWAV_OK);
    EXPECT_TRUE(out) << "the part after the wrap";
    // The region 0.4 to 0.6 lies between the two swept parts. Treating the step as one span from
    // 0.1 to 0.9 would wrongly report it as crossed.
    ASSERT_EQ(p->hasCrossedRegion(0.4f, 0.2f, &out), KWAV_OK);
    EXPECT_FALSE(out) << "the middle was not swept";
    // Unlike the crossing test this looks only at where the value is now, 0.1, and not at the way
    // it took.
    ASSERT_EQ(p->isInRegion(0.0f, 0.2f, &out), KWAV_OK);
    EXPECT_TRUE(out);
}

TEST_F(Parameters, TravelRangeWhereAMovingParameterWillRest)
{
    struct Case
    {
        const char *what;
        int index;
        float value;
        float lo, hi, final;
    };
    // For a loop that never rests the answer is the whole range with -1 as the final position. For
    // the last row the value runs from 0.97 to 1.0 and then from 0 to 0.95, so a caller must read
    // lo above hi as a range in two parts.
    const Case cases[] = {
        {"hold rests at the end", HOLD, 0.2f, 0.2f, 1.0f, 1.0f},
        {"the next sustain point ahead", SUSTAIN, 0.55f, 0.55f, 0.6f, 0.6f},
        {"a loop without sustain points never rests", LOOP, 0.3f, 0.0f, 1.0f, -1.0f},
        {"a loop rests past the wrap: lo above hi", LOOP_SUSTAIN, 0.97f, 0.97f, 0.95f, 0.95f},
    };
    for (const Case &c : cases)
    {
        EventParameterI *p = param(c.index);
        p->value = c.value;
        // The start values lie outside any valid answer, and differ from the -1 that means no
        // resting place, so an output left unwritten is noticed.
        float lo = -9, hi = -9, final = -9;
        ASSERT_EQ(p->getTravelRange(&lo, &hi, &final), KWAV_OK);
        EXPECT_FLOAT_EQ(lo, c.lo) << c.what;
        EXPECT_FLOAT_EQ(hi, c.hi) << c.what;
        EXPECT_FLOAT_EQ(final, c.final) << c.what;
    }
}
