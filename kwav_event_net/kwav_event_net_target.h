/* EventNetTarget: the game side of live update. It listens (on the
 * loopback address unless the game named another), serves one tool at a
 * time, and hands every received command to the handler table on the
 * game's thread (update).
 *
 * Attach mode: the game passed its own event system, which the target
 * drives but never re-initialises, unloads or releases. Audition mode: the
 * game passed none, and the target creates a system for each tool that
 * connects and releases it when the tool goes.
 *
 * Handles handed to the tool are opaque: the system handle is a fresh
 * random token per connection, group and category handles are keyed
 * values that are only accepted while they name a live group or category. */
#ifndef KWAV_EVENT_NET_TARGET_H
#define KWAV_EVENT_NET_TARGET_H

#include "kwav_event_net_node.h"
#include "kwav_event_net.h"

namespace KWAV
{

class EventSystem;
class EventSystemI;
class EventGroup;
class EventCategory;

class EventNetTarget : public EventNetNode
{
public:
    EventNetTarget();
    ~EventNetTarget() override;

    /* Listens at once, so that a port in use fails here (51) rather than
     * on the thread later, then starts the thread. */
    KWAV_RESULT init(uint16_t port, const KWAV_NET_TARGET_SETTINGS *settings);
    KWAV_RESULT release();
    KWAV_RESULT update();
    void netThread() override;
    KWAV_RESULT executeCmd(const uint8_t *packet, uint32_t length) override;

    /* The game's own system (attach mode); before init. */
    void attach(EventSystem *system);
    EventSystemI *getEventSystem() const { return mEventSystem; }
    bool isAudition() const { return mAudition; }
    uint16_t getListenPort() const { return mListenPort; }
    const KWAV_NET_TARGET_SETTINGS &settings() const { return mSettings; }

    /* Opaque handles. */
    uint64_t systemHandle() const { return mEventSystem ? mSystemToken : 0; }
    uint64_t groupHandle(EventGroup *group) const;
    uint64_t categoryHandle(EventCategory *category) const;
    EventGroup *findGroup(uint64_t handle) const;
    EventCategory *findCategory(uint64_t handle) const;

private:
    bool acceptPass();
    void endConnection();
    void releaseAuditionSystem();
    /* What a new or ended connection means for the event system happens on
     * the game's thread, which owns the system. Lock held. */
    void applyConnectionChange();

    EventSystemI *mEventSystem;
    bool mAudition;
    int mListenSocket;
    uint16_t mListenPort;
    uint64_t mSystemToken;
    uint64_t mHandleKey;
    KWAV_NET_TARGET_SETTINGS mSettings;
    /* Set by the network thread, acted on by update. */
    bool mConnectPending;
    bool mReleasePending;
    char mBindAddress[16];
};

} // namespace KWAV

#endif
