// Cost of event properties through the Event facade: a float built-in
// property read and written by index on a playing instance, and a user
// property found by name among 16.
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_complex.h"
#include "project/kwav_userproperty.h"
#include "system/kwav_eventsystemi.h"
#include "kwav.hpp"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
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

// A project "game" whose looping event "sfx/tone" plays a 440 Hz oscillator.
std::vector<uint8_t> toneProject()
{
    const uint32_t version = 0x450000;
    ProjectDesc p;
    p.version = version;
    p.name = "game";
    PropertyBlockDesc block;
    block.volumeMin = block.volumeMax = 1.0f;
    p.propertyBlocks = { block };
    SoundDefDesc def;
    def.name = "tone";
    WaveEntryDesc oscillator;
    oscillator.type = 1;
    def.entries = { oscillator };
    p.soundDefs = { def };
    p.strings = { "tone" };
    EventTemplateDesc t("tone");
    t.definitionFlags = 0x10;
    t.body = encodeSimpleBody(SimpleBodyDesc(), version);
    GroupDesc g("sfx");
    g.events.push_back(encodeTemplate(t, version));
    p.groups = { g };
    return writeProject(p);
}

// The event system on the silent non-real-time output with the tone
// playing, and a complex template holding 16 user properties.
struct World
{
    EventSystem *sys = nullptr;
    Event *playing = nullptr;
    EventI *complex = nullptr;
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
            sys->getEvent("game/sfx/tone", 0, &playing) != KWAV_OK || playing->start() != KWAV_OK)
            return;
        for (int i = 0; i < 3; i++)
            update();
        EventSystemI *es = EventSystemI::fromPublic(sys);
        if (es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, KWAV_EVENTDEF_COMPLEX, nullptr, &complex) != KWAV_OK)
            return;
        LinkedListNode *head = static_cast<EventImplComplex *>(complex->getEventImpl())->getUserPropertyHead();
        for (int i = 0; i < 16; i++)
        {
            UserProperty *p = new (evAlloc(sizeof(UserProperty), "bench", 1)) UserProperty();
            p->m_name = evStrDup(("property " + std::to_string(i)).c_str(), "bench", 2);
            p->mType = USERPROPERTY_FLOAT;
            p->addBefore(head);
        }
        unsigned int state = 0;
        ready = playing->getState(&state) == KWAV_OK && (state & KWAV_EVENT_STATE_CHANNELS_ACTIVE);
    }
    ~World()
    {
        if (complex)
            complex->release(nullptr, true, true);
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
    for (auto _ : state)
    {
        volume = volume == 0.25f ? 0.75f : 0.25f;
        benchmark::DoNotOptimize(result = w.playing->setPropertyByIndex(KWAV_EVENTPROP_VOLUME, &volume, true));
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
    if (!w.complex)
    {
        state.SkipWithError("no complex event");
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
    if (!w.complex)
    {
        state.SkipWithError("no complex event");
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
