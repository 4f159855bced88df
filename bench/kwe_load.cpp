// Load time of project files from memory: an empty project (the container,
// the project's life cycle and the event table), and a generated project of
// simple events in groups of 100, which measures the whole load: the groups,
// the template records and their bodies, the sound definitions, the event
// table and the post-load binding, then the release. System ids index a
// table of 8192 templates, so 8,000 events is the largest round project that
// loads; a 10,000-event project is refused at its 8193rd template, and its
// benchmark measures that refusal and the rollback.
#include "bench_loader.h"
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "kwav_log.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"

#include <benchmark/benchmark.h>
#include <string>

using namespace KWAV;

namespace
{

struct Loader : BenchEventSystem
{
    // expectedEvents >= 0: one load outside the timing must hold that many
    // events, so that the timed loads are known to read the whole project.
    void run(benchmark::State &state, const std::vector<uint8_t> &bytes, int expectedEvents = -1)
    {
        KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
        if (expectedEvents >= 0 && !holdsEvents(state, bytes, expectedEvents))
            return;
        for (auto _ : state)
        {
            EventProject *project = nullptr;
            KWAV_RESULT result = sys->load((const char *)bytes.data(), &info, &project);
            if (result != KWAV_OK)
            {
                std::string why = "load failed with " + std::to_string((int)result);
                state.SkipWithError(why.c_str());
                break;
            }
            project->release();
        }
        state.counters["bytes"] = (double)bytes.size();
    }

    bool holdsEvents(benchmark::State &state, const std::vector<uint8_t> &bytes, int expected)
    {
        KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
        EventProject *project = nullptr;
        int events = -1;
        if (sys->load((const char *)bytes.data(), &info, &project) == KWAV_OK)
        {
            project->getNumEvents(&events);
            project->release();
        }
        if (events != expected)
            state.SkipWithError(("the project holds " + std::to_string(events) + " events").c_str());
        return events == expected;
    }
};

void BM_LoadEmptyProject(benchmark::State &state)
{
    Loader loader;
    KweTest::ProjectDesc p;
    p.reverbs = {KweTest::ReverbDesc("Hall")};
    p.objectCounts = {{0, 1}, {19, 64}};
    loader.run(state, KweTest::writeProject(p));
}
BENCHMARK(BM_LoadEmptyProject)->Unit(benchmark::kMicrosecond);

const uint32_t VERSION = 0x450000;

// Groups of 100 one-shot simple events, each on one of eight oscillator
// sound definitions; names come from the string table.
KweTest::ProjectDesc simpleEvents(int count)
{
    using namespace KweTest;
    ProjectDesc p;
    p.version = VERSION;
    p.name = "many";
    PropertyBlockDesc block;
    block.volumeMin = block.volumeMax = 1.0f;
    p.propertyBlocks = {block};
    for (int i = 0; i < 8; i++)
    {
        SoundDefDesc def;
        def.name = "tone" + std::to_string(i);
        WaveEntryDesc wave;
        wave.type = 1;
        wave.frequency = 220.0f * (float)(i + 1);
        def.entries = {wave};
        p.soundDefs.push_back(def);
    }
    for (int g = 0; g * 100 < count; g++)
    {
        GroupDesc group("group" + std::to_string(g));
        for (int e = 0; e < 100 && g * 100 + e < count; e++)
        {
            std::string name = "event" + std::to_string(g * 100 + e);
            EventTemplateDesc t(name);
            t.definitionFlags = 0x10;
            t.nameIndex = (uint32_t)p.strings.size();
            p.strings.push_back(name);
            SimpleBodyDesc body;
            body.sound.soundDefIndex = (uint16_t)(e % 8);
            body.sound.flags = 0x1;
            t.body = encodeSimpleBody(body, VERSION);
            group.events.push_back(encodeTemplate(t, VERSION));
        }
        p.groups.push_back(group);
    }
    return p;
}

void BM_LoadSimpleEvents(benchmark::State &state)
{
    Loader loader;
    loader.run(state, KweTest::writeProject(simpleEvents((int)state.range(0))), (int)state.range(0));
    state.counters["events/s"] =
        benchmark::Counter((double)state.range(0) * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadSimpleEvents)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_Refuse10000Events(benchmark::State &state)
{
    Loader loader;
    std::vector<uint8_t> bytes = KweTest::writeProject(simpleEvents(10000));
    KWAV_EVENT_LOADINFO info = {};
    info.size = sizeof(info);
    info.memorylength = (unsigned int)bytes.size();
    for (auto _ : state)
    {
        EventProject *project = nullptr;
        KWAV_RESULT result = loader.sys->load((const char *)bytes.data(), &info, &project);
        if (result != KWAV_ERR_LIMIT_REACHED)
        {
            state.SkipWithError(("expected the table limit, got " + std::to_string((int)result)).c_str());
            if (result == KWAV_OK)
                project->release();
            break;
        }
    }
    state.counters["bytes"] = (double)bytes.size();
}
BENCHMARK(BM_Refuse10000Events)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
