// Fuzz target: project files whose simple events carry a minimal body (a u32
// count of bytes to skip), read by a body reader installed here, so that
// inputs reach every group, template and category record behind the events;
// complex events keep their own reader (layers, envelopes, parameters), so
// that inputs reach it without the sound definitions of a whole project. A
// refused file must leave no project behind; an accepted one must release.
#include "fuzz_event_system.h"
#include "load/kwav_eventbodyhook.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "system/kwav_eventsystemi.h"
#include "kwav_file.h"
#include "kwav_log.h"
#include "load/kwav_recordreader.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

using namespace KWAV;

namespace
{

KWAV_RESULT skipBody(EventI *event, File *file, unsigned int version, void *)
{
    if (!event->isSimple() && event->getEventImpl())
        return event->getEventImpl()->load(file, version);
    uint32_t bytes = 0;
    KWAV_RESULT result = file->readU32(&bytes);
    if (result == KWAV_OK)
        result = recordCheckCount(file, bytes, 1, "fuzz");
    return result == KWAV_OK ? recordSkip(file, bytes) : result;
}

KWAV_RESULT noBanks(EventI *, void *)
{
    return KWAV_OK;
}

EventSystem *bodySystem()
{
    static EventSystem *sys = [] {
        EventSystem *s = fuzzCreateEventSystem(KWAV_INIT_KEEPGUIDS);
        static const EventBodyHooks hooks = { &skipBody, &noBanks, nullptr };
        EventBody_SetHooks(&hooks);
        return s;
    }();
    return sys;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 52428800)
        return 0;
    EventSystem *sys = bodySystem();
    EventSystemI *es = EventSystemI::fromPublic(sys);
    unsigned int projects = es->mProjects.count();
    EventProject *project = nullptr;
    if (fuzzLoadFromMemory(sys, data, size, &project) == KWAV_OK &&
        (!project || project->release() != KWAV_OK))
        abort();
    if (es->mProjects.count() != projects)
        abort();
    return 0;
}
