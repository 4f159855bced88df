// A system rendering into memory for tests: one update mixes one DSP buffer
// (480 frames at 48 kHz by default, so one update is 10 ms).
#ifndef KWAVLO_RENDER_H
#define KWAVLO_RENDER_H

#include <cstdint>
#include <vector>
#include "kwav.hpp"
#include "core/kwavlo_voice_source.h"

namespace KWAVTest
{

class RenderSystem
{
public:
    explicit RenderSystem(int maxChannels = 32, unsigned int block = 480, int rate = 48000,
                          KWAV_SPEAKERMODE mode = KWAV_SPEAKERMODE_STEREO, KWAV_INITFLAGS flags = KWAVLO_INIT_NORMAL);
    ~RenderSystem();

    KWAV::System *system() const { return mSystem; }
    KWAV_RESULT   initResult() const { return mInit; }
    void          update(int times = 1);
    // Updates until at least `frames` frames have been rendered in total.
    void          renderTo(uint64_t frames);
    uint64_t      frames() const;
    int           channels() const;
    std::vector<float> channel(int c) const;
    void          clear();

    // An oscillator channel (the unit is released with the fixture).
    KWAV::Channel *playOscillator(int waveform, float hz, bool paused = false, KWAV::DSP **dspOut = nullptr);
    // A memory source built from float samples (interleaved).
    KWAV::Channel *playSamples(const std::vector<float> &samples, int channels, int rate, bool paused = false,
                               KWAV_MODE mode = KWAV_LOOP_OFF | KWAV_2D, int loopCount = -1,
                               const std::vector<uint32_t> &syncFrames = {});
    KWAV_RESULT    playSource(const KWAV::VoiceSource &src, bool paused, KWAV::Channel **channel);

private:
    KWAV::System                    *mSystem = nullptr;
    KWAV_RESULT                      mInit = KWAV_OK;
    std::vector<KWAV::DSP *>         mDSPs;
    std::vector<std::vector<float>>  mData;
    std::vector<std::vector<uint32_t>> mSync;
};

// A memory source over float samples (interleaved, `frames` of them), which
// the caller keeps alive while it plays.
KWAV::VoiceSource floatSource(const float *samples, uint32_t frames, int channels, int rate,
                              KWAV_MODE mode = KWAV_LOOP_OFF | KWAV_2D, int loopCount = -1);
// A system on the silent real-time output (its mixer mixes 64-frame blocks
// on a thread of its own) with `voices` voices.
KWAV_RESULT startRealTimeSystem(int voices, KWAV::System **system);

// A room for a reverb instance: late reverb only, decaying in `decay`
// seconds, its wet level in millibels.
KWAV_REVERB_PROPERTIES roomWith(int instance, float decay, int wet = 0);

// One channel of what a system on the memory output has rendered so far,
// and clearing it.
std::vector<float> memoryOutputChannel(KWAV::System *system, int channel);
void clearMemoryOutput(KWAV::System *system);

} // namespace KWAVTest

#endif
