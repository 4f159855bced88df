#include "core/kwavlo_dspunit.h"
#include <cmath>
#include <cstring>

namespace KWAV
{

DSPUnit::DSPUnit(KWAV_DSP_TYPE type, const DSPParamDesc *params, int numParams)
    : mType(type), mParamDesc(params), mNumParams(numParams > MAX_PARAMETERS ? MAX_PARAMETERS : numParams)
{
    std::memset(mParams, 0, sizeof(mParams));
    for (int i = 0; i < mNumParams; i++)
        mParams[i] = mParamDesc[i].defaultValue;
}

void DSPUnit::setParameter(int index, float value)
{
    const DSPParamDesc &d = mParamDesc[index];
    if (!(value >= d.min))
        value = d.min;
    if (value > d.max)
        value = d.max;
    mParams[index] = value;
}

static const DSPParamDesc kOscillatorParams[] = {
    {0.0f, 5.0f, 0.0f, "Type", "", "Waveform: 0 sine, 1 square, 2 saw up, 3 saw down, 4 triangle, 5 noise"},
    {1.0f, 22000.0f, 220.0f, "Rate", "Hz", "Frequency of the waveform in Hz"},
};

OscillatorUnit::OscillatorUnit() : DSPUnit(KWAV_DSP_TYPE_OSCILLATOR, kOscillatorParams, 2) {}

void OscillatorUnit::process(float *const *buffers, uint32_t frames, int channels, int rate)
{
    // As a unit in a chain the oscillator replaces the signal with its wave.
    generate(static_cast<int>(mParams[0]), mParams[1], rate, mState, buffers[0], frames);
    for (int c = 1; c < channels; c++)
        std::memcpy(buffers[c], buffers[0], frames * sizeof(float));
}

void OscillatorUnit::generate(int waveform, double hz, int rate, OscillatorState &s, float *out, uint32_t frames)
{
    const double inc = hz / rate;
    double       p = s.phase;
    switch (waveform)
    {
    case KWAV_OSCILLATOR_SINE:
        for (uint32_t i = 0; i < frames; i++)
        {
            out[i] = static_cast<float>(std::sin(6.283185307179586 * p));
            p += inc;
            p -= std::floor(p);
        }
        break;
    case KWAV_OSCILLATOR_SQUARE:
        for (uint32_t i = 0; i < frames; i++)
        {
            out[i] = p < 0.5 ? 1.0f : -1.0f;
            p += inc;
            p -= std::floor(p);
        }
        break;
    case KWAV_OSCILLATOR_SAWUP:
    case KWAV_OSCILLATOR_SAWDOWN:
    {
        const float sign = waveform == KWAV_OSCILLATOR_SAWUP ? 1.0f : -1.0f;
        for (uint32_t i = 0; i < frames; i++)
        {
            out[i] = sign * static_cast<float>(2.0 * p - 1.0);
            p += inc;
            p -= std::floor(p);
        }
        break;
    }
    case KWAV_OSCILLATOR_TRIANGLE:
        for (uint32_t i = 0; i < frames; i++)
        {
            out[i] = static_cast<float>(p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p);
            p += inc;
            p -= std::floor(p);
        }
        break;
    default: // noise, from the project's generator (bits 16..30 of the state)
        for (uint32_t i = 0; i < frames; i++)
        {
            s.noise = s.noise * 214013u + 2531011u;
            const int v = static_cast<int>((s.noise >> 16) & 0x7fff);
            out[i] = static_cast<float>(v) * (2.0f / 32767.0f) - 1.0f;
        }
        break;
    }
    s.phase = p;
}

} // namespace KWAV
