// Load time of projects of complex events from memory: groups of 100
// templates, each with 4 layers of one sound and two envelopes (8 envelopes
// an event, every curve shape among their points), in the legacy layout
// (points inline, each envelope reserving its own block of the project's
// point repository) and in the chunked one (points in one chunk, resolved
// by index after the load). The time covers the whole load and the release;
// "per_envelope" divides it by the envelopes read. The peer is the same
// number of simple events in the same process.
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "kwav_log.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"
#include "kwe_writer_simple.h"

#include <benchmark/benchmark.h>
#include <string>

using namespace KWAV;
using namespace KweTest;

namespace
{

// Both constants build the body and also size the divisor of "per_envelope", so a change here
// keeps the two in step.
const int LAYERS = 4;
const int ENVELOPES_PER_LAYER = 2;

// Owns one event system for a whole benchmark run. It is set up before the timed loop and released
// after it, so neither step is counted.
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

    // Loads and releases; checks every template arrived.
    void run(benchmark::State &state, const std::vector<uint8_t> &bytes, int events)
    {
        // The load gets only a bare pointer to the project image, so its length travels in this
        // struct, which serves each pass of the loop.
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        for (auto _ : state)
        {
            EventProject *project = nullptr;
            KWAV_RESULT result = sys->load((const char *)bytes.data(), &info, &project);
            // Stays 0 when the load fails, so the error text then reports 0 events.
            int loaded = 0;
            if (result == KWAV_OK)
                project->getNumEvents(&loaded);
            if (result != KWAV_OK || loaded != events)
            {
                state.SkipWithError(("load gave " + std::to_string((int)result) + " with " +
                                     std::to_string(loaded) + " events")
                                        .c_str());
                // The break skips the release at the end of the loop body, so a project that
                // loaded with the wrong event count is released here.
                if (result == KWAV_OK)
                    project->release();
                break;
            }
            // Releasing in each pass keeps projects from piling up in the one event system the
            // loop reuses.
            project->release();
        }
        state.counters["bytes"] = (double)bytes.size();
    }

    EventSystem *sys = nullptr;
};

ComplexBodyDesc engineBody()
{
    static const uint32_t shapes[] = {1, 2, 4, 8};
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("rpm", 0.0f, 8000.0f), ParameterDesc("load", 0.0f, 1.0f)};
    b.parameters[0].flags = 0x1;
    for (int l = 0; l < LAYERS; l++)
    {
        LayerDesc layer;
        layer.flags = 0x2;
        layer.parameter = l % 2;
        SoundRecordDesc sound;
        sound.soundDefName = "tone";
        // The four sounds lie end to end, starting at 0, 0.25, 0.5 and 0.75, each 0.25 long.
        sound.start = 0.25f * (float)l;
        sound.length = 0.25f;
        layer.sounds = {sound};
        // The shape index shifts with layer and envelope, so the layers together use the four
        // shapes. Layer 2, envelope 1 gives its middle point shapes[3] = 8 and its last point
        // shapes[0] = 1.
        for (int e = 0; e < ENVELOPES_PER_LAYER; e++)
            layer.envelopes.push_back(EnvelopeDesc::ofKind(
                e == 0 ? 0x8 : 0x10, e % 2,
                {{0.0f, 0.0f, 2}, {0.5f, 0.8f, shapes[(l + e) % 4]}, {1.0f, 1.0f, shapes[(l + e + 1) % 4]}}));
        b.layers.push_back(layer);
    }
    return b;
}

// Builds the same project for the benchmark and its peer; only the event bodies, their flag and
// the object counts depend on `complex`.
ProjectDesc project(int count, uint32_t version, bool complex)
{
    ProjectDesc p;
    p.container = version >= 0x410000 ? Container::Riff : Container::Legacy;
    p.version = version;
    p.name = "many";
    p.propertyBlocks = {PropertyBlockDesc()};
    SoundDefDesc tone;
    tone.name = "tone";
    WaveEntryDesc wave;
    wave.type = 1;
    tone.entries = {wave};
    p.soundDefs = {tone};
    ComplexBodyDesc body = engineBody();
    std::vector<ComplexBodyDesc> bodies;
    // Starts a group for each hundred events begun: 250 events would give three groups, the last
    // holding 50, and a count of 0 gives none.
    for (int g = 0; g * 100 < count; g++)
    {
        GroupDesc group("group" + std::to_string(g));
        for (int e = 0; e < 100 && g * 100 + e < count; e++)
        {
            std::string name = "event" + std::to_string(g * 100 + e);
            EventTemplateDesc t(name);
            if (version >= 0x410000)
                t.nameIndex = internString(p.strings, name);
            // The flag has to agree with the body encoded below: 0x8 goes with the complex body,
            // 0x10 with the simple one.
            t.definitionFlags = complex ? 0x8 : 0x10;
            if (complex)
            {
                t.body = encodeComplexBody(body, version, p);
                bodies.push_back(body);
            }
            else
            {
                SimpleBodyDesc simple;
                simple.sound.soundDefName = "tone";
                t.body = encodeSimpleBody(simple, version);
            }
            group.events.push_back(encodeTemplate(t, version));
        }
        p.groups.push_back(group);
    }
    // Counted after the loop, once `bodies` holds one entry per complex event. A simple project
    // leaves it empty and passes its event count instead.
    p.objectCounts = complexObjectCounts(bodies, version, complex ? 0 : (uint32_t)count);
    return p;
}

void BM_LoadComplexEvents(benchmark::State &state)
{
    int events = (int)state.range(0);
    uint32_t version = (uint32_t)state.range(1);
    Loader loader;
    // The project is built and written before run starts its loop, so encoding it is not timed.
    loader.run(state, writeProject(project(events, version, true)), events);
    double envelopes = (double)events * LAYERS * ENVELOPES_PER_LAYER;
    state.counters["envelopes"] = envelopes;
    // The invariant rate is envelopes times iterations over the time, and the inversion makes it
    // seconds per envelope: 500 events have 4000 envelopes, so a 4 ms load shows as 1 microsecond.
    state.counters["per_envelope"] =
        benchmark::Counter(envelopes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Each pair is the event count and the version; 0x400000 falls below the 0x410000 switch in
// project() and 0x450000 above it.
BENCHMARK(BM_LoadComplexEvents)
    ->Args({500, 0x400000})
    ->Args({1000, 0x400000})
    ->Args({2000, 0x400000})
    ->Args({500, 0x450000})
    ->Args({1000, 0x450000})
    ->Args({2000, 0x450000})
    ->Unit(benchmark::kMillisecond);

// Its rows compare with the 2000-event rows above of the same version.
void BM_LoadSimpleEventsPeer(benchmark::State &state)
{
    int events = (int)state.range(0);
    Loader loader;
    loader.run(state, writeProject(project(events, (uint32_t)state.range(1), false)), events);
}
BENCHMARK(BM_LoadSimpleEventsPeer)->Args({2000, 0x400000})->Args({2000, 0x450000})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
