/* The decode seam between stored sample data and the float frames a voice
 * mixes. Stored data is a sequence of units: one frame for PCM, one block for
 * block codecs (a unit holds unitFrames() frames in unitBytes() bytes and
 * can be decoded on its own, which gives streams and seeks random access).
 * Memory banks, stream ring buffers and cursors only ever move whole units. */
#ifndef KWAVLO_CODEC_H
#define KWAVLO_CODEC_H

#include <cstdint>
#include "kwav_errors.h"

namespace KWAV
{

class Codec
{
public:
    virtual ~Codec() {}
    virtual uint32_t unitFrames() const = 0;
    virtual uint32_t unitBytes() const = 0;
    virtual int channels() const = 0;
    /* Decodes `units` whole units from `src` into interleaved floats. */
    virtual void decode(const uint8_t *src, uint32_t units, float *dst) const = 0;
};

/* The codec of a stored format (a KwbFormat value), or null for a format this
 * build cannot decode. The object is owned by the caller (KWAVLO_DELETE). */
Codec *codecCreate(uint8_t format, int channels, uint32_t blockFrames, uint32_t blockAlign);

} // namespace KWAV

#endif
