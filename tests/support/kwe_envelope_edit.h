// A live envelope edit as the sound-design tool sends it: an entry count,
// then per entry the layer, the envelope, a point count and the points
// (x, y, shape), little-endian and unaligned.
#ifndef KWE_ENVELOPE_EDIT_H
#define KWE_ENVELOPE_EDIT_H

#include "kwe_writer_complex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KweTest
{

struct EnvelopeEdit
{
    std::vector<uint8_t> bytes;
    explicit EnvelopeEdit(int32_t entries) { put(&entries, 4); }
    // The count is written as given, so that an edit can claim more points
    // than it holds.
    EnvelopeEdit &entry(uint8_t layer, int8_t envelope, int32_t count, const std::vector<EnvelopePointDesc> &points)
    {
        put(&layer, 1);
        put(&envelope, 1);
        put(&count, 4);
        for (const EnvelopePointDesc &p : points)
        {
            put(&p.x, 4);
            put(&p.y, 4);
            put(&p.shape, 4);
        }
        return *this;
    }
    EnvelopeEdit &entry(uint8_t layer, int8_t envelope, const std::vector<EnvelopePointDesc> &points)
    {
        return entry(layer, envelope, (int32_t)points.size(), points);
    }
    void put(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
};

} // namespace KweTest

#endif
