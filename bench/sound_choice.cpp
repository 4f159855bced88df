// Per-voice cost of a sound definition: choosing the next wave entry in each
// play mode, and the random draws every started sound makes.
#include "system/kwav_eventrandom.h"
#include "banks/kwav_sounddef.h"

#include <benchmark/benchmark.h>
#include <vector>

using namespace KWAV;

namespace
{

// Wires a SoundDef by hand to entries, properties and a play state, so that chooseEntry can be
// timed without a project or a playing sound. The state lives as long as the fixture, so each
// choice in the loop continues from the one before it. The random draws need only the properties
// and are timed on their own. Both paths seed the generator with the same value before the loop,
// which makes runs comparable.
struct Definition
{
    Definition(uint32_t entries, uint32_t code) : list(entries)
    {
        for (uint32_t i = 0; i < entries; i++)
        {
            // Every fifth entry, from index 4 on, plays nothing; a list of 4 has none. The weights
            // cycle through 50, 60 and so on up to 110.
            list[i].type = i % 5 == 4 ? SOUNDDEF_ENTRY_DONTPLAY : SOUNDDEF_ENTRY_BANKSAMPLE;
            list[i].weight = 50 + i % 7 * 10;
        }
        props.setPlayModeCode(code);
        def.properties = &props;
        def.entries = list.data();
        def.entryCount = entries;
        // The mode sits above the two low bits, and bit 0 selects the shared order: 4 and 5 both
        // shift down to 1, but only 5 gets an order here, while 8 shifts to 2.
        if ((code >> 2) == SOUNDDEF_PLAY_SHUFFLE && (code & 1))
        {
            order.resize(entries);
            for (uint32_t i = 0; i < entries; i++)
                order[i] = i;
            def.globalShuffleOrder = order.data();
        }
    }
    ~Definition()
    {
        // The vectors own these arrays, so def lets go of them before its own destruction. The
        // shuffle order held by the play state is released explicitly.
        def.entries = nullptr;
        def.globalShuffleOrder = nullptr;
        state.releaseShuffleOrder();
    }
    std::vector<SoundDefEntry> list;
    std::vector<uint32_t> order;
    SoundDefProperties props;
    SoundDef def;
    SoundDefPlayState state;
};

// Range: entry count; the packed play-mode codes below.
void chooseEntry(benchmark::State &s, uint32_t code)
{
    eventRandSeed(1);
    Definition d((uint32_t)s.range(0), code);
    int index = 0;
    for (auto _ : s)
    {
        d.def.chooseEntry(&d.state, &index);
        benchmark::DoNotOptimize(index);
    }
}

void BM_ChooseRandom(benchmark::State &s) { chooseEntry(s, 0); }
void BM_ChooseShufflePerSound(benchmark::State &s) { chooseEntry(s, 4); }
void BM_ChooseShuffleGlobal(benchmark::State &s) { chooseEntry(s, 5); }
void BM_ChooseSequential(benchmark::State &s) { chooseEntry(s, 8); }

// The four draws of a started sound, as the playback makes them.
void BM_RandomDraws(benchmark::State &s)
{
    eventRandSeed(1);
    SoundDefProperties p;
    p.setVolumeRandomizationKind(0);
    p.volumeRangeMin = 0.5f;
    p.volumeRangeMax = 0.9f;
    p.setPitchRandomizationKind(0);
    p.pitchRangeMin = -0.05f;
    p.pitchRangeMax = 0.05f;
    p.positionMin = 1.0f;
    p.positionMax = 3.0f;
    for (auto _ : s)
    {
        benchmark::DoNotOptimize(p.getRandomVolume());
        benchmark::DoNotOptimize(p.getRandomPitch());
        KWAV_VECTOR v = p.getRandomPositionOffset();
        benchmark::DoNotOptimize(v);
    }
}

} // namespace

BENCHMARK(BM_ChooseRandom)->Arg(4)->Arg(64)->Arg(1024);
BENCHMARK(BM_ChooseShufflePerSound)->Arg(4)->Arg(64)->Arg(1024);
BENCHMARK(BM_ChooseShuffleGlobal)->Arg(4)->Arg(64)->Arg(1024);
BENCHMARK(BM_ChooseSequential)->Arg(64);
BENCHMARK(BM_RandomDraws);
BENCHMARK_MAIN();
