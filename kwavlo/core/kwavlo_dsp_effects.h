// The built-in effect units: filters (low-pass, band-pass, high-pass,
// parametric EQ, low and high shelf), reverb, echo, distortion, gain, chorus,
// flange and compressor.
#ifndef KWAVLO_DSP_EFFECTS_H
#define KWAVLO_DSP_EFFECTS_H

#include "core/kwavlo_dspunit.h"

namespace KWAV
{

// A new unit of `type` for `rate` Hz and up to `channels` channels; null for
// a type that is not an effect, or when out of memory.
DSPUnit *createEffectUnit(KWAV_DSP_TYPE type, int rate, int channels);

} // namespace KWAV

#endif
