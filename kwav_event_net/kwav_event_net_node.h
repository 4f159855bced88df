/* EventNetNode: one live-update connection, its two command rings, a
 * re-entrant lock and a network thread.
 *
 * The network thread only moves bytes between the socket and the rings;
 * commands and replies are executed on the application thread (update),
 * under the lock. The socket is polled with a zero time-out before every
 * receive, send or accept, so neither thread ever blocks in one, and a send
 * to a peer that has gone never raises a signal. */
#ifndef KWAV_EVENT_NET_NODE_H
#define KWAV_EVENT_NET_NODE_H

#include "kwav_event_net_cmdqueue.h"
#include "kwav_event_net_packet.h"
#include "kwav_errors.h"
#include "kwav_os.h"

#include <atomic>
#include <stdint.h>

namespace KWAV
{

class EventNetNode
{
public:
    enum State
    {
        STATE_RUNNING = 0,
        STATE_STOP = 1,
        STATE_ENDED = 2
    };

    EventNetNode();
    virtual ~EventNetNode();

    /* The network thread's loop, and what to do with one received command
     * (length is the framed length; the header's field is never re-read). */
    virtual void netThread() = 0;
    virtual KWAV_RESULT executeCmd(const uint8_t *packet, uint32_t length) = 0;

    /* Creates the rings, the lock and the thread; port 0 means 19287. */
    KWAV_RESULT start(uint16_t port);
    KWAV_RESULT release();
    /* Executes the complete commands that have arrived; the caller holds the lock. */
    KWAV_RESULT update();
    KWAV_RESULT readData();
    KWAV_RESULT writeData();
    /* Queues a command; when it wants a reply (flag 2 clear and a cookie),
     * waits until reply carries the completion flag, at most the reply
     * time-out (51), or until the connection it was sent on ends (51). */
    KWAV_RESULT sendCommand(const void *packet, uint32_t length, const uint8_t *reply);
    static const char *getSocketErrorString(int code);

    void lock() { KWAV_OS_CriticalSection_Enter(mLock); }
    void unlock() { KWAV_OS_CriticalSection_Leave(mLock); }
    int getState() const { return mState.load(); }
    bool isConnected() const { return mSocket.load() >= 0; }
    uint16_t getPort() const { return mPort; }

    /* How long a request waits for its reply; tests shorten it. */
    static std::atomic<unsigned int> sReplyTimeoutMs;

protected:
    /* One pass over a live connection: poll, receive, send, and close the
     * connection on any socket error or a stream that cannot be framed.
     * False when polling itself failed (the thread then ends). Lock held. */
    bool connectionPass();
    /* Closes the connection and empties both rings. Lock held. */
    virtual void closeConnection();
    void emptyQueues();
    uint32_t connectionSerial() const { return mConnectionSerial.load(); }

    NetCmdQueue mReadQueue;
    NetCmdQueue mWriteQueue;
    KWAV_OS_CRITICALSECTION *mLock;
    KWAV_OS_THREAD mThread;
    std::atomic<int> mState;
    std::atomic<int> mSocket;
    uint16_t mPort;
    std::atomic<uint32_t> mConnectionSerial;
    uint32_t mBytesRead;
    uint32_t mBytesWritten;
    /* The application thread's command buffer: one framed command at a time. */
    uint8_t mCmdBuffer[Net::MAX_CMD_SIZE];

private:
    static unsigned int threadEntry(void *node);
    bool mThreadStarted;
};

} // namespace KWAV

#endif
