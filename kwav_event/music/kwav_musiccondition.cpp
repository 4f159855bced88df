/* Music conditions: evaluation, equality, copies and the "cond" reader. */
#include "music/kwav_musiccondition.h"

#include "music/kwav_musicparameter.h"
#include "music/kwav_musicstate.h"
#include "music/kwav_parameterrepository.h"

#include <math.h>
#include <new>

namespace KWAV
{

// Evaluates yes/no conditions on a parameter's value, on the music state or on a fixed value, and
// builds them from "cond" chunks. readConditionChunk() picks a reader by the id of the inner
// chunk, lets it create the object and puts that into a Condition handle. Handles share an object
// through its reference count, while clone() makes a separate object of equal content. evaluate()
// returns errors as its result code and the answer through the pointer, which is meaningful after
// KWAV_OK only.
static const char *SOURCE = "kwav_musiccondition";

KWAV_RESULT AbstractCondition::getMemoryUsedImpl(MemoryTracker *)
{
    return KWAV_OK;
}

KWAV_RESULT AbstractCondition::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

void RefCountCondition::release()
{
    // The object lives in memory from evAlloc and was built by placement new, so the last release
    // runs the destructor by hand and then frees the block; delete would not match. Nothing may
    // touch the object after this call unless the caller holds another reference.
    if (--mRefCount)
        return;
    this->~RefCountCondition();
    evFree(this, SOURCE, __LINE__);
}

template <class T> T *createCondition()
{
    void *memory = evAlloc(sizeof(T), SOURCE, __LINE__);
    // Returns null when memory runs out, which callers have to check.
    return memory ? new (memory) T() : nullptr;
}
// The template body is in this source file, so other files can link against these three
// instantiations alone. A new condition type needs its own line here.
template ParameterCondition *createCondition<ParameterCondition>();
template MusicStateCondition *createCondition<MusicStateCondition>();
template ConstantCondition *createCondition<ConstantCondition>();

/* ---- parameter ---------------------------------------------------------------- */

KWAV_RESULT ParameterCondition::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return KWAV_OK;
}

static bool near(float v, float a)
{
    /* The difference in single precision, the window in double. */
    float difference = fabsf(v - a);
    return (double)difference < ParameterCondition::NEAR;
}

void ParameterCondition::compare(float v, bool *result) const
{
    // With value1 = 2 and value2 = 5, op 5 accepts 3 but neither 2 nor 5, while op 6 accepts both
    // ends, and also values just outside them, through near(). In the same way ops 2 and 4 are the
    // strict comparisons widened by that window.
    switch (op)
    {
    case 0: *result = near(v, value1); break;
    case 1: *result = v > value1; break;
    case 2: *result = v > value1 || near(v, value1); break;
    case 3: *result = v < value1; break;
    case 4: *result = v < value1 || near(v, value1); break;
    case 5: *result = value1 < v && v < value2; break;
    case 6: *result = (value1 < v && v < value2) || near(v, value1) || near(v, value2); break;
    default:
        /* Not a comparison the data can hold: never true. */
        *result = false;
        // Leaving here skips the negation below; otherwise a negated condition with an unknown op
        // would hold for each value.
        return;
    }
    // Applied to the finished comparison, so op 5 negated is true at and outside both limits.
    if (negate)
        *result = !*result;
}

KWAV_RESULT ParameterCondition::evaluate(MusicState *, bool *result)
{
    // The parameter is looked up by id at each evaluation, so the condition holds no pointer that
    // could go stale. If the repository or the parameter is missing, the call fails and *result is
    // left as it was.
    ParameterRepository *repository = ParameterRepository::get();
    Parameter *parameter = repository ? repository->find(parameterId) : nullptr;
    if (!parameter)
        return KWAV_ERR_INCONSISTENT;
    compare(parameter->getValue(), result);
    return KWAV_OK;
}

bool ParameterCondition::equals(const AbstractCondition *other) const
{
    // The type test has to come before the static_cast, which checks nothing itself.
    if (!other || other->getType() != getType())
        return false;
    const ParameterCondition *o = static_cast<const ParameterCondition *>(other);
    // The limits are compared exactly, without the window of near(), so conditions whose limits
    // differ slightly count as different.
    return value1 == o->value1 && value2 == o->value2 && parameterId == o->parameterId && op == o->op &&
           negate == o->negate;
}

AbstractCondition *ParameterCondition::clone() const
{
    // The caller gets an object of its own and has to release it; null means that memory ran out.
    ParameterCondition *copy = createCondition<ParameterCondition>();
    if (copy)
    {
        copy->value1 = value1;
        copy->value2 = value2;
        copy->parameterId = parameterId;
        copy->op = op;
        copy->negate = negate;
    }
    return copy;
}

/* ---- music state -------------------------------------------------------------- */

KWAV_RESULT MusicStateCondition::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return KWAV_OK;
}

KWAV_RESULT MusicStateCondition::evaluate(MusicState *state, bool *result)
{
    if (!state)
        return KWAV_ERR_BAD_ARGUMENT;
    switch (kind)
    {
    // Theme id 0 means that no theme is current, so this kind with themeId 0 gives the same answer
    // as NO_THEME.
    case CURRENT_THEME: *result = state->getCurrentTheme() == themeId; break;
    case CUE_ACTIVE: *result = state->isCueActive(cueId); break;
    case NO_THEME: *result = state->getCurrentTheme() == 0; break;
    // An unknown kind is answered with false and still reports success.
    default: *result = false; break;
    }
    return KWAV_OK;
}

bool MusicStateCondition::equals(const AbstractCondition *other) const
{
    if (!other || other->getType() != getType())
        return false;
    const MusicStateCondition *o = static_cast<const MusicStateCondition *>(other);
    // All three fields count, even those the kind does not use: two NO_THEME conditions with
    // different cue ids are not equal.
    return kind == o->kind && themeId == o->themeId && cueId == o->cueId;
}

AbstractCondition *MusicStateCondition::clone() const
{
    MusicStateCondition *copy = createCondition<MusicStateCondition>();
    if (copy)
    {
        copy->kind = kind;
        copy->themeId = themeId;
        copy->cueId = cueId;
    }
    return copy;
}

/* ---- constant ----------------------------------------------------------------- */

KWAV_RESULT ConstantCondition::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return KWAV_OK;
}

KWAV_RESULT ConstantCondition::evaluate(MusicState *, bool *result)
{
    *result = value;
    return KWAV_OK;
}

bool ConstantCondition::equals(const AbstractCondition *other) const
{
    return other && other->getType() == getType() && static_cast<const ConstantCondition *>(other)->value == value;
}

AbstractCondition *ConstantCondition::clone() const
{
    ConstantCondition *copy = createCondition<ConstantCondition>();
    if (copy)
        copy->value = value;
    return copy;
}

/* ---- the handle --------------------------------------------------------------- */

Condition::Condition(AbstractCondition *condition) : mTracked(false), mCondition(condition)
{
    // The handle adds a reference of its own, so whoever created the object still has to release
    // theirs. A null condition is allowed and makes an empty handle.
    if (mCondition)
        mCondition->addRef();
}

Condition::Condition(const Condition &other) : mTracked(false), mCondition(other.mCondition)
{
    // The copy shares the condition object but starts with its own mTracked flag.
    if (mCondition)
        mCondition->addRef();
}

Condition &Condition::operator=(const Condition &other)
{
    // Handles to the same object, or two empty ones, need no change of the counts.
    if (this == &other || mCondition == other.mCondition)
        return *this;
    /* Take the new reference before dropping the old one. */
    if (other.mCondition)
        other.mCondition->addRef();
    if (mCondition)
        mCondition->release();
    mCondition = other.mCondition;
    return *this;
}

Condition::~Condition()
{
    if (mCondition)
        mCondition->release();
}

KWAV_RESULT Condition::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* ---- the reader --------------------------------------------------------------- */

static KWAV_RESULT readParameterCondition(File *file, AbstractCondition **out)
{
    uint8_t op = 0, negate = 0;
    uint32_t parameterId = 0;
    float value1 = 0.0f, value2 = 0.0f;
    KWAV_RESULT result = file->readU8(&op);
    if (result == KWAV_OK)
        result = file->readU8(&negate);
    if (result == KWAV_OK)
        result = file->readU32(&parameterId);
    if (result == KWAV_OK)
        result = musicReadFloat(file, &value1);
    if (result == KWAV_OK)
        result = musicReadFloat(file, &value2);
    // Memory is taken after all fields were read, so a short file leaves nothing to free.
    if (result != KWAV_OK)
        return result;
    ParameterCondition *condition = createCondition<ParameterCondition>();
    if (!condition)
        return KWAV_ERR_OUT_OF_MEMORY;
    // The op is stored unchecked; compare() answers false for values it does not know.
    condition->op = op;
    // Only a byte of exactly 1 negates; 2 or 255 reads as not negated.
    condition->negate = negate == 1;
    condition->parameterId = parameterId;
    condition->value1 = value1;
    condition->value2 = value2;
    *out = condition;
    return KWAV_OK;
}

static KWAV_RESULT readMusicStateCondition(File *file, AbstractCondition **out)
{
    uint8_t kind = 0;
    uint32_t themeId = 0, cueId = 0;
    KWAV_RESULT result = file->readU8(&kind);
    if (result == KWAV_OK)
        result = file->readU32(&themeId);
    if (result == KWAV_OK)
        result = file->readU32(&cueId);
    if (result != KWAV_OK)
        return result;
    MusicStateCondition *condition = createCondition<MusicStateCondition>();
    if (!condition)
        return KWAV_ERR_OUT_OF_MEMORY;
    // Stored as read, since evaluate() copes with unknown kinds.
    condition->kind = kind;
    condition->themeId = themeId;
    condition->cueId = cueId;
    *out = condition;
    return KWAV_OK;
}

static KWAV_RESULT readConstantCondition(File *file, AbstractCondition **out)
{
    uint8_t value = 0;
    KWAV_RESULT result = file->readU8(&value);
    if (result != KWAV_OK)
        return result;
    ConstantCondition *condition = createCondition<ConstantCondition>();
    if (!condition)
        return KWAV_ERR_OUT_OF_MEMORY;
    // As with the negate byte, 1 is true and other values are false.
    condition->value = value == 1;
    *out = condition;
    return KWAV_OK;
}

KWAV_RESULT readConditionChunk(Condition *out, const ChunkHeader &header, File *file, uint32_t version)
{
    // An empty "cond" chunk is valid and clears the handle, dropping whatever condition it held.
    if (!header.hasPayload())
    {
        *out = Condition();
        return KWAV_OK;
    }
    ChunkHeader inner;
    // The payload is itself a chunk, whose id tells the kind of condition and so the layout of the
    // fields that follow.
    KWAV_RESULT result = musicReadChunk(file, version, &inner);
    if (result != KWAV_OK)
        return result;
    AbstractCondition *condition = nullptr;
    if (inner.id == musicId("cprm"))
        result = readParameterCondition(file, &condition);
    else if (inner.id == musicId("cms "))
        result = readMusicStateCondition(file, &condition);
    else if (inner.id == musicId("cc  "))
        result = readConstantCondition(file, &condition);
    else
    {
        char text[5];
        evLog(2, SOURCE, __LINE__, "readConditionChunk", "unknown condition kind \"%s\"\n", musicIdText(inner.id, text));
        return KWAV_ERR_INCONSISTENT;
    }
    // The readers set the pointer on success only, so there is no object to release here.
    if (result != KWAV_OK)
        return result;
    *out = Condition(condition);
    // The temporary handle and *out each took a reference, and the temporary has already dropped
    // its own. Giving up the one held since creation leaves the object to *out; without this it
    // would never be freed.
    condition->release();
    return KWAV_OK;
}

} // namespace KWAV
