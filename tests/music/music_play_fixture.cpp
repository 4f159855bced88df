// See music_play_fixture.h.
#include "music_play_fixture.h"

#include "kwavlo_render.h"
#include "kwb_writer.h"
#include "music_fixture.h"
#include "kwav.hpp"

#include <math.h>
#include <stdio.h>
#include <unistd.h>

using namespace KWAV;
using namespace KweTest;

namespace MusicPlayTest
{

// Builds small music compositions and plays them through an event system that renders into memory.
// SetUp() writes the banks and configures the low-level system before the event system's init;
// loadMusic() then fills gaps in a description, loads it and clears the output. From there run()
// advances time block by block, while firstAt() and at() turn DSP clocks into positions in the
// rendered samples by way of outputStart. After listen(), hear() records each callback in `heard`
// and can also supply sounds or a chosen error.
MusicSegmentDesc segmentOf(uint32_t id, uint32_t theme, float seconds, uint32_t sample, float bpm, uint8_t upper,
                           uint8_t lower, uint32_t steps)
{
    MusicSegmentDesc s;
    s.id = id;
    s.theme = theme;
    s.length = seconds;
    s.bpm = bpm;
    s.upper = upper;
    s.lower = lower;
    s.steps = steps;
    s.samples = {{"music", sample}};
    return s;
}

MusicThemeDesc themeOf(uint32_t id, std::vector<uint32_t> entries, uint8_t transitionStyle, uint8_t syncStyle,
                       uint32_t timeout)
{
    MusicThemeDesc t;
    t.id = id;
    t.entries = entries;
    t.transitionStyle = transitionStyle;
    t.syncStyle = syncStyle;
    t.timeout = timeout;
    return t;
}

void MusicWorld::SetUp()
{
    char pattern[] = "/tmp/kwavmusicplayXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    // Every sample lasts 8 s: longer than any segment, which the segment
    // times cut.
    for (const char *name : {"music", "other"})
    {
        KwbWriter w;
        w.setBankFlags(std::string(name) == "music" ? 0x100 : 0x80);
        for (int i = 0; i < SAMPLES; i++)
            w.addFloat(std::vector<float>(8 * RATE, LEVEL[i]), 1, RATE, "s" + std::to_string(i));
        ASSERT_TRUE(w.writeFile(folder + "/" + name + ".kwb"));
    }
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
    ASSERT_EQ(low->setSoftwareFormat(RATE, 1), KWAV_OK);
    ASSERT_EQ(low->setDSPBufferSize(BLOCK, 4), KWAV_OK);
    KWAV_ADVANCEDSETTINGS advanced = {};
    advanced.cbsize = sizeof(advanced);
    // The settings are read first so that writing them back changes the ramp length alone.
    ASSERT_EQ(low->getAdvancedSettings(&advanced), KWAV_OK);
    advanced.rampLength = 1;
    ASSERT_EQ(low->setAdvancedSettings(&advanced), KWAV_OK);
    ASSERT_EQ(f.init(eventFlags), KWAV_OK);
    ASSERT_EQ(f.sys->setMediaPath((folder + "/").c_str()), KWAV_OK);
    ASSERT_EQ(f.sys->getMusicSystem(&mMusic), KWAV_OK);
}

void MusicWorld::TearDown()
{
    if (KWAV::gEventSystem)
        f.sys->unload();
    // The bank goes after the unload, since loaded music may still be using its subsounds.
    if (hostBank)
        hostBank->release();
    for (const char *name : {"music", "other"})
        unlink((folder + "/" + name + ".kwb").c_str());
    // rmdir() removes only an empty directory, so both bank files have to be unlinked first.
    rmdir(folder.c_str());
}

void MusicWorld::loadMusic(MusicDesc m)
{
    if (m.scenes.empty())
    {
        MusicSceneDesc scene;
        scene.cueThemes = {{1, 100}};
        m.scenes = {scene};
    }
    if (m.cues.empty())
        m.cues = {{1, "go"}};
    // Both are overwritten whatever the caller set, so that the rendered values can be compared
    // with LEVEL directly.
    m.volume = 1.0f;
    m.reverb = 1.0f;
    ProjectDesc p = MusicTest::musicProject(m, 0x450000);
    std::vector<uint8_t> bytes = writeProject(p);
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    // The project is passed as bytes in memory, so the first argument of load() is the data itself
    // and this gives its length.
    info.memorylength = (unsigned int)bytes.size();
    ASSERT_EQ(f.sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
    ASSERT_EQ(mMusic->loadSoundData(KWAV_EVENT_RESOURCE_SAMPLES, 0), KWAV_OK);
    run(1);
    clearOutput();
}

void MusicWorld::run(int updates)
{
    for (int i = 0; i < updates; i++)
    {
        // One update stands for one block: 480 frames at 48000 Hz are 10 ms.
        clock.now += 10;
        ASSERT_EQ(f.sys->update(), KWAV_OK) << "update " << i;
    }
}

void MusicWorld::runTo(uint64_t frame)
{
    // The clock moves in whole blocks, so it can stop past `frame`. Without the failure check, an
    // update that keeps failing could leave the clock still and the loop endless.
    while (dspClock() < frame && !HasFatalFailure())
        run(1);
}

uint64_t MusicWorld::dspClock() const
{
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    unsigned int hi = 0, lo = 0;
    low->getDSPClock(&hi, &lo);
    return ((uint64_t)hi << 32) | lo;
}

std::vector<float> MusicWorld::out() const
{
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    return KWAVTest::memoryOutputChannel(low, 0);
}

void MusicWorld::clearOutput()
{
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    KWAVTest::clearMemoryOutput(low);
    // Read with no update in between, so index 0 of the next output matches this clock.
    outputStart = dspClock();
}

uint64_t MusicWorld::firstAt(float v, uint64_t from) const
{
    std::vector<float> x = out();
    // A `from` before the last clear starts at index 0. With outputStart 960 and from 1440 the
    // search begins at index 480, and a hit there returns 1440.
    for (uint64_t k = from > outputStart ? from - outputStart : 0; k < x.size(); k++)
        if (fabsf(x[k] - v) < 1e-4f)
            return outputStart + k;
    return 0;
}

float MusicWorld::at(uint64_t c) const
{
    std::vector<float> x = out();
    // The first comparison keeps the unsigned subtraction from wrapping; -1 equals none of the
    // levels, nor silence.
    return c >= outputStart && c - outputStart < x.size() ? x[c - outputStart] : -1.0f;
}

void MusicWorld::listen()
{
    ASSERT_EQ(mMusic->setCallback(&MusicWorld::hear, this), KWAV_OK);
}

std::vector<int> MusicWorld::heardTypes() const
{
    std::vector<int> types;
    for (const Heard &h : heard)
        types.push_back((int)h.type);
    return types;
}

KWAV_RESULT MusicWorld::hear(KWAV_MUSIC_CALLBACKTYPE type, void *p1, void *p2, void *self)
{
    MusicWorld *w = (MusicWorld *)self;
    Heard h = {type, (uintptr_t)p1, (uintptr_t)p2, 0, w->dspClock()};
    if (type == KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STARTED || type == KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CHANNEL_STOPPED)
    {
        const uint32_t *record = (const uint32_t *)p1;
        // Here p1 points to a record, so the address stored above is replaced by its first word
        // and the theme by its second.
        h.param1 = record[0];
        h.theme = record[1];
    }
    if (type == KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CREATE_REQUEST || type == KWAV_MUSIC_CALLBACKTYPE_SAMPLE_RELEASE_REQUEST)
    {
        const KWAV_MUSIC_SAMPLE_INFO *info = (const KWAV_MUSIC_SAMPLE_INFO *)p1;
        h.param1 = info->segmentid;
        // For sample requests `theme` holds the sample index, not a theme.
        h.theme = info->sampleindex;
    }
    // Recorded before any answer is worked out, so requests that end in an error are listed too.
    w->heard.push_back(h);
    if (type == KWAV_MUSIC_CALLBACKTYPE_SAMPLE_CREATE_REQUEST && w->makeSounds)
    {
        System *low = nullptr;
        w->f.sys->getSystemObject(&low);
        // The bank is opened on the first request and reused by later ones; TearDown() releases
        // it.
        KWAV_RESULT r = w->hostBank ? KWAV_OK
                                    : low->createSound((w->folder + "/music.kwb").c_str(), KWAV_2D, nullptr, &w->hostBank);
        // The segment's sample i is subsound i of the bank.
        const KWAV_MUSIC_SAMPLE_INFO *info = (const KWAV_MUSIC_SAMPLE_INFO *)p1;
        // Segment 200 gets the level 0.125 of subsound 0, any other segment the 0.25 of subsound
        // 1.
        uint32_t subsound = info->segmentid == 200 ? 0 : 1;
        if (r == KWAV_OK)
            r = w->hostBank->getSubSound((int)subsound, (Sound **)p2);
        return r;
    }
    // Create requests answered above never get here, so failType has no effect on them while
    // makeSounds is set.
    return (int)type == w->failType ? w->failWith : KWAV_OK;
}

} // namespace MusicPlayTest
