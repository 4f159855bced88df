/* EventI: the one event class, as template and as instance.
 *
 * Every event of a loaded project exists once as a template, which owns the
 * definition data (name, GUID, bank table, instance array); what plays is an
 * instance, an EventI that points back to its template and carries the
 * playing state. Which one an object is follows only from which of its two
 * records it owns. The host never holds an EventI address, only the handle
 * stored in it. */
#ifndef KWAV_EVENTI_H
#define KWAV_EVENTI_H

#include "system/kwav_eventbase.h"
#include "kwav_event.hpp"

#include <stdint.h>

namespace KWAV
{

class ChannelGroup;
class EventCategoryI;
class EventGroupI;
class EventI;
class EventImpl;
class EventMemPool;
class EventParameterI;
class EventProjectI;
class EventSound;
class Channel;
struct SoundDefProperties;
class MemoryTracker;
class SoundBank;

/* State and behaviour flags of an event (EventI::getFlags). */
enum
{
    KWAV_EVENTFLAG_INCALLBACK            = 0x00000001,
    KWAV_EVENTFLAG_SPEAKERLEVELS_CUSTOM  = 0x00000004,
    KWAV_EVENTFLAG_SURROUND_PAN          = 0x00000008,
    KWAV_EVENTFLAG_REAPPLY_CONE          = 0x00000010,
    KWAV_EVENTFLAG_NOT_READY             = 0x00000020,
    KWAV_EVENTFLAG_STEAL_OLDEST          = 0x00000100,
    KWAV_EVENTFLAG_STEAL_NEWEST          = 0x00000200,
    KWAV_EVENTFLAG_STEAL_QUIETEST        = 0x00000400,
    KWAV_EVENTFLAG_JUST_FAIL             = 0x00000800,
    KWAV_EVENTFLAG_PLAYING               = 0x00001000,
    KWAV_EVENTFLAG_PAUSED                = 0x00002000,
    KWAV_EVENTFLAG_MUTED                 = 0x00004000,
    KWAV_EVENTFLAG_SOFTWARE              = 0x00008000,
    KWAV_EVENTFLAG_SCHEDULED_STARTS      = 0x00020000,
    KWAV_EVENTFLAG_SOUNDS_ACTIVE         = 0x00040000,
    KWAV_EVENTFLAG_ONESHOT               = 0x00080000,
    KWAV_EVENTFLAG_FADING_OUT            = 0x00100000,
    KWAV_EVENTFLAG_FADING_IN             = 0x00200000,
    KWAV_EVENTFLAG_HOST_CHANNEL_GROUP    = 0x00400000,
    KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST = 0x00800000,
    KWAV_EVENTFLAG_PARAMETER_ENDED       = 0x01000000,
    KWAV_EVENTFLAG_RELEASING             = 0x02000000,
    KWAV_EVENTFLAG_POSITION_CHANGED      = 0x04000000,
    KWAV_EVENTFLAG_STOPSELF              = 0x10000000,
    KWAV_EVENTFLAG_PITCHUNITS_MASK       = 0xC0000000u
};

/* Definition flags of an event (EventI::getDefinitionFlags, 16 bits). */
enum
{
    KWAV_EVENTDEF_COMPLEX                = 0x0008,
    KWAV_EVENTDEF_SIMPLE                 = 0x0010,
    KWAV_EVENTDEF_POOLED                 = 0x0020,
    KWAV_EVENTDEF_FROM_POOL              = 0x0040,
    KWAV_EVENTDEF_POOL_IN_USE            = 0x0080,
    KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB  = 0x2000,
    KWAV_EVENTDEF_KIND_MASK              = 0x0018
};

/* Largest instance array of a template; the handle's instance field needs
 * one more value to name the template itself. */
static const unsigned int EVENT_MAX_INSTANCES = 127;

/* The properties that shape how an event's sounds are placed and sent
 * (distances, cone, Doppler, spread, speaker levels, reverb levels, spawn
 * intensity, position randomisation, distance filter). An instance takes
 * them from its template and rarely changes them: while they are the
 * defaults it holds no copy (EventI::shape reads the defaults), and its own
 * copy is made on the first write or when its template's differ. */
struct EventShape
{
    float minDistance;
    float maxDistance;
    float coneInsideAngle;
    float coneOutsideAngle;
    float coneOutsideVolume;
    float dopplerScale;
    float speakerSpread;
    float panLevel3D;
    float distanceFilterCenterFreq;
    float reverbDryLevel;
    float reverbWetLevel;
    float spawnIntensity;
    float spawnIntensityRandomization;
    float speakerLevels[8];
    uint32_t positionRandomizationMin;
    uint32_t positionRandomizationMax;
    uint8_t distanceFilter;

    static const EventShape &defaults() { return sDefaults; }
    bool isDefault() const;

private:
    static const EventShape sDefaults;
};

/* Where an event is and how it is occluded: its position (the host's
 * plus the random offset), velocity, orientation, the host's position, the
 * random offset and the occlusion levels. A 2D event keeps the defaults
 * and holds no record (EventI::placement reads the defaults); the record is
 * made on the first write. */
struct EventPlacement
{
    KWAV_VECTOR position;
    KWAV_VECTOR velocity;
    KWAV_VECTOR orientation;
    KWAV_VECTOR userPosition;
    KWAV_VECTOR positionOffset;
    float directOcclusion;
    float reverbOcclusion;

    static const EventPlacement &defaults() { return sDefaults; }
    bool isDefault() const;

private:
    static const EventPlacement sDefaults;
};

/* What a host hangs on an event: its callback and the callback's data,
 * its user data, the DSP clock it asked the start for, the start's time
 * offset and its reverb sends. An event the host
 * gave none of these holds no record; once made, the record stays until
 * the event goes (a callback may clear it from inside itself). */
struct EventHostData
{
    KWAV_EVENT_CALLBACK callback;
    void *callbackUserData;
    void *userData;
    uint64_t scheduledStartClock;
    /* Seconds into its sounds the next start begins. */
    float timeOffset;
    /* The sends to the four reverb instances the host set, or null. */
    KWAV_REVERB_CHANNELPROPERTIES *reverbSends;
};

/* The template record. */
struct EventParentData
{
    uint32_t numInstances;
    EventI **instances;
    uint32_t lastInstanceIndex;
    uint32_t systemIndex;
    uint32_t projectIndex;
    KWAV_GUID *guid;
    char *name;
    uint32_t numSoundBanks;
    SoundBank **soundBanks;
    void **soundBankKeys;
    uint32_t *streamInstanceCounts;
    uint32_t **subsoundLists;
    uint32_t pendingLoadMask;
    uint32_t soundBankBlockSize;
    uint32_t numUserSoundNames;
    char **userSoundNames;
    uint32_t instanceMemorySize;
    /* The string-table index of the name, kept until the lookup pass of a
     * chunked load resolves it. */
    uint32_t nameIndex;
    /* The file version of the event's body, for binding its sound
     * definitions once the whole project is read. */
    uint32_t bodyVersion;
    /* The template's own shaping properties (EventI::shape). */
    EventShape shape;
    /* The template's place in its category's event list (instances are
     * not listed there, so they carry no node). */
    LinkedListNode categoryNode;
};

/* The instance record. */
struct EventInstanceData
{
    EventI *parent;
    uint32_t serial;
    uint32_t lastUpdateTime;
    ChannelGroup *channelGroup;
    EventMemPool *memPool;
};

class EventI : public LinkedListNode
{
public:
    EventI();
    ~EventI() override {}

    /* Defaults of every field; clears the attached records. Never fails. */
    KWAV_RESULT init();

    /* Role and records. */
    bool isTemplate() const { return mTemplateData != nullptr; }
    bool isInstance() const { return mInstanceData != nullptr; }
    bool isSimple() const { return (mDefinitionFlags & KWAV_EVENTDEF_POOLED) != 0; }
    EventParentData *getTemplateData() const { return mTemplateData; }
    void setTemplateData(EventParentData *data) { mTemplateData = data; }
    EventInstanceData *getInstanceData() const { return mInstanceData; }
    void setInstanceData(EventInstanceData *data) { mInstanceData = data; }
    EventImpl *getEventImpl() const { return mImpl; }
    void setEventImpl(EventImpl *impl) { mImpl = impl; }
    EventI *getTemplate() const { return mInstanceData ? mInstanceData->parent : nullptr; }
    /* An instance joins its project's playing list by its own list node
     * (a template's links it into its group; an instance is in no group
     * list). */
    LinkedListNode *getPlayingNode() { return this; }

    /* Identity, read through the template when this is an instance. */
    const char *getName() const;
    void setName(char *name);
    const KWAV_GUID *getGUID() const;
    uint32_t getEventTableIndex() const;
    void setEventTableIndex(uint32_t index);
    uint32_t getProjectIndex() const;
    void setProjectID(uint32_t index);
    uint32_t getInstanceMemorySize() const;
    void setInstanceMemorySize(uint32_t bytes);
    EventGroupI *getEventGroupI() const { return mGroup; }
    void setEventGroupI(EventGroupI *group) { mGroup = group; }
    EventCategoryI *getEventCategoryI() const { return mCategory; }
    LinkedListNode *getCategoryNode() { return mTemplateData ? &mTemplateData->categoryNode : nullptr; }

    /* Handles and serials. */
    uint32_t getHandle() const { return mHandle; }
    void setHandle(uint32_t handle) { mHandle = handle; }
    uint32_t getSerial() const { return mInstanceData ? mInstanceData->serial : 0; }
    void incrementSerial(bool pooled);

    /* Instance array of a template (pooled simple events have none). */
    // Inline: every lookup and hand-out walks them.
    uint32_t getNumInstances() const { return mTemplateData ? mTemplateData->numInstances : 0; }
    EventI **getInstances() const { return mTemplateData ? mTemplateData->instances : nullptr; }
    KWAV_RESULT setNumInstances(uint32_t count);
    int getInstanceIndexOf(const EventI *instance) const;
    KWAV_RESULT removeInstance(EventI *instance);
    uint32_t getLastInstanceIndex() const { return mTemplateData ? mTemplateData->lastInstanceIndex : 0; }
    void setLastInstanceIndex(uint32_t index)
    {
        if (mTemplateData)
            mTemplateData->lastInstanceIndex = index;
    }

    /* Per-bank load bits. */
    uint32_t getNumSoundBanks() const;
    SoundBank **getSoundBanks() const;
    uint32_t **getSubsoundLists() const;
    uint32_t *getStreamInstanceCounts() const;
    int getSoundBankIndex(const SoundBank *bank) const;
    bool isSoundBankLoaded(int index) const;
    void setSoundBankLoaded(int index, bool loaded);
    bool areAllSoundBanksLoaded() const;
    bool hasLoadedSoundBanks() const;
    bool isSoundBankLoadPending(int index) const;
    void setSoundBankLoadPending(int index, bool pending);
    bool hasSoundBankLoadsPending() const;
    /* Whether a streamed bank of the template is not yet opened for this
     * event, i.e. whether creating stream instances has anything to open. */
    bool hasStreamBankToOpen() const;

    /* Plain fields. */
    uint32_t getFlags() const { return mFlags; }
    void setFlags(uint32_t flags) { mFlags = flags; }
    uint16_t getDefinitionFlags() const { return mDefinitionFlags; }
    void setDefinitionFlags(uint16_t flags) { mDefinitionFlags = flags; }
    int getStealPriority() const { return mStealPriority; }
    void setStealPriority(int priority) { mStealPriority = priority; }
    uint64_t getStartClock() const { return mStartClock; }
    void setLastClock(uint64_t clock) { mLastClock = clock; }
    /* Load workers write the error code: single-word atomic stores. */
    uint32_t getErrorCode() const { return __atomic_load_n(&mErrorCode, __ATOMIC_ACQUIRE); }
    void setErrorCode(uint32_t code) { __atomic_store_n(&mErrorCode, code, __ATOMIC_RELEASE); }
    KWAV_EVENT_CALLBACK getCallback() const { return mHost ? mHost->callback : nullptr; }
    void *getCallbackUserData() const { return mHost ? mHost->callbackUserData : nullptr; }
    void *getHostUserData() const { return mHost ? mHost->userData : nullptr; }
    uint64_t getScheduledStartClock() const { return mHost ? mHost->scheduledStartClock : 0; }
    /* The host record a write changes, made on the first write (zeroed);
     * null when it cannot be allocated. */
    EventHostData *editHost();
    void releaseHost();
    /* The host's part goes, the record stays (for the next owner). */
    void clearHost();
    KWAV_REVERB_CHANNELPROPERTIES *reverbSends() const { return mHost ? mHost->reverbSends : nullptr; }
    void freeReverbSends();
    /* Frees the shaping copy, the placement and the host record. */
    void releaseSideRecords()
    {
        releaseShape();
        releasePlacement();
        releaseHost();
    }
    ChannelGroup *getChannelGroupInternal() const { return mInstanceData ? mInstanceData->channelGroup : nullptr; }
    EventMemPool *getInstancePool() const { return mInstanceData ? mInstanceData->memPool : nullptr; }
    void setInstancePool(EventMemPool *pool) { if (mInstanceData) mInstanceData->memPool = pool; }
    int16_t getFadeRemaining() const { return mInstanceData ? mFadeRemaining : 0; }
    float getBaseVolume() const { return mBaseVolume; }
    void setBaseVolume(float volume) { mBaseVolume = volume; }
    float getTimeOffset() const { return mHost ? mHost->timeOffset : 0.0f; }
    int getPriority() const { return mPriority; }

    /* The shaping properties: the template's embedded record, an
     * instance's own copy, else the defaults. */
    const EventShape &shape() const { return mShape ? *mShape : EventShape::defaults(); }
    /* The record a write changes, made on the first write (from the
     * defaults); null when an instance's copy cannot be allocated. */
    EventShape *editShape();
    /* An instance's shaping properties become its template's; 43 when the
     * copy they need cannot be allocated (the instance keeps its own). */
    KWAV_RESULT takeShapeFrom(const EventI &from);
    bool ownsShape() const { return mShape && (!mTemplateData || mShape != &mTemplateData->shape); }
    void releaseShape();
    /* The placement: the event's record, else the defaults. */
    const EventPlacement &placement() const { return mPlacement ? *mPlacement : EventPlacement::defaults(); }
    /* The record a write changes, made on the first write (from the
     * defaults); null when it cannot be allocated. */
    EventPlacement *editPlacement();
    bool hasPlacement() const { return mPlacement != nullptr; }
    void releasePlacement();

    /* Raises the event's callback with its handle; flag INCALLBACK is set
     * while it runs. */
    KWAV_RESULT callEventCallback(KWAV_EVENT_CALLBACKTYPE type, void *param1, void *param2);

    /* The frame's step of one playing instance (a template steps each of its
     * instances): the implementation advances the parameters, then the rest
     * of the event. */
    KWAV_RESULT updateRecursive(unsigned int elapsedMs);

    /* Fills a new instance from this template (fields, records, then the
     * implementation's own step). */
    KWAV_RESULT initInstance(EventI *instance);

    /* Whether the event's name equals a name ignoring case, with hash the
     * nameHashNoCase of that name: a path lookup rejects most templates of a
     * large group by the hash alone. */
    bool matchesName(const char *name, uint32_t hash)
    {
        if (mNameHashValid && mNameHash != hash)
            return false;
        return matchesNameFully(name, hash);
    }
    bool matchesNameFully(const char *name, uint32_t hash);
    static uint32_t nameHashNoCase(const char *name);
    /* Whole milliseconds of the start clock, which the stealing rules compare. */
    uint32_t getStartMs() const { return (uint32_t)(mStartClock >> 32); }
    void setStartClock(uint64_t clock) { mStartClock = clock; }

    /* Life cycle (kwav_eventi_play.cpp). start: 84 on a template; readies
     * the channel group, joins the project's playing list, fires STARTING
     * and runs the first update. stop: stopInternal (immediate, with the
     * stopped callback). */
    KWAV_RESULT start();
    KWAV_RESULT stop(bool immediate);
    KWAV_RESULT stopInternal(bool immediate, bool fireCallback);
    /* The per-instance step: fades, play clock, then the implementation. */
    KWAV_RESULT update();
    /* The same with the DSP clock in ms already read (null: read it). */
    KWAV_RESULT updateAt(const uint64_t *clockMs);
    KWAV_RESULT updateFade(unsigned int deltaMs);
    KWAV_RESULT updatePlayPosition(const uint64_t *clockMs = nullptr);
    /* The play clock's advance without the pause test: what a category
     * banks for its events as it pauses them (its count is up by then). */
    KWAV_RESULT bankPlayPosition(const uint64_t *clockMs = nullptr);
    float getFadeLevel() const;
    KWAV_RESULT getDSPClockMs(uint64_t *clock);
    KWAV_RESULT hasRelativeVelocity(int *relative);
    bool isEffectivelyPaused() const;
    KWAV_RESULT createChannelGroup();
    KWAV_RESULT connectChannelGroup();
    KWAV_RESULT releaseChannelGroup();
    /* A simple event in its neutral state (volume 1, no pitch, no fades,
     * randomisation, occlusion, pause or mute, no host-visible group) plays
     * its channels straight into its category's group and holds no group of
     * its own; anything else, and every complex event, needs one. */
    bool needsOwnChannelGroup() const;
    /* Makes the event's own group when it has none; on a playing event the
     * new group is hung under the category with the event's settings and
     * the playing channels move into it. */
    KWAV_RESULT ensureChannelGroup();
    /* ensureChannelGroup for a playing event only: an idle one gets its
     * group at start, where needsOwnChannelGroup says so. */
    KWAV_RESULT ensureChannelGroupWhilePlaying();
    /* The same when the event now needs its own group (idle: nothing). */
    KWAV_RESULT ensureNeededChannelGroupWhilePlaying();
    /* The group the event's channels play in: its own, else its
     * category's. */
    ChannelGroup *getRoutingChannelGroup();
    /* Puts one sound of the event on a paused low-level channel with every
     * setting of the event; the implementation unpauses it when due. */
    KWAV_RESULT playSound(EventSound *sound, unsigned int deltaMs, bool *nothingToPlay);
    KWAV_RESULT loadSoundForPlay(EventSound *sound, bool *software, bool *nothingToPlay);
    KWAV_RESULT apply3DToChannel(Channel *channel, EventSound *sound, SoundDefProperties *properties);
    KWAV_RESULT applyReverbSends(Channel *channel, EventSound *sound);
    /* Installed on every channel the event starts; reaches the event only
     * through the handle stored as the channel's user data. */
    static KWAV_RESULT channelCallback(KWAV_CHANNEL *channel, KWAV_CHANNEL_CALLBACKTYPE type, void *data1,
                                       void *data2);

    /* Operations and callbacks. */
    KWAV_RESULT setCallback(KWAV_EVENT_CALLBACK callback, void *userdata);
    KWAV_RESULT getState(unsigned int *state);
    /* getState's result and its playing bit, without the work of the other
     * bits for an idle instance that holds no sound (the hand-out asks this
     * of every candidate). */
    KWAV_RESULT getPlayingState(bool *playing);
    KWAV_RESULT getCategory(EventCategory **category);
    KWAV_RESULT getParentGroup(EventGroup **group);
    KWAV_RESULT getChannelGroup(ChannelGroup **group);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    KWAV_RESULT setPaused(bool paused);
    KWAV_RESULT getPaused(bool *paused);
    KWAV_RESULT setMute(bool mute);
    KWAV_RESULT getMute(bool *mute);
    KWAV_RESULT getParameter(const char *name, EventParameter **parameter);
    KWAV_RESULT getParameterByIndex(int index, EventParameter **parameter);
    KWAV_RESULT getNumParameters(int *count);
    KWAV_RESULT getNumInstancesPlaying(int *count);
    int getNumInstancesInUse();
    KWAV_RESULT getProject(EventProjectI **project);
    KWAV_RESULT getInfo(int *index, char **name, KWAV_EVENT_INFO *info);
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int eventMemorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *details);
    /* Memory accounting: the event once per pass (a null tracker starts a
     * pass), its records, arrays, name and bank block, its channel group
     * and its implementation. */
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    /* The public release: pooled simple events only (90 otherwise), 85
     * from inside the event's own callback. */
    KWAV_RESULT releaseSimpleEvent(bool freeData, bool wait);

    /* Volume, pitch and randomisation. */
    KWAV_RESULT setVolume(float volume);
    KWAV_RESULT getVolume(float *volume);
    KWAV_RESULT setVolumeRandomization(float randomization);
    KWAV_RESULT getVolumeRandomization(float *randomization);
    KWAV_RESULT setPitch(float pitch, KWAV_EVENT_PITCHUNITS units);
    KWAV_RESULT getPitch(float *pitch, KWAV_EVENT_PITCHUNITS units);
    KWAV_RESULT setPitchRandomization(float randomization);
    KWAV_RESULT getPitchRandomization(float *randomization);
    KWAV_RESULT setVolumeInternal(float volume, bool allInstances);
    KWAV_RESULT setPitchInternal(float pitch, bool allInstances, KWAV_EVENT_PITCHUNITS units);
    KWAV_RESULT getPitchRandomizationInUnits(float *out, KWAV_EVENT_PITCHUNITS units);
    float getRandomPitchOffset();
    float getRandomSpawnIntensity();

    /* 3D and audibility. */
    KWAV_RESULT set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity,
                                const KWAV_VECTOR *orientation);
    KWAV_RESULT get3DAttributes(KWAV_VECTOR *position, KWAV_VECTOR *velocity, KWAV_VECTOR *orientation);
    KWAV_RESULT set3DOcclusion(float direct, float reverb);
    KWAV_RESULT get3DOcclusion(float *direct, float *reverb);
    KWAV_RESULT set3DOcclusionInternal(float direct, float reverb, bool force);
    KWAV_RESULT setReverbProperties(const KWAV_REVERB_CHANNELPROPERTIES *properties);
    KWAV_RESULT getReverbProperties(KWAV_REVERB_CHANNELPROPERTIES *properties);
    /* A new random position offset (none without position randomisation);
     * 43 when the placement record cannot be made. */
    KWAV_RESULT randomizePosition();
    uint32_t getRolloffBits() const { return mMode & 0x4700000u; }
    void setRolloffBits(uint32_t bits) { mMode = (mMode & ~0x4700000u) | (bits & 0x4700000u); }
    KWAV_RESULT getAudibility(float *audibility);
    KWAV_RESULT getChannelAudibility(float *audibility);
    float getRolloffAttenuation(float distance) const;
    float getScaledRolloffDistance(float distance) const;
    KWAV_RESULT calculate3DAudibility(float *attenuation);
    /* The template-wide write of flag bits (the behaviour, one-shot and
     * effects properties): the file and behaviour bits of flags replace
     * those of each event written, definition bits are OR-ed in; with
     * allInstances the template and its instance array (not the pool). */
    KWAV_RESULT setFlagsInternal(uint32_t flags, uint16_t definitionFlags, bool allInstances);
    /* Properties (kwav_eventi_properties.cpp): 53 built-in ones by index,
     * the implementation's user properties from index 53 on, by index and
     * by name. With thisInstanceOnly false a read comes from the template
     * and a write reaches the template and every instance. */
    KWAV_RESULT getProperty(const char *name, void *value, bool thisInstanceOnly);
    KWAV_RESULT getPropertyByIndex(int index, void *value, bool thisInstanceOnly);
    KWAV_RESULT setProperty(const char *name, void *value, bool thisInstanceOnly);
    KWAV_RESULT setPropertyByIndex(int index, void *value, bool thisInstanceOnly);
    KWAV_RESULT getNumProperties(int *count);
    KWAV_RESULT getPropertyInfo(int *index, char **name, KWAV_EVENTPROPERTY_TYPE *type);
    /* The setters a property write reaches: store on this event and apply
     * to what plays, or with allInstances store on the template and walk
     * its instances (pooled ones from the project's pool). */
    KWAV_RESULT setVolumeRandomizationInternal(float randomization, bool allInstances);
    KWAV_RESULT setPitchRandomizationInternal(float randomization, bool allInstances, KWAV_EVENT_PITCHUNITS units);
    KWAV_RESULT setPriorityInternal(int priority, bool allInstances);
    KWAV_RESULT setStealPriorityInternal(int priority, bool allInstances);
    KWAV_RESULT setModeInternal(uint32_t mode, bool allInstances);
    KWAV_RESULT set3DMinMaxDistanceInternal(float minimum, float maximum, bool allInstances);
    KWAV_RESULT set3DConeSettingsInternal(float insideAngle, float outsideAngle, float outsideVolume,
                                          bool allInstances);
    KWAV_RESULT set3DDopplerLevelInternal(float level, bool allInstances);
    KWAV_RESULT set3DSpreadInternal(float degrees, bool allInstances);
    KWAV_RESULT set3DPanLevelInternal(float level, bool allInstances);
    KWAV_RESULT setSpeakerLevelsInternal(const float levels[8], bool allInstances);
    KWAV_RESULT setReverbWetLevelInternal(float db, bool allInstances);
    KWAV_RESULT setReverbDryLevelInternal(float db, bool allInstances);
    KWAV_RESULT setFadeInOutInternal(int16_t fadeIn, int16_t fadeOut, bool allInstances);
    KWAV_RESULT setTimeOffsetInternal(float seconds, bool allInstances);
    KWAV_RESULT setSpawnIntensityInternal(float intensity, bool allInstances);
    KWAV_RESULT setSpawnIntensityRandomizationInternal(float randomization, bool allInstances);
    KWAV_RESULT setPositionRandomizationMinInternal(uint32_t minimum, bool allInstances);
    KWAV_RESULT setPositionRandomizationMaxInternal(uint32_t maximum, bool allInstances);
    KWAV_RESULT setAutoDistanceFilteringInternal(bool enabled, bool allInstances);
    KWAV_RESULT setDistanceFilterCenterFreqInternal(float hz, bool allInstances);
    KWAV_RESULT setIgnoredPropertyInternal(int value, bool allInstances);
    /* Gives back the stream instances of the loaded stream banks. */
    KWAV_RESULT releaseStreamInstances(bool force);
    /* Before a hand-out: the template's properties again, the pool bits
     * 0x40 and 0x80 kept, callback and user data cleared, a new position
     * offset, the parameters reset. */
    KWAV_RESULT resetFromTemplate();
    KWAV_RESULT collectSoundBanks();
    KWAV_RESULT createStreamInstances(unsigned int mode);
    /* Joins a category: sets it and links the category node into its event
     * list. */
    void setCategory(EventCategoryI *category);
    /* Releases the event's records, implementation and name; unlinks it
     * from its category and group. With freeSelf the object goes too. */
    KWAV_RESULT release(EventMemPool *pool, bool forceStreams, bool freeSelf);

private:
    EventI(const EventI &);
    EventI &operator=(const EventI &);

    const EventParentData *templateRecord() const;
    /* The properties an instance takes from its template. */
    KWAV_RESULT copyPropertiesFrom(const EventI &from);

public:
    /* The group record reader and the playback code set the properties
     * directly. */
    uint8_t mMemoryTracked;
    /* The case-folded hash of the name, computed by the first lookup after
     * setName; it sits beside the list node that a lookup walks. */
    bool mNameHashValid;
    uint32_t mNameHash;
    uint32_t mHandle;
    uint32_t mFlags;
    /* Pointers, then the 64-bit clocks, the 32-bit values and the 16-bit
     * ones: grouped by size so that no padding falls between them. */
    EventGroupI *mGroup;
    EventCategoryI *mCategory;
    EventParentData *mTemplateData;
    EventInstanceData *mInstanceData;
    EventImpl *mImpl;
    EventShape *mShape;
    EventPlacement *mPlacement;
    EventHostData *mHost;
    uint64_t mStartClock;
    uint64_t mLastClock;
    uint64_t mPlayPosition;
    float mBaseVolume;
    float mUserVolume;
    float mPitch;
    float mRandomPitch;
    int32_t mPriority;
    uint32_t mMode;
    uint32_t mSoundBankLoadedMask;
    uint32_t mErrorCode;
    float mPitchRandomization;
    float mVolumeRandomization;
    int32_t mStealPriority;
    float mCurrentSpawnIntensity;
    uint16_t mDefinitionFlags;
    int16_t mFadeInTime;
    int16_t mFadeOutTime;
    /* Milliseconds of the fade an instance is in (its 16-bit neighbours
     * leave room for it). */
    int16_t mFadeRemaining;
};

/* Decibels to the low-level library's millibels: -10000 at -60 dB and
 * below (NaN too), else rounded half away from zero. */
int decibelsToMillibels(float db);
/* Levels 0, reverb instance 0, no connection point. */
void initReverbChannelProperties(KWAV_REVERB_CHANNELPROPERTIES *record);
/* 35 for NaN, infinities and denormals; zeros of both signs pass. */
KWAV_RESULT checkFloatValid(float value);

} // namespace KWAV

#endif
