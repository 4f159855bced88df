/* Layers and their effect chains; see kwav_eventlayer.h. */
#include "impl/kwav_eventlayer.h"

#include "event/kwav_eventi.h"
#include "event/kwav_eventplayutil.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_eventsound.h"
#include "load/kwav_eventdatavisitor.h"
#include "system/kwav_eventsystemi.h"
#include "system/kwav_simplemempool.h"
#include "kwav.hpp"

#include <math.h>

namespace KWAV
{


// Builds, runs and takes down a layer with its effects. createDSPNetwork gives the layer a channel
// group, borrowed from the parent or its own, and puts effect units into it for the envelopes that
// drive one. setEffectsActive then switches the units, and updateEffectEnvelopes carries envelope
// values and mutes into them. dereferenceParentEnvelopes has to run before the network is built,
// because an envelope's parent decides whose unit it shares and who releases it. release takes the
// network down first, then the sounds, the envelopes and the layer itself.
void EventLayer::init()
{
    m_counted = 0;
    m_event = nullptr;
    m_flags = 0;
    m_priority = -1;
    m_numplaying = 0;
    m_parameter = nullptr;
    m_parameterindex = EVENTLAYER_NO_PARAMETER;
    m_parametername = nullptr;
    m_channelgroup = nullptr;
    m_ownchannelgroup = nullptr;
    m_startingsound = nullptr;
    m_envelopememory = nullptr;
    m_envelopedefmemory = nullptr;
    m_envelopecount = 0;
    m_spawnintensity = 0.0f;
    m_sent3d = Channel3DSettings{0.0f, 0.0f, 0.0f, false};
    m_sent3dvalid = false;
}

KWAV_RESULT EventLayer::release(EventMemPool *pool)
{
    // Has to come first: the units are reached through the envelopes' m_dsp, and the envelopes are
    // gone after the loops below.
    releaseDSPNetwork();
    while (!m_sounds.isEmpty())
    {
        EventSound *sound = static_cast<EventSound *>(m_sounds.getNext());
        sound->removeNode();
        sound->release(pool, true);
    }
    // With an instance pool on the event, the envelopes, their arrays and the layer are not freed
    // one by one; the parameter name is freed in both cases.
    bool pooled = m_event && m_event->getInstancePool();
    while (!m_envelopes.isEmpty())
    {
        EventEnvelope *envelope = EventEnvelope::fromNode(m_envelopes.getNext());
        envelope->removeNode();
        envelope->release(pool);
        /* A template's envelopes live in its array; an instance's are single
         * objects. */
        bool inArray = m_envelopememory && envelope >= m_envelopememory && envelope < m_envelopememory + m_envelopecount;
        if (!inArray && !pooled)
            poolFree(pool, envelope, KWAV_HERE);
    }
    if (m_parametername)
        poolFree(pool, m_parametername, KWAV_HERE);
    m_parametername = nullptr;
    if (!pooled)
    {
        if (m_envelopememory)
            poolFree(pool, m_envelopememory, KWAV_HERE);
        if (m_envelopedefmemory)
            poolFree(pool, m_envelopedefmemory, KWAV_HERE);
    }
    m_envelopememory = nullptr;
    m_envelopedefmemory = nullptr;
    // Called by hand because the memory goes back through poolFree, if at all. No member may be
    // read after this, which is why pooled is a local.
    this->~EventLayer();
    if (!pooled)
        poolFree(pool, this, KWAV_HERE);
    return KWAV_OK;
}

EventEnvelope *EventLayer::getEnvelope(int index)
{
    return index >= 0 ? static_cast<EventEnvelope *>(m_envelopes.getNodeByIndex(index)) : nullptr;
}

// Links each envelope and its definition to the parent at the given list index, -1 meaning none.
// With three envelopes 0 to 2 are valid; 3 or -2 ends the walk with KWAV_ERR_BAD_DATA and leaves
// the envelopes before it already linked.
KWAV_RESULT EventLayer::dereferenceParentEnvelopes()
{
    int count = (int)m_envelopes.count();
    for (LinkedListNode *n = m_envelopes.getNext(); n != &m_envelopes; n = n->getNext())
    {
        EventEnvelope *e = EventEnvelope::fromNode(n);
        int32_t parent = e->m_def ? e->m_def->m_parentindex : -1;
        if (parent == -1)
        {
            e->m_parent = nullptr;
            if (e->m_def)
                e->m_def->m_parentdef = nullptr;
            continue;
        }
        if (parent < 0 || parent >= count)
        {
            evLog(1, KWAV_HERE, "EventLayer::dereferenceParentEnvelopes", "not found\n");
            return KWAV_ERR_BAD_DATA;
        }
        e->m_parent = getEnvelope(parent);
        e->m_def->m_parentdef = e->m_parent->m_def;
    }
    return KWAV_OK;
}

EventEnvelope *EventLayer::findEnvelope(uint32_t mask)
{
    for (LinkedListNode *n = m_envelopes.getNext(); n != &m_envelopes; n = n->getNext())
    {
        EventEnvelope *e = EventEnvelope::fromNode(n);
        if (e->m_def && (e->m_def->m_flags & mask))
            return e;
    }
    return nullptr;
}

/* Reverb units have parameters past 12 that are never written. */
bool EventLayer::skipsEffectValue(EventEnvelope *e)
{
    KWAV_DSP_TYPE type = KWAV_DSP_TYPE_UNKNOWN;
    return e->m_dsp && e->m_dsp->getType(&type) == KWAV_OK && type == KWAV_DSP_TYPE_REVERB &&
           e->m_def->m_dsp_paramindex > 12;
}

/* The envelope's value mapped into the effect parameter's range: by the
 * natural scale for the frequency parameters of the filters when the
 * envelope asks for it, linearly otherwise. */
KWAV_RESULT EventLayer::applyEffectValue(EventEnvelope *e)
{
    float v = 0.0f;
    KWAV_RESULT result = e->getCurrentValue(&v);
    if (result != KWAV_OK)
        return result;
    int index = e->m_def->m_dsp_paramindex;
    float lo = 0.0f, hi = 0.0f;
    if ((result = e->m_dsp->getParameterInfo(index, nullptr, nullptr, nullptr, 0, &lo, &hi)) != KWAV_OK)
        return result;
    KWAV_DSP_TYPE type = KWAV_DSP_TYPE_UNKNOWN;
    if ((result = e->m_dsp->getType(&type)) != KWAV_OK)
        return result;
    bool logarithmic = false;
    if (e->m_def->m_logscale == 1)
    {
        bool filter = type == KWAV_DSP_TYPE_LOWPASS || type == KWAV_DSP_TYPE_BANDPASS ||
                      type == KWAV_DSP_TYPE_HIGHPASS || type == KWAV_DSP_TYPE_PARAMEQ ||
                      type == KWAV_DSP_TYPE_LOWSHELF || type == KWAV_DSP_TYPE_HIGHSHELF;
        logarithmic = (filter && index == 0) || (type == KWAV_DSP_TYPE_REVERB && (index == 11 || index == 13));
    }
    // On the logarithmic scale equal steps of v give equal ratios: with lo 10 and hi 1000, v 0.5
    // gives exp(ln 10 + 0.5 * ln 100) = 100, where the linear branch gives 10 + 0.5 * 990 = 505.
    // The logarithm needs lo and hi above 0.
    float mapped = logarithmic ? expf(logf(lo) + v * (logf(hi) - logf(lo))) : lo + v * (hi - lo);
    return e->m_dsp->setParameter(index, mapped);
}

KWAV_RESULT EventLayer::createDSPNetwork(ChannelGroup *parent)
{
    // A second call finds m_channelgroup set and does nothing, so units are not created twice;
    // releaseDSPNetwork clears it for a new start.
    if ((m_flags & EVENTLAYER_SKIPPED) || m_channelgroup)
        return KWAV_OK;
    if (!(m_flags & EVENTLAYER_HAS_EFFECTS))
    {
        // Borrowed: m_ownchannelgroup stays null, so releaseDSPNetwork forgets the parent's group
        // without releasing it.
        m_channelgroup = parent;
        return KWAV_OK;
    }
    if (!gEventSystem || !gEventSystem->mSystem)
        return KWAV_ERR_NOT_INITIALISED;
    KWAV_RESULT result = gEventSystem->mSystem->createChannelGroup(nullptr, &m_ownchannelgroup);
    if (result != KWAV_OK)
        return result;
    // Set before the steps that can fail, because releaseDSPNetwork does nothing while
    // m_channelgroup is null and would leave the new group behind.
    m_channelgroup = m_ownchannelgroup;
    if (parent && (result = parent->addGroup(m_ownchannelgroup)) != KWAV_OK)
        return result;
    if ((result = m_ownchannelgroup->setVolume(1.0f)) != KWAV_OK ||
        (result = m_ownchannelgroup->setPitch(1.0f)) != KWAV_OK)
        return result;
    EventEnvelope *surround = findEnvelope(ENVELOPEDEF_SURROUND_PAN);
    EventEnvelope *reverbLevel = findEnvelope(ENVELOPEDEF_REVERB_LEVEL);
    EventEnvelope *reverbBalance = findEnvelope(ENVELOPEDEF_REVERB_BALANCE);
    for (LinkedListNode *n = m_envelopes.getNext(); n != &m_envelopes; n = n->getNext())
    {
        EventEnvelope *e = EventEnvelope::fromNode(n);
        // Children of these three envelopes get no unit. LayerLevels reads the envelopes that
        // follow a surround pan or a reverb balance as plain levels.
        if (e->m_parent && (e->m_parent == surround || e->m_parent == reverbLevel || e->m_parent == reverbBalance))
            continue;
        if (!e->m_def || !e->m_def->isEffect() || e->m_dsp)
            continue;
        // Index 0 creates a unit and the other indices share their parent's, so the parent has to
        // stand earlier in the list: one not yet visited still has a null m_dsp.
        if (e->m_def->m_dsp_paramindex != 0)
        {
            /* A further parameter of the parent's unit; without a parent
             * there is no unit to drive. */
            e->m_dsp = e->m_parent ? e->m_parent->m_dsp : nullptr;
        }
        else
        {
            DSP *head = nullptr;
            if ((result = m_channelgroup->getDSPHead(&head)) != KWAV_OK)
                return result;
            if (!head)
                return KWAV_ERR_NO_DSP_HEAD;
            DSP *dsp = nullptr;
            KWAV_RESULT created = e->m_def->m_dsp_name ? gEventSystem->createDSPByName(e->m_def->m_dsp_name, &dsp)
                                                       : KWAV_ERR_UNKNOWN_PLUGIN;
            // A missing effect does not fail the network: result keeps KWAV_OK, m_dsp stays null,
            // and envelopes that would share the unit get null too.
            if (created != KWAV_OK || !dsp)
            {
                evLog(1, KWAV_HERE, "EventLayer::createDSPNetwork", "effect \"%s\" not created (%d): the layer plays without it\n",
                      e->m_def->m_dsp_name ? e->m_def->m_dsp_name : "", (int)created);
                continue;
            }
            // Stored before addDSP, so that releaseDSPNetwork can still find a unit whose adding
            // failed.
            e->m_dsp = dsp;
            if ((result = m_channelgroup->addDSP(dsp)) != KWAV_OK || (result = dsp->setActive(false)) != KWAV_OK)
                return result;
            /* The next update applies the bypass that matches the mute. */
            if (e->m_def->isMuted())
                e->m_def->m_flags &= ~(uint32_t)ENVELOPEDEF_BYPASSED;
            else
                e->m_def->m_flags |= ENVELOPEDEF_BYPASSED;
        }
        if (e->m_dsp && !skipsEffectValue(e) && (result = applyEffectValue(e)) != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Undoes createDSPNetwork in the order units, pointers to them, group. A null m_channelgroup means
// there is nothing to undo, so release can call this on a layer that never had a network.
KWAV_RESULT EventLayer::releaseDSPNetwork()
{
    if (!m_channelgroup)
        return KWAV_OK;
    for (LinkedListNode *n = m_envelopes.getNext(); n != &m_envelopes; n = n->getNext())
    {
        EventEnvelope *e = EventEnvelope::fromNode(n);
        // A sharing envelope holds its parent's pointer, so releasing through it as well would
        // release the unit twice.
        if (e->m_dsp && !e->m_parent)
        {
            KWAV_RESULT result = e->m_dsp->release();
            if (result != KWAV_OK)
                return result;
        }
    }
    /* Children forget the unit they shared once its owner let it go. */
    for (LinkedListNode *n = m_envelopes.getNext(); n != &m_envelopes; n = n->getNext())
        EventEnvelope::fromNode(n)->m_dsp = nullptr;
    if (m_ownchannelgroup)
    {
        KWAV_RESULT result = m_ownchannelgroup->release();
        if (result != KWAV_OK)
            return result;
    }
    m_ownchannelgroup = nullptr;
    m_channelgroup = nullptr;
    return KWAV_OK;
}

KWAV_RESULT EventLayer::setEffectsActive(bool active)
{
    if (m_flags & EVENTLAYER_SKIPPED)
        return KWAV_OK;
    for (LinkedListNode *n = m_envelopes.getNext(); n != &m_envelopes; n = n->getNext())
    {
        EventEnvelope *e = EventEnvelope::fromNode(n);
        if (!e->m_dsp || !e->m_def)
            continue;
        if (skipsEffectValue(e))
            continue;
        KWAV_RESULT result = KWAV_OK;
        if (active && (result = applyEffectValue(e)) != KWAV_OK)
            return result;
        // Only index 0 switches, so a unit driven by several envelopes is not switched again for
        // each further parameter.
        if (e->m_def->m_dsp_paramindex == 0 && (result = e->m_dsp->setActive(active)) != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventLayer::updateEffectEnvelopes()
{
    for (LinkedListNode *n = m_envelopes.getNext(); n != &m_envelopes; n = n->getNext())
    {
        EventEnvelope *e = EventEnvelope::fromNode(n);
        EventEnvelopeDef *d = e->m_def;
        if (!d)
            continue;
        KWAV_RESULT result = KWAV_OK;
        if (e->m_dsp && (m_flags & EVENTLAYER_SOFTWARE))
        {
            float v = 0.0f;
            if ((result = e->getCurrentValue(&v)) != KWAV_OK)
                return result;
            if (!e->m_parent)
            {
                bool muted = d->isMuted(), bypassed = (d->m_flags & ENVELOPEDEF_BYPASSED) != 0;
                // setBypass is called only when the remembered bit and the mute differ. The bit
                // changes after the call has succeeded, so a failed call is tried again at the
                // next update.
                if (muted != bypassed)
                {
                    if ((result = e->m_dsp->setBypass(muted)) != KWAV_OK)
                        return result;
                    d->m_flags = muted ? d->m_flags | ENVELOPEDEF_BYPASSED : d->m_flags & ~(uint32_t)ENVELOPEDEF_BYPASSED;
                }
            }
            // The change flag is cleared even for a value that skipsEffectValue holds back, but it
            // stays set when the write fails or ENVELOPEDEF_APPLY is missing.
            if ((e->m_flags & ENVELOPE_VALUE_CHANGED) && (d->m_flags & ENVELOPEDEF_APPLY))
            {
                if (!skipsEffectValue(e) && (result = applyEffectValue(e)) != KWAV_OK)
                    return result;
                e->m_flags &= ~ENVELOPE_VALUE_CHANGED;
            }
        }
        else if (!d->isMuted() && (d->m_flags & ENVELOPEDEF_SPAWN_INTENSITY))
        {
            float w = 0.0f;
            if ((result = e->getCurrentValue(&w)) != KWAV_OK)
                return result;
            // An exponential curve from 0: w 0 gives 0.3078 * (1 - 1) = 0, w 0.5 about 5.25 and w
            // 1 about 100. Each further envelope that gets here overwrites the value, so the last
            // one in the list counts.
            m_spawnintensity = 0.30780852f * (expf(5.786521f * w) - 1.0f);
        }
    }
    return KWAV_OK;
}

// The layer comes before its contents and each sound before its definition, and the first result
// other than KWAV_OK ends the traversal. A definition used by two sounds is visited twice.
KWAV_RESULT EventLayer::accept(EventDataVisitor *visitor)
{
    KWAV_RESULT result = visitor->traverseLayer(this);
    for (LinkedListNode *n = m_sounds.getNext(); result == KWAV_OK && n != &m_sounds; n = n->getNext())
    {
        EventSound *sound = static_cast<EventSound *>(n);
        result = visitor->traverseSound(sound);
        if (result == KWAV_OK && sound->m_def)
            result = visitor->traverseEventSoundDef(sound->m_def);
    }
    for (LinkedListNode *n = m_envelopes.getNext(); result == KWAV_OK && n != &m_envelopes; n = n->getNext())
        result = EventEnvelope::fromNode(n)->accept(visitor);
    return result;
}

KWAV_RESULT EventLayer::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (!m_event)
        return KWAV_ERR_INCONSISTENT;
    // With an instance pool the layer's own size is left out, in line with release, which does not
    // free a pooled layer singly.
    if (!m_event->getInstancePool())
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_LAYER, sizeof(*this));
    KWAV_RESULT result = m_ownchannelgroup ? m_ownchannelgroup->getMemoryUsed(tracker) : KWAV_OK;
    for (LinkedListNode *n = m_sounds.getNext(); result == KWAV_OK && n != &m_sounds; n = n->getNext())
        result = static_cast<EventSound *>(n)->getMemoryUsed(tracker);
    for (LinkedListNode *n = m_envelopes.getNext(); result == KWAV_OK && n != &m_envelopes; n = n->getNext())
        result = EventEnvelope::fromNode(n)->getMemoryUsed(tracker);
    return result;
}

KWAV_RESULT EventLayer::getMemoryUsed(MemoryTracker *tracker)
{
    return countOncePerPass(m_counted, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

} // namespace KWAV
