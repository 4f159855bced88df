/* Sound definitions; see kwav_sounddef.h. */
#include "banks/kwav_sounddef.h"

#include "load/kwav_eventdatavisitor.h"
#include "project/kwav_projectaccess.h"
#include "system/kwav_eventrandom.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"
#include "kwav.hpp"

#include <limits.h>
#include <math.h>
#include <string.h>

namespace KWAV
{

// A plain cast of an out-of-range float to int is undefined, so this pins it: values too large
// give INT_MAX, values too small give INT_MIN.
int32_t saturateToInt(float value)
{
    // Written as a negated comparison so that NaN, for which each comparison is false, also ends
    // up as INT_MIN.
    if (!(value > (float)INT_MIN))
        return INT_MIN;
    // The bound is 2^31 itself, because INT_MAX has no exact float and would round up to this
    // value.
    if (value >= 2147483648.0f)
        return INT_MAX;
    return (int32_t)value;
}

// Shuffles in place by swapping each slot with a random one at or after it. With distinct values,
// the first index of the new round then differs from the last index of the old one, so no entry
// plays twice across the seam. With two entries this forces strict alternation: [0,1] always comes
// out as [0,1].
template <class T> void shuffleIndices(T *order, uint32_t n)
{
    if (!order || n < 2)
        return;
    T last = order[n - 1];
    for (uint32_t i = 0; i < n; i++)
    {
        uint32_t j = i + (uint32_t)eventRand() % (n - i);
        T t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    if (order[0] == last)
    {
        // Draws from 1 to n - 1, so slot 0 is never swapped with itself; n is at least 2 here,
        // which keeps the modulus above zero.
        uint32_t j = (uint32_t)eventRand() % (n - 1) + 1;
        T t = order[0];
        order[0] = order[j];
        order[j] = t;
    }
}
// The template body is local to this source file, so other files can link only against the element
// types instantiated here.
template void shuffleIndices<uint32_t>(uint32_t *, uint32_t);
template void shuffleIndices<uint16_t>(uint16_t *, uint32_t);

/* ---- play modes ----------------------------------------------------------- */

uint32_t SoundDefPlayMode::getPackedCode() const
{
    uint32_t code = (kind & 3u) * 4;
    switch (kind)
    {
    case SOUNDDEF_PLAY_RANDOM:
        code |= (repeatsAllowed ? 1u : 0u) | (silenceRunsAllowed ? 2u : 0u);
        break;
    case SOUNDDEF_PLAY_SHUFFLE:
        code |= shuffleGlobal ? 1u : 0u;
        break;
    case SOUNDDEF_PLAY_SEQUENTIAL:
        code |= (keepPosition ? 1u : 0u) | (sequentialGlobal ? 2u : 0u);
        break;
    default:
        break;
    }
    return code;
}

// Writes only the options that belong to the new kind and leaves the others as they were; equals
// and getPackedCode ignore options of other kinds. A code above 7 changes nothing.
void SoundDefPlayMode::setFromLegacyCode(uint32_t code)
{
    static const uint32_t kinds[8] = { SOUNDDEF_PLAY_SEQUENTIAL, SOUNDDEF_PLAY_RANDOM, SOUNDDEF_PLAY_RANDOM,
                                       SOUNDDEF_PLAY_SEQUENTIAL, SOUNDDEF_PLAY_SHUFFLE, SOUNDDEF_PLAY_PROGRAMMER,
                                       SOUNDDEF_PLAY_SHUFFLE, SOUNDDEF_PLAY_SEQUENTIAL };
    if (code > 7)
        return;
    kind = kinds[code];
    switch (kind)
    {
    case SOUNDDEF_PLAY_RANDOM:
        repeatsAllowed = silenceRunsAllowed = (code == 1);
        break;
    case SOUNDDEF_PLAY_SHUFFLE:
        shuffleGlobal = (code == 6);
        break;
    case SOUNDDEF_PLAY_SEQUENTIAL:
        keepPosition = (code == 0 || code == 7);
        sequentialGlobal = (code == 7);
        break;
    default:
        break;
    }
}

// Gives back the code that setFromLegacyCode was fed, for each of 0 to 7. Other combinations lose
// detail: silenceRunsAllowed is not looked at, and sequentialGlobal counts only together with
// keepPosition.
uint32_t SoundDefPlayMode::toLegacyCode() const
{
    switch (kind)
    {
    case SOUNDDEF_PLAY_RANDOM:
        return repeatsAllowed ? 1 : 2;
    case SOUNDDEF_PLAY_SHUFFLE:
        return shuffleGlobal ? 6 : 4;
    case SOUNDDEF_PLAY_SEQUENTIAL:
        if (!keepPosition)
            return 3;
        return sequentialGlobal ? 7 : 0;
    default:
        return 5;
    }
}

bool SoundDefPlayMode::equals(const SoundDefPlayMode &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind)
    {
    case SOUNDDEF_PLAY_RANDOM:
        return repeatsAllowed == other.repeatsAllowed && silenceRunsAllowed == other.silenceRunsAllowed;
    case SOUNDDEF_PLAY_SHUFFLE:
        return shuffleGlobal == other.shuffleGlobal;
    case SOUNDDEF_PLAY_SEQUENTIAL:
        return keepPosition == other.keepPosition && sequentialGlobal == other.sequentialGlobal;
    default:
        return true;
    }
}

/* ---- property blocks ------------------------------------------------------ */

void SoundDefProperties::init(EventProjectI *owner)
{
    flags = 0x0C;
    maxSpawned = spawnTimeMin = spawnTimeMax = 0;
    volume = 1.0f;
    volumeRangeMin = volumeRangeMax = volumeLowerBound = 0;
    pitch = pitchRangeMin = pitchRangeMax = pitchSpread = 0;
    positionMin = positionMax = 0;
    startOffsetMin = startOffsetMax = maxSpawns = 0;
    project = owner;
}

KWAV_RESULT SoundDefProperties::copy(const SoundDefProperties *source)
{
    if (!source)
        return KWAV_ERR_BAD_ARGUMENT;
    EventProjectI *owner = source->project;
    *this = *source;
    // The assignment above also copied the flag word. It is cleared and rebuilt through the
    // setters, so source must be a different block, or its settings would be gone before they are
    // read.
    flags = 0;
    copyPlayModeCode(source);
    setVolumeRandomizationKind(source->getVolumeRandomizationKind());
    setPitchRandomizationKind(source->getPitchRandomizationKind());
    setPitchRecalcMode(source->getPitchRecalcMode());
    project = owner;
    return KWAV_OK;
}

// Frees the block itself, so it must have come from evAlloc and must not be touched after this
// call.
KWAV_RESULT SoundDefProperties::release()
{
    evFree(this, KWAV_HERE);
    return KWAV_OK;
}

// The maximum is floored at 0 first, because the minimum is then held against it: 300 and -5
// become 0 and 0.
void SoundDefProperties::clampSpawnTimes()
{
    if (spawnTimeMax < 0)
        spawnTimeMax = 0;
    if (spawnTimeMin > spawnTimeMax)
        spawnTimeMin = spawnTimeMax;
}

// A higher intensity shortens the interval, which runs from half to one and a half times 1000 /
// intensity: intensity 2 gives 250 to 750. Zero, negative and NaN intensities set both times to 0,
// and a tiny one saturates instead of overflowing.
void SoundDefProperties::setSpawnIntensity(float intensity)
{
    if (intensity > 0)
    {
        spawnTimeMin = saturateToInt(500.0f / intensity);
        spawnTimeMax = saturateToInt(1500.0f / intensity);
    }
    else
    {
        spawnTimeMin = spawnTimeMax = 0;
    }
}

static float fraction()
{
    return (float)eventRand() / (float)EVENT_RAND_MAX;
}

/* A factor in steps of 1/10000 above lo, up to hi; the step count saturates
 * so that an infinite or huge range never converts out of range. */
static float stepDraw(float lo, float hi)
{
    float d = hi - lo;
    // From 0.5 to 1.0 there are 5000 steps, so the draw gives 0.5001 to 1.0 and never lo itself.
    // An empty, reversed or NaN range, or one narrower than a step, returns hi without drawing,
    // which also keeps the modulus above zero.
    int32_t n = saturateToInt(d * 10000.0f);
    if (d == 0 || n <= 0)
        return hi;
    return lo + (float)(eventRand() % n + 1) / 10000.0f;
}

// Kind 1 scales the volume by a factor between volumeLowerBound and 1; the other kinds draw the
// factor from the min and max range. A bound of 1, or a range of exactly 1 to 1, consumes no
// random number. The result is held to 0 to 1, with NaN giving 0.
float SoundDefProperties::getRandomVolume() const
{
    float v = volume;
    if (getVolumeRandomizationKind() == 1)
    {
        float b = volumeLowerBound;
        if (b != 1.0f)
            v *= b + (1.0f - b) * fraction();
    }
    else if (!(volumeRangeMin == 1.0f && volumeRangeMax == 1.0f))
    {
        v *= stepDraw(volumeRangeMin, volumeRangeMax);
    }
    if (!(v >= 0))
        return 0;
    return v > 1.0f ? 1.0f : v;
}

float SoundDefProperties::getRandomPitch() const
{
    if (getPitchRandomizationKind() == 1)
    {
        // Pitch is counted in units of four octaves: 0.25 is one octave up, a factor of 2. The
        // spread is added to the exponent, so this draw is even in octaves, while the range below
        // is drawn evenly in the frequency factor.
        float e = 4.0f * pitch;
        if (pitchSpread != 0)
            e += 4.0f * pitchSpread * (2.0f * fraction() - 1.0f);
        return powf(2.0f, e);
    }
    /* No pitch and no range: the factor is exactly 1 (and no draw is made
     * either way), without three powers of two per play. */
    if (pitch == 0 && pitchRangeMin == 0 && pitchRangeMax == 0)
        return 1.0f;
    float c = powf(2.0f, 4.0f * pitch);
    float lo = powf(2.0f, 4.0f * pitchRangeMin);
    float hi = powf(2.0f, 4.0f * pitchRangeMax);
    // The range ends are converted to factors before the draw: -0.25 and 0.25 become 0.5 and 2.0.
    // A pitch of 1 already gives c = 16, so a drawn factor above 1 is then cut back to 16.
    float result = c * stepDraw(lo, hi);
    if (result < -16.0f)
        return -16.0f;
    if (result > 16.0f)
        return 16.0f;
    return result;
}

// Picks a random direction and a distance between positionMin and positionMax. The distance is
// even along the radius, not over the volume, so points lie denser towards the centre. A
// positionMax that is not above 0 gives no offset and draws nothing.
KWAV_VECTOR SoundDefProperties::getRandomPositionOffset() const
{
    KWAV_VECTOR offset = { 0, 0, 0 };
    if (!(positionMax > 0))
        return offset;
    float u1 = fraction();
    float u2 = fraction();
    float u3 = fraction();
    float r = (1.0f - u1) * positionMin + u1 * positionMax;
    float theta = 6.2831855f * u2;
    // Taking the arc cosine of an even draw from -1 to 1 spreads directions evenly over the
    // sphere; an even draw of the angle itself would crowd them at the poles.
    float phi = acosf(2.0f * u3 - 1.0f);
    offset.x = r * cosf(theta) * sinf(phi);
    offset.y = r * sinf(theta) * sinf(phi);
    offset.z = r * cosf(phi);
    return offset;
}

uint32_t SoundDefProperties::getRandomStartOffset(System *system) const
{
    if (startOffsetMin == 0 && startOffsetMax == 0)
        return 0;
    int32_t ms = startOffsetMin;
    // The upper end is excluded: 100 to 200 draws 100 to 199. Equal ends skip the draw, which
    // would otherwise divide by zero.
    if (startOffsetMax != startOffsetMin)
        ms = (int32_t)startOffsetMin + eventRand() % ((int32_t)startOffsetMax - (int32_t)startOffsetMin);
    // Without a system argument the global event system's one is used; if there is none, or its
    // format can't be read, the offset is 0.
    if (!system && gEventSystem)
        system = gEventSystem->mSystem;
    int rate = 0;
    if (!system || system->getSoftwareFormat(&rate) != KWAV_OK)
        return 0;
    /* A range given high to low draws a negative step; no offset then. */
    if (ms < 0)
        return 0;
    // The rate is cut to whole samples per millisecond first: at 44100 that is 44, so 100 ms gives
    // 4400 samples.
    return (uint32_t)ms * (uint32_t)(rate / 1000);
}

/* ---- play state of an event sound ----------------------------------------- */

KWAV_RESULT SoundDefPlayState::initShuffleOrder(uint32_t n)
{
    if (shuffleOrder && (uint32_t)shuffleLength == n)
        return KWAV_OK;
    releaseShuffleOrder();
    if (n == 0 || n > SOUNDDEF_MAX_ENTRIES)
        return n ? KWAV_ERR_BAD_ARGUMENT : KWAV_OK;
    shuffleOrder = (uint16_t *)evAlloc(n * (unsigned int)sizeof(uint16_t), KWAV_HERE);
    if (!shuffleOrder)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < n; i++)
        shuffleOrder[i] = (uint16_t)i;
    shuffleLength = (int16_t)n;
    shufflePosition = 0;
    return KWAV_OK;
}

void SoundDefPlayState::shuffle()
{
    shuffleIndices(shuffleOrder, (uint32_t)(shuffleLength > 0 ? shuffleLength : 0));
}

void SoundDefPlayState::releaseShuffleOrder()
{
    if (shuffleOrder)
        evFree(shuffleOrder, KWAV_HERE);
    shuffleOrder = nullptr;
    shuffleLength = 0;
    shufflePosition = 0;
}

/* ---- definitions ---------------------------------------------------------- */

KWAV_RESULT SoundDef::init()
{
    properties = nullptr;
    name.set(nullptr);
    entryCount = 0;
    sequentialPosition = -1;
    lastIndex = -1;
    shufflePosition = 0;
    globalShuffleOrder = nullptr;
    entries = nullptr;
    return KWAV_OK;
}

// globalShuffleOrder must hold entryCount indices; a null order is left alone.
void SoundDef::shuffleOrder()
{
    shuffleIndices(globalShuffleOrder, entryCount);
}

// Picks by weight: weights 1 and 3 give a total of 4, where a draw of 0 picks entry 0 and draws of
// 1 to 3 pick entry 1. An entry of weight 0 is never picked unless all weights are 0, which gives
// entry 0 without a draw.
int SoundDef::chooseRandom() const
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < entryCount; i++)
        total += entries[i].weight;
    if (total == 0)
        return 0;
    uint32_t r = (uint32_t)eventRand() % total;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < entryCount; i++)
    {
        sum += entries[i].weight;
        if (sum > r)
            return (int)i;
    }
    return 0;
}

KWAV_RESULT SoundDef::chooseEntry(SoundDefPlayState *sound, int *out)
{
    if (!sound || !out || entryCount == 0 || !entries)
        return KWAV_ERR_BAD_ARGUMENT;
    // A single entry is chosen without a random draw and without updating lastIndex or any state
    // in the sound.
    if (entryCount == 1)
    {
        *out = 0;
        return KWAV_OK;
    }
    return chooseAmongEntries(sound, out);
}

/* Kept apart from chooseEntry, so that a definition of one entry (most of
 * them) chooses without the work of the play modes. */
__attribute__((noinline)) KWAV_RESULT SoundDef::chooseAmongEntries(SoundDefPlayState *sound, int *out)
{
    int n = (int)entryCount;
    int index = 0;
    uint32_t code = properties ? properties->getPlayModeCode() : 0;
    switch (code >> 2)
    {
    case SOUNDDEF_PLAY_RANDOM:
    {
        index = chooseRandom();
        bool repeats = code & 1, silenceRuns = code & 2;
        bool isSilence = entries[index].type == SOUNDDEF_ENTRY_DONTPLAY;
        // lastIndex belongs to the definition, so the repeat check spans all sounds that play it.
        // A repeat moves on to the next entry whatever its weight, wrapping from the last to the
        // first. Silent entries are exempt, as the silence option governs them.
        if (!repeats && index == lastIndex && !isSilence)
        {
            index = (index + 1) % n;
        }
        else if (!silenceRuns && isSilence && lastIndex >= 0 && lastIndex < n &&
                 entries[lastIndex].type == SOUNDDEF_ENTRY_DONTPLAY)
        {
            // Walks forward from the chosen silence to the nearest entry that is not silent; if
            // all are silent, the choice stands.
            for (int step = 1; step < n; step++)
            {
                int candidate = (index + step) % n;
                if (entries[candidate].type != SOUNDDEF_ENTRY_DONTPLAY)
                {
                    index = candidate;
                    break;
                }
            }
        }
        break;
    }
    case SOUNDDEF_PLAY_SHUFFLE:
        if ((code & 1) && globalShuffleOrder)
        {
            // Steps before reading and reshuffles at the end of a round: with 4 entries, position
            // 3 steps to 4, wraps to 0 and starts a new order. Position and order live in the
            // definition, so all its sounds draw from one round.
            if (++shufflePosition >= entryCount)
            {
                shufflePosition = 0;
                shuffleOrder();
            }
            index = (int)(globalShuffleOrder[shufflePosition] & 0xFFFFu);
        }
        else
        {
            // Reached also when the global option is set but the definition has no order. Building
            // the sound's own order can fail, and then neither the output nor the last-played
            // records change.
            KWAV_RESULT result = sound->initShuffleOrder(entryCount);
            if (result != KWAV_OK)
                return result;
            if (++sound->shufflePosition >= sound->shuffleLength)
            {
                sound->shufflePosition = 0;
                sound->shuffle();
            }
            index = sound->shuffleOrder[sound->shufflePosition];
        }
        sound->position = (int16_t)index;
        break;
    case SOUNDDEF_PLAY_SEQUENTIAL:
        // Only with both option bits set do all sounds share the definition's position. Otherwise
        // each sound steps on from its own: with 3 entries, position 2 wraps to 0.
        if ((code & 3) == 3)
        {
            if (++sequentialPosition >= n || sequentialPosition < 0)
                sequentialPosition = 0;
            index = sequentialPosition;
        }
        else
        {
            index = sound->position + 1;
            if (index >= n || index < 0)
                index = 0;
        }
        sound->position = (int16_t)index;
        break;
    default:
        index = 0;
        break;
    }
    *out = index;
    lastIndex = index;
    sound->lastEntryIndex = (uint16_t)index;
    return KWAV_OK;
}

void SoundDefBankSampleEntry::release()
{
    if (waveName)
        evFree(waveName, KWAV_HERE);
    waveName = nullptr;
}

// Frees the name, the entries and the global order, and the definition itself if asked. The owner
// argument counts only when the properties name no project. The properties block is not freed
// here. Without freeSelf the pointers are cleared, so a second call finds nothing left to free.
KWAV_RESULT SoundDef::release(bool freeSelf, EventProjectI *owner)
{
    EventProjectI *project = properties && properties->project ? properties->project : owner;
    EventMemPool *pool = projectSoundDefPool(project);
    char *text = name.get();
    if (text)
        projectFreeString(project, pool, text, KWAV_HERE);
    name.set(nullptr);
    if (entries)
    {
        for (uint32_t i = 0; i < entryCount; i++)
        {
            // Only bank sample entries own a separate string; it has to go before the array that
            // holds its pointer.
            if (entries[i].type == SOUNDDEF_ENTRY_BANKSAMPLE)
                static_cast<SoundDefBankSampleEntry &>(entries[i]).release();
        }
        poolFree(pool, entries, KWAV_HERE);
    }
    entries = nullptr;
    entryCount = 0;
    if (globalShuffleOrder)
        evFree(globalShuffleOrder, KWAV_HERE);
    globalShuffleOrder = nullptr;
    if (freeSelf)
        evFree(this, KWAV_HERE);
    return KWAV_OK;
}

// Gives this definition its own properties block and name, but no entries: the count and play
// positions start afresh. Earlier pointers are overwritten, not freed. If the block can't be
// allocated, nothing has been changed.
KWAV_RESULT SoundDef::copy(const SoundDef *source)
{
    if (!source)
        return KWAV_ERR_BAD_ARGUMENT;
    SoundDefProperties *block = (SoundDefProperties *)evAlloc(sizeof(SoundDefProperties), KWAV_HERE);
    if (!block)
        return KWAV_ERR_OUT_OF_MEMORY;
    new (block) SoundDefProperties();
    if (source->properties)
        block->copy(source->properties);
    properties = block;
    name.set(source->getName() ? evStrDup(source->getName(), KWAV_HERE) : nullptr);
    entryCount = 0;
    entries = nullptr;
    sequentialPosition = lastIndex = -1;
    shufflePosition = 0;
    globalShuffleOrder = nullptr;
    return KWAV_OK;
}

KWAV_RESULT SoundDef::accept(EventDataVisitor *visitor)
{
    return visitor->traverseSoundDef(this);
}

KWAV_RESULT SoundDefProperties::accept(EventDataVisitor *visitor)
{
    return visitor->traverseSoundDefProperties(this);
}

// The type field alone decides the cast, so it must match the class the entry was built as. An
// unknown type is reported as an error and the visitor is not called.
KWAV_RESULT SoundDefEntry::accept(EventDataVisitor *visitor)
{
    switch (type)
    {
    case SOUNDDEF_ENTRY_BANKSAMPLE:
        return visitor->traverseBankSampleEntry(static_cast<SoundDefBankSampleEntry *>(this));
    case SOUNDDEF_ENTRY_OSCILLATOR:
        return visitor->traverseOscillatorEntry(static_cast<SoundDefOscillatorEntry *>(this));
    case SOUNDDEF_ENTRY_DONTPLAY:
        return visitor->traverseDontPlayEntry(static_cast<SoundDefDontPlayEntry *>(this));
    case SOUNDDEF_ENTRY_PROGRAMMER:
        return visitor->traverseProgrammerEntry(static_cast<SoundDefProgrammerEntry *>(this));
    default:
        return KWAV_ERR_INCONSISTENT;
    }
}

} // namespace KWAV
