// A plug-in file for the tests: a gain unit with one parameter.
#include "kwav.h"

namespace
{

KWAV_RESULT gainRead(KWAV_DSP_STATE *state, float *in, float *out, unsigned int length, int inch, int outch)
{
    // Read once per block, so a new value applies from the next block on.
    const float gain = *static_cast<float *>(state->plugindata);
    for (unsigned int i = 0; i < length * static_cast<unsigned int>(inch < outch ? inch : outch); i++)
        out[i] = in[i] * gain;
    return KWAV_OK;
}

KWAV_RESULT gainCreate(KWAV_DSP_STATE *state)
{
    // Every unit owns its own float, freed in gainRelease, so two units of this plug-in do not
    // share a gain. It starts at 1, the default that gParams states.
    state->plugindata = new float(1.0f);
    return KWAV_OK;
}

KWAV_RESULT gainRelease(KWAV_DSP_STATE *state)
{
    delete static_cast<float *>(state->plugindata);
    return KWAV_OK;
}

KWAV_RESULT gainSet(KWAV_DSP_STATE *state, int index, float value)
{
    if (index == 0)
        *static_cast<float *>(state->plugindata) = value;
    return KWAV_OK;
}

KWAV_DSP_PARAMETERDESC gParams[1] = {{0.0f, 2.0f, 1.0f, "Gain", "x", "Linear gain"}};

KWAV_DSP_DESCRIPTION gDescription = {"Test Gain", 0x100, 0, gainCreate, gainRelease, nullptr, gainRead, nullptr,
                                     1, gParams, gainSet, nullptr, nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) KWAV_DSP_DESCRIPTION *KWAVLO_GetDSPDescription()
{
    // Points to static storage, which stays valid as long as the plug-in file is loaded.
    return &gDescription;
}
