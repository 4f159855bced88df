/* EventI: 3D attributes, occlusion, reverb sends, position randomisation,
 * rolloff and audibility; see kwav_eventi.h. */
#include "event/kwav_eventi.h"

#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "impl/kwav_eventimpl.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventrandom.h"
#include "impl/kwav_eventsound.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"
#include "banks/kwav_soundbank.h"
#include "event/kwav_eventplayutil.h"
#include "kwav.hpp"

#include <math.h>
#include <string.h>

namespace KWAV
{

/* ---------------------------------------------------------------- 3D */

static KWAV_RESULT checkVector(const KWAV_VECTOR *v)
{
    // Components are tested in turn and the first failure is returned, so set3DAttributes can
    // refuse a vector before any part of it is stored.
    KWAV_RESULT result = checkFloatValid(v->x);
    if (result == KWAV_OK)
        result = checkFloatValid(v->y);
    if (result == KWAV_OK)
        result = checkFloatValid(v->z);
    return result;
}

// A null pointer leaves that attribute alone, and a call with three nulls makes no placement
// record but still reaches the implementation. The vectors are checked and stored one after
// another, so a bad velocity returns its error after a good position has been written and before
// the implementation is told.
KWAV_RESULT EventI::set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity,
                                    const KWAV_VECTOR *orientation)
{
    KWAV_RESULT result = KWAV_OK;
    EventPlacement *at = position || velocity || orientation ? editPlacement() : nullptr;
    if ((position || velocity || orientation) && !at)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (position)
    {
        KWAV_VECTOR before = at->position;
        if ((result = checkVector(position)) != KWAV_OK)
            return result;
        // userPosition keeps what the host gave and is what get3DAttributes hands back; position
        // carries the random offset and is what the audibility code reads. With an offset of (1,
        // 0, -2), a host position of (5, 0, 5) gives a position of (6, 0, 3).
        at->userPosition = *position;
        at->position = *position;
        if (shape().positionRandomizationMax)
        {
            at->position.x += at->positionOffset.x;
            at->position.y += at->positionOffset.y;
            at->position.z += at->positionOffset.z;
        }
        // The final positions are compared, so repeating the same place does not raise the flag,
        // while a new random offset does even if the host repeats its position.
        if (before.x != at->position.x || before.y != at->position.y || before.z != at->position.z)
            mFlags |= KWAV_EVENTFLAG_POSITION_CHANGED;
    }
    if (velocity)
    {
        if ((result = checkVector(velocity)) != KWAV_OK)
            return result;
        at->velocity = *velocity;
    }
    if (orientation)
    {
        if ((result = checkVector(orientation)) != KWAV_OK)
            return result;
        at->orientation = *orientation;
    }
    return mImpl ? mImpl->set3DAttributes() : KWAV_OK;
}

KWAV_RESULT EventI::get3DAttributes(KWAV_VECTOR *position, KWAV_VECTOR *velocity, KWAV_VECTOR *orientation)
{
    if (position)
        *position = placement().userPosition;
    if (velocity)
        *velocity = placement().velocity;
    if (orientation)
        *orientation = placement().orientation;
    return KWAV_OK;
}

KWAV_RESULT EventI::set3DOcclusion(float direct, float reverb)
{
    return set3DOcclusionInternal(direct, reverb, false);
}

KWAV_RESULT EventI::get3DOcclusion(float *direct, float *reverb)
{
    if (!direct && !reverb)
        return KWAV_ERR_BAD_ARGUMENT;
    if (direct)
        *direct = placement().directOcclusion;
    if (reverb)
        *reverb = placement().reverbOcclusion;
    return KWAV_OK;
}

KWAV_RESULT EventI::set3DOcclusionInternal(float direct, float reverb, bool force)
{
    const EventPlacement &now = placement();
    // A NaN level fails the comparison with itself and so does not count as a change. If the other
    // level differs, or force is set, clamp01 then turns the NaN into 0. The clamp also stores 1.7
    // as 1.
    bool differs =
        (direct == direct && direct != now.directOcclusion) || (reverb == reverb && reverb != now.reverbOcclusion);
    if (!differs && !force)
        return KWAV_OK;
    auto clamp01 = [](float v) { return !(v >= 0) ? 0.0f : (v > 1.0f ? 1.0f : v); };
    float directLevel = clamp01(direct), reverbLevel = clamp01(reverb);
    /* Levels of 0 on an event without a record are already what it has. */
    if (mPlacement || directLevel != 0 || reverbLevel != 0)
    {
        EventPlacement *at = editPlacement();
        if (!at)
            return KWAV_ERR_OUT_OF_MEMORY;
        at->directOcclusion = directLevel;
        at->reverbOcclusion = reverbLevel;
    }
    KWAV_RESULT result = ensureNeededChannelGroupWhilePlaying();
    if (result != KWAV_OK)
        return result;
    ChannelGroup *group = getChannelGroupInternal();
    // The levels are read through placement() again because editPlacement may have created the
    // record after the first reference was taken.
    return group ? group->set3DOcclusion(placement().directOcclusion, placement().reverbOcclusion) : KWAV_OK;
}

KWAV_RESULT EventI::setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    if (!properties)
        return KWAV_ERR_BAD_ARGUMENT;
    EventHostData *host = editHost();
    if (!host)
        return KWAV_ERR_OUT_OF_MEMORY;
    KWAV_REVERB_CHANNELPROPERTIES *sends = host->reverbSends;
    // The four sends are allocated on first use and kept in the host record. Each starts with zero
    // levels and its own selection bit, so a send that was never picked still reads back with a
    // bit that names it.
    if (!sends)
    {
        sends = (KWAV_REVERB_CHANNELPROPERTIES *)evAlloc(4 * sizeof(KWAV_REVERB_CHANNELPROPERTIES), KWAV_HERE);
        if (!sends)
            return KWAV_ERR_OUT_OF_MEMORY;
        for (int i = 0; i < 4; i++)
        {
            sends[i].Direct = sends[i].Room = 0;
            sends[i].ConnectionPoint = nullptr;
            sends[i].Flags = 0x10u << i;
        }
        host->reverbSends = sends;
    }
    int count = 0;
    for (int i = 0; i < 4; i++)
        if (properties->Flags & (0x10u << i))
            count++;
    // Bits 0x10 to 0x80 of Flags pick the sends to write. A picked send takes the whole structure,
    // with the selection bits cut down to its own; the others take only Direct. Flags of 0x20 fill
    // send 1 and pass Direct to sends 0, 2 and 3. With no bit set, send 0 counts as picked.
    for (int i = 0; i < 4; i++)
    {
        if (!(properties->Flags & (0x10u << i)) && (count != 0 || i != 0))
            sends[i].Direct = properties->Direct;
        else
        {
            sends[i] = *properties;
            sends[i].Flags = (properties->Flags & ~0xF0u) | (0x10u << i);
        }
    }
    return mImpl ? mImpl->setReverbProperties() : KWAV_OK;
}

KWAV_RESULT EventI::getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties)
{
    if (!properties)
        return KWAV_ERR_BAD_ARGUMENT;
    // Flags is input here: the lowest of the four selection bits chooses the send, so 0x60 reads
    // send 1, and no bit at all reads send 0.
    int index = 0;
    for (int i = 0; i < 4; i++)
        if (properties->Flags & (0x10u << i))
        {
            index = i;
            break;
        }
    if (reverbSends())
        *properties = reverbSends()[index];
    else
    {
        initReverbChannelProperties(properties);
        properties->Flags = (properties->Flags & ~0x10u) | (0x10u << index);
    }
    return KWAV_OK;
}

KWAV_RESULT EventI::randomizePosition()
{
    float minimum = (float)shape().positionRandomizationMin, maximum = (float)shape().positionRandomizationMax;
    if (!(maximum > 0))
    {
        // With randomisation off, an old offset is cleared, but no record is created just to hold
        // zeros.
        if (mPlacement)
            mPlacement->positionOffset = KWAV_VECTOR{ 0, 0, 0 };
        return KWAV_OK;
    }
    EventPlacement *at = editPlacement();
    if (!at)
        return KWAV_ERR_OUT_OF_MEMORY;
    float u1 = (float)eventRand() / EVENT_RAND_MAX;
    float u2 = (float)eventRand() / EVENT_RAND_MAX;
    float u3 = (float)eventRand() / EVENT_RAND_MAX;
    // The radius is spread evenly between minimum and maximum: 2, 6 and a u1 of 0.25 give 3.
    // Taking the cosine of the polar angle evenly from -1..1, rather than the angle itself, keeps
    // directions from bunching at the poles. The offset is only stored here; set3DAttributes adds
    // it to the host position.
    float radius = (1.0f - u1) * minimum + u1 * maximum;
    float azimuth = 2.0f * (float)M_PI * u2;
    float polar = acosf(2.0f * u3 - 1.0f);
    at->positionOffset = KWAV_VECTOR{ radius * cosf(azimuth) * sinf(polar), radius * sinf(azimuth) * sinf(polar),
                                      radius * cosf(polar) };
    return KWAV_OK;
}

float EventI::getScaledRolloffDistance(float d) const
{
    /* A failed settings query leaves the scale at 1. */
    float doppler = 1.0f, distanceFactor = 1.0f, scale = 1.0f;
    System *system = eventLowLevelSystem();
    if (system)
        system->get3DSettings(&doppler, &distanceFactor, &scale);
    // Only the part of the distance beyond minDistance is scaled, so the curve still starts at
    // full level there. With a minimum of 10 and a scale of 2, a distance of 30 becomes 10 + 20 *
    // 2 = 50.
    return (shape().minDistance < d && scale != 1.0f) ? shape().minDistance + (d - shape().minDistance) * scale : d;
}

KWAV_RESULT EventI::calculate3DAudibility(float *out)
{
    const EventPlacement &where = placement();
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    float rolloff = 1.0f, cone = 1.0f, geometry = 1.0f, closest = 1e9f;
    System *system = eventLowLevelSystem();
    if (!system)
        return KWAV_ERR_NOT_INITIALISED;
    int listeners = 0;
    KWAV_RESULT result = system->get3DNumListeners(&listeners);
    if (result != KWAV_OK)
        return result;
    bool relative = (mMode & KWAV_3D_HEADRELATIVE) != 0;
    // The nearest listener decides: each closer one overwrites the rolloff, cone and geometry
    // factors of the one before. With no listeners the factors stay at 1.
    for (int l = 0; l < listeners; l++)
    {
        KWAV_VECTOR listener = { 0, 0, 0 };
        if ((result = system->get3DListenerAttributes(l, &listener, nullptr, nullptr, nullptr)) != KWAV_OK)
            return result;
        KWAV_VECTOR d = relative ? where.position
                                 : KWAV_VECTOR{ where.position.x - listener.x, where.position.y - listener.y,
                                                where.position.z - listener.z };
        float distance = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
        if (!(distance < closest))
            continue;
        closest = distance;
        rolloff = getRolloffAttenuation(distance);
        if (shape().coneOutsideAngle < 360.0f || shape().coneInsideAngle < 360.0f)
        {
            float angle = 0;
            if (distance != 0)
            {
                const KWAV_VECTOR &o = where.orientation;
                // d points from listener to source, so the minus sign makes c equal to 1 when a
                // unit orientation faces the listener. The clamp absorbs rounding and longer
                // orientation vectors. The result runs linearly with c: 1 gives 0, 0 gives 180 and
                // -1 gives 360.
                float c = -(d.x * o.x + d.y * o.y + d.z * o.z) / distance;
                c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
                angle = (1.0f - c) * 180.0f;
            }
            if (angle < shape().coneInsideAngle)
                cone = 1.0f;
            else if (angle >= shape().coneOutsideAngle)
                cone = shape().coneOutsideVolume;
            else
            {
                // The divisor is above zero here, because the angle is at least the inside value
                // and below the outside one. With 90 and 270, an angle of 180 gives t = 0.5, and
                // an outside volume of 0.2 gives a cone factor of 0.6.
                float t = (angle - shape().coneInsideAngle) / (shape().coneOutsideAngle - shape().coneInsideAngle);
                cone = shape().coneOutsideVolume * t + (1.0f - t);
            }
        }
        KWAV_VECTOR source = relative ? KWAV_VECTOR{ where.position.x + listener.x, where.position.y + listener.y,
                                                     where.position.z + listener.z }
                                      : where.position;
        float direct = 0, reverb = 0;
        if ((result = system->getGeometryOcclusion(&listener, &source, &direct, &reverb)) != KWAV_OK)
            return result;
        geometry = 1.0f - direct;
    }
    *out = rolloff * cone * geometry * (1.0f - where.directOcclusion);
    return KWAV_OK;
}

float EventI::getRolloffAttenuation(float d) const
{
    float minimum = shape().minDistance, maximum = shape().maxDistance;
    if (d <= minimum)
        return 1.0f;
    // Past maxDistance the level stops falling and holds the value it has there. The cap comes
    // before the rolloff scale is applied.
    if (d > maximum)
        d = maximum;
    uint32_t bits = getRolloffBits();
    if (bits == 0x100000u)
        return d <= 0 ? 1.0f : minimum / getScaledRolloffDistance(d);
    if (bits == 0x200000u || bits == 0x400000u)
    {
        if (maximum <= minimum)
            return 1.0f;
        // With a minimum of 10, a maximum of 110 and a distance of 60, l is 0.5; bit 0x200000
        // returns that and 0x400000 returns 0.25. The check above keeps the divisor from being
        // zero.
        float l = (maximum - d) / (maximum - minimum);
        return bits == 0x200000u ? l : l * l;
    }
    return 1.0f;
}

KWAV_RESULT EventI::getAudibility(float *audibility)
{
    if (!audibility)
        return KWAV_ERR_BAD_ARGUMENT;
    float a = 1.0f;
    KWAV_RESULT result = mImpl ? mImpl->getDesignVolume(&a) : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    if (!(mMode & KWAV_2D))
    {
        float attenuation = 1.0f;
        if ((result = calculate3DAudibility(&attenuation)) != KWAV_OK)
            return result;
        a *= attenuation;
    }
    EventI *base = getTemplate() ? getTemplate() : this;
    ChannelGroup *categoryGroup = base->mCategory ? base->mCategory->getChannelGroupInternal() : nullptr;
    if (categoryGroup)
    {
        float volume = 1.0f;
        // A failed volume query counts as a volume of 1 and does not fail the call, unlike the
        // design volume and 3D steps above.
        if (categoryGroup->getVolume(&volume) == KWAV_OK)
            a *= volume;
    }
    *audibility = a * mBaseVolume * mUserVolume;
    return KWAV_OK;
}

KWAV_RESULT EventI::getChannelAudibility(float *audibility)
{
    if (!audibility)
        return KWAV_ERR_BAD_ARGUMENT;
    return mImpl ? mImpl->getAudibility(audibility) : KWAV_ERR_INCONSISTENT;
}

} // namespace KWAV
