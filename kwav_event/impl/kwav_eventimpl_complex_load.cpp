/* Reading a complex event body (layers with their sounds and envelopes,
 * parameter definitions, user properties), making instances from the
 * template, and giving everything back; see kwav_eventimpl_complex.h.
 *
 * References are bound in two stages: what the file gives as an index or a
 * name (a layer's and an envelope's parameter, an envelope's parent, a
 * chunked file's name and point indices) is kept in fields of its own until
 * it is resolved, and whatever stays unmatched becomes null. */
#include "impl/kwav_eventimpl_complex.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_eventsound.h"
#include "impl/kwav_eventsoundsetup.h"
#include "load/kwav_eventdatavisitor.h"
#include "load/kwav_recordreader.h"
#include "project/kwav_eventprojecti.h"
#include "project/kwav_userproperty.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"
#include "kwav_file.h"

#include <math.h>
#include <new>
#include <string.h>

namespace KWAV
{

// The function names written into the log lines, whichever method here does the logging.
static const char *BODY = "EventGroupI::load";
static const char *ENVELOPES = "EventGroupI::loadEnvelopes";

/* Smallest records, to bound counts by the bytes left before anything is
 * allocated for them. */
static const uint32_t MIN_LAYER_BYTES = 8;
static const uint32_t MIN_SOUND_BYTES = 8;
static const uint32_t MIN_ENVELOPE_BYTES = 16;
static const uint32_t MIN_PARAMETER_BYTES = 16;
static const uint32_t MIN_PROPERTY_BYTES = 8;

/* Effect envelopes drive an effect unit: no kind of either flags word. */
static const uint32_t KIND_FLAGS = 0x3FF8 | 0xFFFF0000u;

// Adds one object to the memory an instance of this event needs. It is called for each layer,
// sound, envelope and parameter read, the same objects createInstance later takes from the
// instance's pool. Definitions are left out because instances share them, and user properties
// because their copies come from the heap. A new kind of object taken from that pool has to be
// counted as well.
static void grow(EventI *event, size_t objectSize)
{
    event->setInstanceMemorySize(event->getInstanceMemorySize() + (uint32_t)SimpleMemPool::roundUpSize(objectSize));
}

static void *allocArray(EventMemPool *pool, unsigned int size, unsigned int count, unsigned int type)
{
    if (pool)
        return pool->allocArray(size, count, type, KWAV_HERE);
    // The product is formed in 64 bits so that it cannot wrap: 16 bytes times 0x10000001 is
    // 0x100000010, which in 32 bits would become a block of 16 bytes. Such a request gives null
    // instead, and the callers report it as out of memory.
    uint64_t bytes = (uint64_t)size * count;
    return bytes <= 0xFFFFFFFFu ? evAlloc((unsigned int)bytes, KWAV_HERE) : nullptr;
}

// Gives null when there is no event or it has no project; allocArray then takes its memory from
// the heap. Memory from this pool has to be freed with the same pool, which is why the frees in
// this file ask for it again.
EventMemPool *EventImplComplex::projectPool() const
{
    EventProjectI *project = nullptr;
    if (mEvent)
        mEvent->getProject(&project);
    return project ? project->getMemPool() : nullptr;
}

/* ---- the body ------------------------------------------------------------------ */

KWAV_RESULT EventImplComplex::load(File *file, unsigned int version)
{
    // Reads layers, then parameters, then user properties, as they follow each other in the file.
    // Parameters are bound to the layers and envelopes already in the list, so the layers must
    // come first. A failure returns at once and undoes nothing: the finished parts stay in the
    // lists, where releaseContents finds them.
    if (!file || !mEvent)
        return KWAV_ERR_BAD_ARGUMENT;
    // Kept because collectSoundBanks binds the sound definitions later, when the file and its
    // version are no longer at hand.
    mFileVersion = version;
    uint32_t count = 0;
    KWAV_RESULT result = file->readU32(&count);
    if (result == KWAV_OK)
        result = recordCheckCount(file, count, MIN_LAYER_BYTES, BODY);
    for (uint32_t i = 0; result == KWAV_OK && i < count; i++)
        result = readLayer(file, version);
    if (result != KWAV_OK)
        return result;
    if ((result = file->readU32(&count)) != KWAV_OK)
    {
        evLog(1, KWAV_HERE, BODY, "file->read 46\n");
        return result;
    }
    if ((result = recordCheckCount(file, count, MIN_PARAMETER_BYTES, BODY)) != KWAV_OK)
        return result;
    for (uint32_t i = 0; result == KWAV_OK && i < count; i++)
        result = readParameter(file, version, i);
    if (result != KWAV_OK)
        return result;
    // Has to wait until the last parameter is read, since each of them may still match a layer's
    // name.
    releaseUnmatchedNames();
    if ((result = file->readU32(&count)) != KWAV_OK)
    {
        evLog(1, KWAV_HERE, BODY, "file->read 56\n");
        return result;
    }
    if ((result = recordCheckCount(file, count, MIN_PROPERTY_BYTES, BODY)) != KWAV_OK)
        return result;
    // The properties themselves come from the heap; the pool is handed to their load, and
    // releaseContents passes the same pool when it releases a template's properties.
    EventMemPool *pool = projectPool();
    for (uint32_t i = 0; i < count; i++)
    {
        void *memory = evAlloc(sizeof(UserProperty), KWAV_HERE);
        if (!memory)
        {
            evLog(1, KWAV_HERE, BODY, "property 2\n");
            return KWAV_ERR_OUT_OF_MEMORY;
        }
        UserProperty *property = new (memory) UserProperty();
        // Linked before it is loaded, so a property whose read fails is still released with the
        // others.
        property->addBefore(&mUserProperties);
        if ((result = property->load(file, version, pool)) != KWAV_OK)
        {
            evLog(1, KWAV_HERE, BODY, "property->load 2\n");
            return result;
        }
    }
    return KWAV_OK;
}

// Reads one layer record with its sounds and envelopes. The steps share one result and each is
// guarded by it, so after a failure the rest is skipped and the error reaches the single return at
// the end.
KWAV_RESULT EventImplComplex::readLayer(File *file, unsigned int version)
{
    EventMemPool *pool = projectPool();
    void *memory = poolAllocTyped(pool, sizeof(EventLayer), EVENTDATA_LAYER, KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    EventLayer *layer = new (memory) EventLayer();
    layer->m_event = mEvent;
    /* In the list at once: a failed read releases what was built. */
    layer->addBefore(&mLayers);
    grow(mEvent, sizeof(EventLayer));
    KWAV_RESULT result = KWAV_OK;
    uint32_t length = 0;
    // Files before 0x270000 begin a layer with a counted block of bytes that is not used; it must
    // still be skipped to reach the fields behind it.
    if (version < 0x270000)
    {
        if ((result = file->readU32(&length)) == KWAV_OK)
            result = recordSkip(file, length);
    }
    // Before 0x1D0000 the file holds one yes-or-no word, of which any nonzero value sets the
    // software bit. Later files hold a 16-bit flags word that replaces m_flags as a whole.
    if (result == KWAV_OK && version < 0x1D0000)
    {
        uint32_t software = 0;
        if ((result = file->readU32(&software)) == KWAV_OK && software)
            layer->m_flags |= EVENTLAYER_SOFTWARE;
    }
    else if (result == KWAV_OK)
    {
        uint16_t flags = 0;
        /* Whether the layer has effects is the loader's to say. */
        if ((result = file->readU16(&flags)) == KWAV_OK)
            layer->m_flags = flags & ~(uint32_t)EVENTLAYER_HAS_EFFECTS;
    }
    // The priority is signed 16-bit in the file. Layers of files before 0x250000 keep the value
    // they were constructed with.
    if (result == KWAV_OK && version >= 0x250000)
    {
        int16_t priority = -1;
        if ((result = file->readS16(&priority)) == KWAV_OK)
            layer->m_priority = priority;
    }
    // The layer's parameter is noted as a name in files before 0x270000 and as an index after
    // that; bindParameter turns either into a pointer. A length of 1 leaves no room for a name, so
    // that byte is skipped and the layer stays without one, as it does for length 0.
    if (result == KWAV_OK && version < 0x270000)
    {
        if ((result = file->readU32(&length)) == KWAV_OK && length == 1)
            result = recordSkip(file, 1);
        else if (result == KWAV_OK && length > 1)
            result = recordReadName(file, length, pool, &layer->m_parametername, BODY);
    }
    else if (result == KWAV_OK)
    {
        uint16_t index = 0;
        if ((result = file->readU16(&index)) == KWAV_OK)
            layer->m_parameterindex = index;
    }
    // The two counts are 32 bits wide before 0x1D0000 and 16 bits wide after, so they are read
    // into matching types first and then widened.
    uint32_t sounds = 0, envelopes = 0;
    if (result == KWAV_OK && version < 0x1D0000)
    {
        if ((result = file->readU32(&sounds)) == KWAV_OK)
            result = file->readU32(&envelopes);
    }
    else if (result == KWAV_OK)
    {
        uint16_t s = 0, e = 0;
        if ((result = file->readU16(&s)) == KWAV_OK && (result = file->readU16(&e)) == KWAV_OK)
        {
            sounds = s;
            envelopes = e;
        }
    }
    // Both counts are checked together as a number of bytes, with 1 as the record size. 3 sounds
    // and 2 envelopes ask for 3 * 8 + 2 * 16 = 56 bytes. The products are 64 bits wide because old
    // files can give counts that would wrap in 32.
    if (result == KWAV_OK)
        result = recordCheckCount(file, (uint64_t)sounds * MIN_SOUND_BYTES + (uint64_t)envelopes * MIN_ENVELOPE_BYTES,
                                  1, BODY);
    for (uint32_t i = 0; result == KWAV_OK && i < sounds; i++)
        result = readSound(file, version, layer);
    if (result == KWAV_OK && envelopes)
        result = loadEnvelopes(file, version, layer, envelopes);
    // Parents can be resolved only now that all envelopes of the layer are in its list.
    if (result == KWAV_OK)
        result = layer->dereferenceParentEnvelopes();
    return result;
}

KWAV_RESULT EventImplComplex::readSound(File *file, unsigned int version, EventLayer *layer)
{
    EventMemPool *pool = projectPool();
    void *memory = poolAllocTyped(pool, sizeof(EventSoundDef), EVENTDATA_SOUNDDEF, KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    EventSoundDef *def = new (memory) EventSoundDef();
    EventSound *sound = nullptr;
    KWAV_RESULT result = EventSound::create(pool, def, &sound);
    // Until the sound exists nothing else holds the definition, so it is released here. Once the
    // sound is made it carries the definition, and a failed read is cleaned up through the layer's
    // list.
    if (result != KWAV_OK)
    {
        def->release(pool);
        return result;
    }
    grow(mEvent, sizeof(EventSound));
    sound->m_event = mEvent;
    sound->m_layer = layer;
    // Linked before the record is read, for the same reason as the layer itself.
    sound->addBefore(layer->getSoundHead());
    return sound->read(file, version);
}

/* Old files name an envelope's kind by a name in place of an effect. */
static uint32_t kindOfName(const char *name)
{
    static const struct
    {
        const char *name;
        uint32_t kind;
    } kinds[] = {
        {"Volume", ENVELOPEDEF_VOLUME},
        {"Pitch", ENVELOPEDEF_PITCH},
        {"Pan", ENVELOPEDEF_PAN},
        {"Time offset", ENVELOPEDEF_TIME_OFFSET},
        {"Surround pan", ENVELOPEDEF_SURROUND_PAN},
        {"3D Speaker spread", ENVELOPEDEF_SPEAKER_SPREAD},
        {"Reverb Level", ENVELOPEDEF_REVERB_LEVEL},
        {"Reverb Balance", ENVELOPEDEF_REVERB_BALANCE},
        {"3D Pan Level", ENVELOPEDEF_PAN_LEVEL_3D},
        {"Spawn Intensity", ENVELOPEDEF_SPAWN_INTENSITY},
    };
    // Two spellings of this kind occur; the shorter one is changed to the one in the table. The
    // comparisons are exact, including upper and lower case.
    if (!strcmp(name, "Speaker spread"))
        name = "3D Speaker spread";
    for (const auto &k : kinds)
        if (!strcmp(name, k.name))
            return k.kind;
    // Zero means the name belongs to no kind, and the caller then keeps it as the name of an
    // effect.
    return 0;
}

/* Names of a layer's envelopes while it is read (old files name parents). */
struct EnvelopeNames
{
    // Makes one cleared slot per envelope, or no table for a count of 0. The zeros matter: an
    // envelope without a name, or one not reached before a failure, leaves its slot null and the
    // destructor passes over it.
    explicit EnvelopeNames(uint32_t n) : count(n)
    {
        names = n ? (char **)evCalloc((unsigned int)(n * sizeof(char *)), KWAV_HERE) : nullptr;
    }
    // Frees the names on each way out of loadEnvelopes, including the early returns after a failed
    // read.
    ~EnvelopeNames()
    {
        for (uint32_t i = 0; names && i < count; i++)
            if (names[i])
                evFree(names[i], KWAV_HERE);
        if (names)
            evFree(names, KWAV_HERE);
    }
    uint32_t count;
    char **names;
};

KWAV_RESULT EventImplComplex::readPoints(File *file, unsigned int version, EventEnvelopeDef *def, uint32_t count)
{
    EventMemPool *pool = projectPool();
    // A point is a 4-byte index from 0x410000 on, before that x, y and shape in 12 bytes, and
    // before 0xD0000 just x and y in 8. Ten points of a file of version 0xE0000 therefore need 120
    // bytes to be left.
    uint32_t pointBytes = version >= 0x410000 ? 4 : (version >= 0xD0000 ? 12 : 8);
    KWAV_RESULT result = recordCheckCount(file, count, pointBytes, ENVELOPES);
    if (result != KWAV_OK)
        return result;
    if (version < 0x410000)
    {
        /* Points of old files go into the project's repository as they are
         * read; an envelope without points cannot reserve any. */
        EventProjectI *project = nullptr;
        mEvent->getProject(&project);
        if (!project)
            return KWAV_ERR_INCONSISTENT;
        // Room for the whole envelope is asked for before the first point is added, so a count the
        // repository refuses stops the load before the reference array is allocated.
        if ((result = project->getEnvelopePoints()->reserve((int)count)) != KWAV_OK)
        {
            evLog(1, KWAV_HERE, ENVELOPES, "envelope of %u points refused (%d)\n", count, (int)result);
            return result;
        }
    }
    if (count == 0)
        return KWAV_OK;
    def->m_points = (LookupRef *)allocArray(pool, sizeof(LookupRef), count, EVENTDATA_ENVELOPE_POINT_REF);
    if (!def->m_points)
    {
        evLog(1, KWAV_HERE, ENVELOPES, "eventenvelopedef->m_points\n");
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    // The array is raw memory. All references are constructed before the first one is filled, so
    // that a read failing halfway leaves valid references behind it for the release.
    for (uint32_t i = 0; i < count; i++)
        new (&def->m_points[i]) LookupRef();
    // Remembers whether the array came from the pool, as it has to go back to where it was taken
    // from.
    if (EventMemPool::supportsType(pool, EVENTDATA_ENVELOPE_POINT_REF))
        def->m_flags2 |= ENVELOPEDEF2_POINTS_POOLED;
    // Fits because readEnvelope has refused counts above 0x7FFF; another caller would have to keep
    // to the same limit.
    def->m_numpoints = (int16_t)count;
    if (version >= 0x410000)
    {
        // The flag tells that the references hold indices and not yet pointers. They may be used
        // as points only after they have been resolved.
        def->m_flags2 |= ENVELOPEDEF2_POINTS_BY_INDEX;
        for (uint32_t i = 0; i < count; i++)
        {
            uint32_t index = 0;
            if ((result = file->readU32(&index)) != KWAV_OK)
                return result;
            def->m_points[i].setIndex(index);
        }
        return KWAV_OK;
    }
    EventProjectI *project = nullptr;
    mEvent->getProject(&project);
    for (uint32_t i = 0; i < count; i++)
    {
        EventEnvelopePoint *point = nullptr;
        if ((result = project->getEnvelopePoints()->addPoint(&point, nullptr)) != KWAV_OK)
            return result;
        // The point already lives in the project's repository; the envelope only refers to it. The
        // values are then read straight into that place.
        def->m_points[i].set(point);
        if ((result = recordReadFloat(file, &point->mX)) != KWAV_OK ||
            (result = recordReadFloat(file, &point->mY)) != KWAV_OK)
            return result;
        // Points of files before 0xD0000 carry no shape and keep the one they were created with.
        if (version >= 0xD0000 && (result = file->readU32(&point->mShape)) != KWAV_OK)
            return result;
        if ((result = checkPoint(point, ENVELOPES)) != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::checkPoint(const EventEnvelopePoint *point, const char *function)
{
    if (!isfinite(point->mX) || !isfinite(point->mY))
    {
        evLog(1, KWAV_HERE, function, "envelope point is not a number\n");
        return KWAV_ERR_BAD_DATA;
    }
    // Only the low four bits may be set, so shapes 0 to 15 pass and 0x10 is the first one refused.
    if (point->mShape & ~(uint32_t)0xF)
    {
        evLog(1, KWAV_HERE, function, "unknown curve shape 0x%x\n", point->mShape);
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

// Reads the record of envelope i into its definition, field by field in file order. The definition
// must be freshly constructed: flags are added to it with or, and the parent search takes -1 to
// mean that no parent was found yet.
KWAV_RESULT EventImplComplex::readEnvelope(File *file, unsigned int version, EventLayer *layer, uint32_t i,
                                           char **names)
{
    EventMemPool *pool = projectPool();
    EventEnvelopeDef *def = &layer->m_envelopedefmemory[i];
    KWAV_RESULT result = KWAV_OK;
    uint32_t length = 0;
    if (version < 0x270000)
    {
        if ((result = file->readU32(&length)) != KWAV_OK)
            return result;
        // An envelope without a name leaves names[i] null, so no later envelope can name it as its
        // parent.
        if (length && (result = recordReadName(file, length, nullptr, &names[i], ENVELOPES)) != KWAV_OK)
        {
            if (result == KWAV_ERR_OUT_OF_MEMORY)
                evLog(1, KWAV_HERE, ENVELOPES, "envelopename[envelope_count] %d\n", (int)length);
            return result;
        }
        if ((result = file->readU32(&length)) != KWAV_OK)
            return result;
        if (length)
        {
            char *parent = nullptr;
            if ((result = recordReadName(file, length, nullptr, &parent, ENVELOPES)) != KWAV_OK)
            {
                if (result == KWAV_ERR_OUT_OF_MEMORY)
                    evLog(1, KWAV_HERE, ENVELOPES, "parentname\n");
                return result;
            }
            // Looks only at envelopes read before this one, and the first match ends the search.
            // With the names A, B, A already read, a parent called A gives index 0. An envelope
            // can therefore not name itself or a later one.
            for (uint32_t k = 0; k < i && def->m_parentindex == -1; k++)
                if (names[k] && !strcmp(names[k], parent))
                    def->m_parentindex = (int32_t)k;
            // Freed before the result is judged, so the error path does not have to do it.
            evFree(parent, KWAV_HERE);
            if (def->m_parentindex == -1)
            {
                evLog(1, KWAV_HERE, ENVELOPES, "eventenvelope->m_parentindex == -1\n");
                return KWAV_ERR_INCONSISTENT;
            }
        }
    }
    else if ((result = file->readS32(&def->m_parentindex)) != KWAV_OK)
        return result;
    if ((result = file->readU32(&length)) != KWAV_OK)
        return result;
    if (length)
    {
        if ((result = recordReadName(file, length, pool, &def->m_dsp_name, ENVELOPES)) != KWAV_OK)
        {
            if (result == KWAV_ERR_OUT_OF_MEMORY)
                evLog(1, KWAV_HERE, ENVELOPES, "eventenvelopedef->m_dsp_name\n");
            return result;
        }
        // From 0x270000 on the kind comes from the flags words alone and the name is always kept
        // as an effect's name.
        uint32_t kind = version < 0x270000 ? kindOfName(def->m_dsp_name) : 0;
        if (kind)
        {
            // A built-in kind needs no effect, so its name goes back to the pool and the pointer
            // is cleared to prevent a second free.
            poolFree(pool, def->m_dsp_name, KWAV_HERE);
            def->m_dsp_name = nullptr;
            def->m_flags |= kind;
        }
    }
    if ((result = file->readS32(&def->m_dsp_paramindex)) != KWAV_OK)
        return result;
    uint32_t word = 0;
    /* The cache and bypass bits are state of this system, not of the file. */
    if (version >= 0x260000)
    {
        if ((result = file->readU32(&word)) != KWAV_OK)
            return result;
        // Added with or, not assigned: files from 0x260000 up to 0x270000 can give a kind by name
        // as well, and that bit must survive.
        def->m_flags |= word & ~(uint32_t)(ENVELOPEDEF_CACHE_VALID | ENVELOPEDEF_BYPASSED);
    }
    /* Of the second word the file gives only the speaker-level kinds; which
     * memory the points live in is the loader's to say. */
    if (version >= 0x390000)
    {
        if ((result = file->readU32(&word)) != KWAV_OK)
            return result;
        def->m_flags2 |= word & ENVELOPEDEF2_SPEAKER_LEVELS;
    }
    uint32_t points = 0;
    if ((result = file->readU32(&points)) != KWAV_OK)
        return result;
    // The number of points is stored in a signed 16-bit field, so 32767 is the most it can hold;
    // 32768 would turn negative.
    if (points > 0x7FFF)
    {
        evLog(1, KWAV_HERE, ENVELOPES, "envelope of %u points\n", points);
        return KWAV_ERR_BAD_DATA;
    }
    if ((result = readPoints(file, version, def, points)) != KWAV_OK)
        return result;
    // Still just a number here. The parameters follow the layers in the file, and bindParameter
    // compares this index with each one as it is read.
    if ((result = file->readS32(&def->m_parameterindex)) != KWAV_OK)
        return result;
    if (version >= 0x1A0000)
    {
        if ((result = file->readU32(&word)) != KWAV_OK)
            return result;
        // Any nonzero word becomes exactly 1.
        def->m_logscale = word ? 1 : 0;
    }
    // Can be decided only after both flags words and the name are in. A word of 0x8 names a kind,
    // while 0x4 lies outside the mask and leaves the envelope an effect. An effect is noted in
    // three places: the definition, its layer, and the event, which then needs a channel group.
    if (!(def->m_flags & KIND_FLAGS) && !(def->m_flags2 & ENVELOPEDEF2_SPEAKER_LEVELS))
    {
        def->m_flags2 |= ENVELOPEDEF2_EFFECT;
        layer->m_flags |= EVENTLAYER_HAS_EFFECTS;
        mEvent->setFlags(mEvent->getFlags() | KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);
    }
    return KWAV_OK;
}

// Allocates the envelopes and their definitions as two parallel arrays, where envelope i uses
// definition i. The count must not be 0, which readLayer sees to: for old files an empty name
// table is taken for a failed allocation.
KWAV_RESULT EventImplComplex::loadEnvelopes(File *file, unsigned int version, EventLayer *layer, uint32_t count)
{
    EventMemPool *pool = projectPool();
    layer->m_envelopememory = (EventEnvelope *)allocArray(pool, sizeof(EventEnvelope), count, EVENTDATA_ENVELOPE);
    if (!layer->m_envelopememory)
    {
        evLog(1, KWAV_HERE, ENVELOPES, "eventlayer->m_envelopememory\n");
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    layer->m_envelopecount = count;
    layer->m_envelopedefmemory =
        (EventEnvelopeDef *)allocArray(pool, sizeof(EventEnvelopeDef), count, EVENTDATA_ENVELOPEDEF);
    if (!layer->m_envelopedefmemory)
    {
        evLog(1, KWAV_HERE, ENVELOPES, "eventlayer->m_envelopedefmemory\n");
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    // All definitions are constructed before the first record is read, so those behind a failed
    // one hold their defaults.
    for (uint32_t i = 0; i < count; i++)
        new (&layer->m_envelopedefmemory[i]) EventEnvelopeDef();
    EnvelopeNames names(version < 0x270000 ? count : 0);
    if (version < 0x270000 && !names.names)
    {
        evLog(1, KWAV_HERE, ENVELOPES, "envelopename[envelope_count] %d\n", (int)count);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < count; i++)
    {
        /* Bound first, so that a failed read gives back what the definition
         * already holds. */
        EventEnvelope *envelope = new (&layer->m_envelopememory[i]) EventEnvelope(&layer->m_envelopedefmemory[i]);
        // Each envelope holds one reference to its definition. The envelopes of instances add
        // theirs in createInstanceLayer, so the count follows how many still use it.
        envelope->m_def->m_refcount++;
        envelope->m_event = mEvent;
        envelope->addBefore(layer->getEnvelopeHead());
        grow(mEvent, sizeof(EventEnvelope));
        KWAV_RESULT result = readEnvelope(file, version, layer, i, names.names);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

/* ---- parameters ---------------------------------------------------------------- */

KWAV_RESULT EventImplComplex::readParameterDef(File *file, unsigned int version, EventParameterDef *def)
{
    // Fills one definition in file order and leaves it to readParameter to release it after a
    // failure. Each part that some versions lack is guarded by the version, and a wrong guard
    // would shift everything read after it.
    EventMemPool *pool = projectPool();
    KWAV_RESULT result = KWAV_OK;
    if (version < 0x410000)
    {
        uint32_t length = 0;
        if ((result = file->readU32(&length)) != KWAV_OK)
        {
            evLog(1, KWAV_HERE, BODY, "file->read 47\n");
            return result;
        }
        char *name = nullptr;
        if ((result = recordReadName(file, length, pool, &name, BODY)) != KWAV_OK)
        {
            if (result == KWAV_ERR_OUT_OF_MEMORY)
                evLog(1, KWAV_HERE, BODY, "eventparameterdef->m_name %d\n", (int)length);
            else
                evLog(1, KWAV_HERE, BODY, "file->read 48\n");
            return result;
        }
        def->name.set(name);
        // Records where the name was taken from, so that the release can give it back to the right
        // place.
        def->nameOwner = PARAMDEF_NAME_IN_POOL;
    }
    else
    {
        uint32_t index = 0;
        if ((result = file->readU32(&index)) != KWAV_OK)
            return result;
        // From 0x410000 on the name is an index that is resolved later. Until then the definition
        // has no readable name, and the flag keeps the index from being taken for a pointer.
        def->name.setIndex(index);
        def->nameIsIndex = true;
    }
    // These two words must be read to keep the position in the file, but nothing is kept of them.
    if (version < 0x120000)
    {
        uint32_t ignored = 0;
        if ((result = file->readU32(&ignored)) != KWAV_OK)
        {
            evLog(1, KWAV_HERE, BODY, "file->read 49 [dummy]\n");
            return result;
        }
        if ((result = file->readU32(&ignored)) != KWAV_OK)
        {
            evLog(1, KWAV_HERE, BODY, "file->read 50 [dummy]\n");
            return result;
        }
    }
    if ((result = recordReadFloat(file, &def->velocity)) != KWAV_OK ||
        (result = recordReadFloat(file, &def->rangeMin)) != KWAV_OK ||
        (result = recordReadFloat(file, &def->rangeMax)) != KWAV_OK)
        return result;
    uint32_t word = 0;
    // Older files spell the flags out as separate words: first whether the parameter is primary,
    // then from 0xB0000 on what happens at its end. There 0 means hold, 1 stop the event and 2
    // loop; a value of 3 or more sets none of these bits. Later files give the flags as one word.
    if (version < 0x100000)
    {
        if ((result = file->readU32(&word)) != KWAV_OK)
        {
            evLog(1, KWAV_HERE, BODY, "file->read 54\n");
            return result;
        }
        if (word)
            def->flags |= KWAV_PARAMDEF_PRIMARY;
        if (version >= 0xB0000)
        {
            if ((result = file->readU32(&word)) != KWAV_OK)
            {
                evLog(1, KWAV_HERE, BODY, "file->read 54\n");
                return result;
            }
            static const uint32_t modes[3] = {KWAV_PARAMDEF_HOLD, KWAV_PARAMDEF_STOP_EVENT, KWAV_PARAMDEF_LOOP};
            if (word < 3)
                def->flags |= modes[word];
        }
    }
    else if ((result = file->readU32(&def->flags)) != KWAV_OK)
    {
        evLog(1, KWAV_HERE, BODY, "file->read 54\n");
        return result;
    }
    if (version >= 0x120000 && (result = recordReadFloat(file, &def->seekSpeed)) != KWAV_OK)
    {
        evLog(1, KWAV_HERE, BODY, "file->read 54a\n");
        return result;
    }
    if ((result = file->readU32(&def->numEnvelopes)) != KWAV_OK)
    {
        evLog(1, KWAV_HERE, BODY, "file->read 55\n");
        return result;
    }
    /* The table holds the envelopes that follow the parameter, all read by
     * now with the layers: a count beyond them sizes nothing real. */
    uint32_t envelopes = countEnvelopes();
    if (def->numEnvelopes > envelopes)
    {
        evLog(1, KWAV_HERE, BODY, "parameter lists %u envelopes, the event has %u\n", def->numEnvelopes, envelopes);
        return KWAV_ERR_BAD_DATA;
    }
    // Sustain points were added with 0xC0000, so the record of an older file ends here.
    if (version < 0xC0000)
        return KWAV_OK;
    uint32_t sustain = 0;
    if ((result = file->readU32(&sustain)) != KWAV_OK)
    {
        evLog(1, KWAV_HERE, BODY, "file->read 54a\n");
        return result;
    }
    // With no sustain points the method returns here with success, and the definition has no
    // array.
    if ((result = recordCheckCount(file, sustain, 4, BODY)) != KWAV_OK || sustain == 0)
        return result;
    def->sustainPoints = (float *)evAlloc(sustain * 4, KWAV_HERE);
    if (!def->sustainPoints)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (uint32_t k = 0; k < sustain; k++)
    {
        float p = 0.0f;
        if ((result = recordReadFloat(file, &p)) != KWAV_OK)
        {
            evLog(1, KWAV_HERE, BODY, "file->read 54b\n");
            return result;
        }
        // Brings the point into 0 to 1: -0.5 becomes 0, 1.7 becomes 1 and 0.25 stays. The first
        // test is written as a negation because a value that is not a number fails every
        // comparison, and so becomes 0 as well.
        def->sustainPoints[k] = !(p > 0.0f) ? 0.0f : (p > 1.0f ? 1.0f : p);
        // Raised with each point, so after a failed read the count covers just the entries that
        // were filled.
        def->numSustainPoints = (int32_t)(k + 1);
    }
    return KWAV_OK;
}

// Builds the definition and the template's own parameter on top of it, then binds the parameter to
// the layers read before. The index is the parameter's place in the file, which is what layers and
// envelopes refer to.
KWAV_RESULT EventImplComplex::readParameter(File *file, unsigned int version, uint32_t index)
{
    EventMemPool *pool = projectPool();
    void *memory = poolAllocTyped(pool, sizeof(EventParameterDef), EVENTDATA_PARAMETERDEF, KWAV_HERE);
    if (!memory)
    {
        evLog(1, KWAV_HERE, BODY, "eventparameterdef\n");
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    EventParameterDef *def = new (memory) EventParameterDef();
    KWAV_RESULT result = readParameterDef(file, version, def);
    // The second allocation is tried only after the definition was read. Until it succeeds the
    // definition is in no list, so both failures release it below.
    if (result == KWAV_OK)
        memory = poolAllocTyped(pool, sizeof(EventParameterI), EVENTDATA_PARAMETER, KWAV_HERE);
    if (result != KWAV_OK || !memory)
    {
        if (result == KWAV_OK)
        {
            evLog(1, KWAV_HERE, BODY, "eventparameteri\n");
            result = KWAV_ERR_OUT_OF_MEMORY;
        }
        def->release(pool, nullptr);
        return result;
    }
    grow(mEvent, sizeof(EventParameterI));
    EventParameterI *parameter = new (memory) EventParameterI();
    result = parameter->init(def);
    // Taken whatever init returned, and the parameter is linked before the result is looked at. A
    // parameter that failed to initialise is then released with the others and gives this
    // reference back.
    def->refCount++;
    parameter->setEvent(mEvent);
    parameter->addBefore(&mParameters);
    if (result != KWAV_OK)
        return result;
    // When several parameters carry the flag, the last one read becomes the primary one.
    if (def->flags & KWAV_PARAMDEF_PRIMARY)
        mPrimaryParameter = parameter;
    return bindParameter(parameter, index, version);
}

/* Every envelope that follows parameter `index`, and every layer it
 * controls, is bound to it. */
KWAV_RESULT EventImplComplex::bindParameter(EventParameterI *parameter, uint32_t index, unsigned int version)
{
    EventParameterDef *def = parameter->getDef();
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(l);
        LinkedListNode *head = layer->getEnvelopeHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            EventEnvelope *e = EventEnvelope::fromNode(n);
            if (!e->m_def || e->m_def->m_parameterindex != (int32_t)index)
                continue;
            // The definition is bound as well as the envelope: createInstance later compares this
            // pointer to find the envelopes that follow a parameter of the instance.
            e->m_def->m_parameterdef = def;
            e->m_parameter = parameter;
            if (!parameter->envelopes)
            {
                /* The parameter said no envelope follows it. */
                evLog(1, KWAV_HERE, BODY, "envelope follows parameter %u, which lists no envelopes\n", index);
                return KWAV_ERR_BAD_DATA;
            }
            parameter->addEnvelope(e);
        }
        // Several layers can follow the same parameter. With an index each one that matches is
        // bound; with a name the comparison is exact and needs a parameter that has a readable
        // name.
        if (version >= 0x270000)
        {
            if (layer->m_parameterindex == index)
                layer->m_parameter = parameter;
        }
        else if (layer->m_parametername && def->getName() && !strcmp(layer->m_parametername, def->getName()))
        {
            // A matched name is no longer needed. Clearing it also keeps a later parameter of the
            // same name from taking the layer over, so the first match stands.
            poolFree(projectPool(), layer->m_parametername, KWAV_HERE);
            layer->m_parametername = nullptr;
            layer->m_parameter = parameter;
        }
    }
    return KWAV_OK;
}

// Counts over all layers, because a parameter can be followed by envelopes of more than one of
// them.
uint32_t EventImplComplex::countEnvelopes()
{
    uint32_t n = 0;
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
        n += EventLayer::fromNode(l)->getEnvelopeHead()->count();
    return n;
}

// Names that bindParameter matched are already null, so just the leftovers are freed. Their layers
// get no parameter of their own, which is not an error.
void EventImplComplex::releaseUnmatchedNames()
{
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(l);
        if (layer->m_parametername)
            poolFree(projectPool(), layer->m_parametername, KWAV_HERE);
        layer->m_parametername = nullptr;
    }
}

/* ---- after the project is read --------------------------------------------------- */

KWAV_RESULT EventImplComplex::bindSoundDefs(unsigned int version)
{
    // Works in the template after the whole project is read, as the sound definitions belong to
    // the project and are looked up there.
    if (!mEvent)
        return KWAV_ERR_INCONSISTENT;
    EventProjectI *project = nullptr;
    KWAV_RESULT result = mEvent->getProject(&project);
    if (result != KWAV_OK)
        return result;
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        LinkedListNode *head = EventLayer::fromNode(l)->getSoundHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            EventSound *sound = static_cast<EventSound *>(n);
            // The mark makes it possible to call this again, for instance from collectSoundBanks:
            // a definition already bound is neither looked up nor counted in the instance memory a
            // second time.
            if (!sound->m_def || sound->m_def->m_bound)
                continue;
            if ((result = project->bindSoundDef(version, sound)) != KWAV_OK)
                return result;
            sound->m_def->m_bound = true;
            SoundDefProperties *p = sound->getProperties();
            // Instances create copies of a one-shot sound in advance, and they need room in the
            // pool. A maxSpawned of 4 adds four rounded sound sizes; a value of 0 or missing
            // properties adds one. This could not be counted in readSound, where the properties
            // were not bound yet, so the instance size is complete only after this step.
            if (sound->isOneShot())
                mEvent->setInstanceMemorySize(mEvent->getInstanceMemorySize() +
                                              (uint32_t)SimpleMemPool::roundUpSize(sizeof(EventSound)) *
                                                  (uint32_t)(p && p->maxSpawned > 0 ? p->maxSpawned : 1));
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::collectSoundBanks()
{
    // The bank list is kept in the template's data, so an instance is refused.
    if (!mEvent || !mEvent->isTemplate())
        return KWAV_ERR_INCONSISTENT;
    // The banks are found through the sound definitions, so these have to be bound first; those
    // bound earlier are skipped.
    KWAV_RESULT result = bindSoundDefs(mFileVersion);
    if (result != KWAV_OK)
        return result;
    // Gathers the uses of all layers before anything is stored, so a failure in a later layer
    // leaves the template's list as it was.
    EventArray<EventBankUse> uses;
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(l);
        /* One stream instance per sound: software ones in the low half,
         * hardware ones in the high. */
        uint32_t count = (layer->m_flags & EVENTLAYER_SOFTWARE) ? 1u : 1u << EVENT_STREAMS_HARDWARE_SHIFT;
        LinkedListNode *head = layer->getSoundHead();
        for (LinkedListNode *n = head->getNext(); result == KWAV_OK && n != head; n = n->getNext())
            result = eventCollectBankUses(static_cast<EventSound *>(n)->getSoundDef(), count, uses);
        if (result != KWAV_OK)
            return result;
    }
    return eventStoreBankUses(mEvent->getTemplateData(), uses, "EventImplComplex::collectSoundBanks");
}

/* ---- instances ------------------------------------------------------------------- */

KWAV_RESULT EventImplComplex::createInstanceLayer(EventLayer *source, EventImplComplex *target, EventI *instance,
                                                  EventMemPool *pool)
{
    // Copies one layer of the template for an instance. Sounds and envelopes become new objects
    // that point to the shared definitions, so an instance must not outlive the definitions it
    // uses.
    void *memory = poolAllocTyped(pool, sizeof(EventLayer), EVENTDATA_LAYER, KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    EventLayer *layer = new (memory) EventLayer();
    layer->m_flags = source->m_flags;
    layer->m_priority = source->m_priority;
    // For now this is the template's parameter. createInstance looks for exactly this pointer and
    // replaces it with the instance's own parameter once that exists.
    layer->m_parameter = source->m_parameter;
    layer->m_numplaying = source->m_numplaying;
    layer->m_event = instance;
    // Linked while still empty, so a failure further down leaves the finished part within reach of
    // the target's releaseContents.
    layer->addBefore(&target->mLayers);
    KWAV_RESULT result = KWAV_OK;
    LinkedListNode *head = source->getSoundHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        EventSound *from = static_cast<EventSound *>(n);
        EventSound *sound = nullptr;
        if ((result = EventSound::create(pool, from->m_def, &sound)) != KWAV_OK)
            return result;
        sound->m_event = instance;
        sound->m_layer = layer;
        sound->addBefore(layer->getSoundHead());
        eventSoundStartSequence(sound);
        if ((result = sound->initShuffleOrder()) != KWAV_OK)
            return result;
        // Replaces whatever flags the steps above may have set, and comes before the spawned
        // copies are made so that they are created from a sound with its final flags.
        sound->m_flags = from->m_flags;
        if (sound->isOneShot() && (result = sound->createSpawnedSounds(pool)) != KWAV_OK)
            return result;
    }
    head = source->getEnvelopeHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        // Taken one by one, where the template has them in an array. The layer's array pointers
        // therefore stay as constructed, and the envelopes are reached through the list.
        memory = poolAllocTyped(pool, sizeof(EventEnvelope), EVENTDATA_ENVELOPE, KWAV_HERE);
        if (!memory)
            return KWAV_ERR_OUT_OF_MEMORY;
        EventEnvelope *envelope = new (memory) EventEnvelope(EventEnvelope::fromNode(n)->m_def);
        // The new envelope counts as one more user of the shared definition.
        envelope->m_def->m_refcount++;
        envelope->m_event = instance;
        envelope->addBefore(layer->getEnvelopeHead());
    }
    // The envelopes are new objects, so their parents are worked out again among the envelopes of
    // this layer.
    return layer->dereferenceParentEnvelopes();
}

KWAV_RESULT EventImplComplex::createInstance(EventI *instance, EventMemPool *pool)
{
    // The instance must already have its implementation object, and that must be a complex one:
    // the cast below does not check it. On a failure the parts made so far stay linked in the
    // target for its owner to release.
    if (!instance || !instance->getEventImpl())
        return KWAV_ERR_BAD_ARGUMENT;
    EventImplComplex *target = static_cast<EventImplComplex *>(instance->getEventImpl());
    KWAV_RESULT result = KWAV_OK;
    // Layers come before parameters here too, because each new parameter is connected by searching
    // the target's layers.
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
        if ((result = createInstanceLayer(EventLayer::fromNode(l), target, instance, pool)) != KWAV_OK)
            return result;
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
    {
        EventParameterI *from = EventParameterI::fromNode(n);
        void *memory = poolAllocTyped(pool, sizeof(EventParameterI), EVENTDATA_PARAMETER, KWAV_HERE);
        if (!memory)
            return KWAV_ERR_OUT_OF_MEMORY;
        EventParameterI *parameter = new (memory) EventParameterI();
        result = parameter->init(from->getDef());
        // Counted before the result is examined, as in readParameter, since the linked parameter
        // will give the reference back when it is released.
        from->getDef()->refCount++;
        parameter->setEvent(instance);
        parameter->addBefore(&target->mParameters);
        if (result != KWAV_OK)
            return result;
        if (from->getDef()->flags & KWAV_PARAMDEF_PRIMARY)
            target->mPrimaryParameter = parameter;
        /* The envelopes share the template's definitions: those that follow
         * this parameter's definition follow this parameter. */
        for (LinkedListNode *l = target->mLayers.getNext(); l != &target->mLayers; l = l->getNext())
        {
            EventLayer *layer = EventLayer::fromNode(l);
            LinkedListNode *head = layer->getEnvelopeHead();
            for (LinkedListNode *e = head->getNext(); e != head; e = e->getNext())
            {
                EventEnvelope *envelope = EventEnvelope::fromNode(e);
                // Relies on the binding that bindParameter left in the shared definition. An
                // envelope whose definition was never bound has no match and keeps the parameter
                // it was constructed with.
                if (envelope->m_def && envelope->m_def->m_parameterdef == from->getDef())
                {
                    envelope->m_parameter = parameter;
                    parameter->addEnvelope(envelope);
                }
            }
            // Swaps the template's parameter for the new one. Without this the layer would follow
            // the template's parameter, and a change made on the instance would not reach it.
            if (layer->m_parameter == from)
                layer->m_parameter = parameter;
        }
    }
    for (LinkedListNode *n = mUserProperties.getNext(); n != &mUserProperties; n = n->getNext())
    {
        // Comes from the heap even when the instance has a pool, so it has to be freed singly on
        // release and is not part of the instance memory size.
        void *memory = evAlloc(sizeof(UserProperty), KWAV_HERE);
        if (!memory)
            return KWAV_ERR_OUT_OF_MEMORY;
        UserProperty *property = new (memory) UserProperty();
        property->addBefore(&target->mUserProperties);
        if ((result = property->copy(UserProperty::fromNode(n))) != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

/* ---- release, visits, accounting --------------------------------------------------- */

KWAV_RESULT EventImplComplex::releaseContents(EventMemPool *pool)
{
    /* Layers first: their envelopes point at the parameters. */
    while (!mLayers.isEmpty())
    {
        EventLayer *layer = EventLayer::fromNode(mLayers.getNext());
        // Unlinked before it is released: the loop takes the first node each time, and a node
        // freed while still in the list would be met again.
        layer->removeNode();
        layer->release(pool);
    }
    while (!mParameters.isEmpty())
    {
        EventParameterI *parameter = EventParameterI::fromNode(mParameters.getNext());
        parameter->removeNode();
        parameter->release(pool);
    }
    while (!mUserProperties.isEmpty())
    {
        UserProperty *property = UserProperty::fromNode(mUserProperties.getNext());
        property->removeNode();
        // A template's properties were loaded with the project's pool and must be released with
        // it. Those of an instance were made by copy, which was given no pool.
        property->release(mEvent && mEvent->isTemplate() ? projectPool() : nullptr);
    }
    // It pointed to one of the parameters just released.
    mPrimaryParameter = nullptr;
    return KWAV_OK;
}

// Visits the event's implementation first and then its contents, in the order of the file. The
// first result other than KWAV_OK ends the visit and is returned, so a visitor can stop it early.
KWAV_RESULT EventImplComplex::accept(EventDataVisitor *visitor)
{
    if (!visitor)
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_RESULT result = visitor->traverseEventImplComplex(this);
    for (LinkedListNode *n = mLayers.getNext(); result == KWAV_OK && n != &mLayers; n = n->getNext())
        result = EventLayer::fromNode(n)->accept(visitor);
    for (LinkedListNode *n = mParameters.getNext(); result == KWAV_OK && n != &mParameters; n = n->getNext())
        result = EventParameterI::fromNode(n)->accept(visitor);
    for (LinkedListNode *n = mUserProperties.getNext(); result == KWAV_OK && n != &mUserProperties; n = n->getNext())
        result = UserProperty::fromNode(n)->accept(visitor);
    return result;
}

KWAV_RESULT EventImplComplex::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // An object inside an instance's pool is part of that pool's memory, so its size is added only
    // when there is no such pool. The contents are asked either way and account for themselves.
    if (!mEvent || !mEvent->getInstancePool())
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_IMPL_COMPLEX, sizeof(*this));
    KWAV_RESULT result = KWAV_OK;
    for (LinkedListNode *n = mLayers.getNext(); result == KWAV_OK && n != &mLayers; n = n->getNext())
        result = EventLayer::fromNode(n)->getMemoryUsed(tracker);
    for (LinkedListNode *n = mParameters.getNext(); result == KWAV_OK && n != &mParameters; n = n->getNext())
        result = EventParameterI::fromNode(n)->getMemoryUsed(tracker);
    for (LinkedListNode *n = mUserProperties.getNext(); result == KWAV_OK && n != &mUserProperties; n = n->getNext())
        result = UserProperty::fromNode(n)->getMemoryUsed(tracker);
    return result;
}

} // namespace KWAV
