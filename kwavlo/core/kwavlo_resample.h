// Linear-interpolating resample-and-mix kernels. Positions are 32.32 fixed
// point frames of the source; the fraction is exact, so a step of 1.0 copies
// samples bit for bit.
#ifndef KWAVLO_RESAMPLE_H
#define KWAVLO_RESAMPLE_H

#include <cstdint>
#include "core/kwavlo_voice_source.h"

namespace KWAV
{

// Mixes `n` frames of interleaved `srcCh`-channel data, read from `pos` on by
// `step`, into the planar outputs (already offset). `gains` is the input-major
// matrix [srcCh][outCh] at the first frame, `ramp` its change per frame (null
// when constant). The caller guarantees that frame floor(pos)+1 of every
// output frame lies inside the data.
// y[i] += x[i] * g for n frames (x and y do not overlap).
void mixScaled(const float *x, float *y, float g, uint32_t n);

// Two planes into interleaved stereo frames.
void interleaveStereo(const float *l, const float *r, float *out, uint32_t frames);

void resampleMix(VoiceSampleType type, const void *data, int srcCh, uint64_t pos, uint64_t step, uint32_t n,
                 float *const *out, int outCh, const float *gains, const float *ramp);

// The fraction of a 32.32 position as the kernels use it: its top 24 bits,
// all that a float holds.
inline float positionFraction(uint64_t pos)
{
    return static_cast<float>(static_cast<uint32_t>(pos) >> 8) * (1.0f / 16777216.0f);
}

// One frame of a source channel as float.
inline float sampleAt(VoiceSampleType type, const void *data, int srcCh, uint32_t frame, int ch)
{
    const size_t i = static_cast<size_t>(frame) * srcCh + ch;
    return type == VOICE_SAMPLE_PCM16 ? static_cast<const int16_t *>(data)[i] * (1.0f / 32768.0f)
                                      : static_cast<const float *>(data)[i];
}

} // namespace KWAV

#endif
