/* Event parameters. A complex event has an ordered list of them: a position
 * 0..1 inside a range that the host sets, that moves by itself with a
 * velocity, glides toward a new value at a seek speed, stops at sustain
 * points until a key-off, or is computed every update from the 3D positions
 * of the event and the listeners. Envelopes and the layers' sound regions
 * read the position.
 *
 * EventParameterDef holds what the project file defines and is shared by
 * reference count between the template's parameter and the same parameter
 * of every instance; EventParameterI holds one event's current value. The
 * host reaches a parameter through a parameter handle, which the
 * EventParameter facade validates before it calls the method of the same
 * name here. */
#ifndef KWAV_EVENTPARAMETERI_H
#define KWAV_EVENTPARAMETERI_H

#include "system/kwav_eventbase.h"
#include "load/kwav_lookupref.h"
#include "kwav_event.hpp"

#include <stdint.h>

namespace KWAV
{

class EventDataVisitor;
class EventEnvelope;
class EventI;
class EventMemPool;
class MemoryTracker;
class StringRepository;

static const unsigned int EVENT_MEMTYPE_PARAMETER = 0x400000;

enum
{
    PARAMDEF_NAME_NOT_OWNED = 0,
    PARAMDEF_NAME_IN_POOL   = 1,
    PARAMDEF_NAME_IN_MEMORY = 2
};

/* Definition flags. */
enum
{
    KWAV_PARAMDEF_PRIMARY             = 0x1,
    KWAV_PARAMDEF_HOLD                = 0x2,
    KWAV_PARAMDEF_STOP_EVENT          = 0x4,
    KWAV_PARAMDEF_LOOP                = 0x8,
    KWAV_PARAMDEF_AUTO_DISTANCE       = 0x10,
    KWAV_PARAMDEF_AUTO_LISTENER_ANGLE = 0x20,
    KWAV_PARAMDEF_AUTO_EVENT_ANGLE    = 0x30,
    KWAV_PARAMDEF_AUTO_MASK           = 0x30,
    KWAV_PARAMDEF_AUTOMATION_OFF      = 0x80
};

/* Flags of one parameter. */
enum
{
    PARAMETER_SEEKING         = 0x1,
    PARAMETER_SET_WHILE_IDLE  = 0x2,   /* the host set a value while the event was not playing */
    PARAMETER_WRAPPED         = 0x4,   /* passed an end and went on from the other in this update */
    PARAMETER_AUTOMATED       = 0x8
};

class EventParameterDef final
{
public:
    EventParameterDef() { copyFrom(nullptr); }
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* Null clears every field; otherwise the name and sustain points are
     * duplicated (43 when that fails). */
    KWAV_RESULT copyFrom(const EventParameterDef *source);
    /* Frees the sustain points, hands the name back (to the string store,
     * else through the pool) and frees the definition through the pool. */
    KWAV_RESULT release(EventMemPool *pool, StringRepository *strings);
    const char *getName() const { return nameIsIndex ? nullptr : (const char *)name.get(); }
    uint32_t getAutomation() const
    {
        return (flags & KWAV_PARAMDEF_AUTOMATION_OFF) ? 0 : (flags & KWAV_PARAMDEF_AUTO_MASK);
    }

    uint8_t memoryTracked;
    uint32_t refCount;
    /* The name: a string-table index after a chunked read, until the lookup
     * pass; a pointer otherwise. */
    LookupRef name;
    float velocity;
    float rangeMin;
    float rangeMax;
    float seekSpeed;
    float *sustainPoints;
    int32_t numSustainPoints;
    uint32_t flags;
    uint32_t numEnvelopes;
    /* Who owns the name's memory: none (an index, or the project's string
     * table), the pool the definition came from, or the memory pool (a
     * copy). */
    uint8_t nameOwner;
    /* True while name holds a string-table index the lookup has not yet
     * replaced. */
    bool nameIsIndex;

protected:
    ~EventParameterDef() {}
};

/* Whether x lies in [start, start + length), the end included at 1.0. */
bool regionContains(float x, float start, float length);
/* Angle in whole degrees 0..359 of the integer vector (a, b), b ahead. */
int fixedAtan2Degrees(int a, int b);

class EventParameterI : public LinkedListNode
{
public:
    EventParameterI() { init(nullptr); }
    ~EventParameterI() override {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    static EventParameterI *fromNode(LinkedListNode *node) { return static_cast<EventParameterI *>(node); }

    /* The host's operations (through the EventParameter facade). */
    KWAV_RESULT getInfo(int *index, char **name);
    KWAV_RESULT getRange(float *rangemin, float *rangemax);
    KWAV_RESULT setValue(float value);
    KWAV_RESULT getValue(float *value);
    KWAV_RESULT setVelocity(float value);
    KWAV_RESULT getVelocity(float *value);
    KWAV_RESULT setSeekSpeed(float value);
    KWAV_RESULT getSeekSpeed(float *value);
    KWAV_RESULT setUserData(void *userdata);
    KWAV_RESULT getUserData(void **userdata);
    KWAV_RESULT keyOff();
    KWAV_RESULT disableAutomation(bool disable);
    KWAV_RESULT getMemoryInfo(unsigned int memorybits, unsigned int event_memorybits, unsigned int *memoryused,
                              KWAV_MEMORY_USAGE_DETAILS *memoryused_details);

    /* Binds to a definition (the caller counts the reference); a zeroed
     * envelope table of the definition's envelope count (43). */
    KWAV_RESULT init(EventParameterDef *definition);
    KWAV_RESULT release(EventMemPool *pool);
    KWAV_RESULT reset();
    KWAV_RESULT update(unsigned int deltaMs);
    KWAV_RESULT setNormalisedValue(float v);
    void markEnvelopesDirty();
    KWAV_RESULT isInRegion(float start, float length, bool *out);
    KWAV_RESULT hasCrossedRegion(float start, float length, bool *out);
    KWAV_RESULT getTravelRange(float *lo, float *hi, float *final);
    int findSustainPoint(float from, float to, uint32_t *skip) const;
    KWAV_RESULT accept(EventDataVisitor *visitor);
    /* Enters an envelope that follows this parameter, within the table's
     * size; false when the table is full or missing. */
    bool addEnvelope(EventEnvelope *envelope);

    EventParameterDef *getDef() const { return def; }
    EventI *getEvent() const { return event; }
    void setEvent(EventI *e) { event = e; }
    float getPosition() const { return value; }
    /* Position in the event's parameter list; -1 when absent. */
    int getIndex() const;

    uint8_t memoryTracked;
    EventParameterDef *def;
    float value;
    float seekTarget;
    float previousValue;
    uint32_t keyOffCount;
    uint32_t flags;
    float rangeMin, rangeMax;
    EventEnvelope **envelopes;
    uint32_t numEnvelopesBound;
    EventI *event;
    void *userData;

private:
    KWAV_RESULT updateDistance();
    KWAV_RESULT updateListenerAngle();
    KWAV_RESULT updateEventAngle();
    KWAV_RESULT closestListener(KWAV_VECTOR *position, KWAV_VECTOR *forward, KWAV_VECTOR *up);
    void stepVelocity(float deltaMs);
    bool applySustainPoints();
};

} // namespace KWAV

#endif
