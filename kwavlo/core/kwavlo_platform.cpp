#include "core/kwavlo_platform.h"
#include <cstdarg>
#include <cstdlib>
#include <ctime>

namespace KWAV
{

void *kwavloAlloc(size_t bytes, unsigned int memtype, const char *file, int line)
{
    (void)memtype;
    void *p = std::calloc(1, bytes ? bytes : 1);
    if (!p)
        kwavloLog(KWAVLO_LOG_ERROR, file, line, "kwavloAlloc", "out of memory (%zu bytes)\n", bytes);
    return p;
}

void kwavloFree(void *ptr, const char *file, int line)
{
    (void)file;
    (void)line;
    std::free(ptr);
}

void kwavloLog(unsigned int flags, const char *file, int line, const char *function, const char *format, ...)
{
    (void)flags;
    (void)file;
    (void)line;
    (void)function;
    (void)format;
}

unsigned int kwavloTimeMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<unsigned int>(static_cast<uint64_t>(ts.tv_sec) * 1000u + ts.tv_nsec / 1000000u);
}

} // namespace KWAV
