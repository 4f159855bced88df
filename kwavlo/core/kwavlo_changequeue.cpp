#include "core/kwavlo_changequeue.h"
#include <cstring>
#include "core/kwavlo_platform.h"

namespace KWAV
{

bool ChangeQueue::init(uint32_t capacity)
{
    release();
    uint64_t n = 64;
    while (n < capacity)
        n <<= 1;
    mCells = static_cast<Cell *>(KWAVLO_ALLOC(sizeof(Cell) * n, KWAVLO_MEMTYPE_CHANNEL));
    if (!mCells)
        return false;
    for (uint64_t i = 0; i < n; i++)
        new (&mCells[i].sequence) std::atomic<uint64_t>(i);
    mMask = n - 1;
    mTail.store(0, std::memory_order_relaxed);
    mHead = 0;
    mOverflowing.store(false, std::memory_order_relaxed);
    mOverflowed.store(0, std::memory_order_relaxed);
    return true;
}

void ChangeQueue::release()
{
    KWAVLO_FREE(mCells);
    mCells = nullptr;
    std::lock_guard<std::mutex> guard(mOverflowLock);
    KWAVLO_FREE(mOverflow);
    mOverflow = nullptr;
    mOverflowCount = mOverflowCap = 0;
    mOverflowing.store(false, std::memory_order_relaxed);
}

bool ChangeQueue::push(const Change &c)
{
    if (!mCells)
        return false;
    if (!mOverflowing.load(std::memory_order_acquire) && pushRing(c))
        return true;
    return pushOverflow(c);
}

// A bounded ring of cells, each with a sequence number that says whose turn
// it is: a producer claims the tail cell when its sequence equals the tail,
// fills it and hands it to the taker by advancing the sequence.
bool ChangeQueue::pushRing(const Change &c)
{
    uint64_t pos = mTail.load(std::memory_order_relaxed);
    Cell    *cell;
    for (;;)
    {
        cell = &mCells[pos & mMask];
        const uint64_t seq = cell->sequence.load(std::memory_order_acquire);
        const int64_t  diff = static_cast<int64_t>(seq - pos);
        if (diff == 0)
        {
            if (mTail.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        }
        else if (diff < 0)
            return false; // full
        else
            pos = mTail.load(std::memory_order_relaxed);
    }
    cell->change = c;
    cell->sequence.store(pos + 1, std::memory_order_release);
    return true;
}

bool ChangeQueue::pop(Change *c)
{
    Cell          *cell = &mCells[mHead & mMask];
    const uint64_t seq = cell->sequence.load(std::memory_order_acquire);
    if (seq != mHead + 1)
        return false; // empty, or the next change is still being written
    *c = cell->change;
    cell->sequence.store(mHead + mMask + 1, std::memory_order_release);
    mHead++;
    return true;
}

bool ChangeQueue::pushOverflow(const Change &c)
{
    std::lock_guard<std::mutex> guard(mOverflowLock);
    if (mOverflowCount == mOverflowCap)
    {
        const uint32_t cap = mOverflowCap ? mOverflowCap * 2 : 1024;
        Change *grown = static_cast<Change *>(KWAVLO_ALLOC(sizeof(Change) * cap, KWAVLO_MEMTYPE_CHANNEL));
        if (!grown)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "ChangeQueue::push", "out of memory: a channel change is lost\n");
            return false;
        }
        if (mOverflowCount)
            std::memcpy(grown, mOverflow, sizeof(Change) * mOverflowCount);
        KWAVLO_FREE(mOverflow);
        mOverflow = grown;
        mOverflowCap = cap;
    }
    mOverflow[mOverflowCount++] = c;
    mOverflowing.store(true, std::memory_order_release);
    mOverflowed.fetch_add(1, std::memory_order_relaxed);
    return true;
}

} // namespace KWAV
