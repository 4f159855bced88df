// Cost of pool allocations of 16-256 byte blocks: the pool over a caller
// block and the pool with its default host callbacks (the C heap plus the
// 8-byte header), beside glibc malloc in the same run. Each iteration takes
// a batch of blocks and gives them back, as loaders and events do. After
// the run the ratios to malloc are printed.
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

// One batch: kBatch blocks taken, then given back in the same order.
template <class A> void batch(A &allocator, int64_t arg)
{
    void *blocks[kBatch];
    for (int i = 0; i < kBatch; ++i)
    {
        blocks[i] = allocator.alloc(sizeAt(arg, i));
        benchmark::DoNotOptimize(blocks[i]);
    }
    for (int i = 0; i < kBatch; ++i)
        allocator.free(blocks[i]);
}

// Nanoseconds per operation of the fastest of a few samples.
template <class A> double sampleNs(int64_t arg, int batches)
{
    A &allocator = instance<A>();
    auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < batches; ++b)
        batch(allocator, arg);
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / (static_cast<double>(batches) * kBatch * 2);
}

template <class A> void run(benchmark::State &state)
{
    KWAV_Debug_SetLevel(0);
    A &allocator = instance<A>();
    for (auto _ : state)
        batch(allocator, state.range(0));
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same work for malloc and the pool taken in turns, many times over, so
// that a busy machine slows both alike; the fastest turn of each counts.
void printInterleaved()
{
    std::printf("\nper operation, malloc and the pool measured in turns (fastest of 40 turns)\n");
    for (int64_t arg : {16, 64, 256, 0})
    {
        double best[5] = {1e30, 1e30, 1e30, 1e30, 1e30};
        for (int turn = 0; turn < 40; ++turn)
        {
            best[0] = std::min(best[0], sampleNs<Malloc>(arg, 500));
            best[1] = std::min(best[1], sampleNs<PoolCallerBlock>(arg, 500));
            best[2] = std::min(best[2], sampleNs<PoolHost>(arg, 500));
            best[3] = std::min(best[3], sampleNs<LockOnly>(arg, 500));
            best[4] = std::min(best[4], sampleNs<KwallocOnly>(arg, 500));
        }
        std::printf("  size %-4d malloc %5.1f ns  caller block %5.1f ns (%.2fx)  host callbacks %5.1f ns (%.2fx)"
                    "  (lock alone %4.1f ns, allocator alone %4.1f ns)\n",
                    static_cast<int>(arg), best[0], best[1], best[1] / best[0], best[2], best[2] / best[0], best[3],
                    best[4]);
    }
}

void BM_Malloc(benchmark::State &state) { run<Malloc>(state); }
void BM_PoolHost(benchmark::State &state) { run<PoolHost>(state); }
void BM_PoolCallerBlock(benchmark::State &state) { run<PoolCallerBlock>(state); }
void BM_LockOnly(benchmark::State &state) { run<LockOnly>(state); }

// On a shared machine the fastest repetition is the best estimate of the
// cost itself; the ratios use it when repetitions are asked for.
double fastest(const std::vector<double> &v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

#define SIZES ->Arg(16)->Arg(64)->Arg(256)->Arg(0)->ComputeStatistics("min", fastest)
BENCHMARK(BM_Malloc) SIZES;
BENCHMARK(BM_PoolHost) SIZES;
BENCHMARK(BM_PoolCallerBlock) SIZES;
BENCHMARK(BM_LockOnly)->Arg(64)->ComputeStatistics("min", fastest);

// Keeps every result so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions only the fastest stands for a benchmark.
        for (const Run &run : runs)
        {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "min")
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
        for (const char *arg : {"16", "64", "256", "0"})
        {
            auto base = mTimes.find(std::string("BM_Malloc/") + arg);
            if (base == mTimes.end() || base->second <= 0)
                continue;
            std::printf("  size %-4s", arg);
            for (const char *name : {"BM_PoolCallerBlock", "BM_PoolHost"})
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
