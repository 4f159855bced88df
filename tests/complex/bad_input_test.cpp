// Damaged complex bodies: each is refused with its code and a log line, and
// the half-built project is released with every byte given back.
#include "complex_fixture.h"

#include "impl/kwav_eventparameteri.h"

#include <cmath>
#include <cstring>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

// Loads projects whose complex event bodies each carry one defect and compares the result code,
// the log, the number of projects and the bytes in use with what they should be. The bodies come
// from small builders: a valid one-layer event with the given envelopes, or bare words where a
// count itself is the damage. A table of such cases drives the first test; the others cut the
// point chunk, clamp sustain points and fail allocations one by one. Byte counts are compared with
// a baseline taken just before the load, not with zero.
ComplexBodyDesc oneLayer(const std::vector<EnvelopeDesc> &envelopes)
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
    LayerDesc l;
    l.parameter = 0;
    l.sounds = {toneSound(0.0f, 1.0f)};
    l.envelopes = envelopes;
    b.layers = {l};
    return b;
}

EnvelopeDesc volume(std::vector<EnvelopePointDesc> points)
{
    return EnvelopeDesc::ofKind(0x8, 0, points);
}

// A valid pair of points, for cases where the points are not the defect.
const std::vector<EnvelopePointDesc> LINE = {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}};

struct Case
{
    const char *what;
    uint32_t version;
    ComplexBodyDesc body;
    // Empty means that body is used, so a raw body of zero bytes cannot be expressed as a case.
    std::vector<uint8_t> raw; // when set, the body's bytes as they stand
    KWAV_RESULT expected;
    const char *logged;
};

std::vector<uint8_t> words(std::initializer_list<uint32_t> list)
{
    ByteWriter w;
    for (uint32_t v : list)
        w.u32(v);
    return w.take();
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    {
        // The order in the list is the defect: "later" does exist, but it is written after the
        // child that names it.
        EnvelopeDesc child = volume(LINE), later = volume(LINE);
        child.name = "child";
        child.parentNameOverride = "later";
        later.name = "later";
        out.push_back({"a parent named before it is read", 0x260000, oneLayer({child, later}), {},
                       KWAV_ERR_INCONSISTENT, "eventenvelope->m_parentindex == -1"});
    }
    out.push_back({"an envelope of no points in a file of inline points", 0x400000, oneLayer({volume({})}), {},
                   KWAV_ERR_INCONSISTENT, "envelope of 0 points refused"});
    {
        EnvelopeDesc e = volume(LINE);
        e.parent = 1; // the layer's only envelope is 0
        out.push_back({"a parent index past the envelopes", 0x400000, oneLayer({e}), {}, KWAV_ERR_BAD_DATA,
                       "not found"});
        out.push_back({"the same in a chunked file", 0x450000, oneLayer({e}), {}, KWAV_ERR_BAD_DATA, "not found"});
    }
    {
        EnvelopeDesc e = volume(LINE);
        // Two real points are written under a false count. 100000 is refused as a count, while
        // 30000 gets past that check and fails on the missing bytes, hence the different log
        // texts. The first case keeps 100000 because oneLayer copied the envelope before the count
        // changes.
        e.pointCountOverride = 100000;
        out.push_back({"more points than a count holds", 0x400000, oneLayer({e}), {}, KWAV_ERR_BAD_DATA,
                       "envelope of 100000 points"});
        e.pointCountOverride = 30000;
        out.push_back({"more points than the bytes left", 0x400000, oneLayer({e}), {}, KWAV_ERR_BAD_DATA,
                       "EventGroupI::loadEnvelopes"});
    }
    out.push_back({"a curve shape of unknown bits", 0x400000, oneLayer({volume({{0, 0, 2}, {1, 1, 0x10}})}), {},
                   KWAV_ERR_BAD_DATA, "unknown curve shape 0x10"});
    out.push_back({"the same from the point chunk", 0x450000, oneLayer({volume({{0, 0, 2}, {1, 1, 0x30}})}), {},
                   KWAV_ERR_BAD_DATA, "unknown curve shape 0x30"});
    out.push_back({"a point that is not a number", 0x400000, oneLayer({volume({{0, std::nanf(""), 2}})}), {},
                   KWAV_ERR_BAD_DATA, "envelope point is not a number"});
    // Infinity sits in the first field here and NaN in the second field above, so both fields and
    // both kinds of bad value are covered.
    out.push_back({"the same from the point chunk", 0x450000, oneLayer({volume({{INFINITY, 0, 2}})}), {},
                   KWAV_ERR_BAD_DATA, "envelope point is not a number"});
    {
        ComplexBodyDesc b = oneLayer({volume(LINE)});
        b.parameters[0].envelopeCount = 0;
        out.push_back({"an envelope follows a parameter that lists none", 0x400000, b, {}, KWAV_ERR_BAD_DATA,
                       "which lists no envelopes"});
    }
    {
        // Found by the body fuzz target: the table was sized by the count.
        ComplexBodyDesc b = oneLayer({volume(LINE)});
        // 0x1C000000 is the 469762048 that the log prints in decimal.
        b.parameters[0].envelopeCount = 0x1C000000;
        out.push_back({"a parameter lists more envelopes than the event has", 0x400000, b, {}, KWAV_ERR_BAD_DATA,
                       "parameter lists 469762048 envelopes, the event has 1"});
    }
    out.push_back({"a layer count past the bytes left", 0x400000, {}, words({0x10000000}), KWAV_ERR_BAD_DATA,
                   "EventGroupI::load"});
    // Each leading zero is an empty list, which moves the oversized word on to the next count:
    // layers, then parameters, then user properties.
    out.push_back({"a parameter count past the bytes left", 0x400000, {}, words({0, 0x08000000}), KWAV_ERR_BAD_DATA,
                   "EventGroupI::load"});
    out.push_back({"a user property count past the bytes left", 0x400000, {}, words({0, 0, 0x20000000}),
                   KWAV_ERR_BAD_DATA, "EventGroupI::load"});
    {
        // One parameter whose sustain count is far beyond the file.
        ByteWriter w;
        // The words follow the order in which the loader reads a parameter. Each field before the
        // last must be plausible, or the load would fail earlier than the sustain count.
        w.u32(0);          // layers
        w.u32(1);          // parameters
        w.name("p");
        w.f32(0); w.f32(0); w.f32(1);
        w.u32(0);          // flags
        w.f32(0);          // seek speed
        w.u32(0);          // envelopes
        w.u32(0x40000000); // sustain points
        out.push_back({"a sustain count past the bytes left", 0x400000, {}, w.take(), KWAV_ERR_BAD_DATA,
                       "EventGroupI::load"});
    }
    return out;
}

class BadInput : public LoadFixture
{
};

} // namespace

TEST_F(BadInput, EachDamageHasItsCodeALogLineAndLeavesNothing)
{
    for (const Case &c : cases())
    {
        SCOPED_TRACE(c.what);
        ProjectDesc p = complexProject({c.body}, c.version);
        if (!c.raw.empty())
        {
            // The raw bytes need a valid project around them, so the only event of a default
            // project is replaced by a template carrying them. The project built from the empty
            // body is dropped.
            ProjectDesc plain = complexProject({ComplexBodyDesc()}, c.version);
            EventTemplateDesc t("event");
            t.definitionFlags = 0x8;
            t.body = c.raw;
            plain.groups[0].events = {encodeTemplate(t, c.version)};
            p = plain;
        }
        // Taken anew for each case, so bytes lost by one case are not counted against the next.
        long before = EventTest::bytesInUse();
        EventTest::LogCapture log;
        EXPECT_EQ(load(p), c.expected);
        EXPECT_TRUE(log.contains(c.logged)) << (log.lines().empty() ? "no log" : log.lines().back());
        EXPECT_EQ(numProjects(), 0u);
        EXPECT_EQ(EventTest::bytesInUse(), before) << "the half-built project is released";
    }
}

TEST_F(BadInput, APointIndexPastThePointChunk)
{
    ProjectDesc p = complexProject({oneLayer({volume(LINE)})}, 0x450000);
    p.envelopePoints.pop_back(); // the envelope's second index names nothing
    long before = EventTest::bytesInUse();
    EventTest::LogCapture log;
    // Only failure is required here; neither the code nor the log text is pinned.
    EXPECT_NE(load(p), KWAV_OK);
    EXPECT_EQ(numProjects(), 0u);
    EXPECT_EQ(EventTest::bytesInUse(), before);
}

TEST_F(BadInput, SustainPointsOutsideTheRangeAreClampedNotRefused)
{
    ComplexBodyDesc b = oneLayer({volume(LINE)});
    // The parameter runs from 0 to 1, so 1.5 becomes 1 and -0.2 becomes 0. The points keep their
    // given order and are not sorted.
    b.parameters[0].sustainPoints = {1.5f, -0.2f};
    EventProject *loaded = nullptr;
    ASSERT_EQ(load(complexProject({b}, 0x400000), &loaded), KWAV_OK);
    EventI *t = project(loaded)->getEventTable()[0];
    EventParameterI *p = nullptr;
    ASSERT_EQ(complexOf(t)->getParameterInstance(0, &p), KWAV_OK);
    ASSERT_EQ(p->getDef()->numSustainPoints, 2);
    EXPECT_EQ(p->getDef()->sustainPoints[0], 1.0f);
    EXPECT_EQ(p->getDef()->sustainPoints[1], 0.0f);
}

TEST_F(BadInput, MemoryFailingAtEachStepOfALoadAndAnInstanceGivesEverythingBack)
{
    // Old files take every object from the memory pool; chunked ones from
    // the project's pool. A failure anywhere answers 43 and leaves nothing.
    for (uint32_t version : {0x260000u, 0x450000u})
    {
        SCOPED_TRACE(::testing::Message() << "version 0x" << std::hex << version);
        // Encoded once, before a failure is armed, so the steps count allocations of the load and
        // the instance and not of the writer.
        std::vector<uint8_t> bytes = writeProject(complexProject({exampleComplexBody()}, version));
        long baseline = EventTest::bytesInUse();
        int failures = 0;
        // Step is the allocation that fails. The loop ends at the first step where load and
        // instance both succeed; 2000 is only a bound.
        for (int step = 0; step < 2000; step++)
        {
            EventProject *loaded = nullptr;
            EventTest::failAllocation(step);
            KWAV_RESULT result = load(bytes, &loaded);
            Event *instance = nullptr;
            // A failed load passes its own code on, so the check below covers both stages and a
            // null project is not used.
            KWAV_RESULT made = result == KWAV_OK ? loaded->getEventByProjectID(0, 0, &instance) : result;
            // Disarmed before the release and the checks, so that a pending failure cannot strike
            // them.
            EventTest::failAllocation(-1);
            // This asks about the load, not the instance: when only the instance failed, the
            // project is still loaded and has to go before the bytes are compared.
            if (result == KWAV_OK)
            {
                ASSERT_EQ(loaded->release(), KWAV_OK);
            }
            // Comes before the break, so the final, successful round is checked for leftover bytes
            // too.
            EXPECT_EQ(EventTest::bytesInUse(), baseline) << "after a failure at allocation " << step;
            if (made == KWAV_OK)
                break;
            failures++;
            EXPECT_EQ(made, KWAV_ERR_OUT_OF_MEMORY) << "at allocation " << step;
        }
        // Shows that failures really were injected: were they ignored, step 0 would succeed and
        // the count would stay 0.
        EXPECT_GT(failures, 20);
    }
}
