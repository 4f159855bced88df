/* EventGroupI: one group of a project's group tree. Only the tree and the
 * event list that the event table walks are here yet; the group tree and
 * event-data loading extend it. */
#ifndef KWAV_EVENTGROUPI_H
#define KWAV_EVENTGROUPI_H

#include "kwav_eventbase.h"
#include "kwav_event.hpp"

namespace KWAV
{

class EventI;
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

    /* Instance selection (kwav_eventgroupi_instances.cpp). getEventInstance
     * turns a template of this group into a playable instance (a free one,
     * else one stolen by the template's playback-limit rule) and hands out
     * its handle; 83 when the rule refuses. */
    KWAV_RESULT getEventInstance(EventI *eventTemplate, Event **handle, unsigned int mode);
    /* The instance a full template (or, pooled, the full project pool) gives
     * up; 83 and a null out when none qualifies. */
    KWAV_RESULT stealInstance(EventI *eventTemplate, EventI **instance, bool pooled);
    /* The missing instances of a template, or of every template of this
     * group's own list when it is null. */
    KWAV_RESULT createInstances(EventI *eventTemplate);
    KWAV_RESULT createInstance(EventI *eventTemplate, EventI **slot);
    /* Event data of one event: resource 0 streams and samples, 1 samples, 2
     * streams. */
    KWAV_RESULT loadEventDataInternal(int resource, unsigned int mode, EventI *event);

private:
    const char *mName;
    EventProjectI *mProject;
    LinkedListNode mSubgroups;
    LinkedListNode mEvents;
};

} // namespace KWAV

#endif
