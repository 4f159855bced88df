/* The one place where the event library meets the core runtime: memory with
 * source tags, the debug log, the millisecond clock, strings, the intrusive
 * list, the scope guard and the bucket hash. */
#ifndef KWAV_EVENTBASE_H
#define KWAV_EVENTBASE_H

#include "kwav_autocleanup.h"
#include "kwav_buckethash.h"
#include "kwav_debug.h"
#include "kwav_errors.h"
#include "kwav_linkedlist.h"
#include "kwav_memory.h"
#include "kwav_os.h"
#include "kwav_source.h"
#include "kwav_string.h"

#include <stdarg.h>
#include <string.h>

namespace KWAV
{

/* Memory of the process's pool; every request names its source and line.
 * Calls here and to evLog take KWAV_HERE (kwav_source.h); a source name
 * with a typed-in number is written only for one of the system's own fixed
 * lines, the file naming that source once as SOURCE. */
inline void *evAlloc(unsigned int size, const char *file, int line)
{
    return Memory_Alloc(size, file, line);
}

inline void *evCalloc(unsigned int size, const char *file, int line)
{
    return Memory_Calloc(size, file, line);
}

inline void evFree(void *ptr, const char *file, int line)
{
    Memory_Free(ptr, file, line);
}

inline char *evStrDup(const char *text, const char *, int)
{
    return KWAV_String_Duplicate(text);
}

inline int evStrICmp(const char *a, const char *b)
{
    return KWAV_String_CompareNoCase(a, b);
}

/* Whether a name equals the first length characters of a path segment,
 * ignoring case. Hosts mostly spell a path as it was authored, so the same
 * bytes are tried first. */
inline bool evNameEqualsSegment(const char *name, const char *segment, size_t length)
{
    return name && strlen(name) == length &&
           (!memcmp(name, segment, length) || !KWAV_String_CompareNoCaseN(name, segment, (int)length));
}

/* Debug log: flags, source, line, "Class::method", message. The level is
 * asked before the call (and before the message's arguments are worked out):
 * a line that is not wanted, as on every start and stop, costs no call with
 * a variable argument list. */
#define evLog(flags, ...) \
    (::KWAV::evLogWants(flags) ? ::KWAV::evLogWanted((flags), __VA_ARGS__) : (void)0)
/* The log's level word, found on the first line asked for. */
inline const unsigned int *gEventLogLevel = nullptr;
/* A line none of whose flags is in the level never passes: that test is
 * made here on the level word, so that a line of a quiet log costs no call;
 * the rest of the filter is the log's own. */
inline bool evLogWants(unsigned int flags)
{
    const unsigned int *level = __atomic_load_n(&gEventLogLevel, __ATOMIC_ACQUIRE);
    if (!level && (level = Debug_LevelWord()) != nullptr)
        __atomic_store_n(&gEventLogLevel, level, __ATOMIC_RELEASE);
    if (level && !(__atomic_load_n(level, __ATOMIC_RELAXED) & flags))
        return false;
    return Debug_Wants(flags);
}
inline void evLogWanted(unsigned int flags, const char *file, int line, const char *function, const char *format,
                        ...) __attribute__((format(printf, 5, 6)));
inline void evLogWanted(unsigned int flags, const char *file, int line, const char *function, const char *format,
                        ...)
{
    va_list args;
    va_start(args, format);
    Debug_LogV(flags, file, line, function, format, args);
    va_end(args);
}

/* The millisecond clock (32 bits, wraps), replaceable by hosts and tests. */
inline KWAV_RESULT evTimeMs(unsigned int *ms)
{
    return KWAV_OS_Time_GetMs(ms);
}

/* The public memory report of an owning object: a pass that clears the
 * counted marks, a counting pass, then the details and the total the masks
 * select. */
template <class T>
KWAV_RESULT evReportMemory(T *owner, unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                           KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    if (memoryused)
        *memoryused = 0;
    MemoryTracker tracker;
    KWAV_RESULT result = owner->getMemoryUsed(nullptr);
    if (result == KWAV_OK)
        result = owner->getMemoryUsed(&tracker);
    if (result != KWAV_OK)
        return result;
    if (memoryused_details)
        tracker.getDetails(memoryused_details);
    if (memoryused)
        *memoryused = tracker.getMemUsedFromBits(memorybits, event_memorybits);
    return KWAV_OK;
}

} // namespace KWAV

#endif
