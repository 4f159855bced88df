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

class ChannelGroup;
class EventI;
struct SoundDefProperties;
class EventSound;
class SoundBank;
class SoundDef;
struct EventParentData;
struct SoundDefEntry;

/* The sequential position a per-instance sound starts from: the
 * definition's current one when positions are kept across starts. */
void eventSoundStartSequence(EventSound *sound);

/* The length in ms of a bank-sample wave (0 when it is not known without
 * reading a stream). */
uint32_t eventBankSampleLengthMs(const SoundDefEntry &entry);
/* The event's play position in ms: what was played plus the time since the
 * mixer's last update, plus its time offset. */
KWAV_RESULT eventPositionMs(EventI *event, unsigned int *position);

/* Starts the next spawned copy of a one-shot sound, unless its pending
 * entry plays nothing or its offset is past the wave: *started is the copy
 * that now plays (null when none), *copyless is set when every copy is in
 * use. 54 and 21 wait for the next update; 77 starts later into the wave
 * next time (and stops the event when the system was asked to). */
KWAV_RESULT eventSpawnCopy(EventI *event, EventSound *sound, unsigned int elapsedMs, bool *busy, EventSound **started,
                           bool *copyless);
/* The next spawn interval of a definition, in ms. */
float eventNextSpawnInterval(const SoundDefProperties *properties);
/* The audibility of every channel of a group, added to *sum. */
KWAV_RESULT eventGroupAudibility(ChannelGroup *group, float *sum);

/* ORs the state bits of a sound (a one-shot: of its copies, up to the first
 * that plays) into state; playing tells whether a channel of it plays. */
KWAV_RESULT eventSoundGetState(EventSound *sound, unsigned int *state, bool *playing);
/* True when the sound (a one-shot: each of its copies) holds neither a
 * channel nor a low-level sound: eventSoundGetState then adds nothing and
 * cannot fail. */
bool eventSoundHoldsNothing(EventSound *sound);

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
