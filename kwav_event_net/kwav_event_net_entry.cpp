/* The entry points of live update: the game starts a target, the tool a
 * host; both pump what they received once a frame on their own thread, and
 * shut down at the end. One host and one target per process. */
#define KWAV_SOURCE "kwav_event_net_entry"
#include "kwav_event_net.hpp"
#include "kwav_event_net_entry.h"
#include "kwav_event_net_host.h"
#include "kwav_event_net_target.h"

#include "system/kwav_eventsystemi.h"

#include "kwav_debug.h"

#include <new>

namespace KWAV
{

namespace
{

// Set by the first init of either side and cleared by shutdown. While it is set, EventNet_Init
// leaves both pointers alone, so starting a host does not lose a running target.
bool gInitialised = false;
EventNetHost *gEventNetHost = nullptr;
EventNetTarget *gEventNetTarget = nullptr;

void EventNet_Init()
{
    KWAV_LOG(KWAV_LOG_NET, "EventNet_Init", "\n");
    if (gInitialised)
        return;
    KWAV_LOG(KWAV_LOG_NET, "EventNet_Init", "initialising\n");
    gEventNetHost = nullptr;
    gEventNetTarget = nullptr;
    gInitialised = true;
}

} // namespace

KWAV_RESULT NetEventSystem_InitEx(EventSystem *eventsystem, unsigned short port, const KWAV_NET_TARGET_SETTINGS *settings)
{
    KWAV_LOG(KWAV_LOG_NET, "NetEventSystem_Init", "\n");
    // Tested before anything is allocated, so a second init leaves the running target untouched.
    if (gEventNetTarget)
        return KWAV_ERR_ALREADY_EXISTS;
    EventNet_Init();
    EventNetTarget *target = new (std::nothrow) EventNetTarget();
    if (!target)
        return KWAV_ERR_OUT_OF_MEMORY;
    // The game's system is handed over before init, so the target already has it when init runs.
    target->attach(eventsystem);
    KWAV_RESULT result = target->init(port, settings);
    if (result != KWAV_OK)
    {
        delete target;
        return result;
    }
    // Published only after init has succeeded: until then the update and shutdown functions see no
    // target, and a failed one is deleted here without them knowing of it.
    gEventNetTarget = target;
    KWAV_LOG(KWAV_LOG_NET, "NetEventSystem_Init", "ok\n");
    return KWAV_OK;
}

KWAV_RESULT NetEventSystem_Init(EventSystem *eventsystem, unsigned short port)
{
    return NetEventSystem_InitEx(eventsystem, port, nullptr);
}

KWAV_RESULT NetEventSystem_Update()
{
    // Host first, then target. The result returned is the target's alone.
    if (gEventNetHost)
        gEventNetHost->update();
    return NetEventSystem_UpdateTarget();
}

KWAV_RESULT NetEventSystem_UpdateTarget()
{
    // A process without a target is no error, so a tool that runs only a host can call
    // NetEventSystem_Update each frame.
    if (!gEventNetTarget)
        return KWAV_OK;
    KWAV_RESULT result = gEventNetTarget->update();
    // A failed command pass ends the frame here, before the lock is taken, so there is nothing to
    // unlock.
    if (result != KWAV_OK)
    {
        KWAV_LOG(KWAV_LOG_NET, "NetEventSystem_Update", "gEventNetTarget->update failed (%d)\n", (int)result);
        return result;
    }
    /* The audition system is the target's own, and its network thread may
     * release it at any moment: look and update under its lock. */
    gEventNetTarget->lock();
    EventSystemI *system = gEventNetTarget->getEventSystem();
    // Only an audition system is updated here. An attached system belongs to the game, which
    // updates it itself; doing it here too would update it twice a frame.
    if (system && gEventNetTarget->isAudition() && system->isInitialised())
    {
        result = system->update();
        // These two results count as success: they are neither logged nor returned to the caller.
        if (result == KWAV_ERR_NOT_INITIALISED || result == 79)
            result = KWAV_OK;
        if (result != KWAV_OK)
            KWAV_LOG(KWAV_LOG_NET, "NetEventSystem_Update", "gEventNetTarget->mEventSystem->update failed (%d)\n",
                     (int)result);
    }
    gEventNetTarget->unlock();
    return result;
}

KWAV_RESULT NetEventSystem_Shutdown()
{
    KWAV_LOG(KWAV_LOG_NET, "NetEventSystem_Shutdown", "\n");
    // Makes a second shutdown, or one without any init, do nothing but return KWAV_OK.
    if (gInitialised)
    {
        if (gEventNetHost)
        {
            KWAV_LOG(KWAV_LOG_NET, "NetEventSystem_Shutdown", "releasing host\n");
            // Each side is released before it is deleted, and its pointer is nulled so that a
            // later init finds the place free again.
            gEventNetHost->release();
            delete gEventNetHost;
            gEventNetHost = nullptr;
        }
        if (gEventNetTarget)
        {
            KWAV_LOG(KWAV_LOG_NET, "NetEventSystem_Shutdown", "releasing target\n");
            gEventNetTarget->release();
            delete gEventNetTarget;
            gEventNetTarget = nullptr;
        }
        gInitialised = false;
    }
    KWAV_LOG(KWAV_LOG_NET, "NetEventSystem_Shutdown", "ok\n");
    return KWAV_OK;
}

KWAV_RESULT NetEventSystem_GetVersion(unsigned int *version)
{
    if (!version)
        return KWAV_ERR_BAD_ARGUMENT;
    *version = Net::VERSION;
    return KWAV_OK;
}

KWAV_RESULT NetEventSystem_GetPort(unsigned short *port)
{
    if (!port)
        return KWAV_ERR_BAD_ARGUMENT;
    // The port is the target's listening port, so there is none to report until
    // NetEventSystem_InitEx has succeeded.
    if (!gEventNetTarget)
        return KWAV_ERR_NOT_INITIALISED;
    *port = gEventNetTarget->getListenPort();
    return KWAV_OK;
}

KWAV_RESULT EventNet_InitHost(const char *address, NetEventSystem **eventsystem)
{
    KWAV_LOG(KWAV_LOG_NET, "EventNet_InitHost", "\n");
    if (!address || !eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    // This refusal comes before the output is cleared, so a caller that starts a second host keeps
    // the value its pointer had.
    if (gEventNetHost)
        return KWAV_ERR_ALREADY_EXISTS;
    *eventsystem = nullptr;
    EventNet_Init();
    EventNetHost *host = new (std::nothrow) EventNetHost();
    if (!host)
        return KWAV_ERR_OUT_OF_MEMORY;
    // Unlike the target, the host is published before its init runs, so the failure path below
    // must take the pointer back as well as delete the object.
    gEventNetHost = host;
    KWAV_RESULT result = host->init(address);
    if (result != KWAV_OK)
    {
        delete host;
        gEventNetHost = nullptr;
        return result;
    }
    *eventsystem = host->getEventSystem();
    KWAV_LOG(KWAV_LOG_NET, "EventNet_InitHost", "ok\n");
    return KWAV_OK;
}

KWAV_RESULT EventNet_TargetGetEventSystemObject(EventSystem **eventsystem)
{
    if (!eventsystem)
        return KWAV_ERR_BAD_ARGUMENT;
    *eventsystem = nullptr;
    // No target is answered with KWAV_OK and a null system, so callers must test the pointer and
    // not just the result.
    if (!gEventNetTarget)
        return KWAV_OK;
    // The system is looked up and converted under the target's lock, because the network thread
    // may release an audition system at any moment.
    gEventNetTarget->lock();
    EventSystemI *system = gEventNetTarget->getEventSystem();
    *eventsystem = system ? system->toPublic() : nullptr;
    gEventNetTarget->unlock();
    return KWAV_OK;
}

} // namespace KWAV

using namespace KWAV;

// The C functions only cast the opaque handle to the C++ class and forward, so checks and results
// are those of the C++ functions.
extern "C" KWAV_RESULT KWAV_NetEventSystem_Init(KWAV_EVENTSYSTEM *eventsystem, unsigned short port)
{
    return NetEventSystem_Init((EventSystem *)eventsystem, port);
}

extern "C" KWAV_RESULT KWAV_NetEventSystem_InitEx(KWAV_EVENTSYSTEM *eventsystem, unsigned short port,
                                                  const KWAV_NET_TARGET_SETTINGS *settings)
{
    return NetEventSystem_InitEx((EventSystem *)eventsystem, port, settings);
}

extern "C" KWAV_RESULT KWAV_NetEventSystem_Update(void) { return NetEventSystem_Update(); }
extern "C" KWAV_RESULT KWAV_NetEventSystem_Shutdown(void) { return NetEventSystem_Shutdown(); }
extern "C" KWAV_RESULT KWAV_NetEventSystem_GetVersion(unsigned int *version)
{
    return NetEventSystem_GetVersion(version);
}
extern "C" KWAV_RESULT KWAV_NetEventSystem_GetPort(unsigned short *port) { return NetEventSystem_GetPort(port); }
