// Hot paths of the event system's spine: making and validating event
// handles (behind every Event call), and the frame update of an initialised
// system with nothing playing.
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"

#include <benchmark/benchmark.h>

using namespace KWAV;

namespace
{

// Builds by hand one project that holds one group, one template and eight instances of it, and
// times three operations against that set. Each benchmark constructs its own Spine before its loop
// and destroys it after, so set-up and teardown stay out of the measured time. The system has to
// be initialised first, because the project is linked into its list and the events come from it.
// Teardown runs the other way: events first, then the group and project links, and the system
// last.
struct Spine
{
    Spine()
    {
        EventSystem_Create(&sys);
        es = EventSystemI::fromPublic(sys);
        System *low = nullptr;
        sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        sys->init(32, 0, nullptr, 0);
        project.setId(1);
        project.addBefore(&es->mProjects);
        group.setProject(&project);
        group.addBefore(project.getGroupHead());
        es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, 16, nullptr, &tmpl);
        tmpl->addBefore(group.getEventHead());
        tmpl->setNumInstances(8);
        for (int i = 0; i < 8; i++)
        {
            es->createEvent(EVENT_RECORDS_FOR_INSTANCE, 16, nullptr, &inst[i]);
            // The link is made both ways, from the instance to its parent and from the template's
            // slot to the instance.
            inst[i]->getInstanceData()->parent = tmpl;
            tmpl->getInstances()[i] = inst[i];
        }
        uint32_t running = 0, id = 0;
        // The value left in running goes on to the rebuild. The template takes its id in between,
        // so the rebuild runs with the id already set.
        es->allocateEventTableIndex(&running, &id);
        tmpl->setEventTableIndex(id);
        es->rebuildEventTable(running, 1);
    }
    ~Spine()
    {
        for (EventI *e : inst)
        {
            e->getEventImpl()->release(nullptr);
            evFree(e->getInstanceData(), "bench", 0);
            evFree(e, "bench", 0);
        }
        tmpl->getEventImpl()->release(nullptr);
        // The array is reached through the template data, and the data through the template, so
        // the outermost object is freed last.
        evFree(tmpl->getTemplateData()->instances, "bench", 0);
        evFree(tmpl->getTemplateData(), "bench", 0);
        evFree(tmpl, "bench", 0);
        // The group and project are members of this struct rather than heap objects, so they are
        // unlinked here and never freed.
        group.removeNode();
        project.removeNode();
        es->mEventTableCount = 0;
        sys->release();
    }
    EventSystem *sys = nullptr;
    EventSystemI *es = nullptr;
    EventProjectI project;
    EventGroupI group;
    EventI *tmpl = nullptr;
    EventI *inst[8] = {};
};

void BM_CreateEventHandle(benchmark::State &state)
{
    Spine spine;
    Event *handle = nullptr;
    int i = 0;
    for (auto _ : state)
    {
        // The mask walks the eight instances in a ring: i = 7 picks the last one and i = 8 the
        // first again.
        spine.es->createEventHandle(spine.inst[i++ & 7], &handle, 0, false);
        benchmark::DoNotOptimize(handle);
    }
}
BENCHMARK(BM_CreateEventHandle);

void BM_ValidateEventHandle(benchmark::State &state)
{
    Spine spine;
    Event *handles[8];
    for (int i = 0; i < 8; i++)
        spine.es->createEventHandle(spine.inst[i], &handles[i], 0, false);
    EventI *event = nullptr;
    int i = 0;
    for (auto _ : state)
    {
        EventSystemI::validateEvent(handles[i++ & 7], &event);
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_ValidateEventHandle);

void BM_UpdateNothingPlaying(benchmark::State &state)
{
    Spine spine;
    for (auto _ : state)
        benchmark::DoNotOptimize(spine.sys->update());
}
BENCHMARK(BM_UpdateNothingPlaying);

} // namespace

BENCHMARK_MAIN();
