// Simple events from project files, legacy and chunked: the body and the
// sound record read at their gates, the event found by its path, started,
// heard and stopped.
#include "event_test_support.h"
#include "play_fixture.h"
#include "kwavlo_analysis.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "kwav.hpp"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_simple.h"
#include "impl/kwav_eventsound.h"
#include "system/kwav_eventsystemi.h"
#include "kwav_file_memory.h"
#include "api/kwavlo_systemi.h"

#include <gtest/gtest.h>

using namespace KWAV;
using namespace KweTest;

namespace
{

// Holds one event system that renders into memory, and the byte image of the project last loaded.
// A test builds a description with project(), hands it to load(), then alternates run() and left()
// to advance time and take what was mixed. The image is a member, not a local of load(), so it
// stays alive after load() returns, until the next load() replaces it.
class LoadPlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        System *low = nullptr;
        f.sys->getSystemObject(&low);
        ASSERT_EQ(low->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT), KWAV_OK);
        ASSERT_EQ(low->setDSPBufferSize(480, 4), KWAV_OK);
        ASSERT_EQ(f.init(), KWAV_OK);
        // Drops whatever was mixed before the test body begins, so that sample 0 of the first
        // left() belongs to the test's own first update.
        SystemI::fromPublic(low)->clearMemoryOutput();
    }
    // One group "sfx" with the simple event "beep" playing a 440 Hz
    // oscillator (looping unless the record says one-shot).
    ProjectDesc project(Container container, uint32_t version, const SoundRecordDesc &sound = SoundRecordDesc())
    {
        ProjectDesc p;
        p.container = container;
        p.version = version;
        p.name = "game";
        PropertyBlockDesc block;
        // Equal bounds leave no range to draw a random volume from, so the levels of two separate
        // loads can be compared.
        block.volumeMin = block.volumeMax = 1.0f;
        p.propertyBlocks = {block};
        SoundDefDesc def;
        def.name = "tone";
        WaveEntryDesc osc;
        osc.type = 1;
        osc.frequency = 440.0f;
        def.entries = {osc};
        p.soundDefs = {def};
        EventTemplateDesc t("beep");
        if (version >= 0x410000)
        {
            // Names are string-table indices from here on.
            p.strings = {"beep"};
            t.nameIndex = 0;
        }
        t.definitionFlags = 0x10;
        t.volume = 0.5f;
        SimpleBodyDesc body;
        body.sound = sound;
        // Body, template and project must be encoded for one version, because the version decides
        // which fields the reader expects. Encoding goes from the inside out: the body's bytes go
        // into the template, the template's bytes into the group.
        t.body = encodeSimpleBody(body, version);
        GroupDesc g("sfx");
        g.events.push_back(encodeTemplate(t, version));
        p.groups = {g};
        return p;
    }
    KWAV_RESULT load(const ProjectDesc &desc)
    {
        bytes = writeProject(desc);
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        return f.sys->load((const char *)bytes.data(), &info, nullptr);
    }
    void run(int updates)
    {
        // The clock moves first, so the update sees the 10 ms that its block of 480 samples lasts
        // at 48 kHz. A failing ASSERT leaves this helper but not the calling test, which goes on.
        for (int i = 0; i < updates; i++)
        {
            clock.now += 10;
            ASSERT_EQ(f.sys->update(), KWAV_OK);
        }
    }
    std::vector<float> left()
    {
        std::vector<float> out = PlayTest::renderedLeft(f.sys);
        PlayTest::clearRendered(f.sys);
        return out;
    }

    EventTest::TestClock clock;
    EventTest::SystemFixture f;
    std::vector<uint8_t> bytes;
};

} // namespace

// Runs one description through both layouts: version 0x400000 carries the name in the template,
// 0x450000 as index 0 into the string table. Both must answer to the same path and reach the same
// level.
TEST_F(LoadPlay, ASimpleEventFromEitherLayoutIsFoundStartedHeardAndStopped)
{
    struct Case
    {
        Container container;
        uint32_t version;
    } cases[] = { { Container::Legacy, 0x400000 }, { Container::Riff, 0x450000 } };
    double levels[2] = {};
    int k = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.container == Container::Legacy ? "legacy" : "riff");
        ASSERT_EQ(load(project(c.container, c.version)), KWAV_OK);
        Event *e = nullptr;
        ASSERT_EQ(f.sys->getEvent("game/sfx/beep", 0, &e), KWAV_OK);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->start(), KWAV_OK);
        run(3);
        // The first three blocks are thrown away so that the start does not enter the measurement.
        // The next ten give 4800 samples, 0.1 s, in which 440 Hz makes 44 periods.
        left();
        run(10);
        std::vector<float> out = left();
        levels[k++] = KWAVTest::rms(out, 0, out.size());
        EXPECT_GT(levels[k - 1], 0.05);
        EXPECT_NEAR(KWAVTest::zeroCrossingFrequency(out, 48000, 0, out.size()), 440.0, 2.0);
        ASSERT_EQ(e->stop(true), KWAV_OK);
        run(2);
        out = left();
        EXPECT_LT(KWAVTest::peak(out, 480, out.size() - 480), 1e-6f);
        ASSERT_EQ(f.sys->unload(), KWAV_OK);
    }
    EXPECT_NEAR(levels[0], levels[1], levels[0] * 0.01) << "one event, one level, whichever layout";
}

TEST_F(LoadPlay, TheSoundRecordIsReadAtEveryGate)
{
    SoundRecordDesc s;
    s.soundDefName = "tone";
    s.soundDefIndex = 3;
    s.chained = 1;
    s.flags = 0x201;
    s.loopCount = 4;
    s.autoPitch = 1;
    s.autoPitchReference = 0.25f;
    s.autoPitchAtZero = 0.5f;
    s.frequencyOffset = 10.0f;
    s.volume = 0.75f;
    s.fadeIn = 0.1f;
    s.fadeOut = 0.2f;
    s.fadeInType = 1;
    s.fadeOutType = 5;
    // The versions from 0x180000 to 0x310000 are those at which one expectation below changes, in
    // this order: curve types, chaining, loop count, pitch at zero, index instead of name, the
    // 0x200 flag. 0x170000 lies before all of them, and the last two check that the newest
    // expectations still hold later.
    for (uint32_t version : { 0x170000u, 0x180000u, 0x1e0000u, 0x1f0000u, 0x240000u, 0x270000u, 0x310000u,
                              0x340000u, 0x450000u })
    {
        SCOPED_TRACE(version);
        ByteWriter w;
        writeSoundRecord(w, s, version);
        w.u32(0xA5A5A5A5); // what follows the record stays unread
        std::vector<uint8_t> data = w.take();
        MemoryFile file;
        ASSERT_EQ(file.open((const char *)data.data(), (unsigned int)data.size(), false, nullptr), KWAV_OK);
        EventSoundDef def;
        EventSound sound;
        sound.init(&def);
        ASSERT_EQ(sound.read(&file, version), KWAV_OK);
        unsigned int position = 0;
        file.tell(&position);
        // One field too few or too many would move the position off the start of the marker, so
        // this covers the record's whole length, including fields that are not compared below.
        EXPECT_EQ(position, data.size() - 4);
        if (version < 0x270000)
        {
            ASSERT_NE(def.m_sounddefname, nullptr);
            EXPECT_STREQ(def.m_sounddefname, "tone");
        }
        else
            EXPECT_EQ(def.m_sounddef.getIndex(), 3u);
        EXPECT_EQ(sound.m_flags & EVENTSOUND_CHAINED, version >= 0x1e0000 ? (uint32_t)EVENTSOUND_CHAINED : 0u);
        EXPECT_EQ(sound.m_flags & ~(uint32_t)EVENTSOUND_CHAINED, (uint32_t)EVENTSOUND_ONESHOT)
            << "exactly one mode, for old files too";
        EXPECT_EQ(def.m_flags & 0x200, version >= 0x310000 ? 0x200u : 0u);
        EXPECT_TRUE(def.m_flags & 0x100) << "auto-pitch";
        EXPECT_EQ(def.m_loopcount, version >= 0x1f0000 ? 4 : -1);
        EXPECT_EQ(def.m_autopitchreference, 0.25f);
        EXPECT_EQ(def.m_autopitchatzero, version >= 0x240000 ? 0.5f : 0.0f);
        EXPECT_EQ(def.m_frequencyoffset, 10.0f);
        EXPECT_EQ(def.m_volume, 0.75f);
        EXPECT_EQ(def.m_fadein, 0.1f);
        EXPECT_EQ(def.m_fadeout, 0.2f);
        // The file's curve types replace the defaults; older files keep 2.
        EXPECT_EQ(def.m_flags & 0xFF, version >= 0x180000 ? 0x51u : 0x22u);
        // The name read from an old record goes back through the library's own evFree. Clearing
        // the pointer afterwards leaves no stale address in def when it is destroyed.
        if (def.m_sounddefname)
            evFree(def.m_sounddefname, "load_test", 1);
        def.m_sounddefname = nullptr;
    }
}

TEST_F(LoadPlay, ATruncatedSoundRecordIsRefused)
{
    ByteWriter w;
    writeSoundRecord(w, SoundRecordDesc(), 0x450000);
    std::vector<uint8_t> data = w.take();
    for (size_t cut : { (size_t)1, (size_t)10, data.size() - 1 })
    {
        MemoryFile file;
        ASSERT_EQ(file.open((const char *)data.data(), (unsigned int)cut, false, nullptr), KWAV_OK);
        EventSoundDef def;
        EventSound sound;
        sound.init(&def);
        EXPECT_NE(sound.read(&file, 0x450000), KWAV_OK) << cut;
    }
}

// Every cut of a sound record at every gate, read straight or through a
// small block buffer (as the loader reads): inside the name of an old
// record the name's length runs past the data (19, logged), anywhere else
// the data ends (22).
TEST_F(LoadPlay, ASoundRecordCutAnywhereIsRefusedWithItsCode)
{
    SoundRecordDesc s;
    s.soundDefName = "tone";
    for (uint32_t version : { 0x170000u, 0x180000u, 0x1e0000u, 0x240000u, 0x270000u, 0x340000u, 0x450000u })
        for (unsigned int block : { 0u, 16u })
        {
            SCOPED_TRACE(testing::Message() << std::hex << version << " block " << block);
            ByteWriter w;
            writeSoundRecord(w, s, version);
            std::vector<uint8_t> data = w.take();
            // For "tone" the name field ends at 4 + 4 + 1 = 9: a four-byte length, the letters and
            // the terminating zero. From 0x270000 the record holds an index instead, and 0 here
            // makes inName false for any cut.
            size_t nameEnd = version < 0x270000 ? 4 + s.soundDefName.size() + 1 : 0;
            for (size_t cut = 0; cut < data.size(); cut++)
            {
                SCOPED_TRACE(cut);
                char buffer[32];
                MemoryFile file;
                // Block size and buffer are set before open(). The buffer is declared ahead of the
                // file, so it is still there when the file is destroyed.
                ASSERT_EQ(file.init(nullptr, 0, block), KWAV_OK);
                if (block)
                {
                    ASSERT_EQ(file.setBuffer(buffer), KWAV_OK);
                }
                ASSERT_EQ(file.open((const char *)data.data(), (unsigned int)cut, false, nullptr), KWAV_OK);
                EventSoundDef def;
                EventSound sound;
                sound.init(&def);
                EventTest::LogCapture log;
                // Cuts 4 to 8 leave the length whole but its characters short, which counts as bad
                // data. Cuts 0 to 3 break the length itself and cuts from 9 on break a later
                // field, so both report the end of the file.
                bool inName = cut >= 4 && cut < nameEnd;
                EXPECT_EQ(sound.read(&file, version), inName ? KWAV_ERR_BAD_DATA : KWAV_ERR_END_OF_FILE);
                EXPECT_EQ(log.contains("EventSound::read"), inName);
                // A read that fails after the name, as with a cut at 9, can leave the name
                // allocated, so it is freed although the record was refused.
                if (def.m_sounddefname)
                    evFree(def.m_sounddefname, "load_test", 1);
                def.m_sounddefname = nullptr;
            }
        }
}

TEST_F(LoadPlay, AComplexEventWithoutABodyIsRefusedAndAnEmptyOneLoads)
{
    ProjectDesc p = project(Container::Legacy, 0x400000);
    EventTemplateDesc complexEvent("layers");
    complexEvent.definitionFlags = 0x8;
    // The complex event goes behind the valid "beep", which shows that a failure in a later event
    // takes the earlier one down too.
    p.groups[0].events.push_back(encodeTemplate(complexEvent, 0x400000));
    EXPECT_NE(load(p), KWAV_OK) << "the body has no length: a missing one ends the file early";
    Event *e = nullptr;
    EXPECT_NE(f.sys->getEvent("game/sfx/beep", 0, &e), KWAV_OK) << "nothing of the refused project stays";

    complexEvent.body.assign(12, 0); // no layers, no parameters, no user properties
    // Twelve zero bytes are three 32-bit counts of zero. Replacing back() leaves "beep" as it was,
    // so the added body is the sole difference from the refused project.
    p.groups[0].events.back() = encodeTemplate(complexEvent, 0x400000);
    ASSERT_EQ(load(p), KWAV_OK);
    EXPECT_EQ(f.sys->getEvent("game/sfx/beep", 0, &e), KWAV_OK);
}

TEST_F(LoadPlay, InformationAboutAPlayingEventAndItsTemplate)
{
    static_assert(sizeof(KWAV_EVENT_INFO) == 64, "the public record");
    ASSERT_EQ(load(project(Container::Legacy, 0x400000)), KWAV_OK);
    Event *a = nullptr, *b = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/beep", 0, &a), KWAV_OK);
    ASSERT_EQ(a->start(), KWAV_OK);
    run(10);
    int index = -2;
    char *name = nullptr;
    KWAV_EVENT_INFO info = {};
    ASSERT_EQ(a->getInfo(&index, &name, &info), KWAV_OK);
    EXPECT_EQ(index, 0);
    EXPECT_STREQ(name, "beep");
    EXPECT_EQ(info.reserved, -1);
    EXPECT_EQ(info.lengthms, -1) << "a looping oscillator has no end";
    EXPECT_EQ(info.channelsplaying, 1);
    EXPECT_EQ(info.instancesactive, 1);
    EXPECT_NEAR((double)info.positionms, 100.0, 15.0);
    EXPECT_GT(info.audibility, 0.0f);
    info.numwavebanks = 1001;
    EXPECT_EQ(a->getInfo(nullptr, nullptr, &info), KWAV_ERR_BAD_ARGUMENT);
    // The template has one instance: asking again takes it over, and the
    // first handle no longer reaches it.
    ASSERT_EQ(f.sys->getEvent("game/sfx/beep", 0, &b), KWAV_OK);
    EXPECT_EQ(a->getInfo(nullptr, nullptr, &info), KWAV_ERR_BAD_HANDLE);
    // numinstances works both ways: on entry it says how many handles the caller's array has room
    // for, and on return it carries a count.
    KWAV_EVENT *handles[1] = {};
    KWAV_EVENT_INFO counted = {};
    counted.numinstances = 1;
    counted.instances = handles;
    ASSERT_EQ(b->getInfo(nullptr, nullptr, &counted), KWAV_OK);
    EXPECT_GE(counted.numinstances, 1);
    EXPECT_NE(handles[0], nullptr);
    unsigned int total = 0;
    KWAV_MEMORY_USAGE_DETAILS details = {};
    ASSERT_EQ(b->getMemoryInfo(0xFFFFFFFFu, 0xFFFFFFFFu, &total, &details), KWAV_OK);
    EXPECT_GT(total, (unsigned)sizeof(EventI)) << "the event, its records, sound and channel group";
    unsigned int again = 0;
    ASSERT_EQ(b->getMemoryInfo(0xFFFFFFFFu, 0xFFFFFFFFu, &again, nullptr), KWAV_OK);
    EXPECT_EQ(again, total) << "each report starts a new pass";
}

// Records the callbacks of the events of one test.
static std::vector<std::pair<uint32_t, int>> gHeard;
// Files the handle with the callback type, so that callbacks to different owners of one instance
// can be told apart. The handle is cut to 32 bits; the test cuts its own handle the same way
// before comparing.
static KWAV_RESULT note(KWAV_EVENT *event, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *)
{
    gHeard.push_back({ (uint32_t)(uintptr_t)event, (int)type });
    return KWAV_OK;
}

TEST_F(LoadPlay, MaxPlaybacksStealsTheOldestOrRefuses)
{
    ASSERT_EQ(load(project(Container::Legacy, 0x400000)), KWAV_OK);
    EventI *tmpl = f.es->getEventTableEntry(0);
    ASSERT_NE(tmpl, nullptr);
    gHeard.clear();
    Event *a = nullptr, *b = nullptr;
    ASSERT_EQ(f.sys->getEvent("game/sfx/beep", 0, &a), KWAV_OK);
    ASSERT_EQ(a->setCallback(&note, nullptr), KWAV_OK);
    ASSERT_EQ(a->start(), KWAV_OK);
    run(5);
    // One playback: the next request takes the playing instance over; its
    // first owner hears that it was stolen.
    ASSERT_EQ(f.sys->getEvent("game/sfx/beep", 0, &b), KWAV_OK);
    std::vector<int> toA;
    for (auto &h : gHeard)
        if (h.first == (uint32_t)(uintptr_t)a)
            toA.push_back(h.second);
    ASSERT_GE(toA.size(), 3u);
    // Entries 0 and 1 come from start(), for the event and for its sound, so the theft is the
    // third callback the first owner hears.
    EXPECT_EQ(toA[2], (int)KWAV_EVENT_CALLBACKTYPE_INSTANCE_STOLEN);
    EXPECT_EQ(a->start(), KWAV_ERR_BAD_HANDLE);
    ASSERT_EQ(b->start(), KWAV_OK);
    run(5);
    std::vector<float> out = left();
    EXPECT_GT(KWAVTest::rms(out, 0, out.size()), 0.05) << "the new owner plays";
    // A template that refuses when full.
    tmpl->setFlags((tmpl->getFlags() & ~0x800F00u) | KWAV_EVENTFLAG_JUST_FAIL);
    // Clearing 0x800F00 before adding JUST_FAIL leaves one behaviour in force. The request must
    // now fail without touching b, which holds the single playback.
    Event *c = nullptr;
    EXPECT_EQ(f.sys->getEvent("game/sfx/beep", 0, &c), KWAV_ERR_MAXPLAYBACKS_REFUSED);
    unsigned int state = 0;
    EXPECT_EQ(b->getState(&state), KWAV_OK);
    EXPECT_TRUE(state & KWAV_EVENT_STATE_PLAYING) << "the playing one keeps playing";
}
