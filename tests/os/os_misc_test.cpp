// Clocks, sleep, threads, locks, semaphores, libraries, the device list and
// the debugger output of the OS layer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "kwav_os.h"
#include "os_capture.h"

namespace
{

// ---- Clocks and sleep --------------------------------------------------------

struct FakeClock
{
    // Readings handed out in order, one for each call, so the list must hold at least as many
    // values as the test makes reads.
    std::vector<unsigned int> values;
    // Index of the next reading, and so also the number of reads made so far.
    size_t                    next = 0;
    static unsigned int read(void *self)
    {
        FakeClock *c = static_cast<FakeClock *>(self);
        return c->values[c->next++];
    }
};

TEST(OsClock, InstalledClocksAreWhatEveryoneReadsAndWrapUnsigned)
{
    for (int micro = 0; micro < 2; ++micro)
    {
        // The readings lie 16 ticks before the 32-bit wrap, one tick before it, and 5 ticks after
        // it.
        FakeClock fake{{0xFFFFFFF0u, 0xFFFFFFFFu, 5u}};
        if (micro)
            KWAV_OS_Time_SetUsClock(&FakeClock::read, &fake);
        else
            KWAV_OS_Time_SetMsClock(&FakeClock::read, &fake);
        auto get = micro ? KWAV_OS_Time_GetUs : KWAV_OS_Time_GetMs;
        unsigned int a = 0, b = 0, c = 0;
        EXPECT_EQ(get(&a), KWAV_OK);
        EXPECT_EQ(get(&b), KWAV_OK);
        EXPECT_EQ(get(&c), KWAV_OK);
        // The installed pointer refers to a local that dies at the end of this round, so the fake
        // has to be removed here; the tests that follow read the real clocks.
        KWAV_OS_Time_SetUsClock(nullptr, nullptr);
        KWAV_OS_Time_SetMsClock(nullptr, nullptr);
        EXPECT_EQ(a, 0xFFFFFFF0u);
        EXPECT_EQ(b, 0xFFFFFFFFu);
        EXPECT_EQ(c, 5u);
        // 5 - 0xFFFFFFF0 is 5 + 16 = 21 modulo 2^32, so a caller that subtracts unsigned values
        // needs no special case for the wrap.
        EXPECT_EQ(c - a, 21u); // elapsed time across the wrap
        // Three calls made three reads: each get asks the installed clock exactly once.
        EXPECT_EQ(fake.next, 3u);
    }
}

TEST(OsClock, MonotonicClocksAndSleep)
{
    unsigned int ms0, ms1, us0, us1;
    ASSERT_EQ(KWAV_OS_Time_GetMs(&ms0), KWAV_OK);
    ASSERT_EQ(KWAV_OS_Time_GetUs(&us0), KWAV_OK);
    ASSERT_EQ(KWAV_OS_Time_Sleep(20), KWAV_OK);
    ASSERT_EQ(KWAV_OS_Time_GetMs(&ms1), KWAV_OK);
    ASSERT_EQ(KWAV_OS_Time_GetUs(&us1), KWAV_OK);
    // A sleep never ends early; the clocks are monotonic (unsigned deltas).
    EXPECT_GE(ms1 - ms0, 20u);
    EXPECT_GE(us1 - us0, 20000u);
    // A clock that ran backwards would pass the lower bound, since a difference of -1 is
    // 0xFFFFFFFF unsigned. The upper bound catches that.
    EXPECT_LT(ms1 - ms0, 0x80000000u);
    EXPECT_EQ(KWAV_OS_Time_GetMs(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_Time_GetUs(nullptr), KWAV_ERR_BAD_ARGUMENT);
}

TEST(OsClock, InstalledSleepReplacesTheRealOne)
{
    struct Record { unsigned int total = 0; int calls = 0; } rec;
    // A lambda without captures converts to a plain function pointer, so the record has to travel
    // through the context argument.
    KWAV_OS_Time_SetSleep([](unsigned int ms, void *r) {
        static_cast<Record *>(r)->total += ms;
        static_cast<Record *>(r)->calls++;
    }, &rec);
    unsigned int us0, us1;
    KWAV_OS_Time_GetUs(&us0);
    // 100000 ms would be 100 s if it were really slept; the limit below is 50 s, far from both
    // outcomes.
    EXPECT_EQ(KWAV_OS_Time_Sleep(100000), KWAV_OK);
    EXPECT_EQ(KWAV_OS_Time_Sleep(5), KWAV_OK);
    KWAV_OS_Time_GetUs(&us1);
    KWAV_OS_Time_SetSleep(nullptr, nullptr);
    EXPECT_EQ(rec.total, 100005u);
    EXPECT_EQ(rec.calls, 2);
    EXPECT_LT(us1 - us0, 50000000u); // did not really sleep 100 s
}

// ---- Threads --------------------------------------------------------------------

struct ThreadProbe
{
    // Raised last by the thread, after the plain fields are filled in. The test reads those fields
    // only after the close has waited for the thread.
    std::atomic<int> runs{0};
    uint64_t         id = 0;
    int              nice = 0;
    size_t           stack = 0;
    char             name[16] = {};
};

unsigned int probeThread(void *arg)
{
    ThreadProbe *p = static_cast<ThreadProbe *>(arg);
    KWAV_OS_Thread_GetCurrentID(&p->id);
    // On Linux the nice value belongs to the single thread, and 0 means the calling one, so this
    // reads the new thread's value and not the creator's.
    p->nice = getpriority(PRIO_PROCESS, 0);
    pthread_getname_np(pthread_self(), p->name, sizeof(p->name));
    pthread_attr_t attr;
    // Asks for the attributes of the running thread, hence the stack it really got. If the call
    // fails, stack stays 0 and the minimum size check fails with it.
    if (pthread_getattr_np(pthread_self(), &attr) == 0)
    {
        pthread_attr_getstacksize(&attr, &p->stack);
        pthread_attr_destroy(&attr);
    }
    p->runs++;
    return 0;
}

TEST(OsThread, CreateRunsTheEntryAndCloseWaitsForIt)
{
    ThreadProbe probe;
    KWAV_OS_THREAD t = nullptr;
    ASSERT_EQ(KWAV_OS_Thread_Create("KWAV file thread", probeThread, &probe, 0, nullptr, 16384, &t), KWAV_OK);
    ASSERT_NE(t, nullptr);
    // The close must not return before the entry has finished: the probe lives on this stack, and
    // its fields are read right after.
    ASSERT_EQ(KWAV_OS_Thread_Close(t), KWAV_OK);
    EXPECT_EQ(probe.runs.load(), 1);
    // Linux keeps 15 characters of a thread name plus the terminator; the name given has 16, so
    // its last letter is cut instead of the call failing.
    EXPECT_STREQ(probe.name, "KWAV file threa");

    uint64_t self = 0;
    ASSERT_EQ(KWAV_OS_Thread_GetCurrentID(&self), KWAV_OK);
    // The ID is the kernel's thread ID, not the pthread_t value.
    EXPECT_EQ(self, uint64_t(gettid()));
    EXPECT_NE(probe.id, self);
    EXPECT_NE(probe.id, 0u);
    // 16 KiB would not hold the log's buffers: the floor applies.
    EXPECT_GE(probe.stack, size_t(KWAV_OS_THREAD_MIN_STACK));
}

TEST(OsThread, LowerPriorityRaisesTheNiceValue)
{
    errno = 0;
    int base = getpriority(PRIO_PROCESS, 0);
    ThreadProbe probe;
    KWAV_OS_THREAD t = nullptr;
    ASSERT_EQ(KWAV_OS_Thread_Create(nullptr, probeThread, &probe, -2, nullptr, 0, &t), KWAV_OK);
    ASSERT_EQ(KWAV_OS_Thread_Close(t), KWAV_OK);
    // Priority -2 adds 10 to the creator's nice value, and 19 is the highest there is: from 0 it
    // gives 10, from 12 it gives 19 and not 22. Raising the value needs no privilege, so this also
    // holds for an ordinary user.
    int expect = base + 10 > 19 ? 19 : base + 10;
    EXPECT_EQ(probe.nice, expect);

    // An unknown priority leaves the thread at the creator's.
    ThreadProbe same;
    ASSERT_EQ(KWAV_OS_Thread_Create(nullptr, probeThread, &same, 7, nullptr, 0, &t), KWAV_OK);
    ASSERT_EQ(KWAV_OS_Thread_Close(t), KWAV_OK);
    EXPECT_EQ(same.nice, base);
}

TEST(OsThread, PriorityMapping)
{
    // Each row follows one priority through both mappings, the level from the first being the
    // input of the second: -2 gives level -2, then nice 10. Priority 3 jumps to level 15, and -3
    // and 4, just outside the range, fall back to 0.
    struct { int priority, level, nice; } table[] = {
        {-3, 0, 0}, {-2, -2, 10}, {-1, -1, 5}, {0, 0, 0}, {1, 1, -5}, {2, 2, -10}, {3, 15, -20}, {4, 0, 0}, {7, 0, 0},
    };
    for (auto &row : table)
    {
        EXPECT_EQ(KWAV_OS_Thread_MapPriority(row.priority), row.level) << row.priority;
        EXPECT_EQ(KWAV_OS_Thread_LevelToNice(row.level), row.nice) << row.priority;
    }
}

TEST(OsThread, BadArguments)
{
    ThreadProbe probe;
    // Starts as a non-null value, so that the null check below proves that the failed create
    // cleared it.
    KWAV_OS_THREAD t = &probe;
    EXPECT_EQ(KWAV_OS_Thread_Create("x", probeThread, &probe, 0, nullptr, 0, nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_Thread_Create("x", nullptr, &probe, 0, nullptr, 0, &t), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(KWAV_OS_Thread_Close(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_Thread_GetCurrentID(nullptr), KWAV_ERR_BAD_ARGUMENT);
    // None of the refused calls may have started a thread.
    EXPECT_EQ(probe.runs.load(), 0);
}

// ---- Locks ---------------------------------------------------------------------

TEST(OsLock, StaticLockIsOneObjectInitialisedOnce)
{
    KWAV_OS_CRITICALSECTION *a = nullptr, *b = nullptr;
    ASSERT_EQ(KWAV_OS_CriticalSection_Create(&a, 1), KWAV_OK);
    ASSERT_EQ(KWAV_OS_CriticalSection_Enter(a), KWAV_OK);
    // Creating it again while held must neither re-initialise nor hand out
    // another lock; freeing it leaves it working.
    ASSERT_EQ(KWAV_OS_CriticalSection_Create(&b, 1), KWAV_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(KWAV_OS_CriticalSection_Free(b, 1), KWAV_OK);
    ASSERT_EQ(KWAV_OS_CriticalSection_Enter(b), KWAV_OK); // recursive
    EXPECT_EQ(KWAV_OS_CriticalSection_Leave(b), KWAV_OK);
    // Two entries need two leaves. The lock is shared by the whole process, so leaving it held
    // here would block other threads in later tests.
    EXPECT_EQ(KWAV_OS_CriticalSection_Leave(a), KWAV_OK);
}

TEST(OsLock, NullLocksAnswerBadArgument)
{
    EXPECT_EQ(KWAV_OS_CriticalSection_Create(nullptr, 0), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_CriticalSection_Enter(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_CriticalSection_Leave(nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_CriticalSection_Free(nullptr, 0), KWAV_ERR_BAD_ARGUMENT);
}

struct Counter
{
    KWAV_OS_CRITICALSECTION *lock = nullptr;
    // A plain long on purpose: if two threads were ever inside together, increments could be lost
    // and the total would fall short.
    long                     value = 0; // guarded by lock only
};

unsigned int countUnderLock(void *arg)
{
    Counter *c = static_cast<Counter *>(arg);
    for (int i = 0; i < 20000; ++i)
    {
        KWAV_OS_CriticalSection_Enter(c->lock);
        KWAV_OS_CriticalSection_Enter(c->lock); // the same thread may enter again
        ++c->value;
        KWAV_OS_CriticalSection_Leave(c->lock);
        KWAV_OS_CriticalSection_Leave(c->lock);
    }
    return 0;
}

TEST(OsLockStress, RecursiveLocksExcludeOtherThreads)
{
    // Runs once with a lock of its own and once with the static one.
    for (int memorycrit = 0; memorycrit < 2; ++memorycrit)
    {
        Counter c;
        ASSERT_EQ(KWAV_OS_CriticalSection_Create(&c.lock, memorycrit), KWAV_OK);
        KWAV_OS_THREAD t[4];
        for (auto &th : t)
            ASSERT_EQ(KWAV_OS_Thread_Create("count", countUnderLock, &c, 0, nullptr, 0, &th), KWAV_OK);
        // Closing waits for each thread, so the total is final when it is read and nobody uses the
        // lock when it is freed.
        for (auto &th : t)
            ASSERT_EQ(KWAV_OS_Thread_Close(th), KWAV_OK);
        EXPECT_EQ(c.value, 4 * 20000);
        EXPECT_EQ(KWAV_OS_CriticalSection_Free(c.lock, memorycrit), KWAV_OK);
    }
}

// ---- Semaphores -------------------------------------------------------------------

TEST(OsSemaphore, CountsSignalsAndRefusesBadHandles)
{
    KWAV_OS_SEMAPHORE s = nullptr;
    ASSERT_EQ(KWAV_OS_Semaphore_Create(&s), KWAV_OK);
    // Nobody waits yet, so the semaphore has to store all three units for the waits that follow.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(KWAV_OS_Semaphore_Signal(s, 0), KWAV_OK);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(KWAV_OS_Semaphore_Wait(s), KWAV_OK); // would hang if a unit were lost
    EXPECT_EQ(KWAV_OS_Semaphore_Free(s), KWAV_OK);

    // The invalid handle is a value of its own beside null, and each call must refuse both.
    KWAV_OS_SEMAPHORE invalid = reinterpret_cast<KWAV_OS_SEMAPHORE>(KWAV_OS_INVALID_HANDLE);
    EXPECT_EQ(KWAV_OS_Semaphore_Create(nullptr), KWAV_ERR_BAD_ARGUMENT);
    for (KWAV_OS_SEMAPHORE bad : {KWAV_OS_SEMAPHORE(nullptr), invalid})
    {
        EXPECT_EQ(KWAV_OS_Semaphore_Wait(bad), KWAV_ERR_BAD_ARGUMENT);
        EXPECT_EQ(KWAV_OS_Semaphore_Signal(bad, 0), KWAV_ERR_BAD_ARGUMENT);
        EXPECT_EQ(KWAV_OS_Semaphore_Free(bad), KWAV_ERR_BAD_ARGUMENT);
    }
}

struct Relay
{
    KWAV_OS_SEMAPHORE items = nullptr;
    KWAV_OS_SEMAPHORE done = nullptr;
    // Atomic because three consumers raise it without a lock.
    std::atomic<int>  consumed{0};
};

unsigned int consume(void *arg)
{
    Relay *r = static_cast<Relay *>(arg);
    // Each consumer takes a fixed 5000 units, and three of them take just the 15000 that are
    // produced. One lost unit would leave a consumer waiting, and the test would hang instead of
    // reporting a wrong number.
    for (int i = 0; i < 5000; ++i)
    {
        KWAV_OS_Semaphore_Wait(r->items);
        r->consumed++;
    }
    KWAV_OS_Semaphore_Signal(r->done, 0);
    return 0;
}

TEST(OsSemaphoreStress, ProducersAndConsumersLoseNoUnit)
{
    Relay r;
    ASSERT_EQ(KWAV_OS_Semaphore_Create(&r.items), KWAV_OK);
    ASSERT_EQ(KWAV_OS_Semaphore_Create(&r.done), KWAV_OK);
    KWAV_OS_THREAD t[3];
    for (auto &th : t)
        ASSERT_EQ(KWAV_OS_Thread_Create("consume", consume, &r, 0, nullptr, 0, &th), KWAV_OK);
    for (int i = 0; i < 3 * 5000; ++i)
        KWAV_OS_Semaphore_Signal(r.items, 0);
    for (int i = 0; i < 3; ++i)
        KWAV_OS_Semaphore_Wait(r.done);
    // A consumer may still be inside its last signal when the wait on done returns, so the threads
    // are joined before either semaphore is freed.
    for (auto &th : t)
        ASSERT_EQ(KWAV_OS_Thread_Close(th), KWAV_OK);
    EXPECT_EQ(r.consumed.load(), 15000);
    EXPECT_EQ(KWAV_OS_Semaphore_Free(r.items), KWAV_OK);
    EXPECT_EQ(KWAV_OS_Semaphore_Free(r.done), KWAV_OK);
}

// ---- Libraries -----------------------------------------------------------------------

TEST(OsLibrary, LoadFindAndFree)
{
    KWAV_OS_LIBRARY lib = nullptr;
    ASSERT_EQ(KWAV_OS_Library_Load(KWAV_TEST_LIBRARY, &lib), KWAV_OK);
    void *fn = nullptr;
    ASSERT_EQ(KWAV_OS_Library_GetProcAddress(lib, "kwav_test_answer", &fn), KWAV_OK);
    ASSERT_NE(fn, nullptr);
    // Calling the function shows that the address is the right one and not merely non-null.
    EXPECT_EQ(reinterpret_cast<int (*)()>(fn)(), 42);
    EXPECT_EQ(KWAV_OS_Library_GetProcAddress(lib, "kwav_no_such_function", &fn), KWAV_ERR_BAD_DATA);
    // fn still held the address from the lookup before; a failed lookup clears it, so a caller
    // can't go on with the old function.
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(KWAV_OS_Library_GetProcAddress(lib, "kwav_test_answer", nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_Library_GetProcAddress(nullptr, "kwav_test_answer", &fn), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_Library_Free(lib), KWAV_OK);
}

TEST(OsLibrary, BackslashNamesMissingLibrariesAndNulls)
{
    // With each slash turned round, the path names a file only if the load converts it back.
    std::string dos = KWAV_TEST_LIBRARY;
    for (char &c : dos)
        if (c == '/')
            c = '\\';
    KWAV_OS_LIBRARY lib = nullptr;
    ASSERT_EQ(KWAV_OS_Library_Load(dos.c_str(), &lib), KWAV_OK);
    EXPECT_EQ(KWAV_OS_Library_Free(lib), KWAV_OK);

    EXPECT_EQ(KWAV_OS_Library_Load("/nonexistent/libkwav_none.so", &lib), KWAV_ERR_NOT_FOUND);
    // lib held the handle freed above; the failed load replaces it with null.
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(KWAV_OS_Library_Load(nullptr, &lib), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_Library_Load(KWAV_TEST_LIBRARY, nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_Library_Free(nullptr), KWAV_ERR_BAD_ARGUMENT);
}

// ---- Device list ------------------------------------------------------------------------

TEST(OsDevices, ChangedOnlyAfterTheFirstCallAndOnADifferentCount)
{
    // The source reads this variable through its context pointer, so an assignment to it is enough
    // to simulate a device coming or going.
    unsigned int count = 3;
    KWAV_OS_SetDeviceCountSource([](void *c) { return *static_cast<unsigned int *>(c); }, &count);
    // Starts as true, so the first call has to write false and can't pass by leaving it alone.
    bool changed = true;
    ASSERT_EQ(KWAV_OS_CheckDriverList(&changed), KWAV_OK);
    EXPECT_FALSE(changed); // first call, whatever the count
    KWAV_OS_CheckDriverList(&changed);
    EXPECT_FALSE(changed);
    count = 4;
    KWAV_OS_CheckDriverList(&changed);
    EXPECT_TRUE(changed);
    // A change is reported once: 4 is now the count that later calls compare with.
    KWAV_OS_CheckDriverList(&changed);
    EXPECT_FALSE(changed);
    // A new source starts a new list.
    count = 0;
    // The count went from 4 to 0, yet no change is reported, because installing a source makes the
    // next call a first call again.
    KWAV_OS_SetDeviceCountSource([](void *c) { return *static_cast<unsigned int *>(c); }, &count);
    KWAV_OS_CheckDriverList(&changed);
    EXPECT_FALSE(changed);
    // The source points at a local variable, so it must be removed before the test returns.
    KWAV_OS_SetDeviceCountSource(nullptr, nullptr);
    EXPECT_EQ(KWAV_OS_CheckDriverList(nullptr), KWAV_ERR_BAD_ARGUMENT);
}

// ---- Heap and debugger output --------------------------------------------------------------

TEST(OsMemory, HeapRoundTrip)
{
    char *p = static_cast<char *>(KWAV_OS_Memory_Alloc(16, 0x200000));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'a', 16);
    p = static_cast<char *>(KWAV_OS_Memory_Realloc(p, 4096, 0));
    ASSERT_NE(p, nullptr);
    // Byte 15 is the last one of the old block: the contents have to survive the growth to 4096
    // bytes, even if the block moved.
    EXPECT_EQ(p[15], 'a');
    KWAV_OS_Memory_Free(p, 0);
    // Freeing null must do nothing; there is no result to check beyond getting past this line.
    KWAV_OS_Memory_Free(nullptr, 0);
}

TEST(OsDebugOutput, GoesToStandardErrorUnlessASinkIsInstalled)
{
    char tmpl[] = "/tmp/kwav_err_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    // Keeps the real standard error reachable while descriptor 2 points at the temporary file.
    int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    EXPECT_EQ(KWAV_OS_Debug_OutputStr("to stderr\n"), KWAV_OK);
    std::string captured;
    KWAV_OS_Debug_SetOutput([](const char *t, void *s) { *static_cast<std::string *>(s) += t; }, &captured);
    EXPECT_EQ(KWAV_OS_Debug_OutputStr("to sink\n"), KWAV_OK);
    KWAV_OS_Debug_SetOutput(nullptr, nullptr);
    EXPECT_EQ(KWAV_OS_Debug_OutputStr("again\n"), KWAV_OK);
    // Put back before the checks below, so that later error output does not end up in the file.
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(KWAV_OS_Debug_OutputStr(nullptr), KWAV_ERR_BAD_ARGUMENT);

    char buf[64] = {};
    // The writes moved the file offset, which fd shares with its duplicate, to the end, so a plain
    // read would find nothing; pread starts at 0 regardless.
    ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
    close(fd);
    unlink(tmpl);
    // A failed read gives -1, which would become a huge length when converted to size_t; it counts
    // as empty instead. The sink's line must be absent here, because an installed sink replaces
    // standard error.
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "to stderr\nagain\n");
    EXPECT_EQ(captured, "to sink\n");
}

} // namespace
