/*
 * Holds the parameter storage shared by the units and the oscillator unit. Parameters start at
 * their described defaults, and setParameter keeps each one inside its range.
 */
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
    // Written as a negated comparison so that NaN, which fails every comparison, also becomes the
    // minimum.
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

// The wave is generated once and copied to the other channels, so the phase and noise state
// advance by one block whatever the channel count.
void OscillatorUnit::process(float *const *buffers, uint32_t frames, int channels, int rate)
{
    // As a unit in a chain the oscillator replaces the signal with its wave.
    generate(static_cast<int>(mParams[0]), mParams[1], rate, mState, buffers[0], frames);
    for (int c = 1; c < channels; c++)
        std::memcpy(buffers[c], buffers[0], frames * sizeof(float));
}

} // namespace KWAV
