// Projects, groups and event templates built in memory, with a stand-in for
// the playback strategy whose state, audibility and stops a test controls.
#ifndef LOOKUP_FIXTURE_H
#define LOOKUP_FIXTURE_H

#include "event_test_support.h"
#include "fake_impl.h"
#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>


namespace LookupTest
{

using namespace KWAV;

// One callback record.
struct CallbackCall
{
    uint32_t handle;
    KWAV_EVENT_CALLBACKTYPE type;
};

// Every callback of the test lands here, in order.
std::vector<CallbackCall> &callbackLog();
KWAV_RESULT recordCallback(KWAV_EVENT *event, KWAV_EVENT_CALLBACKTYPE type, void *, void *, void *);

// An initialised event system with projects, groups and templates made on
// demand; everything is taken apart at the end.
class World : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    EventProjectI *addProject(const char *name, uint32_t id);
    EventGroupI *addGroup(EventProjectI *project, const char *name, EventGroupI *parent = nullptr);
    // A template of the group with the given instance count, entered in the
    // event table; pooled templates have no instance array.
    EventI *addTemplate(EventGroupI *group, const char *name, uint32_t instances, uint32_t flags = 0,
                        bool pooled = false);
    // A project pool of pooled instances (their own strategy stand-ins).
    void addPool(EventProjectI *project, uint32_t count);
    // Puts a table instance (or pool instance) in the playing state with a
    // start clock in whole milliseconds plus a fraction of one.
    static void play(EventI *instance, uint32_t startMs, uint32_t fraction = 0);
    // The instance a handle names.
    static EventI *resolve(Event *handle);
    // getEventInstance of the template's group; the handle is returned.
    KWAV_RESULT handOut(EventI *eventTemplate, Event **handle, unsigned int mode = 0);

    EventTest::SystemFixture f;
    EventSystemI *es = nullptr;
    uint32_t running = 0;
    std::vector<EventProjectI *> projects;
    std::vector<EventGroupI *> groups;
    std::vector<EventI *> templates;
    std::vector<EventI *> poolInstances;
    std::vector<EventInstancePool *> pools;
    std::vector<std::string *> names;
};

} // namespace LookupTest

#endif
