/* Sound set-up shared by the event implementations; see
 * kwav_eventsoundsetup.h. */
#include "impl/kwav_eventsoundsetup.h"

#include "banks/kwav_soundbank.h"
#include "banks/kwav_sounddef.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventsound.h"
#include "event/kwav_eventplayutil.h"
#include "kwav.hpp"

namespace KWAV
{


void eventSoundStartSequence(EventSound *sound)
{
    SoundDef *definition = sound->getSoundDef();
    SoundDefProperties *p = sound->getProperties();
    if (definition && p && p->getPlayModeKind() == SOUNDDEF_PLAY_SEQUENTIAL && (p->getPlayModeCode() & 1) &&
        !(p->getPlayModeCode() & 2))
        sound->m_playstate.position = (int16_t)definition->sequentialPosition;
}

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
            use = &uses.back();
        }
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
        if (open != KWAV_OPENSTATE_READY && open != KWAV_OPENSTATE_STREAMING)
            *state |= KWAV_EVENT_STATE_DATA_LOADING;
    }
    if (*playing)
        *state |= KWAV_EVENT_STATE_CHANNELS_ACTIVE;
    return KWAV_OK;
}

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

KWAV_RESULT eventCreateStreamInstances(EventI *event, unsigned int streamFlags)
{
    EventI *base = event && event->getTemplate() ? event->getTemplate() : event;
    if (!base)
        return KWAV_ERR_INCONSISTENT;
    SoundBank **banks = base->getSoundBanks();
    uint32_t *counts = base->getStreamInstanceCounts();
    for (uint32_t i = 0; banks && counts && i < base->getNumSoundBanks(); i++)
    {
        SoundBank *bank = banks[i];
        if (!bank || !(bank->loadFlags() & SOUNDBANK_STREAM) || event->isSoundBankLoaded((int)i))
            continue;
        uint32_t software = counts[i] & EVENT_STREAMS_SOFTWARE_MASK, other = counts[i] >> EVENT_STREAMS_HARDWARE_SHIFT;
        uint32_t otherMode = (event->getFlags() & KWAV_EVENTFLAG_SOFTWARE) ? KWAV_SOFTWARE : KWAV_HARDWARE;
        for (uint32_t k = 0; k < software + other; k++)
        {
            uint32_t mode = event->mMode | (k < software ? KWAV_SOFTWARE : otherMode);
            KWAV_RESULT result = bank->createStreamInstance(mode, streamFlags, event, event->getEventGroupI(), nullptr);
            if (result != KWAV_OK)
                return result;
        }
        event->setSoundBankLoaded((int)i, true);
    }
    return KWAV_OK;
}

} // namespace KWAV
