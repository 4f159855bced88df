/* The recursive lock's layout and its uncontended paths. The memory pool
 * takes the lock around every allocation, so it uses these inline;
 * KWAV_OS_CriticalSection_Enter and _Leave are the same paths behind the
 * OS layer's plain functions.
 *
 * The lock is a futex word: 0 free, 1 held, 2 held with sleepers. Entering
 * free costs one compare-and-swap, leaving one exchange, which also tells
 * whether a sleeper must be woken. A thread that finds the lock held spins
 * a little (the pool holds it for tens of nanoseconds), then marks the word
 * 2 and sleeps on it. The holder is known by its thread pointer, one
 * register read, rather than by a call into the threads library. */
#ifndef KWAV_OS_LOCK_H
#define KWAV_OS_LOCK_H

#include <stdint.h>
#include <atomic>

#include "kwav_os.h"

struct KWAV_OS_CRITICALSECTION
{
    std::atomic<uint32_t>  state{0};  // 0 free, 1 held, 2 held and slept on
    std::atomic<uintptr_t> owner{0};  // the holder's thread pointer, 0 when free
    uint32_t               depth = 0; // touched by the holder only
    uint8_t                reserved[16] = {}; // a lock is 40 bytes of lock memory
};
static_assert(sizeof(KWAV_OS_CRITICALSECTION) == 40, "a lock takes 40 bytes of lock memory");

namespace KWAV
{
namespace OsLock
{

/* The slow paths, out of line: spin, then sleep until the word is free;
 * wake one sleeper. */
void enterContended(KWAV_OS_CRITICALSECTION *crit);
void wakeSleeper(KWAV_OS_CRITICALSECTION *crit);

/* The calling thread's identity: its thread pointer, one register read. It
 * is unique among live threads (it is what pthread_self returns). */
inline uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

inline void enter(KWAV_OS_CRITICALSECTION *crit)
{
    uintptr_t me = self();
    // Only the holder can find its own id here, so a relaxed load will do.
    if (crit->owner.load(std::memory_order_relaxed) == me)
    {
        ++crit->depth;
        return;
    }
    uint32_t expected = 0;
    if (!crit->state.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        enterContended(crit);
    crit->owner.store(me, std::memory_order_relaxed);
    crit->depth = 1;
}

inline void leave(KWAV_OS_CRITICALSECTION *crit)
{
    if (--crit->depth > 0)
        return;
    crit->owner.store(0, std::memory_order_relaxed);
    if (crit->state.exchange(0, std::memory_order_release) == 2)
        wakeSleeper(crit);
}

} // namespace OsLock
} // namespace KWAV

#endif
