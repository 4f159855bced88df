// Lookups in the bucket hash as the GUID table does them: hits and misses
// with the first-word hash over random GUIDs at the table's full load, and
// the worst case of keys that all hash alike.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "kwav_buckethash.h"

namespace
{

struct Guid
{
    uint32_t words[4];
};

bool sameGuid(const void *key, void *entry) { return std::memcmp(key, entry, sizeof(Guid)) == 0; }
uint64_t sameHash(const void *) { return 7; }

std::vector<Guid> randomGuids(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Guid> guids(count);
    for (Guid &g : guids)
        for (uint32_t &w : g.words)
            w = rng();
    return guids;
}

void lookups(benchmark::State &state, KWAV::BucketHashFunction hash, bool hits)
{
    size_t count = static_cast<size_t>(state.range(0));
    std::vector<Guid> entries = randomGuids(count, 1);
    std::vector<Guid> probes = hits ? entries : randomGuids(count, 2);
    KWAV::BucketHash table;
    if (table.init(count, sameGuid, hash) != KWAV_OK)
    {
        state.SkipWithError("init failed");
        return;
    }
    for (Guid &g : entries)
        table.insert(&g, &g);
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(table.find(&probes[i]));
        if (++i == probes.size())
            i = 0;
    }
}

void BM_FindHit(benchmark::State &state) { lookups(state, KWAV::hashFirstWord, true); }
void BM_FindMiss(benchmark::State &state) { lookups(state, KWAV::hashFirstWord, false); }
void BM_FindAllCollide(benchmark::State &state) { lookups(state, sameHash, true); }

BENCHMARK(BM_FindHit)->Arg(100)->Arg(10000);
BENCHMARK(BM_FindMiss)->Arg(100)->Arg(10000);
BENCHMARK(BM_FindAllCollide)->Arg(100)->Arg(1000);

} // namespace

BENCHMARK_MAIN();
