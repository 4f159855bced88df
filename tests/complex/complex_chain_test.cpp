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
    KWAV_RESULT loadChain(uint16_t layerFlags)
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
        return loadBankBody(b);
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

    std::string folder;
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
        if (gEventSystem)
            f.sys->unload();
        clearOutput();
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
    ASSERT_EQ(loadChain(0x0), KWAV_OK);
    ASSERT_EQ(parameter("p")->setValue(0.5f), KWAV_OK);
    ASSERT_EQ(event->start(), KWAV_OK);
    run(30);
    Runs r = measure(leftScale());
    ASSERT_GE(r.firstA, 0);
    ASSERT_GE(r.firstB, 0);
    EXPECT_GT(r.firstB, r.lastA) << "never on top of the first";
    EXPECT_LE(r.firstB - r.lastA, (long)(3 * PLAY_BLOCK)) << "started within the updates after its end";
}

TEST_F(ComplexChain, AFiniteLoopCountEndsAnEventThatEndsByItself)
{
    struct Case
    {
        const char *name;
        uint32_t bankFlags;
    } cases[] = {{"from memory", 0x100}, {"streamed", 0x80}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        if (gEventSystem)
            f.sys->unload();
        clearOutput();
        ComplexBodyDesc b;
        LayerDesc layer;
        layer.flags = 0x2;
        SoundRecordDesc a = toneSound(0.0f, 1.0f);
        a.loopCount = 2; // two further passes
        layer.sounds = {a};
        b.layers = {layer};
        ASSERT_EQ(loadBankBody(b, c.bankFlags), KWAV_OK);
        int oneShot = 1;
        ASSERT_EQ(event->setPropertyByIndex(KWAV_EVENTPROP_ONESHOT, &oneShot), KWAV_OK);
        std::vector<int> heard;
        ASSERT_EQ(event->setCallback(
                      [](KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *self) {
                          static_cast<std::vector<int> *>(self)->push_back((int)type);
                          return KWAV_OK;
                      },
                      &heard),
                  KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(60);
        Runs r = measure(leftScale());
        ASSERT_GE(r.firstA, 0);
        EXPECT_NEAR((double)(r.lastA - r.firstA + 1), 3.0 * FRAMES, 1.0) << "three passes, then silence";
        unsigned int state = 0;
        EXPECT_EQ(event->getState(&state), KWAV_OK);
        EXPECT_FALSE(state & KWAV_EVENT_STATE_PLAYING) << "the event stopped itself";
        ::testing::Message m;
        for (int t : heard)
            m << t << " ";
        SCOPED_TRACE(m);
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), (int)KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED);
        auto at = [&](int type) { return std::find(heard.begin(), heard.end(), type) - heard.begin(); };
        EXPECT_LT(at(KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED), at(KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED));
    }
}
