// Complex events played through the memory output at 48 kHz stereo, 10 ms
// per update on the test millisecond clock: load a project of complex
// bodies, start the event, move its parameters, render and measure.
#ifndef COMPLEX_PLAY_FIXTURE_H
#define COMPLEX_PLAY_FIXTURE_H

#include "complex_fixture.h"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

#include "kwav.hpp"
#include "kwav_event.hpp"
#include "system/kwav_eventsystemi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ComplexTest
{

static const int PLAY_RATE = 48000;
static const unsigned int PLAY_BLOCK = 480;

class ComplexPlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KWAV::System *low = nullptr;
        ASSERT_NE(f.sys, nullptr);
        f.sys->getSystemObject(&low);
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        ASSERT_EQ(low->setSoftwareFormat(PLAY_RATE, 2), KWAV_OK);
        ASSERT_EQ(low->setDSPBufferSize(PLAY_BLOCK, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
    }
    void TearDown() override
    {
        if (KWAV::gEventSystem)
            f.sys->unload();
    }
    // Loads the project and takes its event "game/sfx/event"; the sound
    // definitions are oscillators of the given frequencies (the first is
    // "tone", the others "tone1", ...).
    KWAV_RESULT loadBody(const ComplexBodyDesc &body, const std::vector<float> &hz = {440.0f})
    {
        ProjectDesc p = complexProject({body}, 0x450000);
        p.propertyBlocks[0] = properties;
        p.soundDefs[0].entries[0].frequency = hz[0];
        for (size_t i = 1; i < hz.size(); i++)
        {
            SoundDefDesc d = p.soundDefs[0];
            d.name = "tone" + std::to_string(i);
            d.nameIndex = -1;
            d.entries[0].frequency = hz[i];
            p.soundDefs.push_back(d);
        }
        bytes = writeProject(p);
        KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
        KWAV_RESULT result = f.sys->load((const char *)bytes.data(), &info, nullptr);
        if (result != KWAV_OK)
            return result;
        if ((result = f.sys->getEvent("game/sfx/event", 0, &event)) != KWAV_OK)
            return result;
        return KWAV::EventSystemI::validateEvent(event, &instance);
    }
    KWAV::EventParameter *parameter(const char *name)
    {
        KWAV::EventParameter *p = nullptr;
        EXPECT_EQ(event->getParameter(name, &p), KWAV_OK);
        return p;
    }
    // Counts the sounds the event starts from now on.
    void countStarts(int *starts)
    {
        *starts = 0;
        ASSERT_EQ(event->setCallback(
                      [](KWAV_EVENT *, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *self) {
                          if (type == KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED)
                              ++*static_cast<int *>(self);
                          return KWAV_OK;
                      },
                      starts),
                  KWAV_OK);
    }
    void run(int updates)
    {
        for (int i = 0; i < updates; i++)
        {
            clock.now += PLAY_BLOCK * 1000 / PLAY_RATE;
            ASSERT_EQ(f.sys->update(), KWAV_OK);
        }
    }
    std::vector<float> channel(int c)
    {
        KWAV::System *low = nullptr;
        f.sys->getSystemObject(&low);
        return KWAVTest::memoryOutputChannel(low, c);
    }
    void clearOutput()
    {
        KWAV::System *low = nullptr;
        f.sys->getSystemObject(&low);
        KWAVTest::clearMemoryOutput(low);
    }
    // The RMS of the left channel over `updates` blocks rendered after the
    // settings had `settle` blocks to arrive.
    double settledRms(int settle = 2, int updates = 2, int c = 0)
    {
        run(settle);
        clearOutput();
        run(updates);
        std::vector<float> x = channel(c);
        return KWAVTest::rms(x, 0, x.size());
    }

    // Two tones on one layer overlap over 0.4..0.6 of "p", the first (440
    // Hz) fading out, the second (1320 Hz) fading in, both of the given fade
    // type; half way through, each one's level against the first alone.
    void crossfadeMidpoint(unsigned int type, double *out, double *in)
    {
        SoundRecordDesc a = toneSound(0.0f, 0.6f), d = toneSound(0.4f, 0.6f);
        d.soundDefIndex = 1;
        a.fadeOut = d.fadeIn = 0.2f / 0.6f;
        a.fadeOutType = d.fadeInType = type;
        ASSERT_EQ(loadBody(layerOnP({a, d}), {440.0f, 1320.0f}), KWAV_OK);
        KWAV::EventParameter *p = parameter("p");
        ASSERT_EQ(p->setValue(0.2f), KWAV_OK);
        ASSERT_EQ(event->start(), KWAV_OK);
        run(3);
        clearOutput();
        run(4);
        std::vector<float> x = channel(0);
        double alone = KWAVTest::goertzelAmplitude(x, 440.0, PLAY_RATE, 0, x.size());
        ASSERT_GT(alone, 0.05);
        ASSERT_EQ(p->setValue(0.5f), KWAV_OK);
        run(3);
        clearOutput();
        run(4);
        x = channel(0);
        *out = KWAVTest::goertzelAmplitude(x, 440.0, PLAY_RATE, 0, x.size()) / alone;
        *in = KWAVTest::goertzelAmplitude(x, 1320.0, PLAY_RATE, 0, x.size()) / alone;
    }

    // The sound definitions' properties: neither volume nor pitch vary
    // between plays unless a test asks.
    PropertyBlockDesc properties = steadyProperties();
    static PropertyBlockDesc steadyProperties()
    {
        PropertyBlockDesc b;
        b.volumeLowerBound = 1.0f;
        b.volumeMin = b.volumeMax = 1.0f;
        return b;
    }

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    std::vector<uint8_t> bytes;
    KWAV::Event *event = nullptr;
    KWAV::EventI *instance = nullptr;
};

} // namespace ComplexTest

#endif
