/* The recursive lock's layout and its uncontended paths. The memory pool
 * takes the lock around every allocation, so it uses these inline;
 * KWAV_OS_CriticalSection_Enter and _Leave are the same paths behind the
 * OS layer's plain functions. The slow paths live in kwav_os_lock.cpp.
 *
 * The lock is one word that holds its holder's identity (the thread
 * pointer, one register read), 0 when free; bit 0 marks sleepers. Entering
 * free costs one compare-and-swap, which also tells a re-entry by the
 * holder (its own id comes back); leaving costs one exchange, which also
 * tells whether a sleeper must be woken. Re-entries are counted only on
 * the way off the common path. A thread that finds the lock held spins
 * (the pool holds it for tens of nanoseconds), then sets the sleepers' bit
 * and sleeps on the word's low half.
 *
 * The leave touches the lock only in its exchange: once the word is 0 the
 * next holder may free the lock (an object that frees its own lock after
 * its last leave), and the wake-up that follows is a system call on the
 * address alone, which reads nothing there. So the leave cannot be a plain
 * store followed by a look at a count of sleepers (with a process-wide
 * barrier on the sleepers' side): that look, and the wake-up's bookkeeping,
 * would come after the release. */
#ifndef KWAV_OS_LOCK_H
#define KWAV_OS_LOCK_H

#include <stdint.h>
#include <atomic>

#include "kwav_os.h"

struct KWAV_OS_CRITICALSECTION
{
    std::atomic<uintptr_t> word{0};  // the holder's thread pointer | 1 when slept on; 0 free
    uint32_t               depth = 0; // re-entries beyond the first; touched by the holder only
    uint8_t                reserved[28] = {}; // a lock is 40 bytes of lock memory
};
static_assert(sizeof(KWAV_OS_CRITICALSECTION) == 40, "a lock takes 40 bytes of lock memory");

namespace KWAV
{
namespace OsLock
{

const uintptr_t kSleepers = 1;

/* The slow paths, out of line: a re-entry by the holder, or a spin and
 * then sleeps until the word is free (seen is what the failed swap found);
 * wake one sleeper. */
void enterContended(KWAV_OS_CRITICALSECTION *crit, uintptr_t seen);
void wakeSleeper(KWAV_OS_CRITICALSECTION *crit);

/* The calling thread's identity: its thread pointer, one register read. It
 * is unique among live threads (it is what pthread_self returns) and at
 * least 8-aligned, so bit 0 is free for the sleepers' mark. */
inline uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

/* Takes the lock only when it is free: one compare-and-swap; false when
 * anyone holds it (the caller too), and then nothing has changed. */
inline bool takeFree(KWAV_OS_CRITICALSECTION *crit)
{
    uintptr_t seen = 0;
    return crit->word.compare_exchange_strong(seen, self(), std::memory_order_acquire, std::memory_order_relaxed);
}

inline void enter(KWAV_OS_CRITICALSECTION *crit)
{
    uintptr_t seen = 0;
    if (__builtin_expect(!crit->word.compare_exchange_strong(seen, self(), std::memory_order_acquire,
                                                             std::memory_order_relaxed),
                         0))
        enterContended(crit, seen);
}

/* The leave of a holder that took the lock free (takeFree, or an enter
 * whose depth stayed 0): re-entries made meanwhile are all left again, so
 * the depth needs no look. releaseTaken leaves the waking to its caller
 * (true: call wakeSleeper), so that a caller can end in a tail call. */
inline bool releaseTaken(KWAV_OS_CRITICALSECTION *crit)
{
    return __builtin_expect(crit->word.exchange(0, std::memory_order_release) & kSleepers, 0);
}
inline void leaveTaken(KWAV_OS_CRITICALSECTION *crit)
{
    if (releaseTaken(crit))
        wakeSleeper(crit);
}

inline void leave(KWAV_OS_CRITICALSECTION *crit)
{
    if (__builtin_expect(crit->depth != 0, 0))
    {
        --crit->depth;
        return;
    }
    leaveTaken(crit);
}

} // namespace OsLock
} // namespace KWAV

#endif
