/* The one place where the event library meets the core runtime: memory with
 * source tags, the debug log, the millisecond clock, strings and the intrusive
 * list and scope guard. Everything in kwav_event reaches those services
 * through the names below. */
#ifndef KWAV_EVENTBASE_H
#define KWAV_EVENTBASE_H

#include "kwav_errors.h"
#include "kwav_eventbase_interim.h"



namespace KWAV
{
/* An operation whose work arrives with a later part of the event library
 * answers this, after saying so in the log. */
inline KWAV_RESULT evNotBuilt(const char *function)
{
    evLog(1, "kwav_event", 0, function, "not built yet\n");
    return KWAV_ERR_NOT_SUPPORTED;
}
} // namespace KWAV

#endif
