/* The recursive lock's layout and its uncontended paths. The memory pool
 * takes the lock around every allocation, so it uses these inline;
 * KWAV_OS_CriticalSection_Enter and _Leave are the same paths behind the
 * OS layer's plain functions. The slow paths live in kwav_os_lock.cpp.
 *
 * The lock is an owner word, holding its holder's identity (the thread
 * pointer, one register read) or 0 when free, and a count of sleepers.
 * Entering free costs one compare-and-swap, which also tells a re-entry by
 * the holder (its own id comes back); re-entries are counted only on the
 * way off the common path. Leaving costs a plain store of 0 and a plain
 * load of the sleepers' count: no locked instruction. A thread that finds
 * the lock held spins (the pool holds it for tens of nanoseconds), then
 * counts itself among the sleepers and sleeps on the lock's wake-up count
 * (a futex) until a leave that sees the count above 0 wakes it.
 *
 * Why a leave without a locked instruction cannot lose a sleeper. On x86
 * the leave's store may still sit in the holder's store buffer while its
 * load of the count runs: the holder may read a count without a newcomer
 * while the newcomer still reads the holder in the owner word. The process
 * is registered for membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED), which
 * makes every running thread of the process execute a full barrier before
 * it returns (a thread that is not running passes one when it is switched).
 * A sleeper whose increment takes the count from 0 to 1 issues it after the
 * increment and before it reads the owner word. Then for the holder's leave
 * either its store came before that barrier point (and the sleeper sees 0
 * or a later owner) or its load came after it (and sees the count at least
 * 1). Sleepers that join a count above 0 skip the call: the count has
 * stayed at least 1 since the increment that issued the last barrier, so a
 * leave whose load follows that barrier sees at least 1, and a leave whose
 * load came before it had its store published by that barrier, after which
 * the barrier's issuer reads the owner word itself and takes the lock or
 * sleeps on a holder that entered later; a holder that entered later reads
 * the count only after its compare-and-swap, which follows every increment
 * made before it. So whenever a sleeper sleeps on a held lock, its holder's
 * leave (or a later one) sees the count at least 1.
 *
 * Such a leave wakes one sleeper, unless a wake-up is in flight (a flag
 * that the waker sets by exchange). A sleeper stays counted until it holds
 * the lock. Before each look at the owner word it reads the wake-up count,
 * then clears the flag (it takes over any wake-up in flight), and it sleeps
 * only while the wake-up count has not moved since: a wake-up issued after
 * its look, even one that found nobody asleep, ends its sleep at once. A
 * sleeper that takes the lock clears the flag again, so that its own leave
 * wakes the next. So the holder that leaves and enters again at once (its
 * own value back in the owner word) strands nobody, and a woken sleeper
 * that loses the race to a spinner sleeps again on the new holder, whose
 * leave wakes again.
 *
 * Where membarrier is missing (an old kernel, a filter that refuses it) the
 * leave uses an exchange instead of the plain store, which orders the store
 * before the load by itself; the choice is made once, when the library is
 * loaded, before any lock is slept on. */
#ifndef KWAV_OS_LOCK_H
#define KWAV_OS_LOCK_H

#include <stdint.h>
#include <atomic>

#include "kwav_os.h"

struct KWAV_OS_CRITICALSECTION
{
    std::atomic<uintptr_t> owner{0};    // the holder's thread pointer; 0 free
    uint32_t               depth = 0;   // re-entries beyond the first; touched by the holder only
    std::atomic<uint32_t>  sleepers{0}; // threads that sleep, or may sleep, until a leave wakes them
    std::atomic<uint32_t>  wakeups{0};  // the sleepers' futex: counts the wake-ups
    std::atomic<uint32_t>  waking{0};   // 1 while a wake-up is in flight
    uint8_t                reserved[16] = {}; // a lock is 40 bytes of lock memory
};
static_assert(sizeof(KWAV_OS_CRITICALSECTION) == 40, "a lock takes 40 bytes of lock memory");

namespace KWAV
{
namespace OsLock
{

/* True when the leave may use the plain store (membarrier is registered);
 * set once while the library is loaded. */
extern std::atomic<bool> gPlainLeave;

/* The slow paths, out of line: a re-entry by the holder, or a spin and
 * then sleeps until the lock is taken (seen is what the failed swap found);
 * wake one sleeper. */
void enterContended(KWAV_OS_CRITICALSECTION *crit, uintptr_t seen);
void wakeSleeper(KWAV_OS_CRITICALSECTION *crit);

/* For the tests of the exchange leave: switch the leave's form. Only while
 * no lock of the process is held, waited for or slept on. */
void useExchangeLeave(bool exchange);

/* The calling thread's identity: its thread pointer, one register read. It
 * is unique among live threads (it is what pthread_self returns). */
inline uintptr_t self() { return reinterpret_cast<uintptr_t>(__builtin_thread_pointer()); }

/* Takes the lock only when it is free: one compare-and-swap; false when
 * anyone holds it (the caller too), and then nothing has changed. */
inline bool takeFree(KWAV_OS_CRITICALSECTION *crit)
{
    uintptr_t seen = 0;
    return crit->owner.compare_exchange_strong(seen, self(), std::memory_order_acquire, std::memory_order_relaxed);
}

inline void enter(KWAV_OS_CRITICALSECTION *crit)
{
    uintptr_t seen = 0;
    if (__builtin_expect(!crit->owner.compare_exchange_strong(seen, self(), std::memory_order_acquire,
                                                              std::memory_order_relaxed),
                         0))
        enterContended(crit, seen);
}

inline void leave(KWAV_OS_CRITICALSECTION *crit)
{
    if (__builtin_expect(crit->depth != 0, 0))
    {
        --crit->depth;
        return;
    }
    if (__builtin_expect(gPlainLeave.load(std::memory_order_relaxed), 1))
    {
        crit->owner.store(0, std::memory_order_release);
        // The load must follow the store in the program; the hardware's
        // reordering of the two is what the sleepers' barrier covers.
        std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    else
        crit->owner.exchange(0, std::memory_order_seq_cst);
    if (__builtin_expect(crit->sleepers.load(std::memory_order_seq_cst) != 0, 0))
        wakeSleeper(crit);
}

} // namespace OsLock
} // namespace KWAV

#endif
