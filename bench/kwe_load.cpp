// Load time of project files from memory: an empty project (the container,
// the project's life cycle and the event table), and a generated project of
// 10,000 event templates, which measures the whole load once the group and
// event readers are in.
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "kwav_log.h"
#include "kwe_writer.h"

#include <benchmark/benchmark.h>
#include <string>

using namespace KWAV;

namespace
{

struct Loader
{
    Loader()
    {
        KWAV_Debug_SetLevel(0);
        EventSystem_Create(&sys);
        System *low = nullptr;
        sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        sys->init(32, 0, nullptr, 0);
    }
    ~Loader() { sys->release(); }

    void run(benchmark::State &state, const std::vector<uint8_t> &bytes)
    {
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        for (auto _ : state)
        {
            EventProject *project = nullptr;
            KWAV_RESULT result = sys->load((const char *)bytes.data(), &info, &project);
            if (result != KWAV_OK)
            {
                std::string why = "load failed with " + std::to_string((int)result);
                if (result == KWAV_ERR_NOT_SUPPORTED)
                    why += ": the body readers are not built yet";
                state.SkipWithError(why.c_str());
                break;
            }
            project->release();
        }
        state.counters["bytes"] = (double)bytes.size();
    }

    EventSystem *sys = nullptr;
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

// Until the event readers exist the templates are empty records, and the
// loader refuses the file (its object count table asks for more pool than
// such a small file could fill, or the groups find no reader).
void BM_Load10000Events(benchmark::State &state)
{
    Loader loader;
    loader.run(state, KweTest::writeProject(KweTest::manyEventsProject(10000, KweTest::TemplateDesc())));
}
BENCHMARK(BM_Load10000Events)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
