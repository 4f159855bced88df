/* SampleLoadRequest: the events of one sample-data load, condensed into the
 * distinct groups they belong to, the distinct in-memory banks they use and,
 * per bank, the sorted distinct subsound indices needed. A queued bank load
 * keeps a deep copy until it has run. */
#ifndef KWAV_SAMPLELOADREQUEST_H
#define KWAV_SAMPLELOADREQUEST_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventGroupI;
class EventI;
class EventProjectI;
class SoundBank;

class SampleLoadRequest
{
public:
    /* Fixed tables of the construction: distinct groups per request and the
     * bound of subsound indices. A request beyond either is refused (85). */
    static const int MAX_GROUPS = 100;
    static const uint32_t MAX_SUBSOUND_INDEX = 10000;

    SampleLoadRequest();

    /* Takes the event array over (also on failure) and fills the request. */
    KWAV_RESULT build(EventI **events, int count);
    KWAV_RESULT clone(SampleLoadRequest **out) const;
    /* Frees every array and the record itself. */
    KWAV_RESULT release();

    /* Position of a bank in the request; -1 when absent. */
    int indexOfBank(const SoundBank *bank) const;

    /* Adds the group's tree (subgroups first) to the group array and the
     * events of each newly added group to the gathering array; 43 once the
     * gathering array is full. */
    static KWAV_RESULT collectGroupEvents(EventGroupI **groups, int *numGroups, EventGroupI *group, EventI **gathered,
                                          int capacity, int *numGathered);

    EventI **mEvents;
    int mNumEvents;
    SoundBank **mBanks;
    int mNumBanks;
    uint32_t **mSubsoundLists;
    EventGroupI **mGroups;
    int mNumGroups;
};

/* The scope guard over a request of loadSampleData. */
struct SampleLoadRequestGuard
{
    explicit SampleLoadRequestGuard(SampleLoadRequest *request) : mRequest(request) {}
    ~SampleLoadRequestGuard()
    {
        if (mRequest)
            mRequest->release();
    }
    void dismiss() { mRequest = nullptr; }
    SampleLoadRequest *mRequest;
};

/* The body of EventProject::loadSampleData on a project: the events by
 * project event id and the group trees by path, loaded (or queued) by the
 * mode bits. `templates` maps project event ids to templates (the project's
 * event table); `getGroup` looks a group path up. */
typedef KWAV_RESULT (*SampleLoadGroupLookup)(EventProjectI *project, const char *path, EventGroupI **group);
typedef KWAV_RESULT (*SampleLoadCreateInstances)(EventI *event);
struct SampleLoadProject
{
    EventProjectI *project;
    EventI **templates;          /* by project event id */
    int numTemplates;
    int numGroupsAllLevels;
    SampleLoadGroupLookup getGroup;
    SampleLoadCreateInstances createInstances; /* the event's group makes its missing instances; may be null */
    EventI **scratch;            /* the event system's gathering array */
    int scratchCapacity;
};
KWAV_RESULT sampleLoadRequestLoad(const SampleLoadProject &project, const int *eventIds, int numIds,
                                  const char *const *groupPaths, int numPaths, unsigned int mode);

} // namespace KWAV

#endif
