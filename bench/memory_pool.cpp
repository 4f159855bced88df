// Cost of pool allocations of 16-256 byte blocks: the pool over a caller
// block and the pool with its default host callbacks (the C heap plus the
// 8-byte header), beside glibc malloc in the same run. Each iteration takes
// a batch of blocks and gives them back, as loaders and events do. After
// the run the ratios to malloc are printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kwav_debug.h"
#include "kwav_global.h"
#include "kwav_memory.h"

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

template <class A> void run(benchmark::State &state)
{
    KWAV_Debug_SetLevel(0);
    static A allocator;
    void *blocks[kBatch];
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch; ++i)
        {
            blocks[i] = allocator.alloc(sizeAt(state.range(0), i));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (int i = 0; i < kBatch; ++i)
            allocator.free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_Malloc(benchmark::State &state) { run<Malloc>(state); }
void BM_PoolHost(benchmark::State &state) { run<PoolHost>(state); }
void BM_PoolCallerBlock(benchmark::State &state) { run<PoolCallerBlock>(state); }

#define SIZES ->Arg(16)->Arg(64)->Arg(256)->Arg(0)
BENCHMARK(BM_Malloc) SIZES;
BENCHMARK(BM_PoolHost) SIZES;
BENCHMARK(BM_PoolCallerBlock) SIZES;

// Keeps every result so that the ratios can be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions only the median stands for a benchmark.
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
    benchmark::Shutdown();
    return 0;
}
