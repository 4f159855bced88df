// Loading the 1,000 subsounds of one sample bank for 100 events (10 each):
// on the host thread one event at a time (each later load opens the bank
// again and moves its subsounds into the resident sound), all at once for
// the group, and through the load queues (every queue, and queue 0 only).
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_soundbank.h"
#include "kwb_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

using namespace KWAV;

namespace
{

// A single World, built once and shared by the benchmarks, holds a bank file of 1,000 short
// samples, the SoundBank naming it and 100 events that list the subsounds they use. Each iteration
// marks the bank as pending on every event, asks loadGroupSamples for the samples and then, with
// the timer paused, unloads them so that the next one starts over. The queued variant must also
// wait for its loads to finish before unloading. Event e owns subsounds 10 * e to 10 * e + 9, so
// event 3 has 30 to 39.
const int EVENTS = 100;
const int PER_EVENT = 10;
const int SUBSOUNDS = EVENTS * PER_EVENT;

struct World
{
    World()
    {
        EventSystem_Create(&sys);
        es = EventSystemI::fromPublic(sys);
        System *low = nullptr;
        sys->getSystemObject(&low);
        // The output type is chosen before init, so no audio device is needed.
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        sys->init(32, 0, nullptr, 0);

        char tmpl[] = "/tmp/kwbbenchXXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        KwbWriter w;
        for (int i = 0; i < SUBSOUNDS; i++)
            w.addPcm16(kwbTestSignal16(256, 1, uint32_t(i)), 1, 48000);
        w.writeFile(dir + "/big.kwb");

        project.setNumLanguages(1);
        group.setProject(&project);
        group.addBefore(project.getGroupHead());
        // The bank and its name come from the event allocator because the bank is given up through
        // release, not delete.
        bank = new (evAlloc(sizeof(SoundBank), __FILE__, __LINE__)) SoundBank();
        bank->mProject = &project;
        bank->mFlags = 0x100;
        bank->mName = evStrDup("big", __FILE__, __LINE__);
        bank->buildFileNames((dir + "/").c_str(), nullptr, false);
        bank->addBefore(project.getSoundBankHead());

        // Sized before the loop because the event data keep addresses of elements in these tables;
        // growing them later would move the elements.
        lists.resize(EVENTS);
        listTables.resize(EVENTS);
        parents.reset(new EventParentData[EVENTS]());
        for (int e = 0; e < EVENTS; e++)
        {
            for (int k = 0; k < PER_EVENT; k++)
                lists[size_t(e)].push_back(uint32_t(e * PER_EVENT + k));
            lists[size_t(e)].push_back(SOUNDBANK_LIST_END);
            // Taken only once the list is complete with its end marker, since a push_back may
            // reallocate it.
            listTables[size_t(e)] = lists[size_t(e)].data();
            EventParentData &p = parents[size_t(e)];
            p.numSoundBanks = 1;
            // All events point at the same member, so the World must stay where it was built. It
            // is entry 0 of each event's one-bank table, the index used in the flag calls below.
            p.soundBanks = &bank;
            p.subsoundLists = &listTables[size_t(e)];
            events.emplace_back(new EventI());
            EventI *ev = events.back().get();
            ev->init();
            ev->setTemplateData(&p);
            ev->setEventGroupI(&group);
            ev->addBefore(group.getEventHead());
        }
        groupList.reserve(SUBSOUNDS + 1);
        for (int i = 0; i < SUBSOUNDS; i++)
            groupList.push_back(uint32_t(i));
        groupList.push_back(SOUNDBANK_LIST_END);
        // The group's list names all 1,000 subsounds plus the end marker, and its address is taken
        // after the last push_back.
        groupLists = groupList.data();
        group.setSoundBanks(1, &bank, &groupLists);
    }
    ~World()
    {
        // The bank goes first, while the events and the system still exist. The events and the
        // group are members that outlive this body, so they are unlinked by hand before the system
        // is released.
        bank->release(nullptr, true);
        for (auto &e : events)
            e->removeNode();
        group.removeNode();
        sys->release();
        std::remove((dir + "/big.kwb").c_str());
        rmdir(dir.c_str());
    }
    void unloadAll()
    {
        for (auto &e : events)
        {
            // Undoes a load for each event in turn: its reference, its samples, then its loaded
            // flag.
            bank->adjustRefcnt(e.get(), -1);
            bank->unloadGroupSamples(e.get(), true);
            e->setSoundBankLoaded(0, false);
        }
    }
    void markPending()
    {
        for (auto &e : events)
            e->setSoundBankLoadPending(0, true);
    }

    EventSystem *sys = nullptr;
    EventSystemI *es = nullptr;
    std::string dir;
    EventProjectI project;
    EventGroupI group;
    SoundBank *bank = nullptr;
    std::vector<std::unique_ptr<EventI>> events;
    std::unique_ptr<EventParentData[]> parents;
    std::vector<std::vector<uint32_t>> lists;
    std::vector<uint32_t *> listTables;
    std::vector<uint32_t> groupList;
    uint32_t *groupLists = nullptr;
};

World &world()
{
    // The library may call a benchmark function several times to settle the iteration count; a
    // static World is set up only for the first call, ahead of the timing loop.
    static World w;
    return w;
}

void drain()
{
    // Polls with short sleeps, so the measured time of a queued load is rounded up by the last
    // sleep.
    while (SoundBank::isQueued(nullptr, 0, false))
        usleep(50);
}

void BM_LoadPerEventOnTheHost(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state)
    {
        w.markPending();
        for (auto &e : w.events)
        {
            if (w.bank->loadGroupSamples(0, e.get(), nullptr, nullptr, nullptr) != KWAV_OK)
            {
                state.SkipWithError("bank load failed");
                break;
            }
        }
        state.PauseTiming();
        w.unloadAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * SUBSOUNDS);
}
BENCHMARK(BM_LoadPerEventOnTheHost)->Unit(benchmark::kMillisecond);

void BM_LoadWholeGroupOnTheHost(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state)
    {
        w.markPending();
        // With no event given, the group's own list decides what is loaded, so one call covers
        // what takes 100 calls above.
        if (w.bank->loadGroupSamples(0, nullptr, &w.group, nullptr, nullptr) != KWAV_OK)
            state.SkipWithError("bank load failed");
        state.PauseTiming();
        w.unloadAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * SUBSOUNDS);
}
BENCHMARK(BM_LoadWholeGroupOnTheHost)->Unit(benchmark::kMillisecond);

// state.range(0): 1 spreads the events over the five queues, 0 uses queue 0.
void BM_LoadPerEventThroughTheQueues(benchmark::State &state)
{
    World &w = world();
    for (auto _ : state)
    {
        w.markPending();
        int i = 0;
        for (auto &e : w.events)
        {
            unsigned int q = state.range(0) ? unsigned(i++ % 5) : 0u;
            // Queue 0 needs no extra bit; 1 to 4 set 0x10000, 0x20000, 0x40000 and 0x80000. The
            // test on q also keeps the shift count from wrapping below zero. Spread over five
            // queues, each gets 20 events.
            unsigned int mode = KWAV_EVENT_MODE_LOAD_ASYNC | (q ? 0x10000u << (q - 1) : 0u);
            if (w.bank->loadGroupSamples(mode, e.get(), nullptr, nullptr, nullptr) != KWAV_OK)
                state.SkipWithError("queueing failed");
        }
        // The calls above only queue the work, so the wait belongs inside the timing; it also
        // keeps unloadAll from running while loads are still queued.
        drain();
        state.PauseTiming();
        w.unloadAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * SUBSOUNDS);
}
BENCHMARK(BM_LoadPerEventThroughTheQueues)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
