/* The debug log: the one diagnostic channel of the runtime.
 *
 * Every entry names a flag word, a source (file name without extension, such
 * as "kwav_memory", never a path) and line, the "Class::method" that logs,
 * and a printf-style message that carries its own line feed:
 *
 *     #define KWAV_SOURCE "kwav_file"      // once, in the .cpp
 *     KWAV_LOG(KWAV_LOG_ERROR, "File::open", "cannot open %s\n", name);
 *
 * KWAV_LOG takes the source from KWAV_SOURCE and the line from __LINE__;
 * KWAV_LOG_AT passes both explicitly (the memory pool passes its caller's).
 * Both skip formatting and the arguments when the level filters the entry
 * out, so a disabled entry costs one test.
 *
 * Nested operations raise the indent by 4 for as long as they run; hold a
 * KWAV::DebugIndent for that, so every exit lowers it again.
 *
 * Safe from several threads: one lock orders the lines and the log's state,
 * and the indent is kept per thread. */
#ifndef KWAV_DEBUG_H
#define KWAV_DEBUG_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <stdarg.h>
#include <stdint.h>
#include "kwav_log.h"

namespace KWAV
{

/* True when the current level lets an entry with these flags through. */
bool Debug_Wants(unsigned int flags);
/* The level word itself (it never moves once the global block exists), for
 * callers that test a line's flags against it before calling in: a line
 * none of whose flags is in the level never passes. Null while the global
 * block cannot be made. */
const unsigned int *Debug_LevelWord();

void Debug_Log(unsigned int flags, const char *file, int line, const char *function,
               const char *format, ...) __attribute__((format(printf, 5, 6)));
void Debug_LogV(unsigned int flags, const char *file, int line, const char *function,
                const char *format, va_list args);

/* Output by mode: one text appended to the log file, one text into the ring
 * buffer, and the ring written out (oldest text first) and cleared. */
void Debug_WriteFile(const char *text);
void Debug_AddToBuffer(const char *text);
void Debug_FlushBuffer();

/* Indent of the calling thread, in spaces. */
unsigned int Debug_GetIndent();
void         Debug_SetIndent(unsigned int indent);
void         Debug_AddIndent(int delta); /* never goes below 0 */

/* Raises the calling thread's indent for the life of the object. */
class DebugIndent
{
public:
    explicit DebugIndent(int spaces = 4) : mSpaces(spaces) { Debug_AddIndent(mSpaces); }
    ~DebugIndent() { Debug_AddIndent(-mSpaces); }
    DebugIndent(const DebugIndent &) = delete;
    DebugIndent &operator=(const DebugIndent &) = delete;

private:
    int mSpaces;
};

/* For tests: forget the fold state, the previous line's time, the indent of
 * the calling thread, and free the ring buffer (its size stays). */
void Debug_ResetState();
/* The ring buffer as it stands (null before first use), its allocated size
 * and the write position. */
const char  *Debug_GetBuffer(unsigned int *size, unsigned int *position);

} // namespace KWAV

#define KWAV_LOG_AT(flags, file, line, function, ...)                              \
    do {                                                                           \
        if (::KWAV::Debug_Wants(flags))                                            \
            ::KWAV::Debug_Log((flags), (file), (line), (function), __VA_ARGS__);   \
    } while (0)

#define KWAV_LOG(flags, function, ...) KWAV_LOG_AT(flags, KWAV_SOURCE, __LINE__, function, __VA_ARGS__)

#pragma GCC visibility pop
#endif
