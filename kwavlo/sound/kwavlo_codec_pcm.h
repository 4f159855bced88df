/* Linear PCM: 8-bit unsigned, 16-bit and 24-bit signed little-endian, and
 * 32-bit float. */
#ifndef KWAVLO_CODEC_PCM_H
#define KWAVLO_CODEC_PCM_H

#include "sound/kwavlo_codec.h"
#include <cstddef>

namespace KWAV
{

class PcmCodec : public Codec
{
public:
    PcmCodec(uint8_t format, int channels);
    uint32_t unitFrames() const override { return 1; }
    uint32_t unitBytes() const override { return mBytesPerFrame; }
    int channels() const override { return mChannels; }
    void decode(const uint8_t *src, uint32_t units, float *dst) const override;

private:
    uint8_t mFormat;
    int mChannels;
    uint32_t mBytesPerFrame;
};

/* Sample conversions used when banks are loaded into memory. */
void pcmToFloat(uint8_t format, const uint8_t *src, float *dst, size_t samples);
void pcmToPcm16(uint8_t format, const uint8_t *src, int16_t *dst, size_t samples);

} // namespace KWAV

#endif
