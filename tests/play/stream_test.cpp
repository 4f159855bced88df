// Simple events of streamed banks: the sound plays through the bank's stream
// instance; a start that finds every instance busy waits for one to come
// back, or stops the event when the host asked for that.
#include "event_test_support.h"
#include "play_fixture.h"
#include "kwavlo_analysis.h"
#include "kwb_writer.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "kwav.hpp"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_soundbank.h"
#include "api/kwavlo_systemi.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace KWAV;
using namespace KweTest;

namespace
{

const int RATE = 48000;
const uint32_t FRAMES = 4800; // 100 ms

KWAV_RESULT countStops(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *self)
{
    if (type == KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED)
        ++*static_cast<int *>(self);
    return KWAV_OK;
}

class StreamPlay : public ::testing::Test
{
protected:
    void TearDown() override
    {
        if (KWAV::gEventSystem)
            f.sys->unload();
        remove((folder + "/bank.kwb").c_str());
        rmdir(folder.c_str());
    }
    // A 1 kHz tick of 100 ms in a bank of the given flags, played one-shot
    // by an event of one playback; with spawning, a second copy is due 60 ms
    // after the first.
    KWAV_RESULT load(uint32_t bankFlags, unsigned int initFlags = 0, bool spawn = false, uint32_t maxStreams = 10,
                     uint32_t implFlags = 1, uint32_t soundFlags = 0x1, uint32_t maxPlaybacks = 1)
    {
        char pattern[] = "/tmp/kwavstreamXXXXXX";
        if (!mkdtemp(pattern))
            return KWAV_ERR_NOT_FOUND;
        folder = pattern;
        KwbWriter w;
        std::vector<float> samples(FRAMES);
        for (uint32_t i = 0; i < FRAMES; i++)
            samples[i] = 0.5f * (float)sin(2 * M_PI * 1000.0 * i / RATE);
        w.addFloat(samples, 1, RATE, "tick");
        if (!w.writeFile(folder + "/bank.kwb"))
            return KWAV_ERR_NOT_FOUND;
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT);
        low->setDSPBufferSize(480, 4);
        KWAV_RESULT result = f.init(initFlags);
        if (result != KWAV_OK)
            return result;
        f.sys->setMediaPath((folder + "/").c_str());
        BankDesc bank;
        bank.flags = bankFlags;
        bank.maxStreams = maxStreams;
        PropertyBlockDesc block;
        block.volumeMin = block.volumeMax = 1.0f;
        if (spawn)
        {
            block.spawnMin = block.spawnMax = 60;
            block.maxSpawned = 2;
            block.maxSpawns = 2;
        }
        SoundRecordDesc sound;
        sound.flags = soundFlags; // 0x1 one-shot, 0 looping
        return PlayTest::loadProject(f.sys, PlayTest::tickProject(bank, block, sound, implFlags, maxPlaybacks),
                                     &bytes);
    }
    void run(int updates)
    {
        for (int i = 0; i < updates; i++)
        {
            clock.now += 10;
            results.push_back(f.sys->update());
        }
    }
    // Runs of sound in the rendered left channel: (first, last) sample.
    std::vector<std::pair<long, long>> bursts()
    {
        std::vector<float> out = PlayTest::renderedLeft(f.sys);
        std::vector<std::pair<long, long>> found;
        long from = 0;
        for (;;)
        {
            long first = KWAVTest::firstAbove(out, 0.01f, (size_t)from);
            if (first < 0)
                break;
            long last = first, quiet = 0;
            for (long i = first; i < (long)out.size() && quiet < 480; i++)
            {
                if (fabsf(out[(size_t)i]) > 0.01f)
                    last = i, quiet = 0;
                else
                    quiet++;
            }
            found.push_back({ first, last });
            from = last + 480;
        }
        return found;
    }
    bool playing(Event *e)
    {
        unsigned int state = 0;
        EXPECT_EQ(e->getState(&state), KWAV_OK);
        return (state & KWAV_EVENT_STATE_PLAYING) != 0;
    }

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    std::string folder;
    std::vector<uint8_t> bytes;
    std::vector<KWAV_RESULT> results; // of every update
};

} // namespace

TEST_F(StreamPlay, AStreamedSoundPlaysThroughItsStreamInstance)
{
    ASSERT_EQ(load(0x80), KWAV_OK);
    Event *e = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
    ASSERT_EQ(e->start(), KWAV_OK);
    run(30);
    std::vector<std::pair<long, long>> b = bursts();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NEAR((double)(b[0].second - b[0].first), (double)FRAMES, 48.0) << "the whole sound, once";
    std::vector<float> out = PlayTest::renderedLeft(f.sys);
    EXPECT_FALSE(playing(e)) << "a one-shot stream ends its event";
}

// One event, one stream instance: the second copy finds it busy, waits for
// the first copy to hand it back and then plays.
TEST_F(StreamPlay, ACopyThatFindsEveryStreamBusyStartsWhenOneComesBack)
{
    ASSERT_EQ(load(0x80, 0, true, 1), KWAV_OK);
    Event *e = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
    ASSERT_EQ(e->start(), KWAV_OK);
    run(40);
    for (KWAV_RESULT r : results)
        ASSERT_EQ(r, KWAV_OK) << "waiting for a stream is no failure";
    std::vector<std::pair<long, long>> got = bursts();
    ASSERT_EQ(got.size(), 2u) << "the second copy plays once the first hands its stream back";
    EXPECT_NEAR((double)(got[0].second - got[0].first), (double)FRAMES, 48.0);
    EXPECT_GT(got[1].first, got[0].second) << "never both at once: there is one stream";
    EXPECT_LE(got[1].first - got[0].second, 4 * 480) << "within a few updates of the first one's end";
    EXPECT_NEAR((double)(got[1].second - got[1].first), (double)FRAMES, 48.0);
    EXPECT_TRUE(playing(e)) << "a spawning event waits to be stopped";
    EXPECT_EQ(e->stop(true), KWAV_OK);
}

TEST_F(StreamPlay, WithFailOnNoStreamABusyStreamStopsTheEvent)
{
    ASSERT_EQ(load(0x80, KWAV_INIT_FAIL_ON_NO_STREAM, true, 1), KWAV_OK);
    Event *e = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
    int stops = 0;
    ASSERT_EQ(e->setCallback(&countStops, &stops), KWAV_OK);
    ASSERT_EQ(e->start(), KWAV_OK);
    run(40);
    int stoppedNoStream = 0;
    for (KWAV_RESULT r : results)
        stoppedNoStream += r == KWAV_ERR_EVENT_STOPPED_NO_STREAM;
    EXPECT_EQ(stoppedNoStream, 1) << "the update that stops the event says why, once";
    std::vector<std::pair<long, long>> got = bursts();
    ASSERT_EQ(got.size(), 1u) << "the second copy never sounds";
    EXPECT_LT(got[0].second - got[0].first, (long)FRAMES) << "stopping the event ends the first copy too";
    EXPECT_FALSE(playing(e));
    EXPECT_EQ(stops, 1) << "the stopped event tells its host";
}

// One stream in the bank: each hand-out of the event's one instance finds
// its stream open and plays through it (a second one would find none); once
// the group's data is freed, the next hand-out opens it again.
TEST_F(StreamPlay, HandOutsReuseTheOpenStreamAndOpenItAgainAfterAFree)
{
    ASSERT_EQ(load(0x80, 0, false, 1), KWAV_OK);
    EventGroup *group = nullptr;
    ASSERT_EQ(f.sys->getGroup("game/sfx", false, &group), KWAV_OK);
    for (int round = 0; round < 4; round++)
    {
        SCOPED_TRACE(round);
        if (round == 2)
        {
            ASSERT_EQ(group->freeEventData(nullptr, true), KWAV_OK);
        }
        PlayTest::clearRendered(f.sys);
        Event *e = nullptr;
        ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
        ASSERT_EQ(e->start(), KWAV_OK);
        run(15);
        std::vector<std::pair<long, long>> b = bursts();
        ASSERT_EQ(b.size(), 1u);
        EXPECT_NEAR((double)(b[0].second - b[0].first), (double)FRAMES, 48.0) << "the whole sound";
        EXPECT_FALSE(playing(e));
    }
    for (KWAV_RESULT r : results)
        EXPECT_EQ(r, KWAV_OK);
}

// While the bank loads on the loader thread the event counts as playing and
// keeps trying; its sound starts on an update after the load, whole. (When
// the load ends is up to the loader thread, so the test asks only what holds
// at any timing.)
TEST_F(StreamPlay, ASoundStillLoadingStartsOnALaterUpdateOnceLoaded)
{
    ASSERT_EQ(load(0x100), KWAV_OK);
    Event *e = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tick", KWAV_EVENT_MODE_LOAD_ASYNC, &e), KWAV_OK);
    ASSERT_EQ(e->start(), KWAV_OK);
    EventProjectI *project = static_cast<EventProjectI *>(gEventSystem->mProjects.getNext());
    SoundBank *bank = static_cast<SoundBank *>(project->getSoundBankHead()->getNext());
    int loadingUpdates = 0;
    for (int i = 0; i < 25; i++)
    {
        unsigned int state = 0;
        EXPECT_EQ(e->getState(&state), KWAV_OK);
        if (state & KWAV_EVENT_STATE_DATA_LOADING)
        {
            loadingUpdates++;
            EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING) << "a loading event is not given up";
            EXPECT_FALSE(state & KWAV_EVENT_STATE_CHANNELS_ACTIVE);
        }
        // Waits for the loader thread to take the load up and finish it
        // (waitForQueuedLoads would cancel a load still queued: on a busy
        // machine that made the load fail).
        for (int spin = 0; i == 0 && spin < 5000 && SoundBank::isQueued(&bank, 1, false); spin++)
            KWAV_OS_Time_Sleep(2);
        run(1);
    }
    for (KWAV_RESULT r : results)
        ASSERT_EQ(r, KWAV_OK) << "waiting for a load is no failure";
    std::vector<std::pair<long, long>> got = bursts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LE(got[0].first, (long)(loadingUpdates + 2) * 480) << "on the first updates after the load";
    EXPECT_NEAR((double)(got[0].second - got[0].first), (double)FRAMES, 48.0) << "the whole sound";
    EXPECT_FALSE(playing(e)) << "and the one-shot ends its event";
}

// The mixer has no hardware voices: an event that asks for them still plays,
// its stream instance and its sound both in software.
TEST_F(StreamPlay, AHardwareEventPlaysItsStreamInSoftwareWithoutHardwareVoices)
{
    ASSERT_EQ(load(0x80, 0, false, 10, 0), KWAV_OK); // not the software bit
    Event *e = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
    ASSERT_EQ(e->start(), KWAV_OK);
    run(30);
    for (KWAV_RESULT r : results)
        ASSERT_EQ(r, KWAV_OK);
    std::vector<std::pair<long, long>> got = bursts();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR((double)(got[0].second - got[0].first), (double)FRAMES, 48.0);
    EXPECT_FALSE(playing(e));
}

// Two looping events of one streamed bank with one stream: the second starts
// while the first holds it, and either waits for it or, when the host asked
// for that, stops.
class LoopingStreams : public StreamPlay
{
protected:
    void startBoth(unsigned int initFlags)
    {
        ASSERT_EQ(load(0x80, initFlags, false, 1, 1, 0, 2), KWAV_OK);
        ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &a), KWAV_OK);
        ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &b), KWAV_OK);
        ASSERT_NE(a, b);
        ASSERT_EQ(a->start(), KWAV_OK);
        run(3);
        secondStart = b->start();
        run(10);
        ASSERT_EQ(a->stop(false), KWAV_OK);
        run(20);
    }
    Event *a = nullptr, *b = nullptr;
    KWAV_RESULT secondStart = KWAV_OK;
};

TEST_F(LoopingStreams, TheSecondWaitsForTheStreamAndThenLoops)
{
    startBoth(0);
    EXPECT_EQ(secondStart, KWAV_OK) << "a busy stream is no failure";
    for (KWAV_RESULT r : results)
        ASSERT_EQ(r, KWAV_OK);
    std::vector<std::pair<long, long>> got = bursts();
    ASSERT_EQ(got.size(), 2u) << "one after the other, never both";
    const long stoppedAt = 13 * 480;
    EXPECT_NEAR((double)got[0].second, (double)stoppedAt, 480.0) << "the first is muted at its stop";
    EXPECT_GT(got[1].first, got[0].second);
    EXPECT_LE(got[1].first - got[0].second, 3 * 480) << "the second takes the stream a few updates later";
    EXPECT_GE(got[1].second, 33 * 480 - 480) << "and loops on";
    EXPECT_TRUE(playing(b));
    EXPECT_EQ(b->stop(true), KWAV_OK);
}

TEST_F(LoopingStreams, WithFailOnNoStreamTheSecondStops)
{
    startBoth(KWAV_INIT_FAIL_ON_NO_STREAM);
    // The start itself finds the stream busy and says why the event stopped.
    EXPECT_EQ(secondStart, KWAV_ERR_EVENT_STOPPED_NO_STREAM);
    for (KWAV_RESULT r : results)
        EXPECT_EQ(r, KWAV_OK) << "the stopped event takes no part in later updates";
    EXPECT_FALSE(playing(b));
    std::vector<std::pair<long, long>> got = bursts();
    ASSERT_EQ(got.size(), 1u) << "only the first sounds";
    EXPECT_LT(got[0].second, 15 * 480);
}
