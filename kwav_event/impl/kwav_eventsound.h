/* EventSound and EventSoundDef: one sound of an event and its shared
 * property record.
 *
 * A sound binds a property record (which sound definition it plays, its
 * volume, loop count, frequency offset, fades) to the low-level objects that
 * make it audible: the chosen wave entry's Sound (a bank subsound, a stream
 * instance, a host sound) or an oscillator DSP, and the Channel it plays on.
 * A one-shot sound plays through spawned copies of itself, listed under it;
 * a chained sound starts exactly where the previous one ends, by a start
 * delay on the DSP clock. The record is shared by reference count between a
 * template's sound, every instance's copy and every spawned copy. */
#ifndef KWAV_EVENTSOUND_H
#define KWAV_EVENTSOUND_H

#include "system/kwav_eventbase.h"
#include "kwav_event.h"
#include "load/kwav_lookupref.h"
#include "banks/kwav_sounddef.h"

#include <stdint.h>

namespace KWAV
{

class Channel;
class DSP;
class EventI;
class EventLayer;
class EventMemPool;
class File;
class MemoryTracker;
class Sound;

/* Memory type of sounds and their property records. */
static const unsigned int EVENT_MEMTYPE_SOUND = 0x80000;

/* Flags of an EventSound. */
enum
{
    EVENTSOUND_IN_USE        = 0x001, /* a spawned copy that was started and not yet freed */
    EVENTSOUND_LOOPING       = 0x002,
    EVENTSOUND_ONESHOT       = 0x004,
    EVENTSOUND_STARTED       = 0x008,
    EVENTSOUND_PLAYOUT_LOOP  = 0x010,
    EVENTSOUND_CHAINED       = 0x020,
    EVENTSOUND_PLAYED        = 0x080,
    EVENTSOUND_TRIGGERED     = 0x100,
    EVENTSOUND_RECHAIN       = 0x200,
    EVENTSOUND_FIRST_PLAY    = 0x400,
    EVENTSOUND_JUST_STARTED  = 0x800,
    EVENTSOUND_RUNNING       = 0x1000, /* the cached channel was seen unpaused (channels are only paused to start) */
    EVENTSOUND_NEW_CHANNEL   = 0x2000, /* the channel is new: the value cache below is not its yet */
    EVENTSOUND_MEMORY_SAMPLE = 0x4000  /* the last load found a sample of a bank in memory */
};

/* The channel value cache: -666 is an empty entry, 666 forces a resend. */
static const float EVENTSOUND_CACHE_EMPTY = -666.0f;
static const float EVENTSOUND_CACHE_RESEND = 666.0f;
static const uint32_t EVENTSOUND_NO_STOPTIME = 0xFFFFFFFFu;

class EventSoundDef
{
public:
    EventSoundDef() { init(); }
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* Every field to its default (volume 1, loop count -1, fade curves 2). */
    void init();
    /* Frees the name, then the record through the pool it came from. */
    KWAV_RESULT release(EventMemPool *pool);
    SoundDef *getSoundDef() const { return m_sounddef.get(); }

    uint8_t m_counted;
    uint32_t m_refcount;
    /* Until binding: the definition's name (files before 0x270000, owned
     * here) or its list index; after: the definition. */
    LookupRefT<SoundDef> m_sounddef;
    char *m_sounddefname;
    char *m_name;
    float m_start;
    float m_length;
    float m_volume;
    float m_fadein;
    float m_fadeout;
    float m_autopitchreference;
    float m_autopitchatzero;
    float m_frequencyoffset;
    int32_t m_loopcount;
    uint32_t m_flags;
    /* Set once the definition reference is resolved. */
    bool m_bound = false;

    virtual ~EventSoundDef() {}
};

class EventSound : public LinkedListNode
{
public:
    EventSound();
    ~EventSound() override {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* A new sound from the pool (kind 5), constructed and bound to the
     * record (whose reference count it takes). */
    static KWAV_RESULT create(EventMemPool *pool, EventSoundDef *def, EventSound **sound);

    KWAV_RESULT init(EventSoundDef *def);
    KWAV_RESULT release(EventMemPool *pool, bool dropRecord);
    KWAV_RESULT createSpawnedSounds(EventMemPool *pool);
    KWAV_RESULT initShuffleOrder();
    void shuffleOrder();
    /* One sound record of the project file into this sound and its record. */
    KWAV_RESULT read(File *file, unsigned int version);

    KWAV_RESULT load(unsigned int mode, bool *nothingToPlay);
    /* The loop count for the next play of the loaded sound. */
    KWAV_RESULT setLoopCountForPlay(int count);
    KWAV_RESULT selectEntryByCallback(int *index);
    KWAV_RESULT freeSound();
    KWAV_RESULT stopSound(bool immediate);

    EventSound *getRoot();
    /* The sound whose choice this one plays: its parent, else itself. */
    EventSound *getChooser() { return m_parent ? m_parent : this; }
    SoundDef *getSoundDef() const { return m_def ? m_def->getSoundDef() : nullptr; }
    SoundDefProperties *getProperties() const;
    bool isChained() const { return (m_flags & EVENTSOUND_CHAINED) != 0; }
    bool isOneShot() const { return (m_flags & (EVENTSOUND_LOOPING | EVENTSOUND_PLAYOUT_LOOP)) == 0; }
    bool isAnyStarted();
    bool endsByItself() const;
    bool needsScheduledStart() const;
    KWAV_RESULT isLooping(bool *looping);
    KWAV_RESULT getStartClock(uint64_t *clock);
    KWAV_RESULT getEndClock(uint64_t *clock);
    KWAV_RESULT getEarliestStart(EventSound **sound);
    KWAV_RESULT getLatestEnd(uint64_t *clock, EventSound **sound);
    void markRechain();
    KWAV_RESULT rechain();
    KWAV_RESULT rechainAll();
    void replacePrevious(EventSound *oldSound, EventSound *newSound);
    /* Spawned copies (EventSound nodes). */
    LinkedListNode *getSpawnedHead() { return &m_spawnedsounds; }

    /* Channel settings, applied to the sound and each copy with a channel. */
    KWAV_RESULT setChannelMode(unsigned int mode);
    KWAV_RESULT set3DMinMaxDistance(float minDistance, float maxDistance);
    KWAV_RESULT set3DConeSettings(float inside, float outside, float outsideVolume);
    KWAV_RESULT set3DDopplerLevel(float level);
    KWAV_RESULT setReverbWetLevel(float db);
    KWAV_RESULT setReverbDryLevel(float db);
    KWAV_RESULT set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity,
                                const KWAV_VECTOR *orientation);

    /* Fields grouped by size so that no padding falls between them. */
    uint8_t m_counted;
    bool m_loadpending;
    int16_t m_entryindex;
    int16_t m_lastentryindex;
    int16_t m_activespawns;
    EventSoundDef *m_def;
    EventLayer *m_layer;
    EventSound *m_previous;
    EventI *m_event;
    Sound *m_sound;
    DSP *m_dsp;
    Channel *m_channel;
    EventSound *m_parent;
    /* Set while the sound holds a stream instance of a bank. */
    SoundBank *m_streambank;
    /* The definition's chooser reads and writes the per-sound positions
     * (sequence position, shuffle order and position) here. */
    SoundDefPlayState m_playstate;
    LinkedListNode m_spawnedsounds;
    uint32_t m_flags;
    float m_spawntime;
    float m_randomvolume;
    float m_randompitch;
    KWAV_VECTOR m_positionoffset;
    float m_lastvolume;
    float m_lastfrequency;
    float m_lastpan;
    int32_t m_timeoffset;
    uint32_t m_stoptime;
    int32_t m_startdelay;
    uint16_t m_totalspawns;
    /* The entry this copy loaded (the chooser's choice moves on while a copy
     * still plays; freeing and ending report the copy's own). */
    int16_t m_loadedentry;

private:
    typedef KWAV_RESULT (*ChannelStep)(Channel *channel, const void *context);
    KWAV_RESULT forEachChannel(ChannelStep step, const void *context, bool tolerate80);
    KWAV_RESULT loadBankSample(const SoundDefEntry &entry, unsigned int mode);
    /* The loaded sound is a sample of a bank in memory. */
    bool playsMemorySample() const;
    /* Loops the loaded sound, or plays it once, as the sound says. */
    KWAV_RESULT setLoopForPlay(bool memorySample);
    KWAV_RESULT loadProgrammerSound(unsigned int mode);
    KWAV_RESULT loadUserSound(const SoundDefEntry &entry, unsigned int mode);
    void handBackStream();
};

/* The bank side of a bank-sample entry: the bank's resident sound or a free
 * stream instance, and handing a stream instance back. The sample banks
 * provide them. */
KWAV_RESULT eventBankGetSoundInstance(SoundBank *bank, unsigned int mode, Sound **sound, bool *isStream,
                                      bool *resident, uint32_t *generation);
KWAV_RESULT eventBankReleaseSoundInstance(SoundBank *bank, Sound *sound);

} // namespace KWAV

#endif
