// Load time of a project's music from memory: a composition of 1,000
// segments (two samples each, every play mode), 100 themes with scenes and
// 5,000 links with their conditions and link lists. The peer loads the same
// project with an empty composition, so the difference is the music's part.
// Each iteration times the load call alone; the release runs with the timer
// paused, and every load is checked to have built its repositories.
#include "bench_loader.h"
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "kwav_log.h"
#include "kwe_writer.h"
#include "kwe_writer_music.h"
#include "music/kwav_linkrepository.h"
#include "music/kwav_segmentrepository.h"
#include "music/kwav_themerepository.h"

#include <benchmark/benchmark.h>
#include <string>

using namespace KWAV;

namespace
{

struct Loader : BenchEventSystem
{
    void run(benchmark::State &state, const std::vector<uint8_t> &bytes, uint32_t segments, uint32_t links)
    {
        KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
        for (auto _ : state)
        {
            EventProject *project = nullptr;
            KWAV_RESULT result = sys->load((const char *)bytes.data(), &info, &project);
            state.PauseTiming();
            bool built = result == KWAV_OK &&
                         (segments == 0 || (CoreSegmentRepository::getInstance()->getCount() == segments &&
                                            CoreLinkRepository::getInstance()->getCount() == links));
            if (result == KWAV_OK)
                project->release();
            state.ResumeTiming();
            if (!built)
            {
                std::string why = "load failed with " + std::to_string((int)result);
                state.SkipWithError(why.c_str());
                break;
            }
        }
        state.counters["bytes"] = (double)bytes.size();
    }
};

KweTest::ProjectDesc project(bool music)
{
    KweTest::ProjectDesc p;
    p.name = "score";
    if (music)
        p.music = {KweTest::writeMusic(KweTest::largeMusic(1000, 100, 5000), p.version)};
    return p;
}

void BM_LoadMusicComposition(benchmark::State &state)
{
    Loader loader;
    loader.run(state, KweTest::writeProject(project(true)), 1000, 5000);
}
BENCHMARK(BM_LoadMusicComposition)->Unit(benchmark::kMillisecond);

void BM_LoadWithoutMusic(benchmark::State &state)
{
    Loader loader;
    loader.run(state, KweTest::writeProject(project(false)), 0, 0);
}
BENCHMARK(BM_LoadWithoutMusic)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
