/* Sound set-up shared by the event implementations; see
 * kwav_eventsoundsetup.h. */
#include "impl/kwav_eventsoundsetup.h"

#include "banks/kwav_soundbank.h"
#include "banks/kwav_sounddef.h"
#include "event/kwav_eventi.h"
#include "system/kwav_eventrandom.h"
#include "system/kwav_eventsystemi.h"
#include "impl/kwav_eventsound.h"
#include "event/kwav_eventplayutil.h"
#include "kwav.hpp"
#include "kwavlo_internal.h"

namespace KWAV
{


// Seeds the sound's own play position from the one stored in its definition, so that sounds
// sharing the definition carry on from a common place. This happens only in sequential mode with
// bit 1 of the mode code set and bit 2 clear; otherwise m_playstate stays as it was.
void eventSoundStartSequence(EventSound *sound)
{
    SoundDef *definition = sound->getSoundDef();
    SoundDefProperties *p = sound->getProperties();
    if (definition && p && p->getPlayModeKind() == SOUNDDEF_PLAY_SEQUENTIAL && (p->getPlayModeCode() & 1) &&
        !(p->getPlayModeCode() & 2))
        sound->m_playstate.position = (int16_t)definition->sequentialPosition;
}

// Merges the bank-sample entries of one definition into uses, which may already hold banks from
// earlier calls, so an event's table is built by calling this for one definition after another. A
// null definition adds nothing. After an out-of-memory return, uses keeps what was merged so far.
KWAV_RESULT eventCollectBankUses(SoundDef *definition, uint32_t count, EventArray<EventBankUse> &uses)
{
    for (uint32_t i = 0; definition && i < definition->entryCount; i++)
    {
        const SoundDefEntry &e = definition->entries[i];
        if (e.type != SOUNDDEF_ENTRY_BANKSAMPLE || !e.bank.get())
            continue;
        EventBankUse *use = nullptr;
        for (EventBankUse &u : uses)
            if (u.bank == e.bank.get())
                use = &u;
        if (!use)
        {
            if (uses.push(EventBankUse{ e.bank.get(), 0, {} }) != KWAV_OK)
                return KWAV_ERR_OUT_OF_MEMORY;
            // Taken only after the push, since growing the array may move its elements.
            use = &uses.back();
        }
        // Two stream counts share one word, software in the low part and the rest above the shift.
        // Each part is added and masked separately, so an overflow in the low part can't carry
        // into the upper one. The count is added for each entry, even for a repeated bank: three
        // entries of one bank with a software count of 2 give 6.
        const uint32_t low = EVENT_STREAMS_SOFTWARE_MASK, shift = EVENT_STREAMS_HARDWARE_SHIFT;
        use->streams = (((use->streams & low) + (count & low)) & low) |
                       ((((use->streams >> shift) + (count >> shift)) & low) << shift);
        bool seen = false;
        for (uint32_t sub : use->subsounds)
            seen = seen || sub == e.subsoundIndex;
        if (!seen && use->subsounds.push(e.subsoundIndex) != KWAV_OK)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    return KWAV_OK;
}

// Replaces the record's bank tables with one zeroed block holding all the arrays. soundBanks
// points at the start of that block, so freeing it frees the other arrays too; they must never be
// freed separately. The fields are cleared first, so an empty list or an error leaves a record
// with no banks, not one with stale pointers.
KWAV_RESULT eventStoreBankUses(EventParentData *record, const EventArray<EventBankUse> &uses, const char *function)
{
    if (record->soundBanks)
        evFree(record->soundBanks, KWAV_HERE);
    record->soundBanks = nullptr;
    record->soundBankKeys = nullptr;
    record->streamInstanceCounts = nullptr;
    record->subsoundLists = nullptr;
    record->numSoundBanks = 0;
    record->soundBankBlockSize = 0;
    if (uses.empty())
        return KWAV_OK;
    /* The loaded and pending masks hold one bit per bank. */
    if (uses.size() > 32)
    {
        evLog(2, KWAV_HERE, function, "event uses %u banks, at most 32\n", (unsigned)uses.size());
        return KWAV_ERR_BAD_DATA;
    }
    // Each subsound list takes one extra word for its end mark.
    size_t n = uses.size(), lists = 0;
    for (const EventBankUse &u : uses)
        lists += u.subsounds.size() + 1;
    size_t bytes = n * sizeof(SoundBank *) + n * sizeof(uint32_t) + (n + 1) * sizeof(void *) +
                   n * sizeof(uint32_t *) + lists * sizeof(uint32_t);
    bytes += 8; /* the pointer arrays after the counts stay aligned */
    char *block = (char *)evCalloc((unsigned int)bytes, KWAV_HERE);
    if (!block)
        return KWAV_ERR_OUT_OF_MEMORY;
    char *p = block;
    record->soundBanks = (SoundBank **)p;
    p += n * sizeof(SoundBank *);
    record->streamInstanceCounts = (uint32_t *)p;
    p += n * sizeof(uint32_t);
    // The 32-bit counts may end off an 8-byte boundary. With three banks and 8-byte pointers they
    // end at 24 + 12 = 36, and the key array starts at 40. The 8 spare bytes added to the size
    // cover this gap.
    p = block + ((size_t)(p - block) + 7) / 8 * 8;
    record->soundBankKeys = (void **)p;
    p += (n + 1) * sizeof(void *);
    record->subsoundLists = (uint32_t **)p;
    p += n * sizeof(uint32_t *);
    for (size_t b = 0; b < n; b++)
    {
        record->soundBanks[b] = uses[b].bank;
        record->streamInstanceCounts[b] = uses[b].streams;
        record->soundBankKeys[b] = uses[b].bank->mKey;
        uint32_t *list = (uint32_t *)p;
        record->subsoundLists[b] = list;
        for (size_t k = 0; k < uses[b].subsounds.size(); k++)
            list[k] = uses[b].subsounds[k];
        // The lists carry no length, so readers must stop at this value; the key array ends with a
        // null in the same way.
        list[uses[b].subsounds.size()] = 0xFFFFFFFFu;
        p += (uses[b].subsounds.size() + 1) * sizeof(uint32_t);
    }
    record->soundBankKeys[n] = nullptr;
    record->numSoundBanks = (uint32_t)n;
    record->soundBankBlockSize = (uint32_t)bytes;
    return KWAV_OK;
}

/* One sound or copy: its channel playing, its low-level sound's open state. */
static KWAV_RESULT oneSoundState(EventSound *x, unsigned int *state, bool *playing)
{
    *playing = false;
    // A channel that is already gone counts as not playing; other channel errors are returned.
    if (x->m_channel)
    {
        bool p = false;
        KWAV_RESULT result = x->m_channel->isPlaying(&p);
        if (result != KWAV_OK && !eventChannelGone(result))
            return result;
        *playing = result == KWAV_OK && p;
    }
    if (x->m_sound)
    {
        KWAV_OPENSTATE open = KWAV_OPENSTATE_READY;
        bool starving = false;
        KWAV_RESULT result = x->m_sound->getOpenState(&open, nullptr, &starving);
        if (result != KWAV_OK)
        {
            *state |= KWAV_EVENT_STATE_LOAD_FAILED;
            return result;
        }
        if (starving)
            *state |= KWAV_EVENT_STATE_STARVING;
        // A stream stays in the streaming state while usable, so that counts as loaded just as
        // ready does.
        if (open != KWAV_OPENSTATE_READY && open != KWAV_OPENSTATE_STREAMING)
            *state |= KWAV_EVENT_STATE_DATA_LOADING;
    }
    if (*playing)
        *state |= KWAV_EVENT_STATE_CHANNELS_ACTIVE;
    return KWAV_OK;
}

// Bits are only ever added to *state, so the caller must clear it first. A one-shot sound is
// judged by its spawned copies alone, and the walk ends at the first playing copy or error; bits
// of later copies are then not collected.
KWAV_RESULT eventSoundGetState(EventSound *sound, unsigned int *state, bool *playing)
{
    *playing = false;
    if (!sound->isOneShot())
        return oneSoundState(sound, state, playing);
    LinkedListNode *head = sound->getSpawnedHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        KWAV_RESULT result = oneSoundState((EventSound *)n, state, playing);
        if (result != KWAV_OK || *playing)
            return result;
    }
    return KWAV_OK;
}

// For a one-shot sound only the copies are examined, and one with no copies holds nothing.
bool eventSoundHoldsNothing(EventSound *sound)
{
    if (!sound->isOneShot())
        return !sound->m_channel && !sound->m_sound;
    LinkedListNode *head = sound->getSpawnedHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
        if (((EventSound *)n)->m_channel || ((EventSound *)n)->m_sound)
            return false;
    return true;
}

KWAV_RESULT eventCreateStreamInstances(EventI *event, unsigned int streamFlags)
{
    // The bank table is read from the template when there is one, but the loaded bits, flags and
    // mode come from the event itself, so each instance opens its own streams.
    EventI *base = event && event->getTemplate() ? event->getTemplate() : event;
    if (!base)
        return KWAV_ERR_INCONSISTENT;
    /* Every hand-out asks: most events stream nothing or have their
     * streams open already, which one look at the bank table tells. */
    if (!event->hasStreamBankToOpen())
        return KWAV_OK;
    SoundBank **banks = base->getSoundBanks();
    uint32_t *counts = base->getStreamInstanceCounts();
    for (uint32_t i = 0; banks && counts && i < base->getNumSoundBanks(); i++)
    {
        SoundBank *bank = banks[i];
        if (!bank || !(bank->loadFlags() & SOUNDBANK_STREAM) || event->isSoundBankLoaded((int)i))
            continue;
        uint32_t software = counts[i] & EVENT_STREAMS_SOFTWARE_MASK, other = counts[i] >> EVENT_STREAMS_HARDWARE_SHIFT;
        uint32_t otherMode = (event->getFlags() & KWAV_EVENTFLAG_SOFTWARE) ? KWAV_SOFTWARE : KWAV_HARDWARE;
        // Software instances come first, then the others: with counts 2 and 1, k = 0 and 1 use
        // software and k = 2 uses otherMode.
        for (uint32_t k = 0; k < software + other; k++)
        {
            uint32_t mode = event->mMode | (k < software ? KWAV_SOFTWARE : otherMode);
            KWAV_RESULT result = bank->createStreamInstance(mode, streamFlags, event, event->getEventGroupI(), nullptr);
            if (result != KWAV_OK)
                return result;
        }
        // Marked only once the full count was created, so a bank that failed is not taken for open
        // on the next call.
        event->setSoundBankLoaded((int)i, true);
    }
    return KWAV_OK;
}

/* The length of a bank-sample wave: what the file stores beside it, or,
 * where it stores none (0, as files before the field have), the loaded
 * sample's own length. Banks that stream are not asked: that would read. */
uint32_t eventBankSampleLengthMs(const SoundDefEntry &e)
{
    if (e.lengthMs)
        return e.lengthMs;
    SoundBank *bank = e.bank.get();
    // A result of 0 means the length is unknown, not that the wave is empty.
    if (!bank || !bank->isLoadedIntoMemory() || !bank->mSound || e.subsoundIndex >= bank->mNumSubsounds)
        return 0;
    Sound *sample = nullptr;
    unsigned int ms = 0;
    if (bank->mSound->getSubSound((int)e.subsoundIndex, &sample) != KWAV_OK || !sample ||
        sample->getLength(&ms, KWAV_TIMEUNIT_MS) != KWAV_OK)
        return 0;
    return ms;
}


KWAV_RESULT eventPositionMs(EventI *event, unsigned int *position)
{
    if (!position || !event)
        return KWAV_ERR_BAD_ARGUMENT;
    // Play position and clock are fixed point, with whole milliseconds in the upper 32 bits.
    uint64_t ms = event->mPlayPosition >> 32;
    EventCategoryI *category = event->getEventCategoryI();
    (void)category;
    if ((event->getFlags() & KWAV_EVENTFLAG_PLAYING) && !event->isEffectivelyPaused())
    {
        uint64_t now = 0;
        KWAV_RESULT result = event->getDSPClockMs(&now);
        if (result != KWAV_OK)
            return result;
        System *system = eventLowLevelSystem();
        unsigned int lastMix = system ? kwavloLastMixTimeMs(system) : 0;
        if (lastMix == 0)
            ms = 0;
        else
        {
            unsigned int wall = 0;
            evTimeMs(&wall);
            // The comparison keeps the unsigned subtraction from wrapping when the clock has not
            // moved past the last stored value.
            uint64_t since = now > event->mLastClock ? (now - event->mLastClock) >> 32 : 0;
            // Wall time since the last mix fills in between mixer steps. The 32-bit subtraction
            // survives a timer wrap: wall 5 and lastMix 0xFFFFFFFB give 10.
            ms += since + (unsigned int)(wall - lastMix);
        }
    }
    // The offset is in seconds. It passes through a signed integer because converting a negative
    // float straight to unsigned is undefined.
    ms += (uint64_t)(int64_t)(event->getTimeOffset() * 1000.0f + 0.5f);
    *position = (unsigned int)ms;
    return KWAV_OK;
}



// Starts one free copy of a one-shot sound. KWAV_OK does not mean that something plays: *started
// is then still null if the entry was skipped, no copy was free, nothing was to play or a
// tolerated error occurred. *busy and *copyless are only ever set to true, so the caller
// initialises them.
KWAV_RESULT eventSpawnCopy(EventI *event, EventSound *s, unsigned int elapsedMs, bool *busy, EventSound **started,
                           bool *copyless)
{
    *started = nullptr;
    SoundDef *definition = s->getSoundDef();
    int pending = s->m_entryindex;
    if (definition && pending >= 0 && (uint32_t)pending < definition->entryCount)
    {
        /* A wave whose length is not stored is never skipped for it. */
        const SoundDefEntry &entry = definition->entries[pending];
        // An offset at or past the end leaves nothing to hear: a wave of 800 ms is skipped at
        // offset 800.
        if (entry.type == SOUNDDEF_ENTRY_DONTPLAY ||
            (entry.type == SOUNDDEF_ENTRY_BANKSAMPLE && entry.lengthMs &&
             (int64_t)entry.lengthMs <= (int64_t)s->m_timeoffset))
            return KWAV_OK;
    }
    EventSound *copy = nullptr;
    LinkedListNode *head = s->getSpawnedHead();
    for (LinkedListNode *n = head->getNext(); n != head && !copy; n = n->getNext())
        if (!(static_cast<EventSound *>(n)->m_flags & EVENTSOUND_IN_USE))
            copy = static_cast<EventSound *>(n);
    if (!copy)
    {
        *copyless = true;
        return KWAV_OK;
    }
    copy->m_timeoffset = s->m_timeoffset;
    *busy = true;
    bool nothing = false;
    KWAV_RESULT result = event->playSound(copy, elapsedMs, &nothing);
    if (result == KWAV_OK)
    {
        if (!nothing)
        {
            // The flag and the active count change together; the flag is what keeps the search
            // above from picking this copy again while it plays.
            copy->m_flags |= EVENTSOUND_IN_USE;
            s->m_activespawns++;
            s->m_totalspawns++;
            *started = copy;
        }
        return KWAV_OK;
    }
    // These three errors are tolerated: the trigger and spawn time are reset and KWAV_OK is
    // returned, so the event goes on. Others go to the caller.
    if (result != KWAV_ERR_NOT_YET && result != KWAV_ERR_SOUND_OPEN_FAILED && result != KWAV_ERR_NO_STREAM_INSTANCE)
        return result;
    s->m_flags &= ~(uint32_t)EVENTSOUND_TRIGGERED;
    s->m_spawntime = 0;
    if (result == KWAV_ERR_NO_STREAM_INSTANCE)
    {
        // Without a free stream, the copy's choice is kept and the offset moves on by the elapsed
        // time, so a later attempt enters the same wave where it would have been by then. Once the
        // offset reaches a stored length, the check at the top skips the wave.
        s->m_entryindex = copy->m_entryindex;
        s->m_timeoffset += (int32_t)elapsedMs;
        if (gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_FAIL_ON_NO_STREAM))
            event->setFlags(event->getFlags() | KWAV_EVENTFLAG_STOPSELF);
    }
    return KWAV_OK;
}

float eventNextSpawnInterval(const SoundDefProperties *p)
{
    int minimum = p->spawnTimeMin, maximum = p->spawnTimeMax;
    // Equal limits would make the modulo below divide by zero.
    if (minimum == maximum)
        return (float)minimum;
    // The maximum itself is never returned: limits 100 and 300 give 100 to 299. The maximum must
    // not be below the minimum.
    return (float)(minimum + (int)(eventRand() % (uint32_t)(maximum - minimum)));
}

// Adds to *sum without clearing it, so several groups can be totalled; the caller sets the
// starting value. The first failing call ends the loop and leaves a partial sum.
KWAV_RESULT eventGroupAudibility(ChannelGroup *group, float *sum)
{
    int n = 0;
    KWAV_RESULT result = group->getNumChannels(&n);
    for (int i = 0; result == KWAV_OK && i < n; i++)
    {
        Channel *channel = nullptr;
        float a = 0;
        if ((result = group->getChannel(i, &channel)) == KWAV_OK && (result = channel->getAudibility(&a)) == KWAV_OK)
            *sum += a;
    }
    return result;
}

} // namespace KWAV
