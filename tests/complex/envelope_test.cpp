// Envelope values: a table per curve shape (rising and falling, at and
// between the points, before the first and past the last), and the edges:
// no points, one point, a vertical step, an end point without a shape, the
// evaluation cache and a point edit.
#include "impl/kwav_eventenvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KWAV;

namespace
{

// Points live in a project's repository; the tests keep their own.
struct Pt : EventEnvelopePoint
{
    ~Pt() {}
};

// A definition over points the test owns.
struct Curve : EventEnvelopeDef
{
    explicit Curve(const std::vector<Pt> &p) : points(p), slots(p.size())
    {
        for (size_t i = 0; i < points.size(); i++)
            slots[i].set(&points[i]);
        m_points = slots.empty() ? nullptr : slots.data();
        m_numpoints = (int16_t)points.size();
        m_flags2 |= ENVELOPEDEF2_POINTS_POOLED; // the slots are not the memory pool's
    }
    ~Curve() { m_points = nullptr; }
    float at(float x)
    {
        float v = -1.0f;
        EXPECT_EQ(getValue(x, &v), KWAV_OK);
        return v;
    }
    std::vector<Pt> points;
    std::vector<LookupRef> slots;
};

Pt point(float x, float y, uint32_t shape)
{
    Pt p;
    p.mX = x;
    p.mY = y;
    p.mShape = shape;
    return p;
}

} // namespace

TEST(EnvelopeCurve, EachShapeRisingAndFallingByTable)
{
    struct Case
    {
        uint32_t shape;
        float from, to; // y of the segment's two points, at x = 0.2 and x = 0.6
        float x;
        float expected;
    };
    // Values from the closed forms: Bezier a + (b - a)(3t^2 - 2t^3);
    // exponential lo + range (1025^t - 1) / 1024, mirrored in time when
    // falling; S-curve lo + range (0.5 - 4 (t - 0.5)^3) on 1 - t when rising.
    const Case cases[] = {
        {2, 0.0f, 1.0f, 0.2f, 0.0f},         {2, 0.0f, 1.0f, 0.3f, 0.25f},
        {2, 0.0f, 1.0f, 0.4f, 0.5f},         {2, 1.0f, 0.0f, 0.5f, 0.25f},
        {2, 0.0f, 1.0f, 0.6f, 1.0f},         {2, 0.0f, 1.0f, 0.9f, 1.0f},
        {2, 0.0f, 1.0f, 0.0f, -0.5f},        // below the first point: the first segment extended
        {1, 0.0f, 1.0f, 0.3f, 0.15625f},     {1, 0.0f, 1.0f, 0.4f, 0.5f},
        {1, 1.0f, 0.0f, 0.3f, 0.84375f},     {1, 0.0f, 1.0f, 0.6f, 1.0f},
        {4, 0.0f, 1.0f, 0.2f, 0.0f},         {4, 0.0f, 1.0f, 0.4f, 0.030289f},
        {4, 0.0f, 1.0f, 0.5f, 0.175930f},     {4, 0.0f, 1.0f, 0.6f, 1.0f},
        {4, 1.0f, 0.0f, 0.2f, 1.0f},         {4, 1.0f, 0.0f, 0.4f, 0.030289f},
        {4, 1.0f, 0.0f, 0.6f, 0.0f},         {4, 0.5f, 2.5f, 0.4f, 0.560578f},
        {8, 0.0f, 1.0f, 0.2f, 0.0f},         {8, 0.0f, 1.0f, 0.3f, 0.4375f},
        {8, 0.0f, 1.0f, 0.4f, 0.5f},         {8, 0.0f, 1.0f, 0.6f, 1.0f},
        {8, 1.0f, 0.0f, 0.3f, 0.5625f},      {8, 1.0f, 0.0f, 0.5f, 0.4375f},
        {0, 0.0f, 1.0f, 0.4f, 0.0f},         // an end point without a shape
        {0x3, 0.0f, 1.0f, 0.3f, 0.15625f},   // Bezier is tested first
    };
    for (const Case &c : cases)
    {
        Curve curve({point(0.2f, c.from, 2), point(0.6f, c.to, c.shape)});
        EXPECT_NEAR(curve.at(c.x), c.expected, 1e-4) << "shape " << c.shape << " from " << c.from << " to "
                                                      << c.to << " at " << c.x;
    }
}

TEST(EnvelopeCurve, EdgesOfThePointList)
{
    Curve none({});
    EXPECT_EQ(none.at(0.5f), 0.0f);

    Curve one({point(0.3f, 0.7f, 2)});
    for (float x : {-1.0f, 0.0f, 0.3f, 1.0f, 5.0f})
        EXPECT_EQ(one.at(x), 0.7f) << x;
    EXPECT_FALSE(one.m_flags & ENVELOPEDEF_CACHE_VALID) << "one point leaves the cache alone";

    // A point at the x of a point evaluates the segment that starts there.
    Curve three({point(0.0f, 0.0f, 2), point(0.5f, 1.0f, 2), point(1.0f, 0.2f, 2)});
    EXPECT_EQ(three.at(0.5f), 1.0f);
    EXPECT_NEAR(three.at(0.75f), 0.6f, 1e-6);
    EXPECT_EQ(three.at(1.0f), 0.2f);
    EXPECT_EQ(three.at(2.0f), 0.2f);

    // A vertical step at the start: below it there is no slope to extend.
    Curve step({point(0.4f, 0.1f, 2), point(0.4f, 0.9f, 2), point(1.0f, 0.9f, 2)});
    EXPECT_EQ(step.at(0.1f), 0.1f);
    EXPECT_TRUE(std::isfinite(step.at(-3.0f)));
}

TEST(EnvelopeCurve, TheCacheAnswersTheSamePositionUntilThePointsChange)
{
    Curve c({point(0.0f, 0.0f, 2), point(1.0f, 1.0f, 2)});
    EXPECT_EQ(c.at(0.25f), 0.25f);
    EXPECT_TRUE(c.m_flags & ENVELOPEDEF_CACHE_VALID);
    EXPECT_EQ(c.at(0.25f), 0.25f);
    // An edit of the points clears the cache, as the live point edit does.
    c.points[1].mY = 2.0f;
    c.m_flags &= ~(uint32_t)ENVELOPEDEF_CACHE_VALID;
    EXPECT_EQ(c.at(0.25f), 0.5f);
}

// The segment is looked for from where the position last was: moving in
// small steps both ways, jumping across the curve, landing on points and
// leaving both ends all give the value of the segment the position is in.
TEST(EnvelopeCurve, AMovingPositionFindsItsSegmentWhereverItGoes)
{
    const int n = 33;
    std::vector<Pt> pts;
    for (int i = 0; i < n; i++)
        pts.push_back(point((float)i / 32.0f, (float)((i * 7) % 5), 2));
    Curve c(pts);
    // Linear segments: y of point i plus the fraction of the way to i + 1.
    auto expected = [&](float x) {
        if (x <= 0.0f)
            return pts[0].mY + (pts[1].mY - pts[0].mY) * (x * 32.0f);
        if (x >= 1.0f)
            return pts[n - 1].mY;
        int i = (int)(x * 32.0f);
        float t = x * 32.0f - (float)i;
        return pts[i].mY + (pts[i + 1].mY - pts[i].mY) * t;
    };
    std::vector<float> path;
    for (float x = 0.0f; x < 1.0f; x += 0.007f)
        path.push_back(x);
    for (float x = 1.0f; x > 0.0f; x -= 0.011f)
        path.push_back(x);
    for (float x : {0.9f, 0.05f, 0.5f, 0.53125f, 0.53125f, 0.0f, 1.0f, 1.5f, -0.25f, 0.96875f, 0.03125f, 0.71f})
        path.push_back(x);
    for (float x : path)
        EXPECT_NEAR(c.at(x), expected(x), 1e-4) << "at " << x;

    // Out of order, the first point beyond the position ends the segment
    // even when later points lie before it, after an edit as before one:
    // here point 5, moved to 0.9, ends the segment that point 4 starts.
    c.points[5].mX = 0.9f;
    c.pointsChanged();
    EXPECT_NEAR(c.at(0.6f), pts[4].mY + (pts[5].mY - pts[4].mY) * (0.6f - pts[4].mX) / (0.9f - pts[4].mX), 1e-4);
    c.points[5].mX = pts[5].mX;
    c.pointsChanged();
    EXPECT_NEAR(c.at(0.6f), expected(0.6f), 1e-4);
}

TEST(EnvelopeCurve, ReleasingTheLastEnvelopeReleasesTheDefinitionOnce)
{
    Curve c({point(0.0f, 0.0f, 2)});
    EventEnvelope a(&c), b(&c);
    c.m_refcount = 2;
    EXPECT_EQ(a.release(nullptr), KWAV_OK);
    EXPECT_EQ(c.m_numpoints, 1) << "another envelope still uses it";
    EXPECT_EQ(b.release(nullptr), KWAV_OK);
    EXPECT_EQ(c.m_numpoints, 0);
    EXPECT_EQ(c.m_points, nullptr);
}
