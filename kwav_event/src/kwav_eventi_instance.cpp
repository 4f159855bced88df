/* EventI: the operations that handing out an instance asks of an event (its
 * state, its channel group and the reset from its template); see
 * kwav_eventi.h. */
#include "kwav_eventi.h"

#include "kwav_eventimpl.h"
#include "kwav_eventsystemi.h"
#include "kwav.hpp"
#include "api/kwavlo_systemi.h"

namespace KWAV
{

// Reports the state of an event, gives an instance its channel group and DSP network, resets an
// instance from its template and matches names by hash. A template's state depends on its sound
// banks alone, while an instance combines its template's pending loads, its implementation's state
// and its own playing flag. The channel group lives in the instance data; it is created before the
// DSP network and released after it.
KWAV_RESULT EventI::getState(unsigned int *state)
{
    if (!state)
        return KWAV_ERR_BAD_ARGUMENT;
    *state = 0;
    if (isTemplate())
    {
        unsigned int bits = KWAV_EVENT_STATE_TEMPLATE;
        if (hasSoundBankLoadsPending())
            bits |= KWAV_EVENT_STATE_DATA_LOADING;
        if (!areAllSoundBanksLoaded())
            bits |= KWAV_EVENT_STATE_DATA_NOT_LOADED;
        *state = bits;
        return KWAV_OK;
    }
    EventI *eventTemplate = getTemplate();
    // An error on the template wins over the instance's own. It is reported twice, as the failed
    // state and as the return value.
    uint32_t error = eventTemplate && eventTemplate->mErrorCode ? eventTemplate->mErrorCode : mErrorCode;
    if (error)
    {
        *state = KWAV_EVENT_STATE_LOAD_FAILED;
        return (KWAV_RESULT)error;
    }
    unsigned int bits = 0;
    if (eventTemplate && eventTemplate->hasSoundBankLoadsPending())
        bits |= KWAV_EVENT_STATE_DATA_LOADING;
    if (!mImpl)
        return KWAV_ERR_INCONSISTENT;
    unsigned int strategy = 0;
    KWAV_RESULT result = mImpl->getState(&strategy);
    if (result != KWAV_OK)
        return result;
    bits |= strategy;
    if (mFlags & KWAV_EVENTFLAG_PLAYING)
        bits |= KWAV_EVENT_STATE_PLAYING;
    // Ready is reported only for an event that has neither failed nor is playing; a pending load
    // does not hold it back.
    if (!(bits & (KWAV_EVENT_STATE_LOAD_FAILED | KWAV_EVENT_STATE_PLAYING)))
        bits |= KWAV_EVENT_STATE_DATA_READY;
    *state = bits;
    return KWAV_OK;
}

KWAV_RESULT EventI::createChannelGroup()
{
    // Events without instance data, and those that already have a group, succeed with nothing
    // done, so the call can be repeated.
    if (!mInstanceData || mInstanceData->channelGroup)
        return KWAV_OK;
    EventSystemI *es = gEventSystem;
    if (!es || !es->mSystem)
        return KWAV_ERR_NOT_INITIALISED;
    ChannelGroup *group = nullptr;
    KWAV_RESULT result;
    if (mFlags & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP)
        result = es->mSystem->createChannelGroup(getName(), &group);
    else
        result = static_cast<SystemI *>(es->mSystem)->createChannelGroupInternal(getName(), &group, false, false);
    if (result != KWAV_OK)
        return result;
    // Stored before the steps that can fail, so that releaseChannelGroup can still find and
    // release the group after an error.
    mInstanceData->channelGroup = group;
    // The two volumes multiply: a base of 0.5 and a user volume of 0.5 give 0.25.
    result = group->setVolume(mBaseVolume * mUserVolume);
    if (result != KWAV_OK)
        return result;
    return mImpl ? mImpl->createDSPNetwork() : KWAV_OK;
}

KWAV_RESULT EventI::releaseChannelGroup()
{
    if (isTemplate() || !mInstanceData || !mInstanceData->channelGroup)
        return KWAV_OK;
    // If the network cannot be released, the group is kept and the call can be made again.
    KWAV_RESULT result = mImpl ? mImpl->releaseDSPNetwork() : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    result = mInstanceData->channelGroup->release();
    // Cleared even when the release fails, so a second call does nothing.
    mInstanceData->channelGroup = nullptr;
    return result;
}

KWAV_RESULT EventI::resetFromTemplate()
{
    EventI *eventTemplate = getTemplate();
    if (!eventTemplate)
        return KWAV_ERR_INCONSISTENT;
    copyPropertiesFrom(*eventTemplate);
    const uint16_t kept = KWAV_EVENTDEF_FROM_POOL | KWAV_EVENTDEF_POOL_IN_USE;
    // The two pool bits describe this instance and keep their values; the other bits come from the
    // template. An instance from a pool stays marked as such even if its template lacks the bit.
    mDefinitionFlags = (uint16_t)((eventTemplate->mDefinitionFlags & ~kept) | (mDefinitionFlags & kept));
    // The callback and user data of the previous use must not carry over into the next one.
    mCallback = nullptr;
    mCallbackUserData = nullptr;
    mUserData = nullptr;
    return KWAV_OK;
}

uint32_t EventI::nameHashNoCase(const char *name)
{
    uint32_t hash = 2166136261u;
    for (const unsigned char *c = (const unsigned char *)name; *c; c++)
    {
        // Only the letters A to Z are folded, so "Kick" and "kick" hash alike while bytes outside
        // that range count as they are. The multiplication wraps at 32 bits.
        unsigned char lower = *c >= 'A' && *c <= 'Z' ? (unsigned char)(*c + ('a' - 'A')) : *c;
        hash = (hash ^ lower) * 16777619u;
    }
    return hash;
}

bool EventI::matchesNameFully(const char *name, uint32_t hash)
{
    // The hash is worked out on the first call and kept. An event without a name is not marked
    // valid, so it is tried again next time.
    if (!mNameHashValid)
    {
        const char *own = getName();
        if (!own)
            return false;
        mNameHash = nameHashNoCase(own);
        mNameHashValid = true;
    }
    // The caller's hash must come from nameHashNoCase. A different hash settles the matter
    // cheaply; an equal one still needs the comparison below, as two names can share a hash.
    if (mNameHash != hash || !name)
        return false;
    const char *own = getName();
    return own && !evStrICmp(own, name);
}

} // namespace KWAV
