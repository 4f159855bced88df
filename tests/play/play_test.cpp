// Simple events played through the memory output: levels, pitch, fades,
// stops, spawning, callbacks and their order.
#include "play_fixture.h"
#include "kwavlo_analysis.h"
#include "kwav.hpp"
#include "project/kwav_eventcategoryi.h"
#include "kwb_writer.h"

#include <math.h>

using namespace KWAV;
using namespace PlayTest;
using KWAVTest::rms;
using KWAVTest::zeroCrossingFrequency;

namespace
{

class Play : public PlayFixture
{
};

// The RMS of a full-scale sine, about 0.707. With a centred gain of 1, the threshold at the end of
// the first test is 0.707 * 0.3 = 0.212.
const double SINE_RMS = 1.0 / sqrt(2.0);

// Stereo pan law of the mixer: a centred source reaches each side at this
// gain; the levels below are measured relative to a plain oscillator.
double centredGain()
{
    return 1.0;
}

} // namespace

TEST_F(Play, LoopingOscillatorPlaysAtTheEventsVolumeAndPitch)
{
    // Twelve semitones up double 440 Hz to 880, and one octave down halves it to 220. The first
    // case has volume 1 and supplies the reference level for the others.
    struct Case
    {
        float volume;
        float pitch;
        KWAV_EVENT_PITCHUNITS units;
        double hz;
    } cases[] = {
        { 1.0f, 0, KWAV_EVENT_PITCHUNITS_RAW, 440 },
        { 0.5f, 0, KWAV_EVENT_PITCHUNITS_RAW, 440 },
        { 1.0f, 12, KWAV_EVENT_PITCHUNITS_SEMITONES, 880 },
        { 0.25f, -1, KWAV_EVENT_PITCHUNITS_OCTAVES, 220 },
    };
    makeTemplate(false);
    double reference = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.hz);
        // The same instance serves all four cases; instance() resets it from the template, so
        // volume and pitch of the previous case do not carry over.
        EventI *e = instance();
        ASSERT_EQ(e->setVolume(c.volume), KWAV_OK);
        ASSERT_EQ(e->setPitch(c.pitch, c.units), KWAV_OK);
        ASSERT_EQ(e->start(), KWAV_OK);
        // Three updates pass before measuring, so the start is left out. The next twenty give 9600
        // samples, 0.2 s, or 88 periods at 440 Hz.
        run(3);
        clearOutput();
        run(20);
        std::vector<float> out = left();
        double level = rms(out, 0, out.size());
        if (reference == 0)
            reference = level / c.volume;
        EXPECT_NEAR(level, reference * c.volume, reference * 0.02);
        EXPECT_NEAR(zeroCrossingFrequency(out, RATE, 0, out.size()), c.hz, 2.0);
        unsigned int state = 0;
        EXPECT_EQ(e->getState(&state), KWAV_OK);
        EXPECT_EQ(state, (unsigned)(KWAV_EVENT_STATE_PLAYING | KWAV_EVENT_STATE_CHANNELS_ACTIVE));
        ASSERT_EQ(e->stop(true), KWAV_OK);
        run(2);
        clearOutput();
        run(3);
        out = left();
        EXPECT_LT(KWAVTest::peak(out, 0, out.size()), 1e-6f) << "silent after an immediate stop";
        EXPECT_EQ(e->getState(&state), KWAV_OK);
        EXPECT_EQ(state, (unsigned)KWAV_EVENT_STATE_DATA_READY);
    }
    EXPECT_GT(reference, SINE_RMS * centredGain() * 0.3);
}

TEST_F(Play, StartAndStopRaiseTheirCallbacksInOrder)
{
    makeTemplate(false);
    EventI *e = instance();
    listen(e);
    ASSERT_EQ(e->start(), KWAV_OK);
    // STARTING, then SOUND_STARTED (definition name, entry 0) inside start.
    ASSERT_EQ(heardTypes(), (std::vector<int>{ 9, 1 }));
    EXPECT_EQ(heard[1].name, "osc");
    EXPECT_EQ(heard[1].param2, 0);
    run(5);
    heard.clear();
    ASSERT_EQ(e->stop(true), KWAV_OK);
    // STOPPED before the looping sound reports its end.
    EXPECT_EQ(heardTypes(), (std::vector<int>{ 4, 2 }));
    EXPECT_EQ(heard[1].name, "osc");
    heard.clear();
    EXPECT_EQ(e->stop(true), KWAV_OK);
    EXPECT_TRUE(heard.empty()) << "a stopped event stops silently";
    EXPECT_EQ(tmpl->start(), KWAV_ERR_INFO_ONLY_EVENT);
    EXPECT_EQ(tmpl->stop(true), KWAV_ERR_INFO_ONLY_EVENT);
}

// Ends the event from within its own start(). start() must still return KWAV_OK, with the event no
// longer playing, so whatever it does after the callback has to cope with an event that is already
// stopped.
TEST_F(Play, StopInsideTheSoundStartedCallbackEndsTheEventCleanly)
{
    makeTemplate(false);
    EventI *e = instance();
    listen(e);
    bool inCallbackDuringStop = false;
    reactTo = KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED;
    // Runs once, from record(), on the first SOUND_STARTED. The nested stop() raises callbacks of
    // its own, and their return must not clear INCALLBACK while the outer callback is still
    // running.
    reaction = [&](EventI *ev) {
        EXPECT_EQ(ev->stop(true), KWAV_OK);
        // The nested STOPPED callback has returned: the outer one still runs.
        inCallbackDuringStop = (ev->getFlags() & KWAV_EVENTFLAG_INCALLBACK) != 0;
    };
    ASSERT_EQ(e->start(), KWAV_OK);
    EXPECT_TRUE(inCallbackDuringStop);
    EXPECT_FALSE(e->getFlags() & KWAV_EVENTFLAG_INCALLBACK);
    EXPECT_FALSE(e->getFlags() & KWAV_EVENTFLAG_PLAYING);
    // The looping sound had its channel: its end is reported after STOPPED.
    EXPECT_EQ(heardTypes(), (std::vector<int>{ 9, 1, 4, 2 }));
    clearOutput();
    run(5);
    std::vector<float> out = left();
    EXPECT_LT(KWAVTest::peak(out, 0, out.size()), 1e-6f);
}

TEST_F(Play, FadeInRisesAndFadeOutEndsTheEventWithItsCallback)
{
    makeTemplate(false);
    EventI *e = instance();
    e->mFadeInTime = 200;
    e->mFadeOutTime = 200;
    listen(e);
    clearOutput();
    ASSERT_EQ(e->start(), KWAV_OK);
    // A 200 ms fade takes 20 updates, so blocks 25 to 29 lie past it and give the steady level.
    run(30);
    std::vector<float> out = left();
    const size_t block = BLOCK;
    double steady = rms(out, 25 * block, 5 * block);
    ASSERT_GT(steady, 0.1);
    // The level follows the fade, one update behind: about a quarter, a half
    // and three quarters of the way.
    for (int k = 1; k <= 3; k++)
    {
        // Blocks 6, 11 and 16 are read for 50, 100 and 150 ms: the extra 1 is the update by which
        // the level lags behind the fade.
        double level = rms(out, (size_t)(5 * k + 1) * block, block) / steady;
        EXPECT_NEAR(level, 0.25 * k, 0.08) << "at " << 50 * k << " ms";
    }
    heard.clear();
    ASSERT_EQ(e->stop(false), KWAV_OK);
    EXPECT_TRUE(e->getFlags() & KWAV_EVENTFLAG_FADING_OUT);
    EXPECT_TRUE(heard.empty()) << "no callback until the fade is over";
    clearOutput();
    // Twenty-five updates outlast the 20 of the fade-out, so by now the event has stopped, its two
    // callbacks have arrived, and block 23 must be silent.
    run(25);
    EXPECT_FALSE(e->getFlags() & KWAV_EVENTFLAG_PLAYING);
    EXPECT_EQ(heardTypes(), (std::vector<int>{ 4, 2 }));
    out = left();
    double start = rms(out, 0, block), middle = rms(out, 10 * block, block);
    EXPECT_GT(start, 0.8 * steady);
    EXPECT_NEAR(middle, 0.5 * steady, 0.1 * steady);
    EXPECT_LT(rms(out, 23 * block, block), 1e-6);
}

TEST_F(Play, AStopDuringAFadeInFadesOutFromTheLevelReached)
{
    makeTemplate(false);
    EventI *e = instance();
    e->mFadeInTime = 1000;
    e->mFadeOutTime = 1000;
    ASSERT_EQ(e->start(), KWAV_OK);
    run(25); // 250 ms of the fade-in
    ASSERT_EQ(e->stop(false), KWAV_OK);
    // A quarter of the 1000 ms fade-in has passed, so the level is at a quarter and the fade-out
    // has a quarter of its own 1000 ms left, 250. Fading for the full time would mean jumping to
    // full level first.
    EXPECT_EQ(e->getFadeRemaining(), 250);
    EXPECT_TRUE(e->getFlags() & KWAV_EVENTFLAG_FADING_OUT);
    EXPECT_FALSE(e->getFlags() & KWAV_EVENTFLAG_FADING_IN);
    // An idle event with fade times stops at once: nothing to fade.
    EventI *idle = instance(1);
    EXPECT_EQ(idle->stop(false), KWAV_OK);
    EXPECT_EQ(idle->getFadeRemaining(), 0);
}

TEST_F(Play, PausedEventsAreSilentAndKeepTheirPlayPosition)
{
    makeTemplate(false);
    EventI *e = instance();
    ASSERT_EQ(e->start(), KWAV_OK);
    run(10);
    ASSERT_EQ(e->setPaused(true), KWAV_OK);
    uint64_t position = e->mPlayPosition;
    clearOutput();
    run(10);
    std::vector<float> out = left();
    // The first block after pausing is left out, as the change may still be heard in it; the other
    // nine must be silent.
    EXPECT_LT(KWAVTest::peak(out, BLOCK, out.size() - BLOCK), 1e-6f);
    EXPECT_EQ(e->mPlayPosition, position);
    ASSERT_EQ(e->setPaused(false), KWAV_OK);
    ASSERT_EQ(e->setMute(true), KWAV_OK);
    clearOutput();
    run(5);
    out = left();
    EXPECT_LT(KWAVTest::peak(out, BLOCK, out.size() - BLOCK), 1e-6f) << "muted";
    unsigned int state = 0;
    e->getState(&state);
    EXPECT_TRUE(state & KWAV_EVENT_STATE_CHANNELS_ACTIVE) << "a muted event still plays";
    // Muting silences the event without holding it: the position moves on, unlike during the
    // pause.
    EXPECT_GT(e->mPlayPosition, position);
}

// Each copy adds one oscillator: the level steps up at each onset.
class Spawning : public PlayFixture
{
protected:
    void expectOnsets(int maxSpawned, int maxTotal, int onsets)
    {
        // The properties must be in place before makeTemplate(), because binding decides from them
        // whether the template ends by itself. A maxTotal of 0 sets no total limit: the first of
        // the two tests below passes it and expects three copies.
        properties.maxSpawned = maxSpawned;
        properties.spawnTimeMin = properties.spawnTimeMax = 100;
        properties.maxSpawns = (uint16_t)maxTotal;
        // 400 Hz fits four whole periods in a block: copies starting on block
        // boundaries are in phase, so each one adds the same level.
        makeTemplate(true, 400.0f, 1);
        EventI *e = instance();
        EXPECT_FALSE(tmpl->getFlags() & KWAV_EVENTFLAG_ONESHOT) << "a spawning sound does not end by itself";
        clearOutput();
        ASSERT_EQ(e->start(), KWAV_OK);
        // Forty updates cover four intervals of 100 ms. Levels are read from blocks 5, 15, 25 and
        // 35, two blocks each, about halfway between possible onsets.
        run(40);
        std::vector<float> out = left();
        std::vector<double> levels;
        for (int k = 0; k < 4; k++)
            levels.push_back(rms(out, (size_t)(k * 10 + 5) * BLOCK, 2 * BLOCK));
        // Equal copies in phase raise the level by factors of 2, then 1.5, then 4/3, all above
        // 1.2, while a window without a new onset stays near 1. A copy too many would therefore be
        // counted as well.
        int steps = levels[0] > 1e-3 ? 1 : 0;
        for (int k = 1; k < 4; k++)
            if (levels[k] > levels[k - 1] * 1.2)
                steps++;
        EXPECT_EQ(steps, onsets);
        EventSound *sound = static_cast<EventImplSimple *>(e->getEventImpl())->getSound();
        EXPECT_EQ(sound->m_totalspawns, onsets);
        EXPECT_EQ(sound->m_activespawns, onsets);
        e->stop(true);
    }
};

TEST_F(Spawning, CopiesStartEveryIntervalUpToTheSimultaneousLimit)
{
    // Onsets fall at 0, 100 and 200 ms. A fourth at 300 ms is held back because three copies are
    // still sounding, as an oscillator does not end by itself.
    expectOnsets(3, 0, 3);
}

TEST_F(Spawning, TheTotalLimitStopsFurtherCopies)
{
    // Three copies could sound together, but the total of 2 is reached at 100 ms, so the level
    // stays put at 200 and 300 ms.
    expectOnsets(3, 2, 2);
}

TEST_F(Play, OneShotWithoutIntervalPlaysOnceAndReportsItsCopy)
{
    makeTemplate(true);
    EventI *e = instance();
    EXPECT_TRUE(tmpl->getFlags() & KWAV_EVENTFLAG_ONESHOT) << "binding marks an event that ends by itself";
    unsigned int ends = 0;
    EXPECT_EQ(tmpl->getEventImpl()->getEndsByItself(&ends), KWAV_OK);
    EXPECT_EQ(ends, 1u);
    listen(e);
    ASSERT_EQ(e->start(), KWAV_OK);
    run(10);
    EventSound *sound = static_cast<EventImplSimple *>(e->getEventImpl())->getSound();
    EXPECT_EQ(sound->m_totalspawns, 1) << "one play per start";
    EXPECT_EQ(sound->m_activespawns, 1);
    // The copy's channel ends (an oscillator never does by itself: stop it
    // as the low-level library would at the end of a sample).
    EventSound *copy = (EventSound *)sound->getSpawnedHead()->getNext();
    // The first node behind the list head is the one copy that was made. Its channel is stopped
    // directly, not the event, so the event has to notice the end during its updates.
    ASSERT_NE(copy->m_channel, nullptr);
    copy->m_channel->stop();
    heard.clear();
    run(2);
    // The update that finds the copy ended reports it; the next stops the
    // event, which ends by itself.
    EXPECT_EQ(heardTypes(), (std::vector<int>{ 2, 4 }));
    EXPECT_FALSE(e->getFlags() & KWAV_EVENTFLAG_PLAYING);
}

TEST_F(Play, VolumeRandomizationDrawsAFreshFactorEachTime)
{
    makeTemplate(false);
    EventI *e = instance();
    ASSERT_EQ(e->start(), KWAV_OK);
    e->setVolumeRandomization(0.5f);
    float a = 0, b = 0;
    // A randomization of 0.5 scales by a factor between 0.5 and 1, so 0.8 lands between 0.4 and
    // 0.8. The second call sets the same volume and still has to draw anew.
    ASSERT_EQ(e->setVolume(0.8f), KWAV_OK);
    // The first change away from the neutral volume gives the event its group.
    ChannelGroup *group = e->getChannelGroupInternal();
    ASSERT_NE(group, nullptr);
    group->getVolume(&a);
    ASSERT_EQ(e->setVolume(0.8f), KWAV_OK);
    group->getVolume(&b);
    EXPECT_NE(a, b);
    for (float v : { a, b })
    {
        EXPECT_GE(v, 0.4f - 1e-6f);
        EXPECT_LE(v, 0.8f + 1e-6f);
    }
    // 1.5 is clamped to 1, and getVolume() returns the host's value without the random factor,
    // although randomization is still on.
    EXPECT_EQ(e->setVolume(1.5f), KWAV_OK);
    float host = 0;
    e->getVolume(&host);
    EXPECT_EQ(host, 1.0f);
}

TEST_F(Play, A3DEventFallsOffWithDistanceAndItsAudibilityAgrees)
{
    makeTemplate(false);
    double levels[2] = {};
    float audibility[2] = {};
    // With inverse roll-off and full level at distance 1, ten times the distance gives a tenth of
    // the level, so the audibilities must be 1.0 and 0.1.
    const float distances[2] = { 1.0f, 10.0f };
    for (int k = 0; k < 2; k++)
    {
        EventI *e = instance(k);
        e->mMode = KWAV_3D | KWAV_3D_LOGROLLOFF;
        KWAV_VECTOR at = { 0, 0, distances[k] };
        ASSERT_EQ(e->set3DAttributes(&at, nullptr, nullptr), KWAV_OK);
        ASSERT_EQ(e->start(), KWAV_OK);
        run(3);
        clearOutput();
        run(10);
        std::vector<float> out = left();
        levels[k] = KWAVTest::rms(out, 0, out.size());
        EXPECT_EQ(e->getAudibility(&audibility[k]), KWAV_OK);
        // Stopped and run on for two updates, so that the near event's tail does not add to the
        // level of the far one.
        e->stop(true);
        run(2);
    }
    ASSERT_GT(levels[0], 0.01);
    EXPECT_NEAR(levels[1] / levels[0], 0.1, 0.02) << "inverse distance beyond the minimum distance";
    EXPECT_NEAR(audibility[0], 1.0f, 1e-4f);
    EXPECT_NEAR(audibility[1], 0.1f, 1e-4f);
}

// A host sound shorter than a millisecond: its length in milliseconds is 0,
// and a start offset into it must not divide by that length.
struct SuppliedSound
{
    Sound *sound = nullptr;
    std::vector<int> types;
    void *released = nullptr;
};

// For the create request p2 points at the place where the sound is to be stored; for the release
// request p2 is the sound itself. types keeps the whole sequence, which the test checks by
// position.
static KWAV_RESULT supplyShortSound(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *, void *p2, void *self)
{
    SuppliedSound *s = static_cast<SuppliedSound *>(self);
    s->types.push_back((int)type);
    if (type == KWAV_EVENT_CALLBACKTYPE_SOUND_CREATE_REQUEST)
        *(void **)p2 = s->sound;
    if (type == KWAV_EVENT_CALLBACKTYPE_SOUND_RELEASE_REQUEST)
        s->released = p2;
    return KWAV_OK;
}

TEST_F(Play, AStartOffsetIntoASoundWithoutLengthStartsItFromTheBeginning)
{
    entries[0].type = SOUNDDEF_ENTRY_PROGRAMMER;
    makeTemplate(true);
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    KWAV_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.numchannels = 1;
    info.defaultfrequency = RATE;
    info.format = KWAV_SOUND_FORMAT_PCM16;
    // 32 bytes of mono 16-bit audio are 16 frames, and 16 / 48000 s is 0.33 ms, which getLength()
    // gives as 0. Starting ms at 99 proves that the 0 was written.
    info.length = 2 * 16; // 16 frames: a third of a millisecond
    Sound *sound = nullptr;
    ASSERT_EQ(low->createSound(nullptr, KWAV_OPENUSER | KWAV_LOOP_OFF, &info, &sound), KWAV_OK);
    unsigned int ms = 99;
    ASSERT_EQ(sound->getLength(&ms, KWAV_TIMEUNIT_MS), KWAV_OK);
    ASSERT_EQ(ms, 0u);
    EventI *e = instance();
    e->editHost()->timeOffset = 1.5f;
    SuppliedSound supplied;
    supplied.sound = sound;
    e->setCallback(&supplyShortSound, &supplied);
    EXPECT_EQ(e->start(), KWAV_OK);
    EventSound *root = static_cast<EventImplSimple *>(e->getEventImpl())->getSound();
    EventSound *copy = (EventSound *)root->getSpawnedHead()->getNext();
    EXPECT_EQ(copy->m_sound, sound) << "the host's sound was started";
    EXPECT_EQ(copy->m_timeoffset, 0) << "the offset was used up";
    run(3);
    e->stop(true);
    // Asked for a sound, told it was chosen and started, and, once the copy
    // ended, asked to take it back.
    ASSERT_GE(supplied.types.size(), 4u);
    EXPECT_EQ(supplied.types[1], (int)KWAV_EVENT_CALLBACKTYPE_SOUND_CREATE_REQUEST);
    EXPECT_EQ(supplied.types[2], (int)KWAV_EVENT_CALLBACKTYPE_SOUND_CHOSEN);
    EXPECT_EQ(supplied.types[3], (int)KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED);
    EXPECT_EQ(supplied.released, (void *)sound);
    // The sound belongs to the test, so it is released here, after the event has handed it back.
    sound->release();
}

TEST_F(Play, AnEventWhoseCategoryHasNoChannelGroupStillSounds)
{
    makeTemplate(false);
    // A category left without a channel group of its own (as a second
    // "music" nested elsewhere is): the event hangs under the master's.
    EventCategoryI orphan;
    ASSERT_EQ(orphan.getChannelGroupInternal(), nullptr);
    tmpl->setCategory(&orphan);
    EventI *e = instance();
    e->setCategory(&orphan);
    ASSERT_EQ(e->start(), KWAV_OK);
    run(3);
    clearOutput();
    run(5);
    std::vector<float> out = left();
    EXPECT_GT(KWAVTest::rms(out, 0, out.size()), 0.1);
    e->stop(true);
    // orphan is a local and dies before TearDown releases the template and its instances, so both
    // must let go of it first.
    e->setCategory(nullptr);
    tmpl->setCategory(nullptr);
}

TEST_F(Play, AScheduledStartBeginsOnTheDSPClockAfterTwoBuffersAndTheStartOffset)
{
    // Equal minimum and maximum fix the offset at 10 ms. It is set before makeTemplate(), because
    // binding raises the scheduled-starts flag.
    properties.startOffsetMin = properties.startOffsetMax = 10; // ms
    makeTemplate(false, 400.0f);
    ASSERT_TRUE(tmpl->getFlags() & KWAV_EVENTFLAG_SCHEDULED_STARTS) << "binding marks scheduled starts";
    EventI *e = instance();
    run(3); // the clock has moved on: the start is placed relative to it
    clearOutput();
    ASSERT_EQ(e->start(), KWAV_OK);
    run(6);
    std::vector<float> out = left();
    long onset = KWAVTest::firstAbove(out, 1e-3f);
    // From the clock when the start was scheduled: two buffers of
    // look-ahead and the definition's 10 ms start offset.
    long expected = 2 * (long)BLOCK + 480;
    // 960 samples of look-ahead and 480 for the 10 ms offset make 1440. The output was cleared
    // right before start(), so sample 0 stands for the clock at that moment.
    EXPECT_NEAR((double)onset, (double)expected, 3.0);
}

TEST_F(Play, AHostStartClockPlacesTheOnsetExactlyAlsoWithScheduledStarts)
{
    // With and without the definition's scheduled starts: the host's clock
    // is kept either way.
    for (int scheduled = 0; scheduled < 2; scheduled++)
    {
        SCOPED_TRACE(scheduled);
        properties.startOffsetMin = properties.startOffsetMax = (uint16_t)(scheduled ? 10 : 0);
        // The template is made and bound once, in the first pass, while the offset is 0. The
        // second pass therefore raises the scheduled-starts flag by hand.
        if (!tmpl)
            makeTemplate(false, 400.0f);
        else
            tmpl->setFlags(tmpl->getFlags() | KWAV_EVENTFLAG_SCHEDULED_STARTS);
        EventI *e = instance(scheduled);
        e->setFlags(tmpl->getFlags() & ~0x17000u);
        run(2);
        clearOutput();
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        unsigned int hi = 0, lo = 0;
        low->getDSPClock(&hi, &lo);
        // The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
        uint64_t now = (uint64_t)hi << 32 | lo;
        // 4800 samples are 100 ms, well within the 150 ms rendered. In the second pass the
        // definition's 10 ms must not be added, which would put the onset at 5280.
        e->editHost()->scheduledStartClock = now + 4800;
        ASSERT_EQ(e->start(), KWAV_OK);
        run(15);
        std::vector<float> out = left();
        EXPECT_NEAR((double)KWAVTest::firstAbove(out, 1e-3f), 4800.0, 3.0);
        e->stop(true);
        run(2);
    }
}

TEST_F(Play, AHardwareEventWaitsOutItsStartDelayInMilliseconds)
{
    properties.startOffsetMin = properties.startOffsetMax = 50; // ms
    makeTemplate(false, 400.0f);
    EventI *e = instance();
    // Clears the software flag on this instance's body, which makeTemplate() had set to 1 on the
    // template. The delay is then waited out in updates of 10 ms and not placed on the DSP clock.
    static_cast<EventImplSimple *>(e->getEventImpl())->setFlags(0); // not software
    run(1);
    clearOutput();
    ASSERT_EQ(e->start(), KWAV_OK);
    run(12);
    std::vector<float> out = left();
    long onset = KWAVTest::firstAbove(out, 1e-3f);
    // The update inside start does not count; the fifth update after it
    // (50 ms) lets the channel go, in the block that update mixes.
    EXPECT_GE(onset, (long)(4 * BLOCK));
    // The fifth update mixes samples 1920 to 2399, so the onset belongs at 1920. Three samples of
    // slack cover the time the sine takes to pass the threshold.
    EXPECT_LE(onset, (long)(4 * BLOCK) + 3);
}

TEST_F(Play, ATemplateWideFlagWriteKeepsEachInstancesOwnBits)
{
    makeTemplate(false);
    EventI *e = instance();
    listen(e);
    bool inCallbackAfterWrite = false;
    uint32_t afterWrite = 0;
    reactTo = KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED;
    reaction = [&](EventI *ev) {
        // The behaviour of the whole template changes from inside the
        // callback: the instance stays in its callback and keeps playing.
        tmpl->setFlagsInternal((tmpl->getFlags() & ~0x800F00u) | KWAV_EVENTFLAG_STEAL_QUIETEST, 0, true);
        inCallbackAfterWrite = (ev->getFlags() & KWAV_EVENTFLAG_INCALLBACK) != 0;
        afterWrite = ev->getFlags();
    };
    // Both bits are set on this instance and not on the template, so a plain copy of the
    // template's flags would wipe them out, together with PLAYING and INCALLBACK.
    e->setFlags(e->getFlags() | KWAV_EVENTFLAG_HOST_CHANNEL_GROUP | KWAV_EVENTFLAG_POSITION_CHANGED);
    ASSERT_EQ(e->start(), KWAV_OK);
    EXPECT_TRUE(inCallbackAfterWrite);
    EXPECT_TRUE(afterWrite & KWAV_EVENTFLAG_PLAYING);
    EXPECT_TRUE(afterWrite & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);
    EXPECT_TRUE(afterWrite & KWAV_EVENTFLAG_POSITION_CHANGED);
    EXPECT_EQ(afterWrite & 0x800F00u, (uint32_t)KWAV_EVENTFLAG_STEAL_QUIETEST) << "the behaviour did reach it";
    // Definition bits are only ever added.
    ASSERT_EQ(tmpl->setFlagsInternal(0, KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB, true), KWAV_OK);
    EXPECT_TRUE(e->getDefinitionFlags() & KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB);
    // The write passed one definition bit and not SIMPLE; the instance has to gain the one and
    // keep the other.
    EXPECT_TRUE(e->getDefinitionFlags() & KWAV_EVENTDEF_SIMPLE);
}

// The host picks the wave entry (index request) and supplies and takes back
// a sound (create and release requests).
struct HostChoice
{
    int answer = 1;
    std::vector<int> types;
    int countOffered = -1;
};

// p2 is used both ways for the index request: it arrives holding the number of entries and leaves
// holding the chosen index. The count is saved before the answer overwrites it.
static KWAV_RESULT chooseForHost(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *, void *p2, void *self)
{
    HostChoice *h = static_cast<HostChoice *>(self);
    h->types.push_back((int)type);
    if (type == KWAV_EVENT_CALLBACKTYPE_SOUND_INDEX_REQUEST)
    {
        h->countOffered = *(int *)p2;
        *(int *)p2 = h->answer;
    }
    return KWAV_OK;
}

TEST_F(Play, TheHostChoosesTheEntryWhenThePlayModeAsksIt)
{
    entries[1].type = SOUNDDEF_ENTRY_OSCILLATOR;
    entries[1].oscillatorType = 0;
    entries[1].frequency = 880.0f;
    // SetUp counted one entry, so the second is filled in and counted before makeTemplate() binds
    // the definition. setPlayModeCode() takes the mode shifted up by two bits.
    sounddef.entryCount = 2;
    properties.setPlayModeCode(SOUNDDEF_PLAY_PROGRAMMER << 2);
    makeTemplate(false);
    struct Case
    {
        int answer;
        double hz;
    } cases[] = { { 1, 880 }, { 2, 440 }, { -3, 440 } }; // out of range: the first entry
    int k = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.answer);
        HostChoice host;
        host.answer = c.answer;
        EventI *e = instance(k++ % 2);
        e->setCallback(&chooseForHost, &host);
        ASSERT_EQ(e->start(), KWAV_OK);
        EXPECT_EQ(host.countOffered, 2) << "the host is told how many entries there are";
        ASSERT_GE(host.types.size(), 3u);
        // types[0] is the event's STARTING, so the index is asked for before the sound starts.
        EXPECT_EQ(host.types[1], (int)KWAV_EVENT_CALLBACKTYPE_SOUND_INDEX_REQUEST);
        run(3);
        clearOutput();
        run(10);
        std::vector<float> out = left();
        EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(out, RATE, 0, out.size()), c.hz, 3.0);
        e->stop(true);
        run(2);
    }
}

TEST_F(Play, HostSuppliedSoundsAreListedOncePerDistinctWaveName)
{
    // hit and hit2 are separate arrays with the same text, so listing the name once requires
    // comparing characters, not addresses.
    char hit[] = "hit", hit2[] = "hit", thud[] = "thud";
    struct Case
    {
        char *first, *second;
        std::vector<std::string> names;
    } cases[] = { { hit, hit2, { "hit" } }, { hit, thud, { "hit", "thud" } }, { nullptr, thud, { "thud" } } };
    es->mEventInitFlags |= KWAV_INIT_USERSOUNDS;
    makeTemplate(true);
    EventImplSimple *impl = static_cast<EventImplSimple *>(tmpl->getEventImpl());
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.names.size());
        for (int i = 0; i < 2; i++)
        {
            entries[i] = SoundDefEntry();
            entries[i].type = SOUNDDEF_ENTRY_BANKSAMPLE;
            entries[i].subsoundIndex = 0;
            entries[i].lengthMs = 100;
            entries[i].waveName = i ? c.second : c.first;
        }
        sounddef.entryCount = 2;
        // Runs again for each case on the same template, so count and table have to replace those
        // of the previous case. The third case shows that an entry without a name adds none.
        ASSERT_EQ(impl->collectSoundBanks(), KWAV_OK);
        EventParentData *data = tmpl->getTemplateData();
        ASSERT_EQ(data->numUserSoundNames, (uint32_t)c.names.size());
        ASSERT_NE(data->userSoundNames, nullptr);
        for (size_t k = 0; k < c.names.size(); k++)
            EXPECT_EQ(std::string(data->userSoundNames[k]), c.names[k]);
        EXPECT_EQ(data->userSoundNames[c.names.size()], nullptr) << "the table ends with a null";
        EXPECT_EQ(data->numSoundBanks, 0u) << "host sounds come from no bank";
    }
    es->mEventInitFlags &= ~KWAV_INIT_USERSOUNDS;
    // The names are local arrays while entries lives as long as the fixture, so the pointers are
    // taken out before the test returns.
    for (int i = 0; i < 2; i++)
        entries[i].waveName = nullptr;
}

namespace
{
struct NamedHost
{
    Sound *sound = nullptr;
    std::vector<std::string> asked, released;
};

// p1 carries the entry's wave name in both requests; a null is noted as an empty string, so that a
// request without a name still shows up in the lists.
KWAV_RESULT supplyByWaveName(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *p1, void *p2, void *self)
{
    NamedHost *host = static_cast<NamedHost *>(self);
    if (type == KWAV_EVENT_CALLBACKTYPE_SOUND_CREATE_REQUEST)
    {
        host->asked.push_back(p1 ? (const char *)p1 : "");
        *(Sound **)p2 = host->sound;
    }
    else if (type == KWAV_EVENT_CALLBACKTYPE_SOUND_RELEASE_REQUEST)
    {
        host->released.push_back(p1 ? (const char *)p1 : "");
        EXPECT_EQ(p2, (void *)host->sound);
    }
    return KWAV_OK;
}
} // namespace

TEST_F(Play, ABankEntryWithoutBankPlaysTheSoundTheHostSuppliesForItsWaveName)
{
    char name[] = "hit";
    entries[0] = SoundDefEntry();
    entries[0].type = SOUNDDEF_ENTRY_BANKSAMPLE;
    entries[0].subsoundIndex = 0;
    entries[0].lengthMs = 100;
    entries[0].waveName = name;
    es->mEventInitFlags |= KWAV_INIT_USERSOUNDS;
    makeTemplate(true);
    const uint32_t frames = RATE / 10;
    std::vector<int16_t> pcm(frames);
    for (uint32_t i = 0; i < frames; i++)
        pcm[i] = (int16_t)(16000 * sin(2 * M_PI * 1000.0 * i / RATE));
    std::vector<uint8_t> wav = kwbTestWave16(pcm, 1, RATE);
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    KWAV_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = (unsigned int)wav.size();
    NamedHost host;
    ASSERT_EQ(low->createSound((const char *)wav.data(), KWAV_OPENMEMORY | KWAV_CREATESAMPLE, &info, &host.sound),
              KWAV_OK);
    EventI *e = instance();
    e->setCallback(&supplyByWaveName, &host);
    ASSERT_EQ(e->start(), KWAV_OK);
    // 200 ms is twice the sound's length, so it has ended and been handed back before the checks.
    run(20);
    std::vector<float> out = left();
    long first = KWAVTest::firstAbove(out, 0.01f), last = KWAVTest::lastAbove(out, 0.01f);
    ASSERT_GE(first, 0) << "the host's sound plays";
    // The sine is near zero at both ends, so the span above 0.01 falls a little short of 4800
    // frames; 48 samples, 1 ms, allow for that. The frequency is measured from the first audible
    // sample over ten frames less than the length.
    EXPECT_NEAR((double)(last - first), (double)frames, 48.0);
    EXPECT_NEAR(zeroCrossingFrequency(out, RATE, (size_t)first, frames - 10), 1000.0, 10.0);
    EXPECT_EQ(host.asked, std::vector<std::string>{ "hit" }) << "asked by the entry's wave name";
    EXPECT_EQ(host.released, std::vector<std::string>{ "hit" }) << "and handed back under it";
    host.sound->release();
    es->mEventInitFlags &= ~KWAV_INIT_USERSOUNDS;
    entries[0].waveName = nullptr;
}
