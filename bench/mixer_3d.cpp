// 3D mixing cost: 10 s of 256 mono 16-bit 3D voices around the listener,
// each with its own low-pass filter (kwavlo: the channel's distance filter
// at a custom level; OpenAL Soft: a low-pass direct filter through the EFX
// API; FAudio: the source voice's low-pass filter, its levels set once as
// FAudio leaves 3D to the game), inverse-distance rolloff, into stereo
// 48 kHz. The engines run in turns in the same process; prints the CPU
// seconds of each and the ratios.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include "bench_engines.h"
#include "bench_faudio.h"
#ifdef KWAV_BENCH_OPENAL
#include <AL/efx.h>
#endif

namespace
{

// Renders one scene of looping 3D voices through up to three engines and compares the CPU time
// they take. The scene and the source sound come from fixed seeds, so each engine gets the same
// input. One function per engine opens it, sets up the voices and returns the seconds for
// rendering alone; the optional engines return a negative value when they cannot open. BM_Voices3D
// calls them in turns, keeps each engine's fastest run and leaves it in a global, which main
// prints after the benchmarks have finished.
const int      kRate = 48000;
const int      kSeconds = 10;
// The block count is rounded down: 480000 / 1024 gives 468 blocks, about 9.98 s of sound.
const unsigned kBlock = 1024;
const int      kSourceFrames = 44100;
const int      kRuns = 3;

struct Placement
{
    float x, y, z, pitch;
    int   offset;
};

std::vector<Placement> placements(int voices)
{
    BenchRandom            rnd(4242);
    std::vector<Placement> p(voices);
    for (Placement &q : p)
    {
        const float r = 2.0f + 18.0f * rnd.uniform();
        const float az = 6.2831853f * rnd.uniform();
        // The azimuth is measured from +z towards +x. If each uniform() gave 0.5, the voice would
        // sit 11 units away at about (0, 0.25, -11) with pitch 1.25. A braced list is evaluated
        // left to right, so the random draws keep a fixed order.
        q = {r * std::sin(az), 0.5f * rnd.uniform(), r * std::cos(az), 0.5f + 1.5f * rnd.uniform(),
             rnd.next() % kSourceFrames};
    }
    return p;
}

std::vector<int16_t> sourceData()
{
    std::vector<int16_t> d(kSourceFrames);
    BenchRandom          rnd(4242);
    for (int i = 0; i < kSourceFrames; i++)
        d[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0) + (rnd.next() - 16384) / 8);
    return d;
}

double kwavloSeconds(int voices, const std::vector<int16_t> &data)
{
    KWAV::System *s = benchKwavloSystem(voices, kRate, kBlock);
    for (const Placement &p : placements(voices))
    {
        KWAV::Channel *ch = benchPlayLoop(s, data, KWAV_LOOP_NORMAL | KWAV_3D | KWAV_3D_LOGROLLOFF);
        const KWAV_VECTOR pos{p.x, p.y, p.z};
        ch->set3DAttributes(&pos, nullptr);
        ch->set3DMinMaxDistance(1.0f, 10000.0f);
        ch->set3DDistanceFilter(true, 1.0f, 5000.0f); // a 5 kHz low-pass on every voice
        // Pitch scales the source's own rate: 1.5 plays it at 66150 Hz, so nearly every voice
        // needs resampling.
        ch->setFrequency(44100.0f * p.pitch);
        ch->setVolume(0.2f);
        ch->setPosition(static_cast<unsigned>(p.offset), KWAV_TIMEUNIT_PCM);
    }
    return benchTimeUpdates(s, kRate * kSeconds / kBlock);
}

#ifdef KWAV_BENCH_OPENAL
double openalSeconds(int voices, const std::vector<int16_t> &data, int *playingOut, bool *filteredOut)
{
    BenchLoopback lb;
    if (!benchOpenLoopback(voices, kRate, &lb))
        return -1.0;
    ALCdevice *dev = lb.dev;
    // With a reference distance of 1 and the default rolloff factor, this model's gain is 1 /
    // distance: a voice 10 units away plays at 0.1 of its own gain.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    auto genFilters = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
    auto filteri = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
    auto filterf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
    auto deleteFilters = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
    // EFX is a device extension and its functions are fetched at run time. If any piece is
    // missing, the voices are rendered without filters and filteredOut says so.
    const bool efx = alcIsExtensionPresent(dev, "ALC_EXT_EFX") && genFilters && filteri && filterf && deleteFilters;
    const ALint resampler = lb.linearResampler;
    ALuint buffer;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, data.data(), static_cast<ALsizei>(data.size() * 2), 44100);
    std::vector<ALuint> sources(voices), filters(voices);
    alGenSources(voices, sources.data());
    if (efx)
        genFilters(voices, filters.data());
    const std::vector<Placement> place = placements(voices);
    for (int v = 0; v < voices; v++)
    {
        const ALuint src = sources[v];
        alSourcei(src, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(src, AL_LOOPING, AL_TRUE);
        alSourcef(src, AL_PITCH, place[v].pitch);
        // OpenAL's default listener looks along -z, while the placements count +z as the front, so
        // z changes sign.
        alSource3f(src, AL_POSITION, place[v].x, place[v].y, -place[v].z);
        alSourcef(src, AL_REFERENCE_DISTANCE, 1.0f);
        alSourcef(src, AL_MAX_DISTANCE, 10000.0f);
        alSourcef(src, AL_GAIN, 0.2f);
        // A negative value means that no linear resampler was found, and the source keeps its
        // default.
        if (resampler >= 0)
            alSourcei(src, AL_SOURCE_RESAMPLER_SOFT, resampler);
        if (efx)
        {
            // Each source its own low-pass (high frequencies at a quarter).
            filteri(filters[v], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            filterf(filters[v], AL_LOWPASS_GAIN, 1.0f);
            filterf(filters[v], AL_LOWPASS_GAINHF, 0.25f);
            // A source takes over the filter's settings at the moment it is attached, so they have
            // to be set before this call.
            alSourcei(src, AL_DIRECT_FILTER, static_cast<ALint>(filters[v]));
        }
        alSourcei(src, AL_SAMPLE_OFFSET, place[v].offset);
    }
    // One call starts all the sources together, so none is a block ahead of the others.
    alSourcePlayv(voices, sources.data());
    const int    playing = benchCountPlaying(sources);
    const double t = benchTimeRender(lb, kBlock, kRate * kSeconds / kBlock);
    *playingOut = playing;
    *filteredOut = efx;
    // Sources go first because a buffer still attached to a source cannot be deleted. The loopback
    // closes last, as the deletions need its context.
    alDeleteSources(voices, sources.data());
    if (efx)
        deleteFilters(voices, filters.data());
    alDeleteBuffers(1, &buffer);
    benchCloseLoopback(&lb);
    return t;
}
#endif

#ifdef KWAV_BENCH_FAUDIO
// FAudio has no 3D in its mix: a game computes each voice's levels (F3DAudio
// or its own) and sets them as the send's matrix. Here they are set once:
// the same inverse-distance rolloff and a constant-power pan by azimuth,
// and each voice's own low-pass (its filter at 5 kHz).
double faudioSeconds(int voices, const std::vector<int16_t> &data, int *playingOut, bool *filteredOut, double *rms)
{
    BenchFAudio fa;
    if (!benchOpenFAudio(kRate, &fa))
        return -1.0;
    std::vector<FAudioSourceVoice *> sources;
    bool                             filtered = true;
    // FAudio takes the cutoff as 2 * sin(pi * cutoff / rate), not in Hz: 5000 at 48000 gives about
    // 0.643.
    const FAudioFilterParameters     lowPass{FAudioLowPassFilter,
                                         2.0f * std::sin(3.14159265f * 5000.0f / static_cast<float>(kRate)), 1.0f};
    for (const Placement &p : placements(voices))
    {
        // The filter flag has to be given when the voice is created, or setting filter parameters
        // later fails. A voice that cannot be created ends the loop, and the shortfall shows in
        // the playing count that BM_Voices3D checks.
        FAudioSourceVoice *src = benchFAudioLoop(&fa, data, static_cast<unsigned>(p.offset), FAUDIO_VOICE_USEFILTER);
        if (!src)
            break;
        const float distance = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        FAudioSourceVoice_SetFrequencyRatio(src, p.pitch, FAUDIO_COMMIT_NOW);
        // A voice at (3, 0, 4) is 5 units away, so its pan is 0.6 to the right and its level 0.2 /
        // 5 = 0.04. The lower bound of 1 matches the reference distance of the other engines.
        benchFAudioPan(src, fa.master, p.x / distance, 0.2f / std::max(distance, 1.0f));
        // One failed call turns the flag false for the whole run.
        filtered &= FAudioVoice_SetFilterParameters(src, &lowPass, FAUDIO_COMMIT_NOW) == 0;
        FAudioSourceVoice_Start(src, 0, FAUDIO_COMMIT_NOW);
        sources.push_back(src);
    }
    *filteredOut = filtered;
    return benchFAudioRenderAndClose(&fa, sources, kRate * kSeconds / kBlock, rms, playingOut);
}
#endif

// The -1 marks an engine that has given no result; main prints a comparison only for values above
// zero.
double gKwavlo = 0.0, gOpenAL = -1.0, gFAudio = -1.0;

void BM_Voices3D(benchmark::State &state)
{
    const int            voices = static_cast<int>(state.range(0));
    std::vector<int16_t> data = sourceData();
    for (auto _ : state)
    {
        double kw = 1e9;
#ifdef KWAV_BENCH_OPENAL
        double al = 1e9;
        int    playing = 0;
        bool   filtered = false;
#endif
#ifdef KWAV_BENCH_FAUDIO
        double fa = 1e9, faRms = 0.0;
        int    faPlaying = 0;
        bool   faFiltered = false;
#endif
        // The engines alternate within each pass, so a slow spell of the machine is less likely to
        // hit just one of them.
        for (int i = 0; i < kRuns; i++)
        {
            kw = std::min(kw, kwavloSeconds(voices, data));
#ifdef KWAV_BENCH_OPENAL
            const double t = openalSeconds(voices, data, &playing, &filtered);
            if (t < 0.0)
            {
                state.SkipWithError("no loopback device");
                return;
            }
            al = std::min(al, t);
#endif
#ifdef KWAV_BENCH_FAUDIO
            const double f = faudioSeconds(voices, data, &faPlaying, &faFiltered, &faRms);
            if (f < 0.0)
            {
                state.SkipWithError("FAudio did not open");
                return;
            }
            fa = std::min(fa, f);
#endif
        }
        gKwavlo = kw;
        // The reported time is kwavlo's best run, not the wall time of this loop, which also
        // covers the other engines and all set-up.
        state.SetIterationTime(kw);
        state.counters["kwavlo_cpu_s"] = kw;
#ifdef KWAV_BENCH_OPENAL
        gOpenAL = al;
        state.counters["openal_cpu_s"] = al;
        state.counters["ratio"] = kw / al;
        state.counters["openal_playing"] = playing;
        state.counters["openal_filtered"] = filtered;
#endif
#ifdef KWAV_BENCH_FAUDIO
        // The negated comparison also rejects a NaN level, which a plain test for a small value
        // would let through.
        if (faPlaying != voices || !faFiltered || !(faRms > 1e-4))
        {
            state.SkipWithError("FAudio's render does not match: voices missing, no filter or silent");
            return;
        }
        gFAudio = fa;
        state.counters["faudio_cpu_s"] = fa;
        state.counters["ratio_faudio"] = kw / fa;
        state.counters["faudio_playing"] = faPlaying;
        state.counters["faudio_rms"] = faRms;
#endif
    }
}
// One iteration is enough, since the body already repeats each engine kRuns times.
BENCHMARK(BM_Voices3D)->Arg(256)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\n3D voices with a low-pass each, 256 voices, %d s at %d Hz\n", kSeconds, kRate);
    // Ratios are kwavlo's time over the other engine's, so below 1 kwavlo used less CPU: 1.2 s
    // against 1.6 s prints 0.750.
    if (gOpenAL > 0.0)
        std::printf("kwavlo %.3f s, OpenAL Soft %.3f s, ratio %.3f\n", gKwavlo, gOpenAL, gKwavlo / gOpenAL);
    else
        std::printf("kwavlo %.3f s (OpenAL Soft not available)\n", gKwavlo);
    if (gFAudio > 0.0)
        std::printf("kwavlo %.3f s, FAudio %.3f s, ratio %.3f\n", gKwavlo, gFAudio, gKwavlo / gFAudio);
    else
        std::printf("FAudio not available (libfaudio-dev missing)\n");
    return 0;
}
