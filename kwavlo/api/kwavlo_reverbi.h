// ReverbI: a 3D reverb zone of a system.
#ifndef KWAVLO_REVERBI_H
#define KWAVLO_REVERBI_H

#include "kwav.hpp"

namespace KWAV
{

class SystemI;

class ReverbI : public Reverb
{
public:
    static ReverbI *fromPublic(Reverb *r) { return static_cast<ReverbI *>(r); }

    SystemI               *mSystem = nullptr;
    KWAV_REVERB_PROPERTIES mProps;
    KWAV_VECTOR            mPos{0.0f, 0.0f, 0.0f};
    float                  mMin = 0.0f;
    float                  mMax = 0.0f;
    bool                   mActive = true;
    bool                   mTracked = false;
    void                  *mUserData = nullptr;
    ReverbI               *mNext = nullptr;
    ReverbI               *mPrev = nullptr;

    // 1 inside the minimum distance, 0 beyond the maximum, linear between.
    float weightAt(const KWAV_VECTOR &listener) const;

    ReverbI() {}
    ~ReverbI() {}
};

// Frees every zone of the system (close); the mixer lock is held.
void releaseZonesLocked(SystemI *system);

} // namespace KWAV

#endif
