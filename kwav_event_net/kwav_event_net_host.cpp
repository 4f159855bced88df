// Builds request packets and runs the connecting end of the link that carries them. init() starts
// the network thread, waits for its connection, then uses call() to fetch the remote pointer and
// version. call() registers the caller's record in mWaiting under a cookie, fills in the header
// and hands the packet to sendCommand(), which waits. executeCmd() finds the record by that
// cookie, copies the reply in and sets FLAG_DONE, which ends the wait. The network thread and the
// callers share the two queues, so the lock is held around their use.
#define KWAV_SOURCE "kwav_event_net_host"
#include "kwav_event_net_host.h"
#include "kwav_event_net_proxy.h"

#include "kwav_debug.h"
#include "kwav_memory.h"
#include "kwav_os_net.h"

#include <new>
#include <string.h>
#include <unistd.h>

namespace KWAV
{

NetRequest::NetRequest(uint16_t command, uint64_t handle, uint16_t flags)
    : mData(nullptr), mLength(0), mCapacity(0), mCommand(command), mFlags(flags), mHandle(handle), mStatus(KWAV_OK)
{
    // Room for the header comes first; call() fills it in at the end, when the total length and
    // the cookie are known.
    addZeros(Net::HEADER_SIZE);
}

NetRequest::~NetRequest()
{
    if (mData)
        KWAV_Memory_Free(mData);
}

// The first failure stays in mStatus and turns later adds into no-ops, so a caller can chain adds
// and leave the check to call(). Capacity doubles from 64: with 60 bytes held and 8 more wanted,
// 68 does not fit in 64, so the block becomes 128.
bool NetRequest::grow(uint64_t more)
{
    if (mStatus != KWAV_OK)
        return false;
    if ((uint64_t)mLength + more > Net::MAX_CMD_SIZE)
    {
        mStatus = KWAV_ERR_BAD_ARGUMENT;
        return false;
    }
    if (mLength + more <= mCapacity)
        return true;
    uint32_t capacity = mCapacity ? mCapacity : 64;
    while (capacity < mLength + more)
        capacity *= 2;
    // The needed length passed the size test above, so the reduced capacity still holds it.
    if (capacity > Net::MAX_CMD_SIZE)
        capacity = Net::MAX_CMD_SIZE;
    uint8_t *bigger = (uint8_t *)KWAV_Memory_ReAlloc(mData, capacity);
    if (!bigger)
    {
        mStatus = KWAV_ERR_OUT_OF_MEMORY;
        return false;
    }
    // Assigned only after success: on failure mData keeps its earlier pointer for the destructor
    // to free.
    mData = bigger;
    mCapacity = capacity;
    return true;
}

void NetRequest::addZeros(uint32_t n)
{
    if (!grow(n))
        return;
    memset(mData + mLength, 0, n);
    mLength += n;
}

void NetRequest::addBytes(const void *data, uint32_t length)
{
    if (!grow(length))
        return;
    if (length)
        memcpy(mData + mLength, data, length);
    mLength += length;
}

void NetRequest::add8(uint8_t v) { addBytes(&v, 1); }
void NetRequest::add32(uint32_t v)
{
    uint8_t b[4];
    Net::put32(b, v);
    addBytes(b, 4);
}
void NetRequest::addF32(float v)
{
    uint8_t b[4];
    Net::putF32(b, v);
    addBytes(b, 4);
}
void NetRequest::add64(uint64_t v)
{
    uint8_t b[8];
    Net::put64(b, v);
    addBytes(b, 8);
}
void NetRequest::addVector(const KWAV_VECTOR *v)
{
    addF32(v->x);
    addF32(v->y);
    addF32(v->z);
}
// The terminating zero is sent too: "ab" takes 3 bytes, and null goes out as an empty text of 1
// byte. The bounded scan stops at the packet limit, even for a much longer text.
void NetRequest::addText(const char *text)
{
    if (!text)
        text = "";
    size_t n = strnlen(text, Net::MAX_CMD_SIZE);
    if (n >= Net::MAX_CMD_SIZE)
    {
        mStatus = KWAV_ERR_BAD_ARGUMENT;
        return;
    }
    addBytes(text, (uint32_t)n + 1);
}

EventNetHost::EventNetHost() : mEventSystem(nullptr), mAddress(), mRemoteVersion(0), mNextCookie(1), mWaiting() {}

// The network thread runs this class's netThread(), so it must stop before the members here are
// destroyed; the base destructor would be too late.
EventNetHost::~EventNetHost() { release(); }

// Accepts digits and dots with an optional port, so host names are refused. text needs 64 bytes:
// up to 63 characters and the terminator. A colon with nothing after it gives port 0, which
// start() replaces with the default.
KWAV_RESULT EventNetHost::parseUrl(const char *address, char *text, uint16_t *port)
{
    if (!address || !text || !port)
        return KWAV_ERR_BAD_ARGUMENT;
    size_t n = 0;
    while (address[n] && address[n] != ':')
    {
        if (!(address[n] == '.' || (address[n] >= '0' && address[n] <= '9')))
            return KWAV_ERR_BAD_ARGUMENT;
        if (++n > 63)
            return KWAV_ERR_BAD_ARGUMENT;
    }
    memcpy(text, address, n);
    text[n] = 0;
    if (!address[n])
    {
        *port = Net::DEFAULT_PORT;
        return KWAV_OK;
    }
    uint32_t value = 0;
    for (const char *c = address + n + 1; *c; c++)
    {
        if (*c < '0' || *c > '9')
            return KWAV_ERR_BAD_ARGUMENT;
        /* Keeps the low 16 bits without overflowing. */
        value = (value * 10 + (uint32_t)(*c - '0')) & 0xFFFF;
    }
    *port = (uint16_t)value;
    return KWAV_OK;
}

KWAV_RESULT EventNetHost::init(const char *address)
{
    uint16_t port = 0;
    if (parseUrl(address, mAddress, &port) != KWAV_OK)
    {
        KWAV_LOG(KWAV_LOG_NET, "EventNetHost::init", "invalid url\n");
        return KWAV_ERR_BAD_ARGUMENT;
    }
    KWAV_OS_Net_Init();
    KWAV_RESULT result = start(port);
    if (result != KWAV_OK)
    {
        release();
        return result;
    }
    while (!isConnected())
    {
        // start() sets STATE_RUNNING before it creates the thread, so STATE_ENDED here means that
        // the thread has already exited.
        if (getState() == STATE_ENDED)
        {
            KWAV_LOG(KWAV_LOG_NET, "EventNetHost::init", "thread terminated prematurely\n");
            release();
            return KWAV_ERR_NET_NO_CONNECTION;
        }
        KWAV_OS_Time_Sleep(1);
    }
    mEventSystem = new (std::nothrow) NetEventSystemI(this);
    if (!mEventSystem)
    {
        release();
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    NetRequest pointer(Net::CMD_GETREMOTEPOINTER, 0);
    // The two fields read below fill it exactly: 8 bytes at 28 and 4 bytes at 36 end at 40. A
    // longer reply would not be copied.
    uint8_t reply[40];
    result = call(pointer, reply, sizeof(reply));
    if (result != KWAV_OK)
    {
        KWAV_LOG(KWAV_LOG_NET, "EventNetHost::init", "CMD_GETREMOTEPOINTER failed\n");
        release();
        return result;
    }
    mEventSystem->setRemote(Net::get64(reply + 28), Net::get32(reply + 36));
    result = getRemoteVersion(&mRemoteVersion);
    if (result != KWAV_OK)
    {
        release();
        return result;
    }
    if (mRemoteVersion < Net::MIN_VERSION)
    {
        KWAV_LOG(KWAV_LOG_NET, "EventNetHost::init", "version mismatch (local = %x, remote = %x)\n", Net::VERSION,
                 mRemoteVersion);
        release();
        return KWAV_ERR_VERSION_MISMATCH;
    }
    KWAV_LOG(KWAV_LOG_NET, "EventNetHost::init", "ok\n");
    return KWAV_OK;
}

KWAV_RESULT EventNetHost::getRemoteVersion(uint32_t *version)
{
    NetRequest request(Net::CMD_GETVERSION, 0);
    uint8_t reply[32];
    KWAV_RESULT result = call(request, reply, sizeof(reply));
    if (result == KWAV_OK && version)
        *version = Net::get32(reply + 28);
    return result;
}

KWAV_RESULT EventNetHost::call(NetRequest &request, uint8_t *reply, uint32_t replySize)
{
    if (request.status() != KWAV_OK)
        return request.status();
    if (!isConnected())
        return KWAV_ERR_NET_NO_CONNECTION;
    bool wantsReply = reply && !(request.flags() & Net::FLAG_NOREPLY);
    uint64_t cookie = 0;
    int slot = -1;
    if (wantsReply)
    {
        // Cookie 0 marks a free slot, which is why the counter starts at 1. With all 8 slots taken
        // the request fails without being queued.
        for (int i = 0; i < MAX_WAITING && slot < 0; i++)
            if (!mWaiting[i].cookie)
                slot = i;
        if (slot < 0)
            return KWAV_ERR_OUT_OF_MEMORY;
        cookie = mNextCookie++;
        // Clears any old FLAG_DONE, which would end the wait at once, and makes fields that a
        // short reply lacks read as zero.
        memset(reply, 0, replySize);
        /* The table is read where replies are executed, under the lock. */
        lock();
        mWaiting[slot] = { cookie, reply, replySize };
        unlock();
    }
    Net::putHeader(request.data(), request.length(), request.flags(), request.command(), cookie, request.handle());
    KWAV_RESULT result = sendCommand(request.data(), request.length(), wantsReply ? reply : nullptr);
    if (slot >= 0)
    {
        // Done whether the wait succeeded or failed: the record is often on the caller's stack,
        // and a late reply must not be written there after the caller returns.
        lock();
        mWaiting[slot] = {};
        unlock();
    }
    // The transport worked, so the outcome is now whatever the remote side put in the reply.
    if (result == KWAV_OK && wantsReply)
        return (KWAV_RESULT)Net::get32(reply + Net::OFF_RESULT);
    return result;
}

KWAV_RESULT EventNetHost::executeCmd(const uint8_t *packet, uint32_t length)
{
    uint16_t flags = Net::get16(packet + Net::OFF_FLAGS);
    KWAV_LOG(KWAV_LOG_NET, "EventNetHost::executeCmd", "cmd = %d  len = %u  flg = %x\n",
             (int)Net::get16(packet + Net::OFF_COMMAND), length, (unsigned int)flags);
    uint64_t cookie = Net::get64(packet + Net::OFF_COOKIE);
    // Replies are recognised by FLAG_NOREPLY together with a cookie. Zero must be turned away here
    // because it would match the free slots.
    if (!(flags & Net::FLAG_NOREPLY) || !cookie)
        return KWAV_OK;
    for (Waiting &w : mWaiting)
    {
        if (w.cookie != cookie)
            continue;
        // A reply too long for its record leaves FLAG_DONE unset, so its caller waits until the
        // timeout.
        if (length <= w.size)
        {
            memcpy(w.record, packet, length);
            // Comes after the copy, which overwrites the record's flags with the packet's own.
            Net::put16(w.record + Net::OFF_FLAGS, (uint16_t)(flags | Net::FLAG_DONE));
        }
        break;
    }
    KWAV_LOG(KWAV_LOG_NET, "EventNetHost::executeCmd", "ok\n");
    return KWAV_OK;
}

KWAV_RESULT EventNetHost::update()
{
    // There is no lock before start() or after release(), and then nothing to process either.
    if (!mLock)
        return KWAV_OK;
    lock();
    EventNetNode::update();
    unlock();
    return KWAV_OK;
}

// The base part goes first: it waits for the network thread to end, so nothing uses the socket
// afterwards. Repeated calls are expected, since a failed init() releases and the destructor does
// so again. No call() may be in progress, because the lock is freed.
KWAV_RESULT EventNetHost::release()
{
    EventNetNode::release();
    int s = mSocket.exchange(-1);
    if (s >= 0)
        close(s);
    delete mEventSystem;
    mEventSystem = nullptr;
    return KWAV_OK;
}

NetEventSystem *EventNetHost::getEventSystem() { return mEventSystem; }

// Connects on the first pass and again whenever connectionPass() has closed the socket. A failed
// attempt ends the thread, which is how init() learns that there is no connection.
void EventNetHost::netThread()
{
    uint16_t port = mPort;
    while (mState.load() == STATE_RUNNING)
    {
        if (mSocket.load() < 0)
        {
            /* Connect without the lock: the tool's own calls do not wait
             * for the connection attempt. */
            KWAV_LOG(KWAV_LOG_NET, "EventNetHost::netThread", "connecting to %s\n", mAddress);
            KWAV_OS_SOCKET s = KWAV_OS_INVALID_SOCKET;
            if (KWAV_OS_Net_Connect(mAddress, port, &s) != KWAV_OK)
            {
                KWAV_LOG(KWAV_LOG_NET, "EventNetHost::netThread", "connection failed\n");
                break;
            }
            lock();
            // Packets queued while there was no socket are dropped before the new one is
            // published, so they do not go out on this connection.
            emptyQueues();
            mSocket.store(s);
            unlock();
            KWAV_LOG(KWAV_LOG_NET, "EventNetHost::netThread", "connected\n");
        }
        else
        {
            lock();
            bool ok = connectionPass();
            unlock();
            if (!ok)
                break;
        }
        KWAV_OS_Time_Sleep(10);
    }
    // Runs before threadEntry() stores STATE_ENDED, so release() cannot free the lock while it is
    // still needed here. Closing also changes the connection serial, which ends waits in
    // sendCommand().
    lock();
    int s = mSocket.load();
    if (s >= 0)
        closeConnection();
    unlock();
}

} // namespace KWAV
