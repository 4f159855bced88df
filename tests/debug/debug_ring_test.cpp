// The ring-buffer modes of the debug log, and many threads logging at once.
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "debug_fixture.h"
#include "kwav_memory.h"

namespace
{

// These tests log numbered lines into the ring, flush it and compare the output with the tail of
// what went in, since a full ring keeps its newest bytes and not whole lines. The ring is created
// by the first logged line with the size set before it, and resetting the state lets a test choose
// a new one. The threaded tests start several loggers, wait for them to finish and then take the
// output apart line by line to find torn, lost or reordered lines.
std::string numbered(int i)
{
    char line[64];
    std::snprintf(line, sizeof(line), "KWAV: %-30s : line %06d\n", "A::b", i);
    return line;
}

// Writes lines until more than bytes have gone in; returns what went in.
std::string fill(size_t bytes, int *count = nullptr)
{
    std::string all;
    int i = 0;
    // A line is 51 bytes, so fill(1000) passes 969 after 19 lines and stops at 20 lines and 1020
    // bytes. Each number is new, so folding could not drop any of them.
    while (all.size() <= bytes)
    {
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "line %06d\n", i);
        all += numbered(i++);
    }
    if (count)
        *count = i;
    return all;
}

TEST_F(DebugLog, RingKeepsLinesUntilTheFlushAndThenEmpties)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 4096), KWAV_OK);
    std::string in = numbered(1) + numbered(2);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "line %06d\n", 1);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "line %06d\n", 2);
    EXPECT_EQ(text(), "");
    unsigned int size = 0, position = 0;
    ASSERT_NE(KWAV::Debug_GetBuffer(&size, &position), nullptr);
    EXPECT_EQ(size, 4096u);
    // Two lines of 51 bytes put the write position at 102.
    EXPECT_EQ(position, in.size());

    KWAV::Debug_FlushBuffer();
    EXPECT_EQ(text(), in); // the never-written part of the ring writes nothing
    KWAV::Debug_GetBuffer(&size, &position);
    EXPECT_EQ(position, 0u);
    clear();
    // A second flush with nothing logged in between must not repeat the old lines.
    KWAV::Debug_FlushBuffer();
    EXPECT_EQ(text(), "");
}

TEST_F(DebugLog, SmallRingWrapsAndFlushesOldestFirst)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 300), KWAV_OK);
    std::string all = fill(1000);
    EXPECT_EQ(text(), "");
    KWAV::Debug_FlushBuffer();
    // Of the 1020 bytes logged, the ring holds the last 300: five whole lines (255 bytes) and the
    // last 45 bytes of the one before, so the output starts in the middle of a line.
    EXPECT_EQ(text(), all.substr(all.size() - 300));
}

TEST_F(DebugLog, RingSmallerThanALineHoldsItsNewestBytes)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    for (unsigned int ringSize : {1u, 16u, 255u})
    {
        // Drops the ring of the previous size; while it exists, the size passed to SetMode would
        // be ignored.
        KWAV::Debug_ResetState();
        clear();
        ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, ringSize), KWAV_OK);
        std::string all = fill(600);
        KWAV::Debug_FlushBuffer();
        // With one byte the ring ends up holding just the final newline; with 255 it holds exactly
        // five lines.
        EXPECT_EQ(text(), all.substr(all.size() - ringSize)) << ringSize;
    }
}

TEST_F(DebugLog, DefaultRingOfOneMebibyteWraps)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 0), KWAV_OK); // 0 keeps the size
    std::string all = fill(KWAV_LOG_BUFFER_SIZE + 1000);
    unsigned int size = 0;
    KWAV::Debug_GetBuffer(&size, nullptr);
    EXPECT_EQ(size, KWAV_LOG_BUFFER_SIZE);
    KWAV::Debug_FlushBuffer();
    ASSERT_EQ(text().size(), size_t(KWAV_LOG_BUFFER_SIZE));
    // EXPECT_EQ would print both huge strings on a failure, so the comparison is made outside the
    // macro.
    EXPECT_TRUE(text() == all.substr(all.size() - KWAV_LOG_BUFFER_SIZE));
}

TEST_F(DebugLog, NewSizeAfterTheRingExistsIsNotApplied)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 512), KWAV_OK);
    // Creates the ring at 512 bytes, so the 100 that follows comes too late. This line is not in
    // the expected text because the 2040 bytes from fill overwrite it.
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "first\n");
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 100), KWAV_OK);
    std::string all = fill(2000);
    unsigned int size = 0;
    KWAV::Debug_GetBuffer(&size, nullptr);
    EXPECT_EQ(size, 512u);
    KWAV::Debug_FlushBuffer();
    EXPECT_EQ(text(), all.substr(all.size() - 512));
}

TEST_F(DebugLog, FoldSummaryGoesToTheRingToo)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_FOLD_REPEATS);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 4096), KWAV_OK);
    for (int i = 0; i < 8; ++i)
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "line %06d\n", 0);
    KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "A::b", "line %06d\n", 1);
    KWAV::Debug_FlushBuffer();
    std::string expect;
    for (int i = 0; i < 6; ++i)
        expect += numbered(0);
    // Eight equal entries are one original and seven repeats; six lines are stored and the summary
    // counts seven.
    EXPECT_EQ(text(), expect + "KWAV: Last message repeated 7 times\n" + numbered(1));
}

// ---- Several threads -----------------------------------------------------------

const int kThreads = 4;
const int kLinesPerThread = 400;

unsigned int logLines(void *arg)
{
    // The pointer argument carries the thread's index itself, not an address. It also sets the
    // indent, so thread 3 writes 12 spaces.
    int index = int(reinterpret_cast<intptr_t>(arg));
    KWAV::DebugIndent indent(4 * index);
    for (int i = 0; i < kLinesPerThread; ++i)
        KWAV::Debug_Log(KWAV_LOG_INFO, "s", 1, "T::run", "thread %d line %d\n", index, i);
    return 0;
}

// Every line whole, in order per thread, with that thread's own indent.
void checkLines(const std::string &out)
{
    std::istringstream in(out);
    std::string line;
    std::map<int, int> next;
    int total = 0;
    while (std::getline(in, line))
    {
        int index = -1, n = -1;
        ASSERT_EQ(line.compare(0, 39, "KWAV: T::run                         : "), 0) << line;
        std::string rest = line.substr(39);
        size_t spaces = rest.find_first_not_of(' ');
        ASSERT_EQ(std::sscanf(rest.c_str() + spaces, "thread %d line %d", &index, &n), 2) << line;
        EXPECT_EQ(spaces, size_t(4 * index)) << line;
        EXPECT_EQ(n, next[index]) << line;
        // Continues from the number just seen, so one missing line is reported once and not again
        // for the lines after it.
        next[index] = n + 1;
        ++total;
    }
    EXPECT_EQ(total, kThreads * kLinesPerThread);
}

void runLoggers()
{
    KWAV_OS_THREAD t[kThreads];
    for (int i = 0; i < kThreads; ++i)
        ASSERT_EQ(KWAV_OS_Thread_Create("log", logLines, reinterpret_cast<void *>(intptr_t(i)), 0, nullptr, 0, &t[i]),
                  KWAV_OK);
    // The callers read the output right after this, so the closes have to wait until the threads
    // have finished.
    for (auto &th : t)
        ASSERT_EQ(KWAV_OS_Thread_Close(th), KWAV_OK);
}

// Adds only a suite name of its own, by which a test filter can pick or leave out the threaded
// tests.
class DebugLogStress : public DebugLog
{
};

TEST_F(DebugLogStress, ThreadsLogToTheDebuggerOutput)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_FOLD_REPEATS);
    runLoggers();
    // The capture appends to a plain string without a lock, so the log must hand over one line at
    // a time. Folding is on but no message occurs twice, so the full 1600 lines are expected.
    checkLines(text());
}

TEST_F(DebugLogStress, ThreadsLogIntoTheRing)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    // 1600 lines of at most 69 bytes are about 110 KB, so the ring never wraps and no line is
    // overwritten.
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 1u << 20), KWAV_OK);
    runLoggers();
    EXPECT_EQ(text(), "");
    KWAV::Debug_FlushBuffer();
    checkLines(text());
}

} // namespace

namespace
{

unsigned int allocateAndFree(void *)
{
    // With memory entries switched on, each round raises at least three: allocate, reallocate and
    // free.
    for (int i = 0; i < 300; ++i)
    {
        void *p = KWAV::Memory_Alloc(16 + i, "kwav_test", i);
        p = KWAV::Memory_ReAlloc(p, 64 + i, "kwav_test", i);
        KWAV::Memory_Free(p, "kwav_test", i);
    }
    return 0;
}

// The pool logs while it holds its lock and the log takes pool memory for its
// ring: threads doing both at once, starting before the ring exists, must
// neither deadlock nor lose a line.
TEST_F(DebugLogStress, PoolAndLogTogetherStartingWithoutARing)
{
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_MEMORY);
    ASSERT_EQ(KWAV_Debug_SetMode(KWAV_LOG_MODE_BUFFER, 1u << 20), KWAV_OK);
    KWAV_OS_THREAD t[4];
    // Threads 1 and 3 work the pool while 0 and 2 log, which gives 2 * 400 lines that don't come
    // from the pool.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(KWAV_OS_Thread_Create("mix", i % 2 ? allocateAndFree : logLines,
                                        reinterpret_cast<void *>(intptr_t(i)), 0, nullptr, 0, &t[i]),
                  KWAV_OK);
    for (auto &th : t)
        ASSERT_EQ(KWAV_OS_Thread_Close(th), KWAV_OK);
    // Memory entries are switched off before the flush, so that later pool use adds no lines to
    // the counts.
    KWAV_Debug_SetLevel(KWAV_LOG_INFO);
    KWAV::Debug_FlushBuffer();
    size_t lines = 0, pool = 0;
    for (size_t at = 0; (at = text().find('\n', at)) != std::string::npos; ++at)
        ++lines;
    for (size_t at = 0; (at = text().find("KWAV: MemPool::", at)) != std::string::npos; ++at)
        ++pool;
    EXPECT_EQ(lines - pool, size_t(2 * kLinesPerThread));
    // A lower bound, because other pool use during the run can add entries of its own.
    EXPECT_GE(pool, size_t(2 * 300 * 3));
}

} // namespace
