/* EventGroupI: the group record and the event template record of a project
 * file. Records have no length prefix: each field is there or not by the
 * file version, and the reader reads exactly its gated fields in order. */
#include "project/kwav_eventgroupi.h"

#include "load/kwav_eventbodyhook.h"
#include "project/kwav_eventcategoryi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "system/kwav_eventsystemi.h"
#include "load/kwav_loadinfo.h"
#include "project/kwav_projectaccess.h"
#include "load/kwav_recordreader.h"
#include "system/kwav_simplemempool.h"
#include "project/kwav_userproperty.h"

#include <new>
#include <string.h>

namespace KWAV
{

static const char *LOADFN = "EventGroupI::load";

/* Smallest group record and template record: what the counts read from the
 * file are checked against before anything is allocated for them. */
static const uint32_t MIN_GROUP_RECORD = 8;
static const uint32_t MIN_TEMPLATE_RECORD = 28;
static const uint32_t MIN_PROPERTY_RECORD = 9;
static const uint32_t CATEGORY_PATH_CAPACITY = 4096;

static const uint32_t RUNTIME_EVENT_FLAGS =
    KWAV_EVENTFLAG_INCALLBACK | KWAV_EVENTFLAG_NOT_READY | KWAV_EVENTFLAG_PLAYING | KWAV_EVENTFLAG_PAUSED |
    KWAV_EVENTFLAG_SOUNDS_ACTIVE | KWAV_EVENTFLAG_FADING_OUT | KWAV_EVENTFLAG_FADING_IN |
    KWAV_EVENTFLAG_PARAMETER_ENDED | KWAV_EVENTFLAG_RELEASING | KWAV_EVENTFLAG_POSITION_CHANGED;

/* Definition bits that only the instance pool sets on its own instances
 * (taken from the pool, in use); instances copy their template's bits, so a
 * file that set them would make ordinary instances look pooled. */
static const uint32_t RUNTIME_DEFINITION_FLAGS = KWAV_EVENTDEF_FROM_POOL | KWAV_EVENTDEF_POOL_IN_USE;

static const float DEFAULT_SPEAKER_LEVELS[8] = { 1.0f, 1.0f, 0, 0, 0, 0, 0, 0 };

static EventBodyHooks gBodyHooks;
static bool gBodyHooksSet = false;

void EventBody_SetHooks(const EventBodyHooks *hooks)
{
    gBodyHooksSet = hooks != nullptr;
    if (hooks)
        gBodyHooks = *hooks;
}

const EventBodyHooks *EventBody_GetHooks()
{
    return gBodyHooksSet ? &gBodyHooks : nullptr;
}

KWAV_RESULT EventGroupI::readName(File *file, unsigned int version, LookupRefT<char> *name, const char *function)
{
    uint32_t value = 0;
    KWAV_RESULT result = file->readU32(&value);
    if (result != KWAV_OK)
        return result;
    if (version >= 0x410000)
    {
        name->setIndex(value);
        return KWAV_OK;
    }
    if (gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_DONTKEEPNAMES))
    {
        result = recordCheckCount(file, value, 1, function);
        return result == KWAV_OK ? recordSkip(file, value) : result;
    }
    char *text = nullptr;
    result = recordReadName(file, value, projectMemPool(mProject), &text, function);
    if (result == KWAV_OK)
        name->set(text);
    return result;
}

KWAV_RESULT EventGroupI::load(File *file, unsigned int version, const KWAV_EVENT_LOADINFO *info, uint32_t *counter,
                              int depth)
{
    if (!file || !counter)
        return KWAV_ERR_BAD_ARGUMENT;
    if (depth > RECORD_MAX_DEPTH)
    {
        evLog(2, KWAV_HERE, LOADFN, "groups nested deeper than %d\n", RECORD_MAX_DEPTH);
        return KWAV_ERR_BAD_DATA;
    }
    KWAV_RESULT result = readName(file, version, &mName, LOADFN);
    if (result != KWAV_OK)
        return result;
    if (version >= 0x170000)
    {
        uint32_t count = 0;
        result = file->readU32(&count);
        if (result == KWAV_OK)
            result = recordCheckCount(file, count, MIN_PROPERTY_RECORD, LOADFN);
        for (uint32_t i = 0; result == KWAV_OK && i < count; i++)
        {
            void *memory = evAlloc(sizeof(UserProperty), KWAV_HERE);
            if (!memory)
                return KWAV_ERR_OUT_OF_MEMORY;
            UserProperty *property = new (memory) UserProperty();
            /* Linked first, so that the group's release frees a property
             * that failed half-way. */
            property->addBefore(&mProperties);
            result = property->load(file, version, projectMemPool(mProject));
        }
        if (result != KWAV_OK)
            return result;
    }
    uint32_t subgroups = 0, events = 0;
    result = file->readU32(&subgroups);
    if (result == KWAV_OK)
        result = file->readU32(&events);
    if (result == KWAV_OK)
        result = recordCheckCount(file, (uint64_t)subgroups * MIN_GROUP_RECORD + (uint64_t)events * MIN_TEMPLATE_RECORD,
                                  1, LOADFN);
    if (result != KWAV_OK)
        return result;
    if (subgroups)
    {
        uint64_t bytes = (uint64_t)subgroups * sizeof(EventGroupI);
        mSubgroupBlock = bytes <= 0xFFFFFFFFu ? (EventGroupI *)evAlloc((unsigned int)bytes, KWAV_HERE) : nullptr;
        if (!mSubgroupBlock)
            return KWAV_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < subgroups; i++)
            new (&mSubgroupBlock[i]) EventGroupI();
        mSubgroupBlockCount = subgroups;
    }
    for (uint32_t i = 0; i < subgroups; i++)
    {
        EventGroupI *sub = &mSubgroupBlock[i];
        sub->setProject(mProject);
        projectAddGroup(mProject);
        addGroup(sub);
        result = sub->load(file, version, info, counter, depth + 1);
        if (result != KWAV_OK)
            return result;
    }
    for (uint32_t i = 0; i < events; i++)
    {
        result = loadTemplate(file, version, info, counter);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

/* Releases a template whose record failed half-way. */
struct TemplateGuard
{
    EventI *event;
    EventMemPool *pool;
    ~TemplateGuard()
    {
        if (event)
            event->release(pool, true, true);
    }
};

KWAV_RESULT EventGroupI::loadTemplate(File *file, unsigned int version, const KWAV_EVENT_LOADINFO *info,
                                      uint32_t *counter)
{
    EventSystemI *es = gEventSystem;
    if (!es)
        return KWAV_ERR_NOT_INITIALISED;
    uint32_t definitionFlags = KWAV_EVENTDEF_COMPLEX;
    KWAV_RESULT result = KWAV_OK;
    if (version >= 0x340000)
        result = file->readU32(&definitionFlags);
    if (result != KWAV_OK)
        return result;
    definitionFlags &= ~RUNTIME_DEFINITION_FLAGS;
    EventMemPool *pool = projectMemPool(mProject);
    EventI *event = nullptr;
    result = es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, definitionFlags & KWAV_EVENTDEF_KIND_MASK, pool, &event);
    if (result != KWAV_OK)
        return result;
    if ((definitionFlags & KWAV_EVENTDEF_SIMPLE) && loadInfoU32(info, LOADINFO_INSTANCEPOOLSIZE))
        definitionFlags |= KWAV_EVENTDEF_POOLED;
    event->setDefinitionFlags((uint16_t)definitionFlags);
    /* A fresh template's instance array must follow its pooled state. */
    TemplateGuard guard{event, pool};
    uint32_t id = 0;
    result = es->allocateEventTableIndex(counter, &id);
    if (result != KWAV_OK)
        return result;
    event->setEventTableIndex(id);
    event->setEventGroupI(this);
    es->mEventsInCurrentFile++;

    LookupRefT<char> name;
    result = readName(file, version, &name, LOADFN);
    if (result != KWAV_OK)
        return result;
    if (version >= 0x410000)
        event->getTemplateData()->nameIndex = name.getIndex();
    else
        event->setName(name.get());

    if (version >= 0x3a0000)
    {
        KWAV_GUID *guid = event->getTemplateData()->guid;
        if (guid)
        {
            result = file->readU32(&guid->Data1);
            if (result == KWAV_OK)
                result = file->readU16(&guid->Data2);
            if (result == KWAV_OK)
                result = file->readU16(&guid->Data3);
            if (result == KWAV_OK)
                result = recordReadBytes(file, guid->Data4, 8);
        }
        else
        {
            result = recordCheckCount(file, 16, 1, LOADFN);
            if (result == KWAV_OK)
                result = recordSkip(file, 16);
        }
        if (result != KWAV_OK)
            return result;
    }
    result = readTemplateFields(file, version, event);
    if (result != KWAV_OK)
        return result;
    const EventBodyHooks *hooks = EventBody_GetHooks();
    if (hooks && hooks->load)
        result = hooks->load(event, file, version, hooks->context);
    else
        result = event->getEventImpl() ? event->getEventImpl()->load(file, version) : KWAV_ERR_INCONSISTENT;
    if (result == KWAV_OK)
        result = readTemplateCategories(file, version, event);
    if (result != KWAV_OK)
        return result;
    addEvent(event);
    guard.event = nullptr;
    return KWAV_OK;
}

/* ---- the template record's fields ---------------------------------------------------
 * The fields in file order, each with the first file version that has it.
 * A field a file is too old for keeps its value, or takes its fallback.
 * Records before 0x90000 end before the speaker levels and records before
 * 0xb0000 before the stealing behaviour: older projects take fixed values
 * for what follows (olderRecordDefaults). */
namespace
{
enum TemplateFieldKind : uint8_t
{
    TF_FLOAT,        /* f32 */
    TF_INT,          /* u32 into a signed member */
    TF_UINT,         /* u32 */
    TF_SHORT,        /* u32 cut to 16 bits (fade times) */
    TF_BOOL,         /* u32, any non-zero value is 1 */
    TF_INSTANCES,    /* u32 maximum playbacks, raised to 1 */
    TF_DESIGN_FLAGS, /* u32: the music-category switch before 0xf0000, the design flags since */
    TF_SPEAKERS,     /* 8 x f32 speaker levels */
    TF_SHAPE_FLOAT,  /* f32 of the shaping properties */
    TF_SHAPE_UINT,   /* u32 of the shaping properties */
    TF_SHAPE_BOOL,   /* u32 of the shaping properties, any non-zero value is 1 */
    TF_STEALING,     /* u32 code of what a full event does on a new start */
    TF_RECORD_END,   /* records of versions before `since` end here */
};

struct TemplateField
{
    uint32_t since;
    TemplateFieldKind kind;
    float EventI::*real;
    int32_t EventI::*integer;
    uint32_t EventI::*word;
    int16_t EventI::*shortInt;
    uint8_t EventI::*flag;
    bool hasFallback;
    int32_t fallback;
    float EventShape::*shapeReal = nullptr;
    uint32_t EventShape::*shapeWord = nullptr;
    uint8_t EventShape::*shapeFlag = nullptr;
};

TemplateField fieldReal(uint32_t since, float EventI::*m, bool hasFallback = false, int32_t fallback = 0)
{
    return { since, TF_FLOAT, m, nullptr, nullptr, nullptr, nullptr, hasFallback, fallback };
}
TemplateField fieldInt(uint32_t since, int32_t EventI::*m, int32_t fallback)
{
    return { since, TF_INT, nullptr, m, nullptr, nullptr, nullptr, true, fallback };
}
TemplateField fieldWord(uint32_t since, uint32_t EventI::*m)
{
    return { since, TF_UINT, nullptr, nullptr, m, nullptr, nullptr, false, 0 };
}
TemplateField fieldShort(uint32_t since, int16_t EventI::*m)
{
    return { since, TF_SHORT, nullptr, nullptr, nullptr, m, nullptr, false, 0 };
}
TemplateField fieldShapeReal(uint32_t since, float EventShape::*m, bool hasFallback = false, int32_t fallback = 0)
{
    return { since, TF_SHAPE_FLOAT, nullptr, nullptr, nullptr, nullptr, nullptr, hasFallback, fallback, m };
}
TemplateField fieldShapeWord(uint32_t since, uint32_t EventShape::*m)
{
    return { since, TF_SHAPE_UINT, nullptr, nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, m };
}
TemplateField fieldShapeBool(uint32_t since, uint8_t EventShape::*m)
{
    return { since, TF_SHAPE_BOOL, nullptr, nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, nullptr, m };
}
TemplateField fieldSpecial(uint32_t since, TemplateFieldKind kind)
{
    return { since, kind, nullptr, nullptr, nullptr, nullptr, nullptr, false, 0 };
}

const TemplateField TEMPLATE_FIELDS[] = {
    fieldReal(0, &EventI::mBaseVolume),
    fieldReal(0, &EventI::mPitch),
    fieldReal(0x1b0000, &EventI::mPitchRandomization),
    fieldReal(0x200000, &EventI::mVolumeRandomization),
    fieldInt(0xa0000, &EventI::mPriority, 128),
    fieldSpecial(0, TF_INSTANCES),
    fieldInt(0x380000, &EventI::mStealPriority, 10000),
    fieldWord(0, &EventI::mMode),
    fieldShapeReal(0, &EventShape::minDistance),
    fieldShapeReal(0, &EventShape::maxDistance),
    fieldShapeBool(0x450000, &EventShape::distanceFilter),
    fieldShapeReal(0x450000, &EventShape::distanceFilterCenterFreq),
    fieldSpecial(0, TF_DESIGN_FLAGS),
    fieldSpecial(0x90000, TF_RECORD_END),
    fieldSpecial(0, TF_SPEAKERS),
    fieldShapeReal(0, &EventShape::coneInsideAngle),
    fieldShapeReal(0, &EventShape::coneOutsideAngle),
    fieldShapeReal(0, &EventShape::coneOutsideVolume),
    fieldSpecial(0xb0000, TF_RECORD_END),
    fieldSpecial(0, TF_STEALING),
    fieldShapeReal(0, &EventShape::dopplerScale),
    fieldShapeReal(0x1c0000, &EventShape::reverbDryLevel, true, 0),
    fieldShapeReal(0, &EventShape::reverbWetLevel),
    fieldShapeReal(0x120000, &EventShape::speakerSpread),
    fieldShort(0x130000, &EventI::mFadeInTime),
    fieldShort(0x130000, &EventI::mFadeOutTime),
    fieldShapeReal(0x2b0000, &EventShape::spawnIntensity),
    fieldShapeReal(0x2d0000, &EventShape::spawnIntensityRandomization),
    fieldShapeReal(0x160000, &EventShape::panLevel3D),
    fieldShapeWord(0x440000, &EventShape::positionRandomizationMin),
    fieldShapeWord(0x280000, &EventShape::positionRandomizationMax),
};

/* Full events: what a new start does, by the file's code (0 and 1 steal
 * the oldest). Files before 0x230000 knew codes 0..4 only. */
uint32_t stealingFlag(uint32_t code, unsigned int version)
{
    static const uint32_t behaviour[] = { KWAV_EVENTFLAG_STEAL_OLDEST, KWAV_EVENTFLAG_STEAL_OLDEST,
                                          KWAV_EVENTFLAG_STEAL_NEWEST, KWAV_EVENTFLAG_STEAL_QUIETEST,
                                          KWAV_EVENTFLAG_JUST_FAIL, KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST };
    if (version < 0x230000 && code > 4)
        code = 0;
    return code <= 5 ? behaviour[code] : KWAV_EVENTFLAG_STEAL_OLDEST;
}

/* The word after the distances. Before 0xf0000 it only says whether the
 * event is in the music category. Since then it holds design flags; the
 * bits that say what an event is doing now (playing, fading, in a callback,
 * being released) are the runtime's alone, and a file that set them would
 * leave a template that can never be released. */
void applyDesignFlags(EventI *e, uint32_t value, unsigned int version)
{
    if (version >= 0xf0000)
        e->mFlags |= value & ~RUNTIME_EVENT_FLAGS;
    else if (value && gEventSystem && gEventSystem->mMusicCategory)
        e->setCategory(gEventSystem->mMusicCategory);
}

/* What a record that ends at `end` leaves to fixed values. */
void olderRecordDefaults(EventI *e, uint32_t end)
{
    EventShape *shape = e->editShape();
    if (!shape)
        return;
    if (end == 0x90000)
    {
        memcpy(shape->speakerLevels, DEFAULT_SPEAKER_LEVELS, sizeof(shape->speakerLevels));
        shape->coneInsideAngle = shape->coneOutsideAngle = 360.0f;
        shape->coneOutsideVolume = 1.0f;
    }
    else
        e->mFlags |= KWAV_EVENTFLAG_STEAL_OLDEST;
    shape->dopplerScale = 1.0f;
}

/* 4-byte words a field takes in the record. */
unsigned int fieldWords(const TemplateField &f)
{
    return f.kind == TF_SPEAKERS ? 8 : 1;
}

/* Words of the fixed fields a record of this version holds, up to the end
 * of its record. */
unsigned int templateFieldWords(unsigned int version)
{
    unsigned int words = 0;
    for (const TemplateField &f : TEMPLATE_FIELDS)
    {
        if (f.kind == TF_RECORD_END)
        {
            if (version < f.since)
                break;
            continue;
        }
        if (version >= f.since)
            words += fieldWords(f);
    }
    return words;
}

float wordAsFloat(uint32_t word)
{
    float value;
    memcpy(&value, &word, sizeof(value));
    return value;
}

/* One field from its words, as the file layer delivered them. */
KWAV_RESULT applyTemplateField(const uint32_t *words, unsigned int version, const TemplateField &f, EventI *e,
                               EventShape *shape)
{
    uint32_t value = words[0];
    switch (f.kind)
    {
    case TF_FLOAT: e->*f.real = wordAsFloat(value); break;
    case TF_SHAPE_FLOAT: shape->*f.shapeReal = wordAsFloat(value); break;
    case TF_SHAPE_UINT: shape->*f.shapeWord = value; break;
    case TF_SHAPE_BOOL: shape->*f.shapeFlag = value ? 1 : 0; break;
    case TF_SPEAKERS:
        for (int i = 0; i < 8; i++)
            shape->speakerLevels[i] = wordAsFloat(words[i]);
        break;
    case TF_UINT: e->*f.word = value; break;
    case TF_INT: e->*f.integer = (int32_t)value; break;
    case TF_SHORT: e->*f.shortInt = (int16_t)value; break;
    case TF_BOOL: e->*f.flag = value ? 1 : 0; break;
    case TF_INSTANCES: return e->setNumInstances(value < 1 ? 1 : value);
    case TF_DESIGN_FLAGS: applyDesignFlags(e, value, version); break;
    case TF_STEALING: e->mFlags |= stealingFlag(value, version); break;
    default: break;
    }
    return KWAV_OK;
}

/* Values the fields above are read into, not kept as read. */
void settleTemplateFields(EventI *e, unsigned int version)
{
    /* Volume randomization was stored inverted before 0x210000. */
    if (version >= 0x200000 && version < 0x210000)
        e->mVolumeRandomization = 1.0f - e->mVolumeRandomization;
    if (version >= 0x90000 && (e->mMode & KWAV_2D))
    {
        if (memcmp(e->shape().speakerLevels, DEFAULT_SPEAKER_LEVELS, sizeof(DEFAULT_SPEAKER_LEVELS)))
            e->mFlags |= KWAV_EVENTFLAG_SPEAKERLEVELS_CUSTOM;
        else
            e->mFlags &= ~KWAV_EVENTFLAG_SPEAKERLEVELS_CUSTOM;
    }
    if (version < 0xb0000)
        return;
    /* Limited to 5, then raised to 0; a value that is not a number is 0
     * too, so that it never reaches the 3D settings. */
    float doppler = e->shape().dopplerScale;
    EventShape *shape = doppler > 5.0f || !(doppler >= 0.0f) ? e->editShape() : nullptr;
    if (shape)
        shape->dopplerScale = doppler > 5.0f ? 5.0f : 0.0f;
    e->mCurrentSpawnIntensity = e->shape().spawnIntensity;
}
} // namespace

KWAV_RESULT EventGroupI::readTemplateFields(File *file, unsigned int version, EventI *e)
{
    /* The fixed fields are one run of 4-byte words: one read takes them
     * all (the file layer swaps each word as it would a single one), and
     * the table then gives each its meaning. */
    static RecordWordCount wordCount;
    uint32_t words[64];
    unsigned int count = wordCount.get(version, templateFieldWords);
    static_assert(sizeof(TEMPLATE_FIELDS) / sizeof(TEMPLATE_FIELDS[0]) + 7 <= 64, "the word run fits");
    unsigned int got = 0;
    KWAV_RESULT result = file->read(words, 4, count, &got);
    if (result == KWAV_OK && got != count)
        result = KWAV_ERR_END_OF_FILE;
    if (result != KWAV_OK)
        return result;
    /* Every record holds shaping properties (the distances come first). */
    EventShape *shape = e->editShape();
    if (!shape)
        return KWAV_ERR_OUT_OF_MEMORY;
    const uint32_t *next = words;
    for (const TemplateField &f : TEMPLATE_FIELDS)
    {
        if (f.kind == TF_RECORD_END)
        {
            if (version >= f.since)
                continue;
            olderRecordDefaults(e, f.since);
            break;
        }
        if (version < f.since)
        {
            if (f.hasFallback && f.kind == TF_FLOAT)
                e->*f.real = (float)f.fallback;
            else if (f.hasFallback && f.kind == TF_SHAPE_FLOAT)
                shape->*f.shapeReal = (float)f.fallback;
            else if (f.hasFallback)
                e->*f.integer = f.fallback;
            continue;
        }
        if ((result = applyTemplateField(next, version, f, e, shape)) != KWAV_OK)
            return result;
        next += fieldWords(f);
    }
    settleTemplateFields(e, version);
    return KWAV_OK;
}

KWAV_RESULT EventGroupI::readTemplateCategories(File *file, unsigned int version, EventI *event)
{
    EventSystemI *es = gEventSystem;
    uint32_t count = 0;
    KWAV_RESULT result = file->readU32(&count);
    if (result == KWAV_OK && count)
        result = recordCheckCount(file, count, 4, LOADFN);
    if (result != KWAV_OK)
        return result;
    char path[CATEGORY_PATH_CAPACITY];
    for (uint32_t i = 0; i < count; i++)
    {
        uint32_t length = 0;
        result = file->readU32(&length);
        if (result != KWAV_OK)
            return result;
        if (length >= CATEGORY_PATH_CAPACITY)
        {
            evLog(1, KWAV_HERE, LOADFN, "name_len = %d\n", (int)length);
            return KWAV_ERR_BAD_DATA;
        }
        result = recordReadNameInto(file, length, path, CATEGORY_PATH_CAPACITY, LOADFN);
        if (result != KWAV_OK)
            return result;
        EventCategoryI *current = event->getEventCategoryI();
        if (current)
        {
            evLog(1, KWAV_HERE, LOADFN,
                  "Warning: Event belongs to multiple categories. This is no longer allowed. Event will only belong to '%s' category\n",
                  current->getName() ? current->getName() : "???");
            continue;
        }
        if (!es || !es->mMasterCategory)
            return KWAV_ERR_NOT_INITIALISED;
        EventCategory *found = nullptr;
        result = es->mMasterCategory->getCategory(path, &found);
        if (result != KWAV_OK)
            return result;
        event->setCategory(EventCategoryI::fromPublic(found));
    }
    /* A template of an old file that its music flag already put into the
     * music category keeps it: those files list no categories, and moving
     * it to master would lose the flag. */
    if (count == 0 && !event->getEventCategoryI())
    {
        if (!es || !es->mMasterCategory)
            return KWAV_ERR_NOT_INITIALISED;
        event->setCategory(es->mMasterCategory);
        if (version >= 0x410000 || !event->getName())
            evLog(1, KWAV_HERE, LOADFN,
                  "Warning: An Event has no category and has been placed in the master category.\n");
        else
            evLog(1, KWAV_HERE, LOADFN,
                  "Warning: Event .../%s/%s has no category and has been placed in the master category.\n",
                  getName() ? getName() : "", event->getName());
    }
    return KWAV_OK;
}

} // namespace KWAV
