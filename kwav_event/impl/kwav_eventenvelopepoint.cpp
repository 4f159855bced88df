/* Envelope point repository; see kwav_eventenvelopepoint.h. */
#include "impl/kwav_eventenvelopepoint.h"

#include <new>

namespace KWAV
{

// Stores envelope points in a chain of blocks and gives each a dense global index. Points are
// handed out in order through a cursor, growing the chain when it is full, while finding one by
// index walks the blocks from the first. Both rely on blocks keeping their order and size until
// release.
KWAV_RESULT EventEnvelopePoint::getMemoryUsed(MemoryTracker *)
{
    /* Points are counted with their repository's blocks. */
    return KWAV_OK;
}

KWAV_RESULT EventEnvelopePointRepository::reserve(int count)
{
    if (count < 1)
        return KWAV_ERR_INCONSISTENT;
    uint64_t bytes = sizeof(Block) + (uint64_t)count * sizeof(EventEnvelopePoint);
    // The sum is formed in 64 bits so that it can't wrap before this test. The total stays within
    // int range because findPoint takes an int index.
    if (bytes > 0xFFFFFFFFu || (uint64_t)mReserved + (uint64_t)count > 0x7FFFFFFFu)
        return KWAV_ERR_OUT_OF_MEMORY;
    void *memory = evAlloc((unsigned int)bytes, KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    Block *block = new (memory) Block((uint32_t)count);
    // Linking before the list head appends at the tail, so indices already handed out keep their
    // meaning.
    block->addBefore(&mBlocks);
    mReserved += (uint32_t)count;
    return KWAV_OK;
}

KWAV_RESULT EventEnvelopePointRepository::addPoint(EventEnvelopePoint **point, uint32_t *index)
{
    if (!point)
        return KWAV_ERR_INCONSISTENT;
    if (mHandedOut >= mReserved)
    {
        KWAV_RESULT result = reserve(GROW_BY);
        if (result != KWAV_OK)
            return result;
    }
    if (!mCursor)
    {
        mCursor = static_cast<Block *>(mBlocks.getNext());
        mCursorBase = 0;
    }
    // With blocks of 3 and 10 points, the fourth point (mHandedOut 3) moves the base to 3 and
    // takes slot 0 of the second block.
    while (mHandedOut >= mCursorBase + mCursor->getCount())
    {
        LinkedListNode *next = mCursor->getNext();
        if (next == &mBlocks)
            return KWAV_ERR_INCONSISTENT;
        mCursorBase += mCursor->getCount();
        mCursor = static_cast<Block *>(next);
    }
    *point = new (mCursor->getPoints() + (mHandedOut - mCursorBase)) EventEnvelopePoint();
    if (index)
        *index = mHandedOut;
    mHandedOut++;
    return KWAV_OK;
}

KWAV_RESULT EventEnvelopePointRepository::findPoint(int index, Block **block, uint32_t *offset) const
{
    if (index < 0 || !block || !offset)
        return KWAV_ERR_INCONSISTENT;
    uint32_t before = 0;
    for (LinkedListNode *node = mBlocks.getNext(); node != &mBlocks; node = node->getNext())
    {
        Block *b = static_cast<Block *>(node);
        // Counts reserved slots, handed out or not: with blocks of 3 and 10, index 5 gives offset
        // 2 in the second.
        if ((uint32_t)index < before + b->getCount())
        {
            *block = b;
            *offset = (uint32_t)index - before;
            return KWAV_OK;
        }
        before += b->getCount();
    }
    return KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT EventEnvelopePointRepository::lookup(uint32_t index, EventEnvelopePoint **point) const
{
    if (!point)
        return KWAV_ERR_INCONSISTENT;
    *point = nullptr;
    /* Only points that were handed out exist as objects. */
    if (index >= mHandedOut)
        return KWAV_ERR_INCONSISTENT;
    Block *block = nullptr;
    uint32_t offset = 0;
    KWAV_RESULT result = findPoint((int)index, &block, &offset);
    if (result == KWAV_OK)
        *point = block->getPoints() + offset;
    return result;
}

void EventEnvelopePointRepository::release()
{
    while (!mBlocks.isEmpty())
    {
        LinkedListNode *node = mBlocks.getNext();
        node->removeNode();
        // Frees the block's points with it, so pointers to them end here.
        evFree(node, KWAV_HERE);
    }
    mHandedOut = 0;
    mReserved = 0;
    mCursor = nullptr;
    mCursorBase = 0;
}

} // namespace KWAV
