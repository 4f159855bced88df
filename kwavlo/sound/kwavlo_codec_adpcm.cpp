/*
 * Decodes blocks of 4-bit IMA ADPCM codes to 16-bit integers or floats. Both decode methods run
 * the decodeBlock template and differ in the conversion they hand to it. Channel by channel it
 * loads predictor and step index from the block header, then feeds each code to imaAdpcmStep,
 * which carries both values forward.
 */
#include "sound/kwavlo_codec_adpcm.h"

namespace KWAV
{

namespace
{

// Codes 0 to 3 shrink the step by one table entry, 4 to 7 grow it by up to eight. The upper half
// repeats this, as bit 3 is the sign.
const int INDEX_TABLE[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
const int STEP_TABLE[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

} // namespace

int imaAdpcmStepSize(int index)
{
    return STEP_TABLE[index < 0 ? 0 : index > 88 ? 88 : index];
}

// From predictor 0 and index 0, code 7 takes step 7: 0 + 1 + 3 + 7 moves the predictor to 11 and
// the index to 8, making the next step 16.
void imaAdpcmStep(uint8_t code, int &predictor, int &index)
{
    int step = imaAdpcmStepSize(index);
    int diff = step >> 3;
    if (code & 1) diff += step >> 2;
    if (code & 2) diff += step >> 1;
    if (code & 4) diff += step;
    if (code & 8) diff = -diff;
    predictor += diff;
    predictor = predictor < -32768 ? -32768 : predictor > 32767 ? 32767 : predictor;
    index += INDEX_TABLE[code & 15];
    index = index < 0 ? 0 : index > 88 ? 88 : index;
}

namespace
{

// blockFrames must be 1 plus a multiple of 8, as the inner loop writes eight frames at a time:
// with 5 it would write up to frame 8.
template <class T, class Out> void decodeBlock(const uint8_t *src, int ch, uint32_t blockFrames, T *dst, Out out)
{
    for (int c = 0; c < ch; c++)
    {
        const uint8_t *h = src + 4 * c;
        int predictor = int16_t(uint16_t(h[0] | (h[1] << 8)));
        /* A damaged index is clamped: the block still decodes to something. */
        int index = h[2] > 88 ? 88 : h[2];
        dst[c] = out(predictor);
        // The channels' groups alternate: in stereo, channel 1 reads from bytes 12, 20 and so on.
        const uint8_t *p = src + 4 * ch + 4 * c;
        for (uint32_t frame = 1; frame < blockFrames; frame += 8, p += 4 * ch)
        {
            for (uint32_t k = 0; k < 8; k++)
            {
                uint8_t code = (k & 1) ? uint8_t(p[k / 2] >> 4) : uint8_t(p[k / 2] & 15);
                imaAdpcmStep(code, predictor, index);
                dst[size_t(frame + k) * size_t(ch) + size_t(c)] = out(predictor);
            }
        }
    }
}

} // namespace

void ImaAdpcmCodec::decodeBlock16(const uint8_t *src, int16_t *dst) const
{
    decodeBlock(src, mChannels, mBlockFrames, dst, [](int v) { return int16_t(v); });
}

void ImaAdpcmCodec::decode(const uint8_t *src, uint32_t units, float *dst) const
{
    size_t n = size_t(mBlockFrames) * size_t(mChannels);
    for (uint32_t u = 0; u < units; u++)
    {
        decodeBlock(src + size_t(u) * mBlockAlign, mChannels, mBlockFrames, dst + size_t(u) * n,
                    [](int v) { return float(v) * (1.0f / 32768.0f); });
    }
}

} // namespace KWAV
