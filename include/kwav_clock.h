/* The replaceable millisecond clock of the libraries.
 *
 * Everything that reads milliseconds (event fades and spawns, the debug
 * log's timestamps, the non-real-time outputs) reads this one clock: 32 bits
 * of a monotonic clock, wrapping as a 32-bit value. A host that renders
 * offline (the WAV or memory outputs, faster than real time) installs a clock
 * that returns the rendered audio time, so that fades and spawns follow the
 * audio and not the machine. Install it before creating the system;
 * installing null restores the monotonic clock. */
#ifndef KWAV_CLOCK_H
#define KWAV_CLOCK_H
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the time in milliseconds; called from the host thread and from the
 * libraries' own threads, so it must be safe to call from any thread. */
typedef unsigned int (*KWAV_OS_MSCLOCK)(void *userdata);
void        KWAV_OS_Time_SetMsClock(KWAV_OS_MSCLOCK clock, void *userdata);
KWAV_RESULT KWAV_OS_Time_GetMs(unsigned int *ms);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif
