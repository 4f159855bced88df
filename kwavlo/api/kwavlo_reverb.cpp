// Reverb instances of the system, the ambient properties and the 3D zones.
#include <cmath>
#include <cstring>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_reverbi.h"
#include "api/kwavlo_systemi.h"
#include "core/kwavlo_platform.h"
#include "kwav_memory.h"

namespace KWAV
{

namespace
{

SystemI *sys(System *s) { return SystemI::fromPublic(s); }

} // namespace

// The weight is 1 up to mMin, 0 from mMax on and falls in a straight line between. With mMin 10
// and mMax 30, a listener 15 away gets (30 - 15) / 20 = 0.75.
float ReverbI::weightAt(const KWAV_VECTOR &l) const
{
    const float dx = l.x - mPos.x, dy = l.y - mPos.y, dz = l.z - mPos.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d <= mMin)
        return 1.0f;
    // Past this test the divisor below is above zero.
    if (d >= mMax || mMax <= mMin)
        return 0.0f;
    return (mMax - d) / (mMax - mMin);
}

// The caller holds the mixer lock. Each zone is taken off the front before it is deleted, so
// mZones ends null; handles the host still has to these zones are dead afterwards.
void releaseZonesLocked(SystemI *s)
{
    while (s->mZones)
    {
        ReverbI *z = s->mZones;
        s->mZones = z->mNext;
        kwavloDelete(z);
    }
}

// Works out instance 0 from the zones around listener 0, with the ambient or the set properties
// filling what the zones leave. The caller holds the mixer lock. The bus is touched only when the
// result differs from the last one sent.
void SystemI::updateReverbZonesLocked()
{
    const KWAV_VECTOR &l = mMixer.settings3D().listeners[0].pos;
    enum { MAX_BLEND = 16 };
    // One place more than MAX_BLEND, for the properties that fill the rest. New zones are put at
    // the front of the list, so when more than 16 are in reach the newest ones count.
    const KWAV_REVERB_PROPERTIES *in[MAX_BLEND + 1];
    float                         w[MAX_BLEND + 1];
    int                           n = 0;
    float                         sum = 0.0f;
    for (ReverbI *z = mZones; z && n < MAX_BLEND; z = z->mNext)
    {
        const float weight = z->mActive ? z->weightAt(l) : 0.0f;
        if (weight <= 0.0f)
            continue;
        in[n] = &z->mProps;
        w[n++] = weight;
        sum += weight;
    }
    // With no zone in reach and no blend to undo, the bus keeps what it has.
    if (n == 0 && !mBlending)
        return;
    KWAV_REVERB_PROPERTIES blend;
    if (n == 0)
    {
        // The listener left every zone: instance 0 is what was set again.
        blend = mAmbientSet ? mAmbient : mInstance0;
        // The restored properties are sent once; the next call then leaves at the test above
        // unless a zone is in reach again.
        mBlending = false;
    }
    else
    {
        // Two zones of weight 0.75 add up to 1.5 and become 0.5 each. A single zone of 0.75 keeps
        // its weight, and the ambient or set properties get the other 0.25.
        if (sum > 1.0f)
            for (int i = 0; i < n; i++)
                w[i] /= sum;
        else
        {
            in[n] = mAmbientSet ? &mAmbient : &mInstance0;
            w[n++] = 1.0f - sum;
        }
        blendReverbProperties(in, w, n, &blend);
        mBlending = true;
    }
    // A blend goes to bus 0 whatever instance the sources name. This comes before the comparison
    // so that a differing instance alone does not count as a change.
    blend.instance = 0;
    if (std::memcmp(&blend, &mLastBlend, sizeof(blend)) == 0)
        return;
    mLastBlend = blend;
    mMixer.setBusProperties(0, blend);
}

// ---- System ----

KWAV_RESULT System::setReverbProperties(const KWAV_REVERB_PROPERTIES *prop)
{
    if (!prop)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI *s = sys(this);
    if (!s->isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (prop->instance < 0 || prop->instance >= MIXER_REVERB_BUSES)
        return KWAV_ERR_BAD_ARGUMENT;
    MixerLock lock(s);
    if (prop->instance == 0)
    {
        // Kept as the host gave it, apart from any blend: it is the value getReverbProperties
        // returns, and the one restored when the listener leaves the zones with no ambient
        // properties set.
        s->mInstance0 = *prop;
        if (s->mZones || s->mBlending || s->mAmbientSet)
        {
            // Zones (or ambient properties) decide instance 0 at the next mix.
            s->mBlending = true;
            // No blend can equal these bytes, since its instance is 0, so the next update is sure
            // to send its result.
            std::memset(&s->mLastBlend, 0xff, sizeof(s->mLastBlend));
            // Without zones there is no need to wait for an update. Ambient properties, when set,
            // win over the ones just passed in.
            if (!s->mZones)
                return s->mMixer.setBusProperties(0, s->mAmbientSet ? s->mAmbient : *prop);
            return KWAV_OK;
        }
    }
    return s->mMixer.setBusProperties(prop->instance, *prop);
}

KWAV_RESULT System::getReverbProperties(KWAV_REVERB_PROPERTIES *prop)
{
    if (!prop)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI *s = sys(this);
    if (!s->isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    // The structure is both input and output: its instance is read first and selects what is
    // returned.
    const int i = prop->instance;
    if (i < 0 || i >= MIXER_REVERB_BUSES)
        return KWAV_ERR_BAD_ARGUMENT;
    MixerLock lock(s);
    // Instance 0 answers with what was set, not with the blend now heard. The others are read from
    // their bus, which must exist.
    if (i == 0)
    {
        *prop = s->mInstance0;
        return KWAV_OK;
    }
    if (!s->mMixer.bus(i).exists)
        return KWAV_ERR_REVERB_SEND_IGNORED;
    *prop = s->mMixer.bus(i).props;
    return KWAV_OK;
}

KWAV_RESULT System::setReverbAmbientProperties(KWAV_REVERB_PROPERTIES *prop)
{
    if (!prop)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI *s = sys(this);
    if (!s->isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    MixerLock lock(s);
    s->mAmbient = *prop;
    // Changed in the copy only; the caller's structure keeps its own instance.
    s->mAmbient.instance = 0;
    s->mAmbientSet = true;
    s->mBlending = true;
    std::memset(&s->mLastBlend, 0xff, sizeof(s->mLastBlend));
    // Takes effect at once. If the listener is inside a zone, the next update blends these
    // properties with it.
    return s->mMixer.setBusProperties(0, s->mAmbient);
}

KWAV_RESULT System::getReverbAmbientProperties(KWAV_REVERB_PROPERTIES *prop)
{
    if (!prop)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI  *s = sys(this);
    MixerLock lock(s);
    *prop = s->mAmbient;
    return KWAV_OK;
}

KWAV_RESULT System::createReverb(Reverb **reverb)
{
    if (!reverb)
        return KWAV_ERR_BAD_ARGUMENT;
    *reverb = nullptr;
    SystemI *s = sys(this);
    if (!s->isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    ReverbI *z = kwavloNew<ReverbI>(KWAVLO_MEMTYPE_REVERB);
    if (!z)
        return KWAV_ERR_OUT_OF_MEMORY;
    z->mSystem = s;
    // The properties are filled before the zone is linked, because from then on an update may
    // blend it.
    defaultReverbProperties(&z->mProps, 0);
    MixerLock lock(s);
    z->mNext = s->mZones;
    if (s->mZones)
        s->mZones->mPrev = z;
    s->mZones = z;
    *reverb = z;
    return KWAV_OK;
}

// ---- Reverb (zone) ----

#define ZONE_IMPL                                                                                                  \
    ReverbI  *z = ReverbI::fromPublic(this);                                                                       \
    MixerLock lock(z->mSystem)

KWAV_RESULT Reverb::release()
{
    ReverbI *z = ReverbI::fromPublic(this);
    SystemI *s = z->mSystem;
    {
        // The lock covers the unlinking alone. Once the zone is off the list no update can find
        // it, so it can be deleted outside. A null mPrev means it was the first one and mZones
        // itself moves on.
        MixerLock lock(s);
        (z->mPrev ? z->mPrev->mNext : s->mZones) = z->mNext;
        if (z->mNext)
            z->mNext->mPrev = z->mPrev;
    }
    kwavloDelete(z);
    return KWAV_OK;
}

KWAV_RESULT Reverb::set3DAttributes(const KWAV_VECTOR *position, float mindistance, float maxdistance)
{
    if (badFloat(mindistance) || badFloat(maxdistance) || badVector(position))
        return KWAV_ERR_BAD_FLOAT;
    // Equal distances are allowed and give a hard edge: full weight up to that distance, none
    // beyond. All checks come before the lock and the first store, so a refused call leaves the
    // zone as it was.
    if (mindistance < 0.0f || maxdistance < mindistance)
        return KWAV_ERR_BAD_ARGUMENT;
    ZONE_IMPL;
    // A null position changes the distances alone.
    if (position)
        z->mPos = *position;
    z->mMin = mindistance;
    z->mMax = maxdistance;
    return KWAV_OK;
}

KWAV_RESULT Reverb::get3DAttributes(KWAV_VECTOR *position, float *mindistance, float *maxdistance)
{
    ZONE_IMPL;
    if (position)
        *position = z->mPos;
    if (mindistance)
        *mindistance = z->mMin;
    if (maxdistance)
        *maxdistance = z->mMax;
    return KWAV_OK;
}

KWAV_RESULT Reverb::setProperties(const KWAV_REVERB_PROPERTIES *properties)
{
    if (!properties)
        return KWAV_ERR_BAD_ARGUMENT;
    ZONE_IMPL;
    // Heard from the next update on that finds the zone active and in reach; nothing is sent to
    // the bus here.
    z->mProps = *properties;
    return KWAV_OK;
}

KWAV_RESULT Reverb::getProperties(KWAV_REVERB_PROPERTIES *properties)
{
    if (!properties)
        return KWAV_ERR_BAD_ARGUMENT;
    ZONE_IMPL;
    *properties = z->mProps;
    return KWAV_OK;
}

KWAV_RESULT Reverb::setActive(bool active)
{
    ZONE_IMPL;
    // An inactive zone stays in the list and counts with weight 0, so the blend closes over it at
    // the next update.
    z->mActive = active;
    return KWAV_OK;
}

KWAV_RESULT Reverb::getActive(bool *active)
{
    if (!active)
        return KWAV_ERR_BAD_ARGUMENT;
    ZONE_IMPL;
    *active = z->mActive;
    return KWAV_OK;
}

KWAV_RESULT Reverb::setUserData(void *userdata)
{
    ZONE_IMPL;
    z->mUserData = userdata;
    return KWAV_OK;
}

KWAV_RESULT Reverb::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    ZONE_IMPL;
    *userdata = z->mUserData;
    return KWAV_OK;
}

KWAV_RESULT Reverb::getMemoryUsed(MemoryTracker *tracker)
{
    ReverbI *z = ReverbI::fromPublic(this);
    return MemoryTracker_Once(z->mTracked, tracker, [&](MemoryTracker *t) {
        // A zone has no buffers of its own to add; the mixer's reverb memory is counted once by
        // the system.
        MemoryTracker::add(t, false, KWAVLO_MEMTYPE_REVERB, sizeof(ReverbI));
        return KWAV_OK;
    });
}

} // namespace KWAV
