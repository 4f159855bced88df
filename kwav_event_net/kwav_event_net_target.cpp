// Serves one tool at a time with two threads that share the node's lock. The network thread
// accepts the tool, moves its data and notices when it is gone, but leaves the event system alone
// and just sets mConnectPending or mReleasePending. The game's thread acts on those flags in
// update, before the node's own update runs, so creation and release of the system stay on that
// side. Handles coming back from the tool are never turned into pointers; the lookups at the end
// walk the live objects and compare.
#define KWAV_SOURCE "kwav_event_net_target"
#include "kwav_event_net_target.h"

#include "kwav_event.hpp"
#include "system/kwav_eventsystemi.h"

#include "kwav_clock.h"
#include "kwav_debug.h"
#include "kwav_os_net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

namespace KWAV
{

namespace
{

// Never returns 0, because systemHandle uses 0 for "no event system", and a key of 0 would leave
// the address bits unchanged in the XOR of the handles.
uint64_t randomToken()
{
    uint64_t value = 0;
    while (!value)
    {
        if (getrandom(&value, sizeof(value), 0) != (ssize_t)sizeof(value))
        {
            unsigned int us = 0;
            KWAV_OS_Time_GetUs(&us);
            value = ((uint64_t)us << 32) ^ (uint64_t)(uintptr_t)&value ^ 0x9E3779B97F4A7C15ull;
        }
    }
    return value;
}

} // namespace

EventNetTarget::EventNetTarget()
    : mEventSystem(nullptr), mAudition(true), mListenSocket(-1), mListenPort(0), mSystemToken(randomToken()),
      mHandleKey(randomToken()), mSettings(), mConnectPending(false), mReleasePending(false)
{
    strcpy(mBindAddress, "127.0.0.1");
}

// Has to happen in this class: the network thread runs its netThread and uses its members, so it
// must be finished before they are destroyed.
EventNetTarget::~EventNetTarget() { release(); }

void EventNetTarget::attach(EventSystem *system)
{
    mEventSystem = system ? EventSystemI::fromPublic(system) : nullptr;
    // This flag is what keeps releaseAuditionSystem away from a system that belongs to the game.
    mAudition = system == nullptr;
}

KWAV_RESULT EventNetTarget::init(uint16_t port, const KWAV_NET_TARGET_SETTINGS *settings)
{
    if (settings)
    {
        // The caller's size tells how much of the structure it knows. It must cover at least the
        // size field and at most the whole structure; a shorter one is accepted, and the fields
        // beyond it stay zero and get the defaults below.
        if (settings->size < (int)sizeof(int) || settings->size > (int)sizeof(mSettings))
            return KWAV_ERR_BAD_ARGUMENT;
        memcpy(&mSettings, settings, (size_t)settings->size);
    }
    mSettings.size = sizeof(mSettings);
    if (mSettings.bindaddress)
    {
        in_addr probe;
        if (strlen(mSettings.bindaddress) >= sizeof(mBindAddress) || inet_pton(AF_INET, mSettings.bindaddress, &probe) != 1)
            return KWAV_ERR_BAD_ARGUMENT;
        strcpy(mBindAddress, mSettings.bindaddress);
    }
    // Points at the target's own copy, so the caller's string need not outlive init.
    mSettings.bindaddress = mBindAddress;
    if (!mSettings.filequota)
        mSettings.filequota = 64u * 1024 * 1024;
    // anyport wins over a given port: 0 lets the system choose, and the real number is read back
    // below. A port of 0 without anyport means the default port.
    uint16_t listenPort = mSettings.anyport ? 0 : (port ? port : Net::DEFAULT_PORT);
    KWAV_OS_Net_Init();
    KWAV_OS_SOCKET s = KWAV_OS_INVALID_SOCKET;
    KWAV_RESULT result = KWAV_OS_Net_ListenOn(mBindAddress, listenPort, &s);
    if (result != KWAV_OK)
    {
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "EventNetTarget::init", "cannot listen on %s:%d (%d)\n",
                 mBindAddress, (int)listenPort, (int)result);
        return KWAV_ERR_NET_SOCKET_ERROR;
    }
    // Stored before start, since the network thread polls this socket from its first pass.
    mListenSocket = s;
    KWAV_OS_Net_GetLocalPort(s, &mListenPort);
    KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::init", "listening on port %d\n", (int)mListenPort);
    result = start(mListenPort);
    if (result != KWAV_OK)
    {
        KWAV_OS_Net_Close(mListenSocket);
        mListenSocket = -1;
    }
    return result;
}

// The node is shut down first, so that no thread is using the sockets or the event system when
// they go. A second call, as from the destructor, finds -1 and null and does nothing more here.
KWAV_RESULT EventNetTarget::release()
{
    EventNetNode::release();
    if (mListenSocket >= 0)
    {
        KWAV_OS_Net_Close(mListenSocket);
        mListenSocket = -1;
    }
    int s = mSocket.exchange(-1);
    if (s >= 0)
        close(s);
    releaseAuditionSystem();
    return KWAV_OK;
}

KWAV_RESULT EventNetTarget::update()
{
    if (!mLock)
        return KWAV_OK;
    lock();
    // Comes before the node's update so that a new tool's first commands already find their event
    // system.
    applyConnectionChange();
    KWAV_RESULT result = EventNetNode::update();
    unlock();
    if (result != KWAV_OK)
        KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::update", "EventNetNode::update failed (%d)\n", (int)result);
    return result;
}

// Does nothing in attach mode or when no system was made, so callers need not check.
void EventNetTarget::releaseAuditionSystem()
{
    if (!mAudition || !mEventSystem)
        return;
    KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::releaseAuditionSystem", "audition mode - releasing eventsystem\n");
    /* Whatever the release reports, the system is not used again. */
    KWAV_RESULT result = mEventSystem->unload();
    if (result != KWAV_OK)
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "EventNetTarget::releaseAuditionSystem", "unload failed (%d)\n",
                 (int)result);
    result = mEventSystem->release();
    if (result != KWAV_OK)
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "EventNetTarget::releaseAuditionSystem", "release failed (%d)\n",
                 (int)result);
    mEventSystem = nullptr;
}

void EventNetTarget::endConnection()
{
    closeConnection();
    // A tool that left before update saw it must not get a system made for it.
    mConnectPending = false;
    // Set only if there is a system to release; until update clears it, netThread accepts nobody.
    mReleasePending = mAudition && mEventSystem;
}

void EventNetTarget::applyConnectionChange()
{
    // Release goes first, as creating a system overwrites mEventSystem.
    if (mReleasePending)
    {
        releaseAuditionSystem();
        mReleasePending = false;
    }
    if (!mConnectPending)
        return;
    mConnectPending = false;
    if (!mAudition)
    {
        KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::applyConnectionChange", "attach mode\n");
        mEventSystem->setNetMode(KWAV_SYSSTATE_NET_ATTACHED);
        return;
    }
    KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::applyConnectionChange", "audition mode\n");
    EventSystem *created = nullptr;
    KWAV_RESULT result = EventSystem_Create(&created);
    if (result != KWAV_OK)
    {
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "EventNetTarget::applyConnectionChange",
                 "KWAV::EventSystem_Create returned %d\n", (int)result);
        // Without a system the tool cannot be served, so it is dropped and the network thread can
        // listen again.
        closeConnection();
        return;
    }
    mEventSystem = EventSystemI::fromPublic(created);
    mEventSystem->setNetMode(KWAV_SYSSTATE_NET_AUDITION);
    mEventSystem->setUploadQuota(mSettings.filequota);
}

// Returns false, which ends the network thread, only when poll fails for a reason other than an
// interrupting signal.
bool EventNetTarget::acceptPass()
{
    struct pollfd fd = {};
    fd.fd = mListenSocket;
    fd.events = POLLIN;
    // A timeout of 0, because netThread holds the lock here and waiting would stall the game in
    // update.
    int ready = poll(&fd, 1, 0);
    if (ready <= 0)
        return ready == 0 || errno == EINTR;
    // Nothing left over from the last tool may be taken for the new one's.
    emptyQueues();
    unsigned int before = 0, after = 0;
    KWAV_OS_Time_GetMs(&before);
    KWAV_OS_SOCKET s = KWAV_OS_INVALID_SOCKET;
    uint32_t peer = 0;
    KWAV_RESULT result = KWAV_OS_Net_AcceptFrom(mListenSocket, &s, &peer);
    if (result == KWAV_ERR_NET_BLOCKED)
        return true;
    if (result != KWAV_OK)
    {
        /* A peer that gave up, or no descriptor left for now: keep listening. */
        KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::acceptPass", "accept failed\n");
        return true;
    }
    KWAV_OS_Time_GetMs(&after);
    const uint8_t *a = reinterpret_cast<const uint8_t *>(&peer);
    KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::acceptPass", "accepting connection from %d.%d.%d.%d (%u ms)\n", a[0],
             a[1], a[2], a[3], after - before);
    mConnectPending = true;
    mSystemToken = randomToken();
    // Stored last: a socket of 0 or more is what marks a tool as connected.
    mSocket.store(s);
    return true;
}

void EventNetTarget::netThread()
{
    while (mState.load() == STATE_RUNNING)
    {
        lock();
        bool ok = true;
        /* The last tool's audition system goes before a new one is made. */
        if (mSocket.load() < 0 && !mReleasePending)
            ok = acceptPass();
        else if (mSocket.load() < 0)
            ok = true;
        else
        {
            ok = connectionPass();
            // Done under the same lock as the pass, so update cannot see the closed socket without
            // its flags.
            if (mSocket.load() < 0)
                endConnection();
        }
        unlock();
        if (!ok)
            break;
        // Sleeps outside the lock, which gives the game's thread room to take it.
        KWAV_OS_Time_Sleep(10);
    }
    KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::netThread", "ENDE\n");
}

// Bit 63 is forced on so that no live group gets 0. With a key of 5, address 0x1000 gives
// 0x8000000000001005.
uint64_t EventNetTarget::groupHandle(EventGroup *group) const
{
    return group ? ((uint64_t)(uintptr_t)group ^ mHandleKey) | 1ull << 63 : 0;
}

// The complemented key keeps the two kinds apart: with a key of 5, address 0x1000 gives
// 0xFFFFFFFFFFFFEFFA here.
uint64_t EventNetTarget::categoryHandle(EventCategory *category) const
{
    return category ? ((uint64_t)(uintptr_t)category ^ ~mHandleKey) | 1ull << 63 : 0;
}

namespace
{

// Searches depth first, computing each live group's handle anew. The start has depth 0; a group at
// depth 65 is still compared, but its children are not visited.
EventGroup *findInGroup(const EventNetTarget *target, EventGroup *group, uint64_t handle, int depth)
{
    if (target->groupHandle(group) == handle)
        return group;
    if (depth > 64)
        return nullptr;
    // Stays 0 if the count cannot be read, and the loop is skipped.
    int count = 0;
    group->getNumGroups(&count);
    for (int i = 0; i < count; i++)
    {
        EventGroup *child = nullptr;
        if (group->getGroupByIndex(i, false, &child) == KWAV_OK && child)
            if (EventGroup *found = findInGroup(target, child, handle, depth + 1))
                return found;
    }
    return nullptr;
}

EventCategory *findInCategory(const EventNetTarget *target, EventCategory *category, uint64_t handle, int depth)
{
    if (target->categoryHandle(category) == handle)
        return category;
    if (depth > 64)
        return nullptr;
    int count = 0;
    category->getNumCategories(&count);
    for (int i = 0; i < count; i++)
    {
        EventCategory *child = nullptr;
        if (category->getCategoryByIndex(i, &child) == KWAV_OK && child)
            if (EventCategory *found = findInCategory(target, child, handle, depth + 1))
                return found;
    }
    return nullptr;
}

} // namespace

// Gives null for a handle of 0, for a missing system and for a group that no longer exists, so
// callers must expect null. A project that cannot be fetched is passed over.
EventGroup *EventNetTarget::findGroup(uint64_t handle) const
{
    if (!mEventSystem || !handle)
        return nullptr;
    int projects = 0;
    mEventSystem->toPublic()->getNumProjects(&projects);
    for (int p = 0; p < projects; p++)
    {
        EventProject *project = nullptr;
        if (mEventSystem->toPublic()->getProjectByIndex(p, &project) != KWAV_OK || !project)
            continue;
        int groups = 0;
        project->getNumGroups(&groups);
        for (int g = 0; g < groups; g++)
        {
            EventGroup *group = nullptr;
            if (project->getGroupByIndex(g, false, &group) == KWAV_OK && group)
                if (EventGroup *found = findInGroup(this, group, handle, 0))
                    return found;
        }
    }
    return nullptr;
}

// Starts at the master category, so a category is found only if it is master or lies beneath it.
EventCategory *EventNetTarget::findCategory(uint64_t handle) const
{
    if (!mEventSystem || !handle)
        return nullptr;
    EventCategory *master = nullptr;
    if (mEventSystem->toPublic()->getCategory("master", &master) != KWAV_OK || !master)
        return nullptr;
    return findInCategory(this, master, handle, 0);
}

} // namespace KWAV
