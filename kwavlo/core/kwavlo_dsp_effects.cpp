/*
 * Implements the built-in effects as DSPUnit subclasses that rework a block of separate channel
 * buffers in place. createEffectUnit picks the class and parameter table for a type and, for units
 * that need buffers, runs init before handing the unit out. Each process call reads its settings
 * from mParams by table index, while filter memories, delay lines, envelope or reverb tail carry
 * the sound from one block to the next. reset clears that memory and leaves the parameters alone.
 */
#include "core/kwavlo_dsp_effects.h"
#include <cmath>
#include <cstring>
#include "core/kwavlo_biquad.h"
#include "core/kwavlo_platform.h"
#include "core/kwavlo_reverb_engine.h"

namespace KWAV
{

namespace
{

// Sizes the per-channel state of the filters and caps the delay lines made by createEffectUnit.
// The level units keep no per-channel state and are not bound by it.
enum { FX_MAX_CHANNELS = 8 };

// ---- filters ----

const DSPParamDesc kLowpassParams[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff", "Hz", "Cutoff frequency"},
    {0.1f, 10.0f, 0.7071f, "Resonance", "Q", "Quality factor at the cutoff"},
};
const DSPParamDesc kBandpassParams[] = {
    {20.0f, 22000.0f, 1000.0f, "Center", "Hz", "Centre frequency"},
    {0.1f, 10.0f, 1.0f, "Q", "Q", "Quality factor (centre over bandwidth)"},
};
const DSPParamDesc kHighpassParams[] = {
    {10.0f, 22000.0f, 5000.0f, "Cutoff", "Hz", "Cutoff frequency"},
    {0.1f, 10.0f, 0.7071f, "Resonance", "Q", "Quality factor at the cutoff"},
};
// The row order is the index used in mParams. Row 1 is in octaves here, where the other filter
// tables hold a Q, so design() converts it for the peaking kind.
const DSPParamDesc kParamEQParams[] = {
    {20.0f, 22000.0f, 8000.0f, "Center", "Hz", "Centre frequency"},
    {0.2f, 5.0f, 1.0f, "Bandwidth", "oct", "Bandwidth in octaves"},
    {-30.0f, 30.0f, 0.0f, "Gain", "dB", "Gain at the centre"},
};
const DSPParamDesc kLowShelfParams[] = {
    {10.0f, 22000.0f, 500.0f, "Frequency", "Hz", "Corner frequency"},
    {0.1f, 10.0f, 0.7071f, "Q", "Q", "Steepness of the shelf"},
    {-30.0f, 30.0f, 0.0f, "Gain", "dB", "Gain below the corner"},
};
const DSPParamDesc kHighShelfParams[] = {
    {10.0f, 22000.0f, 5000.0f, "Frequency", "Hz", "Corner frequency"},
    {0.1f, 10.0f, 0.7071f, "Q", "Q", "Steepness of the shelf"},
    {-30.0f, 30.0f, 0.0f, "Gain", "dB", "Gain above the corner"},
};

// One class serves the six filter types, as only the coefficient design differs. Coefficients are
// shared by the channels, but each channel needs its own BiquadState because the state is that
// channel's recent signal.
class FilterUnit : public DSPUnit
{
public:
    FilterUnit(KWAV_DSP_TYPE type, BiquadKind kind, const DSPParamDesc *params, int n)
        : DSPUnit(type, params, n), mKind(kind)
    {
    }
    // Several changes between two blocks cost a single design. The filter state is kept, so the
    // sound runs on through the change.
    void setParameter(int index, float value) override
    {
        DSPUnit::setParameter(index, value);
        mRate = 0; // redesign at the next block
    }
    void reset() override
    {
        for (auto &s : mState)
            s = BiquadState();
    }
    void process(float *const *buffers, uint32_t frames, int channels, int rate) override
    {
        if (rate != mRate)
            design(rate);
        // Channels past the eighth have no state and pass through unfiltered.
        for (int c = 0; c < channels && c < FX_MAX_CHANNELS; c++)
            mState[c].run(mCoeffs, buffers[c], frames);
    }
    unsigned int byteSize() const override { return sizeof(*this); }

private:
    void design(int rate)
    {
        mRate = rate;
        double q = mParams[1];
        // Lowpass, highpass and bandpass have two parameters, so index 2 exists only for the
        // peaking and shelving kinds.
        double gain = mNumParams > 2 ? mParams[2] : 0.0;
        if (mKind == BIQUAD_PEAKING)
        {
            // Bandwidth in octaves to Q.
            const double n = std::pow(2.0, mParams[1]);
            // One octave gives n = 2 and q = 1.414; five octaves give n = 32 and q of about 0.18.
            // The bandwidth must stay above zero, or n - 1 would be zero.
            q = std::sqrt(n) / (n - 1.0);
        }
        mCoeffs.design(mKind, mParams[0], q, gain, rate);
    }

    BiquadKind   mKind;
    BiquadCoeffs mCoeffs;
    BiquadState  mState[FX_MAX_CHANNELS];
    // Rate the coefficients were designed for; 0 matches no real rate and so forces a design.
    int          mRate = 0;
};

// ---- delay lines for echo, chorus and flange ----

class DelayBuffer
{
public:
    ~DelayBuffer() { KWAVLO_FREE(mData); }
    // One allocation holds the channels back to back, `frames` samples each. On failure mData
    // stays null and the buffer must not be used, which is why the units pass the result on to
    // createEffectUnit.
    bool init(uint32_t frames, int channels)
    {
        mFrames = frames;
        mChannels = channels;
        mData = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * frames * channels, KWAVLO_MEMTYPE_DSPBUFFER));
        if (mData)
            clear();
        return mData != nullptr;
    }
    void clear()
    {
        std::memset(mData, 0, sizeof(float) * mFrames * mChannels);
        mPos = 0;
    }
    float *line(int c) { return mData + static_cast<size_t>(c) * mFrames; }
    // Linear-interpolated read `delay` frames back from the write position.
    float read(int c, float delay) const
    {
        // The delay is held between 1 and mFrames - 2, because the interpolation also reads the
        // sample one frame older. At the upper limit that one is mFrames - 1 back, the oldest
        // still in the ring.
        float d = delay < 1.0f ? 1.0f : delay;
        if (d > mFrames - 2)
            d = static_cast<float>(mFrames - 2);
        const uint32_t di = static_cast<uint32_t>(d);
        const float    fr = d - static_cast<float>(di);
        const float   *l = mData + static_cast<size_t>(c) * mFrames;
        // Adding mFrames before subtracting keeps the unsigned index from wrapping below zero. A
        // delay of 2.25 takes the samples 2 and 3 frames back and mixes them 0.75 to 0.25.
        const float    a = l[(mPos + mFrames - di) % mFrames];
        const float    b = l[(mPos + mFrames - di - 1) % mFrames];
        return a + (b - a) * fr;
    }
    uint32_t mFrames = 0;
    int      mChannels = 0;
    // Write position shared by the channels, so it may move only after each of them has been
    // handled.
    uint32_t mPos = 0;
    float   *mData = nullptr;
};

const DSPParamDesc kEchoParams[] = {
    {10.0f, 5000.0f, 500.0f, "Delay", "ms", "Time between echoes"},
    {0.0f, 1.0f, 0.5f, "Feedback", "", "Level of each repeat relative to the one before"},
    {0.0f, 1.0f, 1.0f, "Dry", "", "Level of the direct signal"},
    {0.0f, 1.0f, 1.0f, "Wet", "", "Level of the echoes"},
};

class EchoUnit : public DSPUnit
{
public:
    EchoUnit() : DSPUnit(KWAV_DSP_TYPE_ECHO, kEchoParams, 4) {}
    // Five seconds is the longest delay in kEchoParams; at 48000 Hz this makes 240004 frames a
    // channel.
    bool init(int rate, int channels) { return mBuf.init(static_cast<uint32_t>(5.0 * rate) + 4, channels); }
    void reset() override { mBuf.clear(); }
    void process(float *const *b, uint32_t frames, int channels, int rate) override
    {
        // Milliseconds to the nearest whole frame: 500 ms at 48000 Hz is 24000.
        const uint32_t delay = static_cast<uint32_t>(mParams[0] * 0.001 * rate + 0.5);
        // A delay of 0 would read the slot before it is overwritten, a full ring length back
        // instead of no delay. The upper limit also holds if the block's rate is higher than the
        // one given to init.
        const uint32_t d = delay < 1 ? 1 : (delay > mBuf.mFrames - 1 ? mBuf.mFrames - 1 : delay);
        const float    fb = mParams[1], dry = mParams[2], wet = mParams[3];
        const int      ch = channels < mBuf.mChannels ? channels : mBuf.mChannels;
        const uint32_t n = mBuf.mFrames;
        for (int c = 0; c < ch; c++)
        {
            float   *l = mBuf.line(c);
            // Each channel starts from the same position with its own copy; mPos moves on once,
            // after the loop.
            uint32_t w = mBuf.mPos;
            for (uint32_t i = 0; i < frames; i++)
            {
                const uint32_t r = w >= d ? w - d : w + n - d;
                const float    e = l[r];
                const float    x = b[c][i];
                // The echo is fed back with the input, so repeats shrink by fb each time: at 0.5
                // they come at 1, 0.5 and 0.25 of the wet level. At 1.0 they do not fade.
                l[w] = x + e * fb;
                b[c][i] = x * dry + e * wet;
                w = w + 1 == n ? 0 : w + 1;
            }
        }
        mBuf.mPos = (mBuf.mPos + frames) % n;
    }
    unsigned int byteSize() const override { return sizeof(*this) + mBuf.mFrames * mBuf.mChannels * 4; }

private:
    DelayBuffer mBuf;
};

// Chorus and flange: one modulated delay per channel (channels offset in phase).
const DSPParamDesc kChorusParams[] = {
    {0.0f, 1.0f, 0.5f, "Dry", "", "Level of the direct signal"},
    {0.0f, 1.0f, 0.5f, "Wet", "", "Level of the delayed voices"},
    {0.1f, 100.0f, 40.0f, "Delay", "ms", "Mean delay"},
    {0.0f, 20.0f, 0.8f, "Rate", "Hz", "Modulation rate"},
    {0.0f, 1.0f, 0.03f, "Depth", "", "Modulation depth as a share of the delay"},
};
const DSPParamDesc kFlangeParams[] = {
    {0.0f, 1.0f, 0.45f, "Dry", "", "Level of the direct signal"},
    {0.0f, 1.0f, 0.55f, "Wet", "", "Level of the swept signal"},
    {0.01f, 1.0f, 1.0f, "Depth", "", "Sweep depth (of 10 ms)"},
    {0.0f, 20.0f, 0.1f, "Rate", "Hz", "Sweep rate"},
};

// The two types share the code but not the table: index 2 is the mean delay for chorus and the
// depth for flange, and index 4 exists for chorus only.
class ModDelayUnit : public DSPUnit
{
public:
    ModDelayUnit(KWAV_DSP_TYPE type) : DSPUnit(type, type == KWAV_DSP_TYPE_CHORUS ? kChorusParams : kFlangeParams,
                                                 type == KWAV_DSP_TYPE_CHORUS ? 5 : 4) {}
    // The longest chorus delay, 100 ms at full depth, swings up to 200 ms, which fits in this
    // quarter second.
    bool init(int rate, int channels) { return mBuf.init(static_cast<uint32_t>(0.25 * rate) + 4, channels); }
    void reset() override
    {
        mBuf.clear();
        mPhase = 0.0;
    }
    void process(float *const *b, uint32_t frames, int channels, int rate) override
    {
        const bool  chorus = mType == KWAV_DSP_TYPE_CHORUS;
        const float dry = mParams[0], wet = mParams[1];
        const float rateHz = mParams[3];
        // Chorus swings around its delay by a share of it: 40 ms at 48000 Hz is 1920 frames, and a
        // depth of 0.03 moves it by 57.6 either way. Flange has centre and swing equal, so it
        // sweeps from 0 to 10 ms times the depth, or 0 to 480 frames at full depth.
        const float center = chorus ? mParams[2] * 0.001f * rate : 0.005f * rate * mParams[2];
        const float depth = chorus ? center * mParams[4] : center;
        const int   ch = channels < mBuf.mChannels ? channels : mBuf.mChannels;
        const uint32_t n = mBuf.mFrames;
        for (uint32_t i = 0; i < frames; i++)
        {
            // The input is stored before the output overwrites it. Only the input goes in, so
            // there is no feedback.
            for (int c = 0; c < ch; c++)
                mBuf.line(c)[mBuf.mPos] = b[c][i];
            for (int c = 0; c < ch; c++)
            {
                // Neighbouring channels are a quarter cycle apart, so channel 4 is back in step
                // with channel 0.
                const double ph = mPhase + 0.25 * c;
                // The extra frame keeps the delay at 1 or more when the sweep reaches its lowest
                // point.
                const float  d = center + depth * static_cast<float>(std::sin(2.0 * M_PI * ph)) + 1.0f;
                b[c][i] = b[c][i] * dry + mBuf.read(c, d) * wet;
            }
            mBuf.mPos = mBuf.mPos + 1 == n ? 0 : mBuf.mPos + 1;
            // The phase counts cycles, not radians. At most 20 Hz, a step is far below one cycle
            // at audio rates, so one subtraction is enough to wrap it.
            mPhase += rateHz / rate;
            if (mPhase >= 1.0)
                mPhase -= 1.0;
        }
    }
    unsigned int byteSize() const override { return sizeof(*this) + mBuf.mFrames * mBuf.mChannels * 4; }

private:
    DelayBuffer mBuf;
    double      mPhase = 0.0;
};

// ---- level units ----

const DSPParamDesc kDistortionParams[] = {
    {0.0f, 1.0f, 0.5f, "Level", "", "Drive into the soft clipper"},
};
const DSPParamDesc kGainParams[] = {
    {-80.0f, 20.0f, 0.0f, "Gain", "dB", "Gain"},
};
const DSPParamDesc kCompressorParams[] = {
    {-60.0f, 0.0f, 0.0f, "Threshold", "dB", "Level above which the gain is reduced"},
    {10.0f, 200.0f, 50.0f, "Attack", "ms", "Time to react to a rise"},
    {20.0f, 1000.0f, 50.0f, "Release", "ms", "Time to recover"},
    {0.0f, 30.0f, 0.0f, "Make up gain", "dB", "Gain after compression"},
};

// The type picks the branch once per block. Gain and distortion depend on the current sample
// alone; only the compressor uses mEnv.
class LevelUnit : public DSPUnit
{
public:
    LevelUnit(KWAV_DSP_TYPE type, const DSPParamDesc *p, int n) : DSPUnit(type, p, n) {}
    void reset() override { mEnv = 0.0f; }
    void process(float *const *b, uint32_t frames, int channels, int rate) override
    {
        switch (mType)
        {
        case KWAV_DSP_TYPE_GAIN:
        {
            const float g = std::pow(10.0f, mParams[0] / 20.0f);
            for (int c = 0; c < channels; c++)
                for (uint32_t i = 0; i < frames; i++)
                    b[c][i] *= g;
            break;
        }
        case KWAV_DSP_TYPE_DISTORTION:
        {
            // Soft clipping normalised so that full drive keeps full scale.
            const float k = 1.0f + mParams[0] * 50.0f;
            const float norm = 1.0f / std::tanh(k);
            for (int c = 0; c < channels; c++)
                for (uint32_t i = 0; i < frames; i++)
                    b[c][i] = std::tanh(k * b[c][i]) * norm;
            break;
        }
        default: // compressor: peak follower over all channels, ratio 4:1 above the threshold
        {
            // Share of the gap to the peak that is left after one frame. With 50 ms at 48000 Hz
            // the gap falls to about 37% in 2400 frames.
            const float att = std::exp(-1.0f / (mParams[1] * 0.001f * rate));
            const float rel = std::exp(-1.0f / (mParams[2] * 0.001f * rate));
            const float thr = mParams[0];
            const float makeup = std::pow(10.0f, mParams[3] / 20.0f);
            for (uint32_t i = 0; i < frames; i++)
            {
                float peak = 0.0f;
                // One gain from the loudest channel is used for the whole frame, so the balance
                // between channels does not shift.
                for (int c = 0; c < channels; c++)
                    peak = std::fmax(peak, std::fabs(b[c][i]));
                const float coef = peak > mEnv ? att : rel;
                mEnv = peak + (mEnv - peak) * coef;
                // The floor avoids the logarithm of zero and lies below the lowest threshold, so
                // silence gets only the make-up gain.
                const float db = mEnv > 1e-6f ? 20.0f * std::log10(mEnv) : -120.0f;
                const float over = db - thr;
                // 0.75 is 1 - 1/4 for the 4:1 ratio: 8 dB over the threshold is cut by 6 dB,
                // leaving 2 dB over.
                const float g = (over > 0.0f ? std::pow(10.0f, -over * 0.75f / 20.0f) : 1.0f) * makeup;
                for (int c = 0; c < channels; c++)
                    b[c][i] *= g;
            }
            // A long release into silence would otherwise end in denormals, which are slow to
            // compute with.
            if (mEnv < 1e-20f)
                mEnv = 0.0f;
            break;
        }
        }
    }
    unsigned int byteSize() const override { return sizeof(*this); }

private:
    float mEnv = 0.0f;
};

// ---- reverb as a unit ----

const DSPParamDesc kReverbParams[] = {
    {-10000.0f, 0.0f, 0.0f, "Dry Level", "mB", "Level of the direct signal"},
    {-10000.0f, 0.0f, -1000.0f, "Room", "mB", "Level of the reverb"},
    {-10000.0f, 0.0f, -100.0f, "Room HF", "mB", "High-frequency level of the reverb"},
    {0.1f, 20.0f, 1.49f, "Decay Time", "s", "Time for the tail to fall by 60 dB"},
    {0.1f, 2.0f, 0.83f, "Decay HF Ratio", "", "High-frequency decay time relative to the decay time"},
    {-10000.0f, 1000.0f, -2602.0f, "Reflections", "mB", "Level of the early reflections"},
    {0.0f, 0.3f, 0.007f, "Reflect Delay", "s", "Delay of the first reflection"},
    {-10000.0f, 2000.0f, 200.0f, "Reverb", "mB", "Level of the late reverb"},
    {0.0f, 0.1f, 0.011f, "Reverb Delay", "s", "Delay of the late reverb after the reflections"},
    {0.0f, 100.0f, 100.0f, "Diffusion", "%", "Echo density of the tail"},
    {0.0f, 100.0f, 100.0f, "Density", "%", "Modal density of the tail"},
    {20.0f, 20000.0f, 5000.0f, "HF Reference", "Hz", "Reference frequency of the high-frequency values"},
    {-10000.0f, 0.0f, 0.0f, "Room LF", "mB", "Low-frequency level of the reverb"},
    {20.0f, 1000.0f, 250.0f, "LF Reference", "Hz", "Reference frequency of the low-frequency values"},
};

// Feeds a mono mix to the engine and adds its stereo output to the dry signal. The dry level is
// applied here and is not part of the properties sent to the engine.
class ReverbUnit : public DSPUnit
{
public:
    ReverbUnit() : DSPUnit(KWAV_DSP_TYPE_REVERB, kReverbParams, 14) {}
    bool init(int rate, uint32_t block)
    {
        mBlock = block;
        // Three runs of `block` samples: the mono input, then the left and right outputs.
        mTmp = static_cast<float *>(KWAVLO_ALLOC(sizeof(float) * block * 3, KWAVLO_MEMTYPE_DSPBUFFER));
        // The order matters: properties are set only once the engine has started, and the comma
        // turns that call into a true result.
        return mTmp && mEngine.init(rate) && (apply(), true);
    }
    ~ReverbUnit() override { KWAVLO_FREE(mTmp); }
    void setParameter(int index, float value) override
    {
        DSPUnit::setParameter(index, value);
        apply();
    }
    void reset() override { mEngine.clear(); }
    void process(float *const *b, uint32_t frames, int channels, int) override
    {
        // A millibel is a hundredth of a decibel, so -1000 is -10 dB.
        const float dry = millibelsToGain(mParams[0]);
        for (uint32_t done = 0; done < frames;)
        {
            // The scratch holds mBlock frames, so longer blocks go in passes: 2500 frames with
            // 1024 a pass run as 1024, 1024 and 452.
            const uint32_t n = frames - done < mBlock ? frames - done : mBlock;
            float *in = mTmp, *l = mTmp + mBlock, *r = mTmp + 2 * mBlock;
            for (uint32_t i = 0; i < n; i++)
            {
                float s = 0.0f;
                for (int c = 0; c < channels; c++)
                    s += b[c][done + i];
                // The average, not the sum, keeps the reverb's input level from growing with the
                // channel count.
                in[i] = s / static_cast<float>(channels);
                l[i] = r[i] = 0.0f;
            }
            mEngine.process(in, l, r, n);
            for (int c = 0; c < channels; c++)
            {
                // Even channels take the left output and odd ones the right; a mono buffer takes
                // the mean of both.
                const float *w = (c & 1) ? r : l;
                for (uint32_t i = 0; i < n; i++)
                    b[c][done + i] = b[c][done + i] * dry + (channels == 1 ? 0.5f * (l[i] + r[i]) : w[i]);
            }
            done += n;
        }
    }
    unsigned int byteSize() const override { return sizeof(*this) + mBlock * 12; }

private:
    // Rebuilds the whole property set from mParams on each change. Fields not set below stay zero,
    // and level casts drop the fraction.
    void apply()
    {
        KWAV_REVERB_PROPERTIES p;
        std::memset(&p, 0, sizeof(p));
        p.sizeScale = 1.0f;
        p.wetLevel = static_cast<int>(mParams[1]);
        p.wetHFLevel = static_cast<int>(mParams[2]);
        p.wetLFLevel = static_cast<int>(mParams[12]);
        p.decayTime = mParams[3];
        p.hfDecayRatio = mParams[4];
        p.earlyLevel = static_cast<int>(mParams[5]);
        p.earlyDelay = mParams[6];
        p.lateLevel = static_cast<int>(mParams[7]);
        p.lateDelay = mParams[8];
        p.hfReference = mParams[11];
        p.lfReference = mParams[13];
        mEngine.setProperties(p);
    }

    ReverbEngine mEngine;
    float       *mTmp = nullptr;
    uint32_t     mBlock = 0;
};

template <class T> T *fresh() { return kwavloNew<T>(KWAVLO_MEMTYPE_DSPUNIT); }

} // namespace

// The caller owns the unit returned. Null means an unknown type or failed memory. Only the echo,
// chorus, flange and reverb use the rate here; the others take it from each process call.
DSPUnit *createEffectUnit(KWAV_DSP_TYPE type, int rate, int channels)
{
    // Echo, chorus and flange process the smaller of this count and the block's, so further
    // channels pass unchanged.
    if (channels > FX_MAX_CHANNELS)
        channels = FX_MAX_CHANNELS;
    switch (type)
    {
    case KWAV_DSP_TYPE_LOWPASS:
        return kwavloNew<FilterUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, BIQUAD_LOWPASS, kLowpassParams, 2);
    case KWAV_DSP_TYPE_BANDPASS:
        return kwavloNew<FilterUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, BIQUAD_BANDPASS, kBandpassParams, 2);
    case KWAV_DSP_TYPE_HIGHPASS:
        return kwavloNew<FilterUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, BIQUAD_HIGHPASS, kHighpassParams, 2);
    case KWAV_DSP_TYPE_PARAMEQ:
        return kwavloNew<FilterUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, BIQUAD_PEAKING, kParamEQParams, 3);
    case KWAV_DSP_TYPE_LOWSHELF:
        return kwavloNew<FilterUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, BIQUAD_LOWSHELF, kLowShelfParams, 3);
    case KWAV_DSP_TYPE_HIGHSHELF:
        return kwavloNew<FilterUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, BIQUAD_HIGHSHELF, kHighShelfParams, 3);
    case KWAV_DSP_TYPE_GAIN:
        return kwavloNew<LevelUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, kGainParams, 1);
    case KWAV_DSP_TYPE_DISTORTION:
        return kwavloNew<LevelUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, kDistortionParams, 1);
    case KWAV_DSP_TYPE_COMPRESSOR:
        return kwavloNew<LevelUnit>(KWAVLO_MEMTYPE_DSPUNIT, type, kCompressorParams, 4);
    case KWAV_DSP_TYPE_ECHO:
    {
        EchoUnit *u = fresh<EchoUnit>();
        // A unit whose buffer could not be made must not reach process, so it is destroyed and the
        // caller sees a plain null.
        if (u && !u->init(rate, channels))
        {
            kwavloDelete(u);
            u = nullptr;
        }
        return u;
    }
    case KWAV_DSP_TYPE_CHORUS:
    case KWAV_DSP_TYPE_FLANGE:
    {
        ModDelayUnit *u = kwavloNew<ModDelayUnit>(KWAVLO_MEMTYPE_DSPUNIT, type);
        if (u && !u->init(rate, channels))
        {
            kwavloDelete(u);
            u = nullptr;
        }
        return u;
    }
    case KWAV_DSP_TYPE_REVERB:
    {
        ReverbUnit *u = fresh<ReverbUnit>();
        // 1024 is the size of one pass, not a limit on the block passed to process.
        if (u && !u->init(rate, 1024))
        {
            kwavloDelete(u);
            u = nullptr;
        }
        return u;
    }
    default: return nullptr;
    }
}

} // namespace KWAV
