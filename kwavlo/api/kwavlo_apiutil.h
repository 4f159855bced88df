// Small helpers shared by the public objects' methods.
#ifndef KWAVLO_APIUTIL_H
#define KWAVLO_APIUTIL_H

#include <cmath>
#include "api/kwavlo_systemi.h"

namespace KWAV
{

// NaN, infinite and denormal arguments are refused (35).
inline bool badFloat(float v) { return !std::isfinite(v) || (v != 0.0f && std::fabs(v) < 1.175494e-38f); }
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
