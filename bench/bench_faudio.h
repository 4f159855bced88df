// FAudio as a peer of the mixing benchmarks. FAudio has no loopback device:
// it mixes on its platform's audio thread. The benchmarks open it on SDL's
// "dummy" audio driver (no sound card, no output) and take over its engine
// procedure, the documented hook that the audio thread calls for every
// quantum with the engine's own mix step. From there a benchmark has the
// audio thread mix a number of 1,024-frame quanta back to back (timed on
// that thread's CPU clock), mix one quantum a call (the dummy driver calls at
// the pace of the clock, as a device would), or mix without pause until told
// to stop. The procedure is not called while the engine is stopped. The mix
// step adds into the buffer it is given (the audio thread hands it a cleared
// one), so every further step in a call clears the buffer first, as the
// audio thread would.
#ifndef KWAV_BENCH_FAUDIO_H
#define KWAV_BENCH_FAUDIO_H

#ifdef KWAV_BENCH_FAUDIO
#include <FAudio.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>
#include "bench_engines.h"

struct BenchFAudio
{
    FAudio               *audio = nullptr;
    FAudioMasteringVoice *master = nullptr;
    unsigned              quantum = 0; // frames a mix step makes
    int                   rate = 48000;
    int                   channels = 2;

    // What the audio thread does on its next call.
    enum Mode
    {
        IDLE,   // one step of a stopped engine (silence)
        RENDER, // `renderBlocks` steps back to back, timed, then IDLE
        PACED,  // one step (the driver calls at the pace of the clock)
        TIGHT   // steps without pause until `stop`
    };
    std::atomic<int>       mode{IDLE};
    std::atomic<bool>      stop{false};
    std::atomic<long>      blocksMixed{0};
    int                    renderBlocks = 0;
    double                 renderSeconds = 0.0;
    double                 renderRms = 0.0;
    bool                   renderDone = false;
    std::mutex             lock;
    std::condition_variable doneSignal;
};

inline void FAUDIOCALL benchFAudioProcedure(FAudioEngineCallEXT mixStep, FAudio *audio, float *output, void *user)
{
    BenchFAudio *fa = static_cast<BenchFAudio *>(user);
    const size_t samples = size_t(fa->quantum) * fa->channels;
    switch (fa->mode.load())
    {
    case BenchFAudio::RENDER:
    {
        const double t0 = threadCpuSeconds();
        for (int b = 0; b < fa->renderBlocks; b++)
        {
            std::memset(output, 0, samples * sizeof(float));
            mixStep(audio, output);
        }
        const double t = threadCpuSeconds() - t0;
        const double rms = benchRms(output, samples);
        fa->blocksMixed.fetch_add(fa->renderBlocks);
        fa->mode.store(BenchFAudio::IDLE);
        std::lock_guard<std::mutex> g(fa->lock);
        fa->renderSeconds = t;
        fa->renderRms = rms;
        fa->renderDone = true;
        fa->doneSignal.notify_all();
        return;
    }
    case BenchFAudio::PACED: // the dummy driver calls once a quantum's time
        mixStep(audio, output);
        fa->blocksMixed.fetch_add(1);
        return;
    case BenchFAudio::TIGHT:
        while (!fa->stop.load())
        {
            std::memset(output, 0, samples * sizeof(float));
            mixStep(audio, output);
            fa->blocksMixed.fetch_add(1);
        }
        fa->mode.store(BenchFAudio::IDLE);
        return;
    default:
        mixStep(audio, output);
        return;
    }
}

// FAudio on the dummy driver, a stereo mastering voice at `rate` with a
// 1,024-frame quantum, the engine stopped until a render asks for it.
inline bool benchOpenFAudio(int rate, BenchFAudio *fa)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    fa->rate = rate;
    if (FAudioCreate(&fa->audio, FAUDIO_1024_QUANTUM, FAUDIO_DEFAULT_PROCESSOR) != 0)
        return false;
    FAudio_SetEngineProcedureEXT(fa->audio, benchFAudioProcedure, fa);
    if (FAudio_CreateMasteringVoice(fa->audio, &fa->master, 2, static_cast<uint32_t>(rate), 0, 0, nullptr) != 0)
    {
        FAudio_Release(fa->audio);
        fa->audio = nullptr;
        return false;
    }
    FAudio_StopEngine(fa->audio);
    uint32_t num = 0, den = 0;
    FAudio_GetProcessingQuantum(fa->audio, &num, &den);
    fa->quantum = den ? static_cast<unsigned>(uint64_t(num) * rate / den) : 0;
    return fa->quantum == 1024;
}

inline void benchCloseFAudio(BenchFAudio *fa)
{
    fa->stop.store(true);
    FAudio_StopEngine(fa->audio);
    FAudioVoice_DestroyVoice(fa->master);
    FAudio_Release(fa->audio);
}

// 16-bit mono PCM at 44.1 kHz.
inline FAudioWaveFormatEx benchFAudioMono16()
{
    FAudioWaveFormatEx f{};
    f.wFormatTag = FAUDIO_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = 44100;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 44100 * 2;
    return f;
}

// A source voice looping the whole of `data` from frame `offset`, sending to
// `output` (the mastering voice when null); not started.
inline FAudioSourceVoice *benchFAudioLoop(BenchFAudio *fa, const std::vector<int16_t> &data, unsigned offset,
                                          uint32_t flags = 0, FAudioVoice *output = nullptr)
{
    const FAudioWaveFormatEx format = benchFAudioMono16();
    FAudioSendDescriptor     send{0, output};
    FAudioVoiceSends         sends{1, &send};
    FAudioSourceVoice       *v = nullptr;
    if (FAudio_CreateSourceVoice(fa->audio, &v, &format, flags, 2.0f, nullptr, output ? &sends : nullptr, nullptr) != 0)
        return nullptr;
    FAudioBuffer buf{};
    buf.AudioBytes = static_cast<uint32_t>(data.size() * 2);
    buf.pAudioData = reinterpret_cast<const uint8_t *>(data.data());
    buf.PlayBegin = offset % data.size();
    buf.LoopCount = FAUDIO_LOOP_INFINITE; // the whole buffer, again and again
    if (FAudioSourceVoice_SubmitSourceBuffer(v, &buf, nullptr) != 0)
    {
        FAudioVoice_DestroyVoice(v);
        return nullptr;
    }
    return v;
}

// A constant-power pan of a mono voice, -1 left to 1 right.
inline void benchFAudioPan(FAudioVoice *v, FAudioVoice *output, float pan, float gain = 1.0f)
{
    const float a = (pan + 1.0f) * 0.25f * 3.14159265f;
    const float m[2] = {gain * std::cos(a), gain * std::sin(a)};
    FAudioVoice_SetOutputMatrix(v, output, 1, 2, m, FAUDIO_COMMIT_NOW);
}

// Voices with buffers queued whose position moved past `since` (the frames
// each had played before; empty: past 0).
inline int benchFAudioPlaying(const std::vector<FAudioSourceVoice *> &voices,
                              const std::vector<uint64_t> &since = {})
{
    int playing = 0;
    for (size_t i = 0; i < voices.size(); i++)
    {
        FAudioVoiceState st{};
        FAudioSourceVoice_GetState(voices[i], &st, 0);
        playing += st.BuffersQueued > 0 && st.SamplesPlayed > (i < since.size() ? since[i] : 0);
    }
    return playing;
}

// Runs the engine for `blocks` quanta back to back on its audio thread and
// returns their CPU seconds (negative when the audio thread never came);
// `rms` of the last quantum. Stops the engine again.
inline double benchFAudioRender(BenchFAudio *fa, int blocks, double *rms = nullptr)
{
    {
        std::lock_guard<std::mutex> g(fa->lock);
        fa->renderDone = false;
        fa->renderBlocks = blocks;
    }
    // Started first: a step of a stopped engine would time silence.
    FAudio_StartEngine(fa->audio);
    fa->mode.store(BenchFAudio::RENDER);
    std::unique_lock<std::mutex> g(fa->lock);
    const bool done = fa->doneSignal.wait_for(g, std::chrono::seconds(120), [&] { return fa->renderDone; });
    g.unlock();
    FAudio_StopEngine(fa->audio);
    if (!done)
        return -1.0;
    if (rms)
        *rms = fa->renderRms;
    return fa->renderSeconds;
}

// A whole timed run: renders `blocks` quanta, counts the voices that played,
// then destroys them and closes FAudio.
inline double benchFAudioRenderAndClose(BenchFAudio *fa, const std::vector<FAudioSourceVoice *> &sources, int blocks,
                                        double *rms, int *playing)
{
    const double t = benchFAudioRender(fa, blocks, rms);
    *playing = benchFAudioPlaying(sources);
    for (FAudioSourceVoice *src : sources)
        FAudioVoice_DestroyVoice(src);
    benchCloseFAudio(fa);
    return t;
}

// Starts the engine mixing at the pace of the clock (`tight`: without
// pause) until benchFAudioHalt.
inline void benchFAudioRun(BenchFAudio *fa, bool tight)
{
    fa->stop.store(false);
    FAudio_StartEngine(fa->audio);
    fa->mode.store(tight ? BenchFAudio::TIGHT : BenchFAudio::PACED);
}

inline void benchFAudioHalt(BenchFAudio *fa)
{
    fa->stop.store(true);
    fa->mode.store(BenchFAudio::IDLE);
    FAudio_StopEngine(fa->audio);
}
#endif

#endif
