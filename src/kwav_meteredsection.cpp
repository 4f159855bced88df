// MeteredSection: counting semaphore over a lock, a count and a wake-up
// event.
#define KWAV_SOURCE "kwav_meteredsection"

#include "kwav_meteredsection.h"

#include <errno.h>
#include <mutex>
#include <string.h>
#include <time.h>

#include "kwav_memory.h"

namespace KWAV
{

// The wake-up event. Each set leaves one token that exactly one wait takes,
// so a wake-up given between a waiter's release of the count lock and its
// wait is never lost. Named events are shared by name and counted.
struct MeteredEvent
{
    // Guards tokens and pairs with cond. MeteredSection_Leave calls setEvent while it holds the
    // section lock, so code that holds this mutex must not take a section lock, or the two could
    // deadlock.
    pthread_mutex_t mutex;
    pthread_cond_t  cond;
    int32_t         tokens;
    // Counted under gNamedLock and only for named events. An unnamed event belongs to a single
    // section and goes with its first release.
    int32_t         references;
    char            name[KWAV_METEREDSECTION_MAX_NAME + 1];
    MeteredEvent   *nextNamed;
};

namespace
{

// Success does not reset this, so a nonzero value alone does not tell that the latest call failed.
thread_local unsigned int tLastError = 0;

std::mutex gNamedLock;
MeteredEvent *gNamed = nullptr;

MeteredEvent *createEvent(const char *name)
{
    // The zeroed memory matters: there are no tokens, the name is empty unless one is copied in,
    // and a name of the full 128 characters still ends in a zero byte that strncpy would not
    // write.
    MeteredEvent *event = static_cast<MeteredEvent *>(KWAV_Memory_Calloc(sizeof(MeteredEvent)));
    if (!event)
        return nullptr;
    pthread_mutex_init(&event->mutex, nullptr);
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // waitEvent computes its deadline on this same clock. With the default clock the two would not
    // compare, and a change of the system time would stretch or cut the waits.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&event->cond, &attr);
    pthread_condattr_destroy(&attr);
    event->references = 1;
    if (name)
        strncpy(event->name, name, KWAV_METEREDSECTION_MAX_NAME);
    return event;
}

void destroyEvent(MeteredEvent *event)
{
    pthread_cond_destroy(&event->cond);
    pthread_mutex_destroy(&event->mutex);
    KWAV_Memory_Free(event);
}

void releaseEvent(MeteredEvent *event)
{
    if (!event)
        return;
    if (event->name[0])
    {
        // The count drops and the event leaves the list under one hold of the lock, so findNamed
        // cannot hand out an event whose last reference has just gone.
        std::lock_guard<std::mutex> guard(gNamedLock);
        if (--event->references > 0)
            return;
        for (MeteredEvent **link = &gNamed; *link; link = &(*link)->nextNamed)
            if (*link == event)
            {
                *link = event->nextNamed;
                break;
            }
    }
    destroyEvent(event);
}

// The caller holds gNamedLock and must add its reference before letting go, or the event could be
// destroyed in between.
MeteredEvent *findNamed(const char *name)
{
    for (MeteredEvent *event = gNamed; event; event = event->nextNamed)
        if (strcmp(event->name, name) == 0)
            return event;
    return nullptr;
}

void setEvent(MeteredEvent *event)
{
    pthread_mutex_lock(&event->mutex);
    ++event->tokens;
    // One signal is enough, because one token lets one wait pass.
    pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

// 0 when a token was taken, KWAV_WAIT_TIMEOUT otherwise.
unsigned int waitEvent(MeteredEvent *event, unsigned int timeoutms)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutms / 1000;
    deadline.tv_nsec += long(timeoutms % 1000) * 1000000L;
    // Carries whole seconds, since a timespec with 1000000000 or more nanoseconds is invalid. With
    // 2500 ms and a clock at 0.7 s, the sum is 2 s and 1200000000 ns, which becomes 3 s and
    // 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&event->mutex);
    // A condition variable may wake without a signal, and another waiter may take the token first,
    // so the token count decides and not the wake-up.
    while (event->tokens == 0)
    {
        if (timeoutms == KWAV_WAIT_INFINITE)
            pthread_cond_wait(&event->cond, &event->mutex);
        else if (timeoutms == 0 || pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) == ETIMEDOUT)
        {
            // A token can arrive just as the time runs out. It is then taken by the loop's exit
            // instead of being left behind.
            if (event->tokens == 0)
            {
                pthread_mutex_unlock(&event->mutex);
                return KWAV_WAIT_TIMEOUT;
            }
        }
    }
    --event->tokens;
    pthread_mutex_unlock(&event->mutex);
    return 0;
}

MeteredSection *newSection(MeteredEvent *event, int32_t available, int32_t maximum)
{
    MeteredSection *section = static_cast<MeteredSection *>(KWAV_Memory_Calloc(sizeof(MeteredSection)));
    if (!section)
        return nullptr;
    section->event = event;
    // Points into the section itself, so a section must not be copied by value: the copy would
    // work on the counts of the original.
    section->countsPtr = &section->counts;
    section->counts.waiting = 0;
    section->counts.available = available;
    section->counts.maximum = maximum;
    pthread_mutex_init(&section->lock, nullptr);
    __atomic_exchange_n(&section->counts.initialised, 1, __ATOMIC_SEQ_CST);
    return section;
}

} // namespace

unsigned int MeteredSection_GetLastError() { return tLastError; }

MeteredSection *MeteredSection_Create(int32_t initial, int32_t maximum, const char *name)
{
    if (maximum < 1 || initial < 0 || initial > maximum ||
        (name && strlen(name) > KWAV_METEREDSECTION_MAX_NAME))
    {
        tLastError = KWAV_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    MeteredEvent *event;
    if (name && name[0])
    {
        // Lookup and insertion share one hold of the lock, so two threads that create the same
        // name at once end up with one event.
        std::lock_guard<std::mutex> guard(gNamedLock);
        event = findNamed(name);
        if (event)
            ++event->references;
        else if ((event = createEvent(name)) != nullptr)
        {
            event->nextNamed = gNamed;
            gNamed = event;
        }
    }
    else
        event = createEvent(nullptr);
    if (!event)
        return nullptr;
    MeteredSection *section = newSection(event, initial, maximum);
    if (!section)
        releaseEvent(event);
    return section;
}

MeteredSection *MeteredSection_Open(const char *name)
{
    if (!name || !name[0] || strlen(name) > KWAV_METEREDSECTION_MAX_NAME)
        return nullptr;
    MeteredEvent *event;
    {
        // The block ends the hold before newSection can fail: releaseEvent takes gNamedLock
        // itself, and a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> guard(gNamedLock);
        event = findNamed(name);
        if (!event)
            return nullptr;
        ++event->references;
    }
    MeteredSection *section = newSection(event, 0, 0);
    if (!section)
        releaseEvent(event);
    return section;
}

unsigned int MeteredSection_Enter(MeteredSection *section, unsigned int timeoutms)
{
    MeteredCounts *counts = section->countsPtr;
    // A wake-up does not reserve a unit: another thread may take it before the woken one gets the
    // lock, so the count is checked anew on each pass. The loop is left by break with the lock
    // still held, which covers the decrement below.
    for (;;)
    {
        pthread_mutex_lock(&section->lock);
        if (counts->available >= 1)
            break;
        counts->waiting += 1;
        pthread_mutex_unlock(&section->lock);
        // A timed-out waiter stays counted as waiting: a later leave then
        // sets the event once too often, which only costs a spurious pass.
        if (waitEvent(section->event, timeoutms) == KWAV_WAIT_TIMEOUT)
            return KWAV_WAIT_TIMEOUT;
    }
    counts->available -= 1;
    pthread_mutex_unlock(&section->lock);
    return 0;
}

bool MeteredSection_Leave(MeteredSection *section, int32_t count, int32_t *previous)
{
    MeteredCounts *counts = section->countsPtr;
    pthread_mutex_lock(&section->lock);
    if (previous)
        *previous = counts->available;
    // The sum is made in 64 bits because a large count could overflow 32. A refused call changes
    // no count, but has already filled previous. With 3 available and a maximum of 4, a count of 2
    // is refused.
    if (count < 0 || (int64_t)counts->available + count > counts->maximum)
    {
        pthread_mutex_unlock(&section->lock);
        tLastError = KWAV_ERROR_INVALID_PARAMETER;
        return false;
    }
    counts->available += count;
    // Wakes no more threads than are counted as waiting: a count of 3 with 2 waiting sets the
    // event twice, and the third unit stays for a later enter.
    int32_t wake = count < counts->waiting ? count : counts->waiting;
    for (int32_t i = 0; i < wake; ++i)
    {
        counts->waiting -= 1;
        setEvent(section->event);
    }
    pthread_mutex_unlock(&section->lock);
    return true;
}

// No thread may still be inside an enter or leave of this section, since its lock and memory go
// away here.
void MeteredSection_Close(MeteredSection *section)
{
    if (!section)
        return;
    pthread_mutex_destroy(&section->lock);
    releaseEvent(section->event);
    KWAV_Memory_Free(section);
}

} // namespace KWAV
