// Cost of pool allocations of 16-256 byte blocks: the pool over a caller
// block, the pool with its default host callbacks (the C heap plus the
// 8-byte header) and with a host's own callbacks (which also receive the
// source text), beside glibc malloc in the same run. Each iteration takes
// a batch of blocks and gives them back, as loaders and events do. After
// the run the ratios to malloc (medians of the repetitions) are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kwav_debug.h"
#include "kwav_global.h"
#include "kwav_memory.h"
#include "kwav_os.h"
#include "kwalloc/kwalloc.h"

namespace
{

const int kBatch = 32;

// The sizes one iteration asks for: one size, or 0 for a spread of 16..256.
size_t sizeAt(int64_t arg, int i) { return arg ? static_cast<size_t>(arg) : 16 + (i * 37) % 241; }

struct Malloc
{
    void *alloc(size_t size) { return std::malloc(size); }
    void  free(void *p) { std::free(p); }
};

struct PoolHost
{
    KWAV::MemPool pool; // the default host callbacks over the C heap
    void *alloc(size_t size) { return pool.alloc(size, "bench", 1); }
    void  free(void *p) { pool.free(p, "bench", 2); }
};

// The host's own callbacks over the C heap: the pool formats the source
// text for each call, which the host receives (and here only looks at).
void *hostAlloc(unsigned int size, unsigned int, const char *source)
{
    benchmark::DoNotOptimize(source[0]);
    return std::malloc(size);
}
void *hostRealloc(void *ptr, unsigned int size, unsigned int, const char *source)
{
    benchmark::DoNotOptimize(source[0]);
    return std::realloc(ptr, size);
}
void hostFree(void *ptr, unsigned int, const char *source)
{
    benchmark::DoNotOptimize(source[0]);
    std::free(ptr);
}

struct PoolHostCallbacks
{
    KWAV::MemPool pool;
    PoolHostCallbacks()
    {
        if (pool.setCallbacks(hostAlloc, hostRealloc, hostFree) != KWAV_OK)
            std::abort();
    }
    void *alloc(size_t size) { return pool.alloc(size, "kwav_eventgroupi", 1234); }
    void  free(void *p) { pool.free(p, "kwav_eventgroupi", 1240); }
};

struct PoolCallerBlock
{
    KWAV::MemPool pool;
    std::vector<unsigned char> block;
    PoolCallerBlock() : block(16u << 20)
    {
        if (pool.init(block.data(), block.size(), 16) != KWAV_OK)
            std::abort();
    }
    void *alloc(size_t size) { return pool.alloc(size, "bench", 1); }
    void  free(void *p) { pool.free(p, "bench", 2); }
};

// The allocator over the caller block by itself, without the pool.
struct KwallocOnly
{
    std::vector<unsigned char> block;
    KWAV::KwallocSpace *space;
    KwallocOnly() : block(16u << 20), space(KWAV::kwallocCreate(block.data(), block.size(), nullptr)) {}
    void *alloc(size_t size) { return KWAV::kwallocMalloc(space, size); }
    void  free(void *p) { KWAV::kwallocFree(space, p); }
};

// Only the pool's lock, taken and left once per operation as the pool does:
// the part of the pool's cost that no allocator design removes.
struct LockOnly
{
    KWAV_OS_CRITICALSECTION *crit = nullptr;
    LockOnly() { KWAV_OS_CriticalSection_Create(&crit, 1); }
    void *alloc(size_t)
    {
        KWAV_OS_CriticalSection_Enter(crit);
        KWAV_OS_CriticalSection_Leave(crit);
        return this;
    }
    void free(void *)
    {
        KWAV_OS_CriticalSection_Enter(crit);
        KWAV_OS_CriticalSection_Leave(crit);
    }
};

template <class A> A &instance()
{
    static A allocator;
    return allocator;
}

// One batch: kBatch blocks taken, then given back in the same order. The
// count of blocks not given is the answer (0 when all the work happened).
template <class A> int batch(A &allocator, int64_t arg)
{
    void *blocks[kBatch];
    int missing = 0;
    for (int i = 0; i < kBatch; ++i)
    {
        void *block = allocator.alloc(sizeAt(arg, i));
        missing += block == nullptr;
        blocks[i] = block;
        benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = 0; i < kBatch; ++i)
        allocator.free(blocks[i]);
    return missing;
}

// Nanoseconds per operation (an alloc or a free) of one sample.
template <class A> double sampleNs(int64_t arg, int batches)
{
    A &allocator = instance<A>();
    auto start = std::chrono::steady_clock::now();
    int missing = 0;
    for (int b = 0; b < batches; ++b)
        missing += batch(allocator, arg);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (missing)
        std::abort();
    return took.count() / (static_cast<double>(batches) * kBatch * 2);
}

// One item is an alloc and free pair. With Threads(n) every thread works on
// the one shared allocator (malloc keeps an arena per thread; the pool has
// its one lock).
template <class A> void run(benchmark::State &state)
{
    KWAV_Debug_SetLevel(0);
    A &allocator = instance<A>();
    int missing = 0;
    for (auto _ : state)
        missing += batch(allocator, state.range(0));
    if (missing)
        state.SkipWithError("an allocation failed");
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same work for malloc and the pool taken in turns, many times over, so
// that a busy machine slows both alike; the median turn of each counts.
void printInterleaved()
{
    const int kTurns = 41;
    std::printf("\nper operation, malloc and the pool measured in turns (median of %d turns)\n", kTurns);
    for (int64_t arg : {16, 64, 256, 0})
    {
        std::vector<double> ns[6];
        for (int turn = 0; turn < kTurns; ++turn)
        {
            ns[0].push_back(sampleNs<Malloc>(arg, 500));
            ns[1].push_back(sampleNs<PoolCallerBlock>(arg, 500));
            ns[2].push_back(sampleNs<PoolHost>(arg, 500));
            ns[3].push_back(sampleNs<PoolHostCallbacks>(arg, 500));
            ns[4].push_back(sampleNs<LockOnly>(arg, 500));
            ns[5].push_back(sampleNs<KwallocOnly>(arg, 500));
        }
        double m[6];
        for (int i = 0; i < 6; ++i)
        {
            std::nth_element(ns[i].begin(), ns[i].begin() + kTurns / 2, ns[i].end());
            m[i] = ns[i][kTurns / 2];
        }
        std::printf("  size %-4d malloc %5.1f ns  caller block %5.1f ns (%.2fx)  default callbacks %5.1f ns (%.2fx)"
                    "  host's callbacks %5.1f ns (%.2fx)  (lock alone %4.1f ns, allocator alone %4.1f ns)\n",
                    static_cast<int>(arg), m[0], m[1], m[1] / m[0], m[2], m[2] / m[0], m[3], m[3] / m[0], m[4],
                    m[5]);
    }
}

void BM_Malloc(benchmark::State &state) { run<Malloc>(state); }
void BM_PoolHost(benchmark::State &state) { run<PoolHost>(state); }
void BM_PoolHostCallbacks(benchmark::State &state) { run<PoolHostCallbacks>(state); }
void BM_PoolCallerBlock(benchmark::State &state) { run<PoolCallerBlock>(state); }
void BM_LockOnly(benchmark::State &state) { run<LockOnly>(state); }

#define SIZES ->Arg(16)->Arg(64)->Arg(256)->Arg(0)
BENCHMARK(BM_Malloc) SIZES;
BENCHMARK(BM_PoolHost) SIZES;
BENCHMARK(BM_PoolHostCallbacks) SIZES;
BENCHMARK(BM_PoolCallerBlock) SIZES;
BENCHMARK(BM_LockOnly)->Arg(64);
// Four threads at once on one allocator: the pool's lock under contention.
BENCHMARK(BM_Malloc)->Arg(64)->Threads(4)->UseRealTime();
BENCHMARK(BM_PoolHost)->Arg(64)->Threads(4)->UseRealTime();
BENCHMARK(BM_PoolCallerBlock)->Arg(64)->Threads(4)->UseRealTime();
// Eight: more threads in line than the holder's turn lasts, so that waiters
// also sleep and are woken.
BENCHMARK(BM_Malloc)->Arg(64)->Threads(8)->UseRealTime();
BENCHMARK(BM_PoolHost)->Arg(64)->Threads(8)->UseRealTime();
BENCHMARK(BM_PoolCallerBlock)->Arg(64)->Threads(8)->UseRealTime();

// Keeps every result so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions the median stands for a benchmark.
        for (const Run &run : runs)
        {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            if (run.run_type == Run::RT_Iteration && runs.size() > 1 && mTimes.count(run.run_name.str()))
                continue;
            mTimes[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const
    {
        std::printf("\nalloc+free of a batch, time relative to glibc malloc (size 0 = mixed 16-256 bytes)\n");
        for (const char *arg : {"16", "64", "256", "0", "64/real_time/threads:4", "64/real_time/threads:8"})
        {
            auto base = mTimes.find(std::string("BM_Malloc/") + arg);
            if (base == mTimes.end() || base->second <= 0)
                continue;
            std::printf("  size %-4s", arg);
            for (const char *name : {"BM_PoolCallerBlock", "BM_PoolHost", "BM_PoolHostCallbacks"})
            {
                auto it = mTimes.find(std::string(name) + "/" + arg);
                if (it != mTimes.end())
                    std::printf("  %s %.2fx", name + 3, it->second / base->second);
            }
            std::printf("\n");
        }
        auto lock = mTimes.find("BM_LockOnly/64");
        auto base = mTimes.find("BM_Malloc/64");
        if (lock != mTimes.end() && base != mTimes.end() && base->second > 0)
            std::printf("  the pool's lock alone (enter and leave per operation): %.2fx of malloc at 64 bytes\n",
                        lock->second / base->second);
    }

private:
    std::map<std::string, double> mTimes;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    printInterleaved();
    benchmark::Shutdown();
    return 0;
}
