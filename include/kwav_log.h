/* Debug log controls shared by the low-level library and the event system:
 * the entry flags, the layout bits of the debug level, the output modes and
 * the four exported functions that set and read level and mode. */
#ifndef KWAV_LOG_H
#define KWAV_LOG_H
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav_errors.h"

/* Entry flags (the first argument of every log entry). The top four bits of
 * both the flags and the level form a group selector. */
#define KWAV_LOG_INFO    0x00000001u
#define KWAV_LOG_ERROR   0x00000002u
#define KWAV_LOG_TRACE   0x00000008u
#define KWAV_LOG_MEMORY  0x00000100u
#define KWAV_LOG_FILE    0x00000400u
#define KWAV_LOG_NET     0x00000800u
#define KWAV_LOG_DETAIL  0x20000000u
#define KWAV_LOG_GROUPS  0xF0000000u

/* Layout bits of the debug level. */
#define KWAV_LOG_SHOW_TIME     0x01000000u /* clock and delta to the previous line */
#define KWAV_LOG_SHOW_LINE     0x02000000u /* source file and line first */
#define KWAV_LOG_FOLD_REPEATS  0x04000000u /* identical messages are folded */
#define KWAV_LOG_SHOW_THREAD   0x08000000u /* the calling thread's id */

/* Output modes. Any value other than 1, 2 and 3 is the debugger output. */
#define KWAV_LOG_MODE_DEBUGGER     0u
#define KWAV_LOG_MODE_FILE         1u
#define KWAV_LOG_MODE_BUFFER       2u /* ring buffer, flushed to the debugger output */
#define KWAV_LOG_MODE_BUFFER_FILE  3u /* ring buffer, flushed to the log file */

/* Default size of the ring buffer. */
#define KWAV_LOG_BUFFER_SIZE  1048576u

#ifdef __cplusplus
extern "C" {
#endif

KWAV_RESULT KWAV_Debug_SetLevel(unsigned int level);
KWAV_RESULT KWAV_Debug_GetLevel(unsigned int *level);
/* 79 until the process's global block is known. A buffer size of 0 keeps
 * the current size. */
KWAV_RESULT KWAV_Debug_SetMode(unsigned int mode, unsigned int buffersize);
KWAV_RESULT KWAV_Debug_GetMode(unsigned int *mode);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif
