/* EventI: object model, records, serials and bank bits; see kwav_eventi.h. */
#include "event/kwav_eventi.h"

#include "system/kwav_eventhandle.h"
#include "impl/kwav_eventimpl.h"

#include <new>
#include <string.h>

namespace KWAV
{

/* The shaping properties of a new event: distances 1 to 10,000, an open
 * cone, full Doppler and 3D pan, no spread, 2D speaker levels front left
 * and right only, reverb levels 0 dB, spawn intensity 1, no position
 * randomisation, the distance filter off at 1,500 Hz. */
/* Both are constants of the image (no initialisation at run time, no guard
 * on a read): every event without its own record reads them. Their padding
 * is zero, as isDefault's byte comparison needs. */
const EventShape EventShape::sDefaults = {
    1.0f,                                        // minDistance
    10000.0f,                                    // maxDistance
    360.0f,                                      // coneInsideAngle
    360.0f,                                      // coneOutsideAngle
    1.0f,                                        // coneOutsideVolume
    1.0f,                                        // dopplerScale
    0.0f,                                        // speakerSpread
    1.0f,                                        // panLevel3D
    1500.0f,                                     // distanceFilterCenterFreq
    0.0f,                                        // reverbDryLevel
    0.0f,                                        // reverbWetLevel
    1.0f,                                        // spawnIntensity
    0.0f,                                        // spawnIntensityRandomization
    { 1.0f, 1.0f, 0, 0, 0, 0, 0, 0 },            // speakerLevels
    0,                                           // positionRandomizationMin
    0,                                           // positionRandomizationMax
    0,                                           // distanceFilter
};

// Compares bytes, not values: -0.0f in a field counts as different from 0.0f. The cost of such a
// miss is only a record that was not needed.
bool EventShape::isDefault() const
{
    return !memcmp(this, &defaults(), sizeof(*this));
}

const EventPlacement EventPlacement::sDefaults = {
    { 0, 0, 0 }, { 0, 0, 0 }, { 0, 0, 1.0f }, { 0, 0, 0 }, { 0, 0, 0 }, 0, 0,
};

// Lets copyPropertiesFrom skip allocating a placement for an instance whose source has nothing but
// defaults.
bool EventPlacement::isDefault() const
{
    return !memcmp(this, &defaults(), sizeof(*this));
}

// Only the pointers and the name hash are set here; init() fills the rest. Its release calls
// depend on these pointers being null on a new event.
EventI::EventI()
    : mNameHashValid(false), mNameHash(0), mTemplateData(nullptr), mInstanceData(nullptr), mImpl(nullptr),
      mShape(nullptr), mPlacement(nullptr), mHost(nullptr)
{
}

// Returns the event's own host record, allocating it on the first write. Null means no memory, so
// callers test it before writing.
EventHostData *EventI::editHost()
{
    if (mHost)
        return mHost;
    EventHostData *own = (EventHostData *)evAlloc(sizeof(EventHostData), KWAV_HERE);
    if (!own)
        return nullptr;
    *own = EventHostData();
    return mHost = own;
}

void EventI::freeReverbSends()
{
    if (mHost && mHost->reverbSends)
        evFree(mHost->reverbSends, KWAV_HERE);
    if (mHost)
        mHost->reverbSends = nullptr;
}

// Empties the host record but keeps its memory. The reverb sends go first, because the assignment
// overwrites the only pointer to them.
void EventI::clearHost()
{
    freeReverbSends();
    if (mHost)
        *mHost = EventHostData();
}

// Frees the sends before the record that points to them. A later editHost starts again with a new
// record.
void EventI::releaseHost()
{
    freeReverbSends();
    if (mHost)
        evFree(mHost, KWAV_HERE);
    mHost = nullptr;
}

// The first write allocates a record filled with the defaults, so fields the caller does not set
// read the same as before.
EventPlacement *EventI::editPlacement()
{
    if (mPlacement)
        return mPlacement;
    EventPlacement *own = (EventPlacement *)evAlloc(sizeof(EventPlacement), KWAV_HERE);
    if (!own)
        return nullptr;
    *own = EventPlacement::defaults();
    return mPlacement = own;
}

void EventI::releasePlacement()
{
    if (mPlacement)
        evFree(mPlacement, KWAV_HERE);
    mPlacement = nullptr;
}

// Gives a writable shape. A template uses the one inside its template record and cannot fail here;
// another event allocates its own and gets null without memory.
EventShape *EventI::editShape()
{
    if (mShape)
        return mShape;
    if (mTemplateData)
    {
        // While mShape was null the event read the defaults, so whatever the embedded shape still
        // holds must not show through.
        mTemplateData->shape = EventShape::defaults();
        return mShape = &mTemplateData->shape;
    }
    EventShape *own = (EventShape *)evAlloc(sizeof(EventShape), KWAV_HERE);
    if (!own)
        return nullptr;
    *own = EventShape::defaults();
    return mShape = own;
}

KWAV_RESULT EventI::takeShapeFrom(const EventI &from)
{
    const EventShape &source = from.shape();
    // Nothing to do when both share one record or both read the defaults. If this event has its
    // own shape, a default source is still copied, so old values do not survive.
    if (&source == mShape || (!mShape && source.isDefault()))
        return KWAV_OK;
    EventShape *own = editShape();
    if (!own)
        return KWAV_ERR_OUT_OF_MEMORY;
    *own = source;
    return KWAV_OK;
}

void EventI::releaseShape()
{
    // The shape inside a template record is not a separate allocation and must not be freed; only
    // the pointer is dropped.
    if (ownsShape())
        evFree(mShape, KWAV_HERE);
    mShape = nullptr;
}

// Puts the event into its starting state and frees its host, shape and placement records. Pointers
// in the template record, such as the name and the instance array, are overwritten without being
// freed, so they must have been dealt with before.
KWAV_RESULT EventI::init()
{
    mMemoryTracked = 0;
    mNameHashValid = false;
    mNameHash = 0;
    mHandle = 0;
    mGroup = nullptr;
    mBaseVolume = 1.0f;
    mUserVolume = 1.0f;
    mPitch = 0;
    mRandomPitch = 0;
    mPriority = 128;
    mMode = 0;
    mStartClock = mLastClock = mPlayPosition = 0;
    mFlags = 0;
    mDefinitionFlags = 0;
    mSoundBankLoadedMask = 0;
    mErrorCode = 0;
    mCategory = nullptr;
    releaseHost();
    mPitchRandomization = 0;
    mVolumeRandomization = 0;
    mStealPriority = 10000;
    releaseShape();
    mCurrentSpawnIntensity = EventShape::defaults().spawnIntensity;
    mFadeInTime = mFadeOutTime = mFadeRemaining = 0;
    releasePlacement();
    if (mTemplateData)
    {
        // The GUID's storage outlives the reset: its pointer is saved across the memset and only
        // its contents are zeroed.
        KWAV_GUID *guid = mTemplateData->guid;
        /* A new record: its category node links nothing yet. */
        memset((void *)mTemplateData, 0, sizeof(*mTemplateData));
        // The memset wiped the node as well, so it is constructed anew before it is used, and
        // given this event as its data.
        new (&mTemplateData->categoryNode) LinkedListNode();
        mTemplateData->categoryNode.setData(this);
        mTemplateData->guid = guid;
        mTemplateData->shape = EventShape::defaults();
        mShape = &mTemplateData->shape;
        if (guid)
            memset(guid, 0, sizeof(*guid));
    }
    if (mInstanceData)
    {
        mInstanceData->parent = nullptr;
        mInstanceData->serial = 0;
        mInstanceData->lastUpdateTime = 0;
        mInstanceData->channelGroup = nullptr;
        mInstanceData->memPool = nullptr;
    }
    return KWAV_OK;
}

// Finds the record that holds the shared data: an instance reads its template's, a template its
// own. The result is null if there is neither, and the getters built on it then return null or 0.
const EventParentData *EventI::templateRecord() const
{
    const EventI *t = getTemplate();
    if (t && t->mTemplateData)
        return t->mTemplateData;
    return mTemplateData;
}

const char *EventI::getName() const
{
    const EventParentData *r = templateRecord();
    return r ? r->name : nullptr;
}

// Stores the pointer without copying the text or freeing the earlier name. The cached hash is
// dropped because it belonged to the old name.
void EventI::setName(char *name)
{
    mNameHashValid = false;
    if (mTemplateData)
        mTemplateData->name = name;
}

const KWAV_GUID *EventI::getGUID() const
{
    const EventParentData *r = templateRecord();
    return r ? r->guid : nullptr;
}

uint32_t EventI::getEventTableIndex() const
{
    const EventParentData *r = templateRecord();
    return r ? r->systemIndex : 0;
}

// Writes only to the event's own record. On an instance this does nothing, although the getter
// there reads the template's value; the other setters of shared data behave alike.
void EventI::setEventTableIndex(uint32_t index)
{
    if (mTemplateData)
        mTemplateData->systemIndex = index;
}

uint32_t EventI::getProjectIndex() const
{
    const EventParentData *r = templateRecord();
    return r ? r->projectIndex : 0;
}

void EventI::setProjectID(uint32_t index)
{
    if (mTemplateData)
        mTemplateData->projectIndex = index;
}

uint32_t EventI::getInstanceMemorySize() const
{
    const EventParentData *r = templateRecord();
    return r ? r->instanceMemorySize : 0;
}

void EventI::setInstanceMemorySize(uint32_t bytes)
{
    if (mTemplateData)
        mTemplateData->instanceMemorySize = bytes;
}

// Only an event with an instance record has a serial; for a template this does nothing.
void EventI::incrementSerial(bool pooled)
{
    if (mInstanceData)
        mInstanceData->serial = EventHandle::nextSerial(mInstanceData->serial, pooled);
}

// Sets the size of the instance array and empties it. The old array is freed but not the instances
// it pointed to, and all new slots are null.
KWAV_RESULT EventI::setNumInstances(uint32_t count)
{
    if (!mTemplateData)
        return KWAV_ERR_INCONSISTENT;
    if (count > EVENT_MAX_INSTANCES)
        count = EVENT_MAX_INSTANCES;
    if (mTemplateData->instances)
    {
        evFree(mTemplateData->instances, KWAV_HERE);
        mTemplateData->instances = nullptr;
    }
    // A simple event keeps the count but gets no array, as its instances live in the project's
    // pool. If the allocation fails, the old count stays with a null array, so walks must test the
    // array pointer too.
    if (!isSimple() && count > 0)
    {
        mTemplateData->instances = (EventI **)evCalloc(count * (unsigned int)sizeof(EventI *), KWAV_HERE);
        if (!mTemplateData->instances)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    mTemplateData->numInstances = count;
    return KWAV_OK;
}

// Compares pointers only. A null argument matches the first empty slot.
int EventI::getInstanceIndexOf(const EventI *instance) const
{
    if (!mTemplateData || !mTemplateData->instances)
        return -1;
    for (uint32_t i = 0; i < mTemplateData->numInstances; i++)
        if (mTemplateData->instances[i] == instance)
            return (int)i;
    return -1;
}

KWAV_RESULT EventI::removeInstance(EventI *instance)
{
    int index = getInstanceIndexOf(instance);
    if (index < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    // The slot is emptied, not closed up, so the other instances keep their indices. The instance
    // itself is not freed.
    mTemplateData->instances[index] = nullptr;
    return KWAV_OK;
}

uint32_t EventI::getNumSoundBanks() const
{
    const EventParentData *r = templateRecord();
    return r ? r->numSoundBanks : 0;
}

SoundBank **EventI::getSoundBanks() const
{
    const EventParentData *r = templateRecord();
    return r ? r->soundBanks : nullptr;
}

uint32_t **EventI::getSubsoundLists() const
{
    const EventParentData *r = templateRecord();
    return r ? r->subsoundLists : nullptr;
}

uint32_t *EventI::getStreamInstanceCounts() const
{
    const EventParentData *r = templateRecord();
    return r ? r->streamInstanceCounts : nullptr;
}

// The result is also the bank's bit number in the loaded and pending masks. The -1 for an unknown
// bank can be passed on to the mask methods, which reject it.
int EventI::getSoundBankIndex(const SoundBank *bank) const
{
    const EventParentData *r = templateRecord();
    if (!r || !r->soundBanks)
        return -1;
    for (uint32_t i = 0; i < r->numSoundBanks; i++)
        if (r->soundBanks[i] == bank)
            return (int)i;
    return -1;
}

/* The masks hold one bit per bank; the loaders keep an event at 32 banks. */
static bool bankIndexValid(int index, uint32_t count)
{
    // Shifting a 32-bit mask by 32 or more is undefined, so such an index is refused whatever the
    // count says.
    return index >= 0 && (uint32_t)index < count && index < 32;
}

// The loaded mask belongs to each event, while the number of banks comes from the template. The
// acquire load pairs with the workers' atomic updates.
bool EventI::isSoundBankLoaded(int index) const
{
    return bankIndexValid(index, getNumSoundBanks()) &&
           (__atomic_load_n(&mSoundBankLoadedMask, __ATOMIC_ACQUIRE) >> index & 1u);
}

void EventI::setSoundBankLoaded(int index, bool loaded)
{
    if (!bankIndexValid(index, getNumSoundBanks()))
        return;
    /* Load workers change the mask too: one atomic step each. */
    if (loaded)
        __atomic_fetch_or(&mSoundBankLoadedMask, 1u << index, __ATOMIC_ACQ_REL);
    else
        __atomic_fetch_and(&mSoundBankLoadedMask, ~(1u << index), __ATOMIC_ACQ_REL);
}

bool EventI::areAllSoundBanksLoaded() const
{
    uint32_t count = getNumSoundBanks();
    // Three banks give (1 << 3) - 1 = 7. 32 banks need their own case because the shift would be
    // undefined, and no banks give 0, so an event without banks counts as loaded.
    uint32_t all = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    return __atomic_load_n(&mSoundBankLoadedMask, __ATOMIC_ACQUIRE) == all;
}

// True if this event or an instance in its array has a bank loaded.
bool EventI::hasLoadedSoundBanks() const
{
    if (__atomic_load_n(&mSoundBankLoadedMask, __ATOMIC_ACQUIRE))
        return true;
    /* The instances of a pooled template live in its project's instance
     * pool; the group walks those itself. */
    if (!mTemplateData || !mTemplateData->instances)
        return false;
    for (uint32_t i = 0; i < mTemplateData->numInstances; i++)
    {
        EventI *instance = mTemplateData->instances[i];
        if (instance && __atomic_load_n(&instance->mSoundBankLoadedMask, __ATOMIC_ACQUIRE))
            return true;
    }
    return false;
}

// Pending loads are kept once, in the template record, so an event without one reports false for
// every index.
bool EventI::isSoundBankLoadPending(int index) const
{
    return mTemplateData && bankIndexValid(index, mTemplateData->numSoundBanks) &&
           (__atomic_load_n(&mTemplateData->pendingLoadMask, __ATOMIC_ACQUIRE) >> index & 1u);
}

void EventI::setSoundBankLoadPending(int index, bool pending)
{
    if (!mTemplateData || !bankIndexValid(index, mTemplateData->numSoundBanks))
        return;
    if (pending)
        __atomic_fetch_or(&mTemplateData->pendingLoadMask, 1u << index, __ATOMIC_ACQ_REL);
    else
        __atomic_fetch_and(&mTemplateData->pendingLoadMask, ~(1u << index), __ATOMIC_ACQ_REL);
}

bool EventI::hasSoundBankLoadsPending() const
{
    return mTemplateData && __atomic_load_n(&mTemplateData->pendingLoadMask, __ATOMIC_ACQUIRE) != 0;
}

// A template passes the time on to its instances and is not updated itself; an instance updates
// its parameters. The first failure ends the walk, and the instances after it miss this update.
KWAV_RESULT EventI::updateRecursive(unsigned int elapsedMs)
{
    if (mTemplateData)
    {
        for (uint32_t i = 0; mTemplateData->instances && i < mTemplateData->numInstances; i++)
        {
            EventI *instance = mTemplateData->instances[i];
            if (!instance)
                continue;
            KWAV_RESULT result = instance->updateRecursive(elapsedMs);
            if (result != KWAV_OK)
                return result;
        }
        return KWAV_OK;
    }
    return mImpl ? mImpl->updateParameters(elapsedMs) : KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT EventI::copyPropertiesFrom(const EventI &from)
{
    /* The records that may need allocating first, so a failure leaves the
     * rest as it was. */
    const EventPlacement &at = from.placement();
    // A placement is needed if this event already has one, whose old values must be replaced, or
    // if the source differs from the defaults. If neither holds, nothing is allocated.
    EventPlacement *placement = mPlacement || !at.isDefault() ? editPlacement() : nullptr;
    if ((mPlacement || !at.isDefault()) && !placement)
        return KWAV_ERR_OUT_OF_MEMORY;
    // If this fails, a placement added just above still holds the defaults, so the event reads as
    // it did before.
    KWAV_RESULT result = takeShapeFrom(from);
    if (result != KWAV_OK)
        return result;
    if (placement)
    {
        // The fields are copied singly, so the rest of the placement keeps what this event had.
        placement->position = at.position;
        placement->velocity = at.velocity;
        placement->userPosition = at.userPosition;
        placement->directOcclusion = at.directOcclusion;
        placement->reverbOcclusion = at.reverbOcclusion;
    }
    mBaseVolume = from.mBaseVolume;
    // The user volume is not inherited: each filled event starts at full volume again.
    mUserVolume = 1.0f;
    mPitch = from.mPitch;
    mRandomPitch = from.mRandomPitch;
    mPriority = from.mPriority;
    mMode = from.mMode;
    mPitchRandomization = from.mPitchRandomization;
    mVolumeRandomization = from.mVolumeRandomization;
    mStealPriority = from.mStealPriority;
    mFadeInTime = from.mFadeInTime;
    mFadeOutTime = from.mFadeOutTime;
    mCurrentSpawnIntensity = from.mCurrentSpawnIntensity;
    return KWAV_OK;
}

// Fills an instance from this template, for a new one or a reused one. Copying the properties
// comes first, so running out of memory there leaves the group, flags and parent untouched.
KWAV_RESULT EventI::initInstance(EventI *instance)
{
    if (!instance || !instance->mInstanceData)
        return KWAV_ERR_BAD_ARGUMENT;
    EventInstanceData *record = instance->mInstanceData;
    /* Pooled instances are filled again on every hand-out: the previous
     * owner's reverb records go, rather than leak. */
    instance->freeReverbSends();
    KWAV_RESULT result = instance->copyPropertiesFrom(*this);
    if (result != KWAV_OK)
        return result;
    instance->mGroup = mGroup;
    // The serial starts again at 0 on every fill, so a caller that needs the old one has to save
    // it first.
    record->serial = 0;
    instance->mStartClock = instance->mLastClock = instance->mPlayPosition = 0;
    // Takes over the template's flags except the four bits of 0x17000: 0x17001 becomes 0x1.
    instance->mFlags = mFlags & ~0x17000u;
    instance->mDefinitionFlags = mDefinitionFlags;
    instance->mCategory = mCategory;
    /* The template's callback, which the host set for all its instances. */
    if (getCallback() || getCallbackUserData() || instance->mHost)
    {
        // An instance that already has a host record is written even if the template has no
        // callback, otherwise the previous owner's callback would stay.
        EventHostData *host = instance->editHost();
        if (!host)
            return KWAV_ERR_OUT_OF_MEMORY;
        host->callback = getCallback();
        host->callbackUserData = getCallbackUserData();
    }
    // Only an instance that is not simple loses its channel group; a simple one keeps it across
    // the refill.
    if (!isSimple())
        record->channelGroup = nullptr;
    instance->getPlayingNode()->initNode();
    instance->getPlayingNode()->setData(instance);
    record->parent = this;
    instance->mFadeRemaining = 0;
    // Comes last, so the implementation sees an instance with its properties, category and parent
    // in place. Its result decides whether the fill succeeded.
    return mImpl ? mImpl->reinitInstance(instance) : KWAV_ERR_INCONSISTENT;
}

} // namespace KWAV
