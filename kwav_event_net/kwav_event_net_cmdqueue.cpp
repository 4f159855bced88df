// Implements a byte ring that cuts a stream into commands framed by their length. Bytes enter
// through pushCmd or by a direct write at getWritePos followed by useBytes, and leave through
// popCmd or by a direct read at getReadPos followed by freeBytes. Used and free lengths are
// derived from mRead, mWrite and mSize, so init must succeed before bytes can move. getCmdLength
// frames one command without consuming it; popCmd and getNumCmds both build on it.
#define KWAV_SOURCE "kwav_event_net_cmdqueue"
#include "kwav_event_net_cmdqueue.h"
#include "kwav_event_net_packet.h"

#include "kwav_debug.h"
#include "kwav_memory.h"

#include <string.h>

namespace KWAV
{

bool NetCmdQueue::init(uint32_t size)
{
    // The old storage goes first, so a failed init leaves a queue that is empty and not ready.
    release();
    if (size < 2)
        return false;
    mBegin = (uint8_t *)KWAV_Memory_Alloc(size);
    if (!mBegin)
        return false;
    mSize = size;
    mRead = mWrite = 0;
    return true;
}

void NetCmdQueue::release()
{
    if (mBegin)
        KWAV_Memory_Free(mBegin);
    mBegin = nullptr;
    mSize = mRead = mWrite = 0;
}

uint32_t NetCmdQueue::getLengthUsed() const { return getLengthUsedFrom(mRead); }

uint32_t NetCmdQueue::getLengthFree() const
{
    // Without storage the subtraction below would wrap to 4294967295 free bytes.
    if (!mSize)
        return 0;
    return mSize - getLengthUsed() - 1;
}

uint32_t NetCmdQueue::getContiguousUsed() const
{
    uint32_t used = getLengthUsed();
    // With size 16, mRead 12 and 9 bytes used, 12 + 9 passes the end, so only 16 - 12 = 4 bytes
    // lie in one piece.
    return mRead + used <= mSize ? used : mSize - mRead;
}

uint32_t NetCmdQueue::getContiguousFree() const
{
    uint32_t free = getLengthFree();
    return mWrite + free <= mSize ? free : mSize - mWrite;
}

uint32_t NetCmdQueue::getLengthUsedFrom(uint32_t position) const
{
    return position <= mWrite ? mWrite - position : mSize - (position - mWrite);
}

bool NetCmdQueue::useBytes(uint32_t n)
{
    if (getLengthFree() < n)
    {
        KWAV_LOG(KWAV_LOG_NET, "NetCmdQueue::useBytes", "getLengthFree() (%u) < bytes (%u)\n", getLengthFree(), n);
        return false;
    }
    mWrite = advance(mWrite, n);
    return true;
}

bool NetCmdQueue::freeBytes(uint32_t n)
{
    if (getLengthUsed() < n)
    {
        KWAV_LOG(KWAV_LOG_NET, "NetCmdQueue::freeBytes", "getLengthUsed() (%u) < bytes (%u)\n", getLengthUsed(), n);
        return false;
    }
    mRead = advance(mRead, n);
    return true;
}

bool NetCmdQueue::pushCmd(const void *data, uint32_t length)
{
    // All or nothing: a command that does not fit whole is refused before a byte is copied, so the
    // stream keeps its framing.
    if (!mBegin || getLengthFree() < length)
    {
        KWAV_LOG(KWAV_LOG_NET, "NetCmdQueue::pushCmd", "error - getLengthFree() (%u) < length (%u)\n",
                 getLengthFree(), length);
        return false;
    }
    if (!length)
        return true;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    uint32_t first = getContiguousFree() < length ? getContiguousFree() : length;
    memcpy(mBegin + mWrite, bytes, first);
    // Moves mWrite on, to 0 when the first piece ended at the end of the storage; the second copy
    // relies on that.
    useBytes(first);
    uint32_t rest = length - first;
    if (rest)
    {
        memcpy(mBegin + mWrite, bytes + first, rest);
        useBytes(rest);
    }
    return true;
}

int32_t NetCmdQueue::getCmdLength(uint32_t position) const
{
    if (!mBegin)
        return 0;
    uint32_t available = getLengthUsedFrom(position);
    if (available < Net::HEADER_SIZE)
    {
        if (available)
            KWAV_LOG(KWAV_LOG_NET, "NetCmdQueue::getCmdLength", "lengthused = %u\n", available);
        return 0;
    }
    uint32_t length = byteAt(position) | (byteAt(position + 1) << 8);
    /* The two upper bytes of a valid packet are zero: a sender that sets
     * them means a length no receiver can frame. */
    if (byteAt(position + 2) || byteAt(position + 3))
        return MALFORMED;
    if (length < Net::HEADER_SIZE || length > Net::MAX_CMD_SIZE)
        return MALFORMED;
    return length <= available ? (int32_t)length : 0;
}

int NetCmdQueue::popCmd(void *buffer, uint32_t capacity)
{
    int32_t length = getCmdLength(mRead);
    if (length == MALFORMED)
        return MALFORMED;
    if (length == 0)
    {
        KWAV_LOG(KWAV_LOG_NET, "NetCmdQueue::popCmd", "error - cmdlength null\n");
        return 0;
    }
    if (!buffer)
        return freeBytes((uint32_t)length) ? 1 : 0;
    // The command stays queued, so the caller can retry with a larger buffer.
    if (capacity < (uint32_t)length)
        return 0;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    uint32_t first = getContiguousUsed() < (uint32_t)length ? getContiguousUsed() : (uint32_t)length;
    memcpy(out, mBegin + mRead, first);
    freeBytes(first);
    uint32_t rest = (uint32_t)length - first;
    if (rest)
    {
        memcpy(out + first, mBegin + mRead, rest);
        freeBytes(rest);
    }
    return 1;
}

uint32_t NetCmdQueue::getNumCmds(bool *malformed) const
{
    if (malformed)
        *malformed = false;
    uint32_t position = mRead, count = 0;
    for (;;)
    {
        int32_t length = getCmdLength(position);
        if (length == MALFORMED && malformed)
            *malformed = true;
        // Ends the walk on an empty rest, an incomplete command or MALFORMED. A positive length
        // never exceeds the bytes left, so position cannot pass mWrite.
        if (length <= 0)
            return count;
        position = advance(position, (uint32_t)length);
        count++;
    }
}

} // namespace KWAV
