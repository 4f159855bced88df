/* MeteredSection: a counting semaphore with a maximum and timed waits (a
 * wake-up event plus a lock-protected count).
 *
 *     MeteredSection *s = MeteredSection_Create(0, 4, nullptr);
 *     MeteredSection_Leave(s, 1, nullptr);            // give one unit
 *     if (MeteredSection_Enter(s, 100) == KWAV_WAIT_TIMEOUT) ...
 *     MeteredSection_Close(s);
 *
 * Failures are null or false, with the calling thread's last error
 * (MeteredSection_GetLastError) set to KWAV_ERROR_INVALID_PARAMETER. Named
 * sections share their wake-up event within the process (Open finds it by
 * name); each section object keeps counts of its own. */
#ifndef KWAV_METEREDSECTION_H
#define KWAV_METEREDSECTION_H

#include <pthread.h>
#include <stdint.h>

namespace KWAV
{

constexpr unsigned int KWAV_WAIT_INFINITE = 0xFFFFFFFFu;
constexpr unsigned int KWAV_WAIT_TIMEOUT = 258;
constexpr unsigned int KWAV_ERROR_INVALID_PARAMETER = 87;
constexpr unsigned int KWAV_METEREDSECTION_MAX_NAME = 128;

struct MeteredEvent;

struct MeteredCounts
{
    int32_t initialised; /* 1 once the section is ready */
    int32_t waiting;     /* threads that wait, or waited and timed out */
    int32_t available;   /* the current count */
    int32_t maximum;
};

struct MeteredSection
{
    MeteredEvent   *event;
    MeteredCounts   counts;
    pthread_mutex_t lock;
    MeteredCounts  *countsPtr;
};

MeteredSection *MeteredSection_Create(int32_t initial, int32_t maximum, const char *name);
MeteredSection *MeteredSection_Open(const char *name);
/* 0 when a unit was taken, KWAV_WAIT_TIMEOUT when none came in time. */
unsigned int MeteredSection_Enter(MeteredSection *section, unsigned int timeoutms);
bool MeteredSection_Leave(MeteredSection *section, int32_t count, int32_t *previous);
void MeteredSection_Close(MeteredSection *section);
unsigned int MeteredSection_GetLastError();

} // namespace KWAV

#endif
