// The gap list and the ends-by-itself analysis, the live envelope edit with
// bad buffers, and parameters given values that are not numbers or through
// a handle that belongs to another event.
#include "complex_play_fixture.h"
#include "kwe_envelope_edit.h"

#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_gaplist.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

// The list is circular around a head node that holds no gap, so the walk starts behind the head
// and stops on reaching it again. With no gaps left the head follows itself and the result is
// empty. The cast needs every linked node other than the head to be a GapList::Node.
std::vector<std::pair<float, float>> gapsOf(GapList &g)
{
    std::vector<std::pair<float, float>> out;
    for (LinkedListNode *n = g.getGapHead()->getNext(); n != g.getGapHead(); n = n->getNext())
        out.push_back({static_cast<GapList::Node *>(n)->start, static_cast<GapList::Node *>(n)->end});
    return out;
}

// An edit buffer: entries of (layer, envelope, points), as the tool sends it.
using Edit = KweTest::EnvelopeEdit;

// One tone over the whole axis with a straight volume envelope from 0 to 1 on "p", so the curve's
// value equals the parameter's: 0.5 gives 0.5.
ComplexBodyDesc volumeBody()
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc layer;
    layer.flags = 0x2;
    layer.parameter = 0;
    layer.sounds = {toneSound(0.0f, 1.0f)};
    layer.envelopes = {EnvelopeDesc::ofKind(0x8, 0, {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}})};
    b.layers = {layer};
    return b;
}

} // namespace

TEST(GapList, CutsRegionsOutOfTheAxis)
{
    typedef std::vector<std::pair<float, float>> Gaps;
    struct Case
    {
        const char *name;
        std::vector<std::pair<float, float>> regions;
        // In the third case the first two cuts leave 0..0.2, 0.3..0.5 and 0.6..1. The last region,
        // 0.25..0.55, starts and ends inside cuts and swallows the middle gap whole.
        Gaps gaps;
    } cases[] = {
        {"inside one gap", {{0.2f, 0.4f}}, {{0.0f, 0.2f}, {0.4f, 1.0f}}},
        {"two halves", {{0.0f, 0.5f}, {0.5f, 1.0f}}, {}},
        {"across two gaps", {{0.2f, 0.3f}, {0.5f, 0.6f}, {0.25f, 0.55f}}, {{0.0f, 0.2f}, {0.6f, 1.0f}}},
        {"the start", {{0.0f, 0.3f}}, {{0.3f, 1.0f}}},
        {"the end", {{0.7f, 1.0f}}, {{0.0f, 0.7f}}},
        {"in an earlier cut", {{0.2f, 0.6f}, {0.3f, 0.4f}}, {{0.0f, 0.2f}, {0.6f, 1.0f}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The axis starts as one gap and a region can split at most one gap in two, so one node
        // more than there are regions is enough. The nodes are declared before the list so that
        // they outlive it.
        std::vector<GapList::Node> nodes(c.regions.size() + 1);
        GapList g(nodes.data(), (int)nodes.size());
        for (auto r : c.regions)
            g.subtractRegion(r.first, r.second);
        // The floats are compared exactly and in order: a cut has to take over the region's bounds
        // unchanged and keep the gaps sorted.
        EXPECT_EQ(gapsOf(g), c.gaps);
        EXPECT_EQ(g.hasGaps(), !c.gaps.empty());
    }
    GapList::Node nodes[2];
    GapList g(nodes, 2);
    g.subtractRegion(0.2f, 0.4f);
    // The gaps are now 0..0.2 and 0.4..1. The range 0.1..0.3 shares 0.1..0.2 with the first, while
    // 0.25..0.35 below lies wholly inside the cut.
    EXPECT_TRUE(g.overlaps(0.1f, 0.3f));
    EXPECT_TRUE(g.overlaps(0.5f, 0.3f)) << "either order";
    EXPECT_FALSE(g.overlaps(0.25f, 0.35f));
    EXPECT_FALSE(g.overlaps(0.2f, 0.2f)) << "open intervals: a point on the edge touches nothing";
}

class EndsByItself : public ComplexPlay
{
protected:
    unsigned int endsByItself()
    {
        // Starts at a value no case expects, so a call that returns OK without writing its result
        // still fails the comparison.
        unsigned int r = 99;
        EXPECT_EQ(complexOf(instance)->getEndsByItself(&r), KWAV_OK);
        return r;
    }
};

TEST_F(EndsByItself, ByTheSoundsAndHowTheParameterTravels)
{
    struct Case
    {
        const char *name;
        float velocity;
        uint32_t flags;     // of the parameter
        bool oneShots;      // the layer's sounds end by themselves
        bool parameterless; // a second layer without parameter, looping
        float regionEnd;    // the looping sound covers 0..regionEnd
        unsigned int expected;
    } cases[] = {
        {"not analysed: looping, no stop-event parameter", 0.0f, 0, false, false, 0.5f, 0},
        {"only one-shots", 0.5f, 0x4, true, false, 0.5f, 1},
        {"comes to rest at 1 outside every region", 0.5f, 0x4, false, false, 0.5f, 1},
        {"comes to rest inside a region", 0.5f, 0x4, false, false, 1.0f, 0},
        {"a layer without parameter keeps playing", 0.5f, 0x4, false, true, 0.5f, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case loads its own project under the same event name, so the one before has to go
        // first.
        if (gEventSystem)
            f.sys->unload();
        ComplexBodyDesc b;
        b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
        b.parameters[0].velocity = c.velocity;
        b.parameters[0].flags = c.flags;
        LayerDesc layer;
        layer.flags = 0x2;
        layer.parameter = 0;
        SoundRecordDesc s = toneSound(0.0f, c.regionEnd);
        s.flags = c.oneShots ? 0x1 : 0x0;
        layer.sounds = {s};
        b.layers = {layer};
        if (c.parameterless)
        {
            LayerDesc free;
            // This layer keeps the default flags and parameter, which leaves it without one. The
            // other settings match the case that comes to rest outside every region, so this layer
            // alone turns the expected 1 into 0.
            free.sounds = {toneSound(0.0f, 1.0f)};
            b.layers.push_back(free);
        }
        ASSERT_EQ(loadBody(b), KWAV_OK);
        // The event is never started: the answer comes from the loaded definition, not from
        // watching it play.
        EXPECT_EQ(endsByItself(), c.expected);
    }
    unsigned int *none = nullptr;
    EXPECT_EQ(complexOf(instance)->getEndsByItself(none), KWAV_ERR_BAD_ARGUMENT);
}

TEST_F(ComplexPlay, LiveEnvelopeEditChangesTheCurveAndRefusesBadBuffers)
{
    ASSERT_EQ(loadBody(volumeBody()), KWAV_OK);
    // The edit goes in through the template's EventImpl, while the results are read through the
    // instance's envelope, whose m_def sees the new points.
    EventI *tmpl = instance->getTemplate();
    ASSERT_NE(tmpl, nullptr);
    EventImpl *impl = tmpl->getEventImpl();
    EventEnvelopeDef *def = listOf<EventEnvelope>(
        listOf<EventLayer>(complexOf(instance)->getLayerHead())[0]->getEnvelopeHead())[0]->m_def;
    float v = -1;
    ASSERT_EQ(def->getValue(0.5f, &v), KWAV_OK);
    EXPECT_NEAR(v, 0.5f, 1e-5);
    // The instance's envelope remembers its last value until the points change.
    EventEnvelope *own = listOf<EventEnvelope>(
        listOf<EventLayer>(complexOf(instance)->getLayerHead())[0]->getEnvelopeHead())[0];
    float before = -1, after = -1, fresh = -1;
    // This read fills the remembered value. Without it the later read would have nothing stale to
    // return, and the test could not tell whether the edit discards it.
    ASSERT_EQ(own->getCurrentValue(&before), KWAV_OK);

    // A falling curve of three points (more than it had), after an entry for
    // a layer that does not exist.
    Edit good(2);
    // The entry for layer 7 is skipped without an error, but its point still has to be stepped
    // over, or the entry behind it would be read from the wrong place.
    good.entry(7, 0, 1, {{0.0f, 1.0f, 2}});
    good.entry(0, 0, 3, {{0.0f, 1.0f, 2}, {0.5f, 0.2f, 2}, {1.0f, 0.0f, 2}});
    ASSERT_EQ(impl->setEnvelopePoints(good.bytes.data(), (unsigned int)good.bytes.size()), KWAV_OK);
    EXPECT_EQ(def->m_numpoints, 3);
    ASSERT_EQ(own->getCurrentValue(&after), KWAV_OK);
    // Evaluates the new curve directly at the parameter's position, past the remembered value. An
    // envelope without a parameter is evaluated at 0.
    ASSERT_EQ(own->m_def->getValue(own->m_parameter ? own->m_parameter->getPosition() : 0.0f, &fresh), KWAV_OK);
    EXPECT_EQ(after, fresh);
    EXPECT_NE(after, before);
    ASSERT_EQ(def->getValue(0.5f, &v), KWAV_OK);
    EXPECT_NEAR(v, 0.2f, 1e-5);

    struct Bad
    {
        const char *name;
        std::vector<uint8_t> bytes;
    };
    Edit truncated(1);
    truncated.entry(0, 0, 3, {{0.0f, 1.0f, 2}, {1.0f, 0.0f, 2}}); // says 3, holds 2
    Edit negative(1);
    negative.entry(0, 0, -1, {});
    Edit huge(1);
    // Multiplied by the size of a point this count no longer fits in 32 bits, so the length check
    // must not rely on a 32-bit product.
    huge.entry(0, 0, 0x7FFFFFFF, {});
    Edit notANumber(1);
    notANumber.entry(0, 0, 2, {{0.0f, std::nanf(""), 2}, {1.0f, 0.0f, 2}});
    Edit badShape(1);
    badShape.entry(0, 0, 2, {{0.0f, 1.0f, 0x40}, {1.0f, 0.0f, 2}});
    Edit moreEntries(3);
    // The only entry present is valid and would leave one point. The count staying at 3 shows that
    // nothing is applied until the whole buffer has been checked.
    moreEntries.entry(0, 0, 1, {{0.0f, 1.0f, 2}});
    Bad bad[] = {
        {"empty", {}},
        {"short count", {1, 0}},
        {"negative entry count", Edit(-5).bytes},
        {"points past the end", truncated.bytes},
        {"negative point count", negative.bytes},
        {"point count past 16 bits", huge.bytes},
        {"a point not a number", notANumber.bytes},
        {"an unknown shape", badShape.bytes},
        {"more entries than given", moreEntries.bytes},
    };
    for (const Bad &b : bad)
    {
        SCOPED_TRACE(b.name);
        // Copied into a buffer of exactly its size, so a read past it is
        // seen by the address sanitizer.
        std::vector<uint8_t> exact(b.bytes);
        EXPECT_EQ(impl->setEnvelopePoints(exact.empty() ? nullptr : exact.data(), (unsigned int)exact.size()),
                  KWAV_ERR_BAD_DATA);
        EXPECT_EQ(def->m_numpoints, 3) << "the curve stays as it was";
    }
    // The point count alone would miss points overwritten in place, so the value is checked again
    // after all the refusals.
    ASSERT_EQ(def->getValue(0.5f, &v), KWAV_OK);
    EXPECT_NEAR(v, 0.2f, 1e-5);
}

TEST_F(ComplexPlay, ValuesThatAreNotNumbersKeepTheOutputFinite)
{
    ASSERT_EQ(loadBody(volumeBody()), KWAV_OK);
    EventParameter *p = parameter("p");
    ASSERT_EQ(event->start(), KWAV_OK);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        // A NaN compares false with both bounds, so a plain clamp would let it through; here it
        // must read back as 0. The infinities land on the nearer end of the range 0..1.
        float value, expected;
    } cases[] = {{std::nanf(""), 0.0f}, {inf, 1.0f}, {-inf, 0.0f}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(p->setValue(c.value), KWAV_OK);
        float v = -1;
        ASSERT_EQ(p->getValue(&v), KWAV_OK);
        EXPECT_EQ(v, c.expected);
    }
    // Only the rendered sound counts here, so these results are not checked. The new value gives
    // the parameter a distance to travel with the odd velocity and seek speed in force.
    p->setVelocity(std::nanf(""));
    p->setSeekSpeed(inf);
    p->setValue(0.5f);
    clearOutput();
    run(5);
    for (float s : channel(0))
        ASSERT_TRUE(std::isfinite(s));
}

TEST_F(ComplexPlay, AParameterHandleSteersOnlyItsOwnEvent)
{
    ASSERT_EQ(loadBody(volumeBody()), KWAV_OK);
    Event *other = nullptr;
    // A second instance of the same event, with a parameter of the same name: only the handle
    // tells the two apart.
    ASSERT_EQ(f.sys->getEvent("game/sfx/event", 0, &other), KWAV_OK);
    ASSERT_NE(other, event);
    EventParameter *mine = parameter("p"), *theirs = nullptr;
    ASSERT_EQ(other->getParameter("p", &theirs), KWAV_OK);
    ASSERT_NE(mine, theirs);
    ASSERT_EQ(mine->setValue(0.75f), KWAV_OK);
    float a = -1, b = -1;
    ASSERT_EQ(mine->getValue(&a), KWAV_OK);
    ASSERT_EQ(theirs->getValue(&b), KWAV_OK);
    EXPECT_EQ(a, 0.75f);
    EXPECT_EQ(b, 0.0f);
    // A handle with bits of another instance that holds no such parameter.
    EventParameter *forged = (EventParameter *)(uintptr_t)((uintptr_t)mine | 0x0F00u);
    // Which error comes back is left open. The reads below matter as much: a refused write must
    // reach neither instance.
    EXPECT_NE(forged->setValue(0.5f), KWAV_OK);
    ASSERT_EQ(mine->getValue(&a), KWAV_OK);
    ASSERT_EQ(theirs->getValue(&b), KWAV_OK);
    EXPECT_EQ(a, 0.75f);
    EXPECT_EQ(b, 0.0f);
}
