/* EventGroupI: one group of a project's group tree. Only the tree and the
 * event list that the event table walks are here yet; the group tree and
 * event-data loading extend it. */
#ifndef KWAV_EVENTGROUPI_H
#define KWAV_EVENTGROUPI_H

#include "kwav_eventbase.h"

namespace KWAV
{

class EventProjectI;

class EventGroupI : public LinkedListNode
{
public:
    EventGroupI() : mName(nullptr), mProject(nullptr) {}
    ~EventGroupI() override {}

    const char *getName() const { return mName; }
    void setName(const char *name) { mName = name; }
    EventProjectI *getProject() const { return mProject; }
    void setProject(EventProjectI *project) { mProject = project; }
    /* Subgroups (EventGroupI nodes) and event templates (EventI nodes). */
    LinkedListNode *getSubgroupHead() { return &mSubgroups; }
    LinkedListNode *getEventHead() { return &mEvents; }

private:
    const char *mName;
    EventProjectI *mProject;
    LinkedListNode mSubgroups;
    LinkedListNode mEvents;
};

} // namespace KWAV

#endif
