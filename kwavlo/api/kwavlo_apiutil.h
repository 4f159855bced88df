// Small helpers shared by the public objects' methods.
#ifndef KWAVLO_APIUTIL_H
#define KWAVLO_APIUTIL_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include "api/kwavlo_systemi.h"

namespace KWAV
{

// NaN, infinite and denormal arguments are refused (35). Read from the
// bits, without branches: the setters check every argument of every call.
inline bool badFloat(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    // An exponent of all ones (infinite or NaN), or of zero under a
    // mantissa that is not (denormal).
    return (magnitude >= 0x7F800000u) | (magnitude - 1u < 0x007FFFFFu);
}
// badFloat of any of `count` values, in signed 32-bit compares the compiler
// does a vector at a time (the speaker levels are eight at every call).
template <int count> inline bool anyBadFloat(const float *values)
{
    int32_t bits[count];
    std::memcpy(bits, values, sizeof(bits));
    int32_t bad = 0;
    for (int i = 0; i < count; i++)
    {
        const int32_t lessOne = (bits[i] & 0x7FFFFFFF) - 1; // -1 for a zero
        bad |= (lessOne >= 0x7F7FFFFF) | ((lessOne >= 0) & (lessOne < 0x007FFFFF));
    }
    return bad != 0;
}
inline bool badVector(const KWAV_VECTOR *v) { return v && (badFloat(v->x) || badFloat(v->y) || badFloat(v->z)); }
inline float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// Holds the system's mixer lock for one call.
class MixerLock
{
public:
    explicit MixerLock(SystemI *s) : mSystem(s) { s->lockMixer(); }
    ~MixerLock() { mSystem->unlockMixer(); }
    MixerLock(const MixerLock &) = delete;
    MixerLock &operator=(const MixerLock &) = delete;

private:
    SystemI *mSystem;
};

} // namespace KWAV

#endif
