// Cost of event properties through the Event facade: a float built-in
// property read and written by index on a playing instance, and a user
// property found by name among the 16 of a complex event's instance.
#include "system/kwav_eventsystemi.h"
#include "kwav.hpp"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"
#include "kwe_writer_simple.h"

#include <benchmark/benchmark.h>

#include <new>
#include <string>
#include <vector>

using namespace KWAV;
using namespace KweTest;

namespace
{

unsigned int gNow = 1000;
unsigned int readClock(void *)
{
    return gNow;
}

// A project "game" whose looping event "sfx/tone" plays a 440 Hz oscillator
// and whose complex event "sfx/event" has 16 float user properties.
std::vector<uint8_t> toneProject()
{
    const uint32_t version = 0x450000;
    ComplexBodyDesc body;
    for (int i = 0; i < 16; i++)
        body.properties.push_back(UserPropertyDesc::real("property " + std::to_string(i), 0.0f));
    ProjectDesc p = complexEventsProject({ body }, version);
    EventTemplateDesc t("tone");
    t.definitionFlags = 0x10;
    t.nameIndex = (uint32_t)p.strings.size();
    p.strings.push_back("tone");
    t.body = encodeSimpleBody(SimpleBodyDesc(), version);
    p.groups[0].events.push_back(encodeTemplate(t, version));
    p.objectCounts = complexObjectCounts({ body }, version, 1);
    return writeProject(p);
}

// The event system on the silent non-real-time output with the tone
// playing, and an instance of the complex event.
struct World
{
    EventSystem *sys = nullptr;
    Event *playing = nullptr;
    Event *complex = nullptr;
    std::vector<uint8_t> bytes = toneProject();
    bool ready = false;

    World()
    {
        KWAV_OS_Time_SetMsClock(&readClock, nullptr);
        EventSystem_Create(&sys);
        System *low = nullptr;
        sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        low->setDSPBufferSize(480, 4);
        sys->init(64, 0, nullptr, 0);
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        if (sys->load((const char *)bytes.data(), &info, nullptr) != KWAV_OK ||
            sys->getEvent("game/sfx/tone", 0, &playing) != KWAV_OK || playing->start() != KWAV_OK ||
            sys->getEvent("game/sfx/event", 0, &complex) != KWAV_OK)
            return;
        for (int i = 0; i < 3; i++)
            update();
        int count = 0;
        unsigned int state = 0;
        ready = playing->getState(&state) == KWAV_OK && (state & KWAV_EVENT_STATE_CHANNELS_ACTIVE) &&
                complex->getNumProperties(&count) == KWAV_OK && count == KWAV_EVENTPROP_FIRST_USER + 16;
    }
    ~World()
    {
        sys->release();
        KWAV_OS_Time_SetMsClock(nullptr, nullptr);
    }
    void update()
    {
        gNow += 10;
        sys->update();
    }
};

void BM_GetPropertyByIndexFloatOnPlayingInstance(benchmark::State &state)
{
    World w;
    if (!w.ready)
    {
        state.SkipWithError("the event does not play");
        return;
    }
    float volume = 0.5f, read = 0;
    w.playing->setPropertyByIndex(KWAV_EVENTPROP_VOLUME, &volume, true);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(w.playing->getPropertyByIndex(KWAV_EVENTPROP_VOLUME, &read, true));
        benchmark::DoNotOptimize(read);
    }
    if (read != 0.5f)
        state.SkipWithError("the property did not read back");
}
BENCHMARK(BM_GetPropertyByIndexFloatOnPlayingInstance);

void BM_SetPropertyByIndexFloatOnPlayingInstance(benchmark::State &state)
{
    World w;
    if (!w.ready)
    {
        state.SkipWithError("the event does not play");
        return;
    }
    float volume = 0.25f;
    KWAV_RESULT result = KWAV_OK;
    unsigned int n = 0;
    for (auto _ : state)
    {
        volume = volume == 0.25f ? 0.75f : 0.25f;
        benchmark::DoNotOptimize(result = w.playing->setPropertyByIndex(KWAV_EVENTPROP_VOLUME, &volume, true));
        // A host updates every frame, which hands the queued channel changes
        // to the mixer; a frame's worth of writes at a time.
        if (++n % 512 == 0)
        {
            state.PauseTiming();
            w.update();
            state.ResumeTiming();
        }
    }
    float read = 0;
    w.playing->getPropertyByIndex(KWAV_EVENTPROP_VOLUME, &read, true);
    unsigned int playState = 0;
    w.playing->getState(&playState);
    if (result != KWAV_OK || read != volume || !(playState & KWAV_EVENT_STATE_CHANNELS_ACTIVE))
        state.SkipWithError("the write did not reach the playing instance");
}
BENCHMARK(BM_SetPropertyByIndexFloatOnPlayingInstance);

// The last of 16 user properties, by name: the longest search.
void BM_GetPropertyByNameAmong16UserProperties(benchmark::State &state)
{
    World w;
    if (!w.ready)
    {
        state.SkipWithError("the project did not load");
        return;
    }
    float value = 0.5f, read = 0;
    w.complex->setProperty("Property 15", &value, true);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(w.complex->getProperty("Property 15", &read, true));
        benchmark::DoNotOptimize(read);
    }
    if (read != 0.5f)
        state.SkipWithError("the property did not read back");
}
BENCHMARK(BM_GetPropertyByNameAmong16UserProperties);

void BM_SetPropertyByNameAmong16UserProperties(benchmark::State &state)
{
    World w;
    if (!w.ready)
    {
        state.SkipWithError("the project did not load");
        return;
    }
    float value = 0.25f;
    for (auto _ : state)
    {
        value = value == 0.25f ? 0.75f : 0.25f;
        benchmark::DoNotOptimize(w.complex->setProperty("Property 15", &value, true));
    }
    float read = 0;
    w.complex->getProperty("property 15", &read, true);
    if (read != value)
        state.SkipWithError("the write did not land");
}
BENCHMARK(BM_SetPropertyByNameAmong16UserProperties);

} // namespace

BENCHMARK_MAIN();
