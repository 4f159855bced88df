// The per-frame update of playing complex events: 100 and 500 instances of
// one template with 4 layers, 8 looping sounds (2 a layer, oscillators) and
// 2 envelopes a layer (volume and pitch), whose parameter moves by itself
// so that every update evaluates the curves at a new position. The time is
// each playing event's update (the event system's per-event step); the
// mixer's block runs between updates, outside the time, so that the changes
// the update queues are taken as in a game and never pile up. The instances
// stand at different places on the axis; a second run positions them in
// 3D. The peer is the same number of simple events of one looping
// oscillator in the same process. Also the evaluation of one envelope of 2
// to 64 points at a new position each time (the one-value cache missed).
#include "event/kwav_eventi.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventimpl.h"
#include "system/kwav_eventsystemi.h"
#include "kwav.hpp"
#include "kwav_clock.h"
#include "kwav_event.hpp"
#include "kwav_log.h"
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

const uint32_t VERSION = 0x450000;
const int LAYERS = 4, SOUNDS_PER_LAYER = 2;

unsigned int gNow = 1000;
unsigned int readClock(void *)
{
    return gNow;
}

ComplexBodyDesc engineBody()
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("rpm", 0.0f, 1.0f)};
    b.parameters[0].velocity = 0.25f; // a quarter of the axis a second,
    b.parameters[0].flags = 0x8;      // round and round
    static const uint32_t shapes[] = {1, 2, 4, 8};
    for (int l = 0; l < LAYERS; l++)
    {
        LayerDesc layer;
        layer.flags = 0x2;
        layer.parameter = 0;
        for (int s = 0; s < SOUNDS_PER_LAYER; s++)
        {
            SoundRecordDesc sound = toneSoundRecord(0.0f, 1.0f);
            sound.fadeIn = 0.1f;
            sound.fadeOut = 0.1f;
            layer.sounds.push_back(sound);
        }
        layer.envelopes = {EnvelopeDesc::ofKind(0x8, 0, {{0.0f, 0.2f, 2}, {0.5f, 0.8f, shapes[l]}, {1.0f, 1.0f, 2}}),
                           EnvelopeDesc::ofKind(0x10, 0, {{0.0f, 0.45f, 2}, {1.0f, 0.55f, shapes[(l + 1) % 4]}})};
        b.layers.push_back(layer);
    }
    return b;
}

struct World
{
    explicit World(uint32_t instances, uint32_t mode = 0)
    {
        KWAV_Debug_SetLevel(0);
        KWAV_OS_Time_SetMsClock(&readClock, nullptr);
        EventSystem_Create(&sys);
        System *low = nullptr;
        sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        sys->init(4095, 0, nullptr, 0);
        ProjectDesc p = complexEventsProject({engineBody()}, VERSION, "engine");
        p.propertyBlocks[0].volumeLowerBound = 1.0f;
        p.propertyBlocks[0].volumeMin = p.propertyBlocks[0].volumeMax = 1.0f;
        bytes = writeProjectWith(p, instances, mode);
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        ok = sys->load((const char *)bytes.data(), &info, nullptr) == KWAV_OK;
    }
    ~World()
    {
        sys->release();
        KWAV_OS_Time_SetMsClock(nullptr, nullptr);
    }
    // A project of the complex template "engine" and the simple "tick",
    // each with the given number of instances.
    static std::vector<uint8_t> writeProjectWith(ProjectDesc p, uint32_t instances, uint32_t mode)
    {
        p.groups[0].events.clear();
        EventTemplateDesc engine("engine");
        engine.nameIndex = internString(p.strings, "engine");
        engine.definitionFlags = 0x8;
        engine.maxPlaybacks = instances;
        engine.mode = mode;
        ComplexBodyDesc b = engineBody();
        engine.body = encodeComplexBody(b, VERSION, p);
        p.groups[0].events.push_back(encodeTemplate(engine, VERSION));
        EventTemplateDesc tick("tick");
        tick.nameIndex = internString(p.strings, "tick");
        tick.definitionFlags = 0x10;
        tick.maxPlaybacks = instances;
        SimpleBodyDesc simple;
        simple.sound.soundDefIndex = 0;
        tick.body = encodeSimpleBody(simple, VERSION);
        p.groups[0].events.push_back(encodeTemplate(tick, VERSION));
        p.objectCounts = complexObjectCounts({b}, VERSION, 1);
        return writeProject(p);
    }
    // count started instances of the event, as the host's event handles
    // reach them.
    std::vector<EventI *> start(const char *path, int count)
    {
        std::vector<EventI *> out;
        for (int i = 0; ok && i < count; i++)
        {
            Event *e = nullptr;
            EventI *impl = nullptr;
            if (sys->getEvent(path, KWAV_EVENT_MODE_DEFAULT, &e) != KWAV_OK || EventSystemI::validateEvent(e, &impl) != KWAV_OK ||
                e->start() != KWAV_OK)
                break;
            out.push_back(impl);
        }
        return out;
    }

    EventSystem *sys = nullptr;
    std::vector<uint8_t> bytes;
    bool ok = false;
};

void updatePlaying(benchmark::State &state, const char *path, unsigned int channelsEach, uint32_t mode = 0)
{
    int count = (int)state.range(0);
    World world((uint32_t)count, mode);
    std::vector<EventI *> playing = world.start(path, count);
    if ((int)playing.size() != count)
    {
        state.SkipWithError(("started " + std::to_string(playing.size()) + " of " + std::to_string(count)).c_str());
        return;
    }
    // Spread over the axis, as in a game: one instance's value is no help
    // to the next.
    for (int i = 0; i < count; i++)
    {
        EventParameter *rpm = nullptr;
        if (playing[i]->getParameterByIndex(0, &rpm) == KWAV_OK && rpm)
            rpm->setValue((float)i / (float)count);
    }
    System *low = nullptr;
    world.sys->getSystemObject(&low);
    for (auto _ : state)
    {
        gNow += 10;
        for (EventI *e : playing)
            benchmark::DoNotOptimize(e->updateRecursive(10));
        // The mixer's block, outside the time: it takes the changes the
        // update queued, as it does once a frame in a game.
        state.PauseTiming();
        low->update();
        state.ResumeTiming();
    }
    // The work happened: every sound of every event holds a channel.
    unsigned int channels = 0;
    for (EventI *e : playing)
    {
        unsigned int n = 0;
        e->getEventImpl()->getNumChannelsPlaying(&n);
        channels += n;
    }
    if (channels != channelsEach * (unsigned int)count)
        state.SkipWithError(("channels playing: " + std::to_string(channels)).c_str());
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_event"] =
        benchmark::Counter((double)count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ComplexUpdatePerPlayingEvent(benchmark::State &state)
{
    updatePlaying(state, "game/sfx/engine", LAYERS * SOUNDS_PER_LAYER);
}
BENCHMARK(BM_ComplexUpdatePerPlayingEvent)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

// The same events positioned in 3D: each channel also takes the 3D spread,
// pan level and distance filter the update works out.
void BM_Complex3DUpdatePerPlayingEvent(benchmark::State &state)
{
    updatePlaying(state, "game/sfx/engine", LAYERS * SOUNDS_PER_LAYER, KWAV_3D);
}
BENCHMARK(BM_Complex3DUpdatePerPlayingEvent)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_SimpleUpdatePerPlayingEvent(benchmark::State &state)
{
    updatePlaying(state, "game/sfx/tick", 1);
}
BENCHMARK(BM_SimpleUpdatePerPlayingEvent)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

// One curve of n points, the position moving on each call.
struct Curve : EventEnvelopeDef
{
    struct Point : EventEnvelopePoint
    {
    };
    explicit Curve(int n) : points(n), slots(n)
    {
        static const uint32_t shapes[] = {1, 2, 4, 8};
        for (int i = 0; i < n; i++)
        {
            points[i].mX = (float)i / (float)(n - 1);
            points[i].mY = (float)((i * 7) % 5) / 4.0f;
            points[i].mShape = shapes[i % 4];
            slots[i].set(&points[i]);
        }
        m_points = slots.data();
        m_numpoints = (int16_t)n;
        m_flags2 |= ENVELOPEDEF2_POINTS_POOLED; // the slots are the vector's
    }
    ~Curve() { m_points = nullptr; }
    std::vector<Point> points;
    std::vector<LookupRef> slots;
};

void BM_EnvelopeValue(benchmark::State &state)
{
    Curve curve((int)state.range(0));
    float x = 0.0f, sum = 0.0f;
    for (auto _ : state)
    {
        x += 0.0123f;
        if (x > 1.0f)
            x -= 1.0f;
        float v = 0.0f;
        curve.getValue(x, &v);
        sum += v;
    }
    benchmark::DoNotOptimize(sum);
    if (!(sum > 0.0f))
        state.SkipWithError("the curve gave nothing");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EnvelopeValue)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64);

} // namespace

BENCHMARK_MAIN();
