// Channel 3D attributes, occlusion and reverb sends.
#include <cmath>
#include "api/kwavlo_apiutil.h"
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_channelgroupi.h"
#include "api/kwavlo_dspi.h"
#include "api/kwavlo_systemi.h"
#include "core/kwavlo_reverb_engine.h"

namespace KWAV
{

// Setters queue their change for the mixer's next block; getters take the
// mixer lock, which applies what is queued first.
#define CHANNEL3D_CHANGE                                                                                           \
    ChannelRef ref;                                                                                                \
    {                                                                                                              \
        const KWAV_RESULT lr = lookupPublished(this, false, &ref);                                                 \
        if (lr != KWAV_OK)                                                                                         \
            return lr;                                                                                             \
    }

// Binds the voice and its 3D part for the rest of the method. `a` stays in scope to the end, so
// the fields are read or written as one consistent set under the lock.
#define CHANNEL3D_IMPL                                                                                             \
    ChannelAccess a(this);                                                                                         \
    if (a.result() != KWAV_OK)                                                                                     \
        return a.result();                                                                                         \
    Voice   &v = *a.voice();                                                                                       \
    Voice3D &d = v.d3;                                                                                             \
    (void)d

KWAV_RESULT Channel::set3DAttributes(const KWAV_VECTOR *pos, const KWAV_VECTOR *vel)
{
    if (badVector(pos) || badVector(vel))
        return KWAV_ERR_BAD_FLOAT;
    CHANNEL3D_CHANGE;
    // Either vector may be null. Its three floats are then zeros that only fill their places in
    // the fixed layout of six.
    const KWAV_VECTOR p = pos ? *pos : KWAV_VECTOR{0, 0, 0}, q = vel ? *vel : KWAV_VECTOR{0, 0, 0};
    const float       values[6] = {p.x, p.y, p.z, q.x, q.y, q.z};
    // Bit 1 marks a given position and bit 2 a given velocity, which tells a real position at the
    // origin from an absent one. With only a velocity the flags are 2 and the first three values
    // mean nothing.
    ChannelI::change(ref, CHANGE_VOICE_3D_ATTRIBUTES, values, 6, (pos ? 1u : 0u) | (vel ? 2u : 0u));
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DAttributes(KWAV_VECTOR *pos, KWAV_VECTOR *vel)
{
    CHANNEL3D_IMPL;
    // Null outputs are skipped here and in the other getters with several outputs, so a caller can
    // ask for one value alone.
    if (pos)
        *pos = d.pos;
    if (vel)
        *vel = d.vel;
    return KWAV_OK;
}

KWAV_RESULT Channel::set3DMinMaxDistance(float mindistance, float maxdistance)
{
    if (badFloat(mindistance) || badFloat(maxdistance))
        return KWAV_ERR_BAD_FLOAT;
    // Equal distances pass. The two go in one change, so the mixer can't see a new minimum beside
    // an old maximum.
    if (mindistance < 0.0f || maxdistance < mindistance)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL3D_CHANGE;
    const float values[2] = {mindistance, maxdistance};
    ChannelI::change(ref, CHANGE_VOICE_3D_MINMAX, values, 2);
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DMinMaxDistance(float *mindistance, float *maxdistance)
{
    CHANNEL3D_IMPL;
    if (mindistance)
        *mindistance = d.minDistance;
    if (maxdistance)
        *maxdistance = d.maxDistance;
    return KWAV_OK;
}

KWAV_RESULT Channel::set3DConeSettings(float insideconeangle, float outsideconeangle, float outsidevolume)
{
    if (badFloat(insideconeangle) || badFloat(outsideconeangle) || badFloat(outsidevolume))
        return KWAV_ERR_BAD_FLOAT;
    // Together the tests demand 0 <= inside <= outside <= 360. Angles out of order are refused,
    // while the outside volume is only clamped below.
    if (insideconeangle < 0.0f || outsideconeangle < insideconeangle || outsideconeangle > 360.0f)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL3D_CHANGE;
    const float values[3] = {insideconeangle, outsideconeangle, clamp01(outsidevolume)};
    ChannelI::change(ref, CHANGE_VOICE_3D_CONE, values, 3);
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DConeSettings(float *insideconeangle, float *outsideconeangle, float *outsidevolume)
{
    CHANNEL3D_IMPL;
    if (insideconeangle)
        *insideconeangle = d.coneInside;
    if (outsideconeangle)
        *outsideconeangle = d.coneOutside;
    if (outsidevolume)
        *outsidevolume = d.coneOutsideVolume;
    return KWAV_OK;
}

KWAV_RESULT Channel::set3DConeOrientation(KWAV_VECTOR *orientation)
{
    // Unlike the vectors of set3DAttributes, the orientation may not be null, as there is no flag
    // to mark it absent.
    if (!orientation)
        return KWAV_ERR_BAD_ARGUMENT;
    if (badVector(orientation))
        return KWAV_ERR_BAD_FLOAT;
    CHANNEL3D_CHANGE;
    // Sent as given; the length is not normalised here.
    const float values[3] = {orientation->x, orientation->y, orientation->z};
    ChannelI::change(ref, CHANGE_VOICE_3D_CONE_ORIENTATION, values, 3);
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DConeOrientation(KWAV_VECTOR *orientation)
{
    if (!orientation)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL3D_IMPL;
    *orientation = d.coneOrientation;
    return KWAV_OK;
}

KWAV_RESULT Channel::set3DDopplerLevel(float level)
{
    if (badFloat(level))
        return KWAV_ERR_BAD_FLOAT;
    CHANNEL3D_CHANGE;
    // Clamped to 0 to 5 instead of refused, so 7.5 is taken as 5.
    ChannelI::change(ref, CHANGE_VOICE_3D_DOPPLER, level < 0.0f ? 0.0f : (level > 5.0f ? 5.0f : level));
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DDopplerLevel(float *level)
{
    if (!level)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL3D_IMPL;
    *level = d.dopplerLevel;
    return KWAV_OK;
}

KWAV_RESULT Channel::set3DDistanceFilter(bool custom, float customlevel, float centerfreq)
{
    if (badFloat(customlevel) || badFloat(centerfreq))
        return KWAV_ERR_BAD_FLOAT;
    // This setter writes the voice directly under the lock instead of queuing, so it may wait for
    // the mixer and its values are in force on return.
    CHANNEL3D_IMPL;
    // Any successful call switches the filter on, whatever `custom` says; no argument switches it
    // off.
    d.filterOn = true;
    d.filterCustom = custom;
    d.filterLevel = clamp01(customlevel);
    // A centre of zero or less keeps the frequency set before, so the level can be changed alone.
    if (centerfreq > 0.0f)
        d.filterCenter = centerfreq;
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DDistanceFilter(bool *custom, float *customlevel, float *centerfreq)
{
    CHANNEL3D_IMPL;
    if (custom)
        *custom = d.filterCustom;
    if (customlevel)
        *customlevel = d.filterLevel;
    if (centerfreq)
        *centerfreq = d.filterCenter;
    return KWAV_OK;
}

KWAV_RESULT Channel::set3DSpread(float angle)
{
    if (badFloat(angle))
        return KWAV_ERR_BAD_FLOAT;
    // Both ends are valid; a value outside is refused and the old spread stays.
    if (angle < 0.0f || angle > 360.0f)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL3D_CHANGE;
    ChannelI::change(ref, CHANGE_VOICE_3D_SPREAD, angle);
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DSpread(float *angle)
{
    if (!angle)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL3D_IMPL;
    *angle = d.spread;
    return KWAV_OK;
}

KWAV_RESULT Channel::set3DPanLevel(float level)
{
    if (badFloat(level))
        return KWAV_ERR_BAD_FLOAT;
    // Refused rather than clamped, unlike the Doppler level.
    if (level < 0.0f || level > 1.0f)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL3D_CHANGE;
    ChannelI::change(ref, CHANGE_VOICE_3D_PAN_LEVEL, level);
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DPanLevel(float *level)
{
    if (!level)
        return KWAV_ERR_BAD_ARGUMENT;
    CHANNEL3D_IMPL;
    *level = d.panLevel;
    return KWAV_OK;
}

KWAV_RESULT Channel::set3DOcclusion(float directocclusion, float reverbocclusion)
{
    if (badFloat(directocclusion) || badFloat(reverbocclusion))
        return KWAV_ERR_BAD_FLOAT;
    CHANNEL3D_CHANGE;
    // Both values travel in one change, the direct path first and the reverb path second.
    const float values[2] = {clamp01(directocclusion), clamp01(reverbocclusion)};
    ChannelI::change(ref, CHANGE_VOICE_3D_OCCLUSION, values, 2);
    return KWAV_OK;
}

KWAV_RESULT Channel::get3DOcclusion(float *directocclusion, float *reverbocclusion)
{
    CHANNEL3D_IMPL;
    if (directocclusion)
        *directocclusion = d.directOcclusion;
    if (reverbocclusion)
        *reverbocclusion = d.reverbOcclusion;
    return KWAV_OK;
}

// ---- reverb sends ----

// The group whose head unit is `point` (null when it is none).
MixGroup *tapGroupOf(void *point)
{
    // `point` must be a DSP, as the cast can't check it. A DSP that heads no group also gives
    // null, and applyReverbSend then takes the send at the channel as if no point were named.
    if (!point)
        return nullptr;
    DSPI *d = DSPI::fromPublic(static_cast<DSP *>(point));
    return d->mHeadOf ? static_cast<MixGroup *>(d->mHeadOf) : nullptr;
}

// Applies one send record to a voice: the dry level always, the wet level
// and the rest to every instance whose bit is set (none set: instance 0).
// 71 when a selected instance does not exist.
KWAV_RESULT applyReverbSend(Mixer &mixer, Voice &v, const KWAV_REVERB_CHANNELPROPERTIES &p)
{
    // Bits 4 to 7 select the instances: 0x30 means 0 and 1, and none set becomes 0x10, instance 0.
    // The mixer lock must be held by the caller.
    unsigned int bits = p.Flags & 0xF0u;
    if (bits == 0)
        bits = 0x10u;
    KWAV_RESULT r = KWAV_OK;
    // At -10000 mB or less the dry gain is exactly zero, and positive levels count as 0 mB, so a
    // send can't boost. For example, -600 mB is -6 dB, about half the amplitude. This is set even
    // when no selected instance exists.
    v.directGain = p.Direct <= -10000 ? 0.0f : millibelsToGain(static_cast<float>(p.Direct > 0 ? 0 : p.Direct));
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
    {
        if (!(bits & (0x10u << b)))
            continue;
        // A missing instance is noted and skipped, so the others selected still get the send and
        // the error is returned at the end.
        if (!mixer.bus(b).exists)
        {
            r = KWAV_ERR_REVERB_SEND_IGNORED;
            continue;
        }
        VoiceSend &s = v.sends[b];
        s.direct = p.Direct;
        s.room = p.Room;
        // Each send keeps only its own instance bit: flags 0x31 are stored as 0x11 for instance 0
        // and 0x21 for instance 1. getReverbProperties can then return them as they are.
        s.flags = (p.Flags & ~0xF0u) | (0x10u << b);
        s.connection = p.ConnectionPoint;
        const float gain = millibelsToGain(static_cast<float>(p.Room > 0 ? 0 : p.Room));
        // With a connection point the send is taken at that group's output
        // (after its effects) instead of at the channel.
        MixGroup *tap = tapGroupOf(p.ConnectionPoint);
        // With a tap the voice's own send is silent, or its sound would reach the reverb twice,
        // once directly and once through the group.
        s.gain = tap ? 0.0f : gain;
        if (tap)
        {
            // The tap gain belongs to the group and not to the voice, so the last send that names
            // this group sets the level for everything that passes through it.
            tap->tapGain[b] = gain;
            tap->hasTap = true;
        }
    }
    return r;
}

namespace
{

// The buses a send record selects, as bits (none selected: bus 0).
uint32_t selectedBuses(const KWAV_REVERB_CHANNELPROPERTIES &p)
{
    // The same default as in applyReverbSend, with the bits moved down to start at 0: flags 0x30
    // give 0x3. The two must agree, or the quick answer below would differ from the applied one.
    const uint32_t bits = (p.Flags >> 4) & 0xFu;
    return bits ? bits : 1u;
}

// The answer to `p` for a play whose voice still has the sends of a new
// play, when applying it would leave them so: full dry and wet levels (0
// mB), no other flags and no connection point, and no bus it selects but
// bus 0 existing (another bus's send starts silent). False otherwise.
bool freshSendAnswer(const KWAV_REVERB_CHANNELPROPERTIES &p, uint32_t existing, KWAV_RESULT *result)
{
    // Any of these would change what a new play has, so the send must really be applied.
    if (p.Direct != 0 || p.Room != 0 || p.ConnectionPoint || (p.Flags & ~0xF0u))
        return false;
    // With only bus 0 existing (0x1), selecting bus 0 answers OK, and selecting bus 1 (0x2)
    // answers "ignored", just as applyReverbSend would. If bus 1 exists too (0x3), selecting it
    // returns false, because its silent send has to be raised.
    const uint32_t buses = selectedBuses(p);
    if (buses & existing & ~1u)
        return false;
    *result = (buses & ~existing) ? KWAV_ERR_REVERB_SEND_IGNORED : KWAV_OK;
    return true;
}

// A send applied to the voice of a slot, which has its own sends from now on.
KWAV_RESULT applyReverbSendTo(SystemI *system, Voice &v, const KWAV_REVERB_CHANNELPROPERTIES &p)
{
    // Cleared before the send is applied, so setReverbProperties stops answering for this voice
    // from the new-play state. Channel and group sends both come through here, and both callers
    // hold the mixer lock.
    system->mChannelIs[v.slot].mFreshSends.store(false, std::memory_order_release);
    return applyReverbSend(system->mixer(), v, p);
}

} // namespace

KWAV_RESULT Channel::setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *prop)
{
    if (!prop)
        return KWAV_ERR_BAD_ARGUMENT;
    // Every event sets its sends on each new play, mostly to what the play
    // has already: that answers at once, without the lock.
    ChannelRef  ref;
    // Filled only when freshSendAnswer returns true, which is also the only case in which it is
    // read.
    KWAV_RESULT fresh;
    // The order matters: the flag is read only through a valid `ref`. A failed lookup is not
    // returned here but falls through to the locked path, which finds the error code itself.
    if (lookupPublished(this, false, &ref) == KWAV_OK && ref.channel->mFreshSends.load(std::memory_order_acquire) &&
        freshSendAnswer(*prop, ref.system->mixer().existingBuses(), &fresh))
        return fresh;
    ChannelAccess a(this);
    if (a.result() != KWAV_OK)
        return a.result();
    return applyReverbSendTo(a.system(), *a.voice(), *prop);
}

KWAV_RESULT Channel::getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *prop)
{
    if (!prop)
        return KWAV_ERR_BAD_ARGUMENT;
    ChannelAccess a(this);
    if (a.result() != KWAV_OK)
        return a.result();
    // `prop` is input as well as output: its flags choose the instance to read. The lowest set bit
    // wins, so 0x60 reads instance 1, and with no bit set the loop runs out and instance 0 is
    // read.
    int b = 0;
    while (b < MIXER_REVERB_BUSES && !(prop->Flags & (0x10u << b)))
        b++;
    if (b == MIXER_REVERB_BUSES)
        b = 0;
    // Returned before anything is written, so `prop` keeps the caller's values.
    if (!a.mixer().bus(b).exists)
        return KWAV_ERR_REVERB_SEND_IGNORED;
    const VoiceSend &s = a.voice()->sends[b];
    // The levels come back as they were given, before the cap at 0 mB. Direct is remembered with
    // each send, although the voice has a single dry gain.
    prop->Direct = s.direct;
    prop->Room = s.room;
    prop->Flags = s.flags;
    prop->ConnectionPoint = s.connection;
    return KWAV_OK;
}

// ---- groups ----

namespace
{

// Visits the voices of a group and then, by recursion, those of every group below it. The mixer
// lock must be held throughout, and `f` must not move or unlink the voice, because the next one is
// read from it afterwards.
template <class F> void forVoicesBelow(MixGroup *g, F f)
{
    for (Voice *v = g->firstVoice; v; v = v->groupNext)
        f(*v);
    for (MixGroup *c = g->firstChild; c; c = c->nextSibling)
        forVoicesBelow(c, f);
}

} // namespace

KWAV_RESULT ChannelGroup::set3DOcclusion(float directocclusion, float reverbocclusion)
{
    if (badFloat(directocclusion) || badFloat(reverbocclusion))
        return KWAV_ERR_BAD_FLOAT;
    ChannelGroupI *g = ChannelGroupI::fromPublic(this);
    // Held for the whole walk, so the lists can't change under it and the voices change together
    // between two blocks.
    MixerLock      lock(g->mSystem);
    const float    direct = clamp01(directocclusion), reverb = clamp01(reverbocclusion);
    // The values go to the voices there are now and are not kept in the group, so a sound that
    // starts or joins later doesn't get them from this call.
    forVoicesBelow(g, [&](Voice &v) {
        v.d3.directOcclusion = direct;
        v.d3.reverbOcclusion = reverb;
    });
    return KWAV_OK;
}

KWAV_RESULT ChannelGroup::overrideReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *prop)
{
    if (!prop)
        return KWAV_ERR_BAD_ARGUMENT;
    ChannelGroupI *g = ChannelGroupI::fromPublic(this);
    MixerLock      lock(g->mSystem);
    // A group without voices answers OK, as there is nothing to refuse the send.
    KWAV_RESULT    r = KWAV_OK;
    forVoicesBelow(g, [&](Voice &v) {
        // Going through applyReverbSendTo also clears each voice's new-play mark; otherwise a
        // later setReverbProperties could answer at once and leave this override in place.
        const KWAV_RESULT one = applyReverbSendTo(g->mSystem, v, *prop);
        // An error doesn't end the walk: every voice gets the send, and the last error is the one
        // returned.
        if (one != KWAV_OK)
            r = one;
    });
    return r;
}

} // namespace KWAV
