// A lock held by host threads for a few stores at a time. A thread that finds
// it held yields until it is free; the mixer only ever tries it, so that a
// host thread switched out while it holds one never holds up a block.
#ifndef KWAVLO_SHORTLOCK_H
#define KWAVLO_SHORTLOCK_H

#include <atomic>
#include <thread>

namespace KWAV
{

class ShortLock
{
public:
    void lock()
    {
        while (mBusy.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    bool tryLock() { return !mBusy.test_and_set(std::memory_order_acquire); }
    void unlock() { mBusy.clear(std::memory_order_release); }

private:
    std::atomic_flag mBusy = ATOMIC_FLAG_INIT;
};

} // namespace KWAV

#endif
