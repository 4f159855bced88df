// Mixing cost: 10 s of N mono 16-bit voices at random pitches from 0.5 to 2
// into stereo 48 kHz, once through kwavlo and once through OpenAL Soft's
// loopback device (linear resampler), in the same run. Prints the CPU
// seconds of each, ns per voice-frame and their ratio, and checks both
// renders: every voice playing, and kwavlo's level (RMS of its last block)
// near OpenAL Soft's (the pan laws differ a little).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>
#include "bench_engines.h"

namespace
{

const int      kRate = 48000;
const int      kSeconds = 10;
const unsigned kBlock = 1024;
const int      kSourceFrames = 44100; // one second of source at 44.1 kHz

std::vector<int16_t> sourceData()
{
    std::vector<int16_t> d(kSourceFrames);
    for (int i = 0; i < kSourceFrames; i++)
        d[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0));
    return d;
}

std::map<int, double> gKwavlo, gOpenAL;

double nsPerVoiceFrame(double seconds, int voices)
{
    return seconds * 1e9 / (double(voices) * (kRate * kSeconds / kBlock) * kBlock);
}

// The machine is shared: each figure is the best of a few runs.
const int kRuns = 3;

double kwavloSeconds(int voices, const std::vector<int16_t> &data, double *rms = nullptr, int *playing = nullptr)
{
    {
        KWAV::System *s = benchKwavloSystem(voices, kRate, kBlock, KWAV_OUTPUTTYPE_MEMORY_NRT);
        BenchRandom   rnd(12345);
        for (int v = 0; v < voices; v++)
        {
            KWAV::Channel *ch = benchPlayLoop(s, data, KWAV_LOOP_NORMAL | KWAV_2D);
            ch->setFrequency(44100.0f * (0.5f + 1.5f * rnd.uniform()));
            ch->setPan(rnd.uniform() * 2.0f - 1.0f);
            ch->setVolume(0.05f);
            ch->setPosition(static_cast<unsigned>(rnd.next()) % kSourceFrames, KWAV_TIMEUNIT_PCM);
        }
        return benchTimeUpdates(s, kRate * kSeconds / kBlock, rms, playing);
    }
}

#ifdef KWAV_BENCH_OPENAL
// CPU seconds of one run; negative when the loopback device is missing.
double openalSeconds(int voices, const std::vector<int16_t> &data, int *playingOut, bool *linearOut, double *rms)
{
    {
        BenchLoopback lb;
        if (!benchOpenLoopback(voices, kRate, &lb))
            return -1.0;
        alDistanceModel(AL_NONE);
        const ALint resampler = lb.linearResampler;
        ALuint buffer;
        alGenBuffers(1, &buffer);
        alBufferData(buffer, AL_FORMAT_MONO16, data.data(), static_cast<ALsizei>(data.size() * 2), 44100);
        std::vector<ALuint> sources(voices);
        alGenSources(voices, sources.data());
        BenchRandom rnd(12345);
        for (int v = 0; v < voices; v++)
        {
            const ALuint src = sources[v];
            alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(src, AL_LOOPING, AL_TRUE);
            alSourcef(src, AL_PITCH, 0.5f + 1.5f * rnd.uniform());
            const float pan = rnd.uniform() * 2.0f - 1.0f;
            alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(src, AL_POSITION, pan, 0.0f, -std::sqrt(1.0f - pan * pan));
            alSourcef(src, AL_GAIN, 0.05f);
            if (resampler >= 0)
                alSourcei(src, AL_SOURCE_RESAMPLER_SOFT, resampler);
            alSourcei(src, AL_SAMPLE_OFFSET, rnd.next() % kSourceFrames);
        }
        alSourcePlayv(voices, sources.data());
        const int    playing = benchCountPlaying(sources);
        const double t = benchTimeRender(lb, kBlock, kRate * kSeconds / kBlock, rms);
        *playingOut = playing;
        *linearOut = resampler >= 0;
        alDeleteSources(voices, sources.data());
        alDeleteBuffers(1, &buffer);
        benchCloseLoopback(&lb);
        return t;
    }
}

// Both engines in turns, so that both see the same load of the machine.
void BM_Voices(benchmark::State &state)
{
    const int            voices = static_cast<int>(state.range(0));
    std::vector<int16_t> data = sourceData();
    for (auto _ : state)
    {
        double kw = 1e9, al = 1e9, kwRms = 0.0, alRms = 0.0;
        int    playing = 0, kwPlaying = 0;
        bool   linear = false;
        for (int i = 0; i < kRuns; i++)
        {
            kw = std::min(kw, kwavloSeconds(voices, data, &kwRms, &kwPlaying));
            const double t = openalSeconds(voices, data, &playing, &linear, &alRms);
            if (t < 0.0)
            {
                state.SkipWithError("no loopback device");
                return;
            }
            al = std::min(al, t);
        }
        if (kwPlaying != voices || !(kwRms > 0.25 * alRms && kwRms < 4.0 * alRms))
        {
            state.SkipWithError("kwavlo's render does not match: voices missing or the level is off");
            return;
        }
        gKwavlo[voices] = kw;
        gOpenAL[voices] = al;
        state.SetIterationTime(kw);
        state.counters["kwavlo_ns_per_voice_frame"] = nsPerVoiceFrame(kw, voices);
        state.counters["openal_ns_per_voice_frame"] = nsPerVoiceFrame(al, voices);
        state.counters["kwavlo_playing"] = kwPlaying;
        state.counters["kwavlo_rms"] = kwRms;
        state.counters["openal_rms"] = alRms;
        state.counters["kwavlo_cpu_s"] = kw;
        state.counters["openal_cpu_s"] = al;
        state.counters["ratio"] = kw / al;
        state.counters["openal_playing"] = playing;
        state.counters["openal_linear"] = linear;
    }
}
BENCHMARK(BM_Voices)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#else
void BM_Kwavlo(benchmark::State &state)
{
    const int            voices = static_cast<int>(state.range(0));
    std::vector<int16_t> data = sourceData();
    for (auto _ : state)
    {
        double best = 1e9, rms = 0.0;
        int    playing = 0;
        for (int i = 0; i < kRuns; i++)
            best = std::min(best, kwavloSeconds(voices, data, &rms, &playing));
        if (playing != voices || !(rms > 1e-4))
        {
            state.SkipWithError("kwavlo's voices did not play");
            return;
        }
        gKwavlo[voices] = best;
        state.SetIterationTime(best);
    }
    state.counters["cpu_s"] = gKwavlo[voices];
}
BENCHMARK(BM_Kwavlo)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n%-8s %14s %14s %12s %12s %8s\n", "voices", "kwavlo cpu s", "OpenAL cpu s", "kwavlo ns/vf",
                "OpenAL ns/vf", "ratio");
    for (const auto &k : gKwavlo)
    {
        const auto o = gOpenAL.find(k.first);
        if (o != gOpenAL.end() && o->second > 0.0)
            std::printf("%-8d %14.3f %14.3f %12.3f %12.3f %8.3f\n", k.first, k.second, o->second,
                        nsPerVoiceFrame(k.second, k.first), nsPerVoiceFrame(o->second, k.first),
                        k.second / o->second);
        else
            std::printf("%-8d %14.3f %14s %12.3f %12s %8s\n", k.first, k.second, "-", nsPerVoiceFrame(k.second, k.first),
                        "-", "-");
    }
    return 0;
}
