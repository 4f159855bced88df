/* Envelopes and their curves; see kwav_eventenvelope.h. */
#include "impl/kwav_eventenvelope.h"

#include "event/kwav_eventi.h"
#include "event/kwav_eventplayutil.h"
#include "impl/kwav_eventpan.h"
#include "impl/kwav_eventparameteri.h"
#include "load/kwav_eventdatavisitor.h"
#include "system/kwav_simplemempool.h"
#include "kwav.hpp"

#include <atomic>
#include <math.h>
#include <string.h>

namespace KWAV
{

namespace
{

/* What a definition knows of the order of its points. */
enum
{
    POINTS_ORDER_UNKNOWN = 0,
    POINTS_ORDER_SORTED,    /* every point present, x never falling */
    POINTS_ORDER_OTHER
};

/* Versions are drawn from one counter so that two definitions never share
 * one: an envelope that is bound to another definition misses its cache. */
uint32_t nextPointsVersion()
{
    static std::atomic<uint32_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

} // namespace


/* ---- the definition ------------------------------------------------------------ */

void EventEnvelopeDef::init()
{
    m_counted = 0;
    m_lastx = m_lasty = 0.0f;
    m_flags = ENVELOPEDEF_APPLY;
    m_flags2 = 0;
    m_refcount = 0;
    m_dsp_name = nullptr;
    m_dsp_paramindex = -1;
    m_parentindex = -1;
    m_parentdef = nullptr;
    m_parameterdef = nullptr;
    m_parameterindex = -1;
    m_points = nullptr;
    m_numpoints = 0;
    m_logscale = 0;
    m_lastsegment = -1;
    m_order = POINTS_ORDER_UNKNOWN;
    m_pointsversion = nextPointsVersion();
}

void EventEnvelopeDef::pointsChanged()
{
    m_flags &= ~(uint32_t)ENVELOPEDEF_CACHE_VALID;
    m_order = POINTS_ORDER_UNKNOWN;
    m_lastsegment = -1;
    m_pointsversion = nextPointsVersion();
}

/* The segment from a to b at t, by the shape of the point that ends it. */
static float segmentValue(const EventEnvelopePoint *a, const EventEnvelopePoint *b, float t)
{
    uint32_t shape = b->mShape;
    if (shape & KWAV_ENVELOPE_SHAPE_BEZIER)
    {
        float m = a->mX + (b->mX - a->mX) * 0.5f;
        const float control[8] = {a->mX, a->mY, m, a->mY, m, b->mY, b->mX, b->mY};
        float out[2];
        evaluateBezier(out, control, t);
        return out[1];
    }
    if (shape & KWAV_ENVELOPE_SHAPE_LINEAR)
        return a->mY + (b->mY - a->mY) * t;
    float lo = a->mY < b->mY ? a->mY : b->mY;
    float range = fabsf(b->mY - a->mY);
    if (shape & KWAV_ENVELOPE_SHAPE_EXPONENTIAL)
    {
        if (a->mY >= b->mY)
            t = 1.0f - t;
        return lo + range * evaluatePowerCurve(2.0f, (float)(log(1025.0) / log(2.0)), -1.0f, t) / 1024.0f;
    }
    if (shape & KWAV_ENVELOPE_SHAPE_SCURVE)
    {
        if (a->mY < b->mY)
            t = 1.0f - t;
        float c = t - 0.5f;
        return lo + range * (0.5f - 4.0f * c * c * c);
    }
    return 0.0f;
}

bool EventEnvelopeDef::pointsSorted()
{
    if (m_order == POINTS_ORDER_UNKNOWN)
    {
        bool sorted = m_points != nullptr && m_numpoints > 1;
        for (int i = 0; sorted && i < m_numpoints; i++)
            sorted = getPoint(i) && (i == 0 || getPoint(i)->mX >= getPoint(i - 1)->mX);
        m_order = sorted ? POINTS_ORDER_SORTED : POINTS_ORDER_OTHER;
    }
    return m_order == POINTS_ORDER_SORTED;
}

/* Among sorted points, the index of the point that starts x's segment:
 * the last point from the second on that x has reached, else the first.
 * The hint (the last answer) is tried with its two neighbours before the
 * points are halved. */
int EventEnvelopeDef::findSegment(float x, int hint) const
{
    int n = m_numpoints;
    int i = hint >= 0 && hint < n ? hint : 0;
    if (i > 0 && !(getPoint(i)->mX <= x))
        i = (i == 1 || getPoint(i - 1)->mX <= x) ? i - 1 : -1;
    else if (i + 1 < n && !(x < getPoint(i + 1)->mX))
        i = (i + 2 >= n || x < getPoint(i + 2)->mX) ? i + 1 : -1;
    if (i >= 0)
        return i;
    int lo = 1, hi = n; /* the first point beyond x lies in [lo, hi] */
    while (lo < hi)
    {
        int mid = lo + (hi - lo) / 2;
        if (getPoint(mid)->mX <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - 1;
}

KWAV_RESULT EventEnvelopeDef::getValue(float x, float *value)
{
    return getValue(x, value, &m_lastsegment);
}

KWAV_RESULT EventEnvelopeDef::getValue(float x, float *value, int16_t *segment)
{
    if ((m_flags & ENVELOPEDEF_CACHE_VALID) && x == m_lastx)
    {
        *value = m_lasty;
        return KWAV_OK;
    }
    if (m_numpoints == 1 && m_points && getPoint(0))
    {
        *value = getPoint(0)->mY;
        return KWAV_OK;
    }
    /* The first point always starts the segment; a later point does while
     * x is at or past it, and the first point beyond x ends it. Points in
     * order (the usual case) are searched from where x last was. */
    const EventEnvelopePoint *previous = nullptr, *next = nullptr;
    if (x == x && (m_order == POINTS_ORDER_SORTED || (m_order == POINTS_ORDER_UNKNOWN && pointsSorted())))
    {
        int i = *segment, n = m_numpoints;
        if (i < 0 || i >= n || (i > 0 && !(getPoint(i)->mX <= x)) || (i + 1 < n && !(x < getPoint(i + 1)->mX)))
            *segment = (int16_t)(i = findSegment(x, i));
        previous = getPoint(i);
        next = i + 1 < m_numpoints ? getPoint(i + 1) : nullptr;
    }
    else
        for (int i = 0; m_points && i < m_numpoints; i++)
        {
            const EventEnvelopePoint *p = getPoint(i);
            if (!p)
                continue;
            if (!previous || x >= p->mX)
                previous = p;
            else
            {
                next = p;
                break;
            }
        }
    float result = 0.0f;
    if (!next)
        result = previous ? previous->mY : 0.0f;
    else if (next->mX == previous->mX)
        /* A vertical step below its position: no slope to extrapolate. */
        result = previous->mY;
    else
        result = segmentValue(previous, next, (x - previous->mX) / (next->mX - previous->mX));
    m_lastx = x;
    m_lasty = result;
    m_flags |= ENVELOPEDEF_CACHE_VALID;
    *value = result;
    return KWAV_OK;
}

void EventEnvelopeDef::freePoints()
{
    if (m_points && !(m_flags2 & ENVELOPEDEF2_POINTS_POOLED))
        evFree(m_points, KWAV_HERE);
    m_points = nullptr;
}

KWAV_RESULT EventEnvelopeDef::release(EventMemPool *pool)
{
    if (m_dsp_name)
        poolFree(pool, m_dsp_name, KWAV_HERE);
    m_dsp_name = nullptr;
    m_numpoints = 0;
    freePoints();
    return KWAV_OK;
}

KWAV_RESULT EventEnvelopeDef::accept(EventDataVisitor *visitor)
{
    KWAV_RESULT result = visitor->traverseEnvelopeDef(this);
    for (int i = 0; result == KWAV_OK && m_points && i < m_numpoints; i++)
        if (getPoint(i))
            result = visitor->traverseEnvelopePoint(getPoint(i));
    return result;
}

KWAV_RESULT EventEnvelopeDef::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, EVENT_MEMTYPE_ENVELOPEDEF, sizeof(*this));
    if (m_dsp_name)
        MemoryTracker::add(tracker, false, 2, (unsigned int)strlen(m_dsp_name) + 1);
    if (m_points)
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_ENVELOPEDEF, (unsigned int)m_numpoints * sizeof(LookupRef));
    /* Points are counted by the project's repository while the apply bit
     * stands, which is always. */
    for (int i = 0; !(m_flags & ENVELOPEDEF_APPLY) && m_points && i < m_numpoints; i++)
        if (getPoint(i))
            getPoint(i)->getMemoryUsed(tracker);
    return KWAV_OK;
}

KWAV_RESULT EventEnvelopeDef::getMemoryUsed(MemoryTracker *tracker)
{
    return countOncePerPass(m_counted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

/* ---- one envelope --------------------------------------------------------------- */

KWAV_RESULT EventEnvelope::init(EventEnvelopeDef *def)
{
    m_counted = 0;
    m_def = def;
    m_parent = nullptr;
    m_dsp = nullptr;
    m_parameter = nullptr;
    m_event = nullptr;
    m_flags = 0;
    m_segment = -1;
    m_cached = false;
    m_cachedx = m_cachedy = 0.0f;
    m_cachedversion = 0;
    return KWAV_OK;
}

KWAV_RESULT EventEnvelope::release(EventMemPool *pool)
{
    if (m_def && m_def->m_refcount > 0 && --m_def->m_refcount == 0)
    {
        KWAV_RESULT result = m_def->release(pool);
        if (result != KWAV_OK)
            return result;
    }
    if (!m_parent && m_dsp)
        m_dsp->release();
    m_dsp = nullptr;
    return KWAV_OK;
}

KWAV_RESULT EventEnvelope::accept(EventDataVisitor *visitor)
{
    KWAV_RESULT result = visitor->traverseEnvelope(this);
    if (result == KWAV_OK && m_def)
        result = m_def->accept(visitor);
    return result;
}

KWAV_RESULT EventEnvelope::getCurrentValue(float *value)
{
    if (!m_def)
    {
        *value = 0.0f;
        return KWAV_OK;
    }
    float x = m_parameter ? m_parameter->getPosition() : 0.0f;
    if (m_cached && x == m_cachedx && m_cachedversion == m_def->getPointsVersion())
    {
        *value = m_cachedy;
        return KWAV_OK;
    }
    KWAV_RESULT result = m_def->getValue(x, value, &m_segment);
    if (result != KWAV_OK)
        return result;
    m_cached = true;
    m_cachedx = x;
    m_cachedy = *value;
    m_cachedversion = m_def->getPointsVersion();
    return KWAV_OK;
}

KWAV_RESULT EventEnvelope::getMemoryUsedImpl(MemoryTracker *tracker)
{
    /* An envelope that follows no parameter still belongs to its layer's
     * event: it is counted, not refused. */
    EventI *event = m_parameter && m_parameter->getEvent() ? m_parameter->getEvent() : m_event;
    if (!event)
        return KWAV_ERR_INCONSISTENT;
    if (!event->getInstancePool())
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_ENVELOPE, sizeof(*this));
    KWAV_RESULT result = m_def ? m_def->getMemoryUsed(tracker) : KWAV_OK;
    if (result == KWAV_OK && m_dsp && !m_parent)
        result = m_dsp->getMemoryUsed(tracker);
    return result;
}

KWAV_RESULT EventEnvelope::getMemoryUsed(MemoryTracker *tracker)
{
    return countOncePerPass(m_counted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

} // namespace KWAV
