// What channel groups cost in the mix: the same 256 voices into the master
// group, under a chain of 40 groups, and spread over 2000 event-like groups
// (most of them empty), each rendering 10 s into stereo 48 kHz.
#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>
#include "api/kwavlo_systemi.h"
#include "kwav.hpp"

namespace
{

// Each iteration builds a fresh system with the timer paused, adds the groups its layout asks for,
// starts looping voices that all read one shared sine buffer, and then times the update loop
// alone. Setup and release stay out of the figure, so the three arguments differ in group work
// only.
const int kRate = 48000;
const int kBlock = 1024;

void BM_Groups(benchmark::State &state)
{
    const int            layout = static_cast<int>(state.range(0)); // 0 master, 1 chain, 2 many groups
    std::vector<int16_t> data(44100);
    // 441 Hz at 44100 Hz is 100 samples a cycle, so the buffer holds 441 whole cycles and loops
    // without a click.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0));
    for (auto _ : state)
    {
        state.PauseTiming();
        KWAV::System *s = nullptr;
        KWAV::System_Create(&s);
        s->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        s->setDSPBufferSize(kBlock, 4);
        s->init(256, KWAVLO_INIT_NORMAL, nullptr);
        std::vector<KWAV::ChannelGroup *> groups;
        KWAV::ChannelGroup              *parent = nullptr;
        s->getMasterChannelGroup(&parent);
        const int count = layout == 1 ? 40 : (layout == 2 ? 2000 : 0);
        for (int i = 0; i < count; i++)
        {
            KWAV::ChannelGroup *g = nullptr;
            s->createChannelGroup(nullptr, &g);
            if (layout == 1)
            {
                parent->addGroup(g);
                // The next group nests under this one; after the loop parent is the deepest group,
                // where the voices go.
                parent = g;
            }
            groups.push_back(g);
        }
        for (int v = 0; v < 256; v++)
        {
            KWAV::VoiceSource src;
            src.channels = 1;
            src.rate = 44100;
            src.length = static_cast<uint32_t>(data.size());
            src.loopEnd = src.length;
            src.data = data.data();
            src.type = KWAV::VOICE_SAMPLE_PCM16;
            src.mode = KWAV_LOOP_NORMAL;
            KWAV::Channel *ch = nullptr;
            KWAV::SystemI::fromPublic(s)->playSource(KWAV_CHANNEL_FREE, src, false, &ch);
            ch->setFrequency(30000.0f + 97.0f * v);
            ch->setVolume(0.05f);
            // With 2000 groups, v * 7 reaches at most 1785 and never wraps: 256 groups get one
            // voice each and 1744 stay empty.
            if (layout == 1)
                ch->setChannelGroup(parent);
            else if (layout == 2)
                ch->setChannelGroup(groups[static_cast<size_t>(v) * 7 % groups.size()]);
        }
        state.ResumeTiming();
        // 480000 / 1024 truncates to 468 blocks, about 9.98 s.
        for (int b = 0; b < kRate * 10 / kBlock; b++)
            s->update();
        state.PauseTiming();
        s->release();
        // The timer must be running again before the next iteration pauses it.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Groups)->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
