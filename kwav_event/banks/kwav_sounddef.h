/* Sound definitions: what an event sound plays. A definition is an ordered
 * list of wave entries (a subsound of a sample bank, an oscillator, a silence
 * or a sound the application supplies), a play mode that says which entry is
 * next, and a property block with the randomisation each play receives.
 * Several definitions may share one property block. */
#ifndef KWAV_SOUNDDEF_H
#define KWAV_SOUNDDEF_H

#include "system/kwav_eventbase.h"
#include "kwav_event.h"
#include "load/kwav_lookupref.h"

#include <stdint.h>

namespace KWAV
{

class EventDataVisitor;
class EventMemPool;
class EventProjectI;
class Sound;
class SoundBank;
class System;

enum
{
    SOUNDDEF_ENTRY_BANKSAMPLE = 0,
    SOUNDDEF_ENTRY_OSCILLATOR = 1,
    SOUNDDEF_ENTRY_DONTPLAY   = 2,
    SOUNDDEF_ENTRY_PROGRAMMER = 3
};

enum
{
    SOUNDDEF_PLAY_RANDOM     = 0,
    SOUNDDEF_PLAY_SHUFFLE    = 1,
    SOUNDDEF_PLAY_SEQUENTIAL = 2,
    SOUNDDEF_PLAY_PROGRAMMER = 3
};

/* Entry counts above this cannot be indexed by the 16-bit play state of an
 * event sound; the reader refuses them. */
static const uint32_t SOUNDDEF_MAX_ENTRIES = 32767;

/* One wave entry. Every kind has the same layout: a head (type, weight) and
 * the fields of its kind; kinds are told apart by the type. */
struct SoundDefEntry
{
    SoundDefEntry() : type(0xFFFFFFFFu), weight(100) {}
    KWAV_RESULT accept(EventDataVisitor *visitor);

    uint32_t type;
    uint32_t weight;
    /* Bank sample: the bank (index until resolved), the subsound in the
     * bank file, the length in milliseconds stored beside it, and the wave
     * name when the event system keeps wave names. */
    LookupRefT<SoundBank> bank;
    uint32_t subsoundIndex;
    uint32_t lengthMs;
    char *waveName;
    /* Oscillator. */
    int32_t oscillatorType;
    float frequency;
    /* A bank sample in memory as the last play found it, ready: its bank's
     * resident sound and that sound's generation then, and the subsound.
     * Good while the bank reports the same sound and generation. */
    struct Found
    {
        Sound *bankSound = nullptr;
        Sound *subsound = nullptr;
        uint32_t generation = 0;
    };
    mutable Found found;
};

struct SoundDefBankSampleEntry : SoundDefEntry
{
    SoundDefBankSampleEntry() { type = SOUNDDEF_ENTRY_BANKSAMPLE; weight = 0; subsoundIndex = 0; lengthMs = 0; waveName = nullptr; oscillatorType = -1; frequency = 0; }
    void release();
};
struct SoundDefOscillatorEntry : SoundDefEntry
{
    SoundDefOscillatorEntry() { type = SOUNDDEF_ENTRY_OSCILLATOR; subsoundIndex = 0; lengthMs = 0; waveName = nullptr; oscillatorType = -1; frequency = 0; }
};
struct SoundDefDontPlayEntry : SoundDefEntry
{
    SoundDefDontPlayEntry() { type = SOUNDDEF_ENTRY_DONTPLAY; subsoundIndex = 0; lengthMs = 0; waveName = nullptr; oscillatorType = -1; frequency = 0; }
};
struct SoundDefProgrammerEntry : SoundDefEntry
{
    SoundDefProgrammerEntry() { type = SOUNDDEF_ENTRY_PROGRAMMER; subsoundIndex = 0; lengthMs = 0; waveName = nullptr; oscillatorType = -1; frequency = 0; }
};

/* The unpacked play mode: a kind and five flags (see the packed code). */
struct SoundDefPlayMode
{
    SoundDefPlayMode() : kind(0), repeatsAllowed(0), silenceRunsAllowed(0), shuffleGlobal(0), keepPosition(0),
                         sequentialGlobal(0) {}
    /* kind * 4, plus by kind: random bit 0 repeats, bit 1 silence runs;
     * shuffle bit 0 global; sequential bit 0 keep position, bit 1 global. */
    uint32_t getPackedCode() const;
    /* Codes 0..7 of files before the packed code; others change nothing. */
    void setFromLegacyCode(uint32_t code);
    uint32_t toLegacyCode() const;
    bool equals(const SoundDefPlayMode &other) const;
    void assign(const SoundDefPlayMode &other) { *this = other; }

    uint32_t kind;
    uint8_t repeatsAllowed;
    uint8_t silenceRunsAllowed;
    uint8_t shuffleGlobal;
    uint8_t keepPosition;
    uint8_t sequentialGlobal;
};

/* The randomisation and play-mode block. flags: bits 0-1 pitch
 * recalculation mode, bit 2 pitch randomisation kind, bit 3 volume
 * randomisation kind, bits 4-7 packed play-mode code. */
struct SoundDefProperties
{
    SoundDefProperties() { init(nullptr); }
    void init(EventProjectI *project);
    KWAV_RESULT copy(const SoundDefProperties *source);
    KWAV_RESULT accept(EventDataVisitor *visitor);
    KWAV_RESULT release();

    void setPlayModeCode(uint32_t code) { flags = (flags & ~0xF0u) | ((code & 0xFu) << 4); }
    uint32_t getPlayModeCode() const { return (flags >> 4) & 0xFu; }
    uint32_t getPlayModeKind() const { return getPlayModeCode() >> 2; }
    bool isShuffleGlobal() const { return (getPlayModeCode() & 1) != 0; }
    bool hasBothPlayModeFlags() const { return (getPlayModeCode() & 3) == 3; }
    void setPlayMode(const SoundDefPlayMode &mode) { setPlayModeCode(mode.getPackedCode()); }
    void copyPlayModeCode(const SoundDefProperties *other) { setPlayModeCode(other->getPlayModeCode()); }
    uint32_t getVolumeRandomizationKind() const { return (flags >> 3) & 1u; }
    void setVolumeRandomizationKind(uint32_t kind) { flags = (flags & ~0x8u) | ((kind & 1u) << 3); }
    uint32_t getPitchRandomizationKind() const { return (flags >> 2) & 1u; }
    void setPitchRandomizationKind(uint32_t kind) { flags = (flags & ~0x4u) | ((kind & 1u) << 2); }
    uint32_t getPitchRecalcMode() const { return flags & 3u; }
    void setPitchRecalcMode(uint32_t mode) { flags = (flags & ~3u) | (mode & 3u); }

    void clampSpawnTimes();
    void setSpawnIntensity(float intensity);
    /* Output samples; 0 when both limits are 0 or the output rate cannot
     * be read from the system (null: the event system's). */
    uint32_t getRandomStartOffset(System *system = nullptr) const;
    float getRandomVolume() const;
    /* A frequency factor. */
    float getRandomPitch() const;
    KWAV_VECTOR getRandomPositionOffset() const;

    uint32_t flags;
    int32_t maxSpawned;
    int32_t spawnTimeMin;
    int32_t spawnTimeMax;
    float volume;
    float volumeRangeMin;
    float volumeRangeMax;
    float volumeLowerBound;
    float pitch;
    float pitchRangeMin;
    float pitchRangeMax;
    float pitchSpread;
    float positionMin;
    float positionMax;
    uint16_t startOffsetMin;
    uint16_t startOffsetMax;
    uint16_t maxSpawns;
    EventProjectI *project;
};

/* What the definition's chooser reads and writes on the event sound that
 * plays it; the event sound embeds one. */
struct SoundDefPlayState
{
    /* The order first: the four 16-bit positions then fill one word. */
    uint16_t *shuffleOrder = nullptr;
    uint16_t lastEntryIndex = 0;
    int16_t position = -1;
    int16_t shuffleLength = 0;
    int16_t shufflePosition = 0;

    /* Makes sure the order has n entries (0..n-1, fresh); 43 without
     * memory. */
    KWAV_RESULT initShuffleOrder(uint32_t n);
    void shuffle();
    void releaseShuffleOrder();
};

class SoundDef : public LinkedListNode
{
public:
    SoundDef() { init(); }
    ~SoundDef() override {}
    KWAV_RESULT init();

    KWAV_RESULT chooseEntry(SoundDefPlayState *sound, int *index);
    /* Reshuffles the definition's global order; the new first element never
     * repeats the old last one. */
    void shuffleOrder();
    /* The project gives the pools when the definition has no property
     * block yet (a record that failed half-way). */
    KWAV_RESULT release(bool freeSelf, EventProjectI *owner = nullptr);
    KWAV_RESULT copy(const SoundDef *source);
    KWAV_RESULT accept(EventDataVisitor *visitor);

    const char *getName() const { return (const char *)name.get(); }

    SoundDefProperties *properties;
    LookupRefT<char> name;
    uint32_t entryCount;
    int32_t sequentialPosition;
    int32_t lastIndex;
    uint32_t shufflePosition;
    uint32_t *globalShuffleOrder;
    SoundDefEntry *entries;

private:
    int chooseRandom() const;
    /* chooseEntry for a definition of two or more entries. */
    KWAV_RESULT chooseAmongEntries(SoundDefPlayState *sound, int *index);
};

/* Saturating conversion: NaN and values below the range give the lowest
 * value, values above it the highest; in between truncation. */
int32_t saturateToInt(float value);

/* Shuffles n indices in place by the system's generator (swap i with
 * i + rand % (n - i)); the new first never equals the old last. */
template <class T> void shuffleIndices(T *order, uint32_t n);

} // namespace KWAV

#endif
