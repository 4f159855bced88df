/* What event groups ask of sample banks: whether a bank is held in memory,
 * loading and dropping the samples an event needs, and the load queues. The
 * sample-bank module answers these; until it is linked in they report that
 * nothing is queued and that loading is not built. */
#ifndef KWAV_GROUPBANKS_H
#define KWAV_GROUPBANKS_H

#include "kwav_errors.h"

namespace KWAV
{

class EventGroupI;
class EventI;
class SoundBank;

bool groupBankIsLoadedIntoMemory(SoundBank *bank);
KWAV_RESULT groupBankLoadSamples(SoundBank *bank, unsigned int mode, EventI *eventTemplate, EventGroupI *group);
KWAV_RESULT groupBankUnloadSamples(SoundBank *bank, EventI *eventTemplate);
/* True while a queued or running load refers to one of the banks. */
bool groupBanksQueued(SoundBank **banks, int count);
void groupBanksWaitForQueuedLoads(SoundBank **banks, int count);

} // namespace KWAV

#endif
