// The music engine's states and its beat clock: the theme stack (ten
// deep, pops in any order), the cue table, the secondary state, bar and
// beat numbers and the crossfade length; and bad input met while music
// plays: cues that name nothing, prompts released twice, a bank that fails
// under the music, chains of zero-length segments.
#include "music_play_fixture.h"

#include "music/kwav_beatclock.h"
#include "music/kwav_musicengine.h"
#include "music/kwav_musicstates.h"
#include "music/kwav_musicsystemi.h"
#include "music/kwav_musictimeline.h"
#include "music/kwav_playbackhelperi.h"

#include <unistd.h>

using namespace KWAV;
using namespace KweTest;
using namespace MusicPlayTest;

namespace
{

TEST(MusicStates, TheThemeStackHoldsTenAndPopsInAnyOrder)
{
    MusicStatePrimary state;
    ASSERT_EQ(KWAV_OK, state.init(10));
    uint32_t ids[11];
    for (uint32_t i = 0; i < 11; i++)
        ASSERT_EQ(KWAV_OK, state.pushTheme(100 + i, &ids[i]));
    EXPECT_EQ(0u, ids[10]);
    EXPECT_EQ(109u, state.getCurrentTheme());
    EXPECT_EQ(10u, state.getThemeCount());
    // Popping an older entry leaves the newer current; the newest uncovers
    // the one below.
    EXPECT_EQ(KWAV_OK, state.popTheme(ids[3]));
    EXPECT_EQ(109u, state.getCurrentTheme());
    EXPECT_EQ(KWAV_OK, state.popTheme(ids[9]));
    EXPECT_EQ(108u, state.getCurrentTheme());
    EXPECT_EQ(KWAV_OK, state.popTheme(12345));
    EXPECT_EQ(8u, state.getThemeCount());
    // Stack ids go on after a reset.
    ASSERT_EQ(KWAV_OK, state.reset());
    uint32_t next = 0;
    state.pushTheme(7, &next);
    EXPECT_EQ(ids[9] + 1, next);
    EXPECT_EQ(1u, state.getSceneId());
    state.release();
}

TEST(MusicStates, CueCountsAndTheSecondaryState)
{
    MusicStatePrimary primary;
    ASSERT_EQ(KWAV_OK, primary.init(10));
    primary.decrementCue(5); // never counted: nothing is made
    EXPECT_FALSE(primary.isCueActive(5));
    primary.incrementCue(5);
    primary.incrementCue(5);
    primary.decrementCue(5);
    EXPECT_TRUE(primary.isCueActive(5));
    EXPECT_EQ(1, primary.getCueCount(5));
    MusicStateSecondary secondary(&primary);
    EXPECT_TRUE(secondary.isCueActive(5));
    EXPECT_EQ(1u, secondary.getSceneId());
    uint32_t id = 0;
    secondary.pushTheme(100, &id);
    secondary.pushTheme(101, &id);
    EXPECT_EQ(101u, id);
    secondary.popTheme(100);
    EXPECT_EQ(101u, secondary.getCurrentTheme());
    secondary.popTheme(101);
    EXPECT_EQ(0u, secondary.getCurrentTheme());
    primary.reset();
    EXPECT_FALSE(primary.isCueActive(5));
    MusicStateSecondary orphan;
    EXPECT_FALSE(orphan.isCueActive(5));
    EXPECT_EQ(0u, orphan.getSceneId());
    primary.release();
}

TEST(MusicStates, BarAndBeatOfTheBeatClock)
{
    BeatClock clock;
    uint32_t bar = 9, beat = 9;
    clock.getBarAndBeat(1000, &bar, &beat);
    EXPECT_EQ(0u, bar + beat);
    EXPECT_EQ(0u, clock.setCrossfadeLength(2000)); // no output rate yet
    clock.signature = {4, 4};
    clock.tempo = 120.0f;
    clock.outputRate = 48000;
    clock.startTime = 1000;
    struct Case
    {
        uint64_t time;
        uint32_t bar, beat;
    } cases[] = {{999, 0, 0}, {1000, 1, 1}, {1000 + 23999, 1, 1}, {1000 + 24000, 1, 2}, {1000 + 96000, 2, 1},
                 {1000 + 96000 + 3 * 24000, 2, 4}};
    for (const Case &c : cases)
    {
        clock.getBarAndBeat(c.time, &bar, &beat);
        EXPECT_EQ(c.bar, bar) << c.time;
        EXPECT_EQ(c.beat, beat) << c.time;
    }
    // An eighth-note beat doubles the beat rate.
    clock.signature = {6, 8};
    clock.getBarAndBeat(1000 + 12000, &bar, &beat);
    EXPECT_EQ(2u, beat);
    EXPECT_EQ(96000u, clock.setCrossfadeLength(2000));
    // A tempo that makes no beat gives 0, 0 instead of a division by zero.
    clock.tempo = 0.0f;
    clock.getBarAndBeat(5000, &bar, &beat);
    EXPECT_EQ(0u, bar + beat);
    EXPECT_EQ(5000u, clock.quantizeStartTime(5000, 1));
    clock.reset();
    EXPECT_EQ(0u, clock.outputRate);
}

TEST(MusicStates, TimelineCountersQueueRingAndFadeFractions)
{
    CoreTimeline timeline;
    timeline.init(7);
    int a = 0, b = 0;
    EXPECT_EQ(0u, timeline.getOffset(5000)); // not running
    timeline.startInstance(1000, &a);
    timeline.startInstance(9000, &b); // the start time stays the first's
    EXPECT_EQ(4000u, timeline.getOffset(5000));
    EXPECT_EQ(0u, timeline.getOffset(500));
    timeline.shift(100, &b); // only the instigator moves the timeline
    EXPECT_EQ(4000u, timeline.getOffset(5000));
    timeline.shift(100, &a);
    EXPECT_EQ(3900u, timeline.getOffset(5000));
    timeline.endInstance(&a);
    timeline.endInstance(&b);
    timeline.endInstance(&b); // never below 0
    EXPECT_EQ(0, timeline.mInstanceCount);
    EXPECT_EQ(0u, timeline.getOffset(5000));

    SegmentQueue queue;
    ASSERT_EQ(KWAV_OK, queue.init(10));
    CoreSegment segments[11];
    for (int i = 0; i < 10; i++)
        EXPECT_TRUE(queue.push(&segments[i]));
    EXPECT_FALSE(queue.push(&segments[10]));
    Segment *out = nullptr;
    queue.popBack(&out);
    EXPECT_EQ(&segments[9], out);
    queue.popFront(&out);
    EXPECT_EQ(&segments[0], out);
    EXPECT_TRUE(queue.push(&segments[10]));
    EXPECT_TRUE(queue.push(&segments[9]));
    EXPECT_FALSE(queue.push(&segments[0]));
    queue.clear();
    queue.popFront(&out);
    EXPECT_EQ(nullptr, out);
    queue.release();

    struct Case
    {
        uint64_t t, start, length;
        float f;
    } cases[] = {{500, 0, 100, 0.0f}, {50, 100, 100, 0.0f}, {150, 100, 100, 0.5f}, {900, 100, 100, 1.0f},
                 {100, 100, 0, 1.0f}};
    for (const Case &c : cases)
        EXPECT_EQ(c.f, PlaybackHelperI::getFadeFraction(c.t, c.start, c.length)) << c.t << " " << c.start;
}

class MusicPlayBadInput_ : public MusicWorld
{
protected:
    MusicEngine *engine() const { return static_cast<MusicSystemI *>(mMusic)->getEngine(); }
};

// The scheduling window of every player comes from the mixer's advanced
// settings: 500 ms at 48 kHz schedule 24000 frames ahead, with 0.1 s of
// look-ahead beyond; the start latency is two DSP buffers.
TEST_F(MusicPlayBadInput_, TheSchedulingDelayComesFromTheAdvancedSettings)
{
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    KWAV_ADVANCEDSETTINGS advanced = {};
    advanced.cbsize = sizeof(advanced);
    ASSERT_EQ(KWAV_OK, low->getAdvancedSettings(&advanced));
    EXPECT_EQ(100u, advanced.musicSchedulingDelayMs);
    advanced.musicSchedulingDelayMs = 500;
    ASSERT_EQ(KWAV_OK, low->setAdvancedSettings(&advanced));
    MusicDesc m;
    m.themes = {themeOf(100, {200})};
    m.segments = {segmentOf(200, 100, 1.0f, 0)};
    m.linkLists = {{200, {}}};
    loadMusic(m);
    PlaybackHelperI *helper = engine()->getEntry(3)->mPlayer->getHelper();
    EXPECT_EQ(24000u, helper->getScheduleDelay());
    EXPECT_EQ(4800u, helper->getLookAhead());
    EXPECT_EQ(START_LATENCY, helper->getStartLatency());
    EXPECT_EQ(72000u, helper->secondsToSamples(1.5f));
    EXPECT_FLOAT_EQ(0.5f, helper->samplesToSeconds(24000));
}

MusicDesc simple()
{
    MusicDesc m;
    m.cues = {{1, "go"}, {2, "nothing"}};
    m.themes = {themeOf(100, {200})};
    m.segments = {segmentOf(200, 100, 1.0f, 0), segmentOf(201, 100, 1.0f, 1)};
    m.links = {linkOf(300, 201, 4)};
    m.linkLists = {{200, {300}}};
    return m;
}

TEST_F(MusicPlayBadInput_, ACueThatNamesNothingStartsNothing)
{
    loadMusic(simple());
    // Cue 2 is known but mapped to no theme; 99 is not known at all.
    EXPECT_EQ(KWAV_OK, music()->promptCue(2));
    EXPECT_EQ(0, engine()->getPrimaryState()->getCueCount(2));
    MusicPrompt *prompt = (MusicPrompt *)&prompt;
    EXPECT_EQ(KWAV_ERR_NO_SUCH_MUSIC_ITEM, music()->prepareCue(99, &prompt));
    EXPECT_EQ(nullptr, prompt);
    ASSERT_EQ(KWAV_OK, music()->prepareCue(2, &prompt));
    EXPECT_EQ(KWAV_OK, prompt->begin());
    EXPECT_EQ(KWAV_OK, prompt->begin()); // counted once
    EXPECT_EQ(1, engine()->getPrimaryState()->getCueCount(2));
    EXPECT_EQ(KWAV_OK, prompt->end());
    EXPECT_EQ(KWAV_OK, prompt->end());
    EXPECT_EQ(0, engine()->getPrimaryState()->getCueCount(2));
    run(20);
    EXPECT_EQ(0u, firstAt(LEVEL[0]));
    EXPECT_FALSE(engine()->getEntry(0)->mPlayer->isActive());
    EXPECT_EQ(KWAV_OK, prompt->release());
}

TEST_F(MusicPlayBadInput_, APromptReleasedTwiceAnswersBadHandleAndIsReusedSafely)
{
    loadMusic(simple());
    MusicPrompt *prompt = nullptr;
    ASSERT_EQ(KWAV_OK, music()->prepareCue(1, &prompt));
    EXPECT_EQ(KWAV_OK, prompt->release());
    EXPECT_EQ(KWAV_ERR_BAD_HANDLE, prompt->release());
    EXPECT_EQ(KWAV_ERR_BAD_HANDLE, prompt->begin());
    bool active = true;
    EXPECT_EQ(KWAV_ERR_BAD_HANDLE, prompt->isActive(&active));
    MusicPrompt *again = nullptr;
    ASSERT_EQ(KWAV_OK, music()->prepareCue(1, &again));
    EXPECT_EQ(prompt, again);
    EXPECT_EQ(KWAV_OK, again->isActive(&active));
    EXPECT_FALSE(active);
    // A prompt that outlives the music data answers 93.
    ASSERT_EQ(KWAV_OK, again->begin());
    ASSERT_EQ(KWAV_OK, f.sys->unload());
    EXPECT_EQ(KWAV_OK, again->end()); // the unload ended it
    EXPECT_EQ(KWAV_ERR_NO_MUSIC_DATA, again->begin());
    EXPECT_EQ(KWAV_OK, again->release());
}

TEST_F(MusicPlayBadInput_, ABankThatFailsUnderTheMusicLeavesItsSegmentSilent)
{
    loadMusic(simple());
    // The samples are freed and the bank file goes away: the next
    // segment's sample cannot load.
    ASSERT_EQ(KWAV_OK, music()->freeSoundData(true));
    ASSERT_EQ(0, unlink((folder + "/music.kwb").c_str()));
    EventTest::LogCapture log;
    uint64_t a = dspClock() + START_LATENCY;
    EXPECT_EQ(KWAV_OK, music()->promptCue(1));
    // The bank's load fails on the loading thread, in its own time.
    for (int i = 0; i < 5000 && (i < 400 || engine()->getEntry(0)->mPlayer->isActive()); i++)
    {
        clock.now += 10;
        f.sys->update();
        usleep(500);
    }
    // Nothing sounded, the music went on to its end and stopped.
    EXPECT_EQ(0u, firstAt(LEVEL[0], a));
    EXPECT_EQ(0u, firstAt(LEVEL[1], a));
    EXPECT_FALSE(engine()->getEntry(0)->mPlayer->isActive());
    EXPECT_TRUE(log.contains("did not load"));
    EXPECT_EQ(KWAV_OK, f.sys->update());
}

TEST_F(MusicPlayBadInput_, AChainOfZeroLengthSegmentsIsCutOff)
{
    MusicDesc m;
    m.themes = {themeOf(100, {200})};
    // 200 -> 201 -> ... -> 214, all of length 0, the last linking back.
    for (uint32_t i = 0; i < 15; i++)
    {
        m.segments.push_back(segmentOf(200 + i, 100, 0.0f, 0));
        m.links.push_back(linkOf(300 + i, 200 + (i + 1) % 15, 4));
        m.linkLists.push_back({200 + i, {300 + i}});
    }
    loadMusic(m);
    EXPECT_EQ(KWAV_OK, music()->promptCue(1));
    run(100);
    EXPECT_EQ(0u, firstAt(LEVEL[0]));
    EXPECT_EQ(KWAV_OK, music()->reset());
    EXPECT_FALSE(engine()->getEntry(0)->mPlayer->isActive());
    run(2);
}

} // namespace
