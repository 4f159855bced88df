// The host's most common lookups: an event by its path in a large project
// (10,000 events in about 100 groups four levels deep), by system id, and
// handing out an instance of a template whose 127 instances all play, so
// that each request steals one.
#include "fake_impl.h"
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

using namespace KWAV;
using LookupTest::FakeImpl;

namespace
{

// Group fan-out per level: 2, 4, 12 and 84 groups (102 in all); the events
// sit in the 84 groups of the fourth level.
const int FANOUT[4] = { 2, 2, 3, 7 };
// Together with the three selection templates this exceeds the event table's 8192 ids, so the
// samplers below draw only from the first 8000 events: 8000 + 3 still fits.
const int NUM_EVENTS = 10000;

// One large project shared by the benchmarks. The constructor works in a fixed order: system,
// project, group tree, templates, then the event table, because each step uses what the one before
// it made. Events get generated names and GUIDs, and their lookup texts are stored in vectors so
// that the timed loops build no strings.
struct World
{
    World()
    {
        EventSystem_Create(&sys);
        es = EventSystemI::fromPublic(sys);
        System *low = nullptr;
        sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        sys->init(32, 0, nullptr, KWAV_INIT_KEEPGUIDS);
        project = new EventProjectI();
        project->setName((char *)keep("Vehicles"));
        project->setId(1);
        project->setEventSystem(es);
        project->addBefore(&es->mProjects);
        buildGroups(nullptr, 0, "");
        // The selection templates come first, so that they have system ids.
        selection = leaves[0];
        oldest = addTemplate(selection, "Oldest_127", EVENT_MAX_INSTANCES);
        quietest = addTemplate(selection, "Quietest_127", EVENT_MAX_INSTANCES);
        quietest->setFlags(KWAV_EVENTFLAG_STEAL_QUIETEST);
        // Has no instances of its own (count 0); BM_PooledSelectionFullPool gives the project a
        // pool from which requests for this template are served.
        pooled = addTemplate(selection, "Pooled", 0);
        pooled->setDefinitionFlags(KWAV_EVENTDEF_SIMPLE | KWAV_EVENTDEF_POOLED);
        // Rounds up so that the index e / perLeaf cannot run past the last leaf. With 84 leaves
        // this is (10000 + 83) / 84 = 120, and event 9999 lands in leaf 83, which holds only 40
        // events.
        int perLeaf = (NUM_EVENTS + (int)leaves.size() - 1) / (int)leaves.size();
        for (int e = 0; e < NUM_EVENTS; e++)
        {
            size_t leaf = (size_t)(e / perLeaf);
            char name[48];
            snprintf(name, sizeof(name), "Event_%05d", e);
            EventI *t = addTemplate(leaves[leaf], name, 1);
            paths.push_back(leafPaths[leaf] + "/" + name);
            if (t->getTemplateData()->guid)
            {
                KWAV_GUID *guid = t->getTemplateData()->guid;
                // Data1 alone keeps the GUIDs distinct, since the bytes of Data4 wrap at 256.
                // Event 1 becomes {5EED0001-1234-5678-0708-090A0B0C0D0E}.
                guid->Data1 = 0x5EED0000u + (uint32_t)e;
                guid->Data2 = 0x1234;
                guid->Data3 = 0x5678;
                for (int b = 0; b < 8; b++)
                    guid->Data4[b] = (unsigned char)(e * 7 + b);
                // The text takes 38 characters and a terminator, so 40 bytes are enough.
                char text[40];
                snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid->Data1,
                         guid->Data2, guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3],
                         guid->Data4[4], guid->Data4[5], guid->Data4[6], guid->Data4[7]);
                guidTexts.push_back(text);
            }
        }
        // Runs after the last addTemplate call, when running has its final value.
        es->rebuildEventTable(running, running);
    }

    // Returns a pointer that stays valid while names grows. Each string has its own heap
    // allocation, so a growing vector moves only pointers; strings stored by value could move
    // their short texts and leave earlier results dangling.
    const char *keep(const std::string &text)
    {
        names.push_back(new std::string(text));
        return names.back()->c_str();
    }

    // Builds the tree depth first, one level per call, and stops at level 3, whose groups become
    // the leaves. The path grows by one segment per level, so the first leaf is
    // Vehicles/Level1_Group00/Level2_Group00/Level3_Group00/Level4_Group00. Top-level groups have
    // no parent and are linked into the project's own list instead.
    void buildGroups(EventGroupI *parent, int level, const std::string &path)
    {
        int count = level == 0 ? FANOUT[0] : FANOUT[level];
        for (int i = 0; i < count; i++)
        {
            EventGroupI *group = new EventGroupI();
            char name[48];
            snprintf(name, sizeof(name), "Level%d_Group%02d", level + 1, i);
            group->setName(keep(name));
            group->setProject(project);
            if (parent)
                parent->addGroup(group);
            else
                group->addBefore(project->getGroupHead());
            std::string groupPath = path + "/" + name;
            if (level == 3)
            {
                // leaves and leafPaths are filled in step, so one index names both the group and
                // its path.
                leaves.push_back(group);
                leafPaths.push_back("Vehicles" + groupPath);
            }
            else
                buildGroups(group, level + 1, groupPath);
        }
    }

    // Templates past the event table's 8192 ids stay out of the table; they
    // still lengthen the lists a path lookup walks.
    EventI *addTemplate(EventGroupI *group, const char *name, uint32_t instances)
    {
        EventI *t = nullptr;
        es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, KWAV_EVENTDEF_SIMPLE, nullptr, &t);
        FakeImpl::install(t);
        t->setDefinitionFlags(KWAV_EVENTDEF_SIMPLE);
        // Callers pass a local buffer that they reuse or drop, so the name needs a lasting copy.
        t->setName((char *)keep(name));
        t->setInstanceMemorySize(0);
        t->setEventGroupI(group);
        group->addEvent(t);
        t->setNumInstances(instances);
        uint32_t id = 0;
        // When no id can be allocated the template gets 0xFFFFFFFF in place of an index, and is
        // still a member of its group.
        t->setEventTableIndex(es->allocateEventTableIndex(&running, &id) == KWAV_OK ? id : 0xFFFFFFFFu);
        return t;
    }

    EventSystem *sys = nullptr;
    EventSystemI *es = nullptr;
    EventProjectI *project = nullptr;
    EventGroupI *selection = nullptr;
    EventI *oldest = nullptr;
    EventI *quietest = nullptr;
    EventI *pooled = nullptr;
    // Id allocation state, passed to every allocateEventTableIndex call and finally to
    // rebuildEventTable.
    uint32_t running = 0;
    std::vector<EventGroupI *> leaves;
    std::vector<std::string> leafPaths;
    std::vector<std::string> paths;
    std::vector<std::string> guidTexts;
    std::vector<std::string *> names;
};

// Builds the project on the first call, which each benchmark makes before its timed loop, so the
// cost is not measured. The object is never deleted, so it outlives every benchmark.
World &world()
{
    static World *w = new World();
    return *w;
}

// Paths spread over the whole project (events with a system id), in a fixed
// scattered order.
std::vector<const char *> samplePaths()
{
    World &w = world();
    std::vector<const char *> chosen;
    // The product wraps at 32 bits before the modulo, which scatters neighbouring values of i: 0,
    // 1 and 2 give the events 0, 3761 and 226. The pointers stay valid because paths does not
    // change once the World is built.
    for (uint32_t i = 0; i < 1024; i++)
        chosen.push_back(w.paths[(i * 2654435761u) % 8000].c_str());
    return chosen;
}

void BM_GetEventByPath(benchmark::State &state)
{
    World &w = world();
    std::vector<const char *> paths = samplePaths();
    // Every path finds the template its last segment names.
    for (const char *p : paths)
    {
        Event *event = nullptr;
        EventI *found = nullptr;
        // The lookup yields a public handle, so validateEvent is needed to reach the EventI and
        // its name. Checking every path here, before the timing, leaves the loop below free of
        // checks.
        if (w.sys->getEvent(p, KWAV_EVENT_MODE_TEMPLATE_ONLY, &event) != KWAV_OK ||
            EventSystemI::validateEvent(event, &found) != KWAV_OK || !found->getName() ||
            strcmp(found->getName(), strrchr(p, '/') + 1))
        {
            state.SkipWithError(p);
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state)
    {
        Event *event = nullptr;
        // The mask wraps the index and relies on there being exactly 1024 sample paths.
        KWAV_RESULT result = w.sys->getEvent(paths[i++ & 1023], KWAV_EVENT_MODE_TEMPLATE_ONLY, &event);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK(BM_GetEventByPath);

// The same lookups in upper case: every comparison ignores case.
void BM_GetEventByPathUpperCase(benchmark::State &state)
{
    World &w = world();
    // Owns the converted strings, because the loop takes c_str() from them on every pass.
    std::vector<std::string> upper;
    for (const char *p : samplePaths())
    {
        std::string s = p;
        // The cast matters: toupper is undefined for negative values other than EOF, which a plain
        // char may hold.
        for (char &c : s)
            c = (char)toupper((unsigned char)c);
        upper.push_back(s);
    }
    size_t i = 0;
    for (auto _ : state)
    {
        Event *event = nullptr;
        KWAV_RESULT result = w.sys->getEvent(upper[i++ & 1023].c_str(), KWAV_EVENT_MODE_TEMPLATE_ONLY, &event);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_GetEventByPathUpperCase);

void BM_GetEventByGUIDString(benchmark::State &state)
{
    World &w = world();
    // A text is stored only for templates that have a guid record, so the count is checked before
    // the loop indexes the first 8000.
    if (w.guidTexts.size() < 8000)
    {
        state.SkipWithError("no GUIDs");
        return;
    }
    Event *probe = nullptr;
    if (w.sys->getEventByGUIDString(w.guidTexts[0].c_str(), KWAV_EVENT_MODE_TEMPLATE_ONLY, &probe) != KWAV_OK)
    {
        state.SkipWithError("GUID not found");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state)
    {
        Event *event = nullptr;
        KWAV_RESULT result = w.sys->getEventByGUIDString(w.guidTexts[(i++ * 2654435761u) % 8000].c_str(),
                                                         KWAV_EVENT_MODE_TEMPLATE_ONLY, &event);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_GetEventByGUIDString);

void BM_GetEventBySystemID(benchmark::State &state)
{
    World &w = world();
    uint32_t i = 0;
    for (auto _ : state)
    {
        Event *event = nullptr;
        // The multiplier is odd and 8192 divides 2^32, so each run of 8192 requests visits every
        // value from 0 to 8191 exactly once, in scattered order: 0, 6577 and so on.
        KWAV_RESULT result = w.sys->getEventBySystemID((i++ * 2654435761u) % 8192, KWAV_EVENT_MODE_TEMPLATE_ONLY, &event);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_GetEventBySystemID);

// A template with 127 instances that all play: each request scans them all,
// the rule picks one, the owner is told and the instance stops; it is then
// started again so that the next request finds all busy once more.
void selectWithAllPlaying(benchmark::State &state, EventI *t)
{
    World &w = world();
    EventGroupI *group = w.selection;
    group->createInstances(t);
    uint32_t clock = 1;
    // The benchmark library may call a benchmark function several times with different iteration
    // counts, so flags, clocks and audibility are set afresh for every instance on each call.
    for (uint32_t i = 0; i < t->getNumInstances(); i++)
    {
        EventI *instance = t->getInstances()[i];
        // Spreads the audibility over seven values from 0.50 to 0.56. The lowest is shared by 19
        // of 127 instances (0, 7, up to 126), so the quietest rule meets ties.
        FakeImpl::of(instance)->audibility = 0.5f + (float)(i % 7) * 0.01f;
        instance->setFlags(instance->getFlags() | KWAV_EVENTFLAG_PLAYING);
        // The counter goes into the upper 32 bits, and the cast must come before the shift. Clocks
        // 1 to 127 are given out here, so the first restarted instance gets 128 and becomes the
        // newest.
        instance->setStartClock((uint64_t)clock++ << 32);
    }
    for (auto _ : state)
    {
        Event *handle = nullptr;
        KWAV_RESULT result = group->getEventInstance(t, &handle, 0);
        benchmark::DoNotOptimize(result);
        EventI *stolen = nullptr;
        if (result != KWAV_OK || EventSystemI::validateEvent(handle, &stolen) != KWAV_OK)
        {
            state.SkipWithError(result == KWAV_OK ? "handle did not validate" : "no instance handed out");
            // Reporting an error does not end the loop by itself, so the break is required.
            break;
        }
        // Only the flag and the clock are set, without a real start, so the loop measures
        // selection and not playback.
        stolen->setFlags(stolen->getFlags() | KWAV_EVENTFLAG_PLAYING);
        stolen->setStartClock((uint64_t)clock++ << 32);
    }
}

void BM_InstanceSelection127PlayingOldest(benchmark::State &state)
{
    selectWithAllPlaying(state, world().oldest);
}
BENCHMARK(BM_InstanceSelection127PlayingOldest);

void BM_InstanceSelection127PlayingQuietest(benchmark::State &state)
{
    selectWithAllPlaying(state, world().quietest);
}
BENCHMARK(BM_InstanceSelection127PlayingQuietest);

// A pooled simple event whose project pool (4096 instances, the most a
// pooled handle can name) is all in use: every request scans the pool for a
// free instance, then steals the oldest.
void BM_PooledSelectionFullPool(benchmark::State &state)
{
    World &w = world();
    // Static, like the pool, because the project keeps using them after this function returns and
    // a repeated call must not create the instances again.
    static std::vector<EventI *> instances;
    static EventInstancePool pool;
    if (instances.empty())
    {
        for (uint32_t i = 0; i < 4096; i++)
        {
            EventI *instance = nullptr;
            w.es->createEvent(EVENT_RECORDS_FOR_INSTANCE, KWAV_EVENTDEF_SIMPLE, nullptr, &instance);
            FakeImpl::install(instance);
            instances.push_back(instance);
        }
        // Comes after the last push_back, so the array handed over here is not moved by later
        // growth.
        EventInstancePoolTestAccess::adopt(&pool, instances.data(), 4096);
        w.project->setInstancePool(&pool);
    }
    uint32_t clock = 1;
    // Repeated on each call, since the previous run left its own clocks behind. Every instance is
    // marked in use, playing and owned by the pooled template, with clocks 1 to 4096; the first
    // one stolen is then restarted with 4097.
    for (EventI *instance : instances)
    {
        instance->setDefinitionFlags(KWAV_EVENTDEF_SIMPLE | KWAV_EVENTDEF_POOL_IN_USE);
        instance->getInstanceData()->parent = w.pooled;
        instance->setFlags(KWAV_EVENTFLAG_PLAYING);
        instance->setStartClock((uint64_t)clock++ << 32);
    }
    for (auto _ : state)
    {
        Event *handle = nullptr;
        KWAV_RESULT result = w.selection->getEventInstance(w.pooled, &handle, 0);
        EventI *stolen = nullptr;
        if (result != KWAV_OK || EventSystemI::validateEvent(handle, &stolen) != KWAV_OK)
        {
            state.SkipWithError("no pooled instance handed out");
            break;
        }
        stolen->setFlags(stolen->getFlags() | KWAV_EVENTFLAG_PLAYING);
        stolen->setStartClock((uint64_t)clock++ << 32);
    }
}
BENCHMARK(BM_PooledSelectionFullPool);

} // namespace

BENCHMARK_MAIN();
