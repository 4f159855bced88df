/* EventImplComplex: the per-frame update. Layer by layer it decides which
 * sounds start, keep playing or stop from where the layer's parameter
 * stands, spawns the copies of one-shot sounds, schedules chained starts on
 * the DSP clock, and pushes the layer's envelope values onto every playing
 * channel; at the end it decides whether the event stops itself. */
#include "impl/kwav_eventimpl_complex.h"
#include "impl/kwav_reverbsends.h"

#include "event/kwav_eventi.h"
#include "event/kwav_eventplayutil.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventlayerlevels.h"
#include "impl/kwav_eventpan.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_eventsound.h"
#include "impl/kwav_eventsoundsetup.h"
#include "system/kwav_eventrandom.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_sounddef.h"
#include "kwav.hpp"

#include <math.h>

namespace KWAV
{

namespace
{

bool usable(const EventEnvelope *e)
{
    return e && e->m_def && !e->m_def->isMuted();
}

float powerFade(float base, float t)
{
    return 1.0f - (powf(base, t) - 1.0f) / (base - 1.0f);
}

/* The region volume at t of a fade of the given type (fading in or out). */
float fadeCurve(unsigned int type, bool in, float t, float volume)
{
    if (t < 0.0f)
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    float u = in ? 1.0f - t : t; /* the power curves run on the distance to full level */
    float k;
    switch (type)
    {
    case 1: k = in ? t : 1.0f - t; break;
    case 2: k = sqrtf(in ? t : 1.0f - t); break;
    case 3: k = powerFade(361.0f, u); break;
    case 4: k = powerFade(5.82843f, u); break;
    case 5: k = powerFade(2.15127f, u); break;
    case 6: k = powerFade(in ? 1.4515f : 31.996099f, u); break;
    case 7: k = powerFade(in ? 31.996099f : 1.4515f, u); break;
    default:
    {
        float pts[8];
        float lo = 1.0f - volume;
        if (in)
        {
            float p[8] = { 0, 1, 1, 1, 0, lo, 1, lo };
            for (int i = 0; i < 8; i++)
                pts[i] = p[i];
        }
        else
        {
            float p[8] = { 0, lo, 1, lo, 0, 1, 1, 1 };
            for (int i = 0; i < 8; i++)
                pts[i] = p[i];
        }
        float out[2] = { 0, 0 };
        evaluateBezier(out, pts, t);
        return 1.0f - out[1];
    }
    }
    return k * volume;
}

bool fineSetter(KWAV_RESULT r)
{
    return r == KWAV_OK || r == KWAV_ERR_BAD_HANDLE;
}

} // namespace

float complexFadeCurve(unsigned int type, bool in, float t, float volume)
{
    return fadeCurve(type, in, t, volume);
}

/* The region volume of the sound where the layer's parameter stands. */
static float regionVolume(EventSound *s, EventLayer *layer)
{
    EventSoundDef *d = s->m_def;
    float volume = d->m_volume;
    if (!(d->m_fadein > 0.0f) && !(d->m_fadeout > 0.0f))
        return volume;
    if (!layer->m_parameter)
        return volume;
    float p = layer->m_parameter->getPosition();
    float st = d->m_start, l = d->m_length, fi = d->m_fadein, fo = d->m_fadeout;
    if (fi > 0.0f && p < st + l * fi)
    {
        float t = p < st ? 0.0f : (p - st) / (l * fi);
        return fadeCurve(d->m_flags & 0xF, true, t, volume);
    }
    if (fo > 0.0f && p > st + l - l * fo)
    {
        float t = (p - (st + l - l * fo)) / (l * fo);
        if (t > 1.0f)
            t = 1.0f;
        return fadeCurve((d->m_flags >> 4) & 0xF, false, t, volume);
    }
    return volume;
}

KWAV_RESULT EventImplComplex::applyReverbSend(EventSound *s, EventLayer *layer, int wet, int dry)
{
    if (wet < -10000)
        wet = -10000;
    if (dry < -10000)
        dry = -10000;
    void *tap = nullptr;
    if (layer->m_channelgroup && (mEvent->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP) &&
        (mEvent->getDefinitionFlags() & KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB))
    {
        DSP *head = nullptr;
        if (layer->m_channelgroup->getDSPHead(&head) == KWAV_OK)
            tap = head;
    }
    KWAV_REVERB_CHANNELPROPERTIES *records = mEvent->reverbSends();
    if (!records)
    {
        KWAV_REVERB_CHANNELPROPERTIES p = { 0, 0, 0, nullptr };
        s->m_channel->getReverbProperties(&p);
        p.Direct = dry;
        p.Room = wet;
        p.Flags |= 0xF0;
        p.ConnectionPoint = tap;
        KWAV_RESULT r = s->m_channel->setReverbProperties(&p);
        return reverbSendAccepted(r) ? KWAV_OK : r;
    }
    return sendReverbRecords(s->m_channel, records, dry, wet, tap);
}

/* The frequency with auto pitch and the offset applied. */
float EventImplComplex::autoPitched(EventSound *s, EventLayer *layer, float frequency)
{
    EventSoundDef *d = s->m_def;
    if (d->m_flags & 0x100)
    {
        float value = d->m_autopitchreference;
        if (!(d->m_flags & 0x200) && mPrimaryParameter)
            value = mPrimaryParameter->getPosition();
        else if ((d->m_flags & 0x200) && layer->m_parameter)
            value = layer->m_parameter->getPosition();
        float reference = d->m_autopitchreference == 0.0f ? 1e-08f : d->m_autopitchreference;
        frequency *= d->m_autopitchatzero + (value / reference) * (1.0f - d->m_autopitchatzero);
        if (frequency < 0.0f)
            frequency = 0.0f;
    }
    return frequency + d->m_frequencyoffset;
}

Channel3DSettings EventImplComplex::settings3D(const LayerLevels &c) const
{
    const EventShape &shape = mEvent->shape();
    return Channel3DSettings{c.spread, c.panLevel, shape.distanceFilterCenterFreq, !shape.distanceFilter};
}

KWAV_RESULT EventImplComplex::applyChannelProperties(EventSound *s, uint32_t refreshBits, bool *frequencyChanged,
                                                     bool forceReverb)
{
    return applyLevels(s, nullptr, refreshBits, frequencyChanged, forceReverb, false);
}

/* The layer's levels of this update, worked out by the first sound of the
 * layer that asks. */
KWAV_RESULT EventImplComplex::passLevels(EventLayer *layer, LayerPass &pass, LayerLevels **levels)
{
    if (!pass.levelsReady)
    {
        KWAV_RESULT result = pass.levels->collect(mEvent, layer);
        if (result != KWAV_OK)
            return result;
        pass.levelsReady = true;
        pass.collections++;
    }
    *levels = pass.levels;
    return KWAV_OK;
}

/* A property reaches the mixer only when it differs from what this channel
 * was last sent: a value that rests costs nothing per frame. */
KWAV_RESULT EventImplComplex::applyLevels(EventSound *s, LayerPass *pass, uint32_t refreshBits, bool *frequencyChanged,
                                          bool forceReverb, bool channelChecked)
{
    EventLayer *layer = s->m_layer;
    if (!s->m_channel || !layer || !s->m_def)
        return KWAV_OK;
    float frequency = 0.0f, defaultVolume = 1.0f, unused = 0.0f;
    int priority = 0;
    KWAV_RESULT result = KWAV_OK;
    if (s->m_sound)
        result = s->m_sound->getDefaults(&frequency, &unused, &unused, &priority);
    else if (s->m_dsp)
        result = s->m_dsp->getDefaults(&frequency, &defaultVolume, &unused, &priority);
    else
        return KWAV_OK;
    if (result != KWAV_OK)
        return result;
    LayerLevels own;
    LayerLevels *c = &own;
    if (pass)
        result = passLevels(layer, *pass, &c);
    else
        result = own.collect(mEvent, layer);
    if (result != KWAV_OK)
        return result;
    Channel *channel = s->m_channel;
    if (c->haveOcclusion && !fineSetter(result = channel->set3DOcclusion(c->direct, c->reverbOcclusion)))
        return result;
    if (c->haveInput && !fineSetter(result = channel->setInputChannelMix(c->input, 16)))
        return result;
    const float *m = c->speakerMix;
    if (c->haveSpeakerMix && !fineSetter(result = channel->setSpeakerMix(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7])))
        return result;
    float volume = regionVolume(s, layer) * c->envVolume * s->m_randomvolume * defaultVolume;
    if (gEventSystem && gEventSystem->isSilent())
        volume = 0.0f;
    /* A sound muted for its delayed stop stays silent until it stops or
     * comes back into its region (which cancels the stop first). */
    if (s->m_stoptime != EVENTSOUND_NO_STOPTIME)
        volume = 0.0f;
    /* Parameter values out of range or broken envelope data must not reach
     * the mixer as NaN or a negative gain. */
    if (!(volume >= 0.0f) || isinf(volume))
        volume = 0.0f;
    frequency = autoPitched(s, layer, frequency * s->m_randompitch * c->envPitch);
    if (!(frequency == frequency) || isinf(frequency))
        frequency = 0.0f;
    bool fresh = (s->m_flags & EVENTSOUND_NEW_CHANNEL) != 0;
    if (fresh)
    {
        s->m_lastvolume = s->m_lastfrequency = s->m_lastpan = EVENTSOUND_CACHE_EMPTY;
        s->m_flags &= ~(uint32_t)(EVENTSOUND_NEW_CHANNEL | EVENTSOUND_RUNNING);
    }
    if (volume != s->m_lastvolume)
    {
        if (!fineSetter(result = channel->setVolume(volume)))
            return result;
        s->m_lastvolume = volume;
    }
    if (frequency != s->m_lastfrequency)
    {
        bool fresh = s->m_lastfrequency == EVENTSOUND_CACHE_EMPTY;
        if (!fineSetter(result = channel->setFrequency(frequency)))
            return result;
        s->m_lastfrequency = frequency;
        if (frequencyChanged && !fresh)
            *frequencyChanged = true;
    }
    if ((mEvent->mMode & KWAV_2D) && c->havePan && c->pan != s->m_lastpan)
    {
        result = channel->setPan(c->pan);
        if (!fineSetter(result) && result != KWAV_ERR_UNKNOWN_FORMAT && result != KWAV_ERR_PAN_NOT_APPLICABLE)
            return result;
        s->m_lastpan = c->pan;
    }
    if ((forceReverb || c->reverbEnvelopes) &&
        (result = applyReverbSend(s, layer, c->wet + decibelsToMillibels(mEvent->shape().reverbWetLevel),
                                  c->dry + decibelsToMillibels(mEvent->shape().reverbDryLevel))) != KWAV_OK)
        return result;
    /* The probe finds a channel that was taken from the sound; the caller
     * that has just asked the channel whether it plays skips it. */
    KWAV_MODE mode = 0;
    if (!channelChecked && (result = channel->getMode(&mode)) != KWAV_OK && result != KWAV_ERR_BAD_HANDLE)
        return result;
    if (mEvent->mMode & KWAV_3D)
    {
        /* A new channel, or settings that moved since every channel of the
         * layer got them; the distance filter takes the mixer's lock. */
        Channel3DSettings now = settings3D(*c);
        if ((fresh || !pass || !pass->sent3dValid || !(now == pass->sent3d)) &&
            (!fineSetter(result = channel->set3DSpread(now.spread)) ||
             !fineSetter(result = channel->set3DPanLevel(now.panLevel)) ||
             !fineSetter(result = channel->set3DDistanceFilter(now.filterCustom, 0.0f, now.filterCentre))))
            return result;
        if ((refreshBits & KWAV_EVENTFLAG_REAPPLY_CONE) &&
            !fineSetter(result = channel->set3DConeSettings(mEvent->shape().coneInsideAngle, mEvent->shape().coneOutsideAngle,
                                                            mEvent->shape().coneOutsideVolume)))
            return result;
    }
    return KWAV_OK;
}

/* ---- the update --------------------------------------------------------------- */

static KWAV_RESULT dspClockAhead(uint64_t *clock, uint64_t *ahead)
{
    System *system = eventLowLevelSystem();
    if (!system)
        return KWAV_ERR_NOT_INITIALISED;
    unsigned int hi = 0, lo = 0, buffer = 0;
    int buffers = 0;
    KWAV_RESULT result = system->getDSPClock(&hi, &lo);
    if (result == KWAV_OK)
        result = system->getDSPBufferSize(&buffer, &buffers);
    *clock = (uint64_t)hi << 32 | lo;
    *ahead = *clock + 2ull * buffer;
    return result;
}

/* Only once the value cache is the channel's: a new channel clears the
 * mark. */
static void seenRunning(EventSound *x)
{
    if (!(x->m_flags & EVENTSOUND_NEW_CHANNEL))
        x->m_flags |= EVENTSOUND_RUNNING;
}

/* A paused channel that was just started: in a software layer its start is
 * scheduled on the DSP clock before it is let go; in a hardware layer it
 * waits out its start delay in update time. */
KWAV_RESULT EventImplComplex::releasePaused(EventSound *x, EventLayer *layer, const LayerPass &pass, bool countDown)
{
    /* A channel is paused only to start: once seen running it is not asked
     * again each frame. */
    if ((x->m_flags & EVENTSOUND_RUNNING) && !(x->m_flags & EVENTSOUND_NEW_CHANNEL))
        return KWAV_OK;
    bool paused = false;
    KWAV_RESULT result = x->m_channel->getPaused(&paused);
    if (result != KWAV_OK)
        return eventChannelGone(result) ? KWAV_OK : result;
    if (!paused)
    {
        seenRunning(x);
        return KWAV_OK;
    }
    if (!(layer->m_flags & EVENTLAYER_SOFTWARE))
    {
        if (!countDown)
            return KWAV_OK;
        if (x->m_flags & EVENTSOUND_JUST_STARTED)
            x->m_flags &= ~(uint32_t)EVENTSOUND_JUST_STARTED;
        else
            x->m_startdelay -= (int32_t)pass.elapsedMs;
        if (x->m_startdelay >= 1)
            return KWAV_OK;
    }
    else
    {
        SoundDefProperties *p = x->getProperties();
        uint64_t offset = p ? p->getRandomStartOffset() : 0;
        uint64_t at = 0;
        if (x->getRoot()->isChained() && pass.latestEnd)
        {
            at = pass.latestEnd + offset;
            x->m_previous = pass.latestSound;
        }
        else if ((mEvent->getFlags() & KWAV_EVENTFLAG_SCHEDULED_STARTS) && !mEvent->getScheduledStartClock())
        {
            /* A start clock the host set keeps its place. */
            uint64_t now = 0, ahead = 0;
            if ((result = dspClockAhead(&now, &ahead)) != KWAV_OK)
                return result;
            at = ahead + offset;
        }
        if (at && (result = x->m_channel->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, (unsigned int)(at >> 32),
                                                   (unsigned int)at)) != KWAV_OK &&
            !eventChannelGone(result))
            return result;
    }
    result = x->m_channel->setPaused(false);
    if (result == KWAV_OK)
        seenRunning(x);
    return eventChannelGone(result) ? KWAV_OK : result;
}

/* The stream-less failure of a start: start later into the wave, and stop
 * the event when the system was asked to. */
void EventImplComplex::noStreamInstance(EventSound *s, unsigned int elapsedMs)
{
    s->m_timeoffset += (int32_t)elapsedMs;
    if (gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_FAIL_ON_NO_STREAM))
        mEvent->setFlags(mEvent->getFlags() | KWAV_EVENTFLAG_STOPSELF);
}

/* Spawns the next copy of a one-shot sound when its interval and limits
 * allow; *copy is the copy started, or null. */
KWAV_RESULT EventImplComplex::spawnCopy(EventSound *s, EventLayer *layer, LayerPass &pass, EventSound **copyOut)
{
    *copyOut = nullptr;
    SoundDefProperties *p = s->getProperties();
    int minimum = p ? p->spawnTimeMin : 0, maximum = p ? p->spawnTimeMax : 0;
    int maxSpawned = p && p->maxSpawned > 1 ? p->maxSpawned : 1;
    uint32_t maxTotal = p ? p->maxSpawns : 0;
    if (maximum > 0 && minimum <= maximum && s->m_spawntime > 0)
    {
        float scale = mEvent->mCurrentSpawnIntensity;
        EventEnvelope *intensity = layer->findEnvelope(ENVELOPEDEF_SPAWN_INTENSITY);
        if (usable(intensity))
            scale *= layer->m_spawnintensity;
        s->m_spawntime -= (float)pass.elapsedMs * scale;
    }
    if (s->m_activespawns >= maxSpawned || (maxTotal != 0 && s->m_totalspawns >= maxTotal))
        return KWAV_OK;
    bool trigger = false;
    if (maximum < 1 || maximum < minimum)
    {
        trigger = !(s->m_flags & EVENTSOUND_TRIGGERED);
        s->m_flags |= EVENTSOUND_TRIGGERED;
    }
    else if (s->m_spawntime <= 0)
    {
        trigger = true;
        s->m_spawntime += eventNextSpawnInterval(p);
        if (s->m_spawntime <= 0)
            s->m_spawntime = eventNextSpawnInterval(p);
    }
    if (!trigger)
        return KWAV_OK;
    bool copyless = false;
    return eventSpawnCopy(mEvent, s, pass.elapsedMs, &pass.busy, copyOut, &copyless);
}

/* Whether the sound's region holds the layer's parameter now, or was
 * crossed since the last update (for sounds that must not miss it). */
static KWAV_RESULT soundIsOn(EventSound *s, EventLayer *layer, bool *on)
{
    *on = true;
    EventParameterI *p = layer->m_parameter;
    if (!p)
        return KWAV_OK;
    KWAV_RESULT result = p->isInRegion(s->m_def->m_start, s->m_def->m_length, on);
    if (result != KWAV_OK || *on)
        return result;
    bool crossable = s->isOneShot() || ((s->m_flags & EVENTSOUND_PLAYOUT_LOOP) && !(s->m_flags & EVENTSOUND_STARTED));
    if (crossable)
        result = p->hasCrossedRegion(s->m_def->m_start, s->m_def->m_length, on);
    return result;
}

/* Raises SOUND_ENDED for a sound about to stop. */
void EventImplComplex::soundEnded(EventSound *x, int entry)
{
    if (!mEvent->getCallback())
        return;
    SoundDef *definition = x->getRoot()->getSoundDef();
    mEvent->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_ENDED, definition ? (void *)definition->getName() : nullptr,
                              (void *)(intptr_t)entry);
}

/* Pass 2 for one sound: on or off, chaining, start or spawn, steering and
 * stopping. */
KWAV_RESULT EventImplComplex::updateSound(EventSound *s, EventLayer *layer, LayerPass &pass)
{
    bool software = (layer->m_flags & EVENTLAYER_SOFTWARE) != 0;
    bool on = true;
    KWAV_RESULT result = soundIsOn(s, layer, &on);
    if (result != KWAV_OK)
        return result;
    SoundDefProperties *p = s->getProperties();
    if (!on)
    {
        s->m_spawntime = 0;
        int maxSpawned = p && p->maxSpawned > 1 ? p->maxSpawned : 1;
        if (!(s->isOneShot() && s->m_activespawns >= maxSpawned))
        {
            s->m_flags &= ~(uint32_t)(EVENTSOUND_PLAYED | EVENTSOUND_TRIGGERED);
            s->m_totalspawns = 0;
        }
        if (p && p->getPitchRecalcMode() == 1)
            s->m_flags |= EVENTSOUND_FIRST_PLAY;
    }
    bool stopIt = !on;
    if (layer->m_startingsound != s)
    {
        if (on && !(layer->m_flags & EVENTLAYER_NO_STARTS) && s->isChained() && layer->m_numplaying)
        {
            if (!s->isAnyStarted() && (!software || !pass.latestEnd))
            {
                layer->m_startingsound = s;
                on = false;
            }
            stopIt = false;
        }
    }
    else
    {
        on = !layer->hasOtherStartedSounds(s) || (software && pass.latestEnd);
        stopIt = false;
    }
    if (!on || (layer->m_flags & EVENTLAYER_NO_STARTS))
    {
        if (s->m_channel && (result = applyLevels(s, &pass, pass.refreshBits, nullptr, false, false)) != KWAV_OK &&
            result != KWAV_ERR_BAD_HANDLE)
            return result;
    }
    else if ((result = startOrKeep(s, layer, pass)) != KWAV_OK)
        return result;
    if (!stopIt)
        return KWAV_OK;
    /* Stopping what holds a channel or a sound may call the host back; a
     * sound that has neither has nothing to stop. */
    if (s->m_channel || s->m_sound)
        pass.levelsReady = false;
    if (s->m_stoptime == EVENTSOUND_NO_STOPTIME && s->m_channel)
        soundEnded(s, s->getRoot()->m_lastentryindex);
    s->m_timeoffset = 0;
    return s->stopSound(false);
}

/* Pass 2, a sound that is on: keep it playing, start it, or spawn a copy. */
KWAV_RESULT EventImplComplex::startOrKeep(EventSound *s, EventLayer *layer, LayerPass &pass)
{
    bool playing = false;
    KWAV_RESULT result = KWAV_OK;
    if (s->m_channel)
    {
        result = s->m_channel->isPlaying(&playing);
        if (eventChannelGone(result) || (result == KWAV_OK && !playing))
        {
            playing = false;
            pass.levelsReady = false;
            if ((result = s->stopSound(true)) != KWAV_OK)
                return result;
            if (s->m_def->m_loopcount != -1 && !s->isOneShot())
            {
                s->m_flags &= ~(uint32_t)EVENTSOUND_PLAYED;
                s->m_flags |= EVENTSOUND_TRIGGERED;
            }
        }
        else if (result != KWAV_OK)
            return result;
    }
    if (s->m_flags & EVENTSOUND_PLAYED)
        playing = true;
    EventSound *handled = s;
    if (!playing)
        pass.levelsReady = false; /* a start may call the host back */
    if (!playing && s->isOneShot())
    {
        if ((result = spawnCopy(s, layer, pass, &handled)) != KWAV_OK)
            return result;
        if (!handled)
            return KWAV_OK;
    }
    else if (!playing)
    {
        if (s->m_flags & EVENTSOUND_TRIGGERED)
            return KWAV_OK;
        pass.busy = true;
        result = mEvent->playSound(s, pass.elapsedMs, nullptr);
        if (result == KWAV_ERR_NO_STREAM_INSTANCE)
            noStreamInstance(s, pass.elapsedMs);
        else if (result != KWAV_OK && result != KWAV_ERR_NOT_YET && result != KWAV_ERR_SOUND_OPEN_FAILED)
            return result;
    }
    else
    {
        /* Back in its region before its delayed stop: the channel was
         * muted for the stop, so its volume is sent again. */
        if (s->m_stoptime != EVENTSOUND_NO_STOPTIME)
            s->m_lastvolume = EVENTSOUND_CACHE_RESEND;
        s->m_stoptime = EVENTSOUND_NO_STOPTIME;
        pass.busy = true;
    }
    if (!handled->m_channel)
        return KWAV_OK;
    /* A sound that kept playing was just asked about its channel. */
    if ((result = applyLevels(handled, &pass, pass.refreshBits, nullptr, false, playing)) != KWAV_OK)
        return eventChannelGone(result) ? KWAV_OK : result;
    return releasePaused(handled, layer, pass, !handled->isOneShot());
}

/* Pass 3: the spawned copies of one-shot sounds: start the ones that got no
 * channel, cancel scheduled ones whose region was left, end finished ones. */
KWAV_RESULT EventImplComplex::updateCopies(EventSound *s, EventLayer *layer, LayerPass &pass)
{
    EventSound *earliest = nullptr;
    KWAV_RESULT result = s->getEarliestStart(&earliest);
    if (result != KWAV_OK)
        return result;
    bool software = (layer->m_flags & EVENTLAYER_SOFTWARE) != 0;
    LinkedListNode *head = s->getSpawnedHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        EventSound *u = static_cast<EventSound *>(n);
        if (!(u->m_flags & EVENTSOUND_IN_USE))
            continue;
        pass.busy = true;
        if (!u->m_channel)
        {
            pass.levelsReady = false;
            result = mEvent->playSound(u, pass.elapsedMs, nullptr);
            if (result != KWAV_OK && result != KWAV_ERR_NOT_YET && result != KWAV_ERR_SOUND_OPEN_FAILED &&
                result != KWAV_ERR_NO_STREAM_INSTANCE)
                return result;
            if (u->m_channel && (result = releasePaused(u, layer, pass, false)) != KWAV_OK)
                return result;
            if (u->m_channel && !software)
                u->m_channel->setPaused(false);
            continue;
        }
        bool ended = false;
        result = applyLevels(u, &pass, pass.refreshBits, &pass.rechain, false, false);
        if (eventChannelGone(result) || result == KWAV_ERR_BAD_ARGUMENT)
            ended = true;
        else if (result != KWAV_OK)
            return result;
        bool playing = false;
        if (!ended)
        {
            result = u->m_channel->isPlaying(&playing);
            if (eventChannelGone(result) || (result == KWAV_OK && !playing))
                ended = true;
            else if (result != KWAV_OK)
                return result;
        }
        if (!ended && u != earliest && layer->m_parameter)
        {
            bool in = true;
            if ((result = layer->m_parameter->isInRegion(s->m_def->m_start, s->m_def->m_length, &in)) != KWAV_OK)
                return result;
            unsigned int hi = 0, lo = 0;
            uint64_t now = 0, ahead = 0;
            if (!in && u->m_channel->getDelay(KWAV_DELAYTYPE_DSPCLOCK_START, &hi, &lo) == KWAV_OK &&
                dspClockAhead(&now, &ahead) == KWAV_OK && ((uint64_t)hi << 32 | lo) > ahead)
            {
                /* Not heard yet and no longer wanted. */
                ended = true;
                pass.rechain = true;
            }
        }
        if (!ended)
        {
            if (!software && (result = releasePaused(u, layer, pass, true)) != KWAV_OK)
                return result;
            pass.spawnActive = true;
            continue;
        }
        pass.levelsReady = false;
        soundEnded(u, u->m_loadedentry);
        u->m_flags &= ~(uint32_t)EVENTSOUND_IN_USE;
        if ((result = u->freeSound()) != KWAV_OK)
            return result;
        if (s->m_activespawns > 0)
            s->m_activespawns--;
    }
    return KWAV_OK;
}

/* Pass 1: started play-out loops keep the layer busy while they play. */
KWAV_RESULT EventImplComplex::checkPlayoutLoops(EventLayer *layer, LayerPass &pass)
{
    LinkedListNode *head = layer->getSoundHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        EventSound *s = static_cast<EventSound *>(n);
        if (s->m_loadpending)
            pass.allLoaded = false;
        if ((s->m_flags & (EVENTSOUND_PLAYOUT_LOOP | EVENTSOUND_STARTED)) != (EVENTSOUND_PLAYOUT_LOOP | EVENTSOUND_STARTED))
            continue;
        bool playing = false;
        KWAV_RESULT result = s->m_channel ? s->m_channel->isPlaying(&playing) : KWAV_ERR_BAD_HANDLE;
        if (result != KWAV_OK && !eventChannelGone(result))
            return result;
        if (result == KWAV_OK && playing)
            pass.busy = true;
        else
        {
            if (layer->m_numplaying)
                layer->m_numplaying--;
            s->m_flags &= ~(uint32_t)EVENTSOUND_STARTED;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::updateLayer(EventLayer *layer, LayerPass &pass)
{
    pass.rechain = false;
    pass.latestEnd = 0;
    pass.latestSound = nullptr;
    KWAV_RESULT result = KWAV_OK;
    if ((mEvent->getFlags() & KWAV_EVENTFLAG_SCHEDULED_STARTS) &&
        (result = layer->getLatestSoundEnd(&pass.latestEnd, &pass.latestSound)) != KWAV_OK)
        return result;
    /* Every update: the spawn intensity and the effects follow their
     * envelopes whether or not anything is scheduled. */
    if ((result = layer->updateEffectEnvelopes()) != KWAV_OK)
        return result;
    if ((result = checkPlayoutLoops(layer, pass)) != KWAV_OK)
        return result;
    LayerLevels levels;
    pass.levels = &levels;
    pass.levelsReady = false;
    pass.collections = 0;
    /* Known again only once this visit has given every channel the same. */
    pass.sent3dValid = layer->m_sent3dvalid;
    pass.sent3d = layer->m_sent3d;
    layer->m_sent3dvalid = false;
    LinkedListNode *head = layer->getSoundHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        if ((result = updateSound(static_cast<EventSound *>(n), layer, pass)) != KWAV_OK)
            return result;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        EventSound *s = static_cast<EventSound *>(n);
        if (s->isOneShot() && (result = updateCopies(s, layer, pass)) != KWAV_OK)
            return result;
    }
    if ((mEvent->mMode & KWAV_3D) && pass.collections == 1)
    {
        layer->m_sent3d = settings3D(levels);
        layer->m_sent3dvalid = true;
    }
    if (pass.rechain && (mEvent->getFlags() & KWAV_EVENTFLAG_SCHEDULED_STARTS))
        return layer->rechainSounds();
    return KWAV_OK;
}

/* The self-stop decisions once every layer was visited. */
KWAV_RESULT EventImplComplex::finishUpdate(const LayerPass &pass)
{
    uint32_t flags = mEvent->getFlags() & ~(uint32_t)KWAV_EVENTFLAG_SOUNDS_ACTIVE;
    if (pass.spawnActive)
        flags |= KWAV_EVENTFLAG_SOUNDS_ACTIVE;
    flags &= ~pass.refreshBits;
    mEvent->setFlags(flags);
    if ((flags & KWAV_EVENTFLAG_ONESHOT) && !pass.busy && !(flags & KWAV_EVENTFLAG_NOT_READY) && pass.allLoaded)
    {
        bool keyedOff = false;
        for (LinkedListNode *n = mParameters.getNext(); n != &mParameters; n = n->getNext())
        {
            EventParameterI *p = EventParameterI::fromNode(n);
            if (!p->def || !(p->def->flags & 0x40))
                continue;
            uint32_t skip = p->keyOffCount;
            if (p->findSustainPoint(p->getPosition(), 1.0f, &skip) >= 0)
            {
                p->keyOff();
                keyedOff = true;
            }
        }
        if (!keyedOff)
            mEvent->stop(true);
        return KWAV_OK;
    }
    if ((flags & KWAV_EVENTFLAG_PARAMETER_ENDED) &&
        !(flags & (KWAV_EVENTFLAG_SOUNDS_ACTIVE | KWAV_EVENTFLAG_FADING_OUT)) && !pass.busy)
    {
        mEvent->stop(false);
        mEvent->setFlags(mEvent->getFlags() & ~(uint32_t)KWAV_EVENTFLAG_PARAMETER_ENDED);
        return KWAV_OK;
    }
    if (flags & KWAV_EVENTFLAG_STOPSELF)
    {
        mEvent->stop(false);
        mEvent->setFlags(mEvent->getFlags() & ~(uint32_t)KWAV_EVENTFLAG_STOPSELF);
        return KWAV_ERR_EVENT_STOPPED_NO_STREAM;
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplComplex::update(unsigned int elapsedMs)
{
    if (!mEvent)
        return KWAV_OK;
    LayerPass pass;
    pass.elapsedMs = elapsedMs;
    pass.refreshBits = mEvent->getFlags() & KWAV_EVENTFLAG_REAPPLY_CONE;
    for (LinkedListNode *n = mLayers.getNext(); n != &mLayers; n = n->getNext())
    {
        EventLayer *layer = EventLayer::fromNode(n);
        if (layer->m_flags & EVENTLAYER_SKIPPED)
            continue;
        KWAV_RESULT result = updateLayer(layer, pass);
        if (result != KWAV_OK)
            return result;
    }
    return finishUpdate(pass);
}

} // namespace KWAV
