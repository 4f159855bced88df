// Mixing cost: 10 s of N mono 16-bit voices at random pitches from 0.5 to 2
// into stereo 48 kHz, through kwavlo and, in the same run, through the peers
// built in: OpenAL Soft's loopback device (linear resampler) and FAudio's
// engine on its audio thread (SDL's dummy driver, no device). Prints the CPU
// seconds of each, ns per voice-frame and kwavlo's ratio to each peer, and
// checks every render: every voice playing, and kwavlo's level (RMS of its
// last block) near each peer's (the pan laws differ a little).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "bench_engines.h"
#include "bench_faudio.h"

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

// CPU seconds of each repetition, by voice count.
std::map<int, std::vector<double>> gKwavlo, gOpenAL, gFAudio;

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

#endif

#ifdef KWAV_BENCH_FAUDIO
// CPU seconds of one run on FAudio's audio thread (its own resampler, the
// pan as the send's level matrix); negative when FAudio did not open.
double faudioSeconds(int voices, const std::vector<int16_t> &data, int *playingOut, double *rms)
{
    BenchFAudio fa;
    if (!benchOpenFAudio(kRate, &fa))
        return -1.0;
    std::vector<FAudioSourceVoice *> sources;
    BenchRandom                      rnd(12345);
    for (int v = 0; v < voices; v++)
    {
        const float    pitch = 0.5f + 1.5f * rnd.uniform();
        const float    pan = rnd.uniform() * 2.0f - 1.0f;
        const unsigned offset = static_cast<unsigned>(rnd.next()) % kSourceFrames;
        FAudioSourceVoice *src = benchFAudioLoop(&fa, data, offset);
        if (!src)
            break;
        FAudioSourceVoice_SetFrequencyRatio(src, pitch, FAUDIO_COMMIT_NOW);
        benchFAudioPan(src, fa.master, pan);
        FAudioVoice_SetVolume(src, 0.05f, FAUDIO_COMMIT_NOW);
        FAudioSourceVoice_Start(src, 0, FAUDIO_COMMIT_NOW);
        sources.push_back(src);
    }
    return benchFAudioRenderAndClose(&fa, sources, kRate * kSeconds / kBlock, rms, playingOut);
}
#endif

// The best of the runs of one peer, and what it did.
struct PeerFigures
{
    double seconds = 1e9, rms = 0.0;
    int    playing = 0;
    bool   ran = false, linear = false;
};

// One run of each peer built in; false when one that is built in failed.
bool runPeers(int voices, const std::vector<int16_t> &data, PeerFigures *al, PeerFigures *fa)
{
#ifdef KWAV_BENCH_OPENAL
    {
        int    playing = 0;
        bool   linear = false;
        double rms = 0.0;
        const double t = openalSeconds(voices, data, &playing, &linear, &rms);
        if (t < 0.0)
            return false;
        *al = {std::min(al->seconds, t), rms, playing, true, linear};
    }
#endif
#ifdef KWAV_BENCH_FAUDIO
    {
        int    playing = 0;
        double rms = 0.0;
        const double t = faudioSeconds(voices, data, &playing, &rms);
        if (t < 0.0)
            return false;
        *fa = {std::min(fa->seconds, t), rms, playing, true, false};
    }
#endif
    (void)voices, (void)data, (void)al, (void)fa;
    return true;
}

// A peer that ran must have played every voice, and kwavlo's level must be
// near its level (the pan laws differ a little).
const char *checkPeer(const char *name, const PeerFigures &p, int voices, double kwRms)
{
    if (!p.ran)
        return nullptr;
    if (p.playing != voices || !(p.rms > 1e-4))
        return name;
    if (!(kwRms > 0.25 * p.rms && kwRms < 4.0 * p.rms))
        return "kwavlo's level against a peer's";
    return nullptr;
}

void peerCounters(benchmark::State &state, const char *name, const PeerFigures &p, double kw, int voices)
{
    if (!p.ran)
        return;
    const std::string n(name);
    state.counters[n + "_ns_per_voice_frame"] = nsPerVoiceFrame(p.seconds, voices);
    state.counters[n + "_cpu_s"] = p.seconds;
    state.counters[n + "_rms"] = p.rms;
    state.counters[n + "_playing"] = p.playing;
    state.counters["ratio_" + n] = kw / p.seconds;
}

// kwavlo and each peer in turns, so that all see the same load of the
// machine.
void BM_Voices(benchmark::State &state)
{
    const int            voices = static_cast<int>(state.range(0));
    std::vector<int16_t> data = sourceData();
    for (auto _ : state)
    {
        double      kw = 1e9, kwRms = 0.0;
        int         kwPlaying = 0;
        PeerFigures al, fa;
        for (int i = 0; i < kRuns; i++)
        {
            kw = std::min(kw, kwavloSeconds(voices, data, &kwRms, &kwPlaying));
            if (!runPeers(voices, data, &al, &fa))
            {
                state.SkipWithError("a peer did not open (no loopback device, or no FAudio engine)");
                return;
            }
        }
        if (kwPlaying != voices || !(kwRms > 1e-4))
        {
            state.SkipWithError("kwavlo's voices did not play");
            return;
        }
        for (const char *bad : {checkPeer("OpenAL Soft's render", al, voices, kwRms),
                                checkPeer("FAudio's render", fa, voices, kwRms)})
            if (bad)
            {
                state.SkipWithError((std::string(bad) + " does not match: voices missing or the level is off").c_str());
                return;
            }
        gKwavlo[voices].push_back(kw);
        if (al.ran)
            gOpenAL[voices].push_back(al.seconds);
        if (fa.ran)
            gFAudio[voices].push_back(fa.seconds);
        state.SetIterationTime(kw);
        state.counters["kwavlo_ns_per_voice_frame"] = nsPerVoiceFrame(kw, voices);
        state.counters["kwavlo_playing"] = kwPlaying;
        state.counters["kwavlo_rms"] = kwRms;
        state.counters["kwavlo_cpu_s"] = kw;
        peerCounters(state, "openal", al, kw, voices);
        if (al.ran)
            state.counters["openal_linear"] = al.linear;
        peerCounters(state, "faudio", fa, kw, voices);
    }
}
BENCHMARK(BM_Voices)->Arg(256)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> v)
{
    if (v.empty())
        return -1.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nmedian of the repetitions; peers: OpenAL Soft %s, FAudio %s\n",
#ifdef KWAV_BENCH_OPENAL
                "built in",
#else
                "not built in (libopenal-dev missing)",
#endif
#ifdef KWAV_BENCH_FAUDIO
                "built in"
#else
                "not built in (libfaudio-dev missing)"
#endif
    );
    std::printf("%-8s %12s %12s %12s %12s %12s\n", "voices", "kwavlo ns/vf", "OpenAL ns/vf", "FAudio ns/vf",
                "kw/OpenAL", "kw/FAudio");
    for (const auto &k : gKwavlo)
    {
        const double kw = median(k.second), al = median(gOpenAL[k.first]), fa = median(gFAudio[k.first]);
        auto         ns = [&](double t) { return t > 0.0 ? nsPerVoiceFrame(t, k.first) : -1.0; };
        std::printf("%-8d %12.3f %12.3f %12.3f %12.3f %12.3f\n", k.first, ns(kw), ns(al), ns(fa),
                    al > 0.0 ? kw / al : -1.0, fa > 0.0 ? kw / fa : -1.0);
    }
    std::printf("(-1: that peer is not built in)\n");
    return 0;
}
