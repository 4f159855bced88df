// Music heard through the memory output: a prompted cue starts its theme's
// first segment at the start latency after the DSP clock, segments follow
// one another frame-exactly, links with conditions on music parameters pick
// the branch, and theme changes land on the step, the bar or the segment end.
#include "music_play_fixture.h"

#include <math.h>

using namespace KWAV;
using namespace KweTest;
using namespace MusicPlayTest;

namespace
{

class MusicPlay_ : public MusicWorld
{
};

// Theme 100: segment 200 (1 s, sample 0) then 201 (0.5 s, sample 1) at
// its end, then nothing.
MusicDesc chainAB()
{
    MusicDesc m;
    m.themes = {themeOf(100, {200})};
    m.segments = {segmentOf(200, 100, 1.0f, 0), segmentOf(201, 100, 0.5f, 1)};
    m.links = {linkOf(300, 201, 4)};
    m.linkLists = {{200, {300}}, {201, {}}};
    return m;
}

TEST_F(MusicPlay_, APromptedCueStartsItsThemeAtTheStartLatencyAndSegmentsFollowGaplessly)
{
    loadMusic(chainAB());
    run(3);
    uint64_t prompted = dspClock();
    ASSERT_EQ(KWAV_OK, music()->promptCue(1));
    runTo(prompted + 2 * RATE);
    uint64_t a = prompted + START_LATENCY;
    EXPECT_EQ(0.0f, at(a - 1));
    EXPECT_EQ(a, firstAt(LEVEL[0]));
    EXPECT_FLOAT_EQ(LEVEL[0], at(a + RATE - 1));
    EXPECT_FLOAT_EQ(LEVEL[1], at(a + RATE));
    EXPECT_EQ(a + RATE, firstAt(LEVEL[1]));
    EXPECT_FLOAT_EQ(LEVEL[1], at(a + RATE + RATE / 2 - 1));
    EXPECT_EQ(0.0f, at(a + RATE + RATE / 2));
}

} // namespace

namespace
{

// Segment 200 of theme 100 plays 8 s at a tempo and signature; 201 (sample
// 1) follows at a step, a bar or the end when parameter 10 is above 0.5, and
// 202 (sample 2) at the same boundaries when it lies between 0 and 0.5 (at
// 0, as loaded, neither link holds).
MusicDesc branches(uint32_t transition, float bpm = 120.0f, uint8_t upper = 4, uint8_t lower = 4,
                   uint32_t steps = 0x11, float seconds = 8.0f)
{
    MusicDesc m;
    m.parameters = {10};
    m.parameterNameList = {{10, "intensity"}};
    m.themes = {themeOf(100, {200})};
    m.segments = {segmentOf(200, 100, seconds, 0, bpm, upper, lower, steps), segmentOf(201, 100, 1.0f, 1),
                  segmentOf(202, 100, 1.0f, 2)};
    m.links = {linkOf(300, 201, transition, MusicConditionDesc::parameter(1, 10, 0.5f)),
               linkOf(301, 202, transition, MusicConditionDesc::parameter(5, 10, 0.0f, 0.5f))};
    m.linkLists = {{200, {300, 301}}, {201, {}}, {202, {}}};
    return m;
}

// The first boundary at or after time on a grid of `spacing` frames that
// starts at origin.
uint64_t nextOnGrid(uint64_t time, uint64_t origin, uint64_t spacing)
{
    uint64_t e = time - origin;
    return origin + (e + spacing - 1) / spacing * spacing;
}

TEST_F(MusicPlay_, ALinkConditionOnAMusicParameterPicksTheBranch)
{
    struct Case
    {
        float value;
        float heard;
    } cases[] = {{0.9f, LEVEL[1]}, {0.1f, LEVEL[2]}, {0.3f, LEVEL[2]}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.value);
        if (gEventSystem)
            f.sys->unload();
        loadMusic(branches(4, 120.0f, 4, 4, 0x11, 1.0f));
        ASSERT_EQ(KWAV_OK, music()->setParameterValue(10, c.value));
        uint64_t prompted = dspClock();
        ASSERT_EQ(KWAV_OK, music()->promptCue(1));
        uint64_t a = prompted + START_LATENCY;
        runTo(a + RATE + RATE / 2);
        EXPECT_FLOAT_EQ(LEVEL[0], at(a + RATE - 1));
        EXPECT_FLOAT_EQ(c.heard, at(a + RATE));
    }
}

// A link allowed at steps, at bars or at the end, taken once its condition
// holds: the next segment begins exactly on the first such boundary at or
// after the scheduling time, and the segment before ends on the frame
// before it, for several tempos and time signatures.
TEST_F(MusicPlay_, AChangeQuantisedToTheNextStepBarOrEndLandsOnThatFrame)
{
    struct Case
    {
        const char *name;
        uint32_t transition;
        float bpm;
        uint8_t upper, lower;
        uint32_t steps;
        uint64_t grid; // frames between allowed boundaries
    } cases[] = {
        {"bar 4/4 at 120", 2, 120.0f, 4, 4, 0x11, 96000},
        {"bar 3/4 at 90", 2, 90.0f, 3, 4, 0x01, 96000},
        {"bar 6/8 at 150", 2, 150.0f, 6, 8, 0x01, 57600},
        {"bar 7/8 at 140", 2, 140.0f, 7, 8, 0x01, 72000},
        {"step 4/4 at 120, every quarter", 1, 120.0f, 4, 4, 0x55, 24000},
        {"step 3/4 at 90, every eighth", 1, 90.0f, 3, 4, 0x3F, 16000},
        {"step 6/8 at 150, every eighth", 1, 150.0f, 6, 8, 0x3F, 9600},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        if (gEventSystem)
            f.sys->unload();
        loadMusic(branches(c.transition, c.bpm, c.upper, c.lower, c.steps));
        uint64_t prompted = dspClock();
        ASSERT_EQ(KWAV_OK, music()->promptCue(1));
        uint64_t a = prompted + START_LATENCY;
        runTo(a + 100000);
        // The condition becomes true between two updates.
        ASSERT_EQ(KWAV_OK, music()->setParameterValue(10, 1.0f));
        uint64_t changed = dspClock();
        uint64_t expected = nextOnGrid(changed + SCHEDULE_DELAY, a, c.grid);
        runTo(expected + BLOCK);
        EXPECT_FLOAT_EQ(LEVEL[0], at(expected - 1));
        EXPECT_FLOAT_EQ(LEVEL[1], at(expected));
        EXPECT_EQ(expected, firstAt(LEVEL[1], a));
    }
}

TEST_F(MusicPlay_, AChangeAtTheEndWaitsForTheSegmentsEnd)
{
    loadMusic(branches(4, 120.0f, 4, 4, 0x11, 3.0f));
    uint64_t prompted = dspClock();
    ASSERT_EQ(KWAV_OK, music()->promptCue(1));
    uint64_t a = prompted + START_LATENCY;
    runTo(a + RATE / 2);
    ASSERT_EQ(KWAV_OK, music()->setParameterValue(10, 1.0f));
    runTo(a + 3 * RATE + BLOCK);
    EXPECT_EQ(a + 3 * RATE, firstAt(LEVEL[1], a));
    EXPECT_FLOAT_EQ(LEVEL[0], at(a + 3 * RATE - 1));
}

} // namespace

namespace
{

// Segments of one timeline share its origin: 201 (0.4 s) following 200
// (1 s) on timeline 7 enters at the timeline's position, 1 s modulo 0.4 s
// = 0.2 s into itself, and so sounds only for its last 0.2 s.
TEST_F(MusicPlay_, ASegmentJoiningARunningTimelineEntersAtItsPosition)
{
    MusicDesc m;
    m.timelines = {7};
    m.themes = {themeOf(100, {200})};
    m.segments = {segmentOf(200, 100, 1.0f, 0), segmentOf(201, 100, 0.4f, 1)};
    m.segments[0].timeline = m.segments[1].timeline = 7;
    m.links = {linkOf(300, 201, 4)};
    m.linkLists = {{200, {300}}, {201, {}}};
    loadMusic(m);
    // A segment on a timeline keeps the time it was scheduled at: the
    // scheduling delay after the prompt.
    uint64_t a = dspClock() + SCHEDULE_DELAY;
    ASSERT_EQ(KWAV_OK, music()->promptCue(1));
    runTo(a + 2 * RATE);
    EXPECT_EQ(a, firstAt(LEVEL[0]));
    EXPECT_EQ(a + RATE, firstAt(LEVEL[1], a));
    EXPECT_FLOAT_EQ(LEVEL[1], at(a + RATE + RATE / 5 - 1));
    EXPECT_EQ(0.0f, at(a + RATE + RATE / 5));
}

} // namespace
