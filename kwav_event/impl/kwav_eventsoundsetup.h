/* Steps that simple and complex events take alike for their sounds: where a
 * new instance's sound starts its sequence, and the template's table of the
 * sample banks its sounds use (with the stream instances and subsounds of
 * each). */
#ifndef KWAV_EVENTSOUNDSETUP_H
#define KWAV_EVENTSOUNDSETUP_H

#include "system/kwav_eventarray.h"
#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventI;
class EventSound;
class SoundBank;
class SoundDef;
struct EventParentData;

/* The sequential position a per-instance sound starts from: the
 * definition's current one when positions are kept across starts. */
void eventSoundStartSequence(EventSound *sound);

/* ORs the state bits of a sound (a one-shot: of its copies, up to the first
 * that plays) into state; playing tells whether a channel of it plays. */
KWAV_RESULT eventSoundGetState(EventSound *sound, unsigned int *state, bool *playing);

/* Opens, for every streamed bank of the template not yet opened for this
 * instance, the stream instances the template's counts ask for. */
KWAV_RESULT eventCreateStreamInstances(EventI *event, unsigned int streamFlags);

/* A template's stream-instance count for one bank: instances for software
 * voices in the low 16 bits, for hardware voices in the high 16. */
static const uint32_t EVENT_STREAMS_SOFTWARE_MASK = 0xFFFF;
static const uint32_t EVENT_STREAMS_HARDWARE_SHIFT = 16;

/* One bank that bank-sample entries use: the stream instances asked of it
 * (software ones in the low half, hardware ones in the high) and the
 * distinct subsounds, in entry order. */
struct EventBankUse
{
    SoundBank *bank;
    uint32_t streams;
    EventArray<uint32_t> subsounds;
};

/* Adds the banks of the definition's entries (entries without a bank, host
 * sounds by name, have none), streams asked by count; 43 when the list
 * cannot grow. */
KWAV_RESULT eventCollectBankUses(SoundDef *definition, uint32_t count, EventArray<EventBankUse> &uses);
/* Replaces the template record's bank table by the uses; 19 beyond the 32
 * banks the masks hold. */
KWAV_RESULT eventStoreBankUses(EventParentData *record, const EventArray<EventBankUse> &uses, const char *function);

} // namespace KWAV

#endif
