/* IMA ADPCM (4 bits a sample) in blocks: each block starts, per channel, with
 * the first sample (s16), the step index (u8) and a reserved byte, followed
 * by groups of 4 bytes per channel holding 8 samples each, low nibble first.
 * A block decodes on its own, which gives streams and seeks random access. */
#ifndef KWAVLO_CODEC_ADPCM_H
#define KWAVLO_CODEC_ADPCM_H

#include "sound/kwavlo_codec.h"
#include <cstddef>

namespace KWAV
{

class ImaAdpcmCodec : public Codec
{
public:
    ImaAdpcmCodec(int channels, uint32_t blockFrames, uint32_t blockAlign)
        : mChannels(channels), mBlockFrames(blockFrames), mBlockAlign(blockAlign) {}
    uint32_t unitFrames() const override { return mBlockFrames; }
    uint32_t unitBytes() const override { return mBlockAlign; }
    int channels() const override { return mChannels; }
    void decode(const uint8_t *src, uint32_t units, float *dst) const override;
    /* One block into 16-bit samples (blockFrames x channels). */
    void decodeBlock16(const uint8_t *src, int16_t *dst) const;

private:
    int mChannels;
    uint32_t mBlockFrames;
    uint32_t mBlockAlign;
};

/* The step of IMA ADPCM after a code, shared by the decoder and the test
 * encoder: updates the predictor and the step index. */
void imaAdpcmStep(uint8_t code, int &predictor, int &index);
int imaAdpcmStepSize(int index);

} // namespace KWAV

#endif
