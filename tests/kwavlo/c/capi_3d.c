/* Written in C, so that the header's 3D and reverb entries are checked as a
 * C program sees them. Each function returns the first failing result, or 0. */
#include "kwav.h"

#define CHECK(call)                                                                                                    \
    do                                                                                                                 \
    {                                                                                                                  \
        KWAV_RESULT r_ = (call);                                                                                       \
        if (r_ != KWAV_OK)                                                                                             \
            return r_;                                                                                                 \
    } while (0)

/* Sets the listener, settings and instance 0 through the C entries. */
KWAV_RESULT capiSetScene(KWAV_SYSTEM *system, float wetLevel)
{
    KWAV_VECTOR pos = {0.0f, 0.0f, 0.0f}, fwd = {0.0f, 0.0f, 1.0f}, up = {0.0f, 1.0f, 0.0f};
    KWAV_REVERB_PROPERTIES p;
    CHECK(KWAV_System_Set3DNumListeners(system, 1));
    CHECK(KWAV_System_Set3DListenerAttributes(system, 0, &pos, 0, &fwd, &up));
    CHECK(KWAV_System_Set3DSettings(system, 1.0f, 1.0f, 1.0f));
    p.instance = 0;
    CHECK(KWAV_System_GetReverbProperties(system, &p));
    p.wetLevel = (int)wetLevel;
    p.wetHFLevel = 0;
    p.decayTime = 1.0f;
    CHECK(KWAV_System_SetReverbProperties(system, &p));
    return KWAV_OK;
}

/* Places a channel at `distance` ahead, with a full send to instance 0. */
KWAV_RESULT capiPlaceChannel(KWAV_CHANNEL *channel, float distance)
{
    KWAV_VECTOR at = {0.0f, 0.0f, 0.0f};
    KWAV_REVERB_CHANNELPROPERTIES send = {0, 0, 0x10, 0};
    float mn = 0.0f, mx = 0.0f;
    int custom = 7;
    at.z = distance;
    CHECK(KWAV_Channel_Set3DMinMaxDistance(channel, 1.0f, 1000.0f));
    CHECK(KWAV_Channel_Get3DMinMaxDistance(channel, &mn, &mx));
    if (mn != 1.0f || mx != 1000.0f)
        return KWAV_ERR_BAD_DATA;
    CHECK(KWAV_Channel_Set3DAttributes(channel, &at, 0));
    CHECK(KWAV_Channel_Set3DDistanceFilter(channel, 1, 0.0f, 1500.0f));
    CHECK(KWAV_Channel_Get3DDistanceFilter(channel, &custom, 0, 0));
    if (custom != 1)
        return KWAV_ERR_BAD_DATA;
    CHECK(KWAV_Channel_Set3DPanLevel(channel, 1.0f));
    CHECK(KWAV_Channel_SetReverbProperties(channel, &send));
    return KWAV_OK;
}

/* A zone through its whole life: made, placed, read back, released. */
KWAV_RESULT capiZoneRoundTrip(KWAV_SYSTEM *system)
{
    KWAV_REVERB *zone = 0;
    KWAV_VECTOR at = {1.0f, 2.0f, 3.0f}, back = {0.0f, 0.0f, 0.0f};
    float mn = 0.0f, mx = 0.0f;
    int active = 0;
    void *ud = 0;
    CHECK(KWAV_System_CreateReverb(system, &zone));
    CHECK(KWAV_Reverb_Set3DAttributes(zone, &at, 5.0f, 20.0f));
    CHECK(KWAV_Reverb_Get3DAttributes(zone, &back, &mn, &mx));
    if (back.y != 2.0f || mn != 5.0f || mx != 20.0f)
        return KWAV_ERR_BAD_DATA;
    CHECK(KWAV_Reverb_SetActive(zone, 0));
    CHECK(KWAV_Reverb_GetActive(zone, &active));
    if (active != 0)
        return KWAV_ERR_BAD_DATA;
    CHECK(KWAV_Reverb_SetUserData(zone, &at));
    CHECK(KWAV_Reverb_GetUserData(zone, &ud));
    if (ud != &at)
        return KWAV_ERR_BAD_DATA;
    return KWAV_Reverb_Release(zone);
}
