/* EventSound and EventSoundDef; see kwav_eventsound.h. */
#include "impl/kwav_eventsound.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "system/kwav_eventsystemi.h"
#include "event/kwav_eventplayutil.h"
#include "kwav_file.h"
#include "load/kwav_recordreader.h"
#include "system/kwav_simplemempool.h"
#include "banks/kwav_soundbank.h"
#include "kwav.hpp"
#include "kwavlo_internal.h"

#include <math.h>
#include <new>
#include <string.h>

namespace KWAV
{

/* ---------------------------------------------------------------- record */

void EventSoundDef::init()
{
    m_counted = 0;
    m_refcount = 0;
    m_sounddef.set(nullptr);
    m_sounddefname = nullptr;
    m_name = nullptr;
    m_start = m_length = 0;
    m_volume = 1.0f;
    m_fadein = m_fadeout = 0;
    m_autopitchreference = -1.0f;
    m_autopitchatzero = 0;
    m_frequencyoffset = 0;
    m_loopcount = -1;
    m_flags = 0;
    // These bits are default curve types, not switches. applySoundField keeps the fade-in curve in
    // bits 0 to 3 and the fade-out curve in bits 4 to 7, so 0x22 means type 2 for both. Files
    // before 0x180000 carry no curve words, and their records keep these values.
    m_flags |= 0x2;
    m_flags |= 0x20;
}

// Ends the record itself, so the pointer is dead once this returns. It does not look at
// m_refcount: EventSound::release calls it when the count is 0. The names go first, while the
// fields that point to them can still be read.
KWAV_RESULT EventSoundDef::release(EventMemPool *pool)
{
    if (m_name)
        evFree(m_name, KWAV_HERE);
    if (m_sounddefname)
        evFree(m_sounddefname, KWAV_HERE);
    m_name = m_sounddefname = nullptr;
    this->~EventSoundDef();
    poolFree(pool, this, KWAV_HERE);
    return KWAV_OK;
}

KWAV_RESULT EventSoundDef::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, EVENT_MEMTYPE_SOUND, sizeof(*this));
    // The terminator counts too, so a name of 4 characters adds 5 bytes.
    if (m_name)
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_SOUND, (unsigned int)strlen(m_name) + 1);
    return KWAV_OK;
}

// Several sounds can share one record, and each may ask it for its size. m_counted goes to
// countOncePerPass so that the record is added once in a pass, not once for each sound that uses
// it.
KWAV_RESULT EventSoundDef::getMemoryUsed(MemoryTracker *tracker)
{
    return countOncePerPass(m_counted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* ---------------------------------------------------------------- sound */

EventSound::EventSound()
{
    m_def = nullptr;
    init(nullptr);
}

// Overwrites the fields without releasing what they held, so a sound that still has a channel,
// sound, DSP or shuffle order must go through freeSound and releaseShuffleOrder first. It stores
// def without raising m_refcount, which create does, and it leaves the list of spawned copies
// alone.
KWAV_RESULT EventSound::init(EventSoundDef *def)
{
    m_counted = 0;
    m_def = def;
    m_layer = nullptr;
    m_previous = nullptr;
    m_event = nullptr;
    m_flags = EVENTSOUND_ONESHOT;
    m_sound = nullptr;
    m_loadpending = false;
    m_dsp = nullptr;
    m_channel = nullptr;
    // A negative index means that no entry is chosen. load picks one when it finds that, keeps it
    // while the load is unfinished, and puts -1 back at the end.
    m_entryindex = -1;
    m_lastentryindex = -1;
    m_playstate.position = -1;
    m_playstate.shufflePosition = -1;
    m_playstate.shuffleLength = 0;
    m_playstate.shuffleOrder = nullptr;
    m_spawntime = 0;
    m_activespawns = 0;
    m_parent = nullptr;
    m_randomvolume = 1.0f;
    m_randompitch = 0;
    m_positionoffset = KWAV_VECTOR{ 0, 0, 0 };
    m_lastvolume = m_lastfrequency = m_lastpan = EVENTSOUND_CACHE_EMPTY;
    m_timeoffset = 0;
    m_stoptime = EVENTSOUND_NO_STOPTIME;
    m_totalspawns = 0;
    m_startdelay = 0;
    m_loadedentry = -1;
    m_streambank = nullptr;
    return KWAV_OK;
}

// Builds the sound in pool memory with placement new, which is why release has to call the
// destructor by hand. Each sound made with a record holds one reference to it, taken only after
// the allocation succeeded. When memory runs out, *sound is not written.
KWAV_RESULT EventSound::create(EventMemPool *pool, EventSoundDef *def, EventSound **sound)
{
    void *memory = poolAllocTyped(pool, sizeof(EventSound), EVENTDATA_SOUND, KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    EventSound *s = new (memory) EventSound();
    s->init(def);
    if (def)
        def->m_refcount++;
    *sound = s;
    return KWAV_OK;
}

SoundDefProperties *EventSound::getProperties() const
{
    SoundDef *definition = getSoundDef();
    return definition ? definition->properties : nullptr;
}

// The sound is freed before the record is dropped, because freeSound looks through m_def for the
// entry whose release callback it has to make. With dropRecord false the record and its count stay
// untouched, here and in the spawned copies.
KWAV_RESULT EventSound::release(EventMemPool *pool, bool dropRecord)
{
    KWAV_RESULT result = freeSound();
    if (result != KWAV_OK)
        return result;
    // Each copy took its own reference in create, so the record outlives this step while copies
    // remain. A sound with 3 copies and no other users starts at 4; this brings it to 3, and the
    // last copy released in the loop below takes it to 0 and frees the record.
    if (dropRecord && m_def)
    {
        if (m_def->m_refcount)
            m_def->m_refcount--;
        if (m_def->m_refcount == 0)
        {
            result = m_def->release(pool);
            if (result != KWAV_OK)
                return result;
        }
        m_def = nullptr;
    }
    while (!m_spawnedsounds.isEmpty())
    {
        EventSound *copy = (EventSound *)m_spawnedsounds.getNext();
        // Taking the copy off the list before releasing it gives the loop its progress: each round
        // shortens the list by one until it is empty.
        copy->removeNode();
        result = copy->release(pool, dropRecord);
        if (result != KWAV_OK)
            return result;
    }
    m_playstate.releaseShuffleOrder();
    // Read before the destructor can run, since m_event is gone after it. Memory of an event with
    // an instance pool is not returned piece by piece: such a sound is only unlinked here, and
    // neither its destructor nor poolFree is called.
    bool inInstancePool = m_event && m_event->getInstancePool();
    removeNode();
    if (!inInstancePool)
    {
        this->~EventSound();
        poolFree(pool, this, KWAV_HERE);
    }
    return KWAV_OK;
}

// Fills the list of copies once; a second call finds it filled and changes nothing. The number is
// maxSpawned, raised to at least 1, so values of 0 or -3 still give one copy. If a create fails,
// the copies made so far stay linked and are released with this sound.
KWAV_RESULT EventSound::createSpawnedSounds(EventMemPool *pool)
{
    if (!m_spawnedsounds.isEmpty())
        return KWAV_OK;
    SoundDefProperties *properties = getProperties();
    int count = properties ? properties->maxSpawned : 1;
    if (count < 1)
        count = 1;
    for (int i = 0; i < count; i++)
    {
        EventSound *copy = nullptr;
        KWAV_RESULT result = create(pool, m_def, &copy);
        if (result != KWAV_OK)
            return result;
        copy->m_layer = m_layer;
        copy->m_event = m_event;
        // A copy is a one-shot whatever its parent is. Only the chained flag is inherited, so
        // state such as EVENTSOUND_STARTED never leaks from the parent into a new copy.
        copy->m_flags = EVENTSOUND_ONESHOT | (m_flags & EVENTSOUND_CHAINED);
        copy->m_parent = this;
        // The list is a ring with m_spawnedsounds as its head, so inserting before the head
        // appends at the end and keeps the copies in creation order.
        copy->addBefore(&m_spawnedsounds);
    }
    return KWAV_OK;
}

KWAV_RESULT EventSound::initShuffleOrder()
{
    SoundDef *definition = getSoundDef();
    SoundDefProperties *properties = getProperties();
    // Other play modes need no order array, so they leave shuffleOrder null. An empty definition
    // is skipped as well, since there is nothing to order.
    if (!definition || !properties || properties->getPlayModeKind() != SOUNDDEF_PLAY_SHUFFLE)
        return KWAV_OK;
    if (definition->entryCount == 0)
        return KWAV_OK;
    return m_playstate.initShuffleOrder(definition->entryCount);
}

void EventSound::shuffleOrder()
{
    SoundDefProperties *properties = getProperties();
    if (properties && properties->getPlayModeKind() == SOUNDDEF_PLAY_SHUFFLE)
        m_playstate.shuffle();
}

/* ---------------------------------------------------------------- record reader */

/* The sound record after its head (the sound definition's name or index):
 * a run of 4-byte words, each there from version `since` and before version
 * `until`. One read takes the run (the file layer swaps each word as it
 * would a single one); the table gives each word its meaning. */
namespace
{
enum SoundFieldKind : uint8_t
{
    SF_FLOAT,          /* f32 into the record */
    SF_LOOPCOUNT,      /* s32 loop count; older files loop without a count (-1) */
    SF_CHAINED,        /* u32, non-zero: starts after the sound before it */
    SF_MODE,           /* u32 mode bits: 0x2 play-out loop, else 0x1 one-shot, else looping; 0x200 */
    SF_AUTOPITCH,      /* u32, non-zero: auto-pitch on */
    SF_IGNORED,        /* u32 that older files carry and nothing reads */
    SF_FADE_IN_CURVE,  /* u32 curve type of the fade-in */
    SF_FADE_OUT_CURVE, /* u32 curve type of the fade-out */
};

// Used as `until` for fields that were never dropped. The test is version < until, so it holds for
// every version below this value.
const uint32_t SOUND_FIELD_ALWAYS = 0xFFFFFFFFu;

// One word of the record. `since` is inclusive and `until` is exclusive. `real` names the float
// member to fill and is set for SF_FLOAT alone; the other kinds leave it null, so it must not be
// followed for them.
struct SoundField
{
    uint32_t since;
    uint32_t until;
    SoundFieldKind kind;
    float EventSoundDef::*real;
};

SoundField soundReal(uint32_t since, float EventSoundDef::*m)
{
    return { since, SOUND_FIELD_ALWAYS, SF_FLOAT, m };
}
SoundField soundWord(uint32_t since, SoundFieldKind kind, uint32_t until = SOUND_FIELD_ALWAYS)
{
    return { since, until, kind, nullptr };
}

// The order here is the order of the words in the file, so a row may not be moved, and a new one
// belongs where its word stands. Version 0x240000 has all 16 words; version 0x340000 lacks the two
// ignored ones and has 14; a file before 0x180000 has 11.
const SoundField SOUND_FIELDS[] = {
    soundReal(0, &EventSoundDef::m_start),
    soundReal(0, &EventSoundDef::m_length),
    soundWord(0x1e0000, SF_CHAINED),
    soundWord(0, SF_MODE),
    soundWord(0x1f0000, SF_LOOPCOUNT),
    soundWord(0, SF_AUTOPITCH),
    soundReal(0, &EventSoundDef::m_autopitchreference),
    soundReal(0x240000, &EventSoundDef::m_autopitchatzero),
    soundReal(0, &EventSoundDef::m_frequencyoffset),
    soundWord(0, SF_IGNORED, 0x340000),
    soundWord(0, SF_IGNORED, 0x340000),
    soundReal(0, &EventSoundDef::m_volume),
    soundReal(0, &EventSoundDef::m_fadein),
    soundReal(0, &EventSoundDef::m_fadeout),
    soundWord(0x180000, SF_FADE_IN_CURVE),
    soundWord(0x180000, SF_FADE_OUT_CURVE),
};
// This is the most words a version can have, which makes it the size of the buffer in
// EventSound::read. A row added to the table enlarges that buffer with it.
const unsigned int SOUND_FIELD_COUNT = sizeof(SOUND_FIELDS) / sizeof(SOUND_FIELDS[0]);

bool soundFieldPresent(const SoundField &f, unsigned int version)
{
    return version >= f.since && version < f.until;
}

unsigned int soundFieldWords(unsigned int version)
{
    unsigned int words = 0;
    for (const SoundField &f : SOUND_FIELDS)
        words += soundFieldPresent(f, version) ? 1 : 0;
    return words;
}

/* A field the file is too old for. */
void soundFieldAbsent(const SoundField &f, EventSoundDef *def)
{
    if (f.kind == SF_LOOPCOUNT)
        def->m_loopcount = -1;
}

// Expects m_flags to have been cleared by the caller, because the sound's bits are only ever set
// here and a zero word leaves them as they are. The sound's m_def must not be null.
void applySoundField(const SoundField &f, uint32_t word, unsigned int version, EventSound *sound)
{
    EventSoundDef *def = sound->m_def;
    switch (f.kind)
    {
    // The word holds the bits of a float, so the bytes are copied. An assignment would convert the
    // integer's value instead: 0x3F800000 has to become 1.0, not 1065353216.
    case SF_FLOAT: memcpy(&(def->*f.real), &word, sizeof(word)); break;
    case SF_LOOPCOUNT: def->m_loopcount = (int32_t)word; break;
    case SF_CHAINED:
        if (word)
            sound->m_flags |= EVENTSOUND_CHAINED;
        break;
    case SF_MODE:
        // The order of the tests decides when both bits are set: a word of 0x3 gives a play-out
        // loop and not a one-shot. With neither bit, as in 0x0 or 0x200, the sound loops. Exactly
        // one of the three flags is set in each case.
        if (word & 0x2)
            sound->m_flags |= EVENTSOUND_PLAYOUT_LOOP;
        else if (word & 0x1)
            sound->m_flags |= EVENTSOUND_ONESHOT;
        else
            sound->m_flags |= EVENTSOUND_LOOPING;
        // Bit 0x200 counts from version 0x310000 on. In an older file the same bit is passed over,
        // so the record does not get the flag.
        if (version >= 0x310000 && (word & 0x200))
            def->m_flags |= 0x200;
        break;
    case SF_AUTOPITCH:
        if (word)
            def->m_flags |= 0x100;
        break;
    /* The file's curve types replace the defaults (an OR onto the default 2
     * would turn types 1, 4 and 5 into others); each keeps to its four
     * bits. */
    case SF_FADE_IN_CURVE: def->m_flags = (def->m_flags & ~0x0Fu) | (word & 0xF); break;
    // The curve goes four bits higher than the fade-in's. With flags of 0x22 and a word of 3, the
    // mask leaves 0x02, the shifted word is 0x30, and the result is 0x32.
    case SF_FADE_OUT_CURVE: def->m_flags = (def->m_flags & ~0xF0u) | (word & 0xF) << 4; break;
    case SF_IGNORED: break;
    }
}
/* The record's head: the sound definition's index, or its name in files
 * before 0x270000. */
KWAV_RESULT readSoundHead(File *file, unsigned int version, EventSoundDef *def)
{
    static const char *FN = "EventSound::read";
    // The two forms exclude each other, so the record ends up with either an index in m_sounddef
    // or a name in m_sounddefname. In both cases the record is written only after the read
    // succeeded.
    if (version >= 0x270000)
    {
        uint16_t index = 0;
        KWAV_RESULT result = file->readU16(&index);
        if (result == KWAV_OK)
            def->m_sounddef.setIndex(index);
        return result;
    }
    uint32_t length = 0;
    KWAV_RESULT result = file->readU32(&length);
    if (result != KWAV_OK)
        return result;
    char *name = nullptr;
    result = recordReadName(file, length, nullptr, &name, FN);
    if (result != KWAV_OK)
        return result;
    // The record owns this string from here on, and EventSoundDef::release frees it.
    def->m_sounddefname = name;
    return KWAV_OK;
}
} // namespace

// Needs a sound that already has its record, since most values go there and only the play flags go
// into the sound itself. A failure after the head leaves the flags and the table's fields as they
// were, because no word is applied until the whole run has been read.
KWAV_RESULT EventSound::read(File *file, unsigned int version)
{
    if (!file || !m_def)
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_RESULT result = readSoundHead(file, version, m_def);
    if (result != KWAV_OK)
        return result;
    // The count depends on the version alone, so it is kept in a static object shared by all calls
    // and does not belong to one sound.
    static RecordWordCount wordCount;
    uint32_t words[SOUND_FIELD_COUNT];
    unsigned int count = wordCount.get(version, soundFieldWords), got = 0;
    result = file->read(words, 4, count, &got);
    // A short read can still report success. Without this test the rest of the buffer, which is
    // never initialised, would be taken for field values.
    if (result == KWAV_OK && got != count)
        result = KWAV_ERR_END_OF_FILE;
    if (result != KWAV_OK)
        return result;
    /* The mode bits come from the file alone, also for files older than the
     * chained field, so one-shot and looping never mix. */
    m_flags = 0;
    const uint32_t *next = words;
    for (const SoundField &f : SOUND_FIELDS)
    {
        // `next` moves for present fields only, which keeps words and rows in step. In a 0x1e0000
        // file the loop count has no word: m_loopcount becomes -1, and the word after the mode
        // goes to auto-pitch.
        if (soundFieldPresent(f, version))
            applySoundField(f, *next++, version, this);
        else
            soundFieldAbsent(f, m_def);
    }
    return KWAV_OK;
}

/* ---------------------------------------------------------------- queries */

EventSound *EventSound::getRoot()
{
    // The sound that made the copies has no parent of its own, so the walk ends there. Methods
    // that act on the whole group start with this and can therefore be called on the root or on a
    // copy.
    EventSound *s = this;
    while (s->m_parent)
        s = s->m_parent;
    return s;
}

bool EventSound::isAnyStarted()
{
    EventSound *root = getRoot();
    if (root->m_flags & EVENTSOUND_STARTED)
        return true;
    // The list is a ring, so the walk is over when it is back at the head, which is a bare node
    // inside the root and must never be cast to EventSound. The root is not in its own list, which
    // is why it is tested separately above.
    for (LinkedListNode *n = root->m_spawnedsounds.getNext(); n != &root->m_spawnedsounds; n = n->getNext())
        if (((EventSound *)n)->m_flags & EVENTSOUND_STARTED)
            return true;
    return false;
}

// A one-shot with a spawn time does not count as ending by itself; both limits have to be 0. A
// sound without properties has no spawn time, so its one-shot flag alone decides.
bool EventSound::endsByItself() const
{
    if (!(m_flags & EVENTSOUND_ONESHOT))
        return false;
    SoundDefProperties *properties = getProperties();
    return !properties || (properties->spawnTimeMin == 0 && properties->spawnTimeMax == 0);
}

bool EventSound::needsScheduledStart() const
{
    SoundDefProperties *properties = getProperties();
    return isChained() || (properties && properties->startOffsetMax != 0);
}

// Answers for this sound alone, not for its group. A channel that is gone or no longer playing
// gives false with KWAV_OK, while other errors are passed on.
KWAV_RESULT EventSound::isLooping(bool *looping)
{
    *looping = false;
    if (!(m_flags & (EVENTSOUND_LOOPING | EVENTSOUND_PLAYOUT_LOOP)))
        return KWAV_OK;
    bool playing = false;
    KWAV_RESULT result = m_channel ? m_channel->isPlaying(&playing) : KWAV_ERR_BAD_HANDLE;
    if (eventChannelGone(result))
        return KWAV_OK;
    if (result != KWAV_OK || !playing)
        return result;
    KWAV_MODE mode = 0;
    result = m_channel->getMode(&mode);
    if (eventChannelGone(result))
        return KWAV_OK;
    if (result != KWAV_OK)
        return result;
    *looping = !(mode & KWAV_LOOP_OFF);
    return KWAV_OK;
}

// A clock of 0 means that there is no start to report, and getEarliestStart relies on that. Any
// failure of isPlaying is treated the same way and returns KWAV_OK.
KWAV_RESULT EventSound::getStartClock(uint64_t *clock)
{
    *clock = 0;
    bool playing = false;
    if (!m_channel || m_channel->isPlaying(&playing) != KWAV_OK || !playing)
        return KWAV_OK;
    unsigned int hi = 0, lo = 0;
    KWAV_RESULT result = m_channel->getDelay(KWAV_DELAYTYPE_DSPCLOCK_START, &hi, &lo);
    if (eventChannelGone(result))
        return KWAV_OK;
    *clock = (uint64_t)hi << 32 | lo;
    return result;
}

// Works out when the sound's single pass through its wave will end, in ticks of the mixer's clock.
// A result of 0 with KWAV_OK means no end is known: nothing is playing, the channel is gone or its
// frequency is not above 0. Loops are not taken into account.
KWAV_RESULT EventSound::getEndClock(uint64_t *clock)
{
    *clock = 0;
    if (!m_channel || !m_sound)
        return KWAV_OK;
    bool playing = false;
    KWAV_RESULT result = m_channel->isPlaying(&playing);
    if (eventChannelGone(result))
        return KWAV_OK;
    if (result != KWAV_OK || !playing)
        return result;
    unsigned int length = 0;
    if ((result = m_sound->getLength(&length, KWAV_TIMEUNIT_PCM)) != KWAV_OK)
        return result;
    float frequency = 0;
    // The frequency the channel really runs at is needed, not the wave's own. A change of pitch
    // therefore moves the end, and a sound chained after it needs a new start time.
    if ((result = kwavloChannelFinalFrequency(m_channel, &frequency)) != KWAV_OK)
        return eventChannelGone(result) ? KWAV_OK : result;
    /* A channel that does not advance has no end to schedule after. */
    if (!(frequency > 0))
        return KWAV_OK;
    int rate = 0;
    System *system = eventLowLevelSystem();
    if (!system || (result = system->getSoftwareFormat(&rate)) != KWAV_OK)
        return system ? result : KWAV_ERR_NOT_INITIALISED;
    unsigned int hi = 0, lo = 0;
    if ((result = m_channel->getDelay(KWAV_DELAYTYPE_DSPCLOCK_START, &hi, &lo)) != KWAV_OK)
        return eventChannelGone(result) ? KWAV_OK : result;
    uint64_t start = (uint64_t)hi << 32 | lo;
    if ((result = system->getDSPClock(&hi, &lo)) != KWAV_OK)
        return result;
    uint64_t now = (uint64_t)hi << 32 | lo;
    if (now >= start)
    {
        unsigned int position = 0;
        if ((result = m_channel->getPosition(&position, KWAV_TIMEUNIT_PCM)) != KWAV_OK)
            return eventChannelGone(result) ? KWAV_OK : result;
        // The test keeps the unsigned subtraction from wrapping when the position is at or past
        // the end. Wave samples become clock ticks through time: with 48000 samples, position
        // 12000, frequency 24000 and an output rate of 48000, 36000 / 24000 is 1.5 seconds, or
        // 72000 ticks after now. The 0.5 rounds to the nearest tick.
        double remaining = position >= length ? 0 : (double)(length - position);
        *clock = now + (uint64_t)(remaining / frequency * rate + 0.5);
    }
    else
    {
        /* Not started yet: a time offset already moved its position into
         * the wave, and only the rest of it will play. */
        unsigned int position = 0;
        if ((result = m_channel->getPosition(&position, KWAV_TIMEUNIT_PCM)) != KWAV_OK)
            return eventChannelGone(result) ? KWAV_OK : result;
        double remaining = position >= length ? 0 : (double)(length - position);
        *clock = start + (uint64_t)(remaining / frequency * rate + 0.5);
    }
    return KWAV_OK;
}

// The loop handles the root first and then each copy, since n begins at the ring's head while
// candidate begins at the root. With equal clocks the first one found stays. If nothing is
// playing, *sound is null and the result is KWAV_OK.
KWAV_RESULT EventSound::getEarliestStart(EventSound **sound)
{
    EventSound *root = getRoot();
    *sound = nullptr;
    uint64_t best = 0;
    EventSound *candidate = root;
    LinkedListNode *n = &root->m_spawnedsounds;
    while (true)
    {
        uint64_t clock = 0;
        KWAV_RESULT result = candidate->getStartClock(&clock);
        if (result != KWAV_OK)
            return result;
        if (clock && (!best || clock < best))
        {
            best = clock;
            *sound = candidate;
        }
        n = n->getNext();
        if (n == &root->m_spawnedsounds)
            return KWAV_OK;
        candidate = (EventSound *)n;
    }
}

// Walks the group as getEarliestStart does, but keeps the greatest clock. An end of 0 can never
// beat the initial 0, so sounds without a known end are passed over, and a group with none leaves
// 0 and null.
KWAV_RESULT EventSound::getLatestEnd(uint64_t *clock, EventSound **sound)
{
    EventSound *root = getRoot();
    *clock = 0;
    *sound = nullptr;
    EventSound *candidate = root;
    LinkedListNode *n = &root->m_spawnedsounds;
    while (true)
    {
        uint64_t end = 0;
        KWAV_RESULT result = candidate->getEndClock(&end);
        if (result != KWAV_OK)
            return result;
        if (end > *clock)
        {
            *clock = end;
            *sound = candidate;
        }
        n = n->getNext();
        if (n == &root->m_spawnedsounds)
            return KWAV_OK;
        candidate = (EventSound *)n;
    }
}

// Only leaves a mark on the whole group; the start times move when rechain or rechainAll is
// called. Marking twice before that costs nothing extra.
void EventSound::markRechain()
{
    EventSound *root = getRoot();
    root->m_flags |= EVENTSOUND_RECHAIN;
    for (LinkedListNode *n = root->m_spawnedsounds.getNext(); n != &root->m_spawnedsounds; n = n->getNext())
        ((EventSound *)n)->m_flags |= EVENTSOUND_RECHAIN;
}

KWAV_RESULT EventSound::rechain()
{
    if (!(m_flags & EVENTSOUND_RECHAIN))
        return KWAV_OK;
    // The mark is cleared before the recursion below, so each sound is moved at most once for each
    // marking, and even links that formed a circle would come to an end.
    m_flags &= ~(uint32_t)EVENTSOUND_RECHAIN;
    if (!m_channel || !m_previous)
        return KWAV_OK;
    bool playing = false;
    if (m_channel->isPlaying(&playing) != KWAV_OK || !playing)
        return KWAV_OK;
    // The sound before this one has to be moved first, because its end follows from its own start.
    // In a chain A, B, C, a call on C goes back to A, then sets B after A's new end, and only then
    // reads B's end for C.
    KWAV_RESULT result = m_previous->rechain();
    if (result != KWAV_OK)
        return result;
    uint64_t end = 0;
    if ((result = m_previous->getEndClock(&end)) != KWAV_OK)
        return result;
    SoundDefProperties *properties = getProperties();
    if (properties)
        end += properties->getRandomStartOffset();
    if (!end)
        return KWAV_OK;
    // The 64-bit clock is passed in two halves, high word first: 0x100000005 goes in as 1 and 5.
    result = m_channel->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, (unsigned int)(end >> 32), (unsigned int)end);
    return eventChannelGone(result) ? KWAV_OK : result;
}

KWAV_RESULT EventSound::rechainAll()
{
    EventSound *root = getRoot();
    KWAV_RESULT result = root->rechain();
    for (LinkedListNode *n = root->m_spawnedsounds.getNext(); result == KWAV_OK && n != &root->m_spawnedsounds;
         n = n->getNext())
        result = ((EventSound *)n)->rechain();
    return result;
}

// Redirects the links of the whole group from one sound to another, so that none keeps pointing at
// oldSound. Links to other sounds are left alone, and a null newSound makes the affected sounds
// the first of their chain.
void EventSound::replacePrevious(EventSound *oldSound, EventSound *newSound)
{
    EventSound *root = getRoot();
    if (root->m_previous == oldSound)
        root->m_previous = newSound;
    for (LinkedListNode *n = root->m_spawnedsounds.getNext(); n != &root->m_spawnedsounds; n = n->getNext())
        if (((EventSound *)n)->m_previous == oldSound)
            ((EventSound *)n)->m_previous = newSound;
}

/* ---------------------------------------------------------------- loading */

KWAV_RESULT EventSound::selectEntryByCallback(int *index)
{
    *index = 0;
    SoundDef *definition = getSoundDef();
    if (!m_event || !m_event->getCallback() || !definition)
        return KWAV_OK;
    // `count` goes in as the number of entries and comes back as the host's choice. With 5
    // entries, a host that writes 3 selects entry 3; one that leaves the 5 alone, or writes -1, is
    // out of range and gets entry 0. A failing callback gives -1, which load takes as nothing to
    // play.
    int count = (int)definition->entryCount;
    KWAV_RESULT result = m_event->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_INDEX_REQUEST,
                                                    (void *)definition->getName(), &count);
    if (result != KWAV_OK)
        *index = -1;
    else if (count >= 0 && count < (int)definition->entryCount)
        *index = count;
    return KWAV_OK;
}

void EventSound::handBackStream()
{
    // Needs m_sound to tell the bank which instance comes back, so it has to run before m_sound is
    // cleared. Clearing m_streambank afterwards makes a second call harmless.
    if (m_streambank && m_sound)
        eventBankReleaseSoundInstance(m_streambank, m_sound);
    m_streambank = nullptr;
}

KWAV_RESULT EventSound::loadBankSample(const SoundDefEntry &entry, unsigned int mode)
{
    KWAV_OPENSTATE state = KWAV_OPENSTATE_READY;
    // A load under way is only polled, and no second instance is taken from the bank. While the
    // sound is still opening this returns KWAV_OK with m_loadpending set, so the caller has to
    // look at the flag as well as the result.
    if (m_loadpending)
    {
        KWAV_RESULT result = m_sound ? m_sound->getOpenState(&state, nullptr, nullptr) : KWAV_ERR_NOT_YET;
        if (result != KWAV_OK)
            return result;
        if (state != KWAV_OPENSTATE_READY && state != KWAV_OPENSTATE_STREAMING)
            return KWAV_OK;
        m_loadpending = false;
        return KWAV_OK;
    }
    Sound *bankSound = nullptr;
    bool isStream = false;
    KWAV_RESULT result = eventBankGetSoundInstance(entry.bank.get(), mode, &bankSound, &isStream);
    if (result == KWAV_ERR_NO_STREAM_INSTANCE)
        evLog(1, KWAV_HERE, "EventSound::load", "NO STREAM INSTANCES AVAILABLE!\n");
    if (result != KWAV_OK)
        return result;
    if (!bankSound)
        return KWAV_ERR_NOT_YET;
    /* A bank in memory: the entry is fetched at once (its index is checked
     * under the same table lock); only an index out of range counts the
     * entries, to report the mismatch. */
    Sound *subsound = nullptr;
    // The limit keeps the cast to int from turning a huge index negative. A failed fetch is not an
    // error yet; the slower path below finds out why.
    bool fetched = !isStream && entry.subsoundIndex <= (uint32_t)INT32_MAX &&
                   bankSound->getSubSound((int)entry.subsoundIndex, &subsound) == KWAV_OK;
    if (!fetched)
    {
        int subsounds = 0;
        if ((result = bankSound->getNumSubSounds(&subsounds)) != KWAV_OK)
            return result;
        if (entry.subsoundIndex >= (uint32_t)subsounds)
        {
            evLog(2, KWAV_HERE, "EventSound::load", "ERROR! KWB and KWE do not match!!\n");
            return KWAV_ERR_BANK_DATA_MISMATCH;
        }
        if (isStream)
        {
            m_streambank = entry.bank.get();
            // The loop mode is set on the stream itself before its subsound is fetched.
            // KWAV_ERR_NOT_YET is let through because a stream may still be opening; a missing
            // subsound is then caught below.
            result = bankSound->setMode(isOneShot() ? KWAV_LOOP_OFF : KWAV_LOOP_NORMAL);
            if (result != KWAV_OK && result != KWAV_ERR_NOT_YET)
                return result;
        }
        result = bankSound->getSubSound((int)entry.subsoundIndex, &subsound);
        if (result != KWAV_OK && result != KWAV_ERR_NOT_YET)
            return result;
    }
    if (!subsound)
    {
        evLog(1, KWAV_HERE, "EventSound::load", "null subsound\n");
        return KWAV_ERR_NOT_YET;
    }
    KWAV_MODE subMode = 0;
    if ((result = subsound->getMode(&subMode)) != KWAV_OK)
        return result;
    // Sample and event must share the hardware or the software bit. A software sample asked for
    // with KWAV_HARDWARE leaves 0 here and is refused.
    if (!(subMode & mode & (KWAV_HARDWARE | KWAV_SOFTWARE)))
    {
        evLog(2, KWAV_HERE, "EventSound::load",
              "Mode mismatch, Event is KWAV_HARDWARE and Sound is KWAV_SOFTWARE or vice verse.\n");
        return KWAV_ERR_INCONSISTENT;
    }
    m_sound = subsound;
    if (subsound->getOpenState(&state, nullptr, nullptr) == KWAV_OK && state != KWAV_OPENSTATE_READY &&
        state != KWAV_OPENSTATE_STREAMING)
        m_loadpending = true;
    return KWAV_OK;
}

// Having no callback, a refusal by the host or no sound supplied is not an error: the result is
// KWAV_OK and m_sound stays null. Only the 2D and 3D bits are passed to the host's sound, and it
// is kept only once that mode has been accepted.
KWAV_RESULT EventSound::loadUserSound(const SoundDefEntry &entry, unsigned int mode)
{
    m_sound = nullptr;
    if (!m_event || !m_event->getCallback())
        return KWAV_OK;
    void *supplied = nullptr;
    KWAV_RESULT result = m_event->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_CREATE_REQUEST,
                                                    entry.waveName, &supplied);
    /* Only a real sound is used: a callback that succeeds without writing
     * one leaves nothing to play. */
    if (result != KWAV_OK || !supplied)
        return KWAV_OK;
    Sound *sound = (Sound *)supplied;
    if ((result = sound->setMode(mode & (KWAV_2D | KWAV_3D))) != KWAV_OK)
        return result;
    m_sound = sound;
    return KWAV_OK;
}

KWAV_RESULT EventSound::loadProgrammerSound(unsigned int mode)
{
    (void)mode;
    if (m_loadpending)
    {
        KWAV_OPENSTATE state = KWAV_OPENSTATE_READY;
        if (m_sound && m_sound->getOpenState(&state, nullptr, nullptr) == KWAV_OK &&
            (state == KWAV_OPENSTATE_READY || state == KWAV_OPENSTATE_STREAMING))
        {
            m_loadpending = false;
            return KWAV_OK;
        }
        // Unlike loadBankSample, this reports an unfinished load as an error code, so load returns
        // before it clears the chosen entry and the next call resumes with the same one.
        return KWAV_ERR_NOT_YET;
    }
    m_sound = nullptr;
    SoundDef *definition = getSoundDef();
    if (!m_event || !m_event->getCallback())
    {
        const char *name = m_event ? m_event->getName() : nullptr;
        if (name)
            evLog(1, KWAV_HERE, "EventSound::load", "Event '%s' has a programmer sound but no callback!\n", name);
        else
            evLog(1, KWAV_HERE, "EventSound::load",
                  "Event with system ID %d has a programmer sound but no callback!\n",
                  m_event ? (int)m_event->getEventTableIndex() : -1);
        return KWAV_OK;
    }
    /* Pointer-sized: the host writes its sound over the entry index. */
    void *slot = (void *)(intptr_t)getChooser()->m_entryindex;
    KWAV_RESULT result = m_event->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_CREATE_REQUEST,
                                                    definition ? (void *)definition->getName() : nullptr, &slot);
    if (result != KWAV_OK)
        return result == KWAV_ERR_NOT_YET ? KWAV_OK : result;
    // An untouched slot still holds the index, which is no sound pointer. With entry 2 chosen, a
    // slot that still reads 2 means that the host supplied nothing; the same goes for null.
    if (!slot || slot == (void *)(intptr_t)getChooser()->m_entryindex)
        return KWAV_OK;
    m_sound = (Sound *)slot;
    KWAV_OPENSTATE state = KWAV_OPENSTATE_READY;
    if (m_sound->getOpenState(&state, nullptr, nullptr) == KWAV_OK && state != KWAV_OPENSTATE_READY &&
        state != KWAV_OPENSTATE_STREAMING)
    {
        m_loadpending = true;
        return KWAV_ERR_NOT_YET;
    }
    return KWAV_OK;
}

// Picks an entry if none is chosen, frees what the sound held, and fetches the new sound by the
// entry's type. It may be called again until the load is finished. KWAV_OK alone does not promise
// a sound: nothingToPlay, m_loadpending and m_sound tell the cases apart.
KWAV_RESULT EventSound::load(unsigned int mode, bool *nothingToPlay)
{
    EventSound *chooser = getChooser();
    SoundDef *definition = getSoundDef();
    bool dummy = false;
    bool &nothing = nothingToPlay ? *nothingToPlay : dummy;
    if (!definition || definition->entryCount == 0 || !definition->entries)
    {
        m_sound = nullptr;
        nothing = true;
        return KWAV_OK;
    }
    mode &= KWAV_2D | KWAV_3D | KWAV_HARDWARE | KWAV_SOFTWARE;
    // When no low-level system or hardware channel is available, the request becomes a software
    // one. This has to happen before loadBankSample compares the mode with that of the sample.
    if (mode & KWAV_HARDWARE)
    {
        int hardware = 0;
        System *system = eventLowLevelSystem();
        if (!system || system->getHardwareChannels(&hardware) != KWAV_OK || hardware == 0)
            mode = (mode & ~KWAV_HARDWARE) | KWAV_SOFTWARE;
    }
    KWAV_RESULT result = KWAV_OK;
    // An index left from an earlier call belongs to a load that did not finish. Choosing again
    // would advance the play state a second time and could switch to another entry halfway
    // through.
    if (chooser->m_entryindex < 0)
    {
        int index = -1;
        SoundDefProperties *properties = definition->properties;
        if (properties && properties->getPlayModeKind() == SOUNDDEF_PLAY_PROGRAMMER)
        {
            selectEntryByCallback(&index);
            if (index < 0)
            {
                m_sound = nullptr;
                nothing = true;
                return KWAV_OK;
            }
        }
        else if ((result = definition->chooseEntry(&chooser->m_playstate, &index)) != KWAV_OK)
            return result;
        chooser->m_entryindex = (int16_t)index;
    }
    /* What the sound still holds goes (a sound that holds nothing, as after
     * every stop, has nothing to free). */
    if (!m_loadpending && (m_channel || m_sound || m_dsp || m_streambank) && (result = freeSound()) != KWAV_OK)
        return result;
    if (chooser->m_entryindex < 0 || (uint32_t)chooser->m_entryindex >= definition->entryCount)
    {
        chooser->m_lastentryindex = -1;
        chooser->m_entryindex = -1;
        return KWAV_OK;
    }
    const SoundDefEntry &entry = definition->entries[chooser->m_entryindex];
    nothing = false;
    bool setLoop = false;
    switch (entry.type)
    {
    case SOUNDDEF_ENTRY_BANKSAMPLE:
        // An entry without a bank is taken as a sound the host supplies, but only if the event
        // system was started with KWAV_INIT_USERSOUNDS. Otherwise loadBankSample gets the null
        // bank and answers KWAV_ERR_NOT_YET.
        if (!entry.bank.get() && gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_USERSOUNDS))
            result = loadUserSound(entry, mode);
        else
        {
            result = loadBankSample(entry, mode);
            // Leaves early so that m_entryindex stays set for the next call. The loop mode, the
            // host's callback and m_loadedentry all wait until the sample is open.
            if (result == KWAV_OK && m_loadpending)
                return KWAV_OK;
        }
        // Loop handling is for bank and user sounds. A programmer's sound keeps the loop mode its
        // host gave it.
        setLoop = true;
        break;
    case SOUNDDEF_ENTRY_OSCILLATOR:
    {
        System *system = eventLowLevelSystem();
        if (!system)
            return KWAV_ERR_NOT_INITIALISED;
        DSP *dsp = nullptr;
        if ((result = system->createDSPByType(KWAV_DSP_TYPE_OSCILLATOR, &dsp)) != KWAV_OK)
            return result;
        // Stored before the parameters are set, so that the DSP has an owner if one of them fails;
        // freeSound releases it later.
        m_dsp = dsp;
        if ((result = dsp->setParameter(0, (float)entry.oscillatorType)) != KWAV_OK ||
            (result = dsp->setParameter(1, entry.frequency)) != KWAV_OK)
            return result;
        break;
    }
    case SOUNDDEF_ENTRY_DONTPLAY:
        m_sound = nullptr;
        nothing = true;
        break;
    case SOUNDDEF_ENTRY_PROGRAMMER:
        result = loadProgrammerSound(mode);
        break;
    default:
        return KWAV_ERR_BAD_ARGUMENT;
    }
    if (result != KWAV_OK)
        return result;
    if (setLoop && m_sound &&
        (result = setLoopForPlay(entry.bank.get() && !m_streambank && !m_loadpending)) != KWAV_OK)
        return result;
    if (m_sound && m_event && m_event->getCallback())
        m_event->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_CHOSEN, (void *)definition->getName(), m_sound);
    chooser->m_lastentryindex = chooser->m_entryindex;
    // Kept in this sound, not in the chooser, whose index is reset on the next line. freeSound
    // needs it to find the entry type and name for the release callback.
    m_loadedentry = chooser->m_entryindex;
    chooser->m_entryindex = -1;
    return KWAV_OK;
}

/* A sample of a bank in memory is a subsound: it has no subsounds of its
 * own and no stream behind it, so the mode and loop count that the lock-free
 * getters read are all a set would change. A set to the value it already has
 * is skipped there: it would only take the bank's sound table lock. */
bool EventSound::playsMemorySample() const
{
    SoundDef *definition = getSoundDef();
    if (!m_sound || m_streambank || m_loadpending || !definition || m_loadedentry < 0 ||
        (uint32_t)m_loadedentry >= definition->entryCount)
        return false;
    const SoundDefEntry &entry = definition->entries[m_loadedentry];
    return entry.type == SOUNDDEF_ENTRY_BANKSAMPLE && entry.bank.get();
}

// load passes memorySample in because playsMemorySample cannot answer yet: m_loadedentry still
// names the previous entry at that point. If the current mode cannot be read, it is simply set.
KWAV_RESULT EventSound::setLoopForPlay(bool memorySample)
{
    KWAV_MODE loop = isOneShot() ? KWAV_LOOP_OFF : KWAV_LOOP_NORMAL, now = 0;
    if (memorySample && m_sound->getMode(&now) == KWAV_OK && (now & KWAV_MODE_LOOP_MASK) == loop)
        return KWAV_OK;
    return m_sound->setMode(loop);
}

// Needs a non-null m_sound, and a finished load for the shortcut to apply, since playsMemorySample
// goes by m_loadedentry.
KWAV_RESULT EventSound::setLoopCountForPlay(int count)
{
    int now = 0;
    if (playsMemorySample() && m_sound->getLoopCount(&now) == KWAV_OK && now == count)
        return KWAV_OK;
    return m_sound->setLoopCount(count);
}

KWAV_RESULT EventSound::freeSound()
{
    /* The sound as it was before the stop, which forgets it: a host's
     * sound is handed back to the host. */
    Sound *had = m_sound;
    // The channel is stopped before the host gets its sound back, so nothing still plays from it
    // when the host releases it. If the stop fails, everything is kept and no callback is made.
    KWAV_RESULT result = stopSound(true);
    if (result != KWAV_OK)
        return result;
    if (had)
    {
        SoundDef *definition = getSoundDef();
        int entry = m_loadedentry;
        if (definition && entry >= 0 && (uint32_t)entry < definition->entryCount && m_event &&
            m_event->getCallback())
        {
            const SoundDefEntry &e = definition->entries[entry];
            // The two cases mirror the two create requests: a programmer's sound goes back under
            // the definition's name, a user sound under the entry's wave name. Bank samples get no
            // callback, as the bank keeps them.
            if (e.type == SOUNDDEF_ENTRY_PROGRAMMER)
                m_event->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_RELEASE_REQUEST,
                                           (void *)definition->getName(), had);
            else if (e.type == SOUNDDEF_ENTRY_BANKSAMPLE && !e.bank.get() && gEventSystem &&
                     (gEventSystem->mEventInitFlags & KWAV_INIT_USERSOUNDS))
                m_event->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_RELEASE_REQUEST, e.waveName, had);
        }
    }
    handBackStream();
    m_sound = nullptr;
    m_loadpending = false;
    if (m_dsp)
    {
        m_dsp->release();
        m_dsp = nullptr;
    }
    return KWAV_OK;
}

// Without `immediate` a single call may not be enough: KWAV_OK with m_channel still set means that
// the stop has begun. The caller has to call again until the channel is gone. A play-out loop
// finishes its current pass; other sounds are muted first and stopped at least 20 ms later.
KWAV_RESULT EventSound::stopSound(bool immediate)
{
    if (m_channel)
    {
        bool stopped = false;
        KWAV_RESULT result = KWAV_OK;
        if (immediate)
        {
            result = m_channel->stop();
            if (result != KWAV_OK && !eventChannelGone(result))
                return result;
            stopped = true;
        }
        else if (m_flags & EVENTSOUND_PLAYOUT_LOOP)
        {
            bool playing = false;
            result = m_channel->isPlaying(&playing);
            if (result == KWAV_OK && playing)
            {
                KWAV_MODE mode = 0;
                result = m_channel->getMode(&mode);
                if (result != KWAV_OK && !eventChannelGone(result))
                {
                    evLog(1, KWAV_HERE, "EventSound::stopSound", "m_channel->getMode() returned %d\n", (int)result);
                    return result;
                }
                if (result == KWAV_OK && !(mode & KWAV_LOOP_OFF))
                {
                    result = m_channel->setMode(KWAV_LOOP_OFF);
                    if (result != KWAV_OK && !eventChannelGone(result))
                    {
                        evLog(1, KWAV_HERE, "EventSound::stopSound", "m_channel->setMode() returned %d\n",
                              (int)result);
                        return result;
                    }
                }
            }
            else
                stopped = true;
        }
        else
        {
            unsigned int now = 0;
            evTimeMs(&now);
            // m_stoptime has three states: EVENTSOUND_NO_STOPTIME before the mute, the time of the
            // mute while waiting, and 0 once the wait is over. Muted at 5000, a call at 5010
            // leaves the channel alone, and one at 5020 sets 0 and stops it.
            if (m_stoptime == EVENTSOUND_NO_STOPTIME)
            {
                result = m_channel->setVolume(0);
                if (result != KWAV_OK && !eventChannelGone(result))
                    return result;
                /* The cache now knows the channel is silent, so an update
                 * during the mute does not raise it again. */
                m_lastvolume = 0;
                m_stoptime = now;
            }
            else if (m_stoptime != 0 && now - m_stoptime >= 20)
                m_stoptime = 0;
            if (m_stoptime == 0)
            {
                result = m_channel->stop();
                if (result != KWAV_OK && !eventChannelGone(result))
                    return result;
                stopped = true;
            }
        }
        if (!stopped)
            return KWAV_OK;
        // The channel is cleared before the event is told, so the callbacks already see a sound
        // without one. m_previous has to survive until after notifyLayerSoundStopped, which
        // receives it as the link to the sound before this one.
        m_channel = nullptr;
        m_stoptime = EVENTSOUND_NO_STOPTIME;
        EventImpl *impl = m_event ? m_event->getEventImpl() : nullptr;
        if (impl && (result = impl->notifyLayerSoundStopped(this, m_previous)) != KWAV_OK)
            return result;
        if (m_flags & EVENTSOUND_STARTED)
        {
            // Cleared before the call, so onSoundStop runs once for each start, even if it leads
            // back to this sound.
            m_flags &= ~(uint32_t)EVENTSOUND_STARTED;
            if (impl && (result = impl->onSoundStop(this)) != KWAV_OK)
                return result;
        }
        handBackStream();
        m_loadpending = false;
        m_sound = nullptr;
        m_previous = nullptr;
        return KWAV_OK;
    }
    // A sound that was loaded but never got a channel. It was not playing, so the event is not
    // notified; only the stream instance and the pointers are given up.
    if (m_sound)
    {
        evLog(1, KWAV_HERE, "EventSound::stopSound", "freeing notreadysound\n");
        handBackStream();
        m_loadpending = false;
        m_sound = nullptr;
        m_previous = nullptr;
    }
    return KWAV_OK;
}

/* ---------------------------------------------------------------- channel settings */

KWAV_RESULT EventSound::forEachChannel(ChannelStep step, const void *context, bool tolerate80)
{
    // Runs one step on the root's channel and then on those of the copies. Sounds without a
    // channel are passed over and a channel that is gone is no error; tolerate80 also lets
    // KWAV_ERR_NOT_ALLOWED pass. Any other error ends the walk, leaving later channels with their
    // old setting. `context` points at the caller's local data and is used only during the call.
    EventSound *root = getRoot();
    EventSound *s = root;
    LinkedListNode *n = &root->m_spawnedsounds;
    while (true)
    {
        if (s->m_channel)
        {
            KWAV_RESULT result = step(s->m_channel, context);
            if (result != KWAV_OK && !eventChannelGone(result) && !(tolerate80 && result == KWAV_ERR_NOT_ALLOWED))
                return result;
        }
        n = n->getNext();
        if (n == &root->m_spawnedsounds)
            return KWAV_OK;
        s = (EventSound *)n;
    }
}

KWAV_RESULT EventSound::setChannelMode(unsigned int mode)
{
    return forEachChannel([](Channel *c, const void *m) { return c->setMode(*(const unsigned int *)m); }, &mode,
                          false);
}

KWAV_RESULT EventSound::set3DMinMaxDistance(float minDistance, float maxDistance)
{
    float d[2] = { minDistance, maxDistance };
    return forEachChannel([](Channel *c, const void *v) {
        const float *d = (const float *)v;
        return c->set3DMinMaxDistance(d[0], d[1]);
    }, d, false);
}

KWAV_RESULT EventSound::set3DConeSettings(float inside, float outside, float outsideVolume)
{
    float cone[3] = { inside, outside, outsideVolume };
    return forEachChannel([](Channel *c, const void *v) {
        const float *cone = (const float *)v;
        return c->set3DConeSettings(cone[0], cone[1], cone[2]);
    }, cone, false);
}

KWAV_RESULT EventSound::set3DDopplerLevel(float level)
{
    return forEachChannel([](Channel *c, const void *v) { return c->set3DDopplerLevel(*(const float *)v); }, &level,
                          true);
}

KWAV_RESULT EventSound::setReverbWetLevel(float db)
{
    int room = decibelsToMillibels(db);
    return forEachChannel([](Channel *c, const void *v) {
        for (unsigned int i = 0; i < 4; i++)
        {
            // Each pass addresses one of four sends by a single bit: 0x10, 0x20, 0x40 and 0x80.
            // The properties are read first and only Room is changed, so the other values are
            // written back as they were. An ignored send is skipped and the next one is still
            // tried.
            KWAV_REVERB_CHANNELPROPERTIES p = { 0, 0, 0x10u << i, nullptr };
            KWAV_RESULT result = c->getReverbProperties(&p);
            if (result == KWAV_ERR_REVERB_SEND_IGNORED)
                continue;
            if (result != KWAV_OK)
                return result;
            p.Room = *(const int *)v;
            result = c->setReverbProperties(&p);
            if (result != KWAV_OK)
                return result;
        }
        return KWAV_OK;
    }, &room, true);
}

KWAV_RESULT EventSound::setReverbDryLevel(float db)
{
    int direct = decibelsToMillibels(db);
    return forEachChannel([](Channel *c, const void *v) {
        // The dry level is set once for the channel, without a send bit, and again by reading
        // first so that only Direct changes.
        KWAV_REVERB_CHANNELPROPERTIES p = { 0, 0, 0, nullptr };
        KWAV_RESULT result = c->getReverbProperties(&p);
        if (result != KWAV_OK)
            return result;
        p.Direct = *(const int *)v;
        return c->setReverbProperties(&p);
    }, &direct, true);
}

KWAV_RESULT EventSound::set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity,
                                        const KWAV_VECTOR *orientation)
{
    // Walks the group itself instead of using forEachChannel, whose steps receive the channel but
    // not the sound that holds m_positionoffset.
    EventSound *root = getRoot();
    EventSound *s = root;
    LinkedListNode *n = &root->m_spawnedsounds;
    while (true)
    {
        if (s->m_channel)
        {
            KWAV_MODE mode = 0;
            KWAV_RESULT result = s->m_channel->getMode(&mode);
            // Channels in 2D mode are left alone; getMode still succeeded for them, so they do not
            // end the walk.
            if (result == KWAV_OK && (mode & KWAV_3D))
            {
                /* Each channel adds its own sound's random offset. */
                KWAV_VECTOR at = { position->x + s->m_positionoffset.x, position->y + s->m_positionoffset.y,
                                   position->z + s->m_positionoffset.z };
                KWAV_VECTOR facing = *orientation;
                result = s->m_channel->set3DAttributes(&at, velocity);
                if (result == KWAV_OK)
                    result = s->m_channel->set3DConeOrientation(&facing);
            }
            if (result != KWAV_OK && !eventChannelGone(result))
                return result;
        }
        n = n->getNext();
        if (n == &root->m_spawnedsounds)
            return KWAV_OK;
        s = (EventSound *)n;
    }
}

/* ---------------------------------------------------------------- memory */

KWAV_RESULT EventSound::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // The event decides below which parts are counted, so a sound without one cannot be measured.
    if (!m_event)
        return KWAV_ERR_INCONSISTENT;
    // A sound in an instance pool does not own its memory, so its size is not added here.
    if (!m_event->getInstancePool())
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_SOUND, sizeof(*this));
    /* An instance's sound shares its template's record: the template holds
     * and counts it. */
    KWAV_RESULT result = m_def && !m_event->isInstance() ? m_def->getMemoryUsed(tracker) : KWAV_OK;
    if (result != KWAV_OK)
        return result;
    if (m_sound)
    {
        Sound *parent = nullptr;
        // The data of a bank sample belongs to the sound around it, so the parent is asked. A
        // sound without a parent is asked itself.
        if (m_sound->getSubSoundParent(&parent) != KWAV_OK || !parent)
            parent = m_sound;
        if ((result = parent->getMemoryUsed(tracker)) != KWAV_OK)
            return result;
    }
    if (m_dsp && (result = m_dsp->getMemoryUsed(tracker)) != KWAV_OK)
        return result;
    // Each place in the shuffle order takes 2 bytes, so an order of 8 entries adds 16.
    if (m_playstate.shuffleOrder)
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_SOUND, 2u * (unsigned int)m_playstate.shuffleLength);
    for (LinkedListNode *n = m_spawnedsounds.getNext(); n != &m_spawnedsounds; n = n->getNext())
        if ((result = ((EventSound *)n)->getMemoryUsed(tracker)) != KWAV_OK)
            return result;
    return KWAV_OK;
}

KWAV_RESULT EventSound::getMemoryUsed(MemoryTracker *tracker)
{
    return countOncePerPass(m_counted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* ---------------------------------------------------------------- bank seam */

/* A bank loaded into memory gives its resident sound, a stream bank a free
 * stream instance. */
KWAV_RESULT eventBankGetSoundInstance(SoundBank *bank, unsigned int mode, Sound **sound, bool *isStream)
{
    *sound = nullptr;
    *isStream = false;
    // A missing bank is reported as not ready yet and not as a bad argument, with both outputs
    // already set to null and false.
    if (!bank)
        return KWAV_ERR_NOT_YET;
    *isStream = (bank->loadFlags() & SOUNDBANK_STREAM) != 0;
    return bank->getSoundInstance(mode, sound);
}

KWAV_RESULT eventBankReleaseSoundInstance(SoundBank *bank, Sound *sound)
{
    // With no bank there is nothing to hand back, and that counts as success.
    return bank ? bank->releaseSoundInstance(sound) : KWAV_OK;
}

} // namespace KWAV
