// Chained sounds of a complex event start on the DSP clock exactly one
// sample after the sound before them ends: at the sample's own pitch, an
// octave up, after a time offset, and after a pitch change while the first
// sound plays. A hardware layer waits for the first sound to end instead.
// The samples are constant levels, so every output sample tells which
// sound it came from (0 a gap, the sum an overlap).
#include "complex_play_fixture.h"

#include "kwb_writer.h"

#include <algorithm>
#include <math.h>
#include <stdio.h>
#include <unistd.h>

using namespace KWAV;
using namespace ComplexTest;

namespace
{

const uint32_t FRAMES = 4800; // 100 ms at 48 kHz
const float LEVEL_A = 0.25f, LEVEL_B = 0.5f;

class ComplexChain : public ComplexPlay
{
protected:
    void SetUp() override
    {
        ComplexPlay::SetUp();
        char pattern[] = "/tmp/kwavchainXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        KwbWriter w;
        w.addFloat(std::vector<float>(FRAMES, LEVEL_A), 1, PLAY_RATE, "a");
        w.addFloat(std::vector<float>(FRAMES, LEVEL_B), 1, PLAY_RATE, "b");
        ASSERT_TRUE(w.writeFile(folder + "/bank.kwb"));
        ASSERT_EQ(f.sys->setMediaPath((folder + "/").c_str()), KWAV_OK);
    }
    void TearDown() override
    {
        ComplexPlay::TearDown();
        remove((folder + "/bank.kwb").c_str());
        rmdir(folder.c_str());
    }
    // One layer without parameter (its sounds play throughout) holding
    // sample "a" then sample "b" chained after it; a pitch envelope on "p".
    KWAV_RESULT loadChain(uint16_t layerFlags, uint32_t bankFlags = 0x100)
    {
        ComplexBodyDesc b;
        b.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
        LayerDesc layer;
        layer.flags = layerFlags;
        layer.parameter = 0;
        SoundRecordDesc a = toneSound(0.0f, 1.0f), c = toneSound(0.0f, 1.0f);
        a.flags = c.flags = 0x1;
        c.soundDefIndex = 1;
        c.chained = 1;
        layer.sounds = {a, c};
        layer.envelopes = {EnvelopeDesc::ofKind(0x10, 0, {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}})};
        b.layers = {layer};
        return loadBankBody(b, bankFlags);
    }
    // bankFlags 0x100 loads the bank into memory, 0x80 streams it.
    KWAV_RESULT loadBankBody(const ComplexBodyDesc &b, uint32_t bankFlags = 0x100)
    {
        ProjectDesc p = complexProject({b}, 0x450000);
        p.propertyBlocks[0] = properties;
        BankDesc bank;
        bank.flags = bankFlags;
        p.banks = {bank};
        p.soundDefs.clear();
        for (int i = 0; i < 2; i++)
        {
            SoundDefDesc d;
            d.name = i ? "b" : "a";
            WaveEntryDesc e;
            e.type = 0;
            e.bankIndex = 0;
            e.subsound = (uint32_t)i;
            e.secondValue = 100;
            d.entries = {e};
            p.soundDefs.push_back(d);
        }
        p.soundDefs.insert(p.soundDefs.end(), extraDefs.begin(), extraDefs.end());
        bytes = writeProject(p);
        KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
        KWAV_RESULT result = f.sys->load((const char *)bytes.data(), &info, nullptr);
        if (result == KWAV_OK)
            result = f.sys->getEvent("game/sfx/event", 0, &event);
        if (result == KWAV_OK)
            result = EventSystemI::validateEvent(event, &instance);
        return result;
    }
    // Where each sound's samples lie in the left channel.
    struct Runs
    {
        long firstA = -1, lastA = -1, firstB = -1, lastB = -1, odd = 0;
    };
    Runs measure(float scale)
    {
        std::vector<float> x = channel(0);
        Runs r;
        for (size_t i = 0; i < x.size(); i++)
        {
            float v = x[i] / scale;
            if (fabsf(v - LEVEL_A) < 0.01f)
            {
                if (r.firstA < 0)
                    r.firstA = (long)i;
                r.lastA = (long)i;
            }
            else if (fabsf(v - LEVEL_B) < 0.01f)
            {
                if (r.firstB < 0)
                    r.firstB = (long)i;
                r.lastB = (long)i;
            }
            else if (fabsf(v) > 0.01f || (r.firstA >= 0 && r.firstB < 0 && (long)i > r.firstA))
                r.odd++; // an overlap, a gap inside the chain, or a partial sample
        }
        return r;
    }
    // The level a mono sample of 1.0 reaches on the left (the pan law).
    float leftScale()
    {
        std::vector<float> x = channel(0);
        for (float v : x)
            if (v > 0.01f)
                return v / LEVEL_A;
        return 1.0f;
    }

    // Marks the event as one that ends by itself, starts it and records its
    // callbacks in order as "started a", "ended b", "stopped" and so on.
    void startEndingByItself()
    {
        int oneShot = 1;
        ASSERT_EQ(event->setPropertyByIndex(KWAV_EVENTPROP_ONESHOT, &oneShot), KWAV_OK);
        heard.clear();
        ASSERT_EQ(event->setCallback(
                      [](KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *param1, void *, void *self) {
                          std::string what = type == KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED ? "started "
                                             : type == KWAV_EVENT_CALLBACKTYPE_SOUND_ENDED ? "ended "
                                             : type == KWAV_EVENT_CALLBACKTYPE_EVENT_STARTING ? "starting"
                                             : type == KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED ? "stopped"
                                                                                              : "";
                          if (what.empty())
                              return KWAV_OK; // the choice of wave and the like
                          if (what.back() == ' ')
                              what += param1 ? (const char *)param1 : "?";
                          static_cast<std::vector<std::string> *>(self)->push_back(what);
                          return KWAV_OK;
                      },
                      &heard),
                  KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
    }
    // Every project unloaded and the output cleared, for the next case.
    void unloadAndClear()
    {
        if (gEventSystem)
            f.sys->unload();
        clearOutput();
    }
    bool stillPlaying()
    {
        unsigned int state = 0;
        EXPECT_EQ(event->getState(&state), KWAV_OK);
        return (state & KWAV_EVENT_STATE_PLAYING) != 0;
    }

    std::string folder;
    std::vector<std::string> heard;
    // Sound definitions after "a" and "b" (from index 2).
    std::vector<SoundDefDesc> extraDefs;
};

} // namespace

TEST_F(ComplexChain, TheSecondSoundStartsOneSampleAfterTheFirstEnds)
{
    struct Case
    {
        const char *name;
        float pitch;        // the pitch envelope's parameter (0.5: the sample's own)
        float timeOffset;   // seconds into the first sound
        float pitchLater;   // a new pitch envelope value while the first sound plays (0: none)
        float eventOctaves; // the event's own pitch raised while the first sound plays (0: none)
        long lengthA;       // output samples of the first sound
    } cases[] = {
        {"own pitch", 0.5f, 0.0f, 0.0f, 0.0f, (long)FRAMES},
        {"octave up", 0.625f, 0.0f, 0.0f, 0.0f, (long)FRAMES / 2},
        {"time offset", 0.5f, 0.05f, 0.0f, 0.0f, (long)FRAMES / 2},
        {"envelope pitch change", 0.5f, 0.0f, 0.625f, 0.0f, -1},
        {"event pitch change", 0.5f, 0.0f, 0.0f, 1.0f, -1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        unloadAndClear();
        ASSERT_EQ(loadChain(0x2), KWAV_OK);
        EventParameter *p = parameter("p");
        ASSERT_EQ(p->setValue(c.pitch), KWAV_OK);
        if (c.timeOffset > 0)
        {
            float offset = c.timeOffset;
            ASSERT_EQ(event->setPropertyByIndex(KWAV_EVENTPROP_TIME_OFFSET, &offset), KWAV_OK);
        }
        ASSERT_EQ(event->start(), KWAV_OK);
        run(3);
        if (c.pitchLater > 0)
        {
            ASSERT_EQ(p->setValue(c.pitchLater), KWAV_OK);
        }
        if (c.eventOctaves > 0)
        {
            ASSERT_EQ(event->setPitch(c.eventOctaves, KWAV_EVENT_PITCHUNITS_OCTAVES), KWAV_OK);
        }
        run(25);
        Runs r = measure(leftScale());
        ASSERT_GE(r.firstA, 0);
        ASSERT_GE(r.firstB, 0);
        EXPECT_EQ(r.firstB, r.lastA + 1) << "no gap and no overlap";
        EXPECT_EQ(r.odd, 0);
        if (c.lengthA > 0)
            EXPECT_NEAR((double)(r.lastA - r.firstA + 1), (double)c.lengthA, 1.0);
        else
            EXPECT_LT(r.lastA - r.firstA + 1, (long)FRAMES) << "the faster part ends the first sound early";
    }
}

TEST_F(ComplexChain, AHardwareLayerWaitsForTheFirstSoundToEnd)
{
    // The output has no hardware voices: the sounds are loaded as software
    // ones, streamed ones too, yet the layer's own kind decides how they
    // start.
    struct Case
    {
        const char *name;
        uint32_t bankFlags;
    } cases[] = {{"from memory", 0x100}, {"streamed", 0x80}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        unloadAndClear();
        ASSERT_EQ(loadChain(0x0, c.bankFlags), KWAV_OK);
        ASSERT_EQ(parameter("p")->setValue(0.5f), KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(30);
        Runs r = measure(leftScale());
        ASSERT_GE(r.firstA, 0);
        ASSERT_GE(r.firstB, 0);
        EXPECT_GT(r.firstB, r.lastA) << "never on top of the first";
        // Block by block: the update that finds the first ended (a streamed
        // one is found ended an update later than one from memory), then
        // the start two buffers ahead.
        EXPECT_LE(r.firstB - r.lastA, (long)(4 * PLAY_BLOCK)) << "started within the updates after its end";
    }
}

TEST_F(ComplexChain, LoopCountsAndSequencesEndTheEventByItselfWithTheCallbacksInOrder)
{
    // A looping "a" with a finite loop count; or "a" and "b", the two
    // subsounds of one bank, as one-shots with "b" chained after "a"
    // (streamed, each sound takes a stream instance of its own and the
    // second finds its stream still seeking at first); or one one-shot of
    // definition "ab" playing the two subsounds in turn, a copy every 100
    // ms (its length), one at a time, two in all (streamed, its one stream
    // instance moves to the other subsound for the second copy). The host
    // marks the event as one that ends by itself.
    SoundDefDesc both;
    both.name = "ab";
    for (uint32_t k = 0; k < 2; k++)
    {
        WaveEntryDesc e;
        e.type = 0;
        e.bankIndex = 0;
        e.subsound = k;
        e.secondValue = 100;
        both.entries.push_back(e);
    }
    extraDefs = {both};
    enum Kind
    {
        LOOP_COUNT, CHAINED, IN_TURN
    };
    const std::vector<std::string> chainedCalls = {"starting", "started a", "started b", "ended a", "ended b", "stopped"};
    const std::vector<std::string> inTurnCalls = {"starting",   "started ab", "ended ab",
                                                  "started ab", "ended ab",   "stopped"};
    struct Case
    {
        const char *name;
        uint32_t bankFlags;
        Kind kind;
        std::vector<std::string> callbacks;
    } cases[] = {
        // A channel that runs out by itself is not stopped: no end is told.
        {"loop count, from memory", 0x100, LOOP_COUNT, {"starting", "started a", "stopped"}},
        {"loop count, streamed", 0x80, LOOP_COUNT, {"starting", "started a", "stopped"}},
        {"two chained subsounds, streamed", 0x80, CHAINED, chainedCalls},
        {"two chained subsounds, from memory", 0x100, CHAINED, chainedCalls},
        {"two subsounds in turn, streamed", 0x80, IN_TURN, inTurnCalls},
        {"two subsounds in turn, from memory", 0x100, IN_TURN, inTurnCalls},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        unloadAndClear();
        properties = steadyProperties();
        ComplexBodyDesc b;
        LayerDesc layer;
        layer.flags = 0x2;
        SoundRecordDesc a = toneSound(0.0f, 1.0f), second = toneSound(0.0f, 1.0f);
        if (c.kind == CHAINED)
        {
            a.flags = second.flags = 0x1;
            second.soundDefIndex = 1;
            second.chained = 1;
            layer.sounds = {a, second};
        }
        else if (c.kind == IN_TURN)
        {
            properties.playMode = 8; // sequential, each instance its own position
            properties.spawnMin = properties.spawnMax = 100;
            properties.maxSpawned = 1;
            properties.maxSpawns = 2;
            a.soundDefIndex = 2;
            a.flags = 0x1;
            layer.sounds = {a};
        }
        else
        {
            a.loopCount = 2; // two further passes
            layer.sounds = {a};
        }
        b.layers = {layer};
        ASSERT_EQ(loadBankBody(b, c.bankFlags), KWAV_OK);
        startEndingByItself();
        run(60);
        Runs r = measure(leftScale());
        ASSERT_GE(r.firstA, 0);
        if (c.kind == LOOP_COUNT)
        {
            EXPECT_NEAR((double)(r.lastA - r.firstA + 1), 3.0 * FRAMES, 1.0) << "three passes, then silence";
        }
        else
        {
            ASSERT_GE(r.firstB, 0) << "the second subsound played";
            if (c.kind == CHAINED)
            {
                EXPECT_EQ(r.odd, 0);
                EXPECT_EQ(r.firstB, r.lastA + 1) << "in order, one after the other";
            }
            else
            {
                EXPECT_GT(r.firstB, r.lastA) << "in order";
                EXPECT_LE(r.firstB - r.lastA, (long)(4 * PLAY_BLOCK)) << "the next copy once the first ended";
            }
            EXPECT_EQ(r.lastA - r.firstA + 1, (long)FRAMES);
            EXPECT_EQ(r.lastB - r.firstB + 1, (long)FRAMES);
        }
        EXPECT_FALSE(stillPlaying()) << "the event stopped itself";
        EXPECT_EQ(heard, c.callbacks);
    }
}

namespace
{

// A square oscillator of 50 Hz: its first sample is +1 and it holds each
// level for 480 samples, so its samples are told from "a" (0.25) and "b".
const float SQUARE_HZ = 50.0f;

SoundDefDesc squareDef()
{
    SoundDefDesc d;
    d.name = "square";
    WaveEntryDesc e;
    e.type = 1;
    e.oscillatorType = KWAV_OSCILLATOR_SQUARE;
    e.frequency = SQUARE_HZ;
    d.entries = {e};
    return d;
}

bool isLevel(float v, float level, float scale)
{
    return fabsf(v / scale - level) < 0.01f;
}

} // namespace

TEST_F(ComplexChain, AnOscillatorChainsAfterAWaveAndAWaveChainedAfterAnOscillatorWaitsForItsStop)
{
    // An oscillator plays until it is stopped: it has no length, so a sound
    // chained after it has no end to be scheduled at and waits until the
    // oscillator stops; an oscillator chained after a wave starts one
    // sample after the wave's last.
    extraDefs = {squareDef()};
    struct Case
    {
        const char *name;
        bool oscillatorFirst;
    } cases[] = {{"wave then oscillator", false}, {"oscillator then wave", true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        unloadAndClear();
        SoundRecordDesc wave = toneSound(0.0f, 1.0f), square = toneSound(0.0f, 1.0f);
        wave.flags = 0x1;
        square.soundDefIndex = 2;
        if (c.oscillatorFirst)
        {
            square.length = 0.5f; // looping on 0..0.5: it stops when "p" leaves
            wave.chained = 1;
        }
        else
        {
            square.flags = 0x1;
            square.chained = 1;
        }
        ComplexBodyDesc b = c.oscillatorFirst ? layerOnP({square, wave}) : layerOnP({wave, square});
        ASSERT_EQ(loadBankBody(b), KWAV_OK);
        EventParameter *p = parameter("p");
        ASSERT_EQ(p->setValue(0.2f), KWAV_OK);
        int starts = 0;
        countStarts(&starts);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(30);
        std::vector<float> x = channel(0);
        float scale = 0;
        for (float v : x)
            if (fabsf(v) > 0.01f)
            {
                scale = c.oscillatorFirst ? fabsf(v) : v / LEVEL_A;
                break;
            }
        ASSERT_GT(scale, 0.0f);
        if (!c.oscillatorFirst)
        {
            long lastA = -1, firstSquare = -1;
            for (size_t i = 0; i < x.size() && firstSquare < 0; i++)
            {
                if (isLevel(x[i], LEVEL_A, scale))
                    lastA = (long)i;
                else if (isLevel(x[i], 1.0f, scale))
                    firstSquare = (long)i;
            }
            ASSERT_GE(lastA, 0);
            EXPECT_EQ(firstSquare, lastA + 1) << "the oscillator's first sample follows the wave's last";
            EXPECT_EQ(starts, 2);
            continue;
        }
        // The wave waits while the oscillator plays (from its scheduled start).
        size_t onset = 0;
        while (onset < x.size() && fabsf(x[onset]) < 0.01f)
            onset++;
        EXPECT_LE(onset, (size_t)(3 * PLAY_BLOCK));
        for (size_t i = onset; i < x.size(); i++)
        {
            ASSERT_TRUE(isLevel(x[i], 1.0f, scale) || isLevel(x[i], -1.0f, scale))
                << "only the oscillator, sample " << i << ": " << x[i];
        }
        EXPECT_EQ(starts, 1);
        clearOutput();
        ASSERT_EQ(p->setValue(0.7f), KWAV_OK); // the oscillator stops
        run(30);
        x = channel(0);
        // The wave's run (the oscillator's fade to silence passes its level
        // on the way, so a run of it is what counts).
        long firstA = -1;
        for (size_t i = 0; i + 64 <= x.size() && firstA < 0; i++)
        {
            bool run64 = true;
            for (size_t k = i; k < i + 64 && run64; k++)
                run64 = isLevel(x[k], LEVEL_A, scale);
            if (run64)
                firstA = (long)i;
        }
        ASSERT_GE(firstA, 0) << "the wave started once the oscillator stopped";
        long lastSquare = -1, endA = firstA;
        for (long i = 0; i < firstA; i++)
            if (fabsf(x[i]) > 0.01f)
                lastSquare = i;
        while (endA < (long)x.size() && isLevel(x[endA], LEVEL_A, scale))
            endA++;
        ASSERT_GE(lastSquare, 0);
        EXPECT_LE(firstA - lastSquare, (long)(4 * PLAY_BLOCK)) << "within the updates after the stop";
        EXPECT_EQ(endA - firstA, (long)FRAMES) << "the whole wave, alone";
        for (size_t i = (size_t)endA; i < x.size(); i++)
        {
            ASSERT_LT(fabsf(x[i]), 0.01f) << "silence after the wave, sample " << i;
        }
        EXPECT_EQ(starts, 2);
    }
}

TEST_F(ComplexChain, APlayOutLoopEndsAtItsLoopEndAndAnImmediateStopCutsAtOnce)
{
    // "a" on 0..0.5 of "p": a play-out loop that leaves its region plays its
    // current pass to the end; a looping sound of a stopped event is cut in
    // the next block.
    struct Case
    {
        const char *name;
        uint32_t recordFlags; // 0x2 play-out loop, 0 looping
        bool stopEvent;       // stop the event at once instead of leaving the region
    } cases[] = {{"play-out loop leaves its region", 0x2, false}, {"immediate stop of the event", 0, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        unloadAndClear();
        SoundRecordDesc a = toneSound(0.0f, 0.5f);
        a.flags = c.recordFlags;
        ASSERT_EQ(loadBankBody(layerOnP({a})), KWAV_OK);
        EventParameter *p = parameter("p");
        ASSERT_EQ(p->setValue(0.2f), KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(15); // into the second pass
        long cutAt = (long)channel(0).size();
        if (c.stopEvent)
        {
            ASSERT_EQ(event->stop(true), KWAV_OK);
        }
        else
        {
            ASSERT_EQ(p->setValue(0.8f), KWAV_OK);
        }
        run(20);
        Runs r = measure(leftScale());
        ASSERT_GE(r.firstA, 0);
        long played = r.lastA - r.firstA + 1;
        if (c.stopEvent)
        {
            EXPECT_LE(r.lastA, cutAt + (long)PLAY_BLOCK) << "cut in the next block";
        }
        else
        {
            EXPECT_EQ(played % (long)FRAMES, 0) << "whole passes: " << played;
            EXPECT_GT(r.lastA, cutAt) << "the pass went on after the region was left";
            std::vector<float> x = channel(0);
            float scale = leftScale();
            long dips = 0;
            for (long i = r.firstA; i <= r.lastA; i++)
                dips += isLevel(x[(size_t)i], LEVEL_A, scale) ? 0 : 1;
            EXPECT_EQ(dips, 0) << "at full level to the end";
        }
        unsigned int channels = 1;
        ASSERT_EQ(complexOf(instance)->getNumChannelsPlaying(&channels), KWAV_OK);
        EXPECT_EQ(channels, 0u) << "the channel is given back";
    }
}

TEST_F(ComplexChain, LengthIsTheLongestSoundAndPositionFollowsTheDSPClock)
{
    // Wave entries are written with a length of 100 ms.
    SoundDefDesc silent;
    silent.name = "silent";
    silent.entries = {WaveEntryDesc()}; // plays nothing
    extraDefs = {squareDef(), silent};
    struct Case
    {
        const char *name;
        std::vector<std::pair<uint16_t, uint32_t>> sounds; // definition and record flags
        int lengthMs;
    } cases[] = {
        {"two chained one-shots: the longest, not the sum", {{0, 0x1}, {1, 0x1}}, 100},
        {"a looping sound", {{0, 0x1}, {1, 0x0}}, -1},
        {"a play-out loop", {{0, 0x2}}, -1},
        {"an oscillator", {{0, 0x1}, {2, 0x1}}, -1},
        {"only an entry that plays nothing", {{3, 0x1}}, 0},
        {"no sounds", {}, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        unloadAndClear();
        ComplexBodyDesc b;
        LayerDesc layer;
        layer.flags = 0x2;
        for (size_t i = 0; i < c.sounds.size(); i++)
        {
            SoundRecordDesc s = toneSound(0.0f, 1.0f);
            s.soundDefIndex = c.sounds[i].first;
            s.flags = c.sounds[i].second;
            s.chained = i > 0;
            layer.sounds.push_back(s);
        }
        b.layers = {layer};
        ASSERT_EQ(loadBankBody(b), KWAV_OK);
        KWAV_EVENT_INFO info = {};
        ASSERT_EQ(event->getInfo(nullptr, nullptr, &info), KWAV_OK);
        EXPECT_EQ(info.lengthms, c.lengthMs);
    }
    // The position: the play clock of the event, plus its time offset.
    unloadAndClear();
    ComplexBodyDesc b;
    LayerDesc layer;
    layer.flags = 0x2;
    layer.sounds = {toneSound(0.0f, 1.0f)};
    b.layers = {layer};
    ASSERT_EQ(loadBankBody(b), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    KWAV_EVENT_INFO info = {};
    ASSERT_EQ(event->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_EQ(info.positionms, 0u) << "the mixer has not run yet";
    run(10);
    info = KWAV_EVENT_INFO{};
    ASSERT_EQ(event->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_NEAR((double)info.positionms, 100.0, 10.0) << "ten blocks of 10 ms";
    float offset = 0.25f;
    ASSERT_EQ(event->setPropertyByIndex(KWAV_EVENTPROP_TIME_OFFSET, &offset), KWAV_OK);
    info = KWAV_EVENT_INFO{};
    ASSERT_EQ(event->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_NEAR((double)info.positionms, 350.0, 10.0) << "plus the time offset";
}

TEST_F(ComplexChain, AScheduledStartBeginsTwoBuffersAheadAndAHostClockKeepsItsPlace)
{
    // The definition's start offset (10 ms, 480 samples) makes the event
    // schedule its starts: at the clock of the update plus two buffers and
    // the offset; a start clock the host set wins over that.
    properties.startOffsetMin = properties.startOffsetMax = 10;
    struct Case
    {
        const char *name;
        uint64_t hostClockAhead; // 0: none
        long onset;              // output samples after the start
    } cases[] = {{"scheduled", 0, 2 * (long)PLAY_BLOCK + 480}, {"host clock", 4800, 4800}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        unloadAndClear();
        ComplexBodyDesc b;
        LayerDesc layer;
        layer.flags = 0x2;
        layer.sounds = {toneSound(0.0f, 1.0f)};
        b.layers = {layer};
        ASSERT_EQ(loadBankBody(b), KWAV_OK);
        ASSERT_TRUE(instance->getFlags() & KWAV_EVENTFLAG_SCHEDULED_STARTS);
        run(3); // the clock has moved on: starts are placed relative to it
        clearOutput();
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        unsigned int hi = 0, lo = 0;
        ASSERT_EQ(low->getDSPClock(&hi, &lo), KWAV_OK);
        if (c.hostClockAhead)
            instance->editHost()->scheduledStartClock = ((uint64_t)hi << 32 | lo) + c.hostClockAhead;
        ASSERT_EQ(event->start(), KWAV_OK);
        run(15);
        std::vector<float> x = channel(0);
        EXPECT_EQ(KWAVTest::firstAbove(x, 1e-3f), c.onset);
    }
}
