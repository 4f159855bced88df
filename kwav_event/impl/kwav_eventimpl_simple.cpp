/* EventImplSimple; see kwav_eventimpl_simple.h. */
#include "impl/kwav_eventimpl_simple.h"
#include "impl/kwav_reverbsends.h"

#include "load/kwav_eventdatavisitor.h"
#include "event/kwav_eventi.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventrandom.h"
#include "impl/kwav_eventsound.h"
#include "impl/kwav_eventsoundsetup.h"
#include "system/kwav_eventsystemi.h"
#include "event/kwav_eventplayutil.h"
#include "kwav_file.h"
#include "system/kwav_simplemempool.h"
#include "banks/kwav_soundbank.h"
#include "kwav_string.h"
#include "kwav.hpp"
#include "kwavlo_internal.h"
#include "system/kwav_eventarray.h"

#include <new>
#include <string.h>

namespace KWAV
{

// Plays an event that has a single sound, from loading its definition to stopping and releasing
// it. load builds the sound, bindSoundDefs binds its definition, and createInstance or
// reinitInstance hands that definition to an instance. While the event plays, update works in a
// fixed order: it reaps an ended channel, restarts or spawns, steers the sound's channel, handles
// the copies and writes the event's flags. A one-shot sound plays through spawned copies kept on a
// circular list, so many methods branch on isOneShot. A channel that has gone counts as an
// ordinary end of playback and not as an error.
static const char *SOURCE = "kwav_eventimpl_simple";

/* Calls fn on the sound and every spawned copy. */
template <class Fn> static KWAV_RESULT forSoundAndCopies(EventSound *sound, Fn fn)
{
    // The list is a ring: the walk starts behind the head and ends when it meets the head again,
    // so without copies fn runs for the sound alone. The first result other than KWAV_OK ends the
    // walk and is returned, so an fn that must reach all the copies has to return KWAV_OK itself.
    KWAV_RESULT result = fn(sound);
    LinkedListNode *head = sound->getSpawnedHead();
    for (LinkedListNode *n = head->getNext(); result == KWAV_OK && n != head; n = n->getNext())
        result = fn((EventSound *)n);
    return result;
}

// mSound stays null until load or createInstance has built a sound, which is why the methods below
// test it first.
EventImplSimple::EventImplSimple() : mFlags(0), mSound(nullptr)
{
}

KWAV_RESULT EventImplSimple::release(EventMemPool *pool)
{
    return releaseSelf(pool, SOURCE, __LINE__);
}

KWAV_RESULT EventImplSimple::releaseContents(EventMemPool *pool)
{
    if (mSound)
    {
        /* A pooled instance keeps the template's record alive: only the
         * template's own sound drops its reference. */
        bool fromPool = mEvent && mEvent->isInstance() && (mEvent->getDefinitionFlags() & KWAV_EVENTDEF_FROM_POOL);
        mSound->release(pool, !fromPool);
        // Cleared so that a second call finds nothing left to release.
        mSound = nullptr;
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::freeSoundResources()
{
    if (!mSound)
        return KWAV_OK;
    // A sound that is not one-shot holds its channel itself. A one-shot's channels belong to its
    // copies, so those are freed one by one, up to the first failure. The in-use flags and the
    // spawn count are not reset here; stop does that.
    if (!mSound->isOneShot())
        return mSound->freeSound();
    LinkedListNode *head = mSound->getSpawnedHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        KWAV_RESULT result = ((EventSound *)n)->freeSound();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::updateParameters(unsigned int elapsedMs)
{
    (void)elapsedMs;
    // An event that is not playing is left alone and reports success. The elapsed time is not
    // needed, as the work is handed to the event's own update.
    if (!mEvent || !(mEvent->getFlags() & KWAV_EVENTFLAG_PLAYING))
        return KWAV_OK;
    return mEvent->update();
}

/* Volume, frequency and the 3D settings of one playing channel; the volume
 * and frequency only when they changed on that channel. */
KWAV_RESULT EventImplSimple::applyChannelProperties(EventSound *x, uint32_t applyBits)
{
    const EventShape &form = mEvent->shape();
    // Without a low-level sound or a DSP there are no defaults to scale, so nothing is sent. The
    // caller must have checked m_channel, which is used below without a test.
    if (!x->m_sound && !x->m_dsp)
        return KWAV_OK;
    float frequency = 0, volume = 1.0f, pan = 0, unusedVolume = 0;
    int priority = 0;
    // A low-level sound's default volume goes to unusedVolume, so volume stays 1 and does not
    // scale the result. For a DSP the default volume does take part in the product below.
    KWAV_RESULT result = x->m_sound ? x->m_sound->getDefaults(&frequency, &unusedVolume, &pan, &priority)
                                    : x->m_dsp->getDefaults(&frequency, &volume, &pan, &priority);
    if (result != KWAV_OK)
        return result;
    EventSoundDef *def = x->m_def;
    // The factors multiply: a definition volume of 0.5, a random volume of 0.8 and a default of 1
    // give 0.4. A sound without a definition counts as 1.
    float v = (def ? def->m_volume : 1.0f) * x->m_randomvolume * volume;
    if (gEventSystem && gEventSystem->isSilent())
        v = 0;
    // The random pitch scales the default frequency and the offset is added afterwards, unscaled:
    // 44100 with a pitch of 1.5 and an offset of -150 gives 66000.
    float f = frequency * x->m_randompitch + (def ? def->m_frequencyoffset : 0.0f);
    if (x->m_flags & EVENTSOUND_NEW_CHANNEL)
    {
        /* A new channel: what it started with is what it has, so a value
         * equal to that is not sent again. */
        x->m_lastvolume = x->m_lastfrequency = x->m_lastpan = EVENTSOUND_CACHE_EMPTY;
        x->m_flags &= ~(uint32_t)EVENTSOUND_NEW_CHANNEL;
        // If the channel cannot tell its value, the cache goes back to the empty mark instead of
        // keeping whatever the failed call left in it.
        if (x->m_channel->getVolume(&x->m_lastvolume) != KWAV_OK)
            x->m_lastvolume = EVENTSOUND_CACHE_EMPTY;
        if (x->m_channel->getFrequency(&x->m_lastfrequency) != KWAV_OK)
            x->m_lastfrequency = EVENTSOUND_CACHE_EMPTY;
    }
    // The cache takes the new value only once the channel has accepted it. A bad handle is let
    // through with the cache unchanged, so a later update tries again; other failures end the
    // call. The frequency below follows the same rule.
    if (v != x->m_lastvolume)
    {
        result = x->m_channel->setVolume(v);
        if (result == KWAV_OK)
            x->m_lastvolume = v;
        else if (result != KWAV_ERR_BAD_HANDLE)
            return result;
    }
    if (f != x->m_lastfrequency)
    {
        result = x->m_channel->setFrequency(f);
        if (result == KWAV_OK)
            x->m_lastfrequency = f;
        else if (result != KWAV_ERR_BAD_HANDLE)
            return result;
    }
    if (mEvent->mMode & KWAV_3D)
    {
        // Each call's code is stored in result before it is tested, so the return after the chain
        // passes on the setter that failed. These settings have no cache and are sent on each
        // update of a 3D event.
        auto fine = [](KWAV_RESULT r) { return r == KWAV_OK || r == KWAV_ERR_BAD_HANDLE; };
        if (!fine(result = x->m_channel->set3DSpread(form.speakerSpread)) ||
            !fine(result = x->m_channel->set3DPanLevel(form.panLevel3D)) ||
            !fine(result = x->m_channel->set3DDistanceFilter(!form.distanceFilter, 0.0f,
                                                             form.distanceFilterCenterFreq)))
            return result;
        // The cone is sent just when its bit was set as the update began. finishUpdate clears that
        // bit after the channels have been served.
        if ((applyBits & KWAV_EVENTFLAG_REAPPLY_CONE) &&
            !fine(result = x->m_channel->set3DConeSettings(form.coneInsideAngle, form.coneOutsideAngle,
                                                           form.coneOutsideVolume)))
            return result;
    }
    // A bad handle met in the setters ends as success here. updateCopies then notices the dead
    // channel through isPlaying.
    return KWAV_OK;
}

/* Starts a spawned copy on a trigger; see update. Returns the failure that
 * must end the update, else 0; *copyless is set when there was no copy. */
KWAV_RESULT EventImplSimple::triggerCopy(EventSound *s, unsigned int elapsedMs, bool *activity, bool *copyless)
{
    // The started copy is not needed here, because updateOneShotCopies later finds the copies by
    // walking the list.
    EventSound *started = nullptr;
    return eventSpawnCopy(mEvent, s, elapsedMs, activity, &started, copyless);
}

/* The one-shot branch of update: spawning copies by the definition's
 * interval and limits. Sets *keep false when the sound takes no further
 * part in this update. */
KWAV_RESULT EventImplSimple::spawnOneShot(EventSound *s, unsigned int elapsedMs, bool *activity, bool *keep)
{
    SoundDefProperties *p = s->getProperties();
    // Without properties both bounds are 0, which means no interval, and the sound takes the
    // branch below that triggers once.
    int minimum = p ? p->spawnTimeMin : 0, maximum = p ? p->spawnTimeMax : 0;
    /* A definition without a spawn count still plays its one copy. */
    int maxSpawned = p && p->maxSpawned > 1 ? p->maxSpawned : 1;
    // A total of 0 means no limit on how many copies are spawned over the event's run.
    uint32_t maxTotal = p ? p->maxSpawns : 0;
    // The timer runs down only while it is above zero and the interval is usable. The intensity
    // scales time: 16 ms at an intensity of 2 takes 32 off, so copies come twice as fast.
    if (maximum > 0 && minimum <= maximum && s->m_spawntime > 0)
        s->m_spawntime -= (float)elapsedMs * mEvent->mCurrentSpawnIntensity;
    // Two limits apply: how many copies play at once and how many were spawned since the start.
    // When either is reached, keep becomes false and the sound is left out of the rest of this
    // update, though the timer above has still run.
    if (s->m_activespawns < maxSpawned && (maxTotal == 0 || s->m_totalspawns < maxTotal))
    {
        bool trigger = false;
        // With no usable interval the sound triggers once. EVENTSOUND_TRIGGERED remembers that
        // until resetForStart clears it.
        if (maximum < 1 || maximum < minimum)
        {
            trigger = !(s->m_flags & EVENTSOUND_TRIGGERED);
            s->m_flags |= EVENTSOUND_TRIGGERED;
        }
        else if (s->m_spawntime <= 0)
        {
            trigger = true;
            // The interval is added to the timer, not assigned, so an overshoot counts toward the
            // next wait: a timer at -5 and an interval of 100 give 95.
            s->m_spawntime += eventNextSpawnInterval(p);
            // After a long frame one interval may not be enough: -120 plus 100 is still -20. The
            // backlog is then dropped and a new interval drawn, so one update triggers at most one
            // copy.
            if (s->m_spawntime <= 0)
                s->m_spawntime = eventNextSpawnInterval(p);
        }
        if (trigger)
        {
            bool copyless = false;
            KWAV_RESULT result = triggerCopy(s, elapsedMs, activity, &copyless);
            if (result != KWAV_OK)
                return result;
            // With no copy to start, the caller drops its pointer to the sound, and steerChannel
            // then has nothing to do.
            if (copyless)
                *keep = false;
        }
        return KWAV_OK;
    }
    *keep = false;
    return KWAV_OK;
}

/* The scheduling and unpausing of a sound whose channel waits paused. */
KWAV_RESULT EventImplSimple::unpauseWhenDue(EventSound *x, unsigned int elapsedMs, uint64_t latestEnd, EventSound *latest,
                                            bool software, bool knownPaused)
{
    /* A channel gone is no failure: asked, it would have said so first. */
    KWAV_RESULT result = KWAV_OK;
    // knownPaused spares the query when the caller has just seen the channel start. It must be
    // false if host code could have run since, because the steps below take the channel to be
    // paused.
    if (!knownPaused)
    {
        bool paused = false;
        result = x->m_channel->getPaused(&paused);
        if (result != KWAV_OK)
            return eventChannelGone(result) ? KWAV_OK : result;
        // A channel already running must not be scheduled or delayed a second time.
        if (!paused)
            return KWAV_OK;
    }
    SoundDefProperties *p = x->getProperties();
    if (software)
    {
        /* The start is scheduled before the channel is let go, so a mixer
         * running on its own thread cannot start it a block early. */
        if (x->isChained() && latestEnd)
        {
            // A chained sound starts where the latest one ends: an end at clock 48000 and an
            // offset of 480 give 48480. The 64-bit clock is passed as two halves, the high one
            // first.
            uint64_t at = latestEnd + (p ? p->getRandomStartOffset() : 0);
            // With knownPaused the channel was not queried, so this may be the first call to find
            // it gone, and that passes as success. After a query that succeeded, the same result
            // is returned as a failure.
            if ((result = x->m_channel->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, (unsigned int)(at >> 32),
                                                 (unsigned int)at)) != KWAV_OK)
                return knownPaused && eventChannelGone(result) ? KWAV_OK : result;
            // The link to the preceding sound is set after the channel has accepted the delay, so
            // a failed call leaves the chain as it was.
            x->m_previous = latest;
        }
        else if ((mEvent->getFlags() & KWAV_EVENTFLAG_SCHEDULED_STARTS) && !mEvent->getScheduledStartClock())
        {
            /* A start clock the host set keeps its place (it would be lost
             * under the scheduled starts otherwise). */
            System *system = eventLowLevelSystem();
            unsigned int hi = 0, lo = 0, buffer = 0;
            int buffers = 0;
            if ((result = system->getDSPClock(&hi, &lo)) != KWAV_OK ||
                (result = system->getDSPBufferSize(&buffer, &buffers)) != KWAV_OK)
                return result;
            // The start lies two mixer blocks ahead, so that it has not passed by the time the
            // channel is let go. A clock of 10000 and a block of 1024 samples give 12048, plus the
            // random offset.
            uint64_t at = ((uint64_t)hi << 32 | lo) + 2ull * buffer + (p ? p->getRandomStartOffset() : 0);
            if ((result = x->m_channel->setDelay(KWAV_DELAYTYPE_DSPCLOCK_START, (unsigned int)(at >> 32),
                                                 (unsigned int)at)) != KWAV_OK)
                return knownPaused && eventChannelGone(result) ? KWAV_OK : result;
        }
    }
    else
    {
        // The update in which the sound started does not count against its delay. With a delay of
        // 50 and frames of 20 ms, the first call just clears the flag, the next two leave 30 and
        // 10, and the fourth reaches -10 and unpauses.
        if (x->m_flags & EVENTSOUND_JUST_STARTED)
            x->m_flags &= ~(uint32_t)EVENTSOUND_JUST_STARTED;
        else
            x->m_startdelay -= (int32_t)elapsedMs;
        if (x->m_startdelay >= 1)
            return KWAV_OK;
    }
    // For software this comes after setDelay, as the order of the two is what holds the start back
    // to the scheduled clock.
    result = x->m_channel->setPaused(false);
    return result == KWAV_ERR_BAD_HANDLE ? KWAV_OK : result;
}

/* Ends or keeps the spawned copies of a one-shot sound. */
KWAV_RESULT EventImplSimple::updateCopies(unsigned int elapsedMs, uint32_t applyBits, bool software, bool *activity,
                                          bool *copiesPlaying)
{
    LinkedListNode *head = mSound->getSpawnedHead();
    for (LinkedListNode *n = head->getNext(); n != head;)
    {
        EventSound *x = (EventSound *)n;
        // The loop header has no step of its own, so the walk advances here, before the body. Each
        // continue below depends on it.
        n = n->getNext();
        // Copies stay on the list after they end and can be used again. This flag tells a copy in
        // play from a free one.
        if (!(x->m_flags & EVENTSOUND_IN_USE))
            continue;
        *activity = true;
        KWAV_RESULT result = KWAV_OK;
        if (!x->m_channel)
        {
            // A copy in use without a channel has not managed to start yet, for instance because
            // its sound is still loading. The failures listed here leave it in use, so the next
            // update tries again, and the activity set above keeps the event from stopping
            // meanwhile.
            result = mEvent->playSound(x, elapsedMs, nullptr);
            if (result != KWAV_OK && result != KWAV_ERR_NOT_YET && result != KWAV_ERR_SOUND_OPEN_FAILED &&
                result != KWAV_ERR_NO_STREAM_INSTANCE)
                return result;
            // A channel obtained just now is let go at once, without the start delay or the
            // scheduling of unpauseWhenDue.
            bool paused = false;
            if (x->m_channel && x->m_channel->getPaused(&paused) == KWAV_OK && paused)
                x->m_channel->setPaused(false);
            continue;
        }
        bool ended = false;
        result = applyChannelProperties(x, applyBits);
        // A rejected argument ends this copy as a lost channel does, instead of failing the whole
        // update.
        if (eventChannelGone(result) || result == KWAV_ERR_BAD_ARGUMENT)
            ended = true;
        else if (result != KWAV_OK)
            return result;
        if (!ended)
        {
            bool playing = false;
            result = x->m_channel->isPlaying(&playing);
            if (eventChannelGone(result) || (result == KWAV_OK && !playing))
                ended = true;
            else if (result != KWAV_OK)
                return result;
        }
        if (!ended)
        {
            // Software copies were already handled by updateOneShotCopies. On the hardware path
            // the end clock and the latest sound are not read, so zero and null are passed.
            if (!software && (result = unpauseWhenDue(x, elapsedMs, 0, nullptr, false)) != KWAV_OK)
                return result;
            *copiesPlaying = true;
            continue;
        }
        // The host is told before freeSound runs, while the copy still holds the entry that is
        // passed along.
        if (mEvent->getCallback())
        {
            SoundDef *definition = x->getSoundDef();
            mEvent->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_ENDED,
                                      definition ? (void *)definition->getName() : nullptr,
                                      (void *)(intptr_t)x->m_loadedentry);
        }
        x->m_flags &= ~(uint32_t)EVENTSOUND_IN_USE;
        if ((result = x->freeSound()) != KWAV_OK)
            return result;
        // Lowering the count makes room under the limit in spawnOneShot for another copy. The test
        // keeps it from dropping below zero.
        if (mSound->m_activespawns > 0)
            mSound->m_activespawns--;
    }
    return KWAV_OK;
}

/* A sound that plays out its loop keeps the event active while its channel
 * plays; once the channel stopped it counts as not started. */
KWAV_RESULT EventImplSimple::checkPlayoutLoop(EventSound *s, bool *activity)
{
    // update calls this before reapEndedChannel, because that step may give back the channel
    // examined here.
    if (!(s->m_flags & EVENTSOUND_STARTED) || !(s->m_flags & EVENTSOUND_PLAYOUT_LOOP) || !s->m_channel)
        return KWAV_OK;
    bool playing = false;
    KWAV_RESULT result = s->m_channel->isPlaying(&playing);
    if (result != KWAV_OK && !eventChannelGone(result))
        return result;
    if (result == KWAV_OK && playing)
        *activity = true;
    else
        s->m_flags &= ~(uint32_t)EVENTSOUND_STARTED;
    return KWAV_OK;
}

/* Whether the sound still plays (or was just put on a channel). A channel
 * that ended is given back; a sound with a loop count of its own then waits
 * to be triggered again. */
KWAV_RESULT EventImplSimple::reapEndedChannel(EventSound *s, bool *playing)
{
    *playing = false;
    if (s->m_channel)
    {
        KWAV_RESULT result = s->m_channel->isPlaying(playing);
        if (eventChannelGone(result) || (result == KWAV_OK && !*playing))
        {
            *playing = false;
            if ((result = s->stopSound(true)) != KWAV_OK)
                return result;
            // PLAYED has to be cleared, or the test at the end of this method would still report
            // the sound as playing. TRIGGERED makes restartSound leave it alone. With a loop count
            // of -1 neither flag is touched here.
            if (s->m_def && s->m_def->m_loopcount != -1 && !s->isOneShot())
            {
                s->m_flags &= ~(uint32_t)EVENTSOUND_PLAYED;
                s->m_flags |= EVENTSOUND_TRIGGERED;
            }
        }
        else if (result != KWAV_OK)
            return result;
    }
    // The flag alone is enough: a sound marked as played counts as playing even when it has no
    // channel at the moment.
    if (s->m_flags & EVENTSOUND_PLAYED)
        *playing = true;
    return KWAV_OK;
}

/* A sound that does not play starts again: a one-shot spawns its next copy
 * (and may let the sound itself go: *sound becomes null); any other sound
 * plays unless it waits for a trigger. Without a free stream the start
 * offset grows by the frame, and the event may stop itself. */
KWAV_RESULT EventImplSimple::restartSound(EventSound **sound, unsigned int elapsedMs, bool *activity)
{
    EventSound *s = *sound;
    KWAV_RESULT result = KWAV_OK;
    if (s->isOneShot())
    {
        bool keep = true;
        if ((result = spawnOneShot(s, elapsedMs, activity, &keep)) != KWAV_OK)
            return result;
        // This clears the caller's local pointer; mSound still refers to the sound, and its copies
        // are updated as usual.
        if (!keep)
            *sound = nullptr;
        return KWAV_OK;
    }
    if (s->m_flags & EVENTSOUND_TRIGGERED)
        return KWAV_OK;
    *activity = true;
    result = mEvent->playSound(s, elapsedMs, nullptr);
    if (result == KWAV_ERR_NO_STREAM_INSTANCE)
    {
        // The sound keeps its place in time while it waits for a stream: three frames of 20 ms add
        // 60 to the offset.
        s->m_timeoffset += (int32_t)elapsedMs;
        // The event is not stopped in the middle of the update. finishUpdate acts on this flag
        // once the remaining steps are done.
        if (gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_FAIL_ON_NO_STREAM))
            mEvent->setFlags(mEvent->getFlags() | KWAV_EVENTFLAG_STOPSELF);
        return KWAV_OK;
    }
    // A sound not loaded yet, or one that failed to open, is no reason to end the update; the next
    // one tries again.
    if (result != KWAV_OK && result != KWAV_ERR_NOT_YET && result != KWAV_ERR_SOUND_OPEN_FAILED)
        return result;
    return KWAV_OK;
}

/* The event's properties on the sound's channel, and its unpausing when due
 * (a hardware one-shot's copies are unpaused by updateCopies). */
KWAV_RESULT EventImplSimple::steerChannel(EventSound *s, unsigned int elapsedMs, uint32_t applyBits,
                                          const LatestEnd &end, bool knownPaused)
{
    // The pointer is null when restartSound took a one-shot out of this update.
    if (!s || !s->m_channel)
        return KWAV_OK;
    KWAV_RESULT result = applyChannelProperties(s, applyBits);
    if (result != KWAV_OK && !eventChannelGone(result))
        return result;
    bool software = isSoftware();
    if (s->m_channel && (software || !s->isOneShot()) &&
        (result = unpauseWhenDue(s, elapsedMs, end.clock, end.sound, software, knownPaused)) != KWAV_OK)
        return result;
    return KWAV_OK;
}

/* The copies of a one-shot sound: software copies started in this update
 * are let go when due, then every copy is steered or ended. */
KWAV_RESULT EventImplSimple::updateOneShotCopies(unsigned int elapsedMs, uint32_t applyBits, const LatestEnd &end,
                                                 bool *activity, bool *copiesPlaying)
{
    if (!mSound->isOneShot())
        return KWAV_OK;
    bool software = isSoftware();
    LinkedListNode *head = mSound->getSpawnedHead();
    // The test of software keeps this loop from running at all for hardware. Those copies count
    // down their start delay in updateCopies instead.
    for (LinkedListNode *n = head->getNext(); software && n != head; n = n->getNext())
    {
        EventSound *x = (EventSound *)n;
        if ((x->m_flags & EVENTSOUND_IN_USE) && x->m_channel && (x->m_flags & EVENTSOUND_JUST_STARTED) == 0)
        {
            bool paused = false;
            KWAV_RESULT result;
            // A channel that cannot report its paused state is skipped here, and updateCopies
            // decides afterwards whether it has ended.
            if (x->m_channel->getPaused(&paused) == KWAV_OK && paused &&
                (result = unpauseWhenDue(x, elapsedMs, end.clock, end.sound, true)) != KWAV_OK)
                return result;
        }
    }
    return updateCopies(elapsedMs, applyBits, software, activity, copiesPlaying);
}

/* The event's flags after the update. A one-shot event with nothing left to
 * play (and nothing still loading) stops now; one that asked to stop itself
 * (no free stream) stops and says why. */
KWAV_RESULT EventImplSimple::finishUpdate(uint32_t applyBits, bool activity, bool copiesPlaying, bool ready)
{
    uint32_t flags = mEvent->getFlags();
    flags = copiesPlaying ? flags | KWAV_EVENTFLAG_SOUNDS_ACTIVE : flags & ~(uint32_t)KWAV_EVENTFLAG_SOUNDS_ACTIVE;
    // applyBits was read as the update began. A cone change that sets the bit during the update,
    // when it was clear before, therefore stays pending for the next one.
    flags &= ~applyBits;
    mEvent->setFlags(flags);
    // All four conditions must hold. A copy waiting for its channel has set activity, and a
    // pending load clears ready, so an event that is merely late to start is not taken for a
    // finished one.
    if ((flags & KWAV_EVENTFLAG_ONESHOT) && !activity && !(flags & KWAV_EVENTFLAG_NOT_READY) && ready)
    {
        mEvent->stop(true);
        return KWAV_OK;
    }
    if (flags & KWAV_EVENTFLAG_STOPSELF)
    {
        mEvent->stop(false);
        // The flags are read from the event again, since stop may have changed them and the local
        // value would undo that.
        mEvent->setFlags(mEvent->getFlags() & ~(uint32_t)KWAV_EVENTFLAG_STOPSELF);
        return KWAV_ERR_EVENT_STOPPED_NO_STREAM;
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::update(unsigned int elapsedMs)
{
    if (!mEvent || !mSound)
        return KWAV_OK;
    /* Cone settings changed since the last frame go to every channel once. */
    uint32_t applyBits = mEvent->getFlags() & KWAV_EVENTFLAG_REAPPLY_CONE;
    // A local pointer, so that restartSound can drop the sound for this update without losing
    // mSound.
    EventSound *s = mSound;
    KWAV_RESULT result = KWAV_OK;
    LatestEnd end;
    // The latest end is taken before anything is restarted, so a sound started in this update is
    // placed behind those already there.
    if ((mEvent->getFlags() & KWAV_EVENTFLAG_SCHEDULED_STARTS) &&
        (result = s->getLatestEnd(&end.clock, &end.sound)) != KWAV_OK)
        return result;
    bool activity = false, copiesPlaying = false, playing = false;
    if ((result = checkPlayoutLoop(s, &activity)) != KWAV_OK)
        return result;
    // Sampled before the restart below. If a load was pending at this point, finishUpdate does not
    // stop the event in this update.
    bool ready = !s->m_loadpending;
    if ((result = reapEndedChannel(s, &playing)) != KWAV_OK)
        return result;
    if (playing)
    {
        s->m_stoptime = EVENTSOUND_NO_STOPTIME;
        // On each update in which the sound plays, this mark replaces the cached volume, so
        // applyChannelProperties compares against the mark and not against the volume last sent.
        s->m_lastvolume = EVENTSOUND_CACHE_RESEND;
        activity = true;
    }
    bool startedNow = false;
    // A chained hardware sound waits until no sound is started any more. Software need not wait,
    // because unpauseWhenDue can schedule its start for the exact clock at which the latest one
    // ends.
    if (!playing && (isSoftware() || !s->isChained() || !s->isAnyStarted()))
    {
        // Remembered so that a channel gained in restartSound can be told from one the sound
        // already had, whose paused state is not known.
        bool hadChannel = s->m_channel != nullptr;
        if ((result = restartSound(&s, elapsedMs, &activity)) != KWAV_OK)
            return result;
        /* A channel this play just started is paused: nothing but host code
         * could have let it go since, and only a callback runs host code. */
        startedNow = s && !hadChannel && s->m_channel && !mEvent->getCallback();
    }
    if ((result = steerChannel(s, elapsedMs, applyBits, end, startedNow)) != KWAV_OK)
        return result;
    if ((result = updateOneShotCopies(elapsedMs, applyBits, end, &activity, &copiesPlaying)) != KWAV_OK)
        return result;
    return finishUpdate(applyBits, activity, copiesPlaying, ready);
}

// One sound plays straight on its channel, so this implementation has no DSP network to build or
// to release.
KWAV_RESULT EventImplSimple::createDSPNetwork()
{
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::releaseDSPNetwork()
{
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::createStreamInstances(unsigned int streamFlags)
{
    return eventCreateStreamInstances(mEvent, streamFlags);
}

KWAV_RESULT EventImplSimple::stop()
{
    if (!mEvent || !mSound)
        return KWAV_OK;
    ChannelGroup *group = mEvent->getChannelGroupInternal();
    // Under the same condition setReverbProperties uses this group's head DSP as the tap for the
    // reverb sends, so its connections are cut here when the event stops.
    if (group && (mEvent->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP) &&
        (mEvent->getDefinitionFlags() & KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB))
    {
        DSP *head = nullptr;
        if (group->getDSPHead(&head) == KWAV_OK && head)
            head->disconnectAll(false, true);
    }
    KWAV_RESULT result = KWAV_OK;
    if (mSound->isOneShot())
    {
        LinkedListNode *head = mSound->getSpawnedHead();
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        {
            EventSound *x = (EventSound *)n;
            if ((result = x->freeSound()) != KWAV_OK)
                return result;
            x->m_flags &= ~(uint32_t)EVENTSOUND_IN_USE;
        }
        // With no copies in play the limit on simultaneous copies starts from zero again. The
        // total spawned so far is reset in resetForStart.
        mSound->m_activespawns = 0;
        return KWAV_OK;
    }
    // The callback comes before the channel is freed. A sound without a channel was not playing,
    // so no end is reported for it.
    if (mSound->m_channel && mEvent->getCallback())
    {
        SoundDef *definition = mSound->getSoundDef();
        mEvent->callEventCallback(KWAV_EVENT_CALLBACKTYPE_SOUND_ENDED,
                                  definition ? (void *)definition->getName() : nullptr,
                                  (void *)(intptr_t)mSound->m_lastentryindex);
    }
    return mSound->freeSound();
}


/* The host supplies the sounds of bank-sample entries by wave name: the
 * template keeps each distinct name once so the host can be asked for them
 * before the event plays. The names stay owned by the entries. */
KWAV_RESULT EventImplSimple::collectUserSoundNames(SoundDef *definition, EventParentData *record)
{
    // A repeated call replaces the old table. Just the table is freed, not the strings, and the
    // record is emptied first so that a failure below leaves no dangling pointer in it.
    if (record->userSoundNames)
        evFree(record->userSoundNames, SOURCE, __LINE__);
    record->userSoundNames = nullptr;
    record->numUserSoundNames = 0;
    EventArray<char *> names;
    for (uint32_t i = 0; definition && i < definition->entryCount; i++)
    {
        const SoundDefEntry &e = definition->entries[i];
        if (e.type != SOUNDDEF_ENTRY_BANKSAMPLE || !e.waveName)
            continue;
        bool seen = false;
        // Names are compared by content, not by address: entries named rain, wind and rain give
        // two names. A match found earlier short-circuits the remaining comparisons.
        for (char *n : names)
            seen = seen || KWAV_String_Compare(n, e.waveName) == 0;
        if (!seen && names.push(e.waveName) != KWAV_OK)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    if (names.empty())
        return KWAV_OK;
    // One slot more than needed is allocated and stays null, so the table can also be read up to
    // its end mark. Two names take three slots, and numUserSoundNames is 2.
    char **table = (char **)evCalloc((unsigned int)((names.size() + 1) * sizeof(char *)), SOURCE, __LINE__);
    if (!table)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (unsigned int k = 0; k < names.size(); k++)
        table[k] = names[k];
    record->userSoundNames = table;
    record->numUserSoundNames = (uint32_t)names.size();
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::collectSoundBanks()
{
    // The results go into the template's record, so an instance is refused.
    if (!mEvent || !mEvent->isTemplate())
        return KWAV_ERR_INCONSISTENT;
    KWAV_RESULT result = KWAV_OK;
    // m_bound keeps the binding from running twice, which would also add the memory of the copies
    // to the instance size a second time.
    if (mSound && mSound->m_def && !mSound->m_def->m_bound)
    {
        /* The definitions are all read by now: bind before collecting. */
        if ((result = bindSoundDefs(mEvent->getTemplateData()->bodyVersion)) != KWAV_OK)
            return result;
    }
    // Read after the binding, so that the definition collected from is the bound one. Without a
    // sound it is null and the steps below receive null.
    SoundDef *definition = mSound ? mSound->getSoundDef() : nullptr;
    /* One stream instance for the one sound: hardware ones in the high
     * half, software ones in the low. */
    uint32_t count = isSoftware() ? 1u : 1u << EVENT_STREAMS_HARDWARE_SHIFT;
    EventArray<EventBankUse> uses;
    if ((result = eventCollectBankUses(definition, count, uses)) != KWAV_OK)
        return result;
    EventParentData *record = mEvent->getTemplateData();
    if (gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_USERSOUNDS))
    {
        if ((result = collectUserSoundNames(definition, record)) != KWAV_OK)
            return result;
    }
    return eventStoreBankUses(record, uses, "EventImplSimple::collectSoundBanks");
}

KWAV_RESULT EventImplSimple::setEnvelopePoints(const void *editBuffer, unsigned int size)
{
    (void)editBuffer;
    (void)size;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getLengthMs(int *length)
{
    if (!length)
        return KWAV_ERR_BAD_ARGUMENT;
    // -1 says that no length can be given. A sound that is not one-shot has no fixed end.
    if (!mSound || !mSound->isOneShot())
    {
        *length = -1;
        return KWAV_OK;
    }
    SoundDef *definition = mSound->getSoundDef();
    for (uint32_t i = 0; definition && i < definition->entryCount; i++)
    {
        const SoundDefEntry &e = definition->entries[i];
        if (e.type == SOUNDDEF_ENTRY_DONTPLAY)
            continue;
        // One entry of another type makes the whole length unknown, whatever earlier entries have
        // given. Entries that play nothing were skipped above and do not matter.
        if (e.type != SOUNDDEF_ENTRY_BANKSAMPLE)
        {
            *length = -1;
            return KWAV_OK;
        }
        uint32_t ms = eventBankSampleLengthMs(e);
        if ((int64_t)ms > (int64_t)*length)
            *length = (int)ms;
    }
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getPositionMs(unsigned int *position)
{
    return eventPositionMs(mEvent, position);
}

KWAV_RESULT EventImplSimple::getNumChannelsPlaying(unsigned int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = 0;
    if (!mSound)
        return KWAV_OK;
    // The function returns KWAV_OK for each sound, so the walk covers all the copies and its
    // result need not be checked.
    forSoundAndCopies(mSound, [count](EventSound *x) {
        if (x->m_channel)
            (*count)++;
        return KWAV_OK;
    });
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getAudibility(float *audibility)
{
    if (!audibility)
        return KWAV_ERR_BAD_ARGUMENT;
    *audibility = 0;
    ChannelGroup *group = mEvent ? mEvent->getChannelGroupInternal() : nullptr;
    if (group)
        return eventGroupAudibility(group, audibility);
    /* Without a group of its own the event's channels play in its
     * category's group, beside other events': only its own count. */
    if (!mSound)
        return KWAV_OK;
    // The audibilities add up: two copies at 0.3 and 0.5 give 0.8. A channel that cannot answer
    // adds nothing and does not end the walk.
    return forSoundAndCopies(mSound, [audibility](EventSound *x) {
        float a = 0;
        if (x->m_channel && x->m_channel->getAudibility(&a) == KWAV_OK)
            *audibility += a;
        return KWAV_OK;
    });
}

KWAV_RESULT EventImplSimple::moveChannelsToEventGroup()
{
    ChannelGroup *group = mEvent ? mEvent->getChannelGroupInternal() : nullptr;
    if (!group || !mSound)
        return KWAV_OK;
    // A channel that is gone passes as success, so the copies behind it are still moved. Another
    // failure ends the walk and leaves the later copies in their former group.
    return forSoundAndCopies(mSound, [group](EventSound *x) {
        KWAV_RESULT result = x->m_channel ? x->m_channel->setChannelGroup(group) : KWAV_OK;
        return eventChannelGone(result) ? KWAV_OK : result;
    });
}

KWAV_RESULT EventImplSimple::getDesignVolume(float *volume)
{
    if (!volume)
        return KWAV_ERR_BAD_ARGUMENT;
    *volume = mSound && mSound->m_def ? mSound->m_def->m_volume : 1.0f;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::resetForStart()
{
    if (!mSound)
        return KWAV_OK;
    // A timer at zero lets spawnOneShot trigger on the first update without waiting for an
    // interval. Resetting the total restores the full number of copies allowed.
    mSound->m_spawntime = 0;
    mSound->m_totalspawns = 0;
    mSound->m_timeoffset = 0;
    // TRIGGERED has to go as well: left set, it would keep a one-shot without an interval from
    // spawning and any other sound from being restarted.
    mSound->m_flags &= ~(uint32_t)(EVENTSOUND_IN_USE | EVENTSOUND_STARTED | EVENTSOUND_PLAYED | EVENTSOUND_TRIGGERED);
    mSound->m_flags |= EVENTSOUND_FIRST_PLAY;
    SoundDefProperties *p = mSound->getProperties();
    // A sequential sound whose play mode code has its lowest bit clear begins its sequence again
    // on each start. With the bit set, the position carries over from the previous run.
    if (p && p->getPlayModeKind() == SOUNDDEF_PLAY_SEQUENTIAL && !(p->getPlayModeCode() & 1))
        mSound->m_playstate.position = -1;
    return KWAV_OK;
}

// An event of this kind has no parameters, so each lookup fails. The out pointer is cleared first,
// so a caller that ignores the error does not go on with an old pointer.
KWAV_RESULT EventImplSimple::getParameter(const char *, KWAV_EVENTPARAMETER **parameter)
{
    if (parameter)
        *parameter = nullptr;
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::getParameterByIndex(int, KWAV_EVENTPARAMETER **parameter)
{
    if (parameter)
        *parameter = nullptr;
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::findParameterByDef(EventParameterDef *, EventParameterI **parameter)
{
    if (parameter)
        *parameter = nullptr;
    return KWAV_ERR_INCONSISTENT;
}

KWAV_RESULT EventImplSimple::getNumParameters(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = 0;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getProperty(const char *, void *)
{
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::getPropertyByIndex(int, void *)
{
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::getNumProperties(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = 0;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getPropertyInfo(int *, char **, unsigned int *)
{
    return KWAV_ERR_BAD_ARGUMENT;
}

/* The state bits of one sound's channel and low-level sound; true once a
 * channel was found playing. */
KWAV_RESULT EventImplSimple::getState(unsigned int *state)
{
    if (!state)
        return KWAV_ERR_BAD_ARGUMENT;
    bool playing = false;
    return mSound ? eventSoundGetState(mSound, state, &playing) : KWAV_OK;
}

bool EventImplSimple::holdsNoSound() const
{
    return !mSound || eventSoundHoldsNothing(mSound);
}

KWAV_RESULT EventImplSimple::getEndsByItself(unsigned int *result)
{
    // The answer rests on the flag that bindSoundDefs derives from the sound's definition, so it
    // is meaningful once that binding has been done.
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = mEvent && (mEvent->getFlags() & KWAV_EVENTFLAG_ONESHOT) ? 1 : 0;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getParameterInstance(int, EventParameterI **parameter)
{
    if (parameter)
        *parameter = nullptr;
    return KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventImplSimple::createInstance(EventI *instance, EventMemPool *pool)
{
    if (!instance || !instance->getEventImpl())
        return KWAV_ERR_BAD_ARGUMENT;
    // The cast is unchecked: the caller must pass an instance whose implementation is also an
    // EventImplSimple.
    EventImplSimple *target = static_cast<EventImplSimple *>(instance->getEventImpl());
    target->mFlags = mFlags;
    if (!mSound)
        return KWAV_OK;
    EventSound *sound = nullptr;
    // The new sound is created on the template's definition record instead of a copy of it, so
    // both read the same settings.
    KWAV_RESULT result = EventSound::create(pool, mSound->m_def, &sound);
    if (result != KWAV_OK)
        return result;
    eventSoundStartSequence(sound);
    sound->m_flags = mSound->m_flags;
    sound->m_layer = nullptr;
    sound->m_event = instance;
    // Stored before the copies are created. If that step fails, the instance already owns the
    // sound and releaseContents can release it.
    target->mSound = sound;
    if (sound->isOneShot())
        return sound->createSpawnedSounds(pool);
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::reinitInstance(EventI *instance)
{
    if (!instance || !instance->getEventImpl())
        return KWAV_ERR_BAD_ARGUMENT;
    EventImplSimple *target = static_cast<EventImplSimple *>(instance->getEventImpl());
    target->mFlags = mFlags;
    EventSound *sound = target->mSound;
    if (!sound || !mSound)
        return KWAV_OK;
    /* A pooled instance plays for whichever template holds it: its sound
     * and copies take that template's record without counting it. */
    forSoundAndCopies(sound, [this, instance](EventSound *x) {
        x->m_def = mSound->m_def;
        x->m_event = instance;
        x->m_layer = nullptr;
        // The root takes over all the template's flags. A copy gets the one-shot flag and the
        // template's chained flag and nothing else, so marks such as in use or just started do not
        // survive from the previous use.
        x->m_flags = x == x->getRoot() ? mSound->m_flags
                                         : (EVENTSOUND_ONESHOT | (mSound->m_flags & EVENTSOUND_CHAINED));
        return KWAV_OK;
    });
    // The sequence and the shuffle order come after the walk above, because they have to be set up
    // with the new definition in place. initShuffleOrder runs before shuffleOrder, and its failure
    // ends the call.
    eventSoundStartSequence(sound);
    KWAV_RESULT result = sound->initShuffleOrder();
    if (result != KWAV_OK)
        return result;
    sound->shuffleOrder();
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::resetParameters()
{
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::load(File *file, unsigned int version)
{
    if (!file || !mEvent)
        return KWAV_ERR_BAD_ARGUMENT;
    // The flags come ahead of the sound's data in the file, so they must be read before
    // sound->read.
    KWAV_RESULT result = file->readU32(&mFlags);
    if (result != KWAV_OK)
        return result;
    /* Kept in the template record, for binding after the whole project is
     * read (instances, which have their own implementation, never load). */
    if (EventParentData *record = mEvent->getTemplateData())
        record->bodyVersion = version;
    EventProjectI *project = nullptr;
    mEvent->getProject(&project);
    EventMemPool *pool = project ? project->getMemPool() : nullptr;
    void *memory = poolAllocTyped(pool, sizeof(EventSoundDef), EVENTDATA_SOUNDDEF, SOURCE, __LINE__);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    // The pool returns raw memory, so the record is constructed in place. It is given back through
    // release with the same pool and not with delete.
    EventSoundDef *def = new (memory) EventSoundDef();
    EventSound *sound = nullptr;
    if ((result = EventSound::create(pool, def, &sound)) != KWAV_OK)
    {
        // No sound exists to hold the record in this case, so it is released directly.
        def->release(pool);
        return result;
    }
    // This counts the one sound each instance needs. The copies are added in bindSoundDefs, once
    // the definition tells how many there are.
    mEvent->setInstanceMemorySize(mEvent->getInstanceMemorySize() +
                                  (uint32_t)SimpleMemPool::roundUpSize(sizeof(EventSound)));
    sound->m_event = mEvent;
    if ((result = sound->read(file, version)) != KWAV_OK)
    {
        // From here on the sound holds the definition: releasing it with true drops that reference
        // too, so def needs no release of its own.
        sound->release(pool, true);
        return result;
    }
    // Set after a complete read, so a failed load leaves mSound null and no half-read sound
    // behind.
    mSound = sound;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::bindSoundDefs(unsigned int version)
{
    if (!mSound || !mSound->m_def || !mEvent)
        return KWAV_ERR_INCONSISTENT;
    EventProjectI *project = nullptr;
    KWAV_RESULT result = mEvent->getProject(&project);
    if (result != KWAV_OK)
        return result;
    if ((result = project->bindSoundDef(version, mSound)) != KWAV_OK)
        return result;
    // Marked after the project has succeeded, so collectSoundBanks can try the binding again if it
    // failed.
    mSound->m_def->m_bound = true;
    SoundDefProperties *p = mSound->getProperties();
    // Each instance of a one-shot also needs room for its copies: with a rounded size of 256 and a
    // limit of 4 this adds 1024. Without a limit one copy is counted, matching the minimum in
    // spawnOneShot.
    if (mSound->isOneShot())
        mEvent->setInstanceMemorySize(mEvent->getInstanceMemorySize() +
                                      (uint32_t)SimpleMemPool::roundUpSize(sizeof(EventSound)) *
                                          (uint32_t)(p && p->maxSpawned > 0 ? p->maxSpawned : 1));
    uint32_t flags = mEvent->getFlags();
    // The flag is set or cleared to match the definition, so an earlier value does not persist.
    // finishUpdate relies on it to stop an event that has played out.
    mEvent->setFlags(mSound->endsByItself() ? flags | KWAV_EVENTFLAG_ONESHOT : flags & ~(uint32_t)KWAV_EVENTFLAG_ONESHOT);
    return KWAV_OK;
}

// Starts and stops need no bookkeeping here, because update learns the state by asking the
// channel.
KWAV_RESULT EventImplSimple::onSoundStart(EventSound *)
{
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::onSoundStop(EventSound *)
{
    return KWAV_OK;
}

// There is one sound, so the argument is ignored and the answer holds for the whole event. The
// other queries below that take a sound work the same way.
KWAV_RESULT EventImplSimple::getSoundLayerFlag(EventSound *, bool *software)
{
    if (!software)
        return KWAV_ERR_BAD_ARGUMENT;
    *software = isSoftware();
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getSoundPriority(EventSound *, int *priority)
{
    if (!priority)
        return KWAV_ERR_BAD_ARGUMENT;
    *priority = mEvent ? mEvent->getPriority() : 128;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::getSoundChannelGroup(EventSound *, ChannelGroup **group)
{
    if (!group)
        return KWAV_ERR_BAD_ARGUMENT;
    *group = mEvent ? mEvent->getChannelGroupInternal() : nullptr;
    return KWAV_OK;
}

// This implementation has no envelopes, so the answer is false for any sound, as it is for speaker
// levels below.
KWAV_RESULT EventImplSimple::hasPanEnvelope(EventSound *, bool *result)
{
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = false;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::hasSpeakerLevelEnvelope(EventSound *, bool *result)
{
    if (!result)
        return KWAV_ERR_BAD_ARGUMENT;
    *result = false;
    return KWAV_OK;
}

// Both indices are ignored, as there is just one sound to find. Before one is loaded the result is
// null together with KWAV_OK, so the caller has to test the pointer.
KWAV_RESULT EventImplSimple::findSound(int, int, EventSound **sound)
{
    if (!sound)
        return KWAV_ERR_BAD_ARGUMENT;
    *sound = mSound;
    return KWAV_OK;
}

KWAV_RESULT EventImplSimple::refreshSounds()
{
    if (!mSound)
        return KWAV_OK;
    mSound->markRechain();
    return mSound->rechainAll();
}

KWAV_RESULT EventImplSimple::notifyLayerSoundStopped(EventSound *sound, EventSound *previous)
{
    if (sound)
        sound->replacePrevious(sound, previous);
    return KWAV_OK;
}

// Without a sound or an event there is nothing to set, and that counts as success. The other apply
// methods below follow the same rule and pass the event's current values on at once.
KWAV_RESULT EventImplSimple::applyMode()
{
    return mSound && mEvent ? mSound->setChannelMode(mEvent->mMode) : KWAV_OK;
}

KWAV_RESULT EventImplSimple::apply3DMinMaxDistance()
{
    return mSound && mEvent ? mSound->set3DMinMaxDistance(mEvent->shape().minDistance, mEvent->shape().maxDistance) : KWAV_OK;
}

KWAV_RESULT EventImplSimple::setProperty(const char *, void *)
{
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::setPropertyByIndex(int, void *)
{
    return KWAV_ERR_NO_SUCH_ITEM;
}

KWAV_RESULT EventImplSimple::set3DAttributes()
{
    if (!mSound || !mEvent)
        return KWAV_OK;
    const EventPlacement &at = mEvent->placement();
    return mSound->set3DAttributes(&at.position, &at.velocity, &at.orientation);
}

KWAV_RESULT EventImplSimple::setReverbProperties()
{
    if (!mSound || !mEvent)
        return KWAV_OK;
    const EventShape &form = mEvent->shape();
    // The channel properties take hundredths of a decibel, so -6 dB becomes -600.
    int wet = decibelsToMillibels(form.reverbWetLevel), dry = decibelsToMillibels(form.reverbDryLevel);
    void *tap = nullptr;
    ChannelGroup *group = mEvent->getChannelGroupInternal();
    if (group && (mEvent->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP) &&
        (mEvent->getDefinitionFlags() & KWAV_EVENTDEF_EFFECTS_AFFECT_REVERB))
    {
        DSP *head = nullptr;
        if (group->getDSPHead(&head) == KWAV_OK)
            tap = head;
    }
    // Without records each channel gets the event's wet and dry levels directly. With records,
    // those levels and the tap are handed on together with them.
    KWAV_REVERB_CHANNELPROPERTIES *records = mEvent->reverbSends();
    return forSoundAndCopies(mSound, [&](EventSound *x) -> KWAV_RESULT {
        if (!x->m_channel)
            return KWAV_OK;
        if (!records)
        {
            // The channel's properties are read first so that the fields not set below keep their
            // values. If the read fails, the zeros set here stand in for them.
            KWAV_REVERB_CHANNELPROPERTIES p = { 0, 0, 0, nullptr };
            x->m_channel->getReverbProperties(&p);
            p.Room = wet;
            p.Direct = dry;
            // The four bits are added to those already set: 0x01 becomes 0xF1.
            p.Flags |= 0xF0;
            KWAV_RESULT r = x->m_channel->setReverbProperties(&p);
            // A result that reverbSendAccepted turns down ends the walk, and the copies behind
            // this one keep their former settings.
            return reverbSendAccepted(r) ? KWAV_OK : r;
        }
        return sendReverbRecords(x->m_channel, records, dry, wet, tap);
    });
}

KWAV_RESULT EventImplSimple::accept(EventDataVisitor *visitor)
{
    return visitor ? visitor->traverseEventImplSimple(this) : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT EventImplSimple::getSoundTimeOffset(EventSound *, float *offset)
{
    if (!offset)
        return KWAV_ERR_BAD_ARGUMENT;
    *offset = mEvent ? mEvent->getTimeOffset() : 0;
    return KWAV_OK;
}

// Sets the cone on the sound at once. The other way is the reapply flag, which makes the next
// update send it to the channels.
KWAV_RESULT EventImplSimple::apply3DConeSettings()
{
    return mSound && mEvent ? mSound->set3DConeSettings(mEvent->shape().coneInsideAngle, mEvent->shape().coneOutsideAngle,
                                                         mEvent->shape().coneOutsideVolume)
                            : KWAV_OK;
}

KWAV_RESULT EventImplSimple::apply3DDopplerLevel()
{
    return mSound && mEvent ? mSound->set3DDopplerLevel(mEvent->shape().dopplerScale) : KWAV_OK;
}

KWAV_RESULT EventImplSimple::applyReverbWetLevel()
{
    return mSound && mEvent ? mSound->setReverbWetLevel(mEvent->shape().reverbWetLevel) : KWAV_OK;
}

KWAV_RESULT EventImplSimple::applyReverbDryLevel()
{
    return mSound && mEvent ? mSound->setReverbDryLevel(mEvent->shape().reverbDryLevel) : KWAV_OK;
}

KWAV_RESULT EventImplSimple::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // An event with an instance pool leaves the size of this object out. The sound's own memory is
    // counted in both cases.
    if (!mEvent || !mEvent->getInstancePool())
        MemoryTracker::add(tracker, true, EVENT_MEMTYPE_IMPL_SIMPLE, sizeof(*this));
    return mSound ? mSound->getMemoryUsed(tracker) : KWAV_OK;
}

} // namespace KWAV
