/* EventGroupI: one group of a project's group tree. Only the tree and the
 * event list that the event table walks are here yet; the group tree and
 * event-data loading extend it. */
#ifndef KWAV_EVENTGROUPI_H
#define KWAV_EVENTGROUPI_H

#include "kwav_eventbase.h"
#include "kwav_event.hpp"

namespace KWAV
{

class EventProjectI;

class EventGroupI : public LinkedListNode
{
public:
    EventGroupI() : mName(nullptr), mProject(nullptr) {}
    ~EventGroupI() override {}

    /* The group as the host sees it. Until the group implements the public
     * interface the two are one address; both sides go through these. */
    static EventGroup *toPublic(EventGroupI *group) { return reinterpret_cast<EventGroup *>(group); }
    static EventGroupI *fromPublic(EventGroup *group) { return reinterpret_cast<EventGroupI *>(group); }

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
