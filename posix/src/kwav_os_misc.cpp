// The POSIX operating-system layer: heap, files, debugger output, clocks,
// sleep, threads, recursive locks, semaphores, dynamic libraries and the
// device-count check. Each function maps one request onto the system and
// turns failures into result codes.
#include "kwav_os.h"
#include "kwav_os_heap.h"
#include "kwav_os_lock.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <new>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kwav_debug.h"
#include "kwav_memory.h"

// Gives the rest of the library its system services behind opaque handles: a file is its widened
// descriptor, a thread or semaphore is a record allocated here, and each has to be given back
// through its matching close or free. Functions that hand out a handle clear it before the work
// starts, so a failure leaves no stale one. Debugger output, the clocks and sleep first look for
// an installed replacement and otherwise use the system. Locks and semaphores take their memory
// from the pool, except for one static lock; thread records come from the C heap.
#define KWAV_SOURCE "kwav_os_misc"

namespace
{

// ---- Memory pool ------------------------------------------------------------

void *poolAlloc(unsigned int size, int line, unsigned int memtype)
{
    return KWAV::Memory_Alloc(size, KWAV_SOURCE, line, memtype);
}

void poolFree(void *ptr, int line) { KWAV::Memory_Free(ptr, KWAV_SOURCE, line); }

// ---- Names -------------------------------------------------------------

const unsigned int kMaxPath = PATH_MAX;

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. False when the result
// does not fit.
bool utf16ToUtf8(const char16_t *in, char *out, unsigned int size)
{
    unsigned int o = 0;
    for (unsigned int i = 0; in[i]; ++i)
    {
        uint32_t c = in[i];
        // in[i] is not 0 here, so in[i + 1] is at worst the terminator, which fails the range
        // test: a high surrogate at the end of the text is never paired with anything beyond it.
        if (c >= 0xD800 && c <= 0xDBFF && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF)
        {
            // Each half carries 10 bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra step over the low half keeps it from being read again as an unpaired one.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        }
        else if (c >= 0xD800 && c <= 0xDFFF)
        {
            c = 0xFFFD;
        }
        char buf[4];
        unsigned int n;
        if (c < 0x80)          { buf[0] = char(c); n = 1; }
        else if (c < 0x800)    { buf[0] = char(0xC0 | (c >> 6)); buf[1] = char(0x80 | (c & 0x3F)); n = 2; }
        else if (c < 0x10000)  { buf[0] = char(0xE0 | (c >> 12)); buf[1] = char(0x80 | ((c >> 6) & 0x3F));
                                 buf[2] = char(0x80 | (c & 0x3F)); n = 3; }
        else                   { buf[0] = char(0xF0 | (c >> 18)); buf[1] = char(0x80 | ((c >> 12) & 0x3F));
                                 buf[2] = char(0x80 | ((c >> 6) & 0x3F)); buf[3] = char(0x80 | (c & 0x3F)); n = 4; }
        // Equality fails too, which keeps one byte for the terminator: three bytes fit a buffer of
        // 4 but not one of 3. After a failure out is not terminated and must not be used.
        if (o + n >= size)
            return false;
        std::memcpy(out + o, buf, n);
        o += n;
    }
    out[o] = 0;
    return true;
}

// The handle is the descriptor widened; all ones means invalid, so that
// descriptor 0 stays usable.
KWAV_OS_FILE fdToHandle(int fd) { return reinterpret_cast<KWAV_OS_FILE>(static_cast<uintptr_t>(fd)); }

bool handleToFd(KWAV_OS_FILE handle, int *fd)
{
    // Values above INT_MAX cannot have come from a descriptor; narrowing them could hit some other
    // open file.
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    if (handle == KWAV_OS_INVALID_HANDLE || v > uintptr_t(INT_MAX))
        return false;
    *fd = int(v);
    return true;
}

// ---- Replaceable services -----------------------------------------------------

// A function and its user data that a host or test installs in place of a
// system service; null means the system's own.
template <typename Fn> class Hook
{
public:
    void set(Fn fn, void *data)
    {
        // The data goes in before the function, and the release store pairs with the acquire load
        // in get: a reader that sees the new function also sees the data stored ahead of it. The
        // other order could hand a new function stale data.
        mData.store(data, std::memory_order_relaxed);
        mFn.store(fn, std::memory_order_release);
    }
    Fn get(void **data) const
    {
        // The function has to be loaded before the data; the acquire is what makes the data read
        // afterwards at least as new as the function.
        Fn fn = mFn.load(std::memory_order_acquire);
        *data = mData.load(std::memory_order_relaxed);
        return fn;
    }

private:
    std::atomic<Fn>     mFn{nullptr};
    std::atomic<void *> mData{nullptr};
};

Hook<KWAV_OS_DEBUGOUTPUT> gDebugSink;
Hook<KWAV_OS_MSCLOCK>     gMsClock;
Hook<KWAV_OS_USCLOCK>     gUsClock;
Hook<KWAV_OS_SLEEP>       gSleep;

// ---- Debugger output ------------------------------------------------------

void writeAll(int fd, const char *text, size_t len)
{
    // A write may take only part of the text, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other error ends the output without a sign to the caller.
    while (len > 0)
    {
        ssize_t n = ::write(fd, text, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        len -= size_t(n);
    }
}

// ---- Clocks -----------------------------------------------------------------


uint64_t monotonicNs()
{
    // Counts from an unspecified start and does not jump when the wall clock is set, so only
    // differences between two readings mean anything.
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// ---- Threads --------------------------------------------------------------

struct ThreadRec
{
    // Made by KWAV_OS_Thread_Create and freed by KWAV_OS_Thread_Close; the public thread handle is
    // a pointer to it.
    pthread_t          thread;
    KWAV_OS_THREADFUNC func;
    void              *arg;
    int                level;
    char               name[16]; // shown by debuggers; the system keeps 15 characters
};

void applyPriority(int level)
{
    int delta = KWAV_OS_Thread_LevelToNice(level);
    if (delta == 0)
        return;
    // Nice values are per thread on Linux; the new thread starts with its
    // creator's. Raising needs privileges, so failures are ignored.
    errno = 0;
    // -1 is also a valid nice value, so only errno, cleared just before, tells a failure from an
    // answer.
    int base = getpriority(PRIO_PROCESS, 0);
    if (base == -1 && errno != 0)
        return;
    // The level shifts the inherited value instead of replacing it: level 15 (-20) on a base of 5
    // gives -15, while on a base of -5 it gives -25, which is cut to -20.
    int target = base + delta;
    if (target < -20) target = -20;
    if (target > 19)  target = 19;
    (void)setpriority(PRIO_PROCESS, 0, target);
}

void *threadEntry(void *p)
{
    // The name and priority are set on the new thread itself, before the caller's function runs.
    // The record is not touched once that function has been called, because the function may close
    // its own thread, which frees the record.
    ThreadRec *rec = static_cast<ThreadRec *>(p);
    if (rec->name[0])
        pthread_setname_np(pthread_self(), rec->name);
    applyPriority(rec->level);
    rec->func(rec->arg);
    return nullptr;
}

// ---- Semaphores -------------------------------------------------------------

} // namespace

struct KWAV_OS_SEMAPHORE_REC
{
    pthread_mutex_t mutex;
    pthread_cond_t  cond;
    // Signals not yet used up by a wait, from 0 to KWAV_OS_SEMAPHORE_MAX; read and changed only
    // under the mutex.
    int             count;
};

namespace
{

// Both the null and the all-ones handle count as no semaphore.
bool badSemaphore(KWAV_OS_SEMAPHORE s) { return !s || (void *)s == KWAV_OS_INVALID_HANDLE; }

// ---- Device count -------------------------------------------------------------

pthread_mutex_t              gDeviceLock = PTHREAD_MUTEX_INITIALIZER;
KWAV_OS_DEVICECOUNT          gDeviceSource = nullptr;
void                        *gDeviceData = nullptr;
// The count seen by the last check; all ones means no check has been made since the source was
// set. gDeviceLock guards this and the two variables above.
unsigned int                 gDeviceCount = 0xFFFFFFFFu;

} // namespace

// ============================================================================
// Heap

void *KWAV_OS_Memory_Alloc(unsigned int size, unsigned int memtype) { return KWAV::OsHeap::alloc(size, memtype); }

void *KWAV_OS_Memory_Realloc(void *ptr, unsigned int size, unsigned int memtype)
{
    // As with the C function, a null ptr allocates afresh, and when an enlargement fails the old
    // block stays valid and still belongs to the caller.
    return KWAV::OsHeap::realloc(ptr, size, memtype);
}

void KWAV_OS_Memory_Free(void *ptr, unsigned int memtype) { KWAV::OsHeap::free(ptr, memtype); }

// ============================================================================
// Names

KWAV_RESULT KWAV_OS_FixPath(const char *name, char *out, unsigned int size)
{
    if (!name || !out || size == 0)
        return KWAV_ERR_BAD_ARGUMENT;
    unsigned int i = 0;
    for (; name[i]; ++i)
    {
        // Room for the terminator is checked before each character: with a size of 4, "abc" fits,
        // while "abcd" leaves "abc" in out and answers KWAV_ERR_BAD_DATA. A cut path could name
        // another file, so callers must not use out after a failure.
        if (i + 1 >= size)
        {
            out[i] = 0;
            return KWAV_ERR_BAD_DATA;
        }
        out[i] = name[i] == '\\' ? '/' : name[i];
    }
    out[i] = 0;
    return KWAV_OK;
}

// ============================================================================
// Files

KWAV_RESULT KWAV_OS_File_Open(const void *name, const char *, int unicode, unsigned int *filesize,
                              KWAV_OS_FILE *handle)
{
    if (!handle)
        return KWAV_ERR_BAD_ARGUMENT;
    *handle = KWAV_OS_INVALID_HANDLE;
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;

    char path[kMaxPath];
    char narrow[kMaxPath];
    const char *source = static_cast<const char *>(name);
    if (unicode)
    {
        // A name that does not fit the buffer is reported as not found, like an overlong 8-bit one
        // below.
        if (!utf16ToUtf8(static_cast<const char16_t *>(name), narrow, sizeof(narrow)))
            return KWAV_ERR_NOT_FOUND;
        source = narrow;
    }
    if (KWAV_OS_FixPath(source, path, sizeof(path)) != KWAV_OK)
        return KWAV_ERR_NOT_FOUND; // longer than any path the system can name

    // Opened without blocking, so that a named pipe in place of a data file
    // cannot hang the caller; only regular files are kept.
    int fd;
    do
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);

    // errno is copied at once, since the later close may overwrite it; from here on error alone
    // decides the result.
    int error = fd < 0 ? errno : 0;
    struct stat st;
    // The checks use the open descriptor, not the path, so they describe the very file that will
    // be read even if the name is changed meanwhile. The last one switches blocking back on, so
    // that reads behave normally.
    if (fd >= 0)
    {
        if (fstat(fd, &st) != 0)
            error = errno;
        else if (S_ISDIR(st.st_mode))
            error = EISDIR; // a directory holds no data to read
        else if (!S_ISREG(st.st_mode))
            error = EINVAL; // pipes, sockets and devices are not files of data
        else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
            error = errno;
        if (error)
        {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
    {
        // Only a path that leads nowhere counts as not found, and it is not logged. Other causes,
        // such as missing permission or a directory, are logged and answered as bad data.
        if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG)
            return KWAV_ERR_NOT_FOUND;
        KWAV_LOG(KWAV_LOG_ERROR, "KWAV_OS_File_Open", "GEtLastError = %08x (filename = %s)\n",
                 unsigned(error), path);
        return KWAV_ERR_BAD_DATA;
    }
    // Sizes and positions of files are 32 bits wide: a larger file would be
    // read as its size less a multiple of 4 GiB (and a size of all ones
    // stands for a length not known).
    if (static_cast<uint64_t>(st.st_size) >= 0xFFFFFFFFull)
    {
        KWAV_LOG(KWAV_LOG_ERROR, "KWAV_OS_File_Open", "%s is too large to read (%llu bytes; 4 GiB - 2 at most)\n",
                 path, static_cast<unsigned long long>(st.st_size));
        ::close(fd);
        return KWAV_ERR_LIMIT_REACHED;
    }
    if (filesize)
        *filesize = static_cast<unsigned int>(st.st_size);
    *handle = fdToHandle(fd);
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_File_Close(KWAV_OS_FILE handle)
{
    int fd;
    if (!handleToFd(handle, &fd))
    {
        KWAV_LOG(KWAV_LOG_ERROR, "KWAV_OS_File_Close", "closing invalid handle\n");
        return KWAV_ERR_BAD_DATA;
    }
    // close() is not retried on EINTR: the descriptor is gone either way.
    if (::close(fd) != 0 && errno == EBADF)
        return KWAV_ERR_BAD_DATA;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_File_Read(KWAV_OS_FILE handle, void *buffer, unsigned int size, unsigned int *bytesread)
{
    if (bytesread)
        *bytesread = 0;
    int fd;
    if (!handleToFd(handle, &fd))
        return KWAV_ERR_BAD_DATA;
    if (!buffer && size > 0)
        return KWAV_ERR_BAD_ARGUMENT;

    unsigned int total = 0;
    char *out = static_cast<char *>(buffer);
    // read may return less than was asked for, so the loop collects until size is reached or the
    // file ends. Asking for 16 bytes of a 10-byte file reads 10, then 0, and answers
    // KWAV_ERR_END_OF_FILE with bytesread 10; those 10 bytes are valid. A size of 0 succeeds
    // without touching the buffer.
    while (total < size)
    {
        ssize_t n = ::read(fd, out + total, size - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            if (bytesread)
                *bytesread = total;
            return KWAV_ERR_BAD_DATA;
        }
        if (n == 0)
            break;
        total += unsigned(n);
    }
    if (bytesread)
        *bytesread = total;
    return total == size ? KWAV_OK : KWAV_ERR_END_OF_FILE;
}

KWAV_RESULT KWAV_OS_File_Seek(KWAV_OS_FILE handle, unsigned int position)
{
    int fd;
    if (!handleToFd(handle, &fd))
        return KWAV_ERR_BAD_DATA;
    // A position past the end of the file is accepted here; the next read then finds no bytes and
    // answers KWAV_ERR_END_OF_FILE.
    if (::lseek(fd, off_t(position), SEEK_SET) == off_t(-1))
        return KWAV_ERR_BAD_DATA;
    return KWAV_OK;
}

// Reads finish within KWAV_OS_File_Read, so no request is left pending that could be cancelled.
KWAV_RESULT KWAV_OS_File_Cancel(KWAV_OS_FILE) { return KWAV_OK; }

// ============================================================================
// Debugger output

void KWAV_OS_Debug_SetOutput(KWAV_OS_DEBUGOUTPUT sink, void *userdata) { gDebugSink.set(sink, userdata); }

KWAV_RESULT KWAV_OS_Debug_OutputStr(const char *text)
{
    if (!text)
        return KWAV_ERR_BAD_ARGUMENT;
    void *data;
    // The sink replaces stderr entirely. It runs on the calling thread, and text is only lent to
    // it for the call unless the caller keeps it longer.
    if (KWAV_OS_DEBUGOUTPUT sink = gDebugSink.get(&data))
        sink(text, data);
    else
        writeAll(STDERR_FILENO, text, std::strlen(text));
    return KWAV_OK;
}

// ============================================================================
// Clocks

void KWAV_OS_Time_SetMsClock(KWAV_OS_MSCLOCK clock, void *userdata) { gMsClock.set(clock, userdata); }

KWAV_RESULT KWAV_OS_Time_GetMs(unsigned int *ms)
{
    if (!ms)
        return KWAV_ERR_BAD_ARGUMENT;
    void *data;
    // The 32-bit result wraps to 0 after about 49.7 days of clock time, so intervals have to be
    // taken as unsigned differences: from 0xFFFFFFF0 to 0x10 is 0x20, or 32 ms.
    if (KWAV_OS_MSCLOCK clock = gMsClock.get(&data))
        *ms = clock(data);
    else
        *ms = static_cast<unsigned int>(monotonicNs() / 1000000ull);
    return KWAV_OK;
}

void KWAV_OS_Time_SetUsClock(KWAV_OS_USCLOCK clock, void *userdata) { gUsClock.set(clock, userdata); }

KWAV_RESULT KWAV_OS_Time_GetUs(unsigned int *us)
{
    if (!us)
        return KWAV_ERR_BAD_ARGUMENT;
    void *data;
    // In microseconds the 32 bits wrap after about 71.6 minutes; longer intervals cannot be
    // measured with this clock.
    if (KWAV_OS_USCLOCK clock = gUsClock.get(&data))
        *us = clock(data);
    else
        *us = static_cast<unsigned int>(monotonicNs() / 1000ull);
    return KWAV_OK;
}

void KWAV_OS_Time_SetSleep(KWAV_OS_SLEEP sleep, void *userdata) { gSleep.set(sleep, userdata); }

KWAV_RESULT KWAV_OS_Time_Sleep(unsigned int ms)
{
    void *data;
    if (KWAV_OS_SLEEP sleep = gSleep.get(&data))
    {
        sleep(ms, data);
        return KWAV_OK;
    }
    // The nanosecond part must stay below one second, hence the split: 1500 ms becomes 1 s and
    // 500000000 ns.
    timespec req{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    timespec rem;
    // A signal ends the sleep early and leaves the remaining time in rem; going on with that keeps
    // the total from starting over.
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
    return KWAV_OK;
}

// ============================================================================
// Threads

KWAV_RESULT KWAV_OS_Thread_GetCurrentID(uint64_t *id)
{
    if (!id)
        return KWAV_ERR_BAD_ARGUMENT;
    *id = static_cast<uint64_t>(gettid());
    return KWAV_OK;
}

int KWAV_OS_Thread_MapPriority(int priority)
{
    // Public priorities run from -2 to 3 and only the highest changes its number, to 15. Anything
    // outside the range is treated as 0, normal.
    switch (priority)
    {
    case -2: return -2;
    case -1: return -1;
    case 1:  return 1;
    case 2:  return 2;
    case 3:  return 15;
    default: return 0;
    }
}

int KWAV_OS_Thread_LevelToNice(int level)
{
    // Takes the levels made by KWAV_OS_Thread_MapPriority, not public priorities: a 3 passed here
    // directly would give 0 instead of -20. A lower nice value means more processor time.
    switch (level)
    {
    case -2: return 10;
    case -1: return 5;
    case 1:  return -5;
    case 2:  return -10;
    case 15: return -20;
    default: return 0;
    }
}

KWAV_RESULT KWAV_OS_Thread_Create(const char *name, KWAV_OS_THREADFUNC func, void *arg, int priority, void *,
                                  unsigned int stacksize, KWAV_OS_THREAD *handle)
{
    if (!handle)
        return KWAV_ERR_BAD_ARGUMENT;
    *handle = nullptr;
    if (!func)
        return KWAV_ERR_BAD_ARGUMENT;

    // The zeroed record leaves the name empty when none is given, and threadEntry then keeps the
    // inherited thread name.
    ThreadRec *rec = static_cast<ThreadRec *>(std::calloc(1, sizeof(ThreadRec)));
    if (!rec)
        return KWAV_ERR_OUT_OF_MEMORY;
    rec->func = func;
    rec->arg = arg;
    rec->level = KWAV_OS_Thread_MapPriority(priority);
    if (name)
        std::snprintf(rec->name, sizeof(rec->name), "%.15s", name);

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
    {
        std::free(rec);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    if (stacksize > 0)
    {
        // A stack of a few kilobytes cannot hold the log's buffers; round up
        // to whole pages above a floor.
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t want = stacksize < KWAV_OS_THREAD_MIN_STACK ? KWAV_OS_THREAD_MIN_STACK : stacksize;
        // Rounds up to a multiple of the page size: with pages of 4096 bytes, 70000 becomes 18
        // pages, or 73728. A stacksize of 0 skips all this and leaves the system's default.
        want = (want + page - 1) / page * page;
        pthread_attr_setstacksize(&attr, want);
    }
    int r = pthread_create(&rec->thread, &attr, threadEntry, rec);
    pthread_attr_destroy(&attr);
    // On failure no thread has started, so the record is still owned here. After success it has to
    // live until KWAV_OS_Thread_Close.
    if (r != 0)
    {
        std::free(rec);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    *handle = rec;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Thread_Close(KWAV_OS_THREAD handle)
{
    if (!handle || handle == KWAV_OS_INVALID_HANDLE)
        return KWAV_ERR_BAD_ARGUMENT;
    // Unless the thread closes itself, this blocks until its function returns, so the caller has
    // to make it finish first and must not hold a lock it needs. The handle is dead afterwards; a
    // thread may be closed only once.
    ThreadRec *rec = static_cast<ThreadRec *>(handle);
    if (pthread_equal(rec->thread, pthread_self()))
        pthread_detach(rec->thread); // a thread closing itself cannot wait for itself
    else
        pthread_join(rec->thread, nullptr);
    std::free(rec);
    return KWAV_OK;
}

// ============================================================================
// Recursive locks

namespace
{

// The static lock lives for the whole process: built once on first use and
// never destroyed, so pools and the log can take it even during exit.
KWAV_OS_CRITICALSECTION *staticLock()
{
    // The language runs this initialiser once even when several threads arrive together, so they
    // all get the same lock.
    static KWAV_OS_CRITICALSECTION *lock = [] {
        static KWAV_OS_CRITICALSECTION m;
        return &m;
    }();
    return lock;
}

} // namespace

KWAV_RESULT KWAV_OS_CriticalSection_Create(KWAV_OS_CRITICALSECTION **crit, int memorycrit)
{
    if (!crit)
        return KWAV_ERR_BAD_ARGUMENT;
    // The static lock is handed out without asking the pool, whose own allocations run under a
    // lock. Every caller that sets memorycrit shares this one.
    if (memorycrit)
    {
        *crit = staticLock();
        return KWAV_OK;
    }
    *crit = nullptr;
    void *mem = poolAlloc(sizeof(KWAV_OS_CRITICALSECTION), 468, KWAV_OS_MEMTYPE_LOCK);
    if (!mem)
        return KWAV_ERR_OUT_OF_MEMORY;
    *crit = new (mem) KWAV_OS_CRITICALSECTION();
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_CriticalSection_Free(KWAV_OS_CRITICALSECTION *crit, int memorycrit)
{
    if (!crit)
        return KWAV_ERR_BAD_ARGUMENT;
    // The static lock is shared by every pool and the log for the life of
    // the process: freeing it is a no-op.
    if (memorycrit || crit == staticLock())
        return KWAV_OK;
    // No thread may hold the lock or wait for it any more, since its memory goes back to the pool.
    crit->~KWAV_OS_CRITICALSECTION();
    poolFree(crit, 505);
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_CriticalSection_Enter(KWAV_OS_CRITICALSECTION *crit)
{
    if (!crit)
        return KWAV_ERR_BAD_ARGUMENT;
    // The holder may enter again without blocking; each enter then needs its own leave.
    KWAV::OsLock::enter(crit);
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_CriticalSection_Leave(KWAV_OS_CRITICALSECTION *crit)
{
    if (!crit)
        return KWAV_ERR_BAD_ARGUMENT;
    // Only the holder may call this. After two enters depth is 1: the first leave brings it to 0
    // and the second frees the lock and wakes a sleeper if one is marked.
    KWAV::OsLock::leave(crit);
    return KWAV_OK;
}

// ============================================================================
// Semaphores

KWAV_RESULT KWAV_OS_Semaphore_Create(KWAV_OS_SEMAPHORE *semaphore)
{
    if (!semaphore)
        return KWAV_ERR_BAD_ARGUMENT;
    *semaphore = nullptr;
    void *mem = poolAlloc(sizeof(KWAV_OS_SEMAPHORE_REC), __LINE__, 0);
    if (!mem)
        return KWAV_ERR_OUT_OF_MEMORY;
    KWAV_OS_SEMAPHORE s = static_cast<KWAV_OS_SEMAPHORE>(mem);
    // The count starts at 0, so the first wait blocks until someone signals. The pool's memory is
    // raw here, and each field is set up by hand.
    s->count = 0;
    if (pthread_mutex_init(&s->mutex, nullptr) != 0)
    {
        poolFree(mem, __LINE__);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int r = pthread_cond_init(&s->cond, &attr);
    pthread_condattr_destroy(&attr);
    // Undoes the steps in reverse; *semaphore is still null, so the caller never sees the
    // half-built record.
    if (r != 0)
    {
        pthread_mutex_destroy(&s->mutex);
        poolFree(mem, __LINE__);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    *semaphore = s;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Semaphore_Free(KWAV_OS_SEMAPHORE semaphore)
{
    if (badSemaphore(semaphore))
        return KWAV_ERR_BAD_ARGUMENT;
    // No thread may be waiting or about to signal: both touch the record, which is gone after
    // this.
    pthread_cond_destroy(&semaphore->cond);
    pthread_mutex_destroy(&semaphore->mutex);
    poolFree(semaphore, __LINE__);
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Semaphore_Wait(KWAV_OS_SEMAPHORE semaphore)
{
    if (badSemaphore(semaphore))
        return KWAV_ERR_BAD_ARGUMENT;
    pthread_mutex_lock(&semaphore->mutex);
    // Tested in a loop because a wait can end without a signal, and because another thread may
    // have used up the count before this one gets the mutex back.
    while (semaphore->count < 1)
        pthread_cond_wait(&semaphore->cond, &semaphore->mutex);
    --semaphore->count;
    pthread_mutex_unlock(&semaphore->mutex);
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Semaphore_Signal(KWAV_OS_SEMAPHORE semaphore, int)
{
    if (badSemaphore(semaphore))
        return KWAV_ERR_BAD_ARGUMENT;
    pthread_mutex_lock(&semaphore->mutex);
    // Signals are remembered, so one sent before the wait is not lost. At the maximum a further
    // signal is dropped, yet the result is still KWAV_OK. One signal raises the count by one and
    // so wakes one waiter.
    if (semaphore->count < KWAV_OS_SEMAPHORE_MAX)
    {
        ++semaphore->count;
        pthread_cond_signal(&semaphore->cond);
    }
    pthread_mutex_unlock(&semaphore->mutex);
    return KWAV_OK;
}

// ============================================================================
// Dynamic libraries

KWAV_RESULT KWAV_OS_Library_Load(const char *name, KWAV_OS_LIBRARY *handle)
{
    if (!name || !handle)
        return KWAV_ERR_BAD_ARGUMENT;
    *handle = nullptr;
    char path[kMaxPath];
    if (KWAV_OS_FixPath(name, path, sizeof(path)) != KWAV_OK)
        return KWAV_ERR_NOT_FOUND;
    // RTLD_NOW resolves the library's functions at once, so a missing one fails here and not at
    // its first call. Every failure, a missing dependency included, is answered as not found.
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return KWAV_ERR_NOT_FOUND;
    *handle = lib;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Library_GetProcAddress(KWAV_OS_LIBRARY handle, const char *name, void **function)
{
    if (!handle || !function)
        return KWAV_ERR_BAD_ARGUMENT;
    *function = nullptr;
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    dlerror();
    void *f = dlsym(handle, name);
    // A null address counts as a failure, even for a symbol that exists with that value.
    if (!f)
        return KWAV_ERR_BAD_DATA;
    *function = f;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Library_Free(KWAV_OS_LIBRARY handle)
{
    if (!handle)
        return KWAV_ERR_BAD_ARGUMENT;
    // The loader counts references: a library loaded twice stays until it is freed twice. Function
    // pointers taken from it must not be used once it is unloaded.
    return dlclose(handle) == 0 ? KWAV_OK : KWAV_ERR_BAD_ARGUMENT;
}

// ============================================================================
// Output device list

void KWAV_OS_SetDeviceCountSource(KWAV_OS_DEVICECOUNT source, void *userdata)
{
    pthread_mutex_lock(&gDeviceLock);
    gDeviceSource = source;
    gDeviceData = userdata;
    // A count from the old source says nothing about the new one, so the next check only records
    // its count and reports no change.
    gDeviceCount = 0xFFFFFFFFu;
    pthread_mutex_unlock(&gDeviceLock);
}

KWAV_RESULT KWAV_OS_CheckDriverList(bool *changed)
{
    if (!changed)
        return KWAV_ERR_BAD_ARGUMENT;
    pthread_mutex_lock(&gDeviceLock);
    // The source is called with gDeviceLock held and must not call back into this function or
    // KWAV_OS_SetDeviceCountSource, which would wait for the same lock. Successive counts of 2, 3
    // and 3 after a new source answer false, true and false. Without a source the count is 0.
    unsigned int count = gDeviceSource ? gDeviceSource(gDeviceData) : 0;
    *changed = count != gDeviceCount && gDeviceCount != 0xFFFFFFFFu;
    gDeviceCount = count;
    pthread_mutex_unlock(&gDeviceLock);
    return KWAV_OK;
}
