// Ordinary calls on a loaded project that once answered "not built yet":
// the length a one-shot bank event reports, stopping every event of a
// project, the memory of a project with an instance pool, and a language
// change with projects loaded.
#include "event_test_support.h"
#include "play_fixture.h"
#include "kwavlo_analysis.h"
#include "kwb_writer.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "banks/kwav_soundbank.h"
#include "kwav.hpp"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <unistd.h>

using namespace KWAV;
using namespace KweTest;

namespace
{

// Writes a small project image and a two-sample bank, loads them into an event system that renders
// to memory, and checks reported lengths, stopping, memory figures and language changes. SetUp()
// writes the bank and starts the system; each test then calls load() before it asks for events or
// groups. Time moves only through run(), which advances a test clock and updates the system, so
// states and levels depend on the number of updates, not on real time. The same rate serves to
// generate the samples and to store them in the bank.
const int RATE = 48000;

std::vector<float> sine(uint32_t ms, double hz)
{
    // Dividing first is exact only because the rate is a multiple of 1000: 300 ms gives 48 * 300 =
    // 14400 samples.
    std::vector<float> s(RATE / 1000 * ms);
    for (size_t i = 0; i < s.size(); i++)
        s[i] = 0.5f * (float)sin(2 * M_PI * hz * (double)i / RATE);
    return s;
}

// A project "game" in English and French whose event "sfx/tick" plays one
// of two bank samples (300 and 500 ms) or nothing.
ProjectDesc twoWaveProject(uint32_t soundFlags, bool lengthsStored = true)
{
    // The project header, the event body and the template are all encoded for this one version, so
    // they must change together.
    const uint32_t version = 0x450000;
    ProjectDesc p;
    p.version = version;
    p.name = "game";
    BankDesc bank;
    bank.flags = 0x100; // loaded into memory
    p.banks = { bank };
    PropertyBlockDesc block;
    block.volumeMin = block.volumeMax = 1.0f;
    p.propertyBlocks = { block };
    SoundDefDesc def;
    def.name = "ticks";
    for (uint32_t k = 0; k < 2; k++)
    {
        WaveEntryDesc sample;
        sample.type = 0;
        // Refers to the bank's samples by position, so it depends on the order in which SetUp()
        // adds them.
        sample.subsound = k;
        // These lengths repeat those of the waves written in SetUp(): 300 for entry 0 and 500 for
        // entry 1. Zero in both means that no length is stored.
        sample.secondValue = !lengthsStored ? 0 : k ? 500 : 300;
        def.entries.push_back(sample);
    }
    def.entries.push_back(WaveEntryDesc()); // don't play
    p.soundDefs = { def };
    p.strings = { "tick" };
    p.languages = { "english", "french" };
    EventTemplateDesc t("tick");
    t.definitionFlags = 0x10;
    t.maxPlaybacks = 4;
    SimpleBodyDesc body;
    body.sound.flags = soundFlags;
    t.body = encodeSimpleBody(body, version);
    GroupDesc g("sfx");
    g.events.push_back(encodeTemplate(t, version));
    p.groups = { g };
    return p;
}

class ProjectMends : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp() replaces the X characters in place.
        char pattern[] = "/tmp/kwavmendXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        KwbWriter w;
        // The short wave becomes subsound 0 and the long one subsound 1, as the sound definition
        // expects.
        w.addFloat(sine(300, 1000.0), 1, RATE, "short");
        w.addFloat(sine(500, 1000.0), 1, RATE, "long");
        ASSERT_TRUE(w.writeFile(folder + "/bank.kwb"));
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        // Output type and buffer size are set before init() starts the system. A block of 480
        // samples at 48000 Hz lasts 10 ms, the same step that run() gives the clock.
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        ASSERT_EQ(low->setDSPBufferSize(480, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
        ASSERT_EQ(f.sys->setMediaPath((folder + "/").c_str()), KWAV_OK);
    }
    void TearDown() override
    {
        // The system is unloaded only while it still exists. The bank file goes before its folder,
        // because rmdir() removes only an empty directory.
        if (gEventSystem)
            f.sys->unload();
        remove((folder + "/bank.kwb").c_str());
        rmdir(folder.c_str());
    }
    KWAV_RESULT load(uint32_t soundFlags, unsigned int poolSize = 0, bool lengthsStored = true)
    {
        // The image is kept in a member, so the pointer passed to load() stays valid after this
        // function returns.
        bytes = writeProject(twoWaveProject(soundFlags, lengthsStored));
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        info.instancepoolsize = poolSize;
        return f.sys->load((const char *)bytes.data(), &info, &project);
    }
    Event *event()
    {
        Event *e = nullptr;
        // Mode 0 asks for a playable instance; two calls without a release between them give two
        // different events.
        EXPECT_EQ(f.sys->getEvent("game/sfx/tick", 0, &e), KWAV_OK);
        return e;
    }
    void run(int updates)
    {
        for (int i = 0; i < updates; i++)
        {
            // The clock moves before the update, so each update sees 10 ms more than the last. A
            // failed assertion below leaves only run(), not the calling test.
            clock.now += 10;
            ASSERT_EQ(f.sys->update(), KWAV_OK);
        }
    }
    bool playing(Event *e)
    {
        unsigned int state = 0;
        // A handle whose state cannot be read counts as not playing.
        return e->getState(&state) == KWAV_OK && (state & KWAV_EVENT_STATE_PLAYING);
    }
    double level()
    {
        // Measuring moves time on: old output is dropped and five updates, or 50 ms, are rendered.
        // Callers that count updates must include these five.
        PlayTest::clearRendered(f.sys);
        run(5);
        std::vector<float> out = PlayTest::renderedLeft(f.sys);
        return KWAVTest::rms(out, 0, out.size());
    }

    // Members are destroyed in reverse order, so the clock outlives the system fixture declared
    // after it.
    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    std::string folder;
    std::vector<uint8_t> bytes;
    EventProject *project = nullptr;
};

} // namespace

TEST_F(ProjectMends, AOneShotBankEventReportsItsLongestWave)
{
    ASSERT_EQ(load(0x1), KWAV_OK);
    Event *e = event();
    KWAV_EVENT_INFO info = {};
    ASSERT_EQ(e->getInfo(nullptr, nullptr, &info), KWAV_OK);
    // The length is the larger of 300 and 500, neither their sum nor the length of the wave that
    // happens to be picked.
    EXPECT_EQ(info.lengthms, 500) << "before it plays";
    ASSERT_EQ(e->start(), KWAV_OK);
    run(3);
    // Cleared before the second query so that values left from the first cannot satisfy the
    // checks.
    info = KWAV_EVENT_INFO{};
    ASSERT_EQ(e->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_EQ(info.lengthms, 500) << "while it plays";
    EXPECT_EQ(info.instancesactive, 1);
    Event *info_only = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/tick", KWAV_EVENT_MODE_TEMPLATE_ONLY, &info_only), KWAV_OK);
    info = KWAV_EVENT_INFO{};
    ASSERT_EQ(info_only->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_EQ(info.lengthms, 500) << "the template";
}

TEST_F(ProjectMends, APooledOneShotBankEventReportsItsLongestWave)
{
    // A pool size of 2 makes the event come from the instance pool; the reported length must not
    // depend on that.
    ASSERT_EQ(load(0x1, 2), KWAV_OK);
    Event *e = event();
    KWAV_EVENT_INFO info = {};
    ASSERT_EQ(e->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_EQ(info.lengthms, 500);
    ASSERT_EQ(e->start(), KWAV_OK);
    run(3);
    info = KWAV_EVENT_INFO{};
    ASSERT_EQ(e->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_EQ(info.lengthms, 500);
}

// A file that stores no lengths beside its bank samples: the loaded
// samples' own lengths count.
TEST_F(ProjectMends, WithoutStoredLengthsTheLoadedSamplesGiveTheLength)
{
    // Both entries now store 0, so the 500 can only come from the bank: its longer sample holds
    // 24000 frames at 48000 Hz.
    ASSERT_EQ(load(0x1, 0, false), KWAV_OK);
    Event *e = event();
    KWAV_EVENT_INFO info = {};
    ASSERT_EQ(e->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_EQ(info.lengthms, 500);
    ASSERT_EQ(e->start(), KWAV_OK);
    run(3);
    info = KWAV_EVENT_INFO{};
    ASSERT_EQ(e->getInfo(nullptr, nullptr, &info), KWAV_OK);
    EXPECT_EQ(info.lengthms, 500);
}

TEST_F(ProjectMends, StopAllEventsStopsEveryInstanceAtOnceOrWithItsFadeOut)
{
    ASSERT_EQ(load(0x0), KWAV_OK); // looping
    Event *a = event(), *b = event();
    ASSERT_NE(a, b);
    ASSERT_EQ(a->start(), KWAV_OK);
    ASSERT_EQ(b->start(), KWAV_OK);
    run(3);
    ASSERT_GT(level(), 0.1);
    ASSERT_EQ(project->stopAllEvents(true), KWAV_OK);
    // Checked with no update in between: an immediate stop takes effect within the call itself.
    EXPECT_FALSE(playing(a));
    EXPECT_FALSE(playing(b));
    run(2);
    EXPECT_LT(level(), 1e-6);

    // Without immediate, an event with a fade-out fades and then stops.
    int32_t fade = 100;
    // The fade of 100 ms is followed in 10 ms updates: level() covers its first 50 ms, where sound
    // must remain, and run(15) carries on to 200 ms, well past its end.
    ASSERT_EQ(a->setPropertyByIndex(KWAV_EVENTPROP_FADE_OUT_TIME, &fade, false), KWAV_OK);
    ASSERT_EQ(a->start(), KWAV_OK);
    run(3);
    ASSERT_EQ(project->stopAllEvents(false), KWAV_OK);
    EXPECT_TRUE(playing(a)) << "fading out";
    double fading = level();
    EXPECT_GT(fading, 0.01);
    run(15);
    EXPECT_FALSE(playing(a));
    EXPECT_LT(level(), 1e-6);
}

TEST_F(ProjectMends, StopAllEventsReachesPooledInstancesAndThePoolReportsItsMemory)
{
    ASSERT_EQ(load(0x0, 4), KWAV_OK);
    Event *a = event(), *b = event();
    ASSERT_EQ(a->start(), KWAV_OK);
    ASSERT_EQ(b->start(), KWAV_OK);
    run(3);
    ASSERT_TRUE(playing(a));
    ASSERT_EQ(project->stopAllEvents(true), KWAV_OK);
    EXPECT_FALSE(playing(a));
    EXPECT_FALSE(playing(b));

    unsigned int all = 0, pool = 0;
    KWAV_MEMORY_USAGE_DETAILS details = {};
    ASSERT_EQ(project->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &all, &details), KWAV_OK);
    // With no core bits and only the event-instance bit, the result leaves out the project's other
    // memory. The details of the full query must therefore show at least as much under
    // eventinstance.
    ASSERT_EQ(project->getMemoryInfo(0, KWAV_EVENT_MEMBITS_EVENTINSTANCE, &pool, nullptr), KWAV_OK);
    EXPECT_GT(all, 0u);
    EXPECT_GE(pool, 16u) << "the pool object at least";
    EXPECT_GE(details.eventinstance, pool);
    unsigned int system = 0;
    ASSERT_EQ(f.sys->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &system, nullptr), KWAV_OK);
    // The system's total includes this project and the system's own memory, so it must be strictly
    // larger.
    EXPECT_GT(system, all);
}

TEST_F(ProjectMends, SetLanguageWithProjectsLoadedSelectsItsLanguageInEach)
{
    ASSERT_EQ(load(0x1), KWAV_OK);
    // The current language index is read from the internal class behind the public pointer.
    EventProjectI *p = static_cast<EventProjectI *>(project);
    EXPECT_EQ(p->mCurrentLanguage, 0u);
    // A load on a worker is queued; the change waits for it.
    EventGroup *group = nullptr;
    ASSERT_EQ(f.sys->getGroup("game/sfx", false, &group), KWAV_OK);
    // Queued just before the language change, so setLanguage() meets a load that may still be
    // pending. That nothing is queued afterwards shows that it waited.
    ASSERT_EQ(group->loadEventData(KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES, KWAV_EVENT_MODE_LOAD_ASYNC), KWAV_OK);
    ASSERT_EQ(f.sys->setLanguage("French"), KWAV_OK);
    EXPECT_FALSE(SoundBank::isQueued(nullptr, 0, false));
    EXPECT_EQ(p->mCurrentLanguage, 1u) << "names match ignoring case";
    char language[256] = {};
    ASSERT_EQ(f.sys->getLanguage(language), KWAV_OK);
    // The system returns the name as the caller spelled it, not the project's own "french".
    EXPECT_STREQ(language, "French");
    // A language the project lacks falls back to its default.
    ASSERT_EQ(f.sys->setLanguage("klingon"), KWAV_OK);
    // Index 0 is "english", the first language in the list.
    EXPECT_EQ(p->mCurrentLanguage, 0u);
    EXPECT_EQ(f.sys->setLanguage(nullptr), KWAV_ERR_BAD_ARGUMENT);
    ASSERT_EQ(f.sys->getLanguage(language), KWAV_OK);
    // The rejected null left the stored name alone. The system keeps the requested name even
    // though the project fell back to another language.
    EXPECT_STREQ(language, "klingon");
}

// Language changes against bank loads running on a worker: every change
// waits for the queued load, which then never sees the language move
// under it.
TEST_F(ProjectMends, SetLanguageStressWithLoadsOnAWorker)
{
    ASSERT_EQ(load(0x1), KWAV_OK);
    EventProjectI *p = static_cast<EventProjectI *>(project);
    EventGroup *group = nullptr;
    ASSERT_EQ(f.sys->getGroup("game/sfx", false, &group), KWAV_OK);
    const char *languages[2] = { "english", "french" };
    // Even rounds select "english" (index 0) and odd rounds "french" (index 1), so from the second
    // round on each call really changes the language.
    for (int i = 0; i < 40; i++)
    {
        ASSERT_EQ(group->loadEventData(KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES,
                                       KWAV_EVENT_MODE_LOAD_ASYNC | KWAV_EVENT_MODE_LOAD_THREAD_1),
                  KWAV_OK);
        ASSERT_EQ(f.sys->setLanguage(languages[i & 1]), KWAV_OK);
        EXPECT_FALSE(SoundBank::isQueued(nullptr, 0, false));
        EXPECT_EQ(p->mCurrentLanguage, (uint32_t)(i & 1));
        // Frees the data and waits, so the next round has to load the bank again instead of
        // finding it in memory.
        ASSERT_EQ(group->freeEventData(nullptr, true), KWAV_OK);
    }
}
