/*
 * Forwards the mixer's memory, log and clock calls to the runtime, cutting source paths down to
 * file names on the way.
 */
#include "core/kwavlo_platform.h"
#include <cstdarg>
#include <cstring>
#include "kwav_debug.h"
#include "kwav_memory.h"
#include "kwav_os.h"

namespace KWAV
{

namespace
{

// The pool and the log name a source by its file name alone.
const char *sourceName(const char *file)
{
    const char *slash = std::strrchr(file, '/');
    return slash ? slash + 1 : file;
}

} // namespace

void *kwavloAlloc(size_t bytes, unsigned int memtype, const char *file, int line)
{
    // A zero-byte request asks for one byte, so it is never passed on as an empty allocation.
    return Memory_Calloc(bytes ? bytes : 1, sourceName(file), line, memtype);
}

void kwavloFree(void *ptr, const char *file, int line)
{
    if (ptr)
        Memory_Free(ptr, sourceName(file), line);
}

void kwavloLog(unsigned int flags, const char *file, int line, const char *function, const char *format, ...)
{
    // Tested before the arguments are touched, so a message nobody wants costs no formatting.
    if (!Debug_Wants(flags))
        return;
    va_list args;
    va_start(args, format);
    Debug_LogV(flags, sourceName(file), line, function, format, args);
    va_end(args);
}

unsigned int kwavloTimeMs()
{
    unsigned int ms = 0;
    KWAV_OS_Time_GetMs(&ms);
    return ms;
}

} // namespace KWAV
