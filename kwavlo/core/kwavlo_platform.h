// The few runtime services the mixer core and the outputs use: memory, the
// debug log and the millisecond clock. They are kept behind these calls so the
// mixing core stays free of the rest of the runtime.
#ifndef KWAVLO_PLATFORM_H
#define KWAVLO_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <new>
#include "kwav_source.h"

namespace KWAV
{

// Memory types of the low-level library (bit n is counter n of the memory
// usage details).
enum : unsigned int
{
    KWAVLO_MEMTYPE_SYSTEM       = 0x8,
    KWAVLO_MEMTYPE_PLUGIN       = 0x10,
    KWAVLO_MEMTYPE_CHANNEL      = 0x20,
    KWAVLO_MEMTYPE_CHANNELGROUP = 0x40,
    KWAVLO_MEMTYPE_DSPUNIT      = 0x1000,
    KWAVLO_MEMTYPE_DSPBUFFER    = 0x2000,
    KWAVLO_MEMTYPE_REVERB       = 0x4000,
    KWAVLO_MEMTYPE_OTHER        = 0x100000
};

void *kwavloAlloc(size_t bytes, unsigned int memtype, const char *file, int line);
void  kwavloFree(void *ptr, const char *file, int line);

#define KWAVLO_ALLOC(bytes, type) ::KWAV::kwavloAlloc((bytes), (type), KWAV_HERE)
#define KWAVLO_FREE(ptr) ::KWAV::kwavloFree((ptr), KWAV_HERE)

// Constructs a T in zeroed pool memory; null when out of memory.
template <class T, class... A> T *kwavloNew(unsigned int memtype, A &&...args)
{
    void *p = kwavloAlloc(sizeof(T), memtype, KWAV_HERE);
    return p ? new (p) T(static_cast<A &&>(args)...) : nullptr;
}
template <class T> void kwavloDelete(T *obj)
{
    if (obj)
    {
        obj->~T();
        kwavloFree(obj, KWAV_HERE);
    }
}

// Log flags (same values as the runtime's debug log).
enum : unsigned int
{
    KWAVLO_LOG_INFO  = 0x1,
    KWAVLO_LOG_ERROR = 0x2,
    KWAVLO_LOG_TRACE = 0x8
};
void kwavloLog(unsigned int flags, const char *file, int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
#define KWAVLO_LOG(flags, function, ...) ::KWAV::kwavloLog((flags), KWAV_HERE, (function), __VA_ARGS__)

// The process's millisecond clock (a test or host may replace it).
unsigned int kwavloTimeMs();

} // namespace KWAV

#endif
