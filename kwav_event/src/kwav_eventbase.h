/* The one place where the event library meets the core runtime: memory with
 * source tags, the debug log, the millisecond clock, strings and the intrusive
 * list and scope guard. Everything in kwav_event reaches those services
 * through the names below. */
#ifndef KWAV_EVENTBASE_H
#define KWAV_EVENTBASE_H

#include "kwav_errors.h"
#include "kwav_debug.h"
#include "kwav_os.h"
#include "kwav_eventbase_interim.h"

#include <stdarg.h>
namespace KWAV
{
/* Debug log: flags, source, line, "Class::method", message. */
inline void evLog(unsigned int flags, const char *file, int line, const char *function, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
inline void evLog(unsigned int flags, const char *file, int line, const char *function, const char *format, ...)
{
    if (!Debug_Wants(flags))
        return;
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

/* An operation whose work arrives with a later part of the event library
 * answers this, after saying so in the log. */
inline KWAV_RESULT evNotBuilt(const char *function)
{
    evLog(1, "kwav_event", 0, function, "not built yet\n");
    return KWAV_ERR_NOT_SUPPORTED;
}
} // namespace KWAV

#endif
