// Oscillator voices: 5 s of N oscillator channels (each waveform, random
// frequencies) mixed into stereo 48 kHz, in CPU ns per voice-frame. Beside
// them in the same run: kwavlo's resampled 16-bit PCM voice, and OpenAL
// Soft's loopback device and FAudio's engine playing a looped one-second
// sine table (how a tone is made where there are no oscillators); a peer's
// figure is missing where it did not play every voice. Checks that the voices play and
// that the mix is not silent. (The sine's accuracy against the exact sine is
// the oscillator test's to check.)
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "bench_engines.h"
#include "bench_faudio.h"

namespace
{

const int      kRate = 48000;
const int      kSeconds = 5;
const unsigned kBlock = 1024;
const int      kRuns = 3;
const int      kBlocks = kRate * kSeconds / kBlock;

const char *kNames[] = {"sine", "square", "saw up", "saw down", "triangle", "noise"};

double perVoiceFrame(double seconds, int voices) { return seconds * 1e9 / (double(voices) * kBlocks * kBlock); }

// CPU seconds of the updates; `rms` and `playing` say that the work happened.
double kwavloOscillators(int waveform, int voices, double *rms, int *playing)
{
    KWAV::System            *s = benchKwavloSystem(voices, kRate, kBlock, KWAV_OUTPUTTYPE_MEMORY_NRT);
    std::vector<KWAV::DSP *> units;
    BenchRandom              rnd(777);
    for (int v = 0; v < voices; v++)
    {
        KWAV::DSP *dsp = nullptr;
        s->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp);
        dsp->setParameter(KWAV_DSP_OSCILLATOR_TYPE, static_cast<float>(waveform));
        dsp->setParameter(KWAV_DSP_OSCILLATOR_RATE, 100.0f + 4000.0f * rnd.uniform());
        KWAV::Channel *ch = nullptr;
        s->playDSP(KWAV_CHANNEL_FREE, dsp, false, &ch);
        ch->setVolume(0.02f);
        ch->setPan(rnd.uniform() * 2.0f - 1.0f);
        units.push_back(dsp);
    }
    s->getChannelsPlaying(playing);
    const double t0 = threadCpuSeconds();
    for (int b = 0; b < kBlocks; b++)
        s->update();
    const double t = threadCpuSeconds() - t0;
    *rms = benchLastRms(s, kBlock);
    for (KWAV::DSP *d : units)
        d->release();
    s->release();
    return t;
}

double kwavloPcm(int voices, const std::vector<int16_t> &data)
{
    KWAV::System *s = benchKwavloSystem(voices, kRate, kBlock);
    BenchRandom   rnd(777);
    for (int v = 0; v < voices; v++)
    {
        KWAV::Channel *ch = benchPlayLoop(s, data, KWAV_LOOP_NORMAL | KWAV_2D);
        ch->setFrequency(44100.0f * (0.5f + 1.5f * rnd.uniform()));
        ch->setVolume(0.02f);
    }
    return benchTimeUpdates(s, kBlocks);
}

#ifdef KWAV_BENCH_OPENAL
double openalTable(int voices, const std::vector<int16_t> &data)
{
    BenchLoopback lb;
    if (!benchOpenLoopback(voices, kRate, &lb))
        return -1.0;
    alDistanceModel(AL_NONE);
    ALuint buffer;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, data.data(), static_cast<ALsizei>(data.size() * 2), 44100);
    std::vector<ALuint> sources(voices);
    alGenSources(voices, sources.data());
    BenchRandom rnd(777);
    for (ALuint src : sources)
    {
        alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(src, AL_LOOPING, AL_TRUE);
        alSourcef(src, AL_PITCH, 0.5f + 1.5f * rnd.uniform());
        alSourcef(src, AL_GAIN, 0.02f);
        if (lb.linearResampler >= 0)
            alSourcei(src, AL_SOURCE_RESAMPLER_SOFT, lb.linearResampler);
    }
    alSourcePlayv(voices, sources.data());
    const int    playing = benchCountPlaying(sources);
    const double t = benchTimeRender(lb, kBlock, kBlocks);
    alDeleteSources(voices, sources.data());
    alDeleteBuffers(1, &buffer);
    benchCloseLoopback(&lb);
    return playing == voices ? t : -1.0;
}
#endif

#ifdef KWAV_BENCH_FAUDIO
// FAudio has no oscillators either: a looped table on its audio thread;
// negative unless every voice played and the mix is not silent.
double faudioTable(int voices, const std::vector<int16_t> &data)
{
    BenchFAudio fa;
    if (!benchOpenFAudio(kRate, &fa))
        return -1.0;
    std::vector<FAudioSourceVoice *> sources;
    BenchRandom                      rnd(777);
    for (int v = 0; v < voices; v++)
    {
        FAudioSourceVoice *src = benchFAudioLoop(&fa, data, 0);
        if (!src)
            break;
        FAudioSourceVoice_SetFrequencyRatio(src, 0.5f + 1.5f * rnd.uniform(), FAUDIO_COMMIT_NOW);
        FAudioVoice_SetVolume(src, 0.02f, FAUDIO_COMMIT_NOW);
        FAudioSourceVoice_Start(src, 0, FAUDIO_COMMIT_NOW);
        sources.push_back(src);
    }
    double       rms = 0.0;
    int          playing = 0;
    const double t = benchFAudioRenderAndClose(&fa, sources, kBlocks, &rms, &playing);
    return playing == voices && rms > 1e-4 ? t : -1.0;
}
#endif

std::vector<int16_t> sineTable()
{
    std::vector<int16_t> d(44100);
    for (size_t i = 0; i < d.size(); i++)
        d[i] = static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0));
    return d;
}

void BM_OscillatorVoices(benchmark::State &state)
{
    const int            waveform = static_cast<int>(state.range(0));
    const int            voices = static_cast<int>(state.range(1));
    std::vector<int16_t> table = sineTable();
    for (auto _ : state)
    {
        double osc = 1e9, pcm = 1e9, al = 1e9, fa = 1e9, rms = 0.0;
        int    playing = 0;
        for (int i = 0; i < kRuns; i++)
        {
            osc = std::min(osc, kwavloOscillators(waveform, voices, &rms, &playing));
            pcm = std::min(pcm, kwavloPcm(voices, table));
#ifdef KWAV_BENCH_OPENAL
            const double t = openalTable(voices, table);
            if (t > 0.0)
                al = std::min(al, t);
#endif
#ifdef KWAV_BENCH_FAUDIO
            const double f = faudioTable(voices, table);
            if (f > 0.0)
                fa = std::min(fa, f);
#endif
        }
        if (playing != voices || !(rms > 1e-4))
        {
            state.SkipWithError("the oscillators did not play");
            return;
        }
        state.SetIterationTime(osc);
        state.SetLabel(kNames[waveform]);
        state.counters["osc_ns_per_voice_frame"] = perVoiceFrame(osc, voices);
        state.counters["pcm_ns_per_voice_frame"] = perVoiceFrame(pcm, voices);
        state.counters["osc_over_pcm"] = osc / pcm;
        if (al < 1e9)
        {
            state.counters["openal_table_ns_per_voice_frame"] = perVoiceFrame(al, voices);
            state.counters["osc_over_openal_table"] = osc / al;
        }
        if (fa < 1e9)
        {
            state.counters["faudio_table_ns_per_voice_frame"] = perVoiceFrame(fa, voices);
            state.counters["osc_over_faudio_table"] = osc / fa;
        }
        state.counters["mix_rms"] = rms;
        state.counters["playing"] = playing;
    }
}
BENCHMARK(BM_OscillatorVoices)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1024}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
