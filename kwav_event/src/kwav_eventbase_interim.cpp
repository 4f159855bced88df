/* Interim stand-ins; see kwav_eventbase_interim.h. */
#include "kwav_eventbase.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

namespace KWAV
{

static int gFailCountdown = -1;
static long gBytesInUse = 0;
static EvLogSink gLogSink = nullptr;
static EvClock gClock = nullptr;

void evInterimFailAllocation(int n) { gFailCountdown = n; }
long evInterimBytesInUse() { return gBytesInUse; }

void *evAlloc(unsigned int size, const char *file, int line)
{
    if (gFailCountdown == 0)
    {
        gFailCountdown = -1;
        evLog(258, file, line, "MemPool::alloc", "Failed allocating %s line %d. Wanted %u bytes\n", file, line, size);
        return nullptr;
    }
    if (gFailCountdown > 0)
        gFailCountdown--;
    size_t *block = (size_t *)malloc(sizeof(size_t) * 2 + size);
    if (!block)
        return nullptr;
    block[0] = size;
    gBytesInUse += size;
    return block + 2;
}

void *evCalloc(unsigned int size, const char *file, int line)
{
    void *p = evAlloc(size, file, line);
    if (p)
        memset(p, 0, size);
    return p;
}

void evFree(void *ptr, const char *, int)
{
    if (!ptr)
        return;
    size_t *block = (size_t *)ptr - 2;
    gBytesInUse -= (long)block[0];
    free(block);
}

void evInterimSetLogSink(EvLogSink sink) { gLogSink = sink; }

void evLog(unsigned int, const char *, int, const char *function, const char *format, ...)
{
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    char line[1200];
    snprintf(line, sizeof(line), "KWAV: %-30s : %s", function, message);
    if (gLogSink)
        gLogSink(line);
}

void evSetClock(EvClock clock) { gClock = clock; }

KWAV_RESULT evTimeMs(unsigned int *ms)
{
    if (gClock)
    {
        *ms = gClock();
        return KWAV_OK;
    }
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *ms = (unsigned int)((unsigned long)ts.tv_sec * 1000u + (unsigned long)ts.tv_nsec / 1000000u);
    return KWAV_OK;
}

char *evStrDup(const char *text, const char *file, int line)
{
    size_t len = strlen(text) + 1;
    char *copy = (char *)evAlloc((unsigned int)len, file, line);
    if (copy)
        memcpy(copy, text, len);
    return copy;
}

int evStrICmp(const char *a, const char *b) { return strcasecmp(a, b); }

} // namespace KWAV
