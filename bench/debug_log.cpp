// Cost of a debug-log entry: filtered out (the common case on hot paths),
// written to a discarding debugger output, and written into the ring.
#include <benchmark/benchmark.h>

#include "kwav_debug.h"
#include "kwav_os.h"

namespace
{

// Each benchmark holds a Quiet guard that sets the log's level, mode and output before the timed
// loop and resets them when it goes out of scope, so one case's settings do not carry into the
// next. The three loops log the same message at KWAV_LOG_FILE, and only the guard's arguments
// decide which path is measured.
void discard(const char *, void *) {}

struct Quiet
{
    Quiet(unsigned int level, unsigned int mode)
    {
        KWAV_Debug_SetLevel(level);
        KWAV_Debug_SetMode(mode, 1u << 20);
        KWAV_OS_Debug_SetOutput(discard, nullptr);
    }
    ~Quiet()
    {
        KWAV_Debug_SetLevel(0);
        KWAV_Debug_SetMode(KWAV_LOG_MODE_DEBUGGER, 0);
        KWAV_OS_Debug_SetOutput(nullptr, nullptr);
    }
};

void BM_FilteredOut(benchmark::State &state)
{
    // The entry's KWAV_LOG_FILE is absent from this level, which is what sends the call down the
    // filtered path.
    Quiet q(KWAV_LOG_ERROR, KWAV_LOG_MODE_DEBUGGER);
    int i = 0;
    for (auto _ : state)
        KWAV_LOG_AT(KWAV_LOG_FILE, "kwav_file", 1, "File::read", "read %d bytes\n", i++);
    benchmark::DoNotOptimize(i);
}
BENCHMARK(BM_FilteredOut);

void BM_WrittenToOutput(benchmark::State &state)
{
    Quiet q(KWAV_LOG_FILE | KWAV_LOG_SHOW_TIME | KWAV_LOG_SHOW_THREAD, KWAV_LOG_MODE_DEBUGGER);
    int i = 0;
    for (auto _ : state)
        KWAV_LOG_AT(KWAV_LOG_FILE, "kwav_file", 1, "File::read", "read %d bytes\n", i++);
}
BENCHMARK(BM_WrittenToOutput);

void BM_WrittenToRing(benchmark::State &state)
{
    Quiet q(KWAV_LOG_FILE, KWAV_LOG_MODE_BUFFER);
    int i = 0;
    for (auto _ : state)
        KWAV_LOG_AT(KWAV_LOG_FILE, "kwav_file", 1, "File::read", "read %d bytes\n", i++);
}
BENCHMARK(BM_WrittenToRing);

} // namespace

BENCHMARK_MAIN();
