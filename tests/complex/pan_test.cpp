// Surround pan to speaker levels for the four layouts, to four places, and
// the two curve primitives.
#include "impl/kwav_eventpan.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KWAV;

namespace
{

const float UNTOUCHED = 0.42f; // slot 3, the low-frequency slot, keeps what the caller put there

// One position and the eight slot levels it should give. Layouts 0 and 1 are five and seven
// speakers with a centre, 2 and 3 the same without one. As the rows show, slots 0 and 1 are the
// front pair, 2 the centre, 4 and 5 the back pair, 6 and 7 side left and side right; x grows to
// the right and y ahead.
struct PanCase
{
    const char *what;
    int layout;
    float x, y;
    float expected[8];
};

} // namespace

TEST(SpeakerLevels, PanPositionsOfEveryLayoutToFourPlaces)
{
    // These are 1/sqrt(2), 1/sqrt(8) and 1/sqrt(6). The centre levels are fixed per layout and do
    // not add up to unit power: seven slots at c8 give 7/8, and four at c6 give 4/6.
    const float h = 0.7071f, c8 = 0.3536f, c6 = 0.4082f;
    const float U = UNTOUCHED;
    const PanCase cases[] = {
        {"edge between centre and front right", 0, std::sin(3.1415927f / 8), std::cos(3.1415927f / 8),
         {0, h, h, U, 0, 0, 0, 0}},
        {"the same angle at half the distance", 0, 0.5f * std::sin(3.1415927f / 8), 0.5f * std::cos(3.1415927f / 8),
         {0.2923f, 0.5737f, 0.5737f, U, 0.2923f, 0.2923f, 0, 0}},
        {"straight behind: the back pair", 0, 0.0f, -1.0f, {0, 0, 0, U, h, h, 0, 0}},
        {"centre of seven speakers", 1, 0.0f, 0.0f, {c8, c8, c8, U, c8, c8, c8, c8}},
        {"on the side-left speaker", 1, -1.0f, 0.0f, {0, 0, 0, U, 0, 0, 1, 0}},
        {"ahead without a centre speaker", 2, 0.0f, 1.0f, {h, h, 0, U, 0, 0, 0, 0}},
        {"centre of five without a centre speaker", 2, 0.0f, 0.0f, {c6, c6, 0, U, c6, c6, 0, 0}},
        {"centre of seven without a centre speaker", 3, 0.0f, 0.0f, {c8, c8, 0, U, c8, c8, c8, c8}},
        {"on the side-right speaker without a centre", 3, 1.0f, 0.0f, {0, 0, 0, U, 0, 0, 0, 1}},
        {"ahead without a centre speaker, seven", 3, 0.0f, 1.0f, {h, h, 0, U, 0, 0, 0, 0}},
        {"beyond the edge counts as the edge", 0, 3.0f, 4.0f, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const PanCase &c : cases)
    {
        // Slots are filled with 9, far outside the range of levels, so a slot the function fails
        // to write shows up. Slot 3 gets its own value to prove it is left alone.
        float levels[8] = {9, 9, 9, UNTOUCHED, 9, 9, 9, 9};
        calculateSpeakerLevelsFromPan(c.x, c.y, 0.0f, c.layout, levels);
        float expected[8];
        for (int i = 0; i < 8; i++)
            expected[i] = c.expected[i];
        // The zeros in this row's table entry are only placeholders. (3, 4) has length 5, so its
        // direction meets the edge at (0.6, 0.8), and the levels computed there become the
        // expectation.
        if (c.x == 3.0f)
        {
            // The same levels as the position on the edge in that direction.
            float edge[8] = {9, 9, 9, UNTOUCHED, 9, 9, 9, 9};
            calculateSpeakerLevelsFromPan(0.6f, 0.8f, 0.0f, 0, edge);
            for (int i = 0; i < 8; i++)
                expected[i] = edge[i];
        }
        for (int i = 0; i < 8; i++)
            EXPECT_NEAR(levels[i], expected[i], 5e-5) << c.what << ", slot " << i;
    }
}

// Radius and angle are passed by address, and the angle is written back: 4.0 becomes pi. That is
// straight behind, so the back pair shares the sound equally.
TEST(SpeakerLevels, AnAngleBeyondPiIsClampedInTheCallersVariable)
{
    float r = 1.0f, angle = 4.0f;
    float levels[8] = {9, 9, 9, UNTOUCHED, 9, 9, 9, 9};
    calculateSpeakerLevels(&r, &angle, 0, levels);
    EXPECT_EQ(angle, 3.1415927f);
    EXPECT_NEAR(levels[4], 0.7071f, 5e-5);
    EXPECT_NEAR(levels[5], 0.7071f, 5e-5);
    EXPECT_EQ(levels[3], UNTOUCHED);
    int left = -1, right = -1;
    // The result is the number of speakers involved: 1 when the angle falls exactly on a speaker,
    // with its slot in the first output, and 2 when it lies between a pair. An angle of 0.3 lies
    // between the centre (slot 2) and front right (slot 1).
    EXPECT_EQ(findSpeakerPair(1, -1.5707964f, &left, &right), 1) << "exactly on the left slot";
    EXPECT_EQ(left, 6);
    EXPECT_EQ(findSpeakerPair(0, 0.3f, &left, &right), 2);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 1);
}

TEST(SpeakerLevels, CurvePrimitives)
{
    // Four control points stored as x, y pairs: (0,0), (0,0), (1,1), (1,1). With the ends doubled
    // the curve is 3t^2 - 2t^3, so t = 0.25 gives 0.1875 - 0.03125 = 0.15625.
    const float p[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    float out[2];
    evaluateBezier(out, p, 0.5f);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    evaluateBezier(out, p, 0.25f);
    EXPECT_FLOAT_EQ(out[0], 0.15625f);
    EXPECT_FLOAT_EQ(out[1], 0.15625f);
    // Eight different numbers reveal a mix-up of points or axes, and both ends must be hit
    // exactly: the first pair at 0, the last pair at 1.
    const float q[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    evaluateBezier(out, q, 0.0f);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    evaluateBezier(out, q, 1.0f);
    EXPECT_EQ(out[0], 7.0f);
    EXPECT_EQ(out[1], 8.0f);
    // The curve is 2^(scale * t) - 1. With this scale it runs from 0 at t = 0 to 1025 - 1 = 1024
    // at t = 1.
    float scale = std::log2(1025.0f);
    EXPECT_EQ(evaluatePowerCurve(2.0f, scale, -1.0f, 0.0f), 0.0f);
    EXPECT_NEAR(evaluatePowerCurve(2.0f, scale, -1.0f, 1.0f), 1024.0f, 1e-3);
}
