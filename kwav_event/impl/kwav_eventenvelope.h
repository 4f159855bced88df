/* Envelopes: a curve of points along an event parameter's position that
 * drives one property of a layer (volume, pitch, pan, reverb, spawn
 * intensity, occlusion, speaker levels) or one parameter of an effect.
 *
 * EventEnvelopeDef is the shared definition (kind, effect, points, a
 * one-value evaluation cache), used by the template's envelope and by the
 * same envelope of every instance through a reference count; EventEnvelope
 * is one layer's envelope of one event: its definition, its effect unit and
 * the parameter that drives it. */
#ifndef KWAV_EVENTENVELOPE_H
#define KWAV_EVENTENVELOPE_H

#include "system/kwav_eventbase.h"
#include "load/kwav_lookupref.h"
#include "impl/kwav_eventenvelopepoint.h"

#include <stdint.h>

namespace KWAV
{

class DSP;
class EventDataVisitor;
class EventI;
class EventMemPool;
class EventParameterDef;
class EventParameterI;
class MemoryTracker;

static const unsigned int EVENT_MEMTYPE_ENVELOPE = 0x100000;
static const unsigned int EVENT_MEMTYPE_ENVELOPEDEF = 0x200000;

/* Bits of EventEnvelopeDef::m_flags. */
enum
{
    ENVELOPEDEF_MUTED           = 0x1,
    ENVELOPEDEF_BYPASSED        = 0x2,   /* the layer has bypassed the effect */
    ENVELOPEDEF_APPLY           = 0x4,   /* set at construction, never cleared */
    ENVELOPEDEF_VOLUME          = 0x8,
    ENVELOPEDEF_PITCH           = 0x10,
    ENVELOPEDEF_PAN             = 0x20,
    ENVELOPEDEF_TIME_OFFSET     = 0x40,
    ENVELOPEDEF_SURROUND_PAN    = 0x80,
    ENVELOPEDEF_SPEAKER_SPREAD  = 0x100,
    ENVELOPEDEF_REVERB_LEVEL    = 0x200,
    ENVELOPEDEF_PAN_LEVEL_3D    = 0x400,
    ENVELOPEDEF_REVERB_BALANCE  = 0x800,
    ENVELOPEDEF_SPAWN_INTENSITY = 0x1000,
    ENVELOPEDEF_OCCLUSION       = 0x2000,
    ENVELOPEDEF_CACHE_VALID     = 0x4000,
    ENVELOPEDEF_SURROUND_LAYOUT = 0x8000,
    /* Every bit that makes an envelope drive something other than an effect. */
    ENVELOPEDEF_KIND_MASK       = 0xFFFF3FF8u
};

/* Bits of EventEnvelopeDef::m_flags2. */
enum
{
    ENVELOPEDEF2_EFFECT         = 0x1,
    ENVELOPEDEF2_POINTS_POOLED  = 0x2,   /* the point slots are pool memory */
    ENVELOPEDEF2_POINTS_BY_INDEX = 0x4,  /* slots hold repository indices until the lookup */
    ENVELOPEDEF2_SPEAKER_LEVELS = 0xFF00
};

class EventEnvelopeDef
{
public:
    EventEnvelopeDef() { init(); }
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    void init();
    /* The value of the curve at a parameter position; always 0. */
    KWAV_RESULT getValue(float x, float *value);
    /* The same, with the caller's own memory of the segment it last fell
     * in (-1: none), so that a slowly moving position finds its segment in
     * a step or two. */
    KWAV_RESULT getValue(float x, float *value, int16_t *segment);
    /* After the points changed in place: forgets the cached value and what
     * was known of the points' order. */
    void pointsChanged();
    /* Changes whenever the points do, and differs between definitions. */
    uint32_t getPointsVersion() const { return m_pointsversion; }
    KWAV_RESULT release(EventMemPool *pool);
    void freePoints();
    KWAV_RESULT accept(EventDataVisitor *visitor);

    bool isEffect() const { return (m_flags2 & ENVELOPEDEF2_EFFECT) != 0; }
    bool isMuted() const { return (m_flags & ENVELOPEDEF_MUTED) != 0; }
    EventEnvelopePoint *getPoint(int i) const { return (EventEnvelopePoint *)m_points[i].get(); }

    uint8_t m_counted;
    float m_lastx, m_lasty;
    uint32_t m_flags;
    uint32_t m_flags2;
    uint32_t m_refcount;
    char *m_dsp_name;
    int32_t m_dsp_paramindex;
    int32_t m_parentindex;
    EventEnvelopeDef *m_parentdef;
    /* The definition of the driving parameter once bound; the file's index
     * stays in m_parameterindex (-1 none) and is never read as a pointer. */
    EventParameterDef *m_parameterdef;
    int32_t m_parameterindex;
    LookupRef *m_points;
    int16_t m_numpoints;
    uint32_t m_logscale;

protected:
    ~EventEnvelopeDef() {}

private:
    bool pointsSorted();
    int findSegment(float x, int hint) const;

    int16_t m_lastsegment;
    uint8_t m_order;        /* what is known of the points' order */
    uint32_t m_pointsversion;
};

class EventEnvelope : public LinkedListNode
{
public:
    explicit EventEnvelope(EventEnvelopeDef *def = nullptr) { init(def); }
    ~EventEnvelope() override {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    static EventEnvelope *fromNode(LinkedListNode *node) { return static_cast<EventEnvelope *>(node); }

    KWAV_RESULT init(EventEnvelopeDef *def);
    /* Drops the definition's reference (the last one releases it) and the
     * effect unit it owns; a unit shared from the parent stays. */
    KWAV_RESULT release(EventMemPool *pool);
    KWAV_RESULT accept(EventDataVisitor *visitor);
    /* The curve at the driving parameter's current position; an envelope
     * without a parameter reads position 0. */
    KWAV_RESULT getCurrentValue(float *value);

    uint8_t m_counted;
    EventEnvelopeDef *m_def;
    EventEnvelope *m_parent;
    DSP *m_dsp;
    EventParameterI *m_parameter;
    /* The layer's event, for accounting an envelope that follows no parameter. */
    EventI *m_event;
    uint16_t m_flags;   /* 0x1 value changed */

private:
    /* The last value this envelope gave, its position and the version of
     * the points it came from: many instances at different positions share
     * one definition, whose own one-value cache they keep overwriting. */
    int16_t m_segment;
    bool m_cached;
    float m_cachedx, m_cachedy;
    uint32_t m_cachedversion;
};

static const uint16_t ENVELOPE_VALUE_CHANGED = 0x1;

} // namespace KWAV

#endif
