// Cost of playing simple events: the per-frame update of each playing event
// (the mixer's own cost left out), and handing an instance out, starting and
// stopping it (an oscillator event, and one playing a bank sample).
#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_simple.h"
#include "project/kwav_eventprojecti.h"
#include "impl/kwav_eventsound.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"
#include "banks/kwav_sounddef.h"
#include "kwav.hpp"
#include "kwb_writer.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"

#include <benchmark/benchmark.h>

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KWAV;

namespace
{

static unsigned int gNow = 1000;
static unsigned int readClock(void *)
{
    return gNow;
}

// An event system on a silent output (by default the non-real-time one, else
// the real-time one whose mixer runs on its own thread) with `templates`
// looping oscillator events of `perTemplate` instances each.
struct World
{
    EventSystem *sys = nullptr;
    EventSystemI *es = nullptr;
    EventProjectI project;
    EventGroupI group;
    SoundDef sounddef;
    SoundDefProperties properties;
    SoundDefEntry entry;
    std::vector<EventI *> templates;

    World(int templates, int perTemplate, KWAV_OUTPUTTYPE output = KWAV_OUTPUTTYPE_NOSOUND_NRT)
    {
        KWAV_OS_Time_SetMsClock(&readClock, nullptr);
        EventSystem_Create(&sys);
        es = EventSystemI::fromPublic(sys);
        System *low = nullptr;
        sys->getSystemObject(&low);
        low->setOutput(output);
        low->setDSPBufferSize(480, 4);
        sys->init(templates * perTemplate + 64, 0, nullptr, 0);
        project.setId(1);
        project.setEventSystem(es);
        project.addBefore(&es->mProjects);
        group.setProject(&project);
        group.addBefore(project.getGroupHead());
        properties.volumeLowerBound = 1.0f;
        sounddef.properties = &properties;
        sounddef.name.set((char *)"osc");
        sounddef.entryCount = 1;
        sounddef.entries = &entry;
        sounddef.addBefore(project.getSoundDefHead());
        entry.type = SOUNDDEF_ENTRY_OSCILLATOR;
        entry.oscillatorType = 0;
        entry.frequency = 440;
        uint32_t running = 0;
        for (int t = 0; t < templates; t++)
        {
            EventI *tmpl = nullptr;
            es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, KWAV_EVENTDEF_SIMPLE, nullptr, &tmpl);
            tmpl->setEventGroupI(&group);
            tmpl->addBefore(group.getEventHead());
            tmpl->setDefinitionFlags(KWAV_EVENTDEF_SIMPLE);
            void *memory = poolAllocTyped(nullptr, sizeof(EventSoundDef), EVENTDATA_SOUNDDEF, "bench", 1);
            EventSoundDef *def = new (memory) EventSoundDef();
            EventSound *sound = nullptr;
            EventSound::create(nullptr, def, &sound);
            sound->m_event = tmpl;
            sound->m_flags = EVENTSOUND_LOOPING;
            def->m_sounddef.setIndex(0);
            tmpl->setInstanceMemorySize(tmpl->getInstanceMemorySize() +
                                        (uint32_t)SimpleMemPool::roundUpSize(sizeof(EventSound)));
            EventImplSimple *impl = static_cast<EventImplSimple *>(tmpl->getEventImpl());
            impl->setSound(sound);
            impl->setFlags(1);
            impl->bindSoundDefs(0x400000);
            tmpl->setNumInstances((uint32_t)perTemplate);
            uint32_t id = 0;
            es->allocateEventTableIndex(&running, &id);
            tmpl->setEventTableIndex(id);
            group.createInstances(tmpl);
            templates_push(tmpl);
        }
        es->rebuildEventTable(running, running);
    }
    void templates_push(EventI *t) { templates.push_back(t); }

    EventI *hand(EventI *tmpl, int index)
    {
        EventI *e = tmpl->getInstances()[index];
        Event *h = nullptr;
        es->createEventHandle(e, &h, 0, false);
        e->resetFromTemplate();
        return e;
    }

    ~World()
    {
        for (EventI *t : templates)
        {
            for (uint32_t i = 0; i < t->getNumInstances(); i++)
                if (t->getInstances()[i])
                    t->getInstances()[i]->release(nullptr, true, true);
            t->release(nullptr, true, true);
        }
        sounddef.removeNode();
        sounddef.name.set(nullptr);
        sounddef.entries = nullptr;
        sounddef.properties = nullptr;
        group.removeNode();
        project.removeNode();
        es->mEventTableCount = 0;
        sys->release();
        KWAV_OS_Time_SetMsClock(nullptr, nullptr);
    }
};

// Each playing event's update per frame; the mixer is not run.
void BM_UpdatePerPlayingEvent(benchmark::State &state)
{
    int count = (int)state.range(0);
    int perTemplate = count < 100 ? count : 100;
    World world((count + perTemplate - 1) / perTemplate, perTemplate);
    std::vector<EventI *> playing;
    for (EventI *t : world.templates)
        for (int i = 0; i < perTemplate && (int)playing.size() < count; i++)
        {
            EventI *e = world.hand(t, i);
            e->start();
            playing.push_back(e);
        }
    for (auto _ : state)
    {
        gNow += 10;
        for (EventI *e : playing)
            benchmark::DoNotOptimize(e->updateRecursive(10));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UpdatePerPlayingEvent)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Categories under the master category, each with its channel group.
void addCategories(World &world, int count)
{
    for (int i = 0; i < count; i++)
    {
        EventCategoryI *c = nullptr;
        if (EventCategoryI::create("bench", 1, &c) != KWAV_OK)
            return;
        char name[32];
        snprintf(name, sizeof(name), "cat%04d", i);
        c->setName(name);
        world.es->mMasterCategory->addCategory(c);
        c->createChannelGroups(world.es->mMasterCategory);
    }
}

// EventSystem::update itself, once a frame, with range(0) playing events on
// the real-time output (the mixer mixes them on its own thread) and range(1)
// categories; the figure per item is per playing event.
void BM_EventSystemUpdate(benchmark::State &state)
{
    int count = (int)state.range(0);
    int perTemplate = count < 100 ? count : 100;
    World world((count + perTemplate - 1) / perTemplate, perTemplate, KWAV_OUTPUTTYPE_NOSOUND);
    addCategories(world, (int)state.range(1));
    int started = 0;
    for (EventI *t : world.templates)
        for (int i = 0; i < perTemplate && started < count; i++, started++)
            world.hand(t, i)->start();
    for (auto _ : state)
    {
        gNow += 10;
        benchmark::DoNotOptimize(world.sys->update());
    }
    int playing = 0;
    LinkedListNode *head = world.project.getPlayingHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        playing++;
    int channels = 0;
    System *low = nullptr;
    world.sys->getSystemObject(&low);
    low->getChannelsPlaying(&channels);
    if (playing != count || channels < (count < 64 ? count : 64))
        state.SkipWithError("the events did not all play");
    state.counters["channels"] = channels;
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EventSystemUpdate)
    ->Args({ 1, 0 })
    ->Args({ 100, 0 })
    ->Args({ 10000, 0 })
    ->Args({ 100, 1000 })
    ->Unit(benchmark::kMicrosecond);

// Hand-out (handle and reset from the template), start and immediate stop
// of one instance; no file or sample I/O.
void BM_HandOutStartStop(benchmark::State &state)
{
    World world(1, 4);
    EventI *tmpl = world.templates[0];
    int i = 0;
    for (auto _ : state)
    {
        EventI *e = world.hand(tmpl, i);
        i = (i + 1) & 3;
        benchmark::DoNotOptimize(e->start());
        benchmark::DoNotOptimize(e->stop(true));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandOutStartStop)->Unit(benchmark::kMicrosecond);

// A loaded project "game" whose event "sfx/beep" plays `entry` (an
// oscillator, or a sample of the bank "bank" in `folder`), loaded before the
// timing: its bank, when it has one, is read once, beforehand.
struct LoadedBeep
{
    EventSystem *sys = nullptr;
    System *low = nullptr;
    KWAV_RESULT loaded = KWAV_ERR_NOT_INITIALISED;

    LoadedBeep(const KweTest::WaveEntryDesc &entry, const std::string &folder)
    {
        using namespace KweTest;
        KWAV_OS_Time_SetMsClock(&readClock, nullptr);
        EventSystem_Create(&sys);
        sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        sys->init(64, 0, nullptr, 0);
        if (!folder.empty())
            sys->setMediaPath((folder + "/").c_str());
        ProjectDesc p;
        p.version = 0x450000;
        p.name = "game";
        if (entry.type == 0)
        {
            BankDesc bank;
            bank.flags = 0x100; // loaded into memory
            p.banks = {bank};
        }
        PropertyBlockDesc block;
        block.volumeMin = block.volumeMax = 1.0f;
        p.propertyBlocks = {block};
        SoundDefDesc def;
        def.entries = {entry};
        p.soundDefs = {def};
        p.strings = {"beep"};
        EventTemplateDesc t("beep");
        t.nameIndex = 0;
        t.definitionFlags = 0x10;
        t.maxPlaybacks = 4;
        t.body = encodeSimpleBody(SimpleBodyDesc(), 0x450000);
        GroupDesc g("sfx");
        g.events.push_back(encodeTemplate(t, 0x450000));
        p.groups = {g};
        std::vector<uint8_t> bytes = writeProject(p);
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        loaded = sys->load((const char *)bytes.data(), &info, nullptr);
        EventGroup *group = nullptr;
        if (loaded == KWAV_OK)
            loaded = sys->getGroup("game/sfx", false, &group);
        if (loaded == KWAV_OK)
            loaded = group->loadEventData(KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES, 0);
    }
    ~LoadedBeep()
    {
        sys->release();
        KWAV_OS_Time_SetMsClock(nullptr, nullptr);
    }
    // The event starts and plays a channel.
    bool plays()
    {
        Event *e = nullptr;
        int channels = 0;
        unsigned int state = 0;
        bool ok = sys->getEvent("game/sfx/beep", 0, &e) == KWAV_OK && e->start() == KWAV_OK &&
                  e->getState(&state) == KWAV_OK && (state & KWAV_EVENT_STATE_PLAYING) &&
                  low->getChannelsPlaying(&channels) == KWAV_OK && channels > 0;
        if (e)
            e->stop(true);
        return ok;
    }
};

// The whole host cycle: getEvent by path (hand-out of an instance), start
// and immediate stop.
void getEventStartStop(benchmark::State &state, LoadedBeep &beep)
{
    if (beep.loaded != KWAV_OK || !beep.plays())
    {
        state.SkipWithError("the event does not play");
        return;
    }
    for (auto _ : state)
    {
        Event *e = nullptr;
        beep.sys->getEvent("game/sfx/beep", 0, &e);
        benchmark::DoNotOptimize(e->start());
        benchmark::DoNotOptimize(e->stop(true));
    }
    state.SetItemsProcessed(state.iterations());
}

// The event's sound is an oscillator (each play makes a generator unit).
void BM_GetEventStartStop(benchmark::State &state)
{
    KweTest::WaveEntryDesc osc;
    osc.type = 1;
    LoadedBeep beep(osc, "");
    getEventStartStop(state, beep);
}
BENCHMARK(BM_GetEventStartStop)->Unit(benchmark::kMicrosecond);

// The usual case: the sound is a sample of a bank loaded into memory.
void BM_GetEventStartStopBankSample(benchmark::State &state)
{
    char pattern[] = "/tmp/kwavbenchplayXXXXXX";
    std::string folder = mkdtemp(pattern) ? pattern : "/tmp";
    KwbWriter w;
    w.addFloat(std::vector<float>(48000, 0.25f), 1, 48000, "beep");
    w.writeFile(folder + "/bank.kwb");
    {
        KweTest::WaveEntryDesc sample;
        sample.type = 0;
        sample.secondValue = 1000; // length in ms
        LoadedBeep beep(sample, folder);
        getEventStartStop(state, beep);
    }
    unlink((folder + "/bank.kwb").c_str());
    rmdir(folder.c_str());
}
BENCHMARK(BM_GetEventStartStopBankSample)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
