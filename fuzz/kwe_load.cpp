// Fuzz target: an event system loads a project file from memory. A refused
// file must leave the system as it was (projects, event table, presets);
// an accepted one must release completely, its music data included. The event table's count is a
// high-water mark: a released project leaves holes that the next load
// fills first, so a load and release may only raise it to the project's size.
#include "fuzz_event_system.h"
#include "music/kwav_corefactory.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "kwav_log.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

using namespace KWAV;

namespace
{

struct State
{
    unsigned int projects, presets;
    uint32_t tableCount, totalEvents, occupied;
    // Music data, its factory or its project left behind.
    bool music;
    bool operator!=(const State &o) const
    {
        return projects != o.projects || presets != o.presets || tableCount != o.tableCount ||
               totalEvents != o.totalEvents || occupied != o.occupied || music != o.music;
    }
};

State stateOf(EventSystemI *es)
{
    uint32_t occupied = 0;
    for (uint32_t i = 0; i < es->mEventTableCount; i++)
        occupied += es->mEventTable[i] != nullptr;
    return State{es->mProjects.count(), es->mReverbDefs.count(), es->mEventTableCount, es->mTotalEventCount,
                 occupied, es->mMusicDataLoaded != 0 || CoreFactory::getInstance() != nullptr || es->mMusicProject};
}

EventSystem *system()
{
    static EventSystem *sys = [] {
        EventSystem *s = fuzzCreateEventSystem(0);
        return s;
    }();
    return sys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Length 0 would mean a file name; the loader refuses more than 50 MiB.
    if (size == 0 || size > 52428800)
        return 0;
    EventSystem *sys = system();
    EventSystemI *es = EventSystemI::fromPublic(sys);
    State before = stateOf(es);
    EventProject *project = nullptr;
    KWAV_RESULT result = fuzzLoadFromMemory(sys, data, size, &project);
    if (result == KWAV_OK)
    {
        if (!project || project->release() != KWAV_OK)
            abort();
        // The event table never shrinks: a released project leaves empty
        // entries behind it for the next load to reuse. No project stays
        // loaded here, so every entry must be empty again.
        State after = stateOf(es);
        for (uint32_t id = 0; id < after.tableCount; id++)
            if (es->mEventTable[id])
                abort();
        if (after.tableCount < before.tableCount)
            abort();
        after.tableCount = before.tableCount;
        if (after != before)
            abort();
        return 0;
    }
    if (stateOf(es) != before)
        abort();
    return 0;
}
