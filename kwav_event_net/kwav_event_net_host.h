/* EventNetHost: the tool side of live update. It connects to a game's
 * target, checks its version, owns the proxy of the remote event system and
 * hands each reply to the one request that waits for it.
 *
 * Reply cookies are a counter, never an address: a reply is copied only
 * into the record registered under its cookie, no larger than that record,
 * and a reply that arrives after its request gave up finds nothing. */
#ifndef KWAV_EVENT_NET_HOST_H
#define KWAV_EVENT_NET_HOST_H

#include "kwav_event_net_node.h"
#include "kwav.h"

namespace KWAV
{

class NetEventSystemI;
class NetEventSystem;

/* A request being built: the header and the command's fields, bounded by
 * the largest packet (a request that would be longer fails with 37). */
class NetRequest
{
public:
    NetRequest(uint16_t command, uint64_t handle, uint16_t flags = 0);
    ~NetRequest();
    void add8(uint8_t v);
    void add32(uint32_t v);
    void addF32(float v);
    void add64(uint64_t v);
    void addVector(const KWAV_VECTOR *v);
    void addText(const char *text);
    void addBytes(const void *data, uint32_t length);
    void addZeros(uint32_t n);
    /* 0, 37 when the request outgrew a packet, 43 without memory. */
    KWAV_RESULT status() const { return mStatus; }
    uint8_t *data() { return mData; }
    uint32_t length() const { return mLength; }
    uint16_t command() const { return mCommand; }
    uint16_t flags() const { return mFlags; }
    uint64_t handle() const { return mHandle; }

private:
    bool grow(uint64_t more);
    uint8_t *mData;
    uint32_t mLength;
    uint32_t mCapacity;
    uint16_t mCommand;
    uint16_t mFlags;
    uint64_t mHandle;
    KWAV_RESULT mStatus;
};

class EventNetHost : public EventNetNode
{
public:
    EventNetHost();
    ~EventNetHost() override;

    KWAV_RESULT init(const char *address);
    static KWAV_RESULT parseUrl(const char *address, char *text, uint16_t *port);
    KWAV_RESULT getRemoteVersion(uint32_t *version);
    /* Sends a request; with a reply record (replySize bytes, cleared here)
     * waits for the reply, else only queues. 50 without a connection. */
    KWAV_RESULT call(NetRequest &request, uint8_t *reply, uint32_t replySize);
    KWAV_RESULT update();
    KWAV_RESULT release();
    void netThread() override;
    KWAV_RESULT executeCmd(const uint8_t *packet, uint32_t length) override;

    NetEventSystem *getEventSystem();
    uint32_t getRemoteVersionValue() const { return mRemoteVersion; }
    /* Changes on every connection, so cached values of the old one are not trusted. */
    uint32_t getConnectionSerial() const { return connectionSerial(); }

private:
    struct Waiting
    {
        uint64_t cookie;
        uint8_t *record;
        uint32_t size;
    };
    static const int MAX_WAITING = 8;

    NetEventSystemI *mEventSystem;
    char mAddress[64];
    uint32_t mRemoteVersion;
    uint64_t mNextCookie;
    Waiting mWaiting[MAX_WAITING];
};

} // namespace KWAV

#endif
