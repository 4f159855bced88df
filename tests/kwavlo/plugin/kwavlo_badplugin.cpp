// A plug-in file whose description is unusable (no name, no processing).
#include "kwav.h"

namespace
{
KWAV_DSP_DESCRIPTION gDescription = {"", 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                     nullptr, nullptr};
}

extern "C" __attribute__((visibility("default"))) KWAV_DSP_DESCRIPTION *KWAVLO_GetDSPDescription()
{
    return &gDescription;
}
