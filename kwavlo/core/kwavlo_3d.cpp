// What the mixer derives per block for a 3D voice: the nearest listener, the
// rolloff and cone attenuation, the pan by direction, doppler and the
// distance filter. The rolloff uses the same formulas as the event system's
// audibility estimate, so what is heard and what is estimated agree.
#include <cmath>
#include "core/kwavlo_3d.h"
#include "core/kwavlo_mixer.h"

namespace KWAV
{

namespace
{

inline KWAV_VECTOR sub(const KWAV_VECTOR &a, const KWAV_VECTOR &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline float       dot(const KWAV_VECTOR &a, const KWAV_VECTOR &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline KWAV_VECTOR cross(const KWAV_VECTOR &a, const KWAV_VECTOR &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const KWAV_VECTOR &a) { return std::sqrt(dot(a, a)); }

// Speaker angles (radians, 0 ahead, positive to the right) of the slots an
// output layout has, in slot order; -10 marks a slot the layout lacks.
void speakerAngles(int outChannels, float *angle)
{
    const float q = static_cast<float>(M_PI / 4.0);
    for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
        angle[s] = -10.0f;
    angle[0] = -q;
    angle[1] = q;
    if (outChannels >= 4)
    {
        angle[4] = -3 * q;
        angle[5] = 3 * q;
    }
    if (outChannels >= 6)
        angle[2] = 0.0f;
    if (outChannels >= 8)
    {
        angle[6] = -2 * q;
        angle[7] = 2 * q;
    }
}

} // namespace

float rolloffAttenuation(KWAV_MODE mode, float d, float minDist, float maxDist, float rolloffScale)
{
    if (d <= minDist)
        return 1.0f;
    if (d > maxDist)
        d = maxDist;
    const KWAV_MODE bits = mode & KWAV_MODE_ROLLOFF_MASK;
    if (bits == KWAV_3D_LOGROLLOFF)
    {
        if (d <= 0.0f)
            return 1.0f;
        const float scaled = (minDist < d && rolloffScale != 1.0f) ? minDist + (d - minDist) * rolloffScale : d;
        return minDist / scaled;
    }
    if (bits == KWAV_3D_LINEARROLLOFF || bits == KWAV_3D_LINEARSQUAREROLLOFF)
    {
        if (maxDist <= minDist)
            return 1.0f;
        const float l = (maxDist - d) / (maxDist - minDist);
        return bits == KWAV_3D_LINEARROLLOFF ? l : l * l;
    }
    return 1.0f;
}

float sendRolloff(KWAV_MODE mode, float d, float minDist, float maxDist, float rolloffScale, float factor)
{
    if (!(factor > 0.0f))
        return 1.0f;
    if ((mode & KWAV_MODE_ROLLOFF_MASK) == KWAV_3D_LOGROLLOFF)
        return rolloffAttenuation(mode, d, minDist, maxDist, rolloffScale * factor);
    const float a = 1.0f - factor * (1.0f - rolloffAttenuation(mode, d, minDist, maxDist, rolloffScale));
    return a > 0.0f ? a : 0.0f;
}

float coneAttenuation(float distance, const KWAV_VECTOR &toSource, const KWAV_VECTOR &orientation, float inside,
                      float outside, float outsideVolume)
{
    if (!(inside < 360.0f || outside < 360.0f))
        return 1.0f;
    float angle = 0.0f;
    if (distance > 0.0f)
    {
        float c = -(toSource.x * orientation.x + toSource.y * orientation.y + toSource.z * orientation.z) / distance;
        c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
        angle = (1.0f - c) * 180.0f;
    }
    if (angle < inside)
        return 1.0f;
    if (angle >= outside)
        return outsideVolume;
    const float t = (angle - inside) / (outside - inside);
    return outsideVolume * t + (1.0f - t);
}

void panByAzimuth(float azimuth, int outChannels, float *levels)
{
    for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
        levels[s] = 0.0f;
    if (outChannels < 4)
    {
        // Stereo (and mono): constant power on the sideways component.
        const float p = std::sin(azimuth);
        const float a = (p + 1.0f) * static_cast<float>(M_PI / 4.0);
        levels[0] = std::cos(a);
        levels[1] = std::sin(a);
        return;
    }
    // Surround: constant power between the two speakers around the angle.
    float angle[MIXER_MAX_OUTPUTS];
    speakerAngles(outChannels, angle);
    int   left = -1, right = -1;
    float la = -10.0f, ra = 10.0f;
    for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
    {
        if (angle[s] < -9.0f)
            continue;
        if (angle[s] <= azimuth && (left < 0 || angle[s] > la))
            left = s, la = angle[s];
        if (angle[s] > azimuth && (right < 0 || angle[s] < ra))
            right = s, ra = angle[s];
    }
    // Behind: the pair wraps across +-pi.
    const float twoPi = static_cast<float>(2.0 * M_PI);
    if (left < 0 || right < 0)
    {
        float maxA = -10.0f, minA = 10.0f;
        int   maxS = 0, minS = 0;
        for (int s = 0; s < MIXER_MAX_OUTPUTS; s++)
        {
            if (angle[s] < -9.0f)
                continue;
            if (angle[s] > maxA)
                maxA = angle[s], maxS = s;
            if (angle[s] < minA)
                minA = angle[s], minS = s;
        }
        left = maxS;
        right = minS;
        la = maxA;
        ra = minA + twoPi;
        if (azimuth < la)
            azimuth += twoPi;
    }
    const float t = (ra > la) ? (azimuth - la) / (ra - la) : 0.0f;
    levels[left] = std::sqrt(1.0f - t);
    levels[right] = std::sqrt(t);
}

void Mixer::compute3D(Voice &v) const
{
    Voice3D         &d = v.d3;
    const Settings3D &s = m3D;
    const bool       headRelative = (v.mode & KWAV_3D_HEADRELATIVE) != 0;
    // The nearest listener decides (head-relative: the first one).
    int          best = 0;
    float        bestDist = 0.0f;
    KWAV_VECTOR  rel = d.pos;
    const int    n = s.numListeners < 1 ? 1 : s.numListeners;
    for (int i = 0; i < n; i++)
    {
        const KWAV_VECTOR r = headRelative ? d.pos : sub(d.pos, s.listeners[i].pos);
        const float       dist = length(r);
        if (i == 0 || dist < bestDist)
        {
            best = i;
            bestDist = dist;
            rel = r;
        }
        if (headRelative)
            break;
    }
    const Listener &L = s.listeners[best];
    d.distance = bestDist;
    d.cone = coneAttenuation(bestDist, rel, d.coneOrientation, d.coneInside, d.coneOutside, d.coneOutsideVolume);
    d.attenuation = rolloffAttenuation(v.mode, bestDist, d.minDistance, d.maxDistance, s.rolloffScale) * d.cone;

    // Direction in the listener's frame (head-relative: already in it).
    float x = rel.x, z = rel.z;
    if (!headRelative)
    {
        const KWAV_VECTOR right = s.rightHanded ? cross(L.forward, L.up) : cross(L.up, L.forward);
        x = dot(rel, right);
        z = dot(rel, L.forward);
    }
    else if (s.rightHanded)
        z = -z;
    const float az = (x == 0.0f && z == 0.0f) ? 0.0f : std::atan2(x, z);
    const int   outCh = mOutChannels;
    if (d.spread > 0.0f)
    {
        // Two virtual sources at +-spread/2, each with half the power.
        float a[MIXER_MAX_OUTPUTS], b[MIXER_MAX_OUTPUTS];
        const float half = d.spread * static_cast<float>(M_PI / 360.0);
        panByAzimuth(az - half, outCh, a);
        panByAzimuth(az + half, outCh, b);
        for (int k = 0; k < MIXER_MAX_OUTPUTS; k++)
            d.levels[k] = std::sqrt(0.5f * (a[k] * a[k] + b[k] * b[k]));
    }
    else
        panByAzimuth(az, outCh, d.levels);

    // Doppler: relative speeds along the line from listener to source.
    d.doppler = 1.0f;
    const float D = d.dopplerLevel * s.dopplerScale;
    if (D > 0.0f && bestDist > 0.0f)
    {
        const KWAV_VECTOR u{rel.x / bestDist, rel.y / bestDist, rel.z / bestDist};
        const float       c = s.speedOfSound * s.distanceFactor;
        const float       vl = headRelative ? 0.0f : dot(L.vel, u);
        const float       vs = dot(d.vel, u);
        const float       den = c + vs * D;
        float             f = den > 0.0f ? (c + vl * D) / den : 10.0f;
        d.doppler = f < 0.1f ? 0.1f : (f > 10.0f ? 10.0f : f);
    }

    // Distance filter: from no filtering at the minimum distance down to the
    // centre frequency at the maximum (logarithmically), or the custom level.
    d.cutoff = 0.0f;
    if (d.filterOn)
    {
        float level = d.filterLevel;
        if (!d.filterCustom)
        {
            const float span = d.maxDistance - d.minDistance;
            level = span > 0.0f ? (bestDist - d.minDistance) / span : 0.0f;
        }
        level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
        if (level > 0.0f)
        {
            const float centre = d.filterCenter > 10.0f ? d.filterCenter : 10.0f;
            const float hz = 22000.0f * std::pow(centre / 22000.0f, level);
            d.cutoff = hz < mRate * 0.45f ? hz : 0.0f;
        }
    }
}

} // namespace KWAV
