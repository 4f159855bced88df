/*
 * Runs a sound system that mixes into memory, so that tests can advance it block by block and read
 * back what it rendered. The constructor configures and initialises the system, update and
 * renderTo make it mix, and the readers fetch the accumulated output through SystemI. The fixture
 * owns the units and sample data it plays, and keeps them until it is destroyed. The free
 * functions do the same reading and clearing for a system made elsewhere, and build sources and
 * reverb settings.
 */
#include "kwavlo_render.h"
#include "kwavlo_analysis.h"
#include "api/kwavlo_systemi.h"

namespace KWAVTest
{

RenderSystem::RenderSystem(int maxChannels, unsigned int block, int rate, KWAV_SPEAKERMODE mode, KWAV_INITFLAGS flags)
{
    // The output, block size, rate and speaker mode are set before init, which starts the system
    // with them. Only the result of init is kept for initResult.
    KWAV::System_Create(&mSystem);
    mSystem->setOutput(KWAV_OUTPUTTYPE_MEMORY_NRT);
    mSystem->setDSPBufferSize(block, 4);
    mSystem->setSoftwareFormat(rate);
    mSystem->setSpeakerMode(mode);
    mInit = mSystem->init(maxChannels, flags, nullptr);
}

RenderSystem::~RenderSystem()
{
    // The units go before the system that created them. mData and mSync are destroyed after this
    // body, so the samples outlive the system that reads them.
    for (KWAV::DSP *d : mDSPs)
        d->release();
    mSystem->release();
}

void RenderSystem::update(int times)
{
    for (int i = 0; i < times; i++)
        mSystem->update();
}

void RenderSystem::renderTo(uint64_t frames)
{
    // Whole blocks are mixed, so the total can overshoot: asking for 1000 frames with blocks of
    // 480 renders 1440. The loop ends only if updates add frames, so the system must have
    // initialised.
    while (this->frames() < frames)
        mSystem->update();
}

uint64_t RenderSystem::frames() const
{
    const float *p;
    uint64_t     n = 0;
    KWAV::SystemI::fromPublic(mSystem)->getMemoryOutput(&p, &n, nullptr);
    return n;
}

int RenderSystem::channels() const
{
    const float *p;
    uint64_t     n;
    int          c = 0;
    KWAV::SystemI::fromPublic(mSystem)->getMemoryOutput(&p, &n, &c);
    return c;
}

std::vector<float> RenderSystem::channel(int c) const
{
    const float *p = nullptr;
    uint64_t     n = 0;
    int          ch = 0;
    KWAV::SystemI::fromPublic(mSystem)->getMemoryOutput(&p, &n, &ch);
    // Without a buffer the result is empty. The channel number is not checked against ch, so it
    // must be below channels().
    return p ? channelOf(p, n, ch, c) : std::vector<float>();
}

void RenderSystem::clear() { KWAV::SystemI::fromPublic(mSystem)->clearMemoryOutput(); }

KWAV_REVERB_PROPERTIES roomWith(int instance, float decay, int wet)
{
    KWAV_REVERB_PROPERTIES p{};
    p.instance = instance;
    p.preset = -1;
    p.sizeScale = 1.0f;
    p.wetLevel = wet;
    p.wetHFLevel = 0;
    p.decayTime = decay;
    p.hfDecayRatio = 1.0f;
    p.lfDecayRatio = 1.0f;
    // Level in millibels: -10000 is -100 dB, which leaves the early reflections practically silent
    // beside the late reverb at 0.
    p.earlyLevel = -10000;
    p.earlyDelay = 0.007f;
    p.lateLevel = 0;
    p.lateDelay = 0.011f;
    p.hfReference = 5000.0f;
    p.lfReference = 250.0f;
    p.flags = 0x33F;
    return p;
}

std::vector<float> memoryOutputChannel(KWAV::System *system, int channel)
{
    const float *p = nullptr;
    uint64_t     n = 0;
    int          ch = 0;
    KWAV::SystemI::fromPublic(system)->getMemoryOutput(&p, &n, &ch);
    return p ? channelOf(p, n, ch, channel) : std::vector<float>();
}

void clearMemoryOutput(KWAV::System *system) { KWAV::SystemI::fromPublic(system)->clearMemoryOutput(); }

KWAV::Channel *RenderSystem::playOscillator(int waveform, float hz, bool paused, KWAV::DSP **dspOut)
{
    KWAV::DSP *dsp = nullptr;
    if (mSystem->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp) != KWAV_OK)
        return nullptr;
    // Stored before anything else is done with it, so the destructor releases the unit even when
    // playing it fails.
    mDSPs.push_back(dsp);
    dsp->setParameter(KWAV_DSP_OSCILLATOR_TYPE, static_cast<float>(waveform));
    dsp->setParameter(KWAV_DSP_OSCILLATOR_RATE, hz);
    if (dspOut)
        *dspOut = dsp;
    KWAV::Channel *ch = nullptr;
    mSystem->playDSP(KWAV_CHANNEL_FREE, dsp, paused, &ch);
    return ch;
}

KWAV::Channel *RenderSystem::playSamples(const std::vector<float> &samples, int channels, int rate, bool paused,
                                         KWAV_MODE mode, int loopCount, const std::vector<uint32_t> &syncFrames)
{
    // The source points into these copies, so they must stay for as long as it may play. When
    // mData or mSync grows, the inner vectors move but their heap buffers stay where they are,
    // which keeps the pointers of earlier sources valid.
    mData.push_back(samples);
    mSync.push_back(syncFrames);
    KWAV::VoiceSource src = floatSource(mData.back().data(), static_cast<uint32_t>(samples.size() / channels),
                                        channels, rate, mode, loopCount);
    src.syncFrames = mSync.back().data();
    src.numSyncPoints = static_cast<uint32_t>(mSync.back().size());
    KWAV::Channel *ch = nullptr;
    playSource(src, paused, &ch);
    return ch;
}

KWAV_RESULT RenderSystem::playSource(const KWAV::VoiceSource &src, bool paused, KWAV::Channel **channel)
{
    return KWAV::SystemI::fromPublic(mSystem)->playSource(KWAV_CHANNEL_FREE, src, paused, channel);
}

KWAV::VoiceSource floatSource(const float *samples, uint32_t frames, int channels, int rate, KWAV_MODE mode,
                              int loopCount)
{
    KWAV::VoiceSource src;
    src.channels = channels;
    src.rate = rate;
    src.length = frames;
    // The loop end is exclusive and equals the length, so a looping source runs to its last frame.
    src.loopEnd = frames;
    src.data = samples;
    src.type = KWAV::VOICE_SAMPLE_FLOAT;
    src.mode = mode;
    src.loopCount = loopCount;
    return src;
}

KWAV_RESULT startRealTimeSystem(int voices, KWAV::System **system)
{
    KWAV_RESULT r = KWAV::System_Create(system);
    if (r != KWAV_OK)
        return r;
    (*system)->setOutput(KWAV_OUTPUTTYPE_NOSOUND);
    (*system)->setDSPBufferSize(64, 2);
    // The caller has to release the system even when init fails, because it is not released here.
    return (*system)->init(voices, KWAVLO_INIT_NORMAL, nullptr);
}

} // namespace KWAVTest
