// System 3D settings and listeners, geometry occlusion, and the occlusion
// callback of 3D channels.
#include <cstring>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_systemi.h"

namespace KWAV
{

namespace
{

SystemI *sys(System *s) { return SystemI::fromPublic(s); }


} // namespace

// At least one listener has to remain, so zero is refused; the count is written under the mixer
// lock because rendering reads these settings.
KWAV_RESULT System::set3DNumListeners(int numlisteners)
{
    if (numlisteners < 1 || numlisteners > MIXER_MAX_LISTENERS)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI  *s = sys(this);
    MixerLock lock(s);
    s->mMixer.settings3D().numListeners = numlisteners;
    return KWAV_OK;
}

KWAV_RESULT System::get3DNumListeners(int *numlisteners)
{
    if (!numlisteners)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI  *s = sys(this);
    MixerLock lock(s);
    *numlisteners = s->mMixer.settings3D().numListeners;
    return KWAV_OK;
}

// Each vector is optional, and a null one leaves that part of the listener as it was. The given
// parts travel as one queued change, so a position and its matching orientation are not split up.
KWAV_RESULT System::set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                            const KWAV_VECTOR *forward, const KWAV_VECTOR *up)
{
    // The bound is the fixed maximum and not the current listener count, so a listener can be
    // placed before set3DNumListeners brings it into use.
    if (listener < 0 || listener >= MIXER_MAX_LISTENERS)
        return KWAV_ERR_BAD_ARGUMENT;
    // The four vectors are checked before anything is queued, so one bad vector keeps the good
    // ones from being applied as well.
    if (badVector(pos) || badVector(vel) || badVector(forward) || badVector(up))
        return KWAV_ERR_BAD_FLOAT;
    SystemI *s = sys(this);
    // The mixer takes the move before its next block; a reader of the
    // listener takes the lock, which applies it first.
    Change             c{};
    c.kind = CHANGE_LISTENER;
    c.slot = static_cast<uint32_t>(listener);
    const KWAV_VECTOR *parts[4] = {pos, vel, forward, up};
    for (int k = 0; k < 4; k++)
    {
        if (!parts[k])
            continue;
        // Bit k marks vector k as present and its numbers start at k * 3. With pos and forward
        // given, the flags are 1 + 4 = 5, and forward fills values 6 to 8. The order of parts is
        // thus part of the format the mixer reads.
        c.flags |= 1u << k;
        c.values[k * 3] = parts[k]->x;
        c.values[k * 3 + 1] = parts[k]->y;
        c.values[k * 3 + 2] = parts[k]->z;
    }
    if (s->mMixer.changes().push(c))
        return KWAV_OK;
    MixerLock lock(s); // no queue before init
    // Writes the same parts directly when the queue did not take the change.
    Listener &l = s->mMixer.settings3D().listeners[listener];
    if (pos)
        l.pos = *pos;
    if (vel)
        l.vel = *vel;
    if (forward)
        l.forward = *forward;
    if (up)
        l.up = *up;
    return KWAV_OK;
}

KWAV_RESULT System::get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel, KWAV_VECTOR *forward,
                                            KWAV_VECTOR *up)
{
    if (listener < 0 || listener >= MIXER_MAX_LISTENERS)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI        *s = sys(this);
    MixerLock       lock(s);
    const Listener &l = s->mMixer.settings3D().listeners[listener];
    if (pos)
        *pos = l.pos;
    if (vel)
        *vel = l.vel;
    if (forward)
        *forward = l.forward;
    if (up)
        *up = l.up;
    return KWAV_OK;
}

// Float checks come first because a NaN fails every ordered comparison and would slip through the
// range test. Zero is fine for the Doppler and rolloff scales, but the distance factor must be
// above zero.
KWAV_RESULT System::set3DSettings(float dopplerscale, float distancefactor, float rolloffscale)
{
    if (badFloat(dopplerscale) || badFloat(distancefactor) || badFloat(rolloffscale))
        return KWAV_ERR_BAD_FLOAT;
    if (dopplerscale < 0.0f || distancefactor <= 0.0f || rolloffscale < 0.0f)
        return KWAV_ERR_BAD_ARGUMENT;
    SystemI    *s = sys(this);
    // One lock covers the three writes, so a block is not mixed with a new scale next to an old
    // one.
    MixerLock   lock(s);
    Settings3D &d = s->mMixer.settings3D();
    d.dopplerScale = dopplerscale;
    d.distanceFactor = distancefactor;
    d.rolloffScale = rolloffscale;
    return KWAV_OK;
}

KWAV_RESULT System::get3DSettings(float *dopplerscale, float *distancefactor, float *rolloffscale)
{
    SystemI          *s = sys(this);
    MixerLock         lock(s);
    const Settings3D &d = s->mMixer.settings3D();
    if (dopplerscale)
        *dopplerscale = d.dopplerScale;
    if (distancefactor)
        *distancefactor = d.distanceFactor;
    if (rolloffscale)
        *rolloffscale = d.rolloffScale;
    return KWAV_OK;
}

// Reports no occlusion for whatever two points are given; their values are not read, but both
// pointers must be set.
KWAV_RESULT System::getGeometryOcclusion(const KWAV_VECTOR *listener, const KWAV_VECTOR *source, float *direct,
                                         float *reverb)
{
    if (!listener || !source)
        return KWAV_ERR_BAD_ARGUMENT;
    if (direct)
        *direct = 0.0f;
    if (reverb)
        *reverb = 0.0f;
    return KWAV_OK;
}

// Works in three passes: collect the voices under the lock, call the host without it, then store
// the answers under the lock again. Holding it during the callbacks would make the mixer wait for
// host code. updateImpl runs this when the init flag asks for it.
void SystemI::raiseOcclusionCallbacks()
{
    // Each voice adds at most one entry, and initImpl sizes the array by the channel count, so n
    // stays within it.
    int n = 0;
    {
        MixerLock guard(this);
        for (int i = 0; i < mMixer.maxVoices(); i++)
        {
            const Voice *v = mMixer.voice(static_cast<uint32_t>(i));
            if (v->state != VOICE_PLAYING || !v->callback || !(v->mode & KWAV_3D))
                continue;
            // Without geometry the computed occlusion is none; the host may
            // write its own values.
            mOcclusionCalls[n++] = OcclusionCall{v->slot, v->generation, v->callback, 0.0f, 0.0f};
        }
    }
    for (int i = 0; i < n; i++)
    {
        OcclusionCall &c = mOcclusionCalls[i];
        // The live voice may change once the lock is gone, so a stand-alone Voice with the saved
        // slot and generation serves to form the handle.
        Voice          probe;
        probe.slot = c.slot;
        probe.generation = c.generation;
        // The callback writes through pointers into the entry; whatever it leaves untouched stays
        // at 0, meaning no occlusion.
        c.callback(ChannelI::handleOf(this, &probe), KWAV_CHANNEL_CALLBACKTYPE_OCCLUSION, &c.direct, &c.reverb);
    }
    MixerLock guard(this);
    for (int i = 0; i < n; i++)
    {
        const OcclusionCall &c = mOcclusionCalls[i];
        Voice               *v = mMixer.voice(c.slot);
        // The callbacks may have stopped the voice or let a new play take its slot. An entry saved
        // with generation 7 is dropped when the slot now has generation 8, so the new sound does
        // not inherit the old values.
        if (!v || v->generation != c.generation || v->state != VOICE_PLAYING)
            continue;
        // Host values are limited to the range 0 to 1 before the mixer sees them, so an answer of
        // 1.5 is stored as 1.
        v->d3.geometryDirect = clamp01(c.direct);
        v->d3.geometryReverb = clamp01(c.reverb);
    }
}

} // namespace KWAV
