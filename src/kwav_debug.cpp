// The debug log: filter, line layout, folding of repeated messages and the
// three destinations (debugger output, log file, ring buffer).
//
// One lock guards every piece of the log's state and orders the lines. It is
// the process's static memory lock (recursive), shared with the memory pool:
// the pool logs while it holds its lock and the log allocates its ring from
// the pool, so two separate locks could be taken in opposite orders by two
// threads. The indent is kept per thread.
#include "kwav_debug.h"

#include <cstdio>
#include <cstring>

#include "kwav_global.h"
#include "kwav_memory.h"
#include "kwav_os.h"
#include "kwav_string.h"

namespace KWAV
{
namespace
{

// ---- Level, mode and log file of the global block -------------------------
// Level and mode are read by every thread that logs while a host may set
// them: they are accessed atomically.

Global *fetchGlobals()
{
    Global *g = __atomic_load_n(&gGlobal, __ATOMIC_ACQUIRE);
    if (!g && SystemI::getGlobals(&g) != KWAV_OK)
        return nullptr;
    return g;
}

bool debugGlobalsKnown() { return __atomic_load_n(&gGlobal, __ATOMIC_ACQUIRE) != nullptr; }

bool debugLevel(unsigned int *level)
{
    Global *g = fetchGlobals();
    if (!g)
        return false;
    if (level)
        *level = __atomic_load_n(&g->mDebugLevel, __ATOMIC_RELAXED);
    return true;
}

bool setDebugLevel(unsigned int level)
{
    Global *g = fetchGlobals();
    if (!g)
        return false;
    Memory_SetDebugLevel(g, level); // the pools keep its memory bit
    return true;
}

unsigned int debugMode()
{
    Global *g = __atomic_load_n(&gGlobal, __ATOMIC_ACQUIRE);
    return g ? __atomic_load_n(&g->mDebugMode, __ATOMIC_RELAXED) : KWAV_LOG_MODE_DEBUGGER;
}

void setDebugMode(unsigned int mode)
{
    if (Global *g = __atomic_load_n(&gGlobal, __ATOMIC_ACQUIRE))
        __atomic_store_n(&g->mDebugMode, mode, __ATOMIC_RELAXED);
}

const unsigned int kDebugFileNameSize = KWAV_GLOBAL_LOGFILE_NAME_SIZE;

// Copies the log file name and takes the fresh flag (clearing it). Called
// under the log's lock.
bool debugFile(char *name, bool *fresh)
{
    Global *g = fetchGlobals();
    if (!g)
        return false;
    std::memcpy(name, g->mDebugFilename, kDebugFileNameSize);
    name[kDebugFileNameSize - 1] = 0;
    *fresh = g->mDebugFileFresh;
    g->mDebugFileFresh = false;
    return name[0] != 0;
}

void *debugCalloc(unsigned int size, const char *file, int line) { return Memory_Calloc(size, file, line); }

void debugFree(void *ptr, const char *file, int line) { Memory_Free(ptr, file, line); }

const unsigned int kMessageSize = 256;
const unsigned int kIndentSize = 64;
const unsigned int kLineSize = 256;
const unsigned int kSummarySize = 64;
const unsigned int kLinePad = 60;
const unsigned int kFlushPiece = 256;
const int          kFoldAfter = 5;
const int          kFoldLimit = 100;

struct LogState
{
    unsigned int previousTime = 0;
    char         lastMessage[kMessageSize] = {};
    int          repeatCount = 0;
    char        *ring = nullptr;
    unsigned int ringPosition = 0;
    unsigned int ringAllocated = 0;               // size the ring was allocated with
    unsigned int ringSize = KWAV_LOG_BUFFER_SIZE;  // size the next allocation takes
};

LogState gLog;

thread_local unsigned int tIndent = 0;
// Set while this thread allocates the ring: entries the pool raises meanwhile
// go to the standard destination instead of asking for the ring again.
thread_local bool tAllocatingRing = false;

class LogLock
{
public:
    LogLock()
    {
        if (KWAV_OS_CriticalSection_Create(&mLock, 1) == KWAV_OK)
            KWAV_OS_CriticalSection_Enter(mLock);
        else
            mLock = nullptr;
    }
    ~LogLock()
    {
        if (mLock)
            KWAV_OS_CriticalSection_Leave(mLock);
    }
    LogLock(const LogLock &) = delete;
    LogLock &operator=(const LogLock &) = delete;

private:
    KWAV_OS_CRITICALSECTION *mLock = nullptr;
};

bool passes(unsigned int flags, unsigned int level)
{
    if ((flags & level) == 0)
        return false;
    unsigned int fg = flags & KWAV_LOG_GROUPS;
    unsigned int lg = level & KWAV_LOG_GROUPS;
    return !(fg && lg && (fg & lg) == 0);
}

bool isRingMode(unsigned int mode) { return mode == KWAV_LOG_MODE_BUFFER || mode == KWAV_LOG_MODE_BUFFER_FILE; }

// Writes one finished text by the current mode.
void writeByMode(const char *text)
{
    unsigned int mode = debugMode();
    if (isRingMode(mode))
        Debug_AddToBuffer(text);
    else if (mode == KWAV_LOG_MODE_FILE)
        Debug_WriteFile(text);
    else
        KWAV_OS_Debug_OutputStr(text);
}

// Appends as much of text as still fits in a line of kLineSize - 1 characters.
void appendBounded(char *line, const char *text)
{
    size_t used = std::strlen(line);
    size_t room = kLineSize - 1 - used;
    size_t n = std::strlen(text);
    if (n > room)
        n = room;
    std::memcpy(line + used, text, n);
    line[used + n] = 0;
}

void buildLine(char *line, unsigned int level, const char *file, int sourceLine, const char *function,
               const char *indent, const char *message, unsigned int now, unsigned int previous)
{
    if (!file)
        file = "(null)";
    if (!function)
        function = "(null)";
    bool thread = level & KWAV_LOG_SHOW_THREAD;
    bool time = level & KWAV_LOG_SHOW_TIME;
    uint64_t tid = 0;
    if (thread)
        KWAV_OS_Thread_GetCurrentID(&tid);
    int nowMs = int(now);
    int delta = int(now - previous); // unsigned difference: right across a clock wrap

    char body[kLineSize];
    const char *prefix = (level & KWAV_LOG_SHOW_LINE) ? ":" : "KWAV:";
    if (thread && time)
        KWAV_String_Format(body, sizeof(body), "%s [THREADID %d] [%8d ms delta = %4d] %-30s : %s%s", prefix, int(tid),
                      nowMs, delta, function, indent, message);
    else if (thread)
        KWAV_String_Format(body, sizeof(body), "%s [THREADID %d] %-30s : %s%s", prefix, int(tid), function, indent,
                      message);
    else if (time)
        KWAV_String_Format(body, sizeof(body), "%s [%8d ms delta = %4d] %-30s : %s%s", prefix, nowMs, delta, function,
                      indent, message);
    else
        KWAV_String_Format(body, sizeof(body), "%s %-30s : %s%s", prefix, function, indent, message);

    line[0] = 0;
    if (level & KWAV_LOG_SHOW_LINE)
    {
        KWAV_String_Format(line, kLineSize, "%s(%d)", file, sourceLine);
        size_t n = std::strlen(line);
        while (n < kLinePad)
            line[n++] = ' ';
        line[n] = 0;
    }
    appendBounded(line, body);
}

// Folding: true when the entry is swallowed as a repeat. Writes the summary of
// the previous run of repeats before a different message.
bool foldRepeat(const char *message)
{
    if (std::strcmp(message, gLog.lastMessage) == 0 && gLog.repeatCount < kFoldLimit)
    {
        ++gLog.repeatCount;
        if (gLog.repeatCount > kFoldAfter)
            return true;
        return false;
    }
    if (gLog.repeatCount > kFoldAfter)
    {
        char summary[kSummarySize];
        KWAV_String_Format(summary, sizeof(summary), "KWAV: Last message repeated %d times\n", gLog.repeatCount);
        writeByMode(summary);
    }
    KWAV_String_Format(gLog.lastMessage, sizeof(gLog.lastMessage), "%s", message);
    gLog.repeatCount = 0;
    return false;
}

void copyIntoRing(const char *text)
{
    size_t len = std::strlen(text);
    // The ring may be smaller than a text: copy modulo its size, so only the
    // newest bytes survive and nothing is written past its end.
    while (len > 0)
    {
        size_t room = gLog.ringAllocated - gLog.ringPosition;
        size_t n = len < room ? len : room;
        std::memcpy(gLog.ring + gLog.ringPosition, text, n);
        gLog.ringPosition += unsigned(n);
        if (gLog.ringPosition >= gLog.ringAllocated)
            gLog.ringPosition = 0;
        text += n;
        len -= n;
    }
}

} // namespace

const unsigned int *Debug_LevelWord()
{
    Global *g = fetchGlobals();
    return g ? &g->mDebugLevel : nullptr;
}

bool Debug_Wants(unsigned int flags)
{
    unsigned int level;
    return debugLevel(&level) && passes(flags, level);
}

void Debug_Log(unsigned int flags, const char *file, int line, const char *function, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    Debug_LogV(flags, file, line, function, format, args);
    va_end(args);
}

void Debug_LogV(unsigned int flags, const char *file, int line, const char *function, const char *format,
                va_list args)
{
    unsigned int level;
    if (!debugLevel(&level) || !passes(flags, level))
        return;

    char message[kMessageSize];
    KWAV_String_FormatV(message, sizeof(message), format ? format : "", args);
    char indent[kIndentSize];
    unsigned int spaces = tIndent < kIndentSize ? tIndent : kIndentSize;
    KWAV_String_Format(indent, sizeof(indent), "%*s", int(spaces), "");

    LogLock lock;
    unsigned int now = 0;
    KWAV_OS_Time_GetMs(&now);
    if (gLog.previousTime == 0)
        gLog.previousTime = now;

    char text[kLineSize];
    buildLine(text, level, file, line, function, indent, message, now, gLog.previousTime);

    if ((level & KWAV_LOG_FOLD_REPEATS) && foldRepeat(message))
        return;
    writeByMode(text);
    gLog.previousTime = now;
}

void Debug_WriteFile(const char *text)
{
    if (!text)
        return;
    LogLock lock;
    char name[kDebugFileNameSize];
    bool fresh = false;
    if (!debugFile(name, &fresh))
        return;
    // A fresh log file is truncated by its first line and appended to later.
    std::FILE *f = std::fopen(name, fresh ? "w" : "a");
    if (!f)
        return;
    std::fputs(text, f);
    std::fflush(f);
    std::fclose(f);
}

void Debug_AddToBuffer(const char *text)
{
    if (!text)
        return;
    LogLock lock;
    if (!gLog.ring)
    {
        unsigned int mode = debugMode();
        if (tAllocatingRing)
        {
            if (mode == KWAV_LOG_MODE_BUFFER_FILE)
                Debug_WriteFile(text);
            else
                KWAV_OS_Debug_OutputStr(text);
            return;
        }
        unsigned int size = gLog.ringSize;
        tAllocatingRing = true;
        char *ring = static_cast<char *>(debugCalloc(size, "kwav_debug", 201));
        tAllocatingRing = false;
        if (!ring)
        {
            setDebugMode(mode == KWAV_LOG_MODE_BUFFER_FILE ? KWAV_LOG_MODE_FILE : KWAV_LOG_MODE_DEBUGGER);
            Debug_Log(KWAV_LOG_ERROR, "kwav_debug", 212, "Debug_AddToBuffer",
                      "!!! ERROR TRYING TO ALLOCATE DEBUG LOG BUFFER OF %d BYTES.  REVERTING TO STANDARD LOG MODE\n",
                      int(size));
            return;
        }
        gLog.ring = ring;
        gLog.ringAllocated = size;
        gLog.ringPosition = 0;
    }
    copyIntoRing(text);
}

void Debug_FlushBuffer()
{
    LogLock lock;
    if (!gLog.ring)
        return;
    bool toFile = debugMode() == KWAV_LOG_MODE_BUFFER_FILE;
    unsigned int position = gLog.ringPosition;
    unsigned int remaining = gLog.ringAllocated;
    // Oldest byte first: from the write position to the end, then from the
    // start, in pieces that never cross the end.
    while (remaining > 0)
    {
        unsigned int n = gLog.ringAllocated - position;
        if (n > kFlushPiece)
            n = kFlushPiece;
        if (n > remaining)
            n = remaining;
        char piece[kFlushPiece + 1] = {};
        std::memcpy(piece, gLog.ring + position, n);
        if (piece[0])
        {
            if (toFile)
                Debug_WriteFile(piece);
            else
                KWAV_OS_Debug_OutputStr(piece);
        }
        position += n;
        if (position >= gLog.ringAllocated)
            position = 0;
        remaining -= n;
    }
    std::memset(gLog.ring, 0, gLog.ringAllocated);
    gLog.ringPosition = 0;
}

unsigned int Debug_GetIndent() { return tIndent; }

void Debug_SetIndent(unsigned int indent) { tIndent = indent; }

void Debug_AddIndent(int delta)
{
    if (delta < 0 && unsigned(-delta) > tIndent)
        tIndent = 0;
    else
        tIndent += unsigned(delta);
}

void Debug_ResetState()
{
    char *ring;
    {
        LogLock lock;
        ring = gLog.ring;
        gLog.ring = nullptr;
        gLog.ringAllocated = 0;
        gLog.ringPosition = 0;
        gLog.previousTime = 0;
        gLog.lastMessage[0] = 0;
        gLog.repeatCount = 0;
    }
    tIndent = 0;
    if (ring)
    {
        tAllocatingRing = true; // the pool's own entries must not build a new ring
        debugFree(ring, "kwav_debug", __LINE__);
        tAllocatingRing = false;
    }
}

const char *Debug_GetBuffer(unsigned int *size, unsigned int *position)
{
    LogLock lock;
    if (size)
        *size = gLog.ringAllocated;
    if (position)
        *position = gLog.ringPosition;
    return gLog.ring;
}

namespace
{
KWAV_RESULT setRingSize(unsigned int size)
{
    LogLock lock;
    if (size)
        gLog.ringSize = size;
    return KWAV_OK;
}
} // namespace

} // namespace KWAV

extern "C" KWAV_RESULT KWAV_Debug_SetLevel(unsigned int level)
{
    return KWAV::setDebugLevel(level) ? KWAV_OK : KWAV_ERR_MISSING_OBJECT;
}

extern "C" KWAV_RESULT KWAV_Debug_GetLevel(unsigned int *level)
{
    if (!level)
        return KWAV_ERR_BAD_ARGUMENT;
    return KWAV::debugLevel(level) ? KWAV_OK : KWAV_ERR_MISSING_OBJECT;
}

extern "C" KWAV_RESULT KWAV_Debug_SetMode(unsigned int mode, unsigned int buffersize)
{
    // Only once the global block is known: setting the mode never creates it.
    if (!KWAV::debugGlobalsKnown())
        return KWAV_ERR_MISSING_OBJECT;
    KWAV::setDebugMode(mode);
    return KWAV::setRingSize(buffersize);
}

extern "C" KWAV_RESULT KWAV_Debug_GetMode(unsigned int *mode)
{
    if (!mode)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!KWAV::debugLevel(nullptr))
        return KWAV_ERR_MISSING_OBJECT;
    *mode = KWAV::debugMode();
    return KWAV_OK;
}
