// Simple events of bank samples: a sample starts at the event's volume, a
// one-shot ends by itself with its callbacks, a finite loop count plays its
// passes, and sync points of the sample reach the event callback.
#include "event_test_support.h"
#include "play_fixture.h"
#include "kwavlo_analysis.h"
#include "kwb_writer.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "kwav.hpp"
#include "system/kwav_eventsystemi.h"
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

// One callback as the event reported it. The name stays empty for types whose first pointer is not
// read as text.
struct Heard
{
    int type;
    std::string name;
    intptr_t param2;
};

// The user pointer given to setCallback must be a vector of Heard that outlives the playing event.
// Only the three listed types have p1 read as a string; for others it is ignored, since casting it
// could read something that is not text.
KWAV_RESULT record(KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *p1, void *p2, void *self)
{
    Heard h{ (int)type, "", (intptr_t)p2 };
    if (p1 && (type == KWAV_EVENT_CALLBACKTYPE_SYNC_POINT_REACHED || type == KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED ||
               type == KWAV_EVENT_CALLBACKTYPE_SOUND_ENDED))
        h.name = (const char *)p1;
    static_cast<std::vector<Heard> *>(self)->push_back(h);
    return KWAV_OK;
}

class BankPlay : public ::testing::Test
{
protected:
    // Order matters here: the bank file exists before any project is loaded, the output type and
    // buffer size are chosen before init, and the media path is set last, so that the bank is
    // found in the temporary folder.
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array, and it
        // holds the real folder name afterwards.
        char pattern[] = "/tmp/kwavplayXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // A 1 kHz sine of 100 ms with one sync point half way.
        KwbWriter w;
        std::vector<float> samples(FRAMES);
        // At 48000 Hz a 1 kHz period is 48 samples, so 4800 frames hold exactly 100 periods and a
        // looped pass joins the next without a jump.
        for (uint32_t i = 0; i < FRAMES; i++)
            samples[i] = 0.5f * (float)sin(2 * M_PI * 1000.0 * i / RATE);
        int index = w.addFloat(samples, 1, RATE, "tick");
        w.sound(index).syncPoints = { { FRAMES / 2, "half" } };
        ASSERT_TRUE(w.writeFile(folder + "/bank.kwb"));
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        // A buffer of 480 frames is 10 ms at RATE, the same step by which run() moves the clock.
        ASSERT_EQ(low->setDSPBufferSize(480, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
        ASSERT_EQ(f.sys->setMediaPath((folder + "/").c_str()), KWAV_OK);
    }
    // The project is unloaded before its bank file is deleted, and the file goes before the folder
    // because rmdir removes only empty folders.
    void TearDown() override
    {
        if (KWAV::gEventSystem)
            f.sys->unload();
        remove((folder + "/bank.kwb").c_str());
        rmdir(folder.c_str());
    }
    // Equal minimum and maximum leave the volume no range to vary in, so levels are repeatable.
    // The tests pass 0x1 with -1 for a one-shot, and 0x0 with a count for a finite loop.
    KWAV_RESULT load(uint32_t soundFlags, int32_t loopCount)
    {
        BankDesc bank;
        bank.flags = 0x100; // loaded into memory
        PropertyBlockDesc block;
        block.volumeMin = block.volumeMax = 1.0f;
        SoundRecordDesc sound;
        sound.flags = soundFlags;
        sound.loopCount = loopCount;
        return PlayTest::loadProject(f.sys, PlayTest::tickProject(bank, block, sound), &bytes);
    }
    // Each update stands for 10 ms, so run(30) covers 300 ms. A failing ASSERT leaves only this
    // helper, not the calling test.
    void run(int updates)
    {
        for (int i = 0; i < updates; i++)
        {
            clock.now += 10;
            ASSERT_EQ(f.sys->update(), KWAV_OK);
        }
    }
    std::vector<float> left()
    {
        std::vector<float> out = PlayTest::renderedLeft(f.sys);
        return out;
    }
    std::vector<int> types() const
    {
        std::vector<int> t;
        for (const Heard &h : heard)
            t.push_back(h.type);
        return t;
    }

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    std::string folder;
    std::vector<uint8_t> bytes;
    std::vector<Heard> heard;
};

} // namespace

TEST_F(BankPlay, AOneShotSampleSoundsOnceReachesItsSyncPointAndEndsTheEvent)
{
    ASSERT_EQ(load(0x1, -1), KWAV_OK);
    Event *e = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
    ASSERT_EQ(e->setCallback(&record, &heard), KWAV_OK);
    ASSERT_EQ(e->start(), KWAV_OK);
    // 300 ms is three times the sample's length, which leaves room for the end callbacks and would
    // expose a second pass.
    run(30);
    std::vector<float> out = left();
    long first = KWAVTest::firstAbove(out, 0.01f), last = KWAVTest::lastAbove(out, 0.01f);
    // Must hold before first is cast to size_t below, where a negative value would become a huge
    // offset.
    ASSERT_GE(first, 0);
    // The tolerance of 48 samples is one period of the tone, as the threshold is crossed slightly
    // inside the sample's edges.
    EXPECT_NEAR((double)(last - first), (double)FRAMES, 48.0) << "the sample plays once, whole";
    // The window stops 10 frames short so that the silence after the sample does not enter the
    // measurement.
    EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(out, RATE, (size_t)first, FRAMES - 10), 1000.0, 10.0);
    // STARTING, CHOSEN, STARTED, the sync point, the copy's end, STOPPED.
    EXPECT_EQ(types(), (std::vector<int>{ 9, 8, 1, 0, 2, 4 }));
    // This loop checks nothing if no sync point arrived; the type list above is what proves that
    // exactly one did.
    for (const Heard &h : heard)
        if (h.type == KWAV_EVENT_CALLBACKTYPE_SYNC_POINT_REACHED)
        {
            EXPECT_EQ(h.name, "half");
            EXPECT_EQ(h.param2, (intptr_t)(FRAMES / 2));
        }
    unsigned int state = 0;
    EXPECT_EQ(e->getState(&state), KWAV_OK);
    EXPECT_FALSE(state & KWAV_EVENT_STATE_PLAYING);
}

TEST_F(BankPlay, AFiniteLoopCountPlaysItsPassesAndIsNotStartedAgain)
{
    ASSERT_EQ(load(0x0, 2), KWAV_OK); // looping, two further passes
    Event *e = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
    ASSERT_EQ(e->setCallback(&record, &heard), KWAV_OK);
    ASSERT_EQ(e->start(), KWAV_OK);
    // Three passes take 3 * 4800 = 14400 frames, or 300 ms; running 600 ms shows that no fourth
    // pass follows.
    run(60);
    std::vector<float> out = left();
    long first = KWAVTest::firstAbove(out, 0.01f), last = KWAVTest::lastAbove(out, 0.01f);
    ASSERT_GE(first, 0);
    EXPECT_NEAR((double)(last - first), 3.0 * FRAMES, 48.0) << "three passes, then silence";
    int syncs = 0;
    for (const Heard &h : heard)
        syncs += h.type == KWAV_EVENT_CALLBACKTYPE_SYNC_POINT_REACHED;
    EXPECT_EQ(syncs, 3) << "the sync point of every pass";
    unsigned int state = 0;
    EXPECT_EQ(e->getState(&state), KWAV_OK);
    EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING) << "a looping event waits to be stopped";
    EXPECT_FALSE(state & KWAV_EVENT_STATE_CHANNELS_ACTIVE);
    // The event is still flagged as playing although its channels are done, so it has to be
    // stopped explicitly.
    EXPECT_EQ(e->stop(true), KWAV_OK);
}

// Freeing the group's data unloads the bank; the next hand-out loads it
// again from the file, which meanwhile holds a tone an octave up: the event
// plays the new samples, not what an earlier play found.
TEST_F(BankPlay, AReloadedBankPlaysItsNewSamples)
{
    ASSERT_EQ(load(0x1, -1), KWAV_OK);
    EventGroup *group = nullptr;
    ASSERT_EQ(f.sys->getGroup("game/sfx", false, &group), KWAV_OK);
    // Expected tone per round. Rounds 0 and 2 follow a fresh load, rounds 1 and 3 play again with
    // no reload between, so both paths are checked for the old and the new samples.
    const double heardHz[] = { 1000.0, 1000.0, 2000.0, 2000.0 };
    for (int round = 0; round < 4; round++)
    {
        SCOPED_TRACE(round);
        const double hz = heardHz[round];
        if (round == 2)
        {
            // The data is freed before the file is rewritten, so that the hand-out later in this
            // round has to read the new contents.
            ASSERT_EQ(group->freeEventData(nullptr, true), KWAV_OK);
            KwbWriter w;
            std::vector<float> samples(FRAMES);
            for (uint32_t i = 0; i < FRAMES; i++)
                samples[i] = 0.5f * (float)sin(2 * M_PI * 2000.0 * i / RATE);
            w.addFloat(samples, 1, RATE, "tick");
            ASSERT_TRUE(w.writeFile(folder + "/bank.kwb"));
        }
        // Drops the output of earlier rounds; otherwise firstAbove would find the first round's
        // tone each time.
        PlayTest::clearRendered(f.sys);
        Event *e = nullptr;
        ASSERT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
        ASSERT_EQ(e->start(), KWAV_OK);
        // 150 ms outlasts the 100 ms sample, so the one-shot has finished before the next round
        // asks for the event.
        run(15);
        std::vector<float> out = left();
        long first = KWAVTest::firstAbove(out, 0.01f), last = KWAVTest::lastAbove(out, 0.01f);
        ASSERT_GE(first, 0) << "the event is heard";
        EXPECT_NEAR((double)(last - first), (double)FRAMES, 48.0);
        EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(out, RATE, (size_t)first, FRAMES - 10), hz, 10.0);
    }
}
