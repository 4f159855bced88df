// The C entries of the system.
#include "kwav.hpp"
#include "kwav_cforward.h"

using namespace KWAV;

extern "C" {

// The one entry with no object to call: it goes straight to the C++ factory. The pointer is passed
// without a cast, so to this file the C handle and the C++ class are the same type.
KWAV_RESULT KWAV_System_Create(KWAV_SYSTEM **system) { return System_Create(system); }

// The macro takes the object and the member call to make on it. It must supply the return itself,
// since nothing follows it in the body.
KWAV_RESULT KWAV_System_Release(KWAV_SYSTEM *system) { KWAV_C_FORWARD(system, release()); }

KWAV_RESULT KWAV_System_SetOutput(KWAV_SYSTEM *system, KWAV_OUTPUTTYPE output)
{
    KWAV_C_FORWARD(system, setOutput(output));
}

// The arguments go on as they came, so the limits on them are those of the C++ method, and C and
// C++ callers meet the same ones.
KWAV_RESULT KWAV_System_Init(KWAV_SYSTEM *system, int maxchannels, KWAV_INITFLAGS flags, void *extradriverdata)
{
    KWAV_C_FORWARD(system, init(maxchannels, flags, extradriverdata));
}

KWAV_RESULT KWAV_System_Close(KWAV_SYSTEM *system) { KWAV_C_FORWARD(system, close()); }
KWAV_RESULT KWAV_System_Update(KWAV_SYSTEM *system) { KWAV_C_FORWARD(system, update()); }

// The clock comes back in two 32-bit halves. Widen hi before shifting when joining them: hi 1 and
// lo 2 make 4294967298.
KWAV_RESULT KWAV_System_GetDSPClock(KWAV_SYSTEM *system, unsigned int *hi, unsigned int *lo)
{
    KWAV_C_FORWARD(system, getDSPClock(hi, lo));
}

// ---- 3D and reverb ----

KWAV_RESULT KWAV_System_Set3DNumListeners(KWAV_SYSTEM *system, int numlisteners)
{
    KWAV_C_FORWARD(system, set3DNumListeners(numlisteners));
}
KWAV_RESULT KWAV_System_Get3DNumListeners(KWAV_SYSTEM *system, int *numlisteners)
{
    KWAV_C_FORWARD(system, get3DNumListeners(numlisteners));
}
// The vectors travel as pointers and are not read here, so a null one reaches the method as null.
KWAV_RESULT KWAV_System_Set3DListenerAttributes(KWAV_SYSTEM *system, int listener, const KWAV_VECTOR *pos,
                                                const KWAV_VECTOR *vel, const KWAV_VECTOR *forward,
                                                const KWAV_VECTOR *up)
{
    KWAV_C_FORWARD(system, set3DListenerAttributes(listener, pos, vel, forward, up));
}
KWAV_RESULT KWAV_System_Get3DListenerAttributes(KWAV_SYSTEM *system, int listener, KWAV_VECTOR *pos,
                                                KWAV_VECTOR *vel, KWAV_VECTOR *forward, KWAV_VECTOR *up)
{
    KWAV_C_FORWARD(system, get3DListenerAttributes(listener, pos, vel, forward, up));
}
// Three floats in a row: swapping two of them would still compile, so the order here must follow
// the method's.
KWAV_RESULT KWAV_System_Set3DSettings(KWAV_SYSTEM *system, float dopplerscale, float distancefactor,
                                      float rolloffscale)
{
    KWAV_C_FORWARD(system, set3DSettings(dopplerscale, distancefactor, rolloffscale));
}
KWAV_RESULT KWAV_System_Get3DSettings(KWAV_SYSTEM *system, float *dopplerscale, float *distancefactor,
                                      float *rolloffscale)
{
    KWAV_C_FORWARD(system, get3DSettings(dopplerscale, distancefactor, rolloffscale));
}
// A query on the system, not on a channel: two points go in and two factors come out through the
// last pointers.
KWAV_RESULT KWAV_System_GetGeometryOcclusion(KWAV_SYSTEM *system, const KWAV_VECTOR *listener,
                                             const KWAV_VECTOR *source, float *direct, float *reverb)
{
    KWAV_C_FORWARD(system, getGeometryOcclusion(listener, source, direct, reverb));
}
KWAV_RESULT KWAV_System_SetReverbProperties(KWAV_SYSTEM *system, const KWAV_REVERB_PROPERTIES *prop)
{
    KWAV_C_FORWARD(system, setReverbProperties(prop));
}
KWAV_RESULT KWAV_System_GetReverbProperties(KWAV_SYSTEM *system, KWAV_REVERB_PROPERTIES *prop)
{
    KWAV_C_FORWARD(system, getReverbProperties(prop));
}
// Unlike KWAV_System_SetReverbProperties this takes prop without const, so a caller with a
// constant structure has to pass a copy.
KWAV_RESULT KWAV_System_SetReverbAmbientProperties(KWAV_SYSTEM *system, KWAV_REVERB_PROPERTIES *prop)
{
    KWAV_C_FORWARD(system, setReverbAmbientProperties(prop));
}
KWAV_RESULT KWAV_System_GetReverbAmbientProperties(KWAV_SYSTEM *system, KWAV_REVERB_PROPERTIES *prop)
{
    KWAV_C_FORWARD(system, getReverbAmbientProperties(prop));
}
// The reverb handed out here is the object the KWAV_Reverb entries work on, and is given back with
// KWAV_Reverb_Release.
KWAV_RESULT KWAV_System_CreateReverb(KWAV_SYSTEM *system, KWAV_REVERB **reverb)
{
    KWAV_C_FORWARD(system, createReverb(reverb));
}

// From here on the object is a channel, and a null system no longer comes into it.
KWAV_RESULT KWAV_Channel_Set3DAttributes(KWAV_CHANNEL *channel, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel)
{
    KWAV_C_FORWARD(channel, set3DAttributes(pos, vel));
}
KWAV_RESULT KWAV_Channel_Get3DAttributes(KWAV_CHANNEL *channel, KWAV_VECTOR *pos, KWAV_VECTOR *vel)
{
    KWAV_C_FORWARD(channel, get3DAttributes(pos, vel));
}
// The smaller distance comes first, by name only; no entry here compares or swaps the two.
KWAV_RESULT KWAV_Channel_Set3DMinMaxDistance(KWAV_CHANNEL *channel, float mindistance, float maxdistance)
{
    KWAV_C_FORWARD(channel, set3DMinMaxDistance(mindistance, maxdistance));
}
KWAV_RESULT KWAV_Channel_Get3DMinMaxDistance(KWAV_CHANNEL *channel, float *mindistance, float *maxdistance)
{
    KWAV_C_FORWARD(channel, get3DMinMaxDistance(mindistance, maxdistance));
}
// Two angles and then a volume, all floats, so the compiler will not notice a mix-up in their
// order.
KWAV_RESULT KWAV_Channel_Set3DConeSettings(KWAV_CHANNEL *channel, float insideconeangle, float outsideconeangle,
                                           float outsidevolume)
{
    KWAV_C_FORWARD(channel, set3DConeSettings(insideconeangle, outsideconeangle, outsidevolume));
}
KWAV_RESULT KWAV_Channel_Get3DConeSettings(KWAV_CHANNEL *channel, float *insideconeangle, float *outsideconeangle,
                                           float *outsidevolume)
{
    KWAV_C_FORWARD(channel, get3DConeSettings(insideconeangle, outsideconeangle, outsidevolume));
}
// orientation is not const even though this is the setter; it has the same type as in the getter
// below.
KWAV_RESULT KWAV_Channel_Set3DConeOrientation(KWAV_CHANNEL *channel, KWAV_VECTOR *orientation)
{
    KWAV_C_FORWARD(channel, set3DConeOrientation(orientation));
}
KWAV_RESULT KWAV_Channel_Get3DConeOrientation(KWAV_CHANNEL *channel, KWAV_VECTOR *orientation)
{
    KWAV_C_FORWARD(channel, get3DConeOrientation(orientation));
}
KWAV_RESULT KWAV_Channel_Set3DDopplerLevel(KWAV_CHANNEL *channel, float level)
{
    KWAV_C_FORWARD(channel, set3DDopplerLevel(level));
}
KWAV_RESULT KWAV_Channel_Get3DDopplerLevel(KWAV_CHANNEL *channel, float *level)
{
    KWAV_C_FORWARD(channel, get3DDopplerLevel(level));
}
// C callers pass the flag as an int. Anything but 0 counts as true, so 2 and -1 act like 1.
KWAV_RESULT KWAV_Channel_Set3DDistanceFilter(KWAV_CHANNEL *channel, int custom, float customlevel, float centerfreq)
{
    KWAV_C_FORWARD(channel, set3DDistanceFilter(custom != 0, customlevel, centerfreq));
}
// Written out instead of using the macro, because the method writes a bool and the C caller has an
// int. Passing the int's address as a bool pointer would set just part of it and leave the other
// bytes as they were.
KWAV_RESULT KWAV_Channel_Get3DDistanceFilter(KWAV_CHANNEL *channel, int *custom, float *customlevel,
                                             float *centerfreq)
{
    // Checked by hand, as the macro is not used in this body and both calls below go through
    // channel.
    if (!channel)
        return KWAV_ERR_BAD_ARGUMENT;
    // A caller may want only the two floats. Null then goes straight to the method, and
    // customlevel and centerfreq are still asked for.
    if (!custom)
        return channel->get3DDistanceFilter(nullptr, customlevel, centerfreq);
    // The lambda gives the method a real bool to write, and readCFlag carries the answer over to
    // the caller's int. It captures by reference, so it is good only for the length of this call.
    return readCFlag(custom, [&](bool *b) { return channel->get3DDistanceFilter(b, customlevel, centerfreq); });
}
KWAV_RESULT KWAV_Channel_Set3DSpread(KWAV_CHANNEL *channel, float angle) { KWAV_C_FORWARD(channel, set3DSpread(angle)); }
KWAV_RESULT KWAV_Channel_Get3DSpread(KWAV_CHANNEL *channel, float *angle) { KWAV_C_FORWARD(channel, get3DSpread(angle)); }
KWAV_RESULT KWAV_Channel_Set3DPanLevel(KWAV_CHANNEL *channel, float level)
{
    KWAV_C_FORWARD(channel, set3DPanLevel(level));
}
KWAV_RESULT KWAV_Channel_Get3DPanLevel(KWAV_CHANNEL *channel, float *level)
{
    KWAV_C_FORWARD(channel, get3DPanLevel(level));
}
// Direct comes before reverb, the same order as in the getter and in the channel group's entry.
KWAV_RESULT KWAV_Channel_Set3DOcclusion(KWAV_CHANNEL *channel, float directocclusion, float reverbocclusion)
{
    KWAV_C_FORWARD(channel, set3DOcclusion(directocclusion, reverbocclusion));
}
KWAV_RESULT KWAV_Channel_Get3DOcclusion(KWAV_CHANNEL *channel, float *directocclusion, float *reverbocclusion)
{
    KWAV_C_FORWARD(channel, get3DOcclusion(directocclusion, reverbocclusion));
}
// The channel's structure is KWAV_REVERB_CHANNELPROPERTIES, a different type from the system's
// KWAV_REVERB_PROPERTIES; the two cannot be exchanged.
KWAV_RESULT KWAV_Channel_SetReverbProperties(KWAV_CHANNEL *channel, const KWAV_REVERB_CHANNELPROPERTIES *prop)
{
    KWAV_C_FORWARD(channel, setReverbProperties(prop));
}
KWAV_RESULT KWAV_Channel_GetReverbProperties(KWAV_CHANNEL *channel, KWAV_REVERB_CHANNELPROPERTIES *prop)
{
    KWAV_C_FORWARD(channel, getReverbProperties(prop));
}

KWAV_RESULT KWAV_ChannelGroup_Set3DOcclusion(KWAV_CHANNELGROUP *group, float directocclusion, float reverbocclusion)
{
    KWAV_C_FORWARD(group, set3DOcclusion(directocclusion, reverbocclusion));
}
// Takes the same structure as the channel's setter but calls overrideReverbProperties, so do not
// expect it to act as a plain set on the group.
KWAV_RESULT KWAV_ChannelGroup_OverrideReverbProperties(KWAV_CHANNELGROUP *group,
                                                       const KWAV_REVERB_CHANNELPROPERTIES *prop)
{
    KWAV_C_FORWARD(group, overrideReverbProperties(prop));
}

// The pointer comes by value and cannot be cleared for the caller, who has to drop every copy of
// it after the release.
KWAV_RESULT KWAV_Reverb_Release(KWAV_REVERB *reverb) { KWAV_C_FORWARD(reverb, release()); }
// The position goes by pointer, the distances by value, so only the position can be null.
KWAV_RESULT KWAV_Reverb_Set3DAttributes(KWAV_REVERB *reverb, const KWAV_VECTOR *position, float mindistance,
                                        float maxdistance)
{
    KWAV_C_FORWARD(reverb, set3DAttributes(position, mindistance, maxdistance));
}
KWAV_RESULT KWAV_Reverb_Get3DAttributes(KWAV_REVERB *reverb, KWAV_VECTOR *position, float *mindistance,
                                        float *maxdistance)
{
    KWAV_C_FORWARD(reverb, get3DAttributes(position, mindistance, maxdistance));
}
KWAV_RESULT KWAV_Reverb_SetProperties(KWAV_REVERB *reverb, const KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_C_FORWARD(reverb, setProperties(properties));
}
KWAV_RESULT KWAV_Reverb_GetProperties(KWAV_REVERB *reverb, KWAV_REVERB_PROPERTIES *properties)
{
    KWAV_C_FORWARD(reverb, getProperties(properties));
}
// The same int to bool step as for the distance filter: every nonzero value switches the reverb
// on.
KWAV_RESULT KWAV_Reverb_SetActive(KWAV_REVERB *reverb, int active) { KWAV_C_FORWARD(reverb, setActive(active != 0)); }
KWAV_RESULT KWAV_Reverb_GetActive(KWAV_REVERB *reverb, int *active)
{
    if (!reverb)
        return KWAV_ERR_BAD_ARGUMENT;
    // No separate branch for null as in the distance filter's getter: the flag is the only output
    // here, so a null active is left to readCFlag.
    return readCFlag(active, [&](bool *b) { return reverb->getActive(b); });
}
// The pointer is carried as a plain value and what it points at is not read here, so its lifetime
// stays the caller's concern.
KWAV_RESULT KWAV_Reverb_SetUserData(KWAV_REVERB *reverb, void *userdata)
{
    KWAV_C_FORWARD(reverb, setUserData(userdata));
}
// Takes the address of a pointer, since what comes back is the pointer itself and not the data
// behind it.
KWAV_RESULT KWAV_Reverb_GetUserData(KWAV_REVERB *reverb, void **userdata)
{
    KWAV_C_FORWARD(reverb, getUserData(userdata));
}

} // extern "C"
