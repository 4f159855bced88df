// The demo host: renders a short piece through kwavlo (oscillators and the
// sounds of a sample bank, panned and scheduled on the DSP clock) into a WAV
// file, plays it on the audio device when one opens, and says what it did.
//
//     kwav-demo [output.wav] [--no-device]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "kwav.hpp"
#include "kwb_writer.h"
#include "selfcheck.h"

using namespace KWAV;

namespace
{

// The same rate feeds the plucked samples, the bank, the mixer format and the DSP clock
// arithmetic, so one second is kRate clock ticks everywhere. The render loop needs kSeconds *
// kRate / kBlock updates, here 6 * 48000 / 480 = 600.
const int      kRate = 48000;
const unsigned kBlock = 480; // 10 ms
const double   kSeconds = 6.0;

// A plucked tone: a few harmonics under an exponential decay.
std::vector<int16_t> pluck(double hz, double seconds)
{
    // Half a second gives 24000 frames.
    const size_t         n = static_cast<size_t>(seconds * kRate);
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; i++)
    {
        const double t = static_cast<double>(i) / kRate;
        // The first 48 frames (1 ms) ramp up from zero, so the note starts without a click.
        const double env = std::exp(-t * 5.0) * (i < 48 ? i / 48.0 : 1.0);
        const double v = 0.6 * std::sin(2 * M_PI * hz * t) + 0.25 * std::sin(4 * M_PI * hz * t) +
                         0.1 * std::sin(6 * M_PI * hz * t);
        // The three harmonic weights add up to 0.95, so the peak stays below 26000 * 0.95 = 24700
        // and the cast to 16 bits can't overflow. Louder weights must keep that product under
        // 32768.
        s[i] = static_cast<int16_t>(std::lround(26000.0 * env * v));
    }
    return s;
}

std::vector<uint8_t> buildBank()
{
    // Four mono notes of 24000 frames each. main builds the bytes once and hands the same vector
    // to the file render and to the device playback.
    KwbWriter w;
    const double notes[] = {261.63, 329.63, 392.00, 523.25};
    for (double hz : notes)
        w.addPcm16(pluck(hz, 0.5), 1, kRate);
    return w.build();
}

// Holds the raw pointers that buildScene obtains and releaseScene must give back. There is no
// destructor, so dropping a Scene releases nothing.
struct Scene
{
    std::vector<DSP *> units;
    Sound             *bank = nullptr;
};

// The new unit is recorded in the scene, which keeps it for releaseScene; the pointer returned is
// for playDSP and is not the caller's to release.
DSP *oscillator(System *sys, Scene &scene, int wave, float hz)
{
    DSP *dsp = nullptr;
    if (sys->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp) != KWAV_OK)
        return nullptr;
    dsp->setParameter(KWAV_DSP_OSCILLATOR_TYPE, static_cast<float>(wave));
    dsp->setParameter(KWAV_DSP_OSCILLATOR_RATE, hz);
    scene.units.push_back(dsp);
    return dsp;
}

// Expects a channel that is still paused: the delays must be in place before setPaused(false), or
// the channel could sound ahead of its start. The 64-bit clock value travels as two 32-bit halves;
// the high half becomes nonzero only after 2^32 / 48000 seconds, about 24.9 hours. An `end` of 0
// sets no end time.
void schedule(Channel *ch, uint64_t start, uint64_t end)
{
    ch->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, static_cast<unsigned>(start >> 32), static_cast<unsigned>(start));
    if (end)
        ch->setDelay(KWAV_DELAYTYPE_DSPCLOCK_END, static_cast<unsigned>(end >> 32), static_cast<unsigned>(end));
    ch->setPaused(false);
}

// Everything is placed on the DSP clock from `t0` on.
KWAV_RESULT buildScene(System *sys, const std::vector<uint8_t> &bankData, uint64_t t0, Scene &scene)
{
    KWAV_CREATESOUNDEXINFO ex;
    // Zeroing first leaves every field that isn't set below at 0.
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.length = static_cast<unsigned>(bankData.size());
    ex.suggestedsoundtype = KWAV_SOUND_TYPE_KWB;
    // With KWAV_OPENMEMORY the first argument is the bank's bytes rather than a file name, which
    // is why ex.length must carry their size.
    KWAV_RESULT r = sys->createSound(reinterpret_cast<const char *>(bankData.data()),
                                     KWAV_CREATESAMPLE | KWAV_OPENMEMORY, &ex, &scene.bank);
    if (r != KWAV_OK)
        return r;
    ChannelGroup *pads = nullptr, *plucks = nullptr;
    sys->createChannelGroup("pads", &pads);
    sys->createChannelGroup("plucks", &plucks);
    pads->setVolume(0.25f);
    plucks->setVolume(0.8f);

    // A chord of sines spread left to right, entering one by one.
    const float chord[] = {220.0f, 277.18f, 329.63f};
    // Starts are 0, 24000 and 48000 ticks after t0 and pans are -0.8, 0 and 0.8. All three end
    // together at 5.5 s, which leaves half a second before kSeconds runs out. The cast keeps the
    // product in 64 bits.
    for (int i = 0; i < 3; i++)
    {
        Channel *ch = nullptr;
        sys->playDSP(KWAV_CHANNEL_FREE, oscillator(sys, scene, KWAV_OSCILLATOR_SINE, chord[i]), true, &ch);
        ch->setChannelGroup(pads);
        ch->setPan(-0.8f + 0.8f * i);
        schedule(ch, t0 + static_cast<uint64_t>(i) * kRate / 2, t0 + static_cast<uint64_t>(5.5 * kRate));
    }
    // A quiet square bass, two bars.
    Channel *bass = nullptr;
    sys->playDSP(KWAV_CHANNEL_FREE, oscillator(sys, scene, KWAV_OSCILLATOR_SQUARE, 55.0f), true, &bass);
    // The bass joins neither group, so its level is set on the channel itself. It sounds from 2 s
    // to 4 s.
    bass->setVolume(0.08f);
    schedule(bass, t0 + 2 * kRate, t0 + 4 * kRate);

    // Plucks from the bank, back to back, walking across the stereo field.
    int subsounds = 0;
    scene.bank->getNumSubSounds(&subsounds);
    uint64_t at = t0 + kRate;
    // The four bank notes are cycled through four times. With notes of 24000 frames the step is
    // 12000, so the last one starts at 48000 + 15 * 12000 = 228000 ticks (4.75 s) and is over at
    // 5.25 s, inside the render. A step that fails leaves `at` alone, and the next note takes its
    // place in time.
    for (int step = 0; step < 16; step++)
    {
        Sound *note = nullptr;
        if (scene.bank->getSubSound(step % subsounds, &note) != KWAV_OK)
            continue;
        unsigned int len = 0;
        note->getLength(&len, KWAV_TIMEUNIT_PCM);
        Channel *ch = nullptr;
        if (sys->playSound(KWAV_CHANNEL_FREE, note, true, &ch) != KWAV_OK)
            continue;
        ch->setChannelGroup(plucks);
        ch->setPan(std::sin(step * 0.7f));
        schedule(ch, at, 0);
        at += len / 2; // each note enters halfway through the one before
    }
    return KWAV_OK;
}

// Must run before the system is released, as both callers do. It copes with a half-built scene:
// only units that were created are in the list, and a null bank is skipped. The reset at the end
// makes a second call harmless.
void releaseScene(Scene &scene)
{
    for (DSP *d : scene.units)
        d->release();
    if (scene.bank)
        scene.bank->release();
    scene = Scene();
}

int renderToFile(const std::string &path, const std::vector<uint8_t> &bank)
{
    System *sys = nullptr;
    System_Create(&sys);
    // Output type, block size and rate are chosen before init, which opens the output with them.
    // The file path goes in through init's last argument.
    sys->setOutput(KWAV_OUTPUTTYPE_WAVWRITER_NRT);
    sys->setDSPBufferSize(kBlock, 4);
    sys->setSoftwareFormat(kRate);
    KWAV_RESULT r = sys->init(64, KWAVLO_INIT_NORMAL, const_cast<char *>(path.c_str()));
    if (r != KWAV_OK)
    {
        std::fprintf(stderr, "kwav-demo: cannot write %s (%s)\n", path.c_str(), KWAV_ErrorName(r));
        sys->release();
        return 1;
    }
    Scene scene;
    r = buildScene(sys, bank, 0, scene);
    if (r != KWAV_OK)
    {
        std::fprintf(stderr, "kwav-demo: cannot build the scene (%s)\n", KWAV_ErrorName(r));
        sys->release();
        return 1;
    }
    const int  updates = static_cast<int>(kSeconds * kRate / kBlock);
    const auto t0 = std::chrono::steady_clock::now();
    // Nothing waits between updates, because this output isn't tied to real time: the loop runs as
    // fast as the mixer can render.
    for (int i = 0; i < updates; i++)
        sys->update();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    unsigned int hi, lo;
    // The clock has to be read while the system still exists; it tells how many frames were really
    // rendered.
    sys->getDSPClock(&hi, &lo);
    const uint64_t frames = (static_cast<uint64_t>(hi) << 32) | lo;
    releaseScene(scene);
    sys->release();
    // The byte count is computed, not read back from the file: a stereo frame of 32-bit floats
    // takes 8 bytes, so 288000 frames give 2304058.
    std::printf("wrote %s: %.2f s of 32-bit float stereo at %d Hz (%llu frames, %llu bytes)\n", path.c_str(),
                static_cast<double>(frames) / kRate, kRate, static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(58 + frames * 8));
    std::printf("rendering took %.1f ms (%.0f times faster than real time)\n", ms,
                ms > 0 ? kSeconds * 1000.0 / ms : 0.0);
    return 0;
}

// Returns nothing on purpose of its callers' exit code: a machine without an audio device still
// ends with the result of the file render.
void playOnDevice(const std::vector<uint8_t> &bank)
{
    System *sys = nullptr;
    System_Create(&sys);
    sys->setOutput(KWAV_OUTPUTTYPE_ALSA);
    sys->setDSPBufferSize(1024, 4);
    sys->setSoftwareFormat(kRate);
    if (sys->init(64, KWAVLO_INIT_NORMAL, nullptr) != KWAV_OK)
    {
        std::printf("no audio device opens here: not played\n");
        sys->release();
        return;
    }
    unsigned int hi, lo;
    sys->getDSPClock(&hi, &lo);
    // The clock may already be running after init, so the scene is placed two buffers ahead: 2048
    // ticks, about 43 ms, in which to build and schedule it.
    const uint64_t start = ((static_cast<uint64_t>(hi) << 32) | lo) + 2 * 1024;
    Scene          scene;
    if (buildScene(sys, bank, start, scene) == KWAV_OK)
    {
        std::printf("playing on the audio device...\n");
        // The extra 300 ms cover that head start and the audio still queued in the four buffers of
        // 1024 frames (about 85 ms).
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(kSeconds * 1000) + 300);
        while (std::chrono::steady_clock::now() < until)
        {
            sys->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::printf("played %.1f s on the audio device\n", kSeconds);
    }
    releaseScene(scene);
    sys->release();
}

} // namespace

int main(int argc, char **argv)
{
    std::string path = "kwav-demo.wav";
    bool        device = true;
    // Any argument other than --no-device is taken as the output path, and the last one wins.
    for (int i = 1; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--no-device") == 0)
            device = false;
        else
            path = argv[i];
    }
    std::printf("kwav demo host, version 0.1.0\n");
    // A failed self-check ends the program before any file is written.
    if (runCoreSelfCheck() != 0)
        return 1;
    const std::vector<uint8_t> bank = buildBank();
    const int                  rc = renderToFile(path, bank);
    if (rc == 0 && device)
        playOnDevice(bank);
    return rc;
}
