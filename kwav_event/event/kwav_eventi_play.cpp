/* EventI's life cycle: start, stop, fades, the play clock, the per-frame
 * update, playing one sound, the channel callback, and reuse from the
 * template; see kwav_eventi.h. */
#include "event/kwav_eventi.h"

#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "impl/kwav_eventimpl.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventrandom.h"
#include "impl/kwav_eventsound.h"
#include "impl/kwav_reverbsends.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"
#include "banks/kwav_soundbank.h"
#include "event/kwav_eventplayutil.h"
#include "kwav.hpp"
#include "kwavlo_internal.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

namespace KWAV
{

/* Saturating float to 32-bit integer: NaN gives 0. */
static int32_t toInt32(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return (int32_t)-2147483647 - 1;
    return (int32_t)value;
}

int decibelsToMillibels(float db)
{
    if (!(db > -60.0f))
        return -10000;
    float mb = db * 100.0f + (db >= 0 ? 0.5f : -0.5f);
    return toInt32(mb);
}

void initReverbChannelProperties(KWAV_REVERB_CHANNELPROPERTIES *record)
{
    if (!record)
        return;
    record->Direct = 0;
    record->Room = 0;
    record->Flags = 0x10;
    record->ConnectionPoint = nullptr;
}

KWAV_RESULT checkFloatValid(float value)
{
    uint32_t bits = 0;
    memcpy(&bits, &value, sizeof(bits));
    uint32_t exponent = bits >> 23 & 0xFF, fraction = bits & 0x7FFFFF;
    if (exponent == 0xFF || (exponent == 0 && fraction != 0))
        return KWAV_ERR_BAD_FLOAT;
    return KWAV_OK;
}

/* ---------------------------------------------------------------- callbacks */

/* ---------------------------------------------------------------- clocks */

KWAV_RESULT EventI::getDSPClockMs(uint64_t *clock)
{
    if (!clock)
        return KWAV_ERR_BAD_ARGUMENT;
    *clock = 0;
    System *system = eventLowLevelSystem();
    if (!system)
        return KWAV_ERR_NOT_INITIALISED;
    unsigned int hi = 0, lo = 0;
    KWAV_RESULT result = system->getDSPClock(&hi, &lo);
    if (result != KWAV_OK)
        return result;
    int rate = 0;
    result = system->getSoftwareFormat(&rate);
    if (result != KWAV_OK)
        return result;
    if (rate <= 0)
        return KWAV_ERR_INCONSISTENT;
    /* Milliseconds in 32.32 fixed point, in single precision as the
     * stealing rules and positions expect; beyond the 64-bit range the
     * value saturates. */
    float samples = (float)(((uint64_t)hi << 32) | lo);
    float ms = samples * 1000.0f / (float)rate;
    float fixed = ms * 4294967296.0f;
    *clock = fixed >= 18446744073709551615.0f ? ~(uint64_t)0 : (uint64_t)fixed;
    return KWAV_OK;
}

bool EventI::isEffectivelyPaused() const
{
    if (mFlags & KWAV_EVENTFLAG_PAUSED)
        return true;
    return mCategory && mCategory->getPauseCount() != 0;
}

KWAV_RESULT EventI::updatePlayPosition(const uint64_t *clockMs)
{
    if (isEffectivelyPaused())
        return KWAV_OK;
    return bankPlayPosition(clockMs);
}

KWAV_RESULT EventI::bankPlayPosition(const uint64_t *clockMs)
{
    uint64_t now = clockMs ? *clockMs : 0;
    KWAV_RESULT result = clockMs ? KWAV_OK : getDSPClockMs(&now);
    if (result != KWAV_OK)
        return result;
    uint64_t step = now >= mLastClock ? now - mLastClock : 0;
    if (mPitch != 0 && mPitch == mPitch)
    {
        /* Pitch within eight octaves either way: a wilder value cannot be
         * turned into a 64-bit factor (and a NaN pitch, which a host or a
         * live-update peer may set, counts as no pitch). */
        float pitch = mPitch > 2.0f ? 2.0f : (mPitch < -2.0f ? -2.0f : mPitch);
        uint64_t factor = (uint64_t)(powf(2.0f, pitch * 4.0f) * 4294967296.0f);
        mPlayPosition += (step >> 32) * factor;
    }
    else
        mPlayPosition += step;
    mLastClock = now;
    return KWAV_OK;
}

KWAV_RESULT EventI::hasRelativeVelocity(int *relative)
{
    const EventPlacement &where = placement();
    *relative = 0;
    System *system = eventLowLevelSystem();
    if (!system)
        return KWAV_ERR_NOT_INITIALISED;
    KWAV_VECTOR velocity = { 0, 0, 0 };
    KWAV_RESULT result = system->get3DListenerAttributes(0, nullptr, &velocity, nullptr, nullptr);
    if (result != KWAV_OK)
        return result;
    if (velocity.x != where.velocity.x || velocity.y != where.velocity.y || velocity.z != where.velocity.z)
        *relative = 1;
    return KWAV_OK;
}

float EventI::getFadeLevel() const
{
    int c = getFadeRemaining();
    if (c < 0)
        c = 0;
    if (mFlags & KWAV_EVENTFLAG_FADING_OUT)
        return mFadeOutTime ? (float)c / (float)mFadeOutTime : 0.0f;
    if (mFlags & KWAV_EVENTFLAG_FADING_IN)
        return mFadeInTime ? 1.0f - (float)c / (float)mFadeInTime : 1.0f;
    return 1.0f;
}

/* ---------------------------------------------------------------- channel group */

float randomVolumeFactor(float randomization)
{
    if (randomization == 0)
        return 1.0f;
    return (1.0f - randomization) + randomization * (float)eventRand() / (float)EVENT_RAND_MAX;
}

KWAV_RESULT EventI::createChannelGroup()
{
    if (!mInstanceData)
        return KWAV_ERR_INFO_ONLY_EVENT;
    if (mInstanceData->channelGroup)
        return KWAV_OK;
    System *system = eventLowLevelSystem();
    if (!system)
        return KWAV_ERR_NOT_INITIALISED;
    ChannelGroup *group = nullptr;
    KWAV_RESULT result = (mFlags & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP)
                             ? system->createChannelGroup(nullptr, &group)
                             : kwavloCreateChannelGroup(system, nullptr, &group, false, false);
    if (result != KWAV_OK)
        return result;
    mInstanceData->channelGroup = group;
    DSP *head = nullptr;
    if (group->getDSPHead(&head) == KWAV_OK && head)
        head->disconnectFrom(nullptr);
    if ((result = group->setVolume(mBaseVolume * randomVolumeFactor(mVolumeRandomization))) != KWAV_OK)
        return result;
    mRandomPitch = getRandomPitchOffset();
    if ((result = group->setPitch(powf(2.0f, (mPitch + mRandomPitch) * 4.0f))) != KWAV_OK)
        return result;
    if ((mFlags & KWAV_EVENTFLAG_MUTED) && (result = group->setMute(true)) != KWAV_OK)
        return result;
    if ((placement().directOcclusion != 0 || placement().reverbOcclusion != 0) &&
        (result = group->set3DOcclusion(placement().directOcclusion, placement().reverbOcclusion)) != KWAV_OK)
        return result;
    return mImpl ? mImpl->createDSPNetwork() : KWAV_OK;
}

bool EventI::needsOwnChannelGroup() const
{
    const EventPlacement &where = placement();
    if (!(mDefinitionFlags & KWAV_EVENTDEF_SIMPLE))
        return true;
    if (mFlags & (KWAV_EVENTFLAG_HOST_CHANNEL_GROUP | KWAV_EVENTFLAG_PAUSED | KWAV_EVENTFLAG_MUTED))
        return true;
    if (mFadeInTime || mFadeOutTime || mVolumeRandomization != 0 || mPitchRandomization != 0)
        return true;
    if (mBaseVolume * mUserVolume != 1.0f || mPitch != 0 || where.directOcclusion != 0 || where.reverbOcclusion != 0)
        return true;
    return false;
}

/* The group an event's own group hangs under: its template's category's,
 * else (a category that got no group of its own) the music group, else the
 * master category's. */
static ChannelGroup *parentGroupFor(EventI *event)
{
    EventI *base = event->getTemplate() ? event->getTemplate() : event;
    EventCategoryI *category = base->getEventCategoryI();
    ChannelGroup *parent = category ? category->getChannelGroupInternal() : nullptr;
    if (!parent && category && gEventSystem)
        parent = gEventSystem->mMusicChannelGroup;
    if (!parent && gEventSystem && gEventSystem->mMasterCategory)
        parent = gEventSystem->mMasterCategory->getChannelGroupInternal();
    return parent;
}

KWAV_RESULT EventI::connectChannelGroup()
{
    ChannelGroup *group = getChannelGroupInternal();
    if (!group)
        return KWAV_ERR_INCONSISTENT;
    ChannelGroup *parent = parentGroupFor(this);
    KWAV_RESULT result = KWAV_OK;
    if (parent && (result = parent->addGroup(group)) != KWAV_OK)
        return result;
    float volume = mBaseVolume * mUserVolume * randomVolumeFactor(mVolumeRandomization);
    if ((result = group->setVolume(volume)) != KWAV_OK)
        return result;
    mRandomPitch = getRandomPitchOffset();
    return group->setPitch(powf(2.0f, (mPitch + mRandomPitch) * 4.0f));
}

KWAV_RESULT EventI::ensureChannelGroup()
{
    if (!mInstanceData)
        return KWAV_ERR_INFO_ONLY_EVENT;
    if (mInstanceData->channelGroup)
        return KWAV_OK;
    /* The random factors of a play stay with it: they were neutral when the
     * event started without a group, so the new group takes them as such. */
    float randomPitch = mRandomPitch;
    KWAV_RESULT result = createChannelGroup();
    if (result != KWAV_OK)
    {
        /* A half-made group goes again: the event plays on as before. */
        releaseChannelGroup();
        return result;
    }
    mRandomPitch = randomPitch;
    if (!(mFlags & KWAV_EVENTFLAG_PLAYING))
        return KWAV_OK;
    ChannelGroup *group = mInstanceData->channelGroup;
    ChannelGroup *parent = parentGroupFor(this);
    if (parent && (result = parent->addGroup(group)) != KWAV_OK)
        return result;
    if ((result = group->setVolume(mBaseVolume * getFadeLevel() * mUserVolume)) != KWAV_OK ||
        (result = group->setPitch(powf(2.0f, (mPitch + mRandomPitch) * 4.0f))) != KWAV_OK ||
        (result = group->setPaused((mFlags & KWAV_EVENTFLAG_PAUSED) != 0)) != KWAV_OK)
        return result;
    return mImpl ? mImpl->moveChannelsToEventGroup() : KWAV_OK;
}

KWAV_RESULT EventI::ensureChannelGroupWhilePlaying()
{
    if (!mInstanceData || mInstanceData->channelGroup || !(mFlags & KWAV_EVENTFLAG_PLAYING))
        return KWAV_OK;
    return ensureChannelGroup();
}

KWAV_RESULT EventI::ensureNeededChannelGroupWhilePlaying()
{
    /* The cheap tests first: most calls come while the event is idle. */
    if (!mInstanceData || mInstanceData->channelGroup || !(mFlags & KWAV_EVENTFLAG_PLAYING) || !needsOwnChannelGroup())
        return KWAV_OK;
    return ensureChannelGroup();
}

ChannelGroup *EventI::getRoutingChannelGroup()
{
    ChannelGroup *own = getChannelGroupInternal();
    return own ? own : parentGroupFor(this);
}

KWAV_RESULT EventI::releaseChannelGroup()
{
    if (!mInstanceData || !mInstanceData->channelGroup)
        return KWAV_OK;
    KWAV_RESULT result = mImpl ? mImpl->releaseDSPNetwork() : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    if ((result = mInstanceData->channelGroup->release()) != KWAV_OK)
        return result;
    mInstanceData->channelGroup = nullptr;
    return KWAV_OK;
}

/* ---------------------------------------------------------------- start, stop */

KWAV_RESULT EventI::start()
{
    evLog(1, KWAV_HERE, "EventI::start", "%p\n", (void *)this);
    if (!mInstanceData || !getTemplate())
        return KWAV_ERR_INFO_ONLY_EVENT;
    KWAV_RESULT result = KWAV_OK;
    if (mFlags & KWAV_EVENTFLAG_PLAYING)
    {
        if (mFlags & KWAV_EVENTFLAG_FADING_OUT)
            stopInternal(true, false);
        unsigned int state = 0;
        if ((mFlags & KWAV_EVENTFLAG_PLAYING) && getState(&state) == KWAV_OK &&
            (state & KWAV_EVENT_STATE_CHANNELS_ACTIVE))
            return KWAV_OK;
        if (mFlags & KWAV_EVENTFLAG_PLAYING)
            stopInternal(true, false);
    }
    if (mCategory && (result = mCategory->stealForMaxPlaybacks(this)) != KWAV_OK)
        return result;
    if (!mInstanceData->channelGroup && needsOwnChannelGroup() && (result = createChannelGroup()) != KWAV_OK)
        return result;
    if (mInstanceData->channelGroup)
    {
        if ((result = connectChannelGroup()) != KWAV_OK)
            return result;
        if ((result = mInstanceData->channelGroup->setPaused((mFlags & KWAV_EVENTFLAG_PAUSED) != 0)) != KWAV_OK)
            return result;
    }
    else
        mRandomPitch = 0;
    mCurrentSpawnIntensity = getRandomSpawnIntensity();
    if (mImpl && (result = mImpl->resetForStart()) != KWAV_OK)
        return result;
    mInstanceData->lastUpdateTime = 0;
    /* The clock is read before anything is marked playing, so a failed read
     * leaves the event idle. */
    uint64_t now = 0;
    if ((result = getDSPClockMs(&now)) != KWAV_OK)
        return result;
    if (!(mFlags & KWAV_EVENTFLAG_PLAYING))
    {
        if (mGroup)
            mGroup->addPlaying(1);
        if (mCategory)
            mCategory->addPlayback(1);
    }
    mFlags |= KWAV_EVENTFLAG_PLAYING;
    mFlags &= ~(uint32_t)(KWAV_EVENTFLAG_FADING_OUT | KWAV_EVENTFLAG_PARAMETER_ENDED);
    mStartClock = mLastClock = now;
    mPlayPosition = 0;
    if (mFadeInTime)
    {
        mFlags |= KWAV_EVENTFLAG_FADING_IN;
        mFadeRemaining = mFadeInTime;
    }
    else
        mFadeRemaining = 0;
    LinkedListNode *node = getPlayingNode();
    node->removeNode();
    node->setData(this);
    EventProjectI *project = mGroup ? mGroup->getProject() : nullptr;
    if (project)
        node->addBefore(project->getPlayingHead());
    /* The first update steps the play clock from the reading above, unless
     * host code ran in between (the mixer may have moved on meanwhile). */
    if (!getCallback())
        return updateAt(&now);
    callEventCallback(KWAV_EVENT_CALLBACKTYPE_EVENT_STARTING, nullptr, nullptr);
    return update();
}

KWAV_RESULT EventI::stop(bool immediate)
{
    return stopInternal(immediate, true);
}

KWAV_RESULT EventI::stopInternal(bool immediate, bool fireCallback)
{
    evLog(1, KWAV_HERE, "EventI::stopInternal", "%p %d\n", (void *)this, immediate ? 1 : 0);
    if (!mInstanceData)
        return KWAV_ERR_INFO_ONLY_EVENT;
    bool playing = (mFlags & KWAV_EVENTFLAG_PLAYING) != 0;
    if (!immediate && (mFadeOutTime || mFadeInTime) && playing)
    {
        if (!(mFlags & KWAV_EVENTFLAG_FADING_OUT))
        {
            if (mFlags & KWAV_EVENTFLAG_FADING_IN)
            {
                int16_t remaining = mFadeRemaining;
                if (mFadeInTime == 0)
                    mFadeRemaining = mFadeOutTime;
                else if (remaining)
                    mFadeRemaining =
                        (int16_t)(mFadeOutTime - (int)((float)mFadeOutTime * ((float)remaining / (float)mFadeInTime)));
                else
                    mFadeRemaining = mFadeOutTime;
                mFlags &= ~(uint32_t)KWAV_EVENTFLAG_FADING_IN;
            }
            else
                mFadeRemaining = mFadeOutTime;
            mFlags |= KWAV_EVENTFLAG_FADING_OUT;
            /* Fade times set while it played: the fade needs the group. */
            if (mFadeRemaining && ensureChannelGroup() != KWAV_OK)
                mFadeRemaining = 0;
        }
        if (mFadeRemaining)
            return KWAV_OK;
    }
    mFadeRemaining = 0;
    mFlags &= ~(uint32_t)(KWAV_EVENTFLAG_FADING_IN | KWAV_EVENTFLAG_FADING_OUT);
    /* Marked idle before any host code runs, so a callback that starts or
     * stops the event again sees where it stands. */
    mFlags &= ~(uint32_t)KWAV_EVENTFLAG_PLAYING;
    getPlayingNode()->removeNode();
    getPlayingNode()->setData(this);
    if (playing)
    {
        if (mGroup)
            mGroup->addPlaying(-1);
        if (mCategory && mCategory->getPlaybackCount())
            mCategory->addPlayback(-1);
        if (mGroup && getCallback() && fireCallback)
            callEventCallback(KWAV_EVENT_CALLBACKTYPE_EVENT_STOPPED, nullptr, nullptr);
    }
    /* A callback may have started the event again: its new sounds stay. An
     * idle event holds no sound (every way out of playing ran this stop),
     * so it has nothing for the implementation to stop. */
    if ((mFlags & KWAV_EVENTFLAG_PLAYING) || !playing)
        return KWAV_OK;
    return mImpl ? mImpl->stop() : KWAV_OK;
}

/* ---------------------------------------------------------------- update */

KWAV_RESULT EventI::updateFade(unsigned int deltaMs)
{
    ChannelGroup *group = getChannelGroupInternal();
    KWAV_RESULT result = KWAV_OK;
    bool categoryPaused = mCategory && mCategory->getPauseCount() != 0;
    if (!(mFlags & KWAV_EVENTFLAG_PAUSED) && !categoryPaused && mFadeRemaining)
    {
        /* A host stall longer than a 16-bit fade cannot wrap it round. */
        int step = deltaMs > 32767 ? 32767 : (int)deltaMs;
        int remaining = mFadeRemaining - step;
        mFadeRemaining = (int16_t)(remaining < 1 ? 0 : remaining);
        if (remaining < 1)
        {
            bool fadingOut = (mFlags & KWAV_EVENTFLAG_FADING_OUT) != 0;
            if (group && (result = group->setVolume(fadingOut ? 0.0f : mBaseVolume * mUserVolume)) != KWAV_OK)
                return result;
            if (fadingOut)
            {
                stop(true);
                return KWAV_OK;
            }
        }
    }
    if (mFadeRemaining >= 1 && group)
    {
        float current = 0, wanted = mBaseVolume * getFadeLevel() * mUserVolume;
        if ((result = group->getVolume(&current)) != KWAV_OK)
            return result;
        if (current != wanted)
            result = group->setVolume(wanted);
    }
    return result;
}

KWAV_RESULT EventI::update()
{
    return updateAt(nullptr);
}

KWAV_RESULT EventI::updateAt(const uint64_t *clockMs)
{
    if (!mInstanceData)
        return KWAV_OK;
    uint32_t reapply = mFlags & KWAV_EVENTFLAG_REAPPLY_CONE;
    mFlags &= ~(uint32_t)KWAV_EVENTFLAG_NOT_READY;
    if (!(mFlags & KWAV_EVENTFLAG_PLAYING))
        return KWAV_OK;
    unsigned int now = 0;
    evTimeMs(&now);
    if (mInstanceData->lastUpdateTime == 0)
        mInstanceData->lastUpdateTime = now;
    int delta = (int)(now - mInstanceData->lastUpdateTime);
    if (delta < 0)
        delta = 0;
    mInstanceData->lastUpdateTime = now;
    KWAV_RESULT result = KWAV_OK;
    if (mFlags & KWAV_EVENTFLAG_SCHEDULED_STARTS)
    {
        int relative = 0;
        if ((result = hasRelativeVelocity(&relative)) != KWAV_OK)
            return result;
        if (relative && mImpl && (result = mImpl->refreshSounds()) != KWAV_OK)
            return result;
    }
    if ((result = updateFade((unsigned int)delta)) != KWAV_OK)
        return result;
    if (!(mFlags & KWAV_EVENTFLAG_PLAYING))
        return KWAV_OK;
    if ((result = updatePlayPosition(clockMs)) != KWAV_OK)
        return result;
    (void)reapply; /* the implementation reads the bit itself and clears it */
    return mImpl ? mImpl->update((unsigned int)delta) : KWAV_OK;
}

/* ---------------------------------------------------------------- playing a sound */

/* 36 from a channel that is gone is tolerated by every 3D step. */
static bool tolerable(KWAV_RESULT result)
{
    return result == KWAV_OK || result == KWAV_ERR_BAD_HANDLE;
}

KWAV_RESULT EventI::apply3DToChannel(Channel *channel, EventSound *sound, SoundDefProperties *properties)
{
    const EventShape &form = shape();
    const EventPlacement &where = placement();
    KWAV_RESULT result = channel->set3DMinMaxDistance(form.minDistance, form.maxDistance);
    if (!tolerable(result))
        return result;
    if (form.coneInsideAngle != 360.0f || form.coneOutsideAngle != 360.0f || form.coneOutsideVolume != 1.0f)
    {
        result = channel->set3DConeSettings(form.coneInsideAngle, form.coneOutsideAngle, form.coneOutsideVolume);
        if (!tolerable(result))
            return result;
        KWAV_VECTOR orientation = where.orientation;
        if (!tolerable(result = channel->set3DConeOrientation(&orientation)))
            return result;
    }
    if (!tolerable(result = channel->set3DDopplerLevel(form.dopplerScale)) && result != KWAV_ERR_NOT_ALLOWED)
        return result;
    sound->m_positionoffset = properties ? properties->getRandomPositionOffset() : KWAV_VECTOR{ 0, 0, 0 };
    KWAV_VECTOR at = { where.position.x + sound->m_positionoffset.x, where.position.y + sound->m_positionoffset.y,
                       where.position.z + sound->m_positionoffset.z };
    if (!tolerable(result = channel->set3DAttributes(&at, &where.velocity)))
        return result;
    if (!tolerable(result = channel->set3DDistanceFilter(!form.distanceFilter, 0.0f, form.distanceFilterCenterFreq)))
        return result;
    bool occluded =
        reverbSends() ? where.reverbOcclusion != 0 : (where.directOcclusion != 0 || where.reverbOcclusion != 0);
    if (occluded && (result = set3DOcclusionInternal(where.directOcclusion, where.reverbOcclusion, true)) != KWAV_OK)
        return result;
    if (!tolerable(result = channel->set3DSpread(form.speakerSpread)))
        return result;
    if (!tolerable(result = channel->set3DPanLevel(form.panLevel3D)))
        return result;
    return KWAV_OK;
}

/* The sends of one channel to the four reverb instances: the event's dry
 * and wet levels on top of its per-instance records, or on their own to all
 * four. */
KWAV_RESULT EventI::applyReverbSends(Channel *channel, EventSound *sound)
{
    int dry = decibelsToMillibels(shape().reverbDryLevel), wet = decibelsToMillibels(shape().reverbWetLevel);
    void *tap = nullptr;
    ChannelGroup *group = nullptr;
    if ((mFlags & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP) && (mDefinitionFlags & KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB) &&
        mImpl && mImpl->getSoundChannelGroup(sound, &group) == KWAV_OK && group)
    {
        DSP *head = nullptr;
        if (group->getDSPHead(&head) == KWAV_OK)
            tap = head;
    }
    if (KWAV_REVERB_CHANNELPROPERTIES *sends = reverbSends())
        return sendReverbRecords(channel, sends, dry, wet, tap);
    KWAV_REVERB_CHANNELPROPERTIES p = { dry, wet, 0xF0, tap };
    KWAV_RESULT result = channel->setReverbProperties(&p);
    return reverbSendAccepted(result) ? KWAV_OK : result;
}

namespace
{
/* The steps of putting one sound of an event on a channel, in the order
 * playSound takes them. A channel that went away under a step (stolen, or
 * ended) is no failure: the remaining steps only reach a dead handle. */

/* The sound's own defaults with the event's priority, its roll-off and
 * loop count, and its start offset; then a paused channel for it. */
KWAV_RESULT startSoundChannel(EventI &event, System *system, EventSound *sound, int priority, Channel **channel)
{
    float frequency = 0, volume = 0, pan = 0;
    int oldPriority = 0;
    KWAV_RESULT result;
    if ((result = sound->m_sound->getDefaults(&frequency, &volume, &pan, &oldPriority)) != KWAV_OK ||
        (result = sound->m_sound->setDefaults(frequency, volume, pan, priority)) != KWAV_OK)
        return result;
    if (event.getRolloffBits() && (result = sound->m_sound->setMode(event.getRolloffBits())) != KWAV_OK)
        return result;
    float seconds = 0;
    event.mImpl->getSoundTimeOffset(sound, &seconds);
    sound->m_timeoffset = toInt32(0.5 + 1000.0 * (double)seconds);
    sound->m_stoptime = EVENTSOUND_NO_STOPTIME;
    if ((result = sound->setLoopCountForPlay(sound->m_def ? sound->m_def->m_loopcount : -1)) != KWAV_OK)
        return result;
    if ((result = system->playSound(KWAV_CHANNEL_FREE, sound->m_sound, true, channel)) != KWAV_OK)
        return result;
    sound->m_flags |= EVENTSOUND_STARTED;
    event.mImpl->onSoundStart(sound);
    return KWAV_OK;
}

/* A generated sound (an oscillator unit): its defaults with the event's
 * priority, then a paused channel for the unit. It counts as started like a
 * wave, so its layer knows it plays: a sound chained after it waits until it
 * is stopped (a unit has no length, so there is no end to schedule at). */
KWAV_RESULT startDSPChannel(EventI &event, System *system, EventSound *sound, int priority, Channel **channel)
{
    float frequency = 0, volume = 0, pan = 0;
    int oldPriority = 0;
    KWAV_RESULT result;
    if ((result = sound->m_dsp->getDefaults(&frequency, &volume, &pan, &oldPriority)) != KWAV_OK ||
        (result = sound->m_dsp->setDefaults(frequency, volume, pan, priority)) != KWAV_OK)
        return result;
    sound->m_stoptime = EVENTSOUND_NO_STOPTIME;
    if ((result = system->playDSP(KWAV_CHANNEL_FREE, sound->m_dsp, true, channel)) != KWAV_OK)
        return result;
    sound->m_flags |= EVENTSOUND_STARTED;
    event.mImpl->onSoundStart(sound);
    return KWAV_OK;
}

/* Tags the channel with the event's handle and tells the host the sound
 * started. False when the host stopped the event from inside the callback:
 * the channel is not the sound's any more. */
bool announceStart(EventI &event, EventSound *sound, Channel *channel)
{
    sound->m_channel = channel;
    sound->m_flags = (sound->m_flags | EVENTSOUND_NEW_CHANNEL) & ~(uint32_t)EVENTSOUND_RUNNING;
    channel->setUserData((void *)(uintptr_t)event.mHandle);
    if (!event.getCallback())
        return true;
    EventSound *owner = sound->m_parent ? sound->m_parent : sound;
    SoundDef *definition = sound->getSoundDef();
    event.callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_STARTED, definition ? (void *)definition->getName() : nullptr,
                            (void *)(intptr_t)owner->m_lastentryindex);
    return sound->m_channel == channel;
}

/* The event's callback, group, mute and mode (a one-shot sound never
 * loops); the mode the channel took is read back into *mode. */
KWAV_RESULT routeChannel(EventI &event, EventSound *sound, Channel *channel, KWAV_MODE *mode)
{
    channel->setCallback((KWAV_CHANNEL_CALLBACK)&EventI::channelCallback);
    ChannelGroup *group = nullptr;
    event.mImpl->getSoundChannelGroup(sound, &group);
    if (!group && !event.getChannelGroupInternal())
        group = event.getRoutingChannelGroup();
    KWAV_RESULT result;
    if (group && (result = channel->setChannelGroup(group)) != KWAV_OK && !eventChannelGone(result))
        return result;
    /* A new channel starts unmuted: only a muted event has to say so. */
    if ((event.mFlags & KWAV_EVENTFLAG_MUTED) && (result = channel->setMute(true)) != KWAV_OK &&
        !eventChannelGone(result))
        return result;
    KWAV_MODE wanted = event.mMode;
    if (sound->m_flags & EVENTSOUND_ONESHOT)
        wanted = (wanted | KWAV_LOOP_OFF) & ~(KWAV_MODE)(KWAV_LOOP_NORMAL | KWAV_LOOP_BIDI);
    if (wanted && (result = channel->setMode(wanted)) != KWAV_OK && !eventChannelGone(result))
        return result;
    *mode = 0;
    if ((result = channel->getMode(mode)) != KWAV_OK && !eventChannelGone(result))
        return result;
    return KWAV_OK;
}

/* A fresh random volume every play; a fresh random pitch too, unless the
 * definition draws it once per event and keeps it on the owning sound. */
void drawRandomVolumeAndPitch(EventSound *sound, SoundDefProperties *properties)
{
    EventSound *owner = sound->m_parent ? sound->m_parent : sound;
    sound->m_randomvolume = properties ? properties->getRandomVolume() : 1.0f;
    uint32_t recalc = properties ? properties->getPitchRecalcMode() : 0;
    if (recalc == 0 || (owner->m_flags & EVENTSOUND_FIRST_PLAY))
    {
        sound->m_randompitch = properties ? properties->getRandomPitch() : 1.0f;
        if (recalc)
            owner->m_randompitch = sound->m_randompitch;
        owner->m_flags &= ~(uint32_t)EVENTSOUND_FIRST_PLAY;
    }
    else
        sound->m_randompitch = owner->m_randompitch;
}

/* The event's speaker levels, unless an envelope of the sound pans it. */
KWAV_RESULT applySpeakerLevels(EventI &event, EventSound *sound, Channel *channel)
{
    bool pan = false, levels = false;
    event.mImpl->hasPanEnvelope(sound, &pan);
    event.mImpl->hasSpeakerLevelEnvelope(sound, &levels);
    if (pan || levels)
        return KWAV_OK;
    const float *l = event.shape().speakerLevels;
    KWAV_RESULT result = channel->setSpeakerMix(l[0], l[1], l[2], l[3], l[4], l[5], l[6], l[7]);
    return result != KWAV_OK && !eventChannelGone(result) ? result : KWAV_OK;
}

/* A sound with a start offset starts that far in (plus twice the frame's
 * time, the latency of the paused start), wrapped into its length. */
KWAV_RESULT seekToTimeOffset(EventSound *sound, Channel *channel, unsigned int deltaMs)
{
    if (!sound->m_sound || !sound->m_timeoffset)
        return KWAV_OK;
    sound->m_timeoffset += 2 * (int)deltaMs;
    evLog(0x20000000, KWAV_HERE, "EventI::playSound", "seek ms %d\n", (int)sound->m_timeoffset);
    unsigned int length = 0;
    KWAV_RESULT result = sound->m_sound->getLength(&length, KWAV_TIMEUNIT_MS);
    if (result != KWAV_OK)
        return result;
    /* A sound without length has nowhere to seek to. */
    if (length)
    {
        unsigned int offset = (unsigned int)sound->m_timeoffset;
        if (offset >= length)
            offset %= length;
        result = channel->setPosition(offset, KWAV_TIMEUNIT_MS);
        if (result != KWAV_OK && !eventChannelGone(result))
            return result;
    }
    sound->m_timeoffset = 0;
    return KWAV_OK;
}

/* A start the host scheduled on the DSP clock; a refusal is only logged. */
void scheduleStart(EventI &event, Channel *channel)
{
    uint64_t clock = event.getScheduledStartClock();
    if (!clock)
        return;
    KWAV_RESULT result =
        channel->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, (unsigned int)(clock >> 32), (unsigned int)clock);
    if (result != KWAV_OK)
        evLog(1, KWAV_HERE, "EventI::playSound", "scheduled start refused: %d\n", (int)result);
}

/* A hardware voice takes the definition's random start offset as a delay
 * (in ms of the output rate) before the implementation unpauses it. */
void drawStartDelay(System *system, EventSound *sound, SoundDefProperties *properties)
{
    int rate = 0;
    system->getSoftwareFormat(&rate);
    uint32_t offset = properties ? properties->getRandomStartOffset() : 0;
    sound->m_startdelay = rate >= 1000 ? (int32_t)(offset / (uint32_t)(rate / 1000)) : 0;
    sound->m_flags |= EVENTSOUND_JUST_STARTED;
}
} // namespace

/* Loads the sound in the voice kind of its layer; *software tells which. A
 * bank that is still loading marks the event not ready. */
KWAV_RESULT EventI::loadSoundForPlay(EventSound *sound, bool *software, bool *nothingToPlay)
{
    *software = false;
    mImpl->getSoundLayerFlag(sound, software);
    *software = *software || (mFlags & KWAV_EVENTFLAG_SOFTWARE);
    KWAV_RESULT result = sound->load(mMode | (*software ? KWAV_SOFTWARE : KWAV_HARDWARE), nothingToPlay);
    if (result == KWAV_ERR_NOT_YET)
        mFlags |= KWAV_EVENTFLAG_NOT_READY;
    return result;
}

KWAV_RESULT EventI::playSound(EventSound *sound, unsigned int deltaMs, bool *nothingToPlay)
{
    if (!sound || !mImpl)
        return KWAV_ERR_BAD_ARGUMENT;
    System *system = eventLowLevelSystem();
    if (!system)
        return KWAV_ERR_NOT_INITIALISED;
    sound->m_channel = nullptr;
    sound->m_previous = nullptr;
    bool software = false;
    KWAV_RESULT result = loadSoundForPlay(sound, &software, nothingToPlay);
    if (result != KWAV_OK)
        return result;
    int priority = mPriority;
    mImpl->getSoundPriority(sound, &priority);
    if (!sound->m_sound && !sound->m_dsp)
    {
        /* Nothing to put on a channel (an entry that plays silence). */
        sound->m_stoptime = EVENTSOUND_NO_STOPTIME;
        return KWAV_OK;
    }
    Channel *channel = nullptr;
    result = sound->m_sound ? startSoundChannel(*this, system, sound, priority, &channel)
                            : startDSPChannel(*this, system, sound, priority, &channel);
    if (result != KWAV_OK)
        return result;
    if (!announceStart(*this, sound, channel))
        return KWAV_OK;
    KWAV_MODE mode = 0;
    if ((result = routeChannel(*this, sound, channel, &mode)) != KWAV_OK)
        return result;
    SoundDefProperties *properties = sound->getProperties();
    /* The levels before the steps that reach the mixer: the channel keeps
     * its new setup (callback, group, levels) until one of them writes it
     * in at once. */
    if ((result = applySpeakerLevels(*this, sound, channel)) != KWAV_OK)
        return result;
    if ((mode & KWAV_3D) && (result = apply3DToChannel(channel, sound, properties)) != KWAV_OK)
        return result;
    if ((result = applyReverbSends(channel, sound)) != KWAV_OK)
        return result;
    drawRandomVolumeAndPitch(sound, properties);
    if ((result = seekToTimeOffset(sound, channel, deltaMs)) != KWAV_OK)
        return result;
    scheduleStart(*this, channel);
    if (!software)
        drawStartDelay(system, sound, properties);
    sound->m_flags |= EVENTSOUND_PLAYED;
    return KWAV_OK;
}

KWAV_RESULT EventI::channelCallback(KWAV_CHANNEL *channel, KWAV_CHANNEL_CALLBACKTYPE type, void *data1, void *data2)
{
    void *userdata = nullptr;
    if (KWAV_Channel_GetUserData(channel, &userdata) != KWAV_OK)
        return KWAV_OK;
    EventI *event = nullptr;
    if (EventSystemI::validateEvent((Event *)userdata, &event) != KWAV_OK || !event)
        return KWAV_OK;
    if (type == KWAV_CHANNEL_CALLBACKTYPE_SYNCPOINT)
    {
        KWAV_SOUND *sound = nullptr;
        KWAV_SYNCPOINT *point = nullptr;
        char name[256] = { 0 };
        unsigned int offset = 0;
        if (KWAV_Channel_GetCurrentSound(channel, &sound) != KWAV_OK || !sound ||
            KWAV_Sound_GetSyncPoint(sound, (int)(intptr_t)data1, &point) != KWAV_OK ||
            KWAV_Sound_GetSyncPointInfo(sound, point, name, 256, &offset, KWAV_TIMEUNIT_PCM) != KWAV_OK)
            return KWAV_OK;
        if (event->getCallback())
            event->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SYNC_POINT_REACHED, name, (void *)(uintptr_t)offset);
    }
    else if (type == KWAV_CHANNEL_CALLBACKTYPE_OCCLUSION)
    {
        if (event->getCallback())
            event->callEventCallback(KWAV_EVENT_CALLBACKTYPE_OCCLUSION_COMPUTED, data1, data2);
    }
    return KWAV_OK;
}

/* ---------------------------------------------------------------- reuse */

KWAV_RESULT EventI::releaseStreamInstances(bool force)
{
    if (!isInstance() && !isSimple())
        return KWAV_OK;
    EventI *base = getTemplate() ? getTemplate() : this;
    SoundBank **banks = base->getSoundBanks();
    uint32_t *counts = base->getStreamInstanceCounts();
    for (uint32_t i = 0; banks && counts && i < base->getNumSoundBanks(); i++)
    {
        SoundBank *bank = banks[i];
        if (!bank || !(bank->loadFlags() & SOUNDBANK_STREAM) || !isSoundBankLoaded((int)i))
            continue;
        KWAV_RESULT result = bank->releaseStreamInstances((int)((counts[i] & 0xFFFF) + (counts[i] >> 16)), force);
        if (result != KWAV_OK)
        {
            mFlags &= ~(uint32_t)KWAV_EVENTFLAG_RELEASING;
            return result;
        }
        setSoundBankLoaded((int)i, false);
    }
    return KWAV_OK;
}

/* Whether two runs of 8-byte multiples hold the same bits (as the byte
 * comparison of a whole record would tell), without a branch a word. */
static bool sameBits(const void *a, const void *b, size_t bytes)
{
    uint64_t differ = 0;
    for (size_t i = 0; i < bytes; i += 8)
    {
        uint64_t x, y;
        memcpy(&x, (const char *)a + i, 8);
        memcpy(&y, (const char *)b + i, 8);
        differ |= x ^ y;
    }
    return differ == 0;
}

/* Whether the shaping properties a hand-out takes from the template are
 * the defaults, bit for bit: an instance without a shaping copy then has
 * them already. */
static bool resetShapeIsDefault(const EventShape &from)
{
    const EventShape &d = EventShape::defaults();
    static_assert(offsetof(EventShape, maxDistance) == offsetof(EventShape, minDistance) + 4 &&
                      offsetof(EventShape, distanceFilterCenterFreq) == offsetof(EventShape, panLevel3D) + 4 &&
                      offsetof(EventShape, positionRandomizationMax) ==
                          offsetof(EventShape, positionRandomizationMin) + 4,
                  "the pairs compared together lie side by side");
    return sameBits(&from.minDistance, &d.minDistance, 8) && sameBits(&from.panLevel3D, &d.panLevel3D, 8) &&
           sameBits(&from.positionRandomizationMin, &d.positionRandomizationMin, 8) &&
           from.distanceFilter == d.distanceFilter;
}

/* Whether the placement a hand-out takes from the template (position,
 * velocity, orientation, the host's position, occlusion) is the default
 * one, bit for bit: an instance without a placement record then has it
 * already. */
static bool resetPlacementIsDefault(const EventPlacement &at)
{
    const EventPlacement &d = EventPlacement::defaults();
    static_assert(offsetof(EventPlacement, userPosition) == 3 * sizeof(KWAV_VECTOR) &&
                      offsetof(EventPlacement, reverbOcclusion) == offsetof(EventPlacement, directOcclusion) + 4,
                  "the vectors compared together lead the record, the occlusion pair lies side by side");
    return sameBits(&at.position, &d.position, 4 * sizeof(KWAV_VECTOR)) &&
           sameBits(&at.directOcclusion, &d.directOcclusion, 8);
}

KWAV_RESULT EventI::resetFromTemplate()
{
    EventI *base = getTemplate();
    if (!base)
        return KWAV_ERR_INCONSISTENT;
    /* First the step that can fail, so a failure changes nothing: the
     * distances, 3D pan, distance filter and position randomisation come
     * from the template again (the event's other shaping properties stay). */
    const EventShape &from = base->shape();
    if (mShape || !resetShapeIsDefault(from))
    {
        EventShape *shape = editShape();
        if (!shape)
            return KWAV_ERR_OUT_OF_MEMORY;
        shape->minDistance = from.minDistance;
        shape->maxDistance = from.maxDistance;
        shape->panLevel3D = from.panLevel3D;
        shape->distanceFilter = from.distanceFilter;
        shape->distanceFilterCenterFreq = from.distanceFilterCenterFreq;
        shape->positionRandomizationMin = from.positionRandomizationMin;
        shape->positionRandomizationMax = from.positionRandomizationMax;
    }
    /* The template's placement, and a random offset with position
     * randomisation: both need the record. */
    const EventPlacement &at = base->placement();
    bool randomized = shape().positionRandomizationMax != 0;
    bool placed = mPlacement || randomized || !resetPlacementIsDefault(at);
    EventPlacement *placement = placed ? editPlacement() : nullptr;
    if (placed && !placement)
        return KWAV_ERR_OUT_OF_MEMORY;
    mBaseVolume = base->mBaseVolume;
    mUserVolume = base->mUserVolume;
    mPitch = base->mPitch;
    mRandomPitch = base->mRandomPitch;
    mFlags = (mFlags & ~(uint32_t)KWAV_EVENTFLAG_PAUSED) | (base->mFlags & KWAV_EVENTFLAG_PAUSED);
    bool mute = false;
    KWAV_RESULT result = base->getMute(&mute);
    if (result != KWAV_OK)
        return result;
    if ((result = setMute(mute)) != KWAV_OK)
        return result;
    mFlags |= KWAV_EVENTFLAG_POSITION_CHANGED;
    mDefinitionFlags = (uint16_t)((mDefinitionFlags & 0xC0) | (base->mDefinitionFlags & ~0xC0));
    /* The previous owner's callback, user data, start clock, time offset
     * and reverb sends go (the record stays for the next owner). */
    clearHost();
    if (placement)
    {
        placement->position = at.position;
        placement->velocity = at.velocity;
        placement->orientation = at.orientation;
        placement->userPosition = at.userPosition;
    }
    mPitchRandomization = base->mPitchRandomization;
    mVolumeRandomization = base->mVolumeRandomization;
    mFadeInTime = base->mFadeInTime;
    mFadeOutTime = base->mFadeOutTime;
    /* Occlusion 0 on an idle event without a record or a group of its own
     * is what it has already, and has nowhere to go. */
    bool occlusionKept = !mPlacement && !getChannelGroupInternal() && !(mFlags & KWAV_EVENTFLAG_PLAYING) &&
                         at.directOcclusion == 0 && at.reverbOcclusion == 0;
    if (!occlusionKept && (result = set3DOcclusionInternal(at.directOcclusion, at.reverbOcclusion, true)) != KWAV_OK)
        return result;
    if (!randomized)
    {
        if (mPlacement)
            mPlacement->positionOffset = KWAV_VECTOR{ 0, 0, 0 };
    }
    else if ((result = randomizePosition()) != KWAV_OK)
        return result;
    if (randomized)
    {
        placement->position.x += placement->positionOffset.x;
        placement->position.y += placement->positionOffset.y;
        placement->position.z += placement->positionOffset.z;
    }
    return mImpl ? mImpl->resetParameters() : KWAV_OK;
}

} // namespace KWAV
