// Shared by the mixing benchmarks that run kwavlo and OpenAL Soft's loopback
// device in turns: the project's generator, the thread's CPU clock, a silent
// kwavlo system timed over its updates, and the loopback device timed over
// its renders.
#ifndef KWAV_BENCH_ENGINES_H
#define KWAV_BENCH_ENGINES_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>
#include "api/kwavlo_systemi.h"
#include "kwav.hpp"
#ifdef KWAV_BENCH_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

// The project's generator: x * 214013 + 2531011, bits 16..30.
struct BenchRandom
{
    uint32_t state;
    explicit BenchRandom(uint32_t seed) : state(seed) {}
    int next()
    {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7fff);
    }
    float uniform() { return next() / 32767.0f; }
};

inline double threadCpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// A non-real-time system with room for the voices: silent, or rendering into
// memory where the benchmark checks what was mixed.
inline KWAV::System *benchKwavloSystem(int voices, int rate, unsigned block,
                                       KWAV_OUTPUTTYPE output = KWAV_OUTPUTTYPE_NOSOUND_NRT)
{
    KWAV::System *s = nullptr;
    KWAV::System_Create(&s);
    s->setOutput(output);
    s->setDSPBufferSize(block, 4);
    s->setSoftwareFormat(rate);
    s->init(voices, KWAVLO_INIT_NORMAL, nullptr);
    return s;
}

// Plays a looping mono 16-bit source at 44.1 kHz.
inline KWAV::Channel *benchPlayLoop(KWAV::System *s, const std::vector<int16_t> &data, KWAV_MODE mode)
{
    KWAV::VoiceSource src;
    src.channels = 1;
    src.rate = 44100;
    src.length = static_cast<unsigned>(data.size());
    src.loopEnd = static_cast<unsigned>(data.size());
    src.data = data.data();
    src.type = KWAV::VOICE_SAMPLE_PCM16;
    src.mode = mode;
    src.loopCount = -1;
    KWAV::Channel *ch = nullptr;
    KWAV::SystemI::fromPublic(s)->playSource(KWAV_CHANNEL_FREE, src, false, &ch);
    return ch;
}

// RMS of interleaved samples.
inline double benchRms(const float *x, size_t count)
{
    double sum = 0.0;
    for (size_t i = 0; i < count; i++)
        sum += double(x[i]) * x[i];
    return count ? std::sqrt(sum / count) : 0.0;
}

// RMS of the last `frames` frames a memory-output system mixed (0 for other
// outputs).
inline double benchLastRms(KWAV::System *s, unsigned frames)
{
    const float *samples = nullptr;
    uint64_t     total = 0;
    int          channels = 0;
    if (KWAV::SystemI::fromPublic(s)->getMemoryOutput(&samples, &total, &channels) != KWAV_OK || total < frames)
        return 0.0;
    return benchRms(samples + (total - frames) * channels, size_t(frames) * channels);
}

// CPU seconds of the updates, each one mixing one block; releases the system.
// With `rms`, the RMS of the last block (memory output) and in `playing` the
// channels still playing at the end. A memory output keeps only the block
// just mixed, as the peers render into one block's buffer: storing every
// block would time the growth of seconds of output along with the mix.
inline double benchTimeUpdates(KWAV::System *s, int blocks, double *rms = nullptr, int *playing = nullptr)
{
    KWAV::SystemI *si = KWAV::SystemI::fromPublic(s);
    const double   t0 = threadCpuSeconds();
    for (int b = 0; b < blocks; b++)
    {
        si->clearMemoryOutput();
        s->update();
    }
    const double t = threadCpuSeconds() - t0;
    unsigned int block = 0;
    s->getDSPBufferSize(&block, nullptr);
    if (rms)
        *rms = benchLastRms(s, block);
    if (playing)
        s->getChannelsPlaying(playing);
    s->release();
    return t;
}

#ifdef KWAV_BENCH_OPENAL
// OpenAL Soft's loopback device rendering float stereo, with the index of
// its linear resampler (-1 when it has none by that name).
struct BenchLoopback
{
    ALCdevice              *dev = nullptr;
    ALCcontext             *ctx = nullptr;
    LPALCRENDERSAMPLESSOFT  render = nullptr;
    ALint                   linearResampler = -1;
};

inline bool benchOpenLoopback(int voices, int rate, BenchLoopback *lb)
{
    auto openLoopback =
        reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    lb->render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!openLoopback || !lb->render)
        return false;
    lb->dev = openLoopback(nullptr);
    if (!lb->dev)
        return false;
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, rate, ALC_MONO_SOURCES, voices, ALC_STEREO_SOURCES, 0,
                            ALC_HRTF_SOFT, ALC_FALSE, 0};
    lb->ctx = alcCreateContext(lb->dev, attrs);
    alcMakeContextCurrent(lb->ctx);
    auto        getStringi = reinterpret_cast<LPALGETSTRINGISOFT>(alGetProcAddress("alGetStringiSOFT"));
    const ALint numResamplers =
        alIsExtensionPresent("AL_SOFT_source_resampler") ? alGetInteger(AL_NUM_RESAMPLERS_SOFT) : 0;
    for (ALint i = 0; getStringi && i < numResamplers; i++)
        if (std::strcmp(getStringi(AL_RESAMPLER_NAME_SOFT, i), "Linear") == 0)
            lb->linearResampler = i;
    return true;
}

// How many of the sources are playing.
inline int benchCountPlaying(const std::vector<ALuint> &sources)
{
    int playing = 0;
    for (ALuint src : sources)
    {
        ALint st;
        alGetSourcei(src, AL_SOURCE_STATE, &st);
        playing += st == AL_PLAYING;
    }
    return playing;
}

// CPU seconds of the renders, each one a block of float stereo; with `rms`,
// the RMS of the last block.
inline double benchTimeRender(const BenchLoopback &lb, unsigned block, int blocks, double *rms = nullptr)
{
    std::vector<float> out(block * 2);
    const double       t0 = threadCpuSeconds();
    for (int b = 0; b < blocks; b++)
        lb.render(lb.dev, out.data(), static_cast<ALCsizei>(block));
    const double t = threadCpuSeconds() - t0;
    if (rms)
        *rms = benchRms(out.data(), out.size());
    return t;
}

inline void benchCloseLoopback(BenchLoopback *lb)
{
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(lb->ctx);
    alcCloseDevice(lb->dev);
}
#endif

#endif
