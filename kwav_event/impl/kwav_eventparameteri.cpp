/* Event parameters; see kwav_eventparameteri.h. */
#include "impl/kwav_eventparameteri.h"

#include "event/kwav_eventi.h"
#include "event/kwav_eventplayutil.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventimpl_complex.h"
#include "load/kwav_eventdatavisitor.h"
#include "load/kwav_stringrepository.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"

#include <math.h>
#include <new>
#include <string.h>

namespace KWAV
{


/* Bit of the event's mode: 3D positions are relative to the listener. */
static const uint32_t MODE_HEAD_RELATIVE = 0x40000;
/* Low-level init flag: the z axis points the other way. */
static const uint32_t LOWLEVEL_INIT_RIGHTHANDED = 0x2;

/* ---- the definition ------------------------------------------------------------ */

KWAV_RESULT EventParameterDef::copyFrom(const EventParameterDef *source)
{
    // The fields are overwritten without freeing what they held, because the constructor also
    // comes through here. Call this only on a definition that owns no name and no sustain points.
    // The copy starts with no references, whatever the source's count.
    memoryTracked = 0;
    refCount = 0;
    name.set(nullptr);
    nameOwner = PARAMDEF_NAME_NOT_OWNED;
    nameIsIndex = false;
    sustainPoints = nullptr;
    numSustainPoints = 0;
    if (!source)
    {
        velocity = rangeMin = rangeMax = seekSpeed = 0.0f;
        flags = 0;
        numEnvelopes = 0;
        return KWAV_OK;
    }
    velocity = source->velocity;
    rangeMin = source->rangeMin;
    rangeMax = source->rangeMax;
    seekSpeed = source->seekSpeed;
    flags = source->flags;
    numEnvelopes = source->numEnvelopes;
    // A name that is still a string-table index is not carried over; the copy then has no name.
    if (source->getName() && !source->nameIsIndex)
    {
        char *copy = evStrDup(source->getName(), KWAV_HERE);
        if (!copy)
            return KWAV_ERR_OUT_OF_MEMORY;
        name.set(copy);
        nameOwner = PARAMDEF_NAME_IN_MEMORY;
    }
    if (source->numSustainPoints > 0 && source->sustainPoints)
    {
        // The product is formed in 64 bits because evAlloc takes an unsigned int: 0x40000000
        // points need 0x100000000 bytes, which would be cut to 0.
        uint64_t bytes = (uint64_t)source->numSustainPoints * sizeof(float);
        sustainPoints = bytes <= 0xFFFFFFFFu ? (float *)evAlloc((unsigned int)bytes, KWAV_HERE) : nullptr;
        if (!sustainPoints)
            return KWAV_ERR_OUT_OF_MEMORY;
        memcpy(sustainPoints, source->sustainPoints, (size_t)bytes);
        // Set only once the array exists, so after a failed allocation release still finds a
        // matching pointer, count and name owner.
        numSustainPoints = source->numSustainPoints;
    }
    return KWAV_OK;
}

KWAV_RESULT EventParameterDef::release(EventMemPool *pool, StringRepository *)
{
    if (sustainPoints)
        evFree(sustainPoints, KWAV_HERE);
    sustainPoints = nullptr;
    numSustainPoints = 0;
    /* Names of the project's string table go back with the table. */
    if (nameOwner == PARAMDEF_NAME_IN_POOL)
        poolFree(pool, name.get(), KWAV_HERE);
    else if (nameOwner == PARAMDEF_NAME_IN_MEMORY)
        evFree(name.get(), KWAV_HERE);
    name.set(nullptr);
    nameOwner = PARAMDEF_NAME_NOT_OWNED;
    // The destructor and the freeing of the memory are separate steps since the object came from a
    // pool; nothing may use the definition after this.
    this->~EventParameterDef();
    poolFree(pool, this, KWAV_HERE);
    return KWAV_OK;
}

KWAV_RESULT EventParameterDef::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, EVENT_MEMTYPE_PARAMETER, sizeof(*this));
    if (getName())
        MemoryTracker::add(tracker, false, 2, (unsigned int)strlen(getName()) + 1);
    if (numSustainPoints > 0)
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_PARAMETER, (unsigned int)numSustainPoints * 4);
    return KWAV_OK;
}

KWAV_RESULT EventParameterDef::getMemoryUsed(MemoryTracker *tracker)
{
    // Several parameters can lead to the same definition, so the count goes through
    // countOncePerPass with the definition's own memoryTracked.
    return countOncePerPass(memoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* ---- free helpers ----------------------------------------------------------------- */

bool regionContains(float x, float start, float length)
{
    float end = start + length;
    if (x == 1.0f)
        return start <= x && x <= end;
    return start <= x && x < end;
}

// Integer approximation in 1024ths of a radian: 804 is a quarter of pi, 2412 three quarters and
// 3216 pi. It is linear within each quadrant and can be some degrees off: (128, 221) gives r 272,
// angle 591 and so 33 degrees, where the exact value is 30. The scaling overflows int from 2097152
// on, so pass small components.
int fixedAtan2Degrees(int a, int b)
{
    if (a == 0 && b == 0)
        return 0;
    a *= 1024;
    b *= 1024;
    // The added 1, with a scaled component of at least 1024, keeps both divisors below at 1 or
    // more after the shift.
    int m = (a < 0 ? -a : a) + 1;
    int angle;
    if (b >= 0)
    {
        int r = (b - m) / ((b + m) >> 10);
        angle = 804 - ((804 * r) >> 10);
    }
    else
    {
        int r = (b + m) / ((m - b) >> 10);
        angle = 2412 - ((804 * r) >> 10);
    }
    // The quadrants were worked out for a positive a; the left side mirrors them, so (-256, 0)
    // gives -90 and then 270.
    if (a < 0)
        angle = -angle;
    int degrees = angle * 180 / 3216;
    if (degrees < 0)
        degrees += 360;
    if (degrees >= 360)
        degrees -= 360;
    return degrees;
}

static float clampUnit(float n)
{
    // Written as a negated test so that NaN also becomes 0.
    if (!(n > 0.0f))
        return 0.0f;
    return n >= 1.0f ? 1.0f : n;
}

static float length3(const KWAV_VECTOR &v)
{
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

static KWAV_VECTOR minus(const KWAV_VECTOR &a, const KWAV_VECTOR &b)
{
    KWAV_VECTOR r = {a.x - b.x, a.y - b.y, a.z - b.z};
    return r;
}

static float dot(const KWAV_VECTOR &a, const KWAV_VECTOR &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A zero vector stays zero instead of being divided by 0. This happens when an event sits exactly
// on the listener; the dot products are then 0.
static void normalise(KWAV_VECTOR *v)
{
    float l = length3(*v);
    if (l > 0.0f)
    {
        v->x /= l;
        v->y /= l;
        v->z /= l;
    }
}

// Rounding can push the dot product of two unit vectors slightly past 1, where acosf returns NaN.
static float clampSigned(float v)
{
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

/* ---- binding and release ---------------------------------------------------------- */

KWAV_RESULT EventParameterI::init(EventParameterDef *definition)
{
    memoryTracked = 0;
    def = definition;
    value = seekTarget = previousValue = 0.0f;
    keyOffCount = 0;
    flags = 0;
    userData = nullptr;
    event = nullptr;
    envelopes = nullptr;
    numEnvelopesBound = 0;
    rangeMin = definition ? definition->rangeMin : 0.0f;
    rangeMax = definition ? definition->rangeMax : 0.0f;
    if (definition && definition->numEnvelopes > 0)
    {
        uint64_t bytes = (uint64_t)definition->numEnvelopes * sizeof(EventEnvelope *);
        envelopes = bytes <= 0xFFFFFFFFu ? (EventEnvelope **)evCalloc((unsigned int)bytes, KWAV_HERE) : nullptr;
        if (!envelopes)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    return KWAV_OK;
}

// Envelopes fill the table from the front. The size is fixed by the definition's count at init, so
// a further envelope is refused rather than the table grown.
bool EventParameterI::addEnvelope(EventEnvelope *envelope)
{
    if (!envelopes || !def || numEnvelopesBound >= def->numEnvelopes)
        return false;
    envelopes[numEnvelopesBound++] = envelope;
    return true;
}

KWAV_RESULT EventParameterI::release(EventMemPool *pool)
{
    KWAV_RESULT result = KWAV_OK;
    // The last parameter bound to the definition releases it. The event is needed here to reach
    // the project, so it must still be set.
    if (def && def->refCount > 0 && --def->refCount == 0)
    {
        EventProjectI *project = nullptr;
        if (event)
            event->getProject(&project);
        result = def->release(pool, project ? project->getStrings() : nullptr);
    }
    def = nullptr;
    if (envelopes)
        evFree(envelopes, KWAV_HERE);
    envelopes = nullptr;
    // Read before the destructor ends the object's life. The memory of a parameter in an instance
    // pool is not freed here, while the envelope table above is freed either way.
    bool pooled = event && event->getInstancePool();
    this->~EventParameterI();
    if (!pooled)
        poolFree(pool, this, KWAV_HERE);
    return result;
}

// Returns the parameter to its starting state: zero and the definition's range when the system was
// initialised that way, otherwise the range and position of the template's parameter. Without a
// matching template parameter, range and position stay as they are. A seek in progress is dropped
// in each of these cases.
KWAV_RESULT EventParameterI::reset()
{
    userData = nullptr;
    bool toZero = gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_RESETPARAMSTOZERO);
    if (!toZero)
    {
        EventI *owner = event ? event->getTemplate() : nullptr;
        EventParameterI *source = nullptr;
        if (owner && owner->getEventImpl())
        {
            // The shared definition is what links an instance's parameter to the template's.
            KWAV_RESULT result = owner->getEventImpl()->findParameterByDef(def, &source);
            if (result != KWAV_OK)
                return result;
        }
        if (source)
        {
            rangeMin = source->rangeMin;
            rangeMax = source->rangeMax;
            value = source->value;
            previousValue = source->previousValue;
        }
    }
    else
    {
        rangeMin = def ? def->rangeMin : 0.0f;
        rangeMax = def ? def->rangeMax : 0.0f;
        value = previousValue = 0.0f;
    }
    seekTarget = 0.0f;
    flags &= ~(uint32_t)PARAMETER_SEEKING;
    return KWAV_OK;
}

int EventParameterI::getIndex() const
{
    if (!event || !event->getEventImpl())
        return -1;
    // The cast relies on an event with parameters being a complex one. The list is circular, and
    // its head is a marker rather than a parameter.
    LinkedListNode *head = static_cast<EventImplComplex *>(event->getEventImpl())->getParameterHead();
    int index = 0;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext(), index++)
        if (n == this)
            return index;
    return -1;
}

/* ---- the host's operations -------------------------------------------------------- */

KWAV_RESULT EventParameterI::getInfo(int *index, char **nameOut)
{
    if (index)
        *index = getIndex();
    // The host gets the definition's own string, not a copy, so it must not free it; it is null
    // while the name is still an index.
    if (nameOut)
        *nameOut = def ? (char *)def->getName() : nullptr;
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::getRange(float *rangemin, float *rangemax)
{
    if (rangemin)
        *rangemin = rangeMin;
    if (rangemax)
        *rangemax = rangeMax;
    return KWAV_OK;
}

// Turns the host's value into a position 0..1, clamped: 75 in a range 50..150 becomes 0.25, and an
// empty range gives 0. In a playing instance with a seek speed it only sets the target for update
// to glide to; otherwise the position jumps at once.
KWAV_RESULT EventParameterI::setValue(float v)
{
    if (!def)
        return KWAV_ERR_INCONSISTENT;
    // The position of an automated parameter comes from the 3D placement, so the host's value is
    // ignored without an error.
    if (def->getAutomation())
        return KWAV_OK;
    float n = rangeMax != rangeMin ? (v - rangeMin) / (rangeMax - rangeMin) : 0.0f;
    n = clampUnit(n);
    bool instance = event && event->isInstance();
    bool playing = instance && (event->getFlags() & KWAV_EVENTFLAG_PLAYING);
    if (n != value)
    {
        if (def->seekSpeed != 0.0f && playing)
        {
            seekTarget = n;
            flags |= PARAMETER_SEEKING;
        }
        else
            value = previousValue = n;
        markEnvelopesDirty();
        if (instance)
        {
            LinkedListNode *head = static_cast<EventImplComplex *>(event->getEventImpl())->getParameterHead();
            for (LinkedListNode *x = head->getNext(); x != head; x = x->getNext())
            {
                EventParameterI *p = fromNode(x);
                if (p->def && p->def->getAutomation())
                {
                    // Automated parameters are brought up to date before the event is updated;
                    // their computation does not use the elapsed time, so 0 will do.
                    KWAV_RESULT result = p->update(0);
                    if (result != KWAV_OK)
                        return result;
                }
            }
            KWAV_RESULT result = event->update();
            if (result != KWAV_OK)
                return result;
        }
    }
    // Outside the test for a change, so setting the value the parameter already has counts as
    // well.
    if (instance && !playing)
        flags |= PARAMETER_SET_WHILE_IDLE;
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::getValue(float *out)
{
    // Only instances answer, a template does not. The position is mapped back to the range, 0.25
    // in 50..150 giving 75, and during a seek this is the current position, not the target.
    if (!event || !event->isInstance())
        return KWAV_ERR_BAD_HANDLE;
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    *out = rangeMin + value * (rangeMax - rangeMin);
    return KWAV_OK;
}

// Velocity is in whole ranges per second, so 0.5 crosses the range in two seconds. It is stored in
// the definition, so the change reaches each parameter that shares it.
KWAV_RESULT EventParameterI::setVelocity(float v)
{
    if (!event || !event->isInstance())
        return KWAV_ERR_BAD_HANDLE;
    if (def && v != def->velocity)
        def->velocity = v;
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::getVelocity(float *out)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    *out = def ? def->velocity : 0.0f;
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::setSeekSpeed(float v)
{
    if (!event || !event->isInstance())
        return KWAV_ERR_BAD_HANDLE;
    // Like velocity, the seek speed is in ranges per second and belongs to the shared definition.
    if (def && v != def->seekSpeed)
    {
        def->seekSpeed = v;
        return event->update();
    }
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::getSeekSpeed(float *out)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    *out = def ? def->seekSpeed : 0.0f;
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::setUserData(void *data)
{
    userData = data;
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::getUserData(void **out)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    *out = userData;
    return KWAV_OK;
}

// Key-offs are counted, not applied at once: each lets the movement pass one sustain point, so one
// given early is kept until a point is reached.
KWAV_RESULT EventParameterI::keyOff()
{
    if (!event || !event->isInstance())
        return KWAV_ERR_BAD_HANDLE;
    keyOffCount++;
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::disableAutomation(bool off)
{
    if (!event || !event->isInstance())
        return KWAV_ERR_BAD_HANDLE;
    // Only the off bit changes and the kind of automation stays in the flags, so switching it on
    // again restores the same kind. While off, getAutomation gives 0 and setValue works.
    if (def)
        def->flags = off ? def->flags | KWAV_PARAMDEF_AUTOMATION_OFF : def->flags & ~(uint32_t)KWAV_PARAMDEF_AUTOMATION_OFF;
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits,
                                           unsigned int *memoryused, KWAV_MEMORY_USAGE_DETAILS *memoryused_details)
{
    return evReportMemory(this, memorybits, event_memorybits, memoryused, memoryused_details);
}

KWAV_RESULT EventParameterI::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // The table's size is known only through the definition, so a table without one cannot be
    // counted.
    if (!event || (envelopes && !def))
        return KWAV_ERR_INCONSISTENT;
    // A parameter inside an instance pool does not add its own size here.
    if (!event->getInstancePool())
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_PARAMETER, sizeof(*this));
    KWAV_RESULT result = def ? def->getMemoryUsed(tracker) : KWAV_OK;
    if (result == KWAV_OK && envelopes)
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_PARAMETER, def->numEnvelopes * (unsigned int)sizeof(void *));
    return result;
}

KWAV_RESULT EventParameterI::getMemoryUsed(MemoryTracker *tracker)
{
    return countOncePerPass(memoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT EventParameterI::accept(EventDataVisitor *visitor)
{
    KWAV_RESULT result = visitor->traverseParameter(this);
    if (result == KWAV_OK && def)
        result = visitor->traverseParameterDef(def);
    return result;
}

/* ---- per-update ----------------------------------------------------------------- */

KWAV_RESULT EventParameterI::setNormalisedValue(float v)
{
    float n = rangeMax != rangeMin ? (v - rangeMin) / (rangeMax - rangeMin) : 0.0f;
    n = clampUnit(n);
    if (n != value)
        flags |= PARAMETER_AUTOMATED;
    value = n;
    return KWAV_OK;
}

void EventParameterI::markEnvelopesDirty()
{
    /* A table larger than the envelopes that follow the parameter holds
     * empty slots. */
    for (uint32_t i = 0; envelopes && def && i < def->numEnvelopes; i++)
        if (envelopes[i])
            envelopes[i]->m_flags |= ENVELOPE_VALUE_CHANGED;
}

KWAV_RESULT EventParameterI::isInRegion(float start, float length, bool *out)
{
    // The negated test rejects NaN as well as negative lengths.
    if (!out || !(length >= 0.0f))
        return KWAV_ERR_BAD_ARGUMENT;
    *out = regionContains(value, start, length);
    return KWAV_OK;
}

// Compares the region with the stretch covered in the last update. Going from 0.2 to 0.4 crosses a
// region 0.3..0.35, but not one that ends at 0.2.
KWAV_RESULT EventParameterI::hasCrossedRegion(float start, float length, bool *out)
{
    if (!out || !(length >= 0.0f))
        return KWAV_ERR_BAD_ARGUMENT;
    float lo = value < previousValue ? value : previousValue;
    float hi = value < previousValue ? previousValue : value;
    // After a wrap the path lies outside lo..hi: from 0.9 through the end to 0.1 it covers 0.9..1
    // and 0..0.1.
    if (flags & PARAMETER_WRAPPED)
        *out = start <= lo || start + length > hi;
    else
        *out = start + length > lo && start <= hi;
    return KWAV_OK;
}

// Returns the index of the first point met between from and to, both ends included; the array must
// be in rising order for this. Each point passed uses up one of skip. With points 0.3 and 0.6,
// going from 0.2 to 0.8 with skip 1 passes 0.3 and returns index 1.
int EventParameterI::findSustainPoint(float from, float to, uint32_t *skip) const
{
    if (!def || !def->sustainPoints)
        return -1;
    int n = def->numSustainPoints;
    bool down = from >= to;
    for (int k = 0; k < n; k++)
    {
        int i = down ? n - 1 - k : k;
        float p = def->sustainPoints[i];
        bool inside = down ? (to <= p && p <= from) : (from <= p && p <= to);
        if (!inside)
            continue;
        if (skip && *skip > 0)
        {
            (*skip)--;
            continue;
        }
        return i;
    }
    return -1;
}

/* Stops the movement at a sustain point it passed in this update; true when
 * one stopped it. */
bool EventParameterI::applySustainPoints()
{
    uint32_t skip = keyOffCount;
    if (!(flags & PARAMETER_WRAPPED))
    {
        if (value == previousValue)
            return false;
        // The start is included, which is what holds a parameter in place: resting at 0.3 it steps
        // to 0.35, finds 0.3 again and is put back, until a key-off lets it pass.
        int i = findSustainPoint(previousValue, value, &skip);
        keyOffCount = skip;
        if (i < 0)
            return false;
        value = def->sustainPoints[i];
        return true;
    }
    bool negative = def->velocity < 0.0f;
    // A wrapped movement is searched in two legs, first up to the end it passed, then from the
    // other end to the new value. Key-offs left over from the first leg carry into the second.
    int i = findSustainPoint(previousValue, negative ? 0.0f : 1.0f, &skip);
    if (i >= 0)
    {
        keyOffCount = skip;
        value = def->sustainPoints[i];
        // Stopped before the end, so the wrap did not take place and hasCrossedRegion must not see
        // one.
        flags &= ~(uint32_t)PARAMETER_WRAPPED;
        return true;
    }
    i = findSustainPoint(negative ? 1.0f : 0.0f, value, &skip);
    keyOffCount = skip;
    if (i < 0)
        return false;
    value = def->sustainPoints[i];
    return true;
}

void EventParameterI::stepVelocity(float deltaMs)
{
    bool ended = false;
    value += def->velocity * deltaMs / 1000.0f;
    if (value > 1.0f)
    {
        if (def->flags & KWAV_PARAMDEF_LOOP)
        {
            value -= 1.0f;
            flags |= PARAMETER_WRAPPED;
        }
        else if (def->flags & KWAV_PARAMDEF_HOLD)
            value = 1.0f;
        else if (def->flags & KWAV_PARAMDEF_STOP_EVENT)
        {
            value = 1.0f;
            ended = true;
        }
    }
    else if (value < 0.0f)
    {
        if (def->flags & KWAV_PARAMDEF_LOOP)
        {
            value += 1.0f;
            flags |= PARAMETER_WRAPPED;
        }
        else if (def->flags & KWAV_PARAMDEF_HOLD)
            value = 0.0f;
        else if (def->flags & KWAV_PARAMDEF_STOP_EVENT)
            ended = true;
    }
    // Sustain points are checked after the end is handled. One that stopped the movement lies
    // before the end, so the event is then not told that the parameter has ended.
    bool stopped = def->numSustainPoints > 0 && applySustainPoints();
    if (ended && !stopped && event)
        event->setFlags(event->getFlags() | KWAV_EVENTFLAG_PARAMETER_ENDED);
}

KWAV_RESULT EventParameterI::closestListener(KWAV_VECTOR *position, KWAV_VECTOR *forward, KWAV_VECTOR *up)
{
    EventSystemI *system = gEventSystem;
    int count = 1;
    KWAV_RESULT result = system ? system->get3DNumListeners(&count) : KWAV_ERR_NOT_INITIALISED;
    if (result != KWAV_OK)
        return result;
    float best = -1.0f;
    for (int i = 0; i < count; i++)
    {
        KWAV_VECTOR pos, vel, fwd, u;
        if ((result = system->get3DListenerAttributes(i, &pos, &vel, &fwd, &u)) != KWAV_OK)
            return result;
        float d = length3(minus(event->placement().position, pos));
        // The first listener is taken whatever its distance; on a tie the lower index stays.
        if (i == 0 || d < best)
        {
            best = d;
            *position = pos;
            *forward = fwd;
            *up = u;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventParameterI::updateDistance()
{
    EventSystemI *system = gEventSystem;
    // While neither a listener nor the event has moved, the last position still holds and the
    // listener loop is skipped.
    bool moved = system && (system->mSystemState & KWAV_SYSSTATE_LISTENER_MOVED);
    if (!moved && !(event->getFlags() & KWAV_EVENTFLAG_POSITION_CHANGED))
        return KWAV_OK;
    event->setFlags(event->getFlags() & ~(uint32_t)KWAV_EVENTFLAG_POSITION_CHANGED);
    float distance;
    if (event->mMode & MODE_HEAD_RELATIVE)
        distance = length3(event->placement().position);
    else
    {
        int count = 1;
        KWAV_RESULT result = system ? system->get3DNumListeners(&count) : KWAV_ERR_NOT_INITIALISED;
        if (result != KWAV_OK)
            return result;
        distance = -1.0f;
        for (int i = 0; i < count; i++)
        {
            KWAV_VECTOR pos, vel, fwd, up;
            if ((result = system->get3DListenerAttributes(i, &pos, &vel, &fwd, &up)) != KWAV_OK)
                return result;
            float d = length3(minus(event->placement().position, pos));
            if (i == 0 || d < distance)
                distance = d;
        }
    }
    return setNormalisedValue(distance);
}

KWAV_RESULT EventParameterI::updateListenerAngle()
{
    KWAV_VECTOR forward = {0, 0, 1}, right = {1, 0, 0}, dir = event->placement().position;
    if (!(event->mMode & MODE_HEAD_RELATIVE))
    {
        KWAV_VECTOR pos, up;
        KWAV_RESULT result = closestListener(&pos, &forward, &up);
        if (result != KWAV_OK)
            return result;
        dir = minus(event->placement().position, pos);
        right.x = forward.y * up.z - forward.z * up.y;
        right.y = forward.z * up.x - forward.x * up.z;
        right.z = forward.x * up.y - forward.y * up.x;
    }
    if (gEventSystem && (gEventSystem->mLowLevelInitFlags & LOWLEVEL_INIT_RIGHTHANDED))
    {
        forward.z = -forward.z;
        dir.z = -dir.z;
    }
    normalise(&dir);
    float angle;
    if (!(gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_UNSIGNED_LISTENER_ANGLE)))
    {
        // The products are passed in 256ths because the angle function takes integers. It returns
        // 0..359, and the upper half is turned negative, so 270 becomes -90.
        int a = fixedAtan2Degrees((int)(256.0f * dot(dir, right)), (int)(256.0f * dot(dir, forward)));
        angle = (float)(a >= 180 ? a - 360 : a);
    }
    else
        angle = acosf(clampSigned(dot(dir, forward))) * 180.0f / 3.1415927f;
    return setNormalisedValue(angle);
}

KWAV_RESULT EventParameterI::updateEventAngle()
{
    const KWAV_VECTOR &o = event->placement().orientation;
    // Points from the event to the listener. For a head-relative event the listener is the origin,
    // so the negated position is enough.
    KWAV_VECTOR dir = {-event->placement().position.x, -event->placement().position.y, -event->placement().position.z};
    if (!(event->mMode & MODE_HEAD_RELATIVE))
    {
        KWAV_VECTOR pos, fwd, up;
        KWAV_RESULT result = closestListener(&pos, &fwd, &up);
        if (result != KWAV_OK)
            return result;
        dir = minus(pos, event->placement().position);
    }
    if (gEventSystem && (gEventSystem->mLowLevelInitFlags & LOWLEVEL_INIT_RIGHTHANDED))
        dir.z = -dir.z;
    normalise(&dir);
    // 0 means the event faces the listener and 180 that it faces away. The orientation is used as
    // it is, so the angle holds for one of unit length.
    float angle = acosf(clampSigned(dot(dir, o))) * 57.295776f;
    angle = angle < 0.0f ? 0.0f : (angle > 180.0f ? 180.0f : angle);
    return setNormalisedValue(angle);
}

// Moves the position by one of three sources: automation, else a seek in progress, else the
// velocity. Velocity therefore rests during a seek, and sustain points stop neither a seek nor
// automation.
KWAV_RESULT EventParameterI::update(unsigned int deltaMs)
{
    if (!def)
        return KWAV_OK;
    uint32_t kind = def->getAutomation();
    // Done before the pause test, so a paused parameter shows no movement and no wrap from an
    // earlier update.
    previousValue = value;
    flags &= ~(uint32_t)PARAMETER_WRAPPED;
    if (!event || event->isEffectivelyPaused())
        return KWAV_OK;
    KWAV_RESULT result = KWAV_OK;
    // The kinds are values of a two-bit field, not separate flags: the event angle 0x30 contains
    // the bits of both others, so they are compared for equality.
    if (kind == KWAV_PARAMDEF_AUTO_DISTANCE)
        result = updateDistance();
    else if (kind == KWAV_PARAMDEF_AUTO_LISTENER_ANGLE)
        result = updateListenerAngle();
    else if (kind == KWAV_PARAMDEF_AUTO_EVENT_ANGLE)
    {
        /* Without an orientation there is no angle: position 0, and the
         * envelopes are not marked. */
        const KWAV_VECTOR &o = event->placement().orientation;
        if (o.x == 0.0f && o.y == 0.0f && o.z == 0.0f)
            return setNormalisedValue(0.0f);
        result = updateEventAngle();
    }
    else if (flags & PARAMETER_SEEKING)
    {
        float step = def->seekSpeed * (float)deltaMs / 1000.0f;
        // A step that would reach or pass the target lands exactly on it, which the equality test
        // below relies on: 0.2 with step 0.05 and target 0.23 ends at 0.23.
        if (value >= seekTarget)
            value = value - step <= seekTarget ? seekTarget : value - step;
        else
            value = value + step >= seekTarget ? seekTarget : value + step;
        if (value == seekTarget)
            flags &= ~(uint32_t)PARAMETER_SEEKING;
    }
    else if (def->velocity != 0.0f)
        stepVelocity((float)deltaMs);
    if (result != KWAV_OK)
    {
        // On failure the parameter stays where it was, so its envelopes need no marking.
        value = previousValue;
        return result;
    }
    if (value != previousValue)
        markEnvelopesDirty();
    return KWAV_OK;
}

// Works out where the parameter can still go without further calls from the host: the stretch
// lo..hi and the resting place final, which is -1 when it loops without end. A seek is followed to
// its target first and the velocity is taken from there.
KWAV_RESULT EventParameterI::getTravelRange(float *lo, float *hi, float *final)
{
    if (!lo || !hi || !final)
        return KWAV_ERR_BAD_ARGUMENT;
    float cur = value;
    *lo = *hi = *final = value;
    if (flags & PARAMETER_SEEKING)
    {
        cur = *final = seekTarget;
        *lo = *lo < seekTarget ? *lo : seekTarget;
        *hi = *hi > seekTarget ? *hi : seekTarget;
    }
    if (!def || def->velocity == 0.0f)
        return KWAV_OK;
    // Stored key-offs count only while the event plays. They are used up in a local copy, so
    // asking does not spend them.
    uint32_t skip = event && (event->getFlags() & KWAV_EVENTFLAG_PLAYING) ? keyOffCount : 0;
    float end = def->velocity > 0.0f ? 1.0f : 0.0f;
    auto widen = [lo, hi](float x) {
        if (x < *lo)
            *lo = x;
        if (x > *hi)
            *hi = x;
    };
    int i = findSustainPoint(cur, end, &skip);
    if (!(def->flags & KWAV_PARAMDEF_LOOP))
    {
        *final = i >= 0 ? def->sustainPoints[i] : end;
        widen(*final);
        return KWAV_OK;
    }
    if (i >= 0)
    {
        *final = def->sustainPoints[i];
        widen(*final);
        return KWAV_OK;
    }
    widen(end);
    // No point holds it before the end, so the search goes on from the opposite end up to the
    // starting position.
    float restart = 1.0f - end;
    i = findSustainPoint(restart, cur, &skip);
    if (i < 0)
    {
        *final = -1.0f;
        *lo = 0.0f;
        *hi = 1.0f;
        return KWAV_OK;
    }
    *final = def->sustainPoints[i];
    // lo greater than hi stands for a stretch that runs through the ends: from 0.5 upward to a
    // point at 0.2, lo is 0.5 and hi 0.2, meaning 0.5..1 and 0..0.2. A final inside the stretch
    // already covered means the whole range is visited.
    if (*final < *lo)
        *hi = *final;
    else if (*final <= *hi)
    {
        *lo = 0.0f;
        *hi = 1.0f;
    }
    else
        *lo = *final;
    return KWAV_OK;
}

} // namespace KWAV
