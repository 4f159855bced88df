/* EventI: the event callback, state, the small operations (pause, mute,
 * category, group, user data, parameters, instance counts), info, memory
 * and template-wide flag writes; see kwav_eventi.h. */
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
#include "kwav_memory.h"
#include "banks/kwav_soundbank.h"
#include "event/kwav_eventplayutil.h"
#include "kwav.hpp"

#include <math.h>
#include <string.h>

namespace KWAV
{

/* Memory type of events, their records and the instance pool. */
static const unsigned int EVENT_MEMTYPE_EVENT = 0x8000;

/* ---------------------------------------------------------------- callbacks */

KWAV_RESULT EventI::callEventCallback(KWAV_EVENT_CALLBACKTYPE type, void *param1, void *param2)
{
    KWAV_EVENT_CALLBACK callback = getCallback();
    if (!callback)
        return KWAV_OK;
    /* A callback may cause another one on the same event (a stop from
     * inside SOUND_STARTED raises STOPPED): the bit stays set until the
     * outermost call returns. */
    uint32_t wasInCallback = mFlags & KWAV_EVENTFLAG_INCALLBACK;
    mFlags |= KWAV_EVENTFLAG_INCALLBACK;
    // The host gets the event's handle, not its address, and whatever the callback returns is
    // passed on to the caller.
    KWAV_RESULT result = callback((KWAV_EVENT *)(uintptr_t)mHandle, type, param1, param2, getCallbackUserData());
    // mFlags is read afresh, so changes the callback made to other bits survive; only the
    // in-callback bit is put back. In a nested call wasInCallback is already set, so the inner
    // return leaves the bit on and the outer return clears it.
    mFlags = (mFlags & ~(uint32_t)KWAV_EVENTFLAG_INCALLBACK) | wasInCallback;
    return result;
}

KWAV_RESULT EventI::setCallback(KWAV_EVENT_CALLBACK callback, void *userdata)
{
    // On a template the callback goes to the existing instances first and to the template's own
    // record last. The first failing instance ends the call, leaving earlier instances with the
    // new callback and the template with its old one.
    if (isTemplate())
    {
        if (isSimple())
        {
            EventProjectI *project = nullptr;
            EventInstancePool *pool = getProject(&project) == KWAV_OK ? project->getInstancePool() : nullptr;
            for (uint32_t i = 0; pool && i < pool->getNumInstances(); i++)
            {
                EventI *instance = pool->getInstances()[i];
                // The project's pool is shared between simple events, so a slot is taken only if
                // it belongs to this template and is in use.
                if (instance && instance->getTemplate() == this &&
                    (instance->mDefinitionFlags & KWAV_EVENTDEF_POOL_IN_USE))
                {
                    KWAV_RESULT result = instance->setCallback(callback, userdata);
                    if (result != KWAV_OK)
                        return result;
                }
            }
        }
        else
        {
            for (uint32_t i = 0; mTemplateData->instances && i < mTemplateData->numInstances; i++)
            {
                EventI *instance = mTemplateData->instances[i];
                if (!instance)
                    continue;
                KWAV_RESULT result = instance->setCallback(callback, userdata);
                if (result != KWAV_OK)
                    return result;
            }
        }
    }
    // Clearing a callback on an event without a host record changes nothing, so no record is
    // allocated for it.
    if (!callback && !userdata && !mHost)
        return KWAV_OK;
    EventHostData *host = editHost();
    if (!host)
        return KWAV_ERR_OUT_OF_MEMORY;
    host->callback = callback;
    host->callbackUserData = userdata;
    return KWAV_OK;
}

/* ---------------------------------------------------------------- state and operations */

KWAV_RESULT EventI::getState(unsigned int *state)
{
    if (!state)
        return KWAV_ERR_BAD_ARGUMENT;
    *state = 0;
    // A template reports on its data, not on playback: one instance that is not ready is enough
    // for DATA_LOADING, so the search stops there, and unloaded banks add DATA_NOT_LOADED.
    if (isTemplate())
    {
        *state = KWAV_EVENT_STATE_TEMPLATE;
        for (uint32_t i = 0; mTemplateData->instances && i < mTemplateData->numInstances; i++)
        {
            EventI *instance = mTemplateData->instances[i];
            if (instance && (instance->mFlags & KWAV_EVENTFLAG_NOT_READY))
            {
                *state |= KWAV_EVENT_STATE_DATA_LOADING;
                break;
            }
        }
        if (!areAllSoundBanksLoaded())
            *state |= KWAV_EVENT_STATE_DATA_NOT_LOADED;
        return KWAV_OK;
    }
    EventI *base = getTemplate();
    // A load error is reported both in the state and as the return value, and the template's error
    // wins over the instance's own. Nothing else is added to the state in that case.
    uint32_t templateError = base ? base->getErrorCode() : 0;
    if (templateError || getErrorCode())
    {
        *state = KWAV_EVENT_STATE_LOAD_FAILED;
        return (KWAV_RESULT)(templateError ? templateError : getErrorCode());
    }
    if (mFlags & KWAV_EVENTFLAG_NOT_READY)
        *state |= KWAV_EVENT_STATE_DATA_LOADING;
    if (base && base->hasSoundBankLoadsPending())
        *state |= KWAV_EVENT_STATE_DATA_LOADING;
    if (mImpl)
    {
        KWAV_RESULT result = mImpl->getState(state);
        if (result != KWAV_OK)
            return result;
    }
    if (mFlags & KWAV_EVENTFLAG_PLAYING)
        *state |= KWAV_EVENT_STATE_PLAYING;
    if (!(*state & (KWAV_EVENT_STATE_LOAD_FAILED | KWAV_EVENT_STATE_PLAYING)))
        *state |= KWAV_EVENT_STATE_DATA_READY;
    return KWAV_OK;
}

KWAV_RESULT EventI::getPlayingState(bool *playing)
{
    // This answers the common idle case without the full getState. It needs an instance with no
    // playing bit, no load error on either side and an implementation that holds no sound; a
    // template has no base and takes the long way. There the output is written even when getState
    // fails, so callers must look at the result.
    EventI *base = getTemplate();
    if (!(mFlags & KWAV_EVENTFLAG_PLAYING) && base && !base->getErrorCode() && !getErrorCode() &&
        (!mImpl || mImpl->holdsNoSound()))
    {
        *playing = false;
        return KWAV_OK;
    }
    unsigned int state = 0;
    KWAV_RESULT result = getState(&state);
    *playing = (state & KWAV_EVENT_STATE_PLAYING) != 0;
    return result;
}

KWAV_RESULT EventI::getCategory(EventCategory **category)
{
    if (!category)
        return KWAV_ERR_BAD_ARGUMENT;
    // The category is looked up on the template when there is one, so an instance reports its
    // template's category.
    EventI *base = getTemplate() ? getTemplate() : this;
    *category = base->mCategory ? static_cast<EventCategory *>(base->mCategory) : nullptr;
    return KWAV_OK;
}

KWAV_RESULT EventI::getParentGroup(EventGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = EventGroupI::toPublic(mGroup);
    return KWAV_OK;
}

KWAV_RESULT EventI::getChannelGroup(ChannelGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = nullptr;
    /* The host may hang effects on it: an event that played without a
     * group of its own gets one now and keeps it. */
    KWAV_RESULT result = ensureChannelGroup();
    if (result != KWAV_OK)
        return result;
    *group = getChannelGroupInternal();
    return KWAV_OK;
}

KWAV_RESULT EventI::setUserData(void *userdata)
{
    // A missing host record already means no user data, so storing null needs no allocation.
    if (!userdata && !mHost)
        return KWAV_OK;
    EventHostData *host = editHost();
    if (!host)
        return KWAV_ERR_OUT_OF_MEMORY;
    host->userData = userdata;
    return KWAV_OK;
}

KWAV_RESULT EventI::getUserData(void **userdata)
{
    if (!userdata)
        return KWAV_ERR_BAD_ARGUMENT;
    *userdata = getHostUserData();
    return KWAV_OK;
}

KWAV_RESULT EventI::setPaused(bool paused)
{
    // Pausing a playing event needs a channel group to act on, so one is ensured first; resuming
    // works with whatever group exists. The group is changed before the event's own bit, and an
    // error on the way returns with that bit as it was.
    KWAV_RESULT result = paused ? ensureChannelGroupWhilePlaying() : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    ChannelGroup *group = getChannelGroupInternal();
    if (group && (result = group->setPaused(paused)) != KWAV_OK)
        return result;
    bool wasPaused = (mFlags & KWAV_EVENTFLAG_PAUSED) != 0;
    // Only a real change touches the timing. Resuming sets mLastClock to the present DSP clock,
    // and pausing calls updatePlayPosition while the paused bit is still clear. Pausing an event
    // twice therefore updates the position once.
    if (!paused && wasPaused)
    {
        if ((result = getDSPClockMs(&mLastClock)) != KWAV_OK)
            return result;
    }
    else if (paused && !wasPaused && (result = updatePlayPosition()) != KWAV_OK)
        return result;
    if (paused)
        mFlags |= KWAV_EVENTFLAG_PAUSED;
    else
        mFlags &= ~(uint32_t)KWAV_EVENTFLAG_PAUSED;
    return KWAV_OK;
}

KWAV_RESULT EventI::getPaused(bool *paused)
{
    if (!paused)
        return KWAV_ERR_BAD_ARGUMENT;
    *paused = (mFlags & KWAV_EVENTFLAG_PAUSED) != 0;
    return KWAV_OK;
}

KWAV_RESULT EventI::setMute(bool mute)
{
    // As with pausing, only muting asks for a channel group. The muted bit is written after the
    // group has accepted the change, so a failure leaves getMute with the old answer.
    KWAV_RESULT result = mute ? ensureChannelGroupWhilePlaying() : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    ChannelGroup *group = getChannelGroupInternal();
    if (group && (result = group->setMute(mute)) != KWAV_OK)
        return result;
    if (mute)
        mFlags |= KWAV_EVENTFLAG_MUTED;
    else
        mFlags &= ~(uint32_t)KWAV_EVENTFLAG_MUTED;
    return KWAV_OK;
}

KWAV_RESULT EventI::getMute(bool *mute)
{
    if (!mute)
        return KWAV_ERR_BAD_ARGUMENT;
    *mute = (mFlags & KWAV_EVENTFLAG_MUTED) != 0;
    return KWAV_OK;
}

KWAV_RESULT EventI::getParameter(const char *name, EventParameter **parameter)
{
    if (!parameter || !name)
        return KWAV_ERR_BAD_ARGUMENT;
    *parameter = nullptr;
    return mImpl ? mImpl->getParameter(name, parameter) : KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT EventI::getParameterByIndex(int index, EventParameter **parameter)
{
    if (!parameter)
        return KWAV_ERR_BAD_ARGUMENT;
    *parameter = nullptr;
    return mImpl ? mImpl->getParameterByIndex(index, parameter) : KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT EventI::getNumParameters(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    return mImpl ? mImpl->getNumParameters(count) : KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT EventI::getProject(EventProjectI **project)
{
    if (!project)
        return KWAV_ERR_BAD_ARGUMENT;
    *project = nullptr;
    // KWAV_OK guarantees a non-null project, and callers in this class use the pointer on that
    // basis without another check.
    if (!mGroup || !mGroup->getProject())
        return KWAV_ERR_INCONSISTENT;
    *project = mGroup->getProject();
    return KWAV_OK;
}

KWAV_RESULT EventI::getNumInstancesPlaying(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = 0;
    // Called on an instance, this counts all playing instances of its template, itself included.
    EventI *base = getTemplate() ? getTemplate() : this;
    if (!base->mTemplateData)
        return KWAV_OK;
    EventI **instances = base->mTemplateData->instances;
    uint32_t n = base->mTemplateData->numInstances;
    EventProjectI *project = nullptr;
    // Instances of a simple event sit in the project's pool, so that array replaces the template's
    // own. It also holds other events' instances and free slots, which the loop skips: with eight
    // slots, three in use by this event and two of those playing, the count is 2.
    if (base->isSimple() && base->getProject(&project) == KWAV_OK && project->getInstancePool())
    {
        instances = project->getInstancePool()->getInstances();
        n = project->getInstancePool()->getNumInstances();
    }
    for (uint32_t i = 0; instances && i < n; i++)
    {
        EventI *instance = instances[i];
        if (!instance || instance->getTemplate() != base)
            continue;
        if (base->isSimple() && !(instance->mDefinitionFlags & KWAV_EVENTDEF_POOL_IN_USE))
            continue;
        unsigned int state = 0;
        KWAV_RESULT result = instance->getState(&state);
        // A state error ends the count at once, and that includes an instance whose load failed;
        // the output then holds only what was counted so far.
        if (result != KWAV_OK)
            return result;
        if (state & KWAV_EVENT_STATE_PLAYING)
            (*count)++;
    }
    return KWAV_OK;
}

int EventI::getNumInstancesInUse()
{
    EventI *base = getTemplate() ? getTemplate() : this;
    EventProjectI *project = nullptr;
    // Only simple events with an instance pool have a count here. Other events, and a failed pool
    // query, give 0, so 0 is not proof that no instance exists.
    if (!base->isSimple() || base->getProject(&project) != KWAV_OK || !project->getInstancePool())
        return 0;
    uint32_t count = 0;
    return project->getInstancePool()->countInstancesInUse(base, &count) == KWAV_OK ? (int)count : 0;
}

KWAV_RESULT EventI::releaseSimpleEvent(bool freeData, bool wait)
{
    if (!isSimple())
        return KWAV_ERR_NEEDS_POOLED_EVENT;
    /* The event's data and banks must outlive its own callback, which is
     * still using them. */
    if (mFlags & KWAV_EVENTFLAG_INCALLBACK)
        return KWAV_ERR_LIMIT_REACHED;
    if (!mGroup)
        return KWAV_ERR_INCONSISTENT;
    // The group does the work in both cases: freeData selects freeing the event's data as well,
    // otherwise only its instances are released.
    if (freeData)
        return mGroup->freeEventDataInternal(this, wait, true);
    return mGroup->releaseEventInstances(this, wait);
}

/* ---------------------------------------------------------------- information */

KWAV_RESULT EventI::getInfo(int *index, char **name, KWAV_EVENT_INFO *info)
{
    EventI *base = getTemplate() ? getTemplate() : this;
    // The index is the template's place in its group's event list. It stays -1 for simple events
    // and for events without a group.
    if (index)
    {
        *index = -1;
        if (!isSimple() && mGroup)
            *index = mGroup->getEventHead()->getNodeIndex(base);
    }
    // The caller receives the pointer getName returns, not a copy, so it must not be freed or
    // changed through this argument.
    if (name)
        *name = (char *)base->getName();
    if (!info)
        return KWAV_OK;
    // Fields are filled in as the queries succeed, so an error return leaves the structure partly
    // written. Several fields are also inputs and must be set before the call: numwavebanks,
    // wavebankinfo, numinstances, instances and guid.
    info->reserved = -1;
    KWAV_RESULT result = KWAV_OK;
    int length = 0;
    unsigned int channels = 0;
    int playing = 0;
    if (mImpl && (result = mImpl->getLengthMs(&length)) != KWAV_OK)
        return result;
    info->lengthms = length;
    if (mImpl && (result = mImpl->getNumChannelsPlaying(&channels)) != KWAV_OK)
        return result;
    info->channelsplaying = (int)channels;
    if ((result = getNumInstancesPlaying(&playing)) != KWAV_OK)
        return result;
    info->instancesactive = playing;
    // On input numwavebanks is the capacity of wavebankinfo. It may be at most 1000, a positive
    // count needs an array, and a count of zero or less must come with a null array.
    if (info->numwavebanks > 1000 || (info->numwavebanks > 0 && !info->wavebankinfo) ||
        (info->numwavebanks <= 0 && info->wavebankinfo))
        return KWAV_ERR_BAD_ARGUMENT;
    SoundBank **banks = base->getSoundBanks();
    int bankCount = (int)base->getNumSoundBanks();
    for (int i = 0; banks && i < bankCount && i < info->numwavebanks; i++)
        if (banks[i] && (result = banks[i]->getInfo(&info->wavebankinfo[i])) != KWAV_OK)
            return result;
    // The total is reported whatever the capacity was. With room for 2 and 5 banks, two entries
    // are filled and 5 comes back, so a caller can ask for the count first and then supply an
    // array. The slot of a null bank is left as it was.
    info->numwavebanks = bankCount;
    unsigned int position = 0;
    if (mImpl && (result = mImpl->getPositionMs(&position)) != KWAV_OK)
        return result;
    info->positionms = position;
    info->systemid = base->getEventTableIndex();
    info->projectid = base->getProjectIndex();
    float audibility = 0;
    // A template's audibility is calculated from its properties, while an instance asks its
    // implementation. An instance without one gets KWAV_ERR_INCONSISTENT here, and the fields
    // below stay unset.
    if ((result = isTemplate() ? getAudibility(&audibility) : getChannelAudibility(&audibility)) != KWAV_OK)
        return result;
    info->audibility = audibility;
    int count = 0;
    EventProjectI *project = nullptr;
    EventI **instances = base->getInstances();
    uint32_t n = base->getNumInstances();
    if (base->isSimple() && base->getProject(&project) == KWAV_OK && project->getInstancePool())
    {
        instances = project->getInstancePool()->getInstances();
        n = project->getInstancePool()->getNumInstances();
    }
    for (uint32_t i = 0; instances && i < n; i++)
    {
        EventI *instance = instances[i];
        if (!instance || (base->isSimple() && (instance->getTemplate() != base ||
                                               !(instance->mDefinitionFlags & KWAV_EVENTDEF_POOL_IN_USE))))
            continue;
        // Handles are written only while there is room, but counting goes on, so numinstances ends
        // as the total. Room for 4 with 6 instances stores four handles and returns 6.
        if (count < info->numinstances && info->instances)
            info->instances[count] = (KWAV_EVENT *)(uintptr_t)instance->mHandle;
        count++;
    }
    info->numinstances = count;
    // The GUID is copied only when the caller gave a buffer and the event has one; otherwise the
    // buffer keeps its old contents.
    if (info->guid && base->getGUID())
        memcpy(info->guid, base->getGUID(), sizeof(KWAV_GUID));
    return KWAV_OK;
}

KWAV_RESULT EventI::getMemoryUsed(MemoryTracker *tracker)
{
    return countOncePerPass(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT EventI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    KWAV_RESULT result = KWAV_OK;
    // Three cases are told apart: an event with an instance pool of its own, one whose pool comes
    // from a larger pool (KWAV_EVENTDEF_FROM_POOL), and one without an instance pool, which is
    // counted piece by piece further down.
    if (getInstancePool() && !(mDefinitionFlags & KWAV_EVENTDEF_FROM_POOL))
    {
        /* The instance's own pool (the pool object and its block, one
         * allocation or two), as the memory pool counted it. */
        const SimpleMemPool *pool = static_cast<const SimpleMemPool *>(getInstancePool());
        unsigned int own = (unsigned int)(SimpleMemPool::roundUpSize(sizeof(SimpleMemPool)) + pool->getSize());
        // A block held inline is one allocation, so the rounded pool object and the block are
        // measured as a single size. Otherwise the two are measured separately and added.
        if (pool->holdsBlockInline())
            MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, Memory_HeldBytes(pool, own));
        else
            MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT,
                               Memory_HeldBytes(pool->getBlock(), pool->getSize()) +
                                   Memory_HeldBytes(pool, sizeof(SimpleMemPool)));
    }
    else if (getInstancePool())
    {
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, getInstanceMemorySize());
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, sizeof(SimpleMemPool));
    }
    // The reverb sends are counted here for events with an instance pool and further down for
    // those without. The two conditions exclude each other, so they are not added twice.
    if (getInstancePool() && reverbSends())
        MemoryTracker::add(tracker, false, 0x80000,
                           Memory_HeldBytes(reverbSends(), 4 * sizeof(KWAV_REVERB_CHANNELPROPERTIES)));
    /* An instance's own copy of the shaping properties (a template's sits
     * in its record). */
    if (ownsShape())
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, Memory_HeldBytes(mShape, sizeof(EventShape)));
    if (mPlacement)
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, Memory_HeldBytes(mPlacement, sizeof(EventPlacement)));
    if (mHost)
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, Memory_HeldBytes(mHost, sizeof(EventHostData)));
    // Everything in this branch is a separate piece for an event without an instance pool. Adding
    // these sizes for a pooled event would count memory already covered by its pool above.
    if (!getInstancePool())
    {
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, sizeof(EventI));
        if (reverbSends())
            MemoryTracker::add(tracker, false, 0x80000, 4 * sizeof(KWAV_REVERB_CHANNELPROPERTIES));
        if (mTemplateData)
        {
            MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, sizeof(EventParentData));
            if (mTemplateData->instances)
            {
                MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT,
                                   mTemplateData->numInstances * (unsigned int)sizeof(EventI *));
                // A template includes its instances by calling getMemoryUsed on each, so every
                // instance goes through the once-per-pass check. The first error stops the walk.
                for (uint32_t i = 0; i < mTemplateData->numInstances; i++)
                    if (mTemplateData->instances[i] &&
                        (result = mTemplateData->instances[i]->getMemoryUsed(tracker)) != KWAV_OK)
                        return result;
            }
            // The extra byte is the terminating zero: a name of four characters counts as 5.
            if (mTemplateData->name)
                MemoryTracker::add(tracker, false, 2, (unsigned int)strlen(mTemplateData->name) + 1);
            if (mTemplateData->soundBanks)
                MemoryTracker::add(tracker, true, 128, mTemplateData->soundBankBlockSize);
            if (mTemplateData->userSoundNames)
                MemoryTracker::add(tracker, true, 128, 8 * mTemplateData->numUserSoundNames);
        }
        if (mInstanceData)
            MemoryTracker::add(tracker, true, EVENT_MEMTYPE_EVENT, sizeof(EventInstanceData));
    }
    ChannelGroup *group = getChannelGroupInternal();
    if (group && (result = group->getMemoryUsed(tracker)) != KWAV_OK)
        return result;
    return mImpl ? mImpl->getMemoryUsed(tracker) : KWAV_OK;
}

KWAV_RESULT EventI::getMemoryInfo(unsigned int memorybits, unsigned int eventMemorybits, unsigned int *memoryused,
                                  KWAV_MEMORY_USAGE_DETAILS *details)
{
    return evReportMemory(this, memorybits, eventMemorybits, memoryused, details);
}

/* The bits a template-wide write may carry: what the project file and the
 * behaviour properties set. Everything else (in-callback, not-ready,
 * releasing, the host channel group, position-changed, stop-self, the
 * playing state) belongs to each event and stays. */
static const uint32_t TEMPLATE_WIDE_FLAGS = KWAV_EVENTFLAG_REAPPLY_CONE | KWAV_EVENTFLAG_STEAL_OLDEST |
                                            KWAV_EVENTFLAG_STEAL_NEWEST | KWAV_EVENTFLAG_STEAL_QUIETEST |
                                            KWAV_EVENTFLAG_JUST_FAIL | KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST |
                                            KWAV_EVENTFLAG_SOFTWARE | KWAV_EVENTFLAG_SCHEDULED_STARTS |
                                            KWAV_EVENTFLAG_ONESHOT | KWAV_EVENTFLAG_PITCHUNITS_MASK;

KWAV_RESULT EventI::setFlagsInternal(uint32_t flags, uint16_t definitionFlags, bool allInstances)
{
    if (!flags && !definitionFlags)
        return KWAV_OK;
    // If nothing is left after these bits are masked out, mFlags is not written at all, and only
    // the definition flags are applied.
    uint32_t given = flags & ~0x347000u;
    auto write = [given, definitionFlags](EventI *e) {
        // The two sets behave differently. Template-wide bits are replaced, so one that is missing
        // from a non-zero given is cleared, while bits outside the mask keep their value.
        // Definition flags are only added; this method cannot clear one.
        if (given)
            e->mFlags = (e->mFlags & ~TEMPLATE_WIDE_FLAGS) | (given & TEMPLATE_WIDE_FLAGS);
        if (definitionFlags)
            e->mDefinitionFlags |= definitionFlags;
    };
    if (!allInstances)
    {
        write(this);
        return KWAV_OK;
    }
    // Starting from an instance leads to the same result as starting from its template: the
    // template is written first, then each entry of its instance array, with empty slots skipped.
    EventI *base = getTemplate() ? getTemplate() : this;
    write(base);
    for (uint32_t i = 0; base->getInstances() && i < base->getNumInstances(); i++)
        if (base->getInstances()[i])
            write(base->getInstances()[i]);
    return KWAV_OK;
}

} // namespace KWAV
