/* NetCmdQueue: the byte ring between a connection's socket and the code
 * that executes its commands. The network thread appends what the socket
 * delivers and sends what is queued; the application thread takes out and
 * puts in whole commands. The ring knows the packet format only as far as
 * the length in the header's first two bytes, which frames the stream.
 *
 * The ring holds at most size - 1 bytes, so a full ring and an empty one
 * always differ. It takes no lock: both threads use it under their node's
 * lock. Positions are offsets into the storage. */
#ifndef KWAV_EVENT_NET_CMDQUEUE_H
#define KWAV_EVENT_NET_CMDQUEUE_H

#include <stdint.h>

namespace KWAV
{

class NetCmdQueue
{
public:
    /* getCmdLength's answer for a length field that cannot frame a command. */
    static const int32_t MALFORMED = -1;

    NetCmdQueue() {}
    ~NetCmdQueue() { release(); }

    bool init(uint32_t size);
    void release();

    uint32_t getLengthUsed() const;
    uint32_t getLengthFree() const;
    uint32_t getContiguousUsed() const;
    uint32_t getContiguousFree() const;
    uint32_t getLengthUsedFrom(uint32_t position) const;
    bool useBytes(uint32_t n);
    bool freeBytes(uint32_t n);
    /* Drops everything held, so no byte of an old connection reaches a new one. */
    void clear() { mRead = mWrite; }

    bool pushCmd(const void *data, uint32_t length);
    /* The length of the complete command at position, 0 while it is still
     * arriving, MALFORMED when its length field is outside 24..31744 or its
     * two upper bytes are not zero. */
    int32_t getCmdLength(uint32_t position) const;
    /* 1 when a whole command was copied out (or dropped, with a null
     * buffer), 0 when none is complete or it does not fit, MALFORMED. */
    int popCmd(void *buffer, uint32_t capacity);
    /* Complete commands held; malformed (may be null) tells whether the walk
     * stopped at a length that cannot frame the stream. */
    uint32_t getNumCmds(bool *malformed = nullptr) const;

    bool isEmpty() const { return mRead == mWrite; }
    uint8_t *getWritePos() { return mBegin + mWrite; }
    const uint8_t *getReadPos() const { return mBegin + mRead; }
    uint32_t getReadOffset() const { return mRead; }
    uint32_t getSize() const { return mSize; }
    bool isReady() const { return mBegin != nullptr; }

private:
    uint32_t advance(uint32_t position, uint32_t n) const { return (position + n) % mSize; }
    uint8_t byteAt(uint32_t position) const { return mBegin[position % mSize]; }

    uint32_t mSize = 0;
    uint8_t *mBegin = nullptr;
    uint32_t mWrite = 0;
    uint32_t mRead = 0;
};

} // namespace KWAV

#endif
