/* What the template-wide setters of an event share: the walk over every
 * instance of a template, and the pitch units the pitch setters convert. */
#ifndef KWAV_EVENTFAMILY_H
#define KWAV_EVENTFAMILY_H

#include "event/kwav_eventi.h"
#include "event/kwav_eventinstancepool.h"
#include "project/kwav_eventprojecti.h"

namespace KWAV
{

/* The template of an event, or the event when it is a template. */
inline EventI *eventFamilyHead(EventI *event)
{
    return event->getTemplate() ? event->getTemplate() : event;
}

/* Every event a template-wide write reaches after the template: the in-use
 * pooled instances of the template or the slots of its array, in order.
 * The first failure ends the walk: the instances before it keep the new
 * value. */
template <class Fn> KWAV_RESULT forEachInstanceOf(EventI *base, Fn fn)
{
    EventProjectI *project = nullptr;
    if (base->isSimple() && base->getProject(&project) == KWAV_OK && project->getInstancePool())
    {
        EventInstancePool *pool = project->getInstancePool();
        for (uint32_t i = 0; i < pool->getNumInstances(); i++)
        {
            EventI *instance = pool->getInstances()[i];
            if (instance && instance->getTemplate() == base &&
                (instance->getDefinitionFlags() & KWAV_EVENTDEF_POOL_IN_USE))
            {
                KWAV_RESULT result = fn(instance);
                if (result != KWAV_OK)
                    return result;
            }
        }
        return KWAV_OK;
    }
    for (uint32_t i = 0; base->getInstances() && i < base->getNumInstances(); i++)
    {
        EventI *instance = base->getInstances()[i];
        if (!instance)
            continue;
        KWAV_RESULT result = fn(instance);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

/* Pitch is kept in units of four octaves. */
inline float toStoredPitch(float pitch, KWAV_EVENT_PITCHUNITS units)
{
    switch (units)
    {
    case KWAV_EVENT_PITCHUNITS_OCTAVES: return pitch / 4.0f;
    case KWAV_EVENT_PITCHUNITS_SEMITONES: return pitch / 48.0f;
    case KWAV_EVENT_PITCHUNITS_TONES: return pitch / 24.0f;
    default: return pitch;
    }
}

inline float fromStoredPitch(float pitch, KWAV_EVENT_PITCHUNITS units)
{
    switch (units)
    {
    case KWAV_EVENT_PITCHUNITS_OCTAVES: return pitch * 4.0f;
    case KWAV_EVENT_PITCHUNITS_SEMITONES: return pitch * 48.0f;
    case KWAV_EVENT_PITCHUNITS_TONES: return pitch * 24.0f;
    default: return pitch;
    }
}

} // namespace KWAV

#endif
