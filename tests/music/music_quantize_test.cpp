// Segment::quantizeTime by a table of times, tempos, signatures and
// quantisations; and the flag types' conversions.
#include "music/kwav_musicsegment.h"

#include <gtest/gtest.h>
#include <math.h>

using namespace KWAV;

namespace
{

// Runs a table of times through Segment::quantizeTime and compares both results: the moved time
// and the flags of the boundary it landed on. Each row is called with and without the used
// pointer, so that asking for the flags cannot change the time. The second test converts flags
// between TransitionType and Quantization and checks which bits survive.
const uint32_t S = Quantization::STEP, B = Quantization::BAR, I = Quantization::IMMEDIATE;

struct Case
{
    const char *what;
    // True moves the time to a boundary at or after it, false to one at or before it; a time on a
    // line stays.
    bool up;
    // Both in samples. The grid is counted from start: with start 1000 and bars of 96000 the lines
    // lie at 1000, 97000 and 193000.
    uint64_t time, start;
    uint32_t quantization;
    float tempo;
    unsigned int rate;
    uint8_t upper, lower;
    // Bit n marks step n of the bar. At 120 and 48000 a step is 12000 samples, so 0x11 marks
    // offsets 0 and 48000.
    uint32_t steps;
    uint64_t expected;
    // The flags whose boundary gave the result: both on a tie, B when no marked step lies inside
    // the bar, 0 when nothing was asked or the grid is unusable.
    uint32_t used;
};

// At 120 and 48000 a quarter note is 48000 * 60 / 120 = 24000 samples, so a 4/4 bar has 96000 and
// a 6/8 bar 6 * 12000 = 72000.
const Case CASES[] = {
    {"bar up past a line", true, 96001, 0, B, 120, 48000, 4, 4, 0, 192000, B},
    {"bar up on a line", true, 96000, 0, B, 120, 48000, 4, 4, 0, 96000, B},
    {"bar down", false, 96001, 0, B, 120, 48000, 4, 4, 0, 96000, B},
    {"bar down in the first bar", false, 95999, 0, B, 120, 48000, 4, 4, 0, 0, B},
    {"bar from a start", true, 1000 + 96001, 1000, B, 120, 48000, 4, 4, 0, 1000 + 192000, B},
    {"time before start, bar", true, 500, 1000, B, 120, 48000, 4, 4, 0, 1000, B},
    {"step 4 of 0x11", true, 1, 0, S, 120, 48000, 4, 4, 0x11, 48000, S},
    {"step on a marked step", true, 48000, 0, S, 120, 48000, 4, 4, 0x11, 48000, S},
    {"step into the next bar", true, 50000, 0, S, 120, 48000, 4, 4, 0x11, 96000, S},
    {"step down in the bar", false, 50000, 0, S, 120, 48000, 4, 4, 0x11, 48000, S},
    {"step down from the next bar", false, 100000, 0, S, 120, 48000, 4, 4, 0x11, 96000, S},
    {"step down before any marked step", false, 100000, 0, S, 120, 48000, 4, 4, 0x80, 84000, S},
    {"no step inside the bar falls back to the bar", true, 1, 0, S, 120, 48000, 4, 4, 0x100, 96000, B},
    {"step and bar tie on the line", true, 1, 0, S | B, 120, 48000, 4, 4, 0x01, 96000, S | B},
    {"step before the bar wins", true, 1, 0, S | B, 120, 48000, 4, 4, 0x11, 48000, S},
    {"immediate alone", true, 12345, 0, I, 120, 48000, 4, 4, 0, 12345, I},
    {"immediate before start", true, 500, 1000, I, 120, 48000, 4, 4, 0, 500, I},
    {"immediate beats a later bar", true, 50000, 0, I | B, 120, 48000, 4, 4, 0, 50000, I},
    {"immediate and bar tie", true, 96000, 0, I | B, 120, 48000, 4, 4, 0, 96000, I | B},
    {"before start the bar wins over immediate", true, 500, 1000, I | B, 120, 48000, 4, 4, 0, 1000, B},
    {"nothing asked", true, 777, 0, 0, 120, 48000, 4, 4, 0, 777, 0},
    {"nothing asked before start", true, 777, 1000, 0, 120, 48000, 4, 4, 0, 1000, 0},
    {"6/8 bar", true, 1, 0, B, 120, 48000, 6, 8, 0, 72000, B},
    {"6/8 step 3", true, 1, 0, S, 120, 48000, 6, 8, 0x08, 36000, S},
    {"6/8 step outside the bar mask", true, 1, 0, S, 120, 48000, 6, 8, 0x40, 72000, B},
    {"7/8 bar", true, 1, 0, B, 120, 48000, 7, 8, 0, 84000, B},
    {"3/4 at 90 and 44100", true, 88201, 0, B, 90, 44100, 3, 4, 0, 176400, B},
    {"3/4 step 2", true, 1, 0, S, 90, 44100, 3, 4, 0x04, 29400, S},
    // Grids the arithmetic cannot divide by leave the time alone.
    {"beat unit 0", true, 5000, 0, B, 120, 48000, 4, 0, 0, 5000, 0},
    {"beats per bar 0", true, 5000, 0, B | S, 120, 48000, 0, 4, 1, 5000, 0},
    {"tempo 0", true, 5000, 0, B, 0, 48000, 4, 4, 0, 5000, 0},
    {"negative tempo", true, 5000, 0, S, -120, 48000, 4, 4, 1, 5000, 0},
    {"rate 0", true, 5000, 0, B, 120, 0, 4, 4, 0, 5000, 0},
    {"bar shorter than a sample", true, 5000, 0, B, 1e9f, 8000, 4, 4, 0, 5000, 0},
};

} // namespace

TEST(Quantize, TimesMoveOntoTheBoundariesTheQuantisationAllows)
{
    for (const Case &c : CASES)
    {
        Segment::TimeSignature sig = {c.upper, c.lower};
        // Starts from a value no row expects, so a row with 0 proves that quantizeTime wrote it.
        Quantization used(0xFF);
        uint64_t got = Segment::quantizeTime(c.up, c.time, Quantization(c.quantization), c.start, c.tempo, c.rate,
                                             sig, c.steps, &used);
        EXPECT_EQ(c.expected, got) << c.what;
        EXPECT_EQ(c.used, used.bits()) << c.what;
        // Without a used pointer the answer is the same.
        EXPECT_EQ(got, Segment::quantizeTime(c.up, c.time, Quantization(c.quantization), c.start, c.tempo, c.rate,
                                             sig, c.steps, nullptr))
            << c.what;
    }
    Segment::TimeSignature sig = {4, 4};
    // NaN fails every ordered comparison, so a plain test for tempo <= 0 would let it through.
    EXPECT_EQ(5000u, Segment::quantizeTime(true, 5000, Quantization(B), 0, NAN, 48000, sig, 0, nullptr));
}

// Only step and bar exist in both types: AT_END is dropped on the way to Quantization, IMMEDIATE
// on the way back.
TEST(Quantize, StepAndBarCrossBetweenTheFlagSetsTheLastBitNever)
{
    TransitionType t(TransitionType::AT_STEP | TransitionType::AT_BAR | TransitionType::AT_END);
    Quantization q(t);
    EXPECT_EQ(S | B, q.bits());
    Quantization all(S | B | I);
    EXPECT_EQ(TransitionType::AT_STEP | TransitionType::AT_BAR, TransitionType(all).bits());
    // Each setter changes its own bit alone, so the step bit is still set afterwards.
    q.setBar(false);
    q.setImmediate(true);
    EXPECT_TRUE(q.isStep());
    EXPECT_FALSE(q.isBar());
    EXPECT_TRUE(q.isImmediate());
    Transition none;
    EXPECT_EQ(0u, none.type.bits());
    EXPECT_EQ(0u, none.time);
}
