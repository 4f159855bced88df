/* EventImplComplex: stopping, per-frame parameters, queries, the per-sound
 * questions EventI asks while it plays a sound, the settings pushed onto
 * every sound, the ends-by-itself analysis and the live envelope edit. */
#include "impl/kwav_eventimpl_complex.h"

#include "event/kwav_eventi.h"
#include "event/kwav_eventplayutil.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_eventsound.h"
#include "impl/kwav_eventsoundsetup.h"
#include "impl/kwav_gaplist.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_sounddef.h"
#include "kwav.hpp"

#include <math.h>
#include <new>
#include <string.h>

namespace KWAV
{

// Visits layers in list order and, within each, the sounds in list order; the first result other
// than KWAV_OK ends the walk and is returned, so later sounds are not reached. The next node is
// read from the current one after fn returns, so fn must leave the sound linked in its layer.
// Spawned copies are not visited; a caller that needs them walks getSpawnedHead itself or uses
// forEveryChannelSound.
template <class Fn> KWAV_RESULT EventImplComplex::forEverySound(Fn fn)
{
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        LinkedListNode *head = EventLayer::fromNode(l)->getSoundHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            KWAV_RESULT result = fn(static_cast<EventSound *>(n));
            if (result != KWAV_OK)
                return result;
        }
    }
    return KWAV_OK;
}

/* Every sound that can hold a channel: looping sounds themselves, one-shots
 * through their spawned copies. */
template <class Fn> KWAV_RESULT EventImplComplex::forEveryChannelSound(Fn fn)
{
    // The outer walk runs over the layers' own sounds, and a one-shot is replaced by its spawned
    // list, so fn never sees the one-shot itself. A one-shot without copies contributes nothing
    // and counts as success. An error from one copy passes through both loops and ends the whole
    // walk.
    return forEverySound([&fn](EventSound *s) -> KWAV_RESULT {
        if (!s->isOneShot())
            return fn(s);
        LinkedListNode *head = s->getSpawnedHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            KWAV_RESULT result = fn(static_cast<EventSound *>(n));
            if (result != KWAV_OK)
                return result;
        }
        return KWAV_OK;
    });
}

/* ---- stopping and resources ------------------------------------------------- */

KWAV_RESULT EventImplComplex::setLayerEffectsActive(bool keepHead)
{
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        KWAV_RESULT result = EventLayer::fromNode(l)->setEffectsActive(keepHead);
        if (result != KWAV_OK)
            return result;
    }
    // The event's group is looked at only after every layer has switched its effects. A missing
    // event, group or head unit is skipped without an error, and with keepHead set the head is
    // left connected, which is what resetForStart asks for while stop passes false.
    ChannelGroup *group = mEvent ? mEvent->getChannelGroupInternal() : nullptr;
    DSP *head = nullptr;
    if (!keepHead && group && group->getDSPHead(&head) == KWAV_OK && head)
        head->disconnectAll(false, true);
    return KWAV_OK;
}

// Runs in a fixed order: effects first, then the sounds, then the parameter flags. Any failure
// returns at once, so sounds further down the list keep their channels and the parameter flags
// stay as they were. Without an event there is nothing to stop and the call succeeds.
KWAV_RESULT EventImplComplex::stop()
{
    if (!mEvent)
        return KWAV_OK;
    KWAV_RESULT result = setLayerEffectsActive(false);
    if (result != KWAV_OK)
        return result;
    result = forEverySound([this](EventSound *s) -> KWAV_RESULT {
        if (s->isOneShot())
        {
            // A one-shot plays through its copies, so each copy is freed and marked reusable by
            // clearing EVENTSOUND_IN_USE.
            LinkedListNode *head = s->getSpawnedHead();
            for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
            {
                EventSound *copy = static_cast<EventSound *>(n);
                KWAV_RESULT r = copy->freeSound();
                if (r != KWAV_OK)
                    return r;
                copy->m_flags &= ~(uint32_t)EVENTSOUND_IN_USE;
            }
            // The active count is zeroed only after all copies were freed; if one fails, the count
            // still stands for those that remain in use.
            s->m_activespawns = 0;
            return KWAV_OK;
        }
        // The end is reported before freeSound, while m_channel still shows that the sound was
        // playing. A sound without a channel has no end to report and is just freed.
        if (s->m_channel)
            soundEnded(s, s->m_lastentryindex);
        return s->freeSound();
    });
    if (result != KWAV_OK)
        return result;
    // After this, a PARAMETER_SET_WHILE_IDLE found by resetForStart can only come from a value set
    // since the stop, and such a value survives the next start.
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
        EventParameterI::fromNode(n)->flags &= ~(uint32_t)PARAMETER_SET_WHILE_IDLE;
    return KWAV_OK;
}

// Only releases what the sounds hold. Unlike stop, it reports no ended sounds, and it leaves the
// effects, the spawn counts, the in-use flags and the parameters untouched.
KWAV_RESULT EventImplComplex::freeSoundResources()
{
    return forEveryChannelSound([](EventSound *s) { return s->freeSound(); });
}

KWAV_RESULT EventImplComplex::updateParameters(unsigned int elapsedMs)
{
    if (!mEvent)
        return KWAV_OK;
    // A paused event still goes through the parameters and the event update, but with no time
    // passing: 20 ms become 0, so time-driven movement stands still while other changes can be
    // picked up.
    if (mEvent->getFlags() & KWAV_EVENTFLAG_PAUSED)
        elapsedMs = 0;
    if (!(mEvent->getFlags() & KWAV_EVENTFLAG_PLAYING))
        return KWAV_OK;
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
    {
        KWAV_RESULT result = EventParameterI::fromNode(n)->update(elapsedMs);
        if (result != KWAV_OK)
            return result;
    }
    // The event is updated last, after all parameters have taken their new values, and not at all
    // when one of them failed.
    return mEvent->update();
}

// Puts sounds, layers, envelopes and parameters back to their state before a first play. The flags
// of the parameters decide whether their values are rewound, so they are read before they are
// cleared at the end.
KWAV_RESULT EventImplComplex::resetForStart()
{
    if (!mEvent)
        return KWAV_OK;
    // Marks the position as changed, so that a restarted event does not rely on a position handled
    // during its previous run.
    mEvent->setFlags(mEvent->getFlags() | KWAV_EVENTFLAG_POSITION_CHANGED);
    forEverySound([](EventSound *s) {
        s->m_spawntime = 0;
        s->m_totalspawns = 0;
        s->m_timeoffset = 0;
        s->m_flags &= ~(uint32_t)(EVENTSOUND_IN_USE | EVENTSOUND_STARTED | EVENTSOUND_PLAYED | EVENTSOUND_TRIGGERED);
        s->m_flags |= EVENTSOUND_FIRST_PLAY;
        SoundDefProperties *p = s->getProperties();
        // Only sequential sounds with an even play mode code are rewound, and -1 stands before
        // entry 0. With an odd code the position is kept, so the sequence continues across starts
        // of the event.
        if (p && p->getPlayModeKind() == SOUNDDEF_PLAY_SEQUENTIAL && !(p->getPlayModeCode() & 1))
            s->m_playstate.position = -1;
        return KWAV_OK;
    });
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(l);
        // Drops a sound left waiting to start by the previous run; onSoundStart would otherwise be
        // the only place here that clears it.
        layer->m_startingsound = nullptr;
        LinkedListNode *head = layer->getEnvelopeHead();
        // Every envelope is flagged as changed, so its value is applied again even when its
        // parameter has not moved since the last run.
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
            EventEnvelope::fromNode(n)->m_flags |= ENVELOPE_VALUE_CHANGED;
    }
    KWAV_RESULT result = setLayerEffectsActive(true);
    if (result != KWAV_OK)
        return result;
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
    {
        EventParameterI *p = EventParameterI::fromNode(n);
        p->keyOffCount = 0;
        EventParameterDef *d = p->getDef();
        // A moving parameter that can hold or stop the event goes back to rangeMin, unless its
        // value was set while the event was idle. For a range of 10 to 50 that ended at 50, the
        // new run starts at 10; a value of 30 set between the runs stays 30.
        if (d && (d->flags & (KWAV_PARAMDEF_HOLD | KWAV_PARAMDEF_STOP_EVENT)) && d->velocity != 0.0f &&
            !(p->flags & PARAMETER_SET_WHILE_IDLE) && (result = p->setValue(p->rangeMin)) != KWAV_OK)
            return result;
        // Parameters with an automatic source get their value now, with zero elapsed time, so the
        // first sounds are chosen from a current value.
        if (d && (d->flags & KWAV_PARAMDEF_AUTO_MASK) && (result = p->update(0)) != KWAV_OK)
            return result;
        // Cleared last, because the rewind above depends on PARAMETER_SET_WHILE_IDLE. An early
        // error return leaves the flags of this and the following parameters in place.
        p->flags &= ~(uint32_t)(PARAMETER_SET_WHILE_IDLE | PARAMETER_WRAPPED);
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::reinitInstance(EventI *instance)
{
    /* A complex instance gets its own layers, envelopes and parameters on
     * the template's definitions when it is created; filling it again from
     * the same template leaves them as they are. */
    return instance && instance->getEventImpl() ? KWAV_OK : KWAV_ERR_BAD_ARGUMENT;
}

/* ---- queries ------------------------------------------------------------------ */

KWAV_RESULT EventImplComplex::getLengthMs(int *length)
{
    // The length is that of the longest bank sample among all sounds, or -1 when any sound can go
    // on without a known end. Start positions within a layer are not added in: samples of 1200 ms
    // and 800 ms give 1200. An event with no sounds gives 0.
    if (!length)
        return KWAV_ERR_BAD_ARGUMENT;
    int longest = 0;
    bool endless = false;
    forEverySound([&](EventSound *s) {
        // A sound that is not a one-shot makes the answer -1 on its own. Its entries are still
        // scanned, but they can no longer change the result.
        if (!s->isOneShot())
            endless = true;
        SoundDef *definition = s->getSoundDef();
        for (uint32_t i = 0; definition && i < definition->entryCount; i++)
        {
            const SoundDefEntry &e = definition->entries[i];
            // An entry that plays nothing has no length and must not fall into the next test,
            // where any entry other than a bank sample makes the event endless.
            if (e.type == SOUNDDEF_ENTRY_DONTPLAY)
                continue;
            if (e.type != SOUNDDEF_ENTRY_BANKSAMPLE)
                endless = true;
            else if ((int64_t)eventBankSampleLengthMs(e) > (int64_t)longest)
                longest = (int)eventBankSampleLengthMs(e);
        }
        return KWAV_OK;
    });
    *length = endless ? -1 : longest;
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::getPositionMs(unsigned int *position)
{
    return eventPositionMs(mEvent, position);
}

KWAV_RESULT EventImplComplex::getNumChannelsPlaying(unsigned int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = 0;
    // Both a sound and its copies go through the same test, a non-null m_channel, so a looping
    // sound counts for itself and a one-shot for each copy that holds a channel.
    auto countOne = [count](EventSound *x) {
        if (x->m_channel)
            (*count)++;
        return KWAV_OK;
    };
    return forEverySound([&](EventSound *s) {
        countOne(s);
        LinkedListNode *head = s->getSpawnedHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
            countOne(static_cast<EventSound *>(n));
        return KWAV_OK;
    });
}

KWAV_RESULT EventImplComplex::getAudibility(float *audibility)
{
    if (!audibility)
        return KWAV_ERR_BAD_ARGUMENT;
    *audibility = 0;
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        ChannelGroup *group = EventLayer::fromNode(l)->m_channelgroup;
        if (!group)
            continue;
        /* Layers without effects share the event's group: count it once. */
        bool seen = false;
        // Looks only at the layers before this one, so the first layer using a group is the one
        // that counts it. With groups A, A, B the second layer is skipped and two groups are
        // measured.
        for (LinkedListNode *k = mLayers.getNext(); k != l && !seen; k = k->getNext())
            seen = EventLayer::fromNode(k)->m_channelgroup == group;
        if (seen)
            continue;
        KWAV_RESULT result = eventGroupAudibility(group, audibility);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Works out the volume from the authored data at the current parameter values, not from channels.
// Each layer gives the volume of one sound times its envelopes, and the layers are summed without
// an upper limit, so two layers at 0.8 give 1.6.
KWAV_RESULT EventImplComplex::getDesignVolume(float *volume)
{
    if (!volume)
        return KWAV_ERR_BAD_ARGUMENT;
    *volume = 0;
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(l);
        float v = 0.0f;
        LinkedListNode *head = layer->getSoundHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            EventSound *s = static_cast<EventSound *>(n);
            // A layer without a parameter has no position to test, so its first sound that has a
            // definition is taken.
            bool in = true;
            if (layer->m_parameter && s->m_def)
                layer->m_parameter->isInRegion(s->m_def->m_start, s->m_def->m_length, &in);
            if (in && s->m_def)
            {
                v = s->m_def->m_volume;
                // Only the first matching sound of the layer counts; overlapping sounds are not
                // added up. If none matches, v stays 0 and the envelopes cannot raise it.
                break;
            }
        }
        LinkedListNode *envelopes = layer->getEnvelopeHead();
        for (LinkedListNode *n = envelopes->getNext(); n != envelopes; n = n->getNext())
        {
            EventEnvelope *e = EventEnvelope::fromNode(n);
            if (!e->m_def)
                continue;
            bool volumeKind = (e->m_def->m_flags & ENVELOPEDEF_VOLUME) != 0;
            // Of the occlusion envelopes only the one for parameter index 0 lowers the volume
            // here; other indexes are ignored.
            bool directOcclusion = (e->m_def->m_flags & ENVELOPEDEF_OCCLUSION) && e->m_def->m_dsp_paramindex == 0;
            if (!volumeKind && !directOcclusion)
                continue;
            float x = 0.0f;
            KWAV_RESULT result = e->getCurrentValue(&x);
            if (result != KWAV_OK)
                return result;
            // A volume envelope is a factor, an occlusion value is the part taken away. A sound at
            // 0.8 with a volume envelope at 0.5 and occlusion at 0.25 gives 0.8 * 0.5 * 0.75 =
            // 0.3.
            v *= volumeKind ? x : 1.0f - x;
        }
        *volume += v;
    }
    return KWAV_OK;
}

/* ---- ends by itself ---------------------------------------------------------- */

/* The gap analysis needs one node per sound and one more; small events use
 * the stack, larger ones a heap array. */
struct GapNodes
{
    static const int INLINE = 64;
    GapList::Node inlineNodes[INLINE];
    GapList::Node *heap = nullptr;
    // Meant to be called once per object, because the destructor frees just the last heap array.
    // With 64 inline nodes, up to 63 sounds plus the extra node stay on the stack. Returns null
    // when the heap array cannot be allocated; the array belongs to this object, so a GapList
    // using it must not outlive it.
    GapList::Node *get(int count)
    {
        if (count <= INLINE)
            return inlineNodes;
        heap = new (std::nothrow) GapList::Node[count];
        return heap;
    }
    ~GapNodes() { delete[] heap; }
};

// Sets state to 1 when this parameter lets its sounds end, 0 when they go on, and 2 when the
// travel can meet a gap between sounds, so that the answer is not fixed. The cheap cases come
// first and the gap list is built only if they do not decide. State is written only on success.
KWAV_RESULT EventImplComplex::getParameterTerminateState(EventParameterI *parameter, int *state)
{
    // a and b bound the travel and f is the place where the parameter comes to rest. The tests
    // below take a negative f as no resting place.
    float a = 0, b = 0, f = 0;
    KWAV_RESULT result = parameter->getTravelRange(&a, &b, &f);
    if (result != KWAV_OK)
        return result;
    int count = 0;
    bool restCovered = false;
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(l);
        if (layer->m_parameter != parameter)
            continue;
        LinkedListNode *head = layer->getSoundHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            EventSound *s = static_cast<EventSound *>(n);
            count++;
            // A sound that ends by itself does not keep the resting place busy, so only continuing
            // sounds whose region contains f count. All sounds are counted regardless, since the
            // count sizes the node array.
            if (s->m_def && !s->endsByItself() && regionContains(f, s->m_def->m_start, s->m_def->m_length))
                restCovered = true;
        }
    }
    // The parameter comes to rest where no continuing sound plays. With f = 1.0 and a looping
    // sound covering 0.0 to 0.5, nothing is left playing there and the state is 1.
    if (f >= 0 && !restCovered)
        return *state = 1, KWAV_OK;
    // No travel at all. Either a continuing sound covers the resting place or there is no resting
    // place, so no gap can be reached by moving.
    if (a == b)
        return *state = 0, KWAV_OK;
    // Reached with no sounds only when f is negative, since without sounds the resting place is
    // never covered and the test above has already returned.
    if (count == 0)
        return *state = 1, KWAV_OK;
    GapNodes storage;
    // Each region taken out can split one gap into two, adding at most one node, so one node per
    // sound plus the starting one is enough for all layers of this parameter.
    GapList::Node *nodes = storage.get(count + 1);
    if (!nodes)
        return KWAV_ERR_OUT_OF_MEMORY;
    GapList gaps(nodes, count + 1);
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
        if (EventLayer::fromNode(l)->m_parameter == parameter)
            gaps.subtractSounds(EventLayer::fromNode(l)->getSoundHead());
    // The sounds together cover the whole range, so wherever the parameter goes it stays on a
    // sound.
    if (!gaps.hasGaps())
        return *state = 0, KWAV_OK;
    if (f >= 0)
    {
        // With a > b the travel wraps past the end and is tested in two pieces: a = 0.8 and b =
        // 0.3 look for gaps in 0.8 to 1.0 and in 0.0 to 0.3. A gap between 0.4 and 0.6 is then
        // never crossed and the state is 0.
        bool crosses = a > b ? (gaps.overlaps(a, 1.0f) || gaps.overlaps(0.0f, b)) : gaps.overlaps(a, b);
        if (!crosses)
            return *state = 0, KWAV_OK;
    }
    *state = 2;
    return KWAV_OK;
}

// The answer is 0 for an event that does not end by itself, 1 for one that does and 2 when it
// depends on gaps along a parameter's travel. The steps go from cheap to costly, and
// getParameterTerminateState is asked only when some layer holds a sound that goes on.
KWAV_RESULT EventImplComplex::getEndsByItself(unsigned int *result)
{
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = 0;
    if (!mEvent)
        return KWAV_OK;
    // An event not marked as one-shot is analysed only if one of its parameters stops the event
    // and travels to the matching end of its range; otherwise the answer stays 0.
    bool analyse = (mEvent->getFlags() & KWAV_EVENTFLAG_ONESHOT) != 0;
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters && !analyse; n = n->getNext())
    {
        EventParameterI *p = EventParameterI::fromNode(n);
        float a = 0, b = 0, f = 0;
        if (!p->getDef() || !(p->getDef()->flags & KWAV_PARAMDEF_STOP_EVENT) || p->getTravelRange(&a, &b, &f) != KWAV_OK)
            continue;
        float velocity = p->getDef()->velocity;
        // The resting place must lie in the direction of travel: 1.0 with a positive velocity or
        // 0.0 with a negative one. A parameter that rests at 0.5 does not qualify.
        analyse = (f == 1.0f && velocity > 0.0f) || (f == 0.0f && velocity < 0.0f);
    }
    if (!analyse)
        return KWAV_OK;
    bool allOneShots = true, parameterlessContinuing = false;
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(l);
        bool own = layer->allSoundsEndByThemselves();
        allOneShots = allOneShots && own;
        /* A layer that follows no parameter and keeps a sound playing keeps
         * the event alive whatever the parameters do. */
        if (!layer->m_parameter && !own)
            parameterlessContinuing = true;
    }
    // When every sound ends by itself, the parameters no longer matter. An event without layers
    // lands here too, as nothing has cleared allOneShots.
    if (allOneShots)
        return *result = 1, KWAV_OK;
    // Some sound goes on and there is no parameter that could leave its region, so the answer
    // stays 0.
    if (mParameters.isEmpty())
        return KWAV_OK;
    bool anyZero = parameterlessContinuing;
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
    {
        int state = 0;
        KWAV_RESULT r = getParameterTerminateState(EventParameterI::fromNode(n), &state);
        if (r != KWAV_OK)
            return r;
        // A 2 is returned at once, without asking the remaining parameters. Without one, a single
        // 0 outweighs any number of 1s: states 1, 0, 1 give 0, and only 1s give 1.
        if (state == 2)
            return *result = 2, KWAV_OK;
        if (state == 0)
            anyZero = true;
    }
    *result = anyZero ? 0 : 1;
    return KWAV_OK;
}

/* ---- questions asked while a sound is played ------------------------------------ */

KWAV_RESULT EventImplComplex::onSoundStart(EventSound *sound)
{
    EventLayer *layer = sound ? sound->m_layer : nullptr;
    if (!layer)
        return KWAV_OK;
    // The waiting sound may be a one-shot while the one that starts is its copy, so a copy is
    // compared through its root. Any other sound leaves the waiting one in place.
    if (layer->m_startingsound == sound || (sound->m_parent && layer->m_startingsound == sound->getRoot()))
        layer->m_startingsound = nullptr;
    layer->m_numplaying++;
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::onSoundStop(EventSound *sound)
{
    EventLayer *layer = sound ? sound->m_layer : nullptr;
    // The test for zero keeps the count from going below it when a stop arrives without a counted
    // start.
    if (layer && layer->m_numplaying)
        layer->m_numplaying--;
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::getSoundLayerFlag(EventSound *sound, bool *software)
{
    if (!software)
        return KWAV_ERR_BAD_ARGUMENT;
    *software = sound && sound->m_layer && (sound->m_layer->m_flags & EVENTLAYER_SOFTWARE);
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::getSoundPriority(EventSound *sound, int *priority)
{
    if (!priority)
        return KWAV_ERR_BAD_ARGUMENT;
    // A layer priority of 0 or more wins, a negative one means the event's priority applies. A
    // layer at -1 in an event at 64 gives 64; without layer priority and event the value is 128.
    EventLayer *layer = sound ? sound->m_layer : nullptr;
    *priority = layer && layer->m_priority >= 0 ? layer->m_priority : (mEvent ? mEvent->getPriority() : 128);
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::getSoundChannelGroup(EventSound *sound, ChannelGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = sound && sound->m_layer ? sound->m_layer->m_channelgroup : nullptr;
    return KWAV_OK;
}

// The event's own offset is always part of the result; an envelope on the sound's layer adds to
// it. A missing or muted envelope leaves the event's offset alone, and so does a failed read,
// which returns its error.
KWAV_RESULT EventImplComplex::getSoundTimeOffset(EventSound *sound, float *offset)
{
    if (!offset)
        return KWAV_ERR_BAD_ARGUMENT;
    float base = mEvent ? mEvent->getTimeOffset() : 0.0f;
    *offset = base;
    EventEnvelope *e = sound && sound->m_layer ? sound->m_layer->findEnvelope(ENVELOPEDEF_TIME_OFFSET) : nullptr;
    if (!e || e->m_def->isMuted())
        return KWAV_OK;
    // With an event offset of 0, a value of 0 gives 0 seconds because expf(0) - 1 is 0, 0.5 gives
    // about 4.5 seconds and 1 gives about 60. Lower values therefore move in smaller steps of
    // time.
    float v = 0.0f;
    KWAV_RESULT result = e->getCurrentValue(&v);
    if (result != KWAV_OK)
        return result;
    /* 0..1 maps onto 0..60 seconds, finer at the start. */
    *offset = 0.39866656f * (expf(5.020597f * v) - 1.0f) + base;
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::hasPanEnvelope(EventSound *sound, bool *result)
{
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = sound && sound->m_layer && sound->m_layer->findEnvelope(ENVELOPEDEF_PAN);
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::hasSpeakerLevelEnvelope(EventSound *sound, bool *result)
{
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = false;
    if (!sound || !sound->m_layer)
        return KWAV_OK;
    LinkedListNode *head = sound->m_layer->getEnvelopeHead();
    for (LinkedListNode *n = head->getNext(); n != head && !*result; n = n->getNext())
    {
        // The kind is recognised by the exact, case-sensitive effect name. Envelopes without a
        // definition or a name are passed over, and the loop stops at the first match.
        EventEnvelopeDef *d = EventEnvelope::fromNode(n)->m_def;
        *result = d && d->m_dsp_name && !strcmp(d->m_dsp_name, "Speaker Level");
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::findSound(int layerIndex, int soundIndex, EventSound **sound)
{
    if (!sound)
        return KWAV_ERR_BAD_ARGUMENT;
    *sound = nullptr;
    EventLayer *layer = layerIndex >= 0 ? EventLayer::fromNode(mLayers.getNodeByIndex(layerIndex)) : nullptr;
    if (!layer)
        return KWAV_ERR_BAD_ARGUMENT;
    /* A sound's index counts the sounds of its layer that start before it. */
    LinkedListNode *head = layer->getSoundHead();
    // Each sound's index is counted afresh, so the list itself need not be sorted by start. Starts
    // of 0.5, 0.0 and 0.5 give indexes 1, 0 and 1: asking for 1 returns the first of the equal
    // ones in list order, and asking for 2 finds nothing and is refused.
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        EventSound *s = static_cast<EventSound *>(n);
        int index = 0;
        for (LinkedListNode *k = head->getNext(); k != head; k = k->getNext())
            if (static_cast<EventSound *>(k)->m_def && s->m_def &&
                static_cast<EventSound *>(k)->m_def->m_start < s->m_def->m_start)
                index++;
        if (index == soundIndex)
        {
            *sound = s;
            return KWAV_OK;
        }
    }
    return KWAV_ERR_BAD_ARGUMENT;
}

// Lets each layer rebuild the chaining of its sounds, stopping at the first layer that fails.
KWAV_RESULT EventImplComplex::refreshSounds()
{
    for (LinkedListNode *l = mLayers.getNext(); l != &mLayers; l = l->getNext())
    {
        KWAV_RESULT result = EventLayer::fromNode(l)->rechainSounds();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::notifyLayerSoundStopped(EventSound *sound, EventSound *previous)
{
    if (!sound || !sound->m_layer)
        return KWAV_OK;
    // The layer owns the links between its sounds, so it is the one to swap the predecessor; a
    // sound without a layer has no links to mend.
    return sound->m_layer->replacePrevious(sound, previous);
}

/* ---- settings pushed onto every sound ------------------------------------------- */

static bool tolerated80(KWAV_RESULT r)
{
    // These two errors must not end the walk in forEverySound: a sound that cannot take the
    // setting would otherwise keep the sounds after it from receiving it.
    return r == KWAV_OK || r == KWAV_ERR_BAD_HANDLE || r == KWAV_ERR_NOT_ALLOWED;
}

KWAV_RESULT EventImplComplex::applyMode()
{
    return forEverySound([this](EventSound *s) {
        KWAV_RESULT r = s->setChannelMode(mEvent->mMode);
        // KWAV_ERR_BAD_HANDLE counts as success here so that the remaining sounds still get the
        // mode; other errors end the walk.
        return r == KWAV_ERR_BAD_HANDLE ? KWAV_OK : r;
    });
}

KWAV_RESULT EventImplComplex::apply3DMinMaxDistance()
{
    if (!mEvent)
        return KWAV_OK;
    if (mEvent->mMode & 0x4000000u)
    {
        /* Distance-driven parameters span the event's audible distance. */
        for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
        {
            EventParameterI *p = EventParameterI::fromNode(n);
            // The automatic source is a value inside the mask, not a single bit, so it is compared
            // with the whole masked field. Testing for a nonzero result would also match the other
            // automatic sources.
            if (p->getDef() && (p->getDef()->flags & KWAV_PARAMDEF_AUTO_MASK) == KWAV_PARAMDEF_AUTO_DISTANCE)
            {
                p->rangeMax = mEvent->shape().maxDistance;
                // The new range changes what a given distance means, so the position is marked as
                // changed even though neither the event nor the listener has moved.
                mEvent->setFlags(mEvent->getFlags() | KWAV_EVENTFLAG_POSITION_CHANGED);
            }
        }
    }
    return forEverySound([this](EventSound *s) {
        KWAV_RESULT r = s->set3DMinMaxDistance(mEvent->shape().minDistance, mEvent->shape().maxDistance);
        return r == KWAV_ERR_BAD_HANDLE ? KWAV_OK : r;
    });
}

KWAV_RESULT EventImplComplex::apply3DConeSettings()
{
    return forEverySound([this](EventSound *s) {
        KWAV_RESULT r = s->set3DConeSettings(mEvent->shape().coneInsideAngle, mEvent->shape().coneOutsideAngle,
                                             mEvent->shape().coneOutsideVolume);
        return r == KWAV_ERR_BAD_HANDLE ? KWAV_OK : r;
    });
}

KWAV_RESULT EventImplComplex::apply3DDopplerLevel()
{
    return forEverySound([this](EventSound *s) {
        KWAV_RESULT r = s->set3DDopplerLevel(mEvent->shape().dopplerScale);
        return tolerated80(r) ? KWAV_OK : r;
    });
}

KWAV_RESULT EventImplComplex::applyReverbWetLevel()
{
    return forEverySound([this](EventSound *s) {
        KWAV_RESULT r = s->setReverbWetLevel(mEvent->shape().reverbWetLevel);
        return tolerated80(r) ? KWAV_OK : r;
    });
}

KWAV_RESULT EventImplComplex::applyReverbDryLevel()
{
    return forEverySound([this](EventSound *s) {
        KWAV_RESULT r = s->setReverbDryLevel(mEvent->shape().reverbDryLevel);
        return tolerated80(r) ? KWAV_OK : r;
    });
}

KWAV_RESULT EventImplComplex::set3DAttributes()
{
    if (!mEvent)
        return KWAV_OK;
    KWAV_RESULT result = forEverySound([this](EventSound *s) {
        const EventPlacement &at = mEvent->placement();
        KWAV_RESULT r = s->set3DAttributes(&at.position, &at.velocity, &at.orientation);
        return r == KWAV_ERR_BAD_HANDLE ? KWAV_OK : r;
    });
    // While the event plays, updateParameters refreshes the parameters. It skips an event that is
    // not playing, so in that case the automatic ones are updated here with zero elapsed time and
    // follow the new placement at once.
    if (result != KWAV_OK || (mEvent->getFlags() & KWAV_EVENTFLAG_PLAYING))
        return result;
    for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
    {
        EventParameterI *p = EventParameterI::fromNode(n);
        if (p->getDef() && (p->getDef()->flags & KWAV_PARAMDEF_AUTO_MASK) && (result = p->update(0)) != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::setReverbProperties()
{
    if (!mEvent)
        return KWAV_OK;
    // Uses the channel walk because the properties go to the channels themselves, so the copies of
    // one-shots must be reached. Entries without a channel are passed over.
    return forEveryChannelSound([this](EventSound *x) {
        if (!x->m_channel)
            return KWAV_OK;
        KWAV_RESULT r = applyChannelProperties(x, 0, nullptr, true);
        return tolerated80(r) ? KWAV_OK : r;
    });
}

/* ---- the live envelope edit ------------------------------------------------------ */

namespace
{

/* A little-endian reader that never passes the end of its buffer. */
struct EditReader
{
    const uint8_t *p;
    size_t left;
    // Takes all n bytes or none: on a short buffer neither out nor the position changes. Copying
    // byte by byte also allows values at unaligned addresses, which occur after the one-byte
    // indexes of an edit entry.
    bool take(void *out, size_t n)
    {
        if (left < n)
            return false;
        memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

/* Points an edit may give one envelope: the count is held in 16 bits. */
const int32_t MAX_EDIT_POINTS = 32767;

} // namespace

/* Gives the definition slots for count points in the project's repository
 * (which only grows), keeping the points it already has there. */
static KWAV_RESULT growEnvelopeSlots(EventI *event, EventEnvelopeDef *def, int32_t count)
{
    // The slots are built aside and swapped in only when every one has its point. A failure before
    // that leaves the definition with its old points and flags, while points already added stay in
    // the repository.
    EventProjectI *project = nullptr;
    KWAV_RESULT result = event->getProject(&project);
    if (result != KWAV_OK)
        return result;
    EventEnvelopePointRepository *repository = project->getEnvelopePoints();
    if ((result = repository->reserve(count)) != KWAV_OK)
        return result;
    LookupRef *slots = (LookupRef *)evCalloc((unsigned int)(sizeof(LookupRef) * (size_t)count), KWAV_HERE);
    if (!slots)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (int32_t i = 0; i < count; i++)
    {
        // The memory comes from evCalloc, so no constructor has run; each reference is constructed
        // in place before it is set.
        new (&slots[i]) LookupRef();
        EventEnvelopePoint *point = nullptr;
        uint32_t index = 0;
        if ((result = repository->addPoint(&point, &index)) != KWAV_OK)
        {
            evFree(slots, KWAV_HERE);
            return result;
        }
        slots[i].set(point);
    }
    // The old points are released and their values are not copied over. The caller has to fill all
    // count points before the curve is used.
    def->freePoints();
    def->m_points = slots;
    // The definition now has its own array of direct references, so neither flag describing the
    // former storage may stay set.
    def->m_flags2 &= ~(uint32_t)(ENVELOPEDEF2_POINTS_POOLED | ENVELOPEDEF2_POINTS_BY_INDEX);
    return KWAV_OK;
}

/* Walks the entries of an edit, each bounded by what is left of the
 * buffer: fn(envelope or null, point count, the points' bytes). */
template <class Fn> static KWAV_RESULT forEachEditEntry(LinkedListNode *layers, const uint8_t *buffer, size_t size, Fn fn)
{
    // The buffer holds a 4-byte entry count, then for each entry a 1-byte layer index, a 1-byte
    // envelope index, a 4-byte point count and 12 bytes per point. One entry with two points takes
    // 4 + 6 + 24 = 34 bytes. Bytes after the last entry are ignored.
    EditReader in = { buffer, size };
    int32_t entries = 0;
    if (!buffer || !in.take(&entries, 4) || entries < 0)
    {
        evLog(1, KWAV_HERE, "EventImplComplex::setEnvelopePoints", "edit of %u bytes refused\n", (unsigned int)size);
        return KWAV_ERR_BAD_DATA;
    }
    for (int32_t k = 0; k < entries; k++)
    {
        uint8_t layerIndex = 0;
        int8_t envelopeIndex = 0;
        int32_t count = 0;
        // The room is checked by dividing what is left, so no product of an unchecked count is
        // formed: 30 bytes left hold 2 points and a count of 3 is refused. Entries before a
        // refused one have already been handed to fn.
        if (!in.take(&layerIndex, 1) || !in.take(&envelopeIndex, 1) || !in.take(&count, 4) || count < 0 ||
            count > MAX_EDIT_POINTS || in.left / 12 < (size_t)count)
        {
            evLog(1, KWAV_HERE, "EventImplComplex::setEnvelopePoints", "entry %d does not fit the edit\n", (int)k);
            return KWAV_ERR_BAD_DATA;
        }
        const uint8_t *points = in.p;
        // The reader moves past the points before fn runs, so an entry whose envelope is not found
        // is skipped and the next one is still read from its right place.
        in.p += (size_t)count * 12;
        in.left -= (size_t)count * 12;
        EventLayer *layer = EventLayer::fromNode(layers->getNodeByIndex(layerIndex));
        KWAV_RESULT result = fn(layer ? layer->getEnvelope(envelopeIndex) : nullptr, count, points);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Expects 12 readable bytes: x, y and shape, 4 bytes each in that order. The stride of 12 in
// forEachEditEntry and applyEnvelopeEdit has to match this layout.
static void readEditPoint(EventEnvelopePoint *p, const uint8_t *bytes)
{
    memcpy(&p->mX, bytes, 4);
    memcpy(&p->mY, bytes + 4, 4);
    memcpy(&p->mShape, bytes + 8, 4);
}

KWAV_RESULT EventImplComplex::applyEnvelopeEdit(const uint8_t *buffer, size_t size)
{
    return forEachEditEntry(&mLayers, buffer, size, [this](EventEnvelope *envelope, int32_t count, const uint8_t *points) {
        if (!envelope || !envelope->m_def)
            return KWAV_OK;
        /* Every point is checked before the curve changes. */
        struct Probe : EventEnvelopePoint
        {
        };
        for (int32_t i = 0; i < count; i++)
        {
            Probe p;
            // Checked on a temporary point, so a bad one in the middle of an entry leaves that
            // envelope's curve whole.
            readEditPoint(&p, points + i * 12);
            KWAV_RESULT bad = checkPoint(&p, "EventImplComplex::setEnvelopePoints");
            if (bad != KWAV_OK)
                return bad;
        }
        EventEnvelopeDef *def = envelope->m_def;
        KWAV_RESULT result = KWAV_OK;
        // New slots are needed when there are too few or when the points are held by index. A
        // curve of 5 points given 3 reuses its slots, and given 8 it gets new ones.
        if ((def->m_numpoints < count || (def->m_flags2 & ENVELOPEDEF2_POINTS_BY_INDEX)) &&
            (result = growEnvelopeSlots(mEvent, def, count)) != KWAV_OK)
            return result;
        // The cast cannot lose anything, as forEachEditEntry has limited count to 0 to 32767.
        def->m_numpoints = (int16_t)count;
        for (int32_t i = 0; i < count; i++)
        {
            if (!def->getPoint(i))
                return KWAV_ERR_INCONSISTENT;
            readEditPoint(def->getPoint(i), points + i * 12);
        }
        // Called once all points are written, so that whatever the definition derives from them is
        // based on the complete curve.
        def->pointsChanged();
        envelope->m_flags |= ENVELOPE_VALUE_CHANGED;
        return KWAV_OK;
    });
}

KWAV_RESULT EventImplComplex::setEnvelopePoints(const void *editBuffer, unsigned int size)
{
    if (!mEvent)
        return KWAV_ERR_INCONSISTENT;
    if (mEvent->isTemplate())
    {
        /* Instances share the template's definitions: they only learn that
         * their envelopes changed. */
        EventI **instances = mEvent->getInstances();
        for (uint32_t i = 0; instances && i < mEvent->getNumInstances(); i++)
        {
            EventImpl *impl = instances[i] ? instances[i]->getEventImpl() : nullptr;
            // The event's own implementation is left out, since the edit below already marks its
            // envelopes.
            if (!impl || impl == this)
                continue;
            // The instances are marked before the curves change. The same entry walk runs here, so
            // with at least one instance a buffer that does not fit is refused before any point is
            // written. The cast relies on the instances of a complex event being complex too.
            KWAV_RESULT result = static_cast<EventImplComplex *>(impl)->markEdited(editBuffer, size);
            if (result != KWAV_OK)
                return result;
        }
    }
    return applyEnvelopeEdit((const uint8_t *)editBuffer, size);
}

/* An instance marks the envelopes an edit names, so their effects are
 * applied again; the shared curves change once, on the template. */
KWAV_RESULT EventImplComplex::markEdited(const void *editBuffer, unsigned int size)
{
    // Walks the whole edit but uses only the envelope each entry names. The points are not checked
    // or stored here, and entries that name no envelope of this instance are skipped.
    return forEachEditEntry(&mLayers, (const uint8_t *)editBuffer, size, [](EventEnvelope *envelope, int32_t, const uint8_t *) {
        if (envelope)
            envelope->m_flags |= ENVELOPE_VALUE_CHANGED;
        return KWAV_OK;
    });
}

} // namespace KWAV
