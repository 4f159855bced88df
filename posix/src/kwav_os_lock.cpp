// The recursive lock's slow paths: re-entry, the spin, the sleep and the
// wake-up.
#include "kwav_os_lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <x86intrin.h>

namespace KWAV
{
namespace OsLock
{

namespace
{

// The spin budget in time-stamp ticks (about 50 microseconds at 2.4 GHz).
// The pool holds the lock for tens of nanoseconds, but a thread that leaves
// and enters again at once usually wins against the spinners, so a waiter
// may spin through many holds before its turn; sleeping and waking cost
// microseconds and slow the holders too, so only a holder that blocks or is
// switched out should send its waiters to sleep.
const uint64_t kSpinTicks = 1u << 17;

// The futex is the word's low half (little-endian x86_64): a sleeper sleeps
// while that half still shows the holder it saw with the sleepers' bit.
uint32_t *futexWord(KWAV_OS_CRITICALSECTION *crit) { return reinterpret_cast<uint32_t *>(&crit->word); }

// Spins until the lock is taken (true) or the budget is spent.
bool spinToTake(KWAV_OS_CRITICALSECTION *crit, uintptr_t me)
{
    uint64_t start = __rdtsc();
    do
    {
        __builtin_ia32_pause();
        uintptr_t expected = 0;
        if (crit->word.load(std::memory_order_relaxed) == 0 &&
            crit->word.compare_exchange_strong(expected, me, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    } while (__rdtsc() - start < kSpinTicks);
    return false;
}

} // namespace

// The holder entering again only counts; anyone else spins, then sleeps.
void enterContended(KWAV_OS_CRITICALSECTION *crit, uintptr_t seen)
{
    uintptr_t me = self();
    if ((seen & ~kSleepers) == me)
    {
        ++crit->depth;
        return;
    }
    if (spinToTake(crit, me))
        return;
    // Taken with the sleepers' bit from now on: others may still sleep, and
    // this holder's leave must wake them. A holder that leaves and enters
    // again at once puts its value back without the bit, so a sleeper that
    // saw the bit does not sleep on it: it sets the bit again first.
    uintptr_t word = crit->word.load(std::memory_order_relaxed);
    for (;;)
    {
        if (word == 0)
        {
            if (crit->word.compare_exchange_weak(word, me | kSleepers, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                return;
            continue;
        }
        if (!(word & kSleepers) && !crit->word.compare_exchange_weak(word, word | kSleepers, std::memory_order_relaxed,
                                                                     std::memory_order_relaxed))
            continue;
        syscall(SYS_futex, futexWord(crit), FUTEX_WAIT_PRIVATE, static_cast<uint32_t>(word | kSleepers), nullptr,
                nullptr, 0);
        word = crit->word.load(std::memory_order_relaxed);
    }
}

// A system call on the address alone: the lock may be gone by now.
void wakeSleeper(KWAV_OS_CRITICALSECTION *crit)
{
    syscall(SYS_futex, futexWord(crit), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace OsLock
} // namespace KWAV
