// Moves packets between a socket and two queues, one for each direction. sendCommand() puts a
// packet in the write queue, and connectionPass(), run by the network thread under the lock, sends
// it and collects incoming bytes in the read queue. update() takes complete packets out and gives
// them to executeCmd(), in the thread that called it and not in the network thread. A waiting
// sendCommand() calls update() itself until its reply is marked done, the connection serial
// changes or time runs out. start() must come before any of this, and release() undoes it.
#define KWAV_SOURCE "kwav_event_net_node"
#include "kwav_event_net_node.h"

#include "kwav_clock.h"
#include "kwav_debug.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KWAV
{

// 30 seconds by default. Each wait reads it once at its start, so a change affects later waits
// only.
std::atomic<unsigned int> EventNetNode::sReplyTimeoutMs{30000};

EventNetNode::EventNetNode()
    : mLock(nullptr), mThread(), mState(STATE_ENDED), mSocket(-1), mPort(Net::DEFAULT_PORT),
      mConnectionSerial(0), mBytesRead(0), mBytesWritten(0), mThreadStarted(false)
{
}

EventNetNode::~EventNetNode() { release(); }

unsigned int EventNetNode::threadEntry(void *node)
{
    EventNetNode *self = static_cast<EventNetNode *>(node);
    self->netThread();
    // Must stay last: once release() sees this state it frees the lock and the queues.
    self->mState.store(STATE_ENDED);
    return 0;
}

KWAV_RESULT EventNetNode::start(uint16_t port)
{
    mPort = port ? port : Net::DEFAULT_PORT;
    if (!mReadQueue.init(Net::QUEUE_SIZE) || !mWriteQueue.init(Net::QUEUE_SIZE))
        return KWAV_ERR_OUT_OF_MEMORY;
    // The lock is kept if one already exists, so a second start() does not leak it.
    if (!mLock)
    {
        KWAV_RESULT result = KWAV_OS_CriticalSection_Create(&mLock, 0);
        if (result != KWAV_OK)
            return result;
    }
    // Set before the thread exists, because its loop tests the state first and would otherwise
    // leave at once.
    mState.store(STATE_RUNNING);
    /* The thread runs event-system creation and release in audition mode
     * and formats log lines: it gets a real stack, not a token one. */
    KWAV_RESULT result = KWAV_OS_Thread_Create("KWAV EventNetNode Thread", threadEntry, this, 0, nullptr,
                                               KWAV_OS_THREAD_MIN_STACK, &mThread);
    if (result != KWAV_OK)
    {
        mState.store(STATE_ENDED);
        return result;
    }
    // Set only on success, so that release() never waits for a thread that was not created. What
    // was allocated before a failure is left for release() to free.
    mThreadStarted = true;
    return KWAV_OK;
}

// Must not be called from the network thread, which would wait for its own end.
KWAV_RESULT EventNetNode::release()
{
    if (mThreadStarted)
    {
        int running = STATE_RUNNING;
        // Changes the state only if it is still running. A plain store could overwrite STATE_ENDED
        // from a thread that has already finished, and the loop below would never end.
        mState.compare_exchange_strong(running, STATE_STOP);
        while (mState.load() != STATE_ENDED)
            KWAV_OS_Time_Sleep(2);
        KWAV_OS_Thread_Close(mThread);
        mThreadStarted = false;
    }
    if (mLock)
    {
        KWAV_OS_CriticalSection_Free(mLock, 0);
        mLock = nullptr;
    }
    mReadQueue.release();
    mWriteQueue.release();
    return KWAV_OK;
}

// The caller holds the lock, since the read queue and mCmdBuffer are shared. The packet passed to
// executeCmd() lies in that buffer and lasts only until the next pop.
KWAV_RESULT EventNetNode::update()
{
    if (!mReadQueue.isReady())
        return KWAV_OK;
    // Counted once, so a pop that keeps failing cannot make the loop endless.
    uint32_t count = mReadQueue.getNumCmds();
    for (uint32_t i = 0; i < count; i++)
    {
        int popped = mReadQueue.popCmd(mCmdBuffer, sizeof(mCmdBuffer));
        if (popped != 1)
        {
            KWAV_LOG(KWAV_LOG_NET, "EventNetNode::update", "error popping cmd\n");
            continue;
        }
        uint32_t length = Net::get16(mCmdBuffer);
        KWAV_RESULT result = executeCmd(mCmdBuffer, length);
        if (result != KWAV_OK)
        {
            KWAV_LOG(KWAV_LOG_NET, "EventNetNode::update", "executeCmd failed (%d)\n", (int)result);
            // Packets not yet popped stay queued for the next update().
            return result;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventNetNode::readData()
{
    uint32_t room = mReadQueue.getContiguousFree();
    // With no room, recv would be asked for 0 bytes and return 0, which the test below takes for a
    // closed connection. The unread bytes wait in the system's socket buffer.
    if (!room)
        return KWAV_OK;
    ssize_t got = recv(mSocket.load(), mReadQueue.getWritePos(), room, MSG_DONTWAIT);
    if (got == 0)
    {
        KWAV_LOG(KWAV_LOG_NET, "EventNetNode::readData", "!bytesread - connection closed gracefully\n");
        return KWAV_ERR_NET_SOCKET_ERROR;
    }
    if (got < 0)
    {
        // Nothing has arrived or a signal interrupted the call; the connection is intact and a
        // later pass tries again.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return KWAV_OK;
        KWAV_LOG(KWAV_LOG_NET, "EventNetNode::readData", "SOCKET_ERROR (%d = %s)\n", errno,
                 getSocketErrorString(errno));
        return KWAV_ERR_NET_SOCKET_ERROR;
    }
    mReadQueue.useBytes((uint32_t)got);
    mBytesRead += (uint32_t)got;
    bool malformed = false;
    // Checked right after the read: with a bad length the start of the next packet can't be found
    // in the stream, so the connection is given up.
    mReadQueue.getNumCmds(&malformed);
    if (malformed)
    {
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "EventNetNode::readData", "malformed command length\n");
        return KWAV_ERR_NET_SOCKET_ERROR;
    }
    return KWAV_OK;
}

KWAV_RESULT EventNetNode::writeData()
{
    uint32_t pending = mWriteQueue.getContiguousUsed();
    if (!pending)
        return KWAV_OK;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would
    // end the process by default.
    ssize_t sent = send(mSocket.load(), mWriteQueue.getReadPos(), pending, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent == 0)
    {
        KWAV_LOG(KWAV_LOG_NET, "EventNetNode::writeData", "!bytessent - abnormal - connection closed gracefully\n");
        return KWAV_ERR_NET_SOCKET_ERROR;
    }
    if (sent < 0)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return KWAV_OK;
        KWAV_LOG(KWAV_LOG_NET, "EventNetNode::writeData", "SOCKET_ERROR (%d = %s)\n", errno,
                 getSocketErrorString(errno));
        return KWAV_ERR_NET_SOCKET_ERROR;
    }
    // Only the bytes taken by the system are freed. If 300 are pending and 100 are sent, the other
    // 200 go out in later passes.
    mWriteQueue.freeBytes((uint32_t)sent);
    mBytesWritten += (uint32_t)sent;
    return KWAV_OK;
}

KWAV_RESULT EventNetNode::sendCommand(const void *packet, uint32_t length, const uint8_t *reply)
{
    if (length < Net::HEADER_SIZE || length > Net::MAX_CMD_SIZE)
        return KWAV_ERR_BAD_ARGUMENT;
    const uint8_t *bytes = static_cast<const uint8_t *>(packet);
    lock();
    // Read under the same lock as the push, so it names the connection whose queue received the
    // packet.
    uint32_t serial = mConnectionSerial.load();
    bool pushed = mWriteQueue.pushCmd(packet, length);
    unlock();
    if (!pushed)
    {
        KWAV_LOG(KWAV_LOG_NET, "EventNetNode::sendCommand", "write queue full\n");
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    // Without a cookie, a record and a request for an answer there is nothing to wait for: success
    // then means queued, not delivered.
    if ((Net::get16(bytes + Net::OFF_FLAGS) & Net::FLAG_NOREPLY) || !Net::get64(bytes + Net::OFF_COOKIE) || !reply)
        return KWAV_OK;

    long budget = (long)sReplyTimeoutMs.load();
    unsigned int last = 0;
    KWAV_OS_Time_GetMs(&last);
    for (;;)
    {
        /* The record is written where replies are executed, under the lock:
         * it is looked at under the lock too. */
        lock();
        // The waiting thread processes incoming packets itself, so no other thread has to call
        // update() for the reply to arrive.
        update();
        bool done = (Net::get16(reply + Net::OFF_FLAGS) & Net::FLAG_DONE) != 0;
        unlock();
        // Tested before the serial, so a reply that was already copied counts even if the
        // connection has closed since.
        if (done)
            return KWAV_OK;
        /* Its bytes went with the connection: no reply can come. */
        if (mConnectionSerial.load() != serial)
            return KWAV_ERR_NET_SOCKET_ERROR;
        KWAV_OS_Time_Sleep(10);
        unsigned int now = 0;
        KWAV_OS_Time_GetMs(&now);
        // Measures real time, not the number of sleeps. Unsigned subtraction survives a wrap of
        // the counter: from 0xFFFFFFF0 to 0x10 gives 32.
        budget -= (long)(now - last);
        last = now;
        if (budget <= 0)
        {
            KWAV_LOG(KWAV_LOG_NET, "EventNetNode::sendCommand", "timed out waiting for completion (sock %d)\n",
                     mSocket.load());
            return KWAV_ERR_NET_SOCKET_ERROR;
        }
    }
}

void EventNetNode::emptyQueues()
{
    mReadQueue.clear();
    mWriteQueue.clear();
}

// Called with the lock held. The queues are emptied because half a packet left from this
// connection would corrupt the packet borders of the next. The new serial tells waiting callers to
// give up.
void EventNetNode::closeConnection()
{
    int s = mSocket.exchange(-1);
    if (s >= 0)
        close(s);
    emptyQueues();
    mConnectionSerial.fetch_add(1);
}

// False only when poll itself fails, which ends the network thread. A read or write error closes
// the socket but returns true, so the thread goes on and reconnects.
bool EventNetNode::connectionPass()
{
    int s = mSocket.load();
    if (s < 0)
        return true;
    struct pollfd fd = {};
    fd.fd = s;
    fd.events = POLLIN | (mWriteQueue.isEmpty() ? 0 : POLLOUT);
    // A zero timeout, since the caller holds the lock and waiting here would block every sender.
    int ready = poll(&fd, 1, 0);
    if (ready < 0)
    {
        if (errno == EINTR)
            return true;
        KWAV_LOG(KWAV_LOG_NET, "EventNetNode::connectionPass", "select failed\n");
        return false;
    }
    if (!ready)
        return true;
    KWAV_RESULT r = KWAV_OK;
    // Hang-ups and errors also go through recv, which delivers bytes still pending or reports the
    // cause.
    if (fd.revents & (POLLIN | POLLHUP | POLLERR))
        r = readData();
    if (r == KWAV_OK && !mWriteQueue.isEmpty() && (fd.revents & POLLOUT))
        r = writeData();
    if (r == KWAV_ERR_NET_SOCKET_ERROR)
    {
        KWAV_LOG(KWAV_LOG_NET, "EventNetNode::connectionPass", "KWAV_ERR_NET_SOCKET_ERROR - closing socket\n");
        closeConnection();
    }
    return true;
}

// Returns static text that must not be freed, and never null: codes outside the table get the
// fallback.
const char *EventNetNode::getSocketErrorString(int code)
{
    /* The system's socket errors, by errno value. */
    static const struct
    {
        int code;
        const char *text;
    } TABLE[] = {
        { EINTR, "EINTR" },
        { EBADF, "EBADF" },
        { EACCES, "EACCES" },
        { EFAULT, "EFAULT" },
        { EINVAL, "EINVAL" },
        { EMFILE, "EMFILE" },
        { EWOULDBLOCK, "EWOULDBLOCK" },
        { EINPROGRESS, "EINPROGRESS" },
        { EALREADY, "EALREADY" },
        { ENOTSOCK, "ENOTSOCK" },
        { EDESTADDRREQ, "EDESTADDRREQ" },
        { EMSGSIZE, "EMSGSIZE" },
        { EPROTOTYPE, "EPROTOTYPE" },
        { ENOPROTOOPT, "ENOPROTOOPT" },
        { EPROTONOSUPPORT, "EPROTONOSUPPORT" },
        { EOPNOTSUPP, "EOPNOTSUPP" },
        { EAFNOSUPPORT, "EAFNOSUPPORT" },
        { EADDRINUSE, "EADDRINUSE" },
        { EADDRNOTAVAIL, "EADDRNOTAVAIL" },
        { ENETDOWN, "ENETDOWN" },
        { ENETUNREACH, "ENETUNREACH" },
        { ENETRESET, "ENETRESET" },
        { ECONNABORTED, "ECONNABORTED" },
        { ECONNRESET, "ECONNRESET" },
        { ENOBUFS, "ENOBUFS" },
        { EISCONN, "EISCONN" },
        { ENOTCONN, "ENOTCONN" },
        { ESHUTDOWN, "ESHUTDOWN" },
        { ETIMEDOUT, "ETIMEDOUT" },
        { ECONNREFUSED, "ECONNREFUSED" },
        { EHOSTDOWN, "EHOSTDOWN" },
        { EHOSTUNREACH, "EHOSTUNREACH" },
        { EPIPE, "EPIPE" },
    };
    for (const auto &entry : TABLE)
        if (entry.code == code)
            return entry.text;
    return "unknown error";
}

} // namespace KWAV
