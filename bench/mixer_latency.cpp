// Host-thread latency of channel calls while a real-time mixer thread mixes
// 1,024 looping, resampled voices: Channel::setVolume, Channel::isPlaying and
// ChannelGroup::setVolume on kwavlo's no-sound real-time output, and the
// matching OpenAL Soft calls (alSourcef gain, the source state, the listener
// gain) while a thread renders its loopback device at the pace of the clock,
// and FAudio's (the source voice's volume, its state, a submix voice's
// volume) while its audio thread mixes on the dummy driver, in the same run.
// A second set of runs drives each without pause from a thread of its own
// (kwavlo's non-real-time output updated in a tight loop, OpenAL Soft's
// loopback rendered in one, FAudio's engine step called in one). Prints p50, p99, p99.9 and
// the maximum of each, and the ratios of kwavlo's figures to OpenAL Soft's. The thread's context switches
// are read around every call: a call that slept (waited on a lock) is counted,
// and the maximum is also given over the calls the scheduler did not preempt
// (the machine is shared, so a preempted call says nothing of the library).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include "bench_engines.h"
#include "bench_faudio.h"

namespace
{

const int      kRate = 48000;
const unsigned kBlock = 1024;
const int      kVoices = 1024;
const int      kSourceFrames = 44100;
const double   kSeconds = 3.0;   // of calls per engine
const int      kGapMicros = 40;  // between two rounds of calls

typedef std::chrono::steady_clock Clock;

struct Figures
{
    double p50 = 0, p99 = 0, p999 = 0, max = 0; // microseconds
    double maxRunning = 0;                     // over the calls not preempted
    size_t count = 0, slept = 0, preempted = 0;
};

// One call's time and what the scheduler did to the thread meanwhile.
struct Sample
{
    double ns;
    bool   slept;     // a voluntary switch: the call waited
    bool   preempted; // an involuntary one
};

Figures figuresOf(const std::vector<Sample> &samples)
{
    Figures             f;
    std::vector<double> ns;
    for (const Sample &x : samples)
    {
        ns.push_back(x.ns);
        f.slept += x.slept;
        f.preempted += x.preempted;
        if (!x.preempted && !x.slept)
            f.maxRunning = std::max(f.maxRunning, x.ns / 1000.0);
    }
    if (ns.empty())
        return f;
    std::sort(ns.begin(), ns.end());
    auto at = [&](double q) { return ns[std::min(ns.size() - 1, static_cast<size_t>(q * ns.size()))] / 1000.0; };
    f.p50 = at(0.5);
    f.p99 = at(0.99);
    f.p999 = at(0.999);
    f.max = ns.back() / 1000.0;
    f.count = ns.size();
    return f;
}

std::vector<int16_t> sourceData()
{
    std::vector<int16_t> d(kSourceFrames);
    for (int i = 0; i < kSourceFrames; i++)
        d[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0));
    return d;
}

// Times one call: nanoseconds on the steady clock.
template <class F> Sample timeCall(F &&f)
{
    rusage r0, r1;
    getrusage(RUSAGE_THREAD, &r0);
    const Clock::time_point t0 = Clock::now();
    f();
    const Clock::time_point t1 = Clock::now();
    getrusage(RUSAGE_THREAD, &r1);
    return Sample{static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()),
                  r1.ru_nvcsw != r0.ru_nvcsw, r1.ru_nivcsw != r0.ru_nivcsw};
}

// Rounds of the three calls, spread over many blocks, until kSeconds pass.
template <class A, class B, class C>
void callRounds(A &&setVolume, B &&isPlaying, C &&groupVolume, std::vector<Sample> out[3])
{
    const Clock::time_point until = Clock::now() + std::chrono::microseconds(static_cast<int64_t>(kSeconds * 1e6));
    for (int i = 0; Clock::now() < until; i++)
    {
        out[0].push_back(timeCall([&] { setVolume(i); }));
        out[1].push_back(timeCall([&] { isPlaying(i); }));
        out[2].push_back(timeCall([&] { groupVolume(i); }));
        const Clock::time_point next = Clock::now() + std::chrono::microseconds(kGapMicros);
        while (Clock::now() < next)
        {
        }
    }
}

const char *kCalls[3] = {"Channel::setVolume", "Channel::isPlaying", "ChannelGroup::setVolume"};
// [0] paced as a device asks, [1] mixing without pause.
Figures     gKwavlo[2][3], gOpenAL[2][3], gFAudio[2][3];
bool        gHaveOpenAL[2] = {false, false}, gHaveFAudio[2] = {false, false};

// kwavlo on its real-time no-sound output: the mixer thread mixes a block of
// 1,024 voices every 21 ms of wall clock, as a device would ask for it.
bool kwavloLatency(const std::vector<int16_t> &data, bool tight, benchmark::State &state)
{
    KWAV::System *s = nullptr;
    KWAV::System_Create(&s);
    s->setOutput(tight ? KWAV_OUTPUTTYPE_NOSOUND_NRT : KWAV_OUTPUTTYPE_NOSOUND);
    s->setDSPBufferSize(kBlock, 4);
    s->setSoftwareFormat(kRate);
    if (s->init(kVoices, KWAVLO_INIT_NORMAL, nullptr) != KWAV_OK)
        return false;
    KWAV::ChannelGroup *group = nullptr;
    s->createChannelGroup("bench", &group);
    std::vector<KWAV::Channel *> channels;
    BenchRandom                  rnd(12345);
    for (int v = 0; v < kVoices; v++)
    {
        KWAV::Channel *ch = benchPlayLoop(s, data, KWAV_LOOP_NORMAL | KWAV_2D);
        if (!ch)
            break;
        ch->setFrequency(44100.0f * (0.5f + 1.5f * rnd.uniform()));
        ch->setVolume(0.05f);
        ch->setChannelGroup(group);
        channels.push_back(ch);
    }
    // The mix really runs: every voice plays and the clock moves.
    unsigned int hi, lo0, lo1;
    s->getDSPClock(&hi, &lo0);
    // Without pause: a thread of its own updates the non-real-time output,
    // each update mixing a block.
    std::atomic<bool> stop{false};
    std::thread       driver;
    if (tight)
        driver = std::thread([&] {
            while (!stop.load())
                s->update();
        });
    std::vector<Sample> ns[3];
    callRounds([&](int i) { channels[static_cast<size_t>(i) % channels.size()]->setVolume(0.05f + 0.0001f * (i % 64)); },
               [&](int i) {
                   bool playing = false;
                   channels[static_cast<size_t>(i * 7) % channels.size()]->isPlaying(&playing);
                   benchmark::DoNotOptimize(playing);
               },
               [&](int i) { group->setVolume(0.9f + 0.001f * (i % 64)); }, ns);
    stop.store(true);
    if (driver.joinable())
        driver.join();
    s->getDSPClock(&hi, &lo1);
    int playing = 0;
    s->getChannelsPlaying(&playing);
    state.counters["kwavlo_playing"] = playing;
    state.counters["kwavlo_blocks_mixed"] = static_cast<double>(lo1 - lo0) / kBlock;
    for (int k = 0; k < 3; k++)
        gKwavlo[tight][k] = figuresOf(ns[k]);
    group->release();
    s->release();
    if (playing != kVoices || lo1 - lo0 < kBlock * 50)
    {
        state.SkipWithError("kwavlo did not mix the voices");
        return false;
    }
    return true;
}

#ifdef KWAV_BENCH_OPENAL
// OpenAL Soft's loopback device rendered by a thread at the pace of the
// clock; the listener gain stands for a group's volume.
bool openalLatency(const std::vector<int16_t> &data, bool tight, benchmark::State &state)
{
    BenchLoopback lb;
    if (!benchOpenLoopback(kVoices, kRate, &lb))
        return false;
    alDistanceModel(AL_NONE);
    ALuint buffer;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, data.data(), static_cast<ALsizei>(data.size() * 2), 44100);
    std::vector<ALuint> sources(kVoices);
    alGenSources(kVoices, sources.data());
    BenchRandom rnd(12345);
    for (ALuint src : sources)
    {
        alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(src, AL_LOOPING, AL_TRUE);
        alSourcef(src, AL_PITCH, 0.5f + 1.5f * rnd.uniform());
        alSourcef(src, AL_GAIN, 0.05f);
        if (lb.linearResampler >= 0)
            alSourcei(src, AL_SOURCE_RESAMPLER_SOFT, lb.linearResampler);
    }
    alSourcePlayv(kVoices, sources.data());
    const int         playing = benchCountPlaying(sources);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::thread       mixer([&] {
        std::vector<float> out(kBlock * 2);
        const auto         period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * kBlock / kRate));
        Clock::time_point  due = Clock::now();
        while (!stop.load())
        {
            lb.render(lb.dev, out.data(), static_cast<ALCsizei>(kBlock));
            blocks.fetch_add(1);
            due += period;
            if (!tight)
                std::this_thread::sleep_until(due);
        }
    });
    std::vector<Sample> ns[3];
    callRounds([&](int i) { alSourcef(sources[static_cast<size_t>(i) % sources.size()], AL_GAIN, 0.05f + 0.0001f * (i % 64)); },
               [&](int i) {
                   ALint st = 0;
                   alGetSourcei(sources[static_cast<size_t>(i * 7) % sources.size()], AL_SOURCE_STATE, &st);
                   benchmark::DoNotOptimize(st);
               },
               [&](int i) { alListenerf(AL_GAIN, 0.9f + 0.001f * (i % 64)); }, ns);
    stop.store(true);
    mixer.join();
    state.counters["openal_playing"] = playing;
    state.counters["openal_blocks_mixed"] = static_cast<double>(blocks.load());
    for (int k = 0; k < 3; k++)
        gOpenAL[tight][k] = figuresOf(ns[k]);
    alDeleteSources(kVoices, sources.data());
    alDeleteBuffers(1, &buffer);
    benchCloseLoopback(&lb);
    return playing == kVoices;
}
#endif

#ifdef KWAV_BENCH_FAUDIO
// FAudio's engine on its audio thread: paced by the dummy driver, one
// quantum of 1,024 frames a call, or mixing without pause inside one call of
// its engine procedure. The voices send to a submix voice, which stands for
// a group; the state query asks for no position (what isPlaying needs).
bool faudioLatency(const std::vector<int16_t> &data, bool tight, benchmark::State &state)
{
    BenchFAudio fa;
    if (!benchOpenFAudio(kRate, &fa))
        return false;
    FAudioSubmixVoice *group = nullptr;
    if (FAudio_CreateSubmixVoice(fa.audio, &group, 2, kRate, 0, 0, nullptr, nullptr) != 0)
    {
        benchCloseFAudio(&fa);
        return false;
    }
    std::vector<FAudioSourceVoice *> sources;
    BenchRandom                      rnd(12345);
    for (int v = 0; v < kVoices; v++)
    {
        FAudioSourceVoice *src = benchFAudioLoop(&fa, data, 0, 0, group);
        if (!src)
            break;
        FAudioSourceVoice_SetFrequencyRatio(src, 0.5f + 1.5f * rnd.uniform(), FAUDIO_COMMIT_NOW);
        FAudioVoice_SetVolume(src, 0.05f, FAUDIO_COMMIT_NOW);
        FAudioSourceVoice_Start(src, 0, FAUDIO_COMMIT_NOW);
        sources.push_back(src);
    }
    if (sources.empty())
    {
        FAudioVoice_DestroyVoice(group);
        benchCloseFAudio(&fa);
        return false;
    }
    benchFAudioRun(&fa, tight);
    std::vector<Sample> ns[3];
    callRounds([&](int i) { FAudioVoice_SetVolume(sources[static_cast<size_t>(i) % sources.size()], 0.05f + 0.0001f * (i % 64), FAUDIO_COMMIT_NOW); },
               [&](int i) {
                   FAudioVoiceState st{};
                   FAudioSourceVoice_GetState(sources[static_cast<size_t>(i * 7) % sources.size()], &st,
                                              FAUDIO_VOICE_NOSAMPLESPLAYED);
                   benchmark::DoNotOptimize(st.BuffersQueued);
               },
               [&](int i) { FAudioVoice_SetVolume(group, 0.9f + 0.001f * (i % 64), FAUDIO_COMMIT_NOW); }, ns);
    benchFAudioHalt(&fa);
    const int  playing = benchFAudioPlaying(sources);
    const long blocks = fa.blocksMixed.load();
    state.counters["faudio_playing"] = playing;
    state.counters["faudio_blocks_mixed"] = static_cast<double>(blocks);
    for (int k = 0; k < 3; k++)
        gFAudio[tight][k] = figuresOf(ns[k]);
    for (FAudioSourceVoice *src : sources)
        FAudioVoice_DestroyVoice(src);
    FAudioVoice_DestroyVoice(group);
    benchCloseFAudio(&fa);
    return playing == kVoices && blocks >= 50;
}
#endif

// A peer's p99.9 and maximum of each call, for the repetitions' medians.
void peerCounters(benchmark::State &state, const std::string &engine, const Figures *f)
{
    const char *names[3] = {"setVolume", "isPlaying", "groupVolume"};
    for (int k = 0; k < 3; k++)
    {
        state.counters[engine + "_" + names[k] + "_p999_us"] = f[k].p999;
        state.counters[engine + "_" + names[k] + "_max_us"] = f[k].max;
    }
}

// Arg 0: real-time output paced by the clock; arg 1: mixing without pause.
void BM_HostCallLatency1024Voices(benchmark::State &state)
{
    const bool           tight = state.range(0) != 0;
    std::vector<int16_t> data = sourceData();
    for (auto _ : state)
    {
        if (!kwavloLatency(data, tight, state))
            return;
#ifdef KWAV_BENCH_OPENAL
        gHaveOpenAL[tight] = openalLatency(data, tight, state);
#endif
#ifdef KWAV_BENCH_FAUDIO
        gHaveFAudio[tight] = faudioLatency(data, tight, state);
        if (!gHaveFAudio[tight])
            state.counters["faudio_failed"] = 1;
#endif
        state.SetIterationTime(kSeconds);
        state.counters["kwavlo_setVolume_p999_us"] = gKwavlo[tight][0].p999;
        state.counters["kwavlo_setVolume_max_us"] = gKwavlo[tight][0].max;
        state.counters["kwavlo_isPlaying_p999_us"] = gKwavlo[tight][1].p999;
        state.counters["kwavlo_groupVolume_p999_us"] = gKwavlo[tight][2].p999;
        if (gHaveOpenAL[tight])
            peerCounters(state, "openal", gOpenAL[tight]);
        if (gHaveFAudio[tight])
            peerCounters(state, "faudio", gFAudio[tight]);
    }
}
BENCHMARK(BM_HostCallLatency1024Voices)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void printRow(const char *call, const char *engine, const Figures &f)
{
    std::printf("%-24s %-7s %8.3f %8.3f %8.3f %9.1f %11.2f %7zu %6zu %6zu\n", call, engine, f.p50, f.p99, f.p999,
                f.max, f.maxRunning, f.count, f.slept, f.preempted);
}

// A peer's row, and kwavlo's figures over the peer's.
void peerRows(const Figures &f, bool have, const Figures &o, const char *engine)
{
    if (!have)
        return;
    printRow("", engine, o);
    std::printf("%-24s %-7s %8.3f %8.3f %8.3f %9.3f %11.3f\n", "", "ratio", f.p50 / o.p50, f.p99 / o.p99,
                f.p999 / o.p999, f.max / o.max, f.maxRunning / o.maxRunning);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
#ifndef KWAV_BENCH_OPENAL
    std::printf("\nOpenAL Soft not built in (libopenal-dev missing)\n");
#endif
#ifndef KWAV_BENCH_FAUDIO
    std::printf("\nFAudio not built in (libfaudio-dev missing)\n");
#endif
    for (int tight = 0; tight < 2; tight++)
    {
        std::printf("\nhost-thread latency, microseconds, %d voices %s\n", kVoices,
                    tight ? "mixed without pause by a thread of their own" : "mixing in real time");
        std::printf("%-24s %-7s %8s %8s %8s %9s %11s %7s %6s %6s\n", "call", "engine", "p50", "p99", "p99.9", "max",
                    "max-running", "calls", "slept", "preempt");
        for (int k = 0; k < 3; k++)
        {
            const Figures &f = gKwavlo[tight][k];
            printRow(kCalls[k], "kwavlo", f);
            peerRows(f, gHaveOpenAL[tight], gOpenAL[tight][k], "OpenAL");
            peerRows(f, gHaveFAudio[tight], gFAudio[tight][k], "FAudio");
        }
    }
    return 0;
}
