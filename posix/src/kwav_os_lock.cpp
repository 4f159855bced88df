// The recursive lock's slow paths: re-entry, the spin, the sleep and the
// wake-up, and the choice of the leave's form when the library is loaded.
// Why the plain-store leave loses no sleeper is told in kwav_os_lock.h.
#include "kwav_os_lock.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

namespace KWAV
{
namespace OsLock
{

std::atomic<bool> gPlainLeave{false};

namespace
{

// Spin budgets in time-stamp ticks (about 50 and 7 microseconds at 2.4 GHz).
// The pool holds the lock for tens of nanoseconds, but a thread that leaves
// and enters again at once usually wins against the spinners, so a waiter
// may spin through many holds before its turn; sleeping and waking cost
// microseconds and slow the holders too, so only a holder that blocks or is
// switched out should send its waiters to sleep. A woken sleeper spins the
// shorter budget, against spinners that took the lock between the leave and
// its wake-up.
const uint64_t kSpinTicks      = 1u << 17;
const uint64_t kWokenSpinTicks = 1u << 14;

long membarrier(int cmd) { return syscall(SYS_membarrier, cmd, 0, 0); }

// The plain-store leave needs the expedited barrier of this process; chosen
// while the library is loaded, before any thread of the host can sleep on a
// lock.
__attribute__((constructor)) void chooseLeave()
{
    long supported = membarrier(MEMBARRIER_CMD_QUERY);
    gPlainLeave.store(supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
                          membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0,
                      std::memory_order_relaxed);
}

// Set when a barrier was refused after the plain leave had been chosen: the
// leave falls back to the exchange, and every sleep from then on is bounded,
// so that a wake-up missed meanwhile only delays its sleeper.
std::atomic<bool> gUnbarred{false};

// Makes every running thread of the process pass a full barrier. A kernel
// that refuses is asked to register the process first (a child of fork may
// start unregistered); one that still refuses ends the plain leave.
void barrierAllThreads()
{
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return;
    if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 &&
        membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return;
    gPlainLeave.store(false, std::memory_order_relaxed);
    gUnbarred.store(true, std::memory_order_relaxed);
}

bool tryTake(KWAV_OS_CRITICALSECTION *crit, uintptr_t me)
{
    uintptr_t expected = 0;
    return crit->owner.load(std::memory_order_relaxed) == 0 &&
           crit->owner.compare_exchange_strong(expected, me, std::memory_order_acquire, std::memory_order_relaxed);
}

// Spins until the lock is taken (true) or the budget is spent.
bool spinToTake(KWAV_OS_CRITICALSECTION *crit, uintptr_t me, uint64_t ticks)
{
    uint64_t start = __rdtsc();
    do
    {
        if (tryTake(crit, me))
            return true;
        __builtin_ia32_pause();
    } while (__rdtsc() - start < ticks);
    return false;
}

// Sleeps while the wake-up count still shows seen (any wake-up since it was
// read ends the sleep at once).
void sleepOn(KWAV_OS_CRITICALSECTION *crit, uint32_t seen)
{
    struct timespec millisecond = {0, 1000000};
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&crit->wakeups), FUTEX_WAIT_PRIVATE, seen,
            gUnbarred.load(std::memory_order_relaxed) ? &millisecond : nullptr, nullptr, 0);
}

} // namespace

// The holder entering again only counts; anyone else spins, then counts
// itself a sleeper (issuing the barrier when it is the first) and sleeps
// until it takes the lock. It stays counted until then. Before each look at
// the owner it takes over any wake-up in flight (clears the flag), and when
// it takes the lock it clears the flag again, so that its own leave wakes
// the next sleeper.
void enterContended(KWAV_OS_CRITICALSECTION *crit, uintptr_t seen)
{
    uintptr_t me = self();
    if (seen == me)
    {
        ++crit->depth;
        return;
    }
    if (spinToTake(crit, me, kSpinTicks))
        return;
    if (crit->sleepers.fetch_add(1, std::memory_order_seq_cst) == 0 && gPlainLeave.load(std::memory_order_relaxed))
        barrierAllThreads();
    for (;;)
    {
        uint32_t wakeups = crit->wakeups.load(std::memory_order_seq_cst);
        crit->waking.exchange(0, std::memory_order_seq_cst);
        uintptr_t owner = crit->owner.load(std::memory_order_seq_cst);
        if (owner == 0)
        {
            if (crit->owner.compare_exchange_strong(owner, me, std::memory_order_acquire, std::memory_order_relaxed))
                break;
            continue;
        }
        sleepOn(crit, wakeups);
        if (spinToTake(crit, me, kWokenSpinTicks))
            break;
    }
    crit->waking.exchange(0, std::memory_order_seq_cst);
    crit->sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

// One wake-up in flight at a time: until its sleeper (or any other) looks at
// the lock again, further leaves need not wake anyone.
void wakeSleeper(KWAV_OS_CRITICALSECTION *crit)
{
    if (crit->waking.exchange(1, std::memory_order_seq_cst) != 0)
        return;
    crit->wakeups.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&crit->wakeups), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void useExchangeLeave(bool exchange)
{
    if (exchange)
        gPlainLeave.store(false, std::memory_order_relaxed);
    else
        chooseLeave();
}

} // namespace OsLock
} // namespace KWAV
