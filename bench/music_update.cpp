// The music's cost per frame and its next-segment question.
//
// BM_EventSystemUpdate_Music4Players times EventSystem::update while four
// segment players play (one primary theme and three secondary ones, each
// a chain of 2 s segments of bank samples); its peer times the same update
// of the same system with the music stopped. Every iteration's update
// renders one 10 ms block on the silent non-real-time output; the benchmark
// checks that four channels play.
//
// BM_NextSegmentQuery_32Of100Links times the engine's answer to a player's
// question which segment follows: the segment's list holds 32 links (the
// most a segment may have) of a composition of 100, and only the last one's
// condition on a music parameter holds, so every condition is evaluated.
#include "bench_loader.h"
#include "kwb_writer.h"
#include "kwe_writer.h"
#include "kwe_writer_music.h"
#include "music/kwav_musicengine.h"
#include "music/kwav_musicsystemi.h"
#include "system/kwav_eventsystemi.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

using namespace KWAV;
using namespace KweTest;

namespace
{

const uint32_t RATE = 48000;

MusicSegmentDesc segment(uint32_t id, uint32_t theme, uint32_t subsound)
{
    MusicSegmentDesc s;
    s.id = id;
    s.theme = theme;
    s.length = 2.0f;
    s.samples = {{"music", subsound}};
    return s;
}

MusicLinkDesc link(uint32_t id, uint32_t to, MusicConditionDesc condition = MusicConditionDesc::always())
{
    return musicLink(id, to, 4, condition);
}

// Cues 1 to 4 start themes 100 (primary) and 101 to 103 (secondary); each
// theme loops its two segments.
MusicDesc fourThemes()
{
    MusicDesc m;
    MusicSceneDesc scene;
    for (uint32_t t = 0; t < 4; t++)
    {
        m.cues.push_back({1 + t, "cue" + std::to_string(t)});
        scene.cueThemes.push_back({1 + t, 100 + t});
        MusicThemeDesc theme;
        theme.id = 100 + t;
        theme.startMode = t ? 1 : 0;
        theme.transitionStyle = 1;
        theme.entries = {200 + 10 * t};
        m.themes.push_back(theme);
        uint32_t a = 200 + 10 * t, b = a + 1;
        m.segments.push_back(segment(a, theme.id, t % 2));
        m.segments.push_back(segment(b, theme.id, 1 - t % 2));
        m.links.push_back(link(300 + 2 * t, b));
        m.links.push_back(link(301 + 2 * t, a));
        m.linkLists.push_back({a, {300 + 2 * t}});
        m.linkLists.push_back({b, {301 + 2 * t}});
    }
    m.scenes = {scene};
    return m;
}

// Segment 200 with 32 links, 31 of them to 201 on a condition that fails
// and the last to 202 on one that holds; 68 more links elsewhere.
MusicDesc manyLinks()
{
    MusicDesc m;
    m.cues = {{1, "go"}};
    m.parameters = {10};
    MusicSceneDesc scene;
    scene.cueThemes = {{1, 100}};
    m.scenes = {scene};
    MusicThemeDesc theme;
    theme.entries = {200};
    m.themes = {theme};
    m.segments = {segment(200, 100, 0), segment(201, 100, 0), segment(202, 100, 1)};
    MusicLinkListDesc list{200, {}};
    for (uint32_t i = 0; i < 100; i++)
    {
        bool last = i == 31;
        m.links.push_back(link(1000 + i, last ? 202 : 201, MusicConditionDesc::parameter(last ? 3 : 1, 10, 0.5f)));
        if (i < 32)
            list.links.push_back(1000 + i);
    }
    m.linkLists = {list, {201, {}}, {202, {}}};
    return m;
}

struct MusicWorld : BenchEventSystem
{
    explicit MusicWorld(const MusicDesc &music)
    {
        char pattern[] = "/tmp/kwavbenchmusicXXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        for (const char *name : {"music", "other"})
        {
            KwbWriter w;
            w.setBankFlags(std::string(name) == "music" ? 0x100 : 0x80);
            for (int i = 0; i < 2; i++)
                w.addFloat(std::vector<float>(2 * RATE, 0.1f * (i + 1)), 1, RATE, "s" + std::to_string(i));
            w.writeFile(folder + "/" + name + ".kwb");
        }
        sys->setMediaPath((folder + "/").c_str());
        ProjectDesc p;
        p.version = 0x450000;
        p.name = "score";
        BankDesc a, b;
        a.name = "music";
        a.flags = 0x100;
        b.name = "other";
        b.flags = 0x80;
        p.banks = {a, b};
        p.music = {writeMusic(music, p.version)};
        std::vector<uint8_t> bytes = writeProject(p);
        KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
        loaded = sys->load((const char *)bytes.data(), &info, nullptr);
        sys->getMusicSystem(&musicSystem);
        if (loaded == KWAV_OK)
            loaded = musicSystem->loadSoundData(KWAV_EVENT_RESOURCE_SAMPLES, 0);
    }
    ~MusicWorld()
    {
        sys->unload();
        for (const char *name : {"music", "other"})
            unlink((folder + "/" + name + ".kwb").c_str());
        rmdir(folder.c_str());
    }
    int channelsPlaying()
    {
        System *low = nullptr;
        sys->getSystemObject(&low);
        int n = 0;
        low->getChannelsPlaying(&n);
        return n;
    }
    MusicEngine *engine() { return static_cast<MusicSystemI *>(musicSystem)->getEngine(); }

    std::string folder;
    KWAV_RESULT loaded = KWAV_OK;
    MusicSystem *musicSystem = nullptr;
};

void updates(benchmark::State &state, bool music)
{
    MusicWorld world(fourThemes());
    if (world.loaded != KWAV_OK)
        return state.SkipWithError("the composition did not load");
    for (unsigned int cue = 1; music && cue <= 4; cue++)
        world.musicSystem->promptCue(cue);
    for (int i = 0; i < 10; i++)
        world.sys->update();
    int players = 0;
    for (int i = 0; i < 10; i++)
        players += world.engine()->getEntry(i)->mPlayer->isActive() ? 1 : 0;
    if (music && (players != 4 || world.channelsPlaying() < 4))
        return state.SkipWithError("four players are not playing");
    for (auto _ : state)
    {
        KWAV_RESULT result = world.sys->update();
        if (result != KWAV_OK)
            return state.SkipWithError("update failed");
    }
    if (music && world.channelsPlaying() < 4)
        state.SkipWithError("the music stopped");
    state.counters["players"] = players;
}

void BM_EventSystemUpdate_Music4Players(benchmark::State &state)
{
    updates(state, true);
}
BENCHMARK(BM_EventSystemUpdate_Music4Players);

void BM_EventSystemUpdate_NoMusicPeer(benchmark::State &state)
{
    updates(state, false);
}
BENCHMARK(BM_EventSystemUpdate_NoMusicPeer);

void BM_NextSegmentQuery_32Of100Links(benchmark::State &state)
{
    MusicWorld world(manyLinks());
    if (world.loaded != KWAV_OK)
        return state.SkipWithError("the composition did not load");
    world.musicSystem->setParameterValue(10, 0.0f);
    MusicEngine::PlayerEntry *entry = world.engine()->getEntry(0);
    SimpleLinkFilter filter(TransitionType(TransitionType::AT_END | TransitionType::AT_BAR));
    for (auto _ : state)
    {
        uint32_t next = 0;
        KWAV_RESULT result = entry->getNextSegment(200, &filter, &next);
        if (result != KWAV_OK || next != 202)
            return state.SkipWithError("the query did not reach the last link");
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_NextSegmentQuery_32Of100Links);

} // namespace

BENCHMARK_MAIN();
