// Fuzz target: the host's name lookups with any text: event and group
// paths, GUID text, project and category names, over a loaded project with
// a nested group tree. Only the lookup codes may come back.
#include "fuzz_event_system.h"
#include "system/kwav_eventsystemi.h"
#include "kwe_writer.h"

#include <stdint.h>
#include <stdlib.h>
#include <string>

using namespace KWAV;

namespace
{

EventSystem *system()
{
    static EventSystem *sys = [] {
        EventSystem *s = fuzzCreateEventSystem(KWAV_INIT_KEEPGUIDS);
        KweTest::ProjectDesc p;
        p.name = "level";
        KweTest::GroupDesc a("a"), b("b");
        b.subgroups.push_back(KweTest::GroupDesc("c"));
        a.subgroups.push_back(b);
        p.groups.push_back(a);
        p.groups.push_back(KweTest::GroupDesc("flat"));
        std::vector<uint8_t> bytes = KweTest::writeProject(p);
        if (fuzzLoadFromMemory(s, bytes.data(), bytes.size(), nullptr) != KWAV_OK)
            abort();
        return s;
    }();
    return sys;
}

void expectLookupCode(KWAV_RESULT result)
{
    if (result != KWAV_OK && result != KWAV_ERR_BAD_ARGUMENT && result != KWAV_ERR_NO_SUCH_ITEM)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EventSystem *sys = system();
    std::string text((const char *)data, size);
    const char *name = text.c_str();
    Event *event = nullptr;
    EventGroup *group = nullptr;
    EventProject *project = nullptr;
    EventCategory *category = nullptr;
    // No events are loaded: an event is never found.
    KWAV_RESULT result = sys->getEvent(name, 0, &event);
    if (result == KWAV_OK)
        abort();
    expectLookupCode(result);
    expectLookupCode(sys->getEvent(name, KWAV_EVENT_MODE_TEMPLATE_ONLY, &event));
    expectLookupCode(sys->getGroup(name, false, &group));
    expectLookupCode(sys->getGroup(name, true, &group));
    expectLookupCode(sys->getProject(name, &project));
    expectLookupCode(sys->getCategory(name, &category));
    result = sys->getEventByGUIDString(name, 0, &event);
    if (result == KWAV_OK)
        abort();
    expectLookupCode(result);
    return 0;
}
