/*
 * Converts linear PCM samples to floats or 16-bit integers and picks the codec for a stored
 * format. codecCreate checks the layout and builds an ImaAdpcmCodec or a PcmCodec, and the latter
 * hands its decoding to pcmToFloat, with frames multiplied out to single samples. Multi-byte
 * integers are assembled byte by byte, so their source needs no alignment.
 */
#include "sound/kwavlo_codec_pcm.h"
#include "sound/kwavlo_codec_adpcm.h"
#include "sound/kwavlo_kwb.h"
#include "sound/kwavlo_soundmem.h"
#include <cstring>

namespace KWAV
{

PcmCodec::PcmCodec(uint8_t format, int channels)
    : mFormat(format), mChannels(channels), mBytesPerFrame(kwbBytesPerSample(format) * uint32_t(channels))
{
}

void PcmCodec::decode(const uint8_t *src, uint32_t units, float *dst) const
{
    pcmToFloat(mFormat, src, dst, size_t(units) * size_t(mChannels));
}

void pcmToFloat(uint8_t format, const uint8_t *src, float *dst, size_t samples)
{
    switch (format)
    {
    case KWB_FORMAT_PCM8:
        // Unsigned 8-bit is centred on 128: 0 gives -1.0, 128 gives 0 and 255 gives 0.9921875.
        for (size_t i = 0; i < samples; i++) dst[i] = (float(src[i]) - 128.0f) * (1.0f / 128.0f);
        break;
    case KWB_FORMAT_PCM16:
        for (size_t i = 0; i < samples; i++)
        {
            int16_t v = int16_t(uint16_t(src[2 * i] | (src[2 * i + 1] << 8)));
            dst[i] = float(v) * (1.0f / 32768.0f);
        }
        break;
    case KWB_FORMAT_PCM24:
        for (size_t i = 0; i < samples; i++)
        {
            const uint8_t *p = src + 3 * i;
            // The three bytes fill the top of the word so that the shift back down copies the
            // sign: FF FF FF becomes 0xFFFFFF00 and then -1.
            int32_t v = int32_t(uint32_t(p[0] << 8) | uint32_t(p[1] << 16) | uint32_t(p[2]) << 24) >> 8;
            dst[i] = float(v) * (1.0f / 8388608.0f);
        }
        break;
    case KWB_FORMAT_FLOAT:
        std::memcpy(dst, src, samples * 4);
        break;
    default:
        // A format without a case yields silence rather than leaving the buffer unset.
        std::memset(dst, 0, samples * sizeof(float));
        break;
    }
}

void pcmToPcm16(uint8_t format, const uint8_t *src, int16_t *dst, size_t samples)
{
    if (format == KWB_FORMAT_PCM8)
    {
        for (size_t i = 0; i < samples; i++) dst[i] = int16_t((int(src[i]) - 128) * 256);
    }
    else
    {
        // Any format but PCM8 is read as 16-bit little-endian, so the caller must pass no wider
        // one.
        for (size_t i = 0; i < samples; i++) dst[i] = int16_t(uint16_t(src[2 * i] | (src[2 * i + 1] << 8)));
    }
}

Codec *codecCreate(uint8_t format, int channels, uint32_t blockFrames, uint32_t blockAlign)
{
    if (channels <= 0)
    {
        return nullptr;
    }
    if (format == KWB_FORMAT_IMAADPCM)
    {
        /* Block layout as checked by the bank reader. */
        if (blockFrames == 0 || (blockFrames - 1) % 8 != 0 ||
            uint64_t(blockAlign) != uint64_t(channels) * (4 + (blockFrames - 1) / 2))
        {
            return nullptr;
        }
        return KWAVLO_NEW(ImaAdpcmCodec, SOUNDMEM_CODEC, channels, blockFrames, blockAlign);
    }
    // Zero bytes per sample marks a format that is not PCM.
    if (kwbBytesPerSample(format) == 0)
    {
        return nullptr;
    }
    return KWAVLO_NEW(PcmCodec, SOUNDMEM_CODEC, format, channels);
}

} // namespace KWAV
