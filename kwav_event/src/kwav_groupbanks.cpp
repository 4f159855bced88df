/* The sample-bank side of event groups before the bank loader is linked
 * in; see kwav_groupbanks.h. */
#include "kwav_groupbanks.h"

#include "kwav_eventbase.h"

namespace KWAV
{

bool groupBankIsLoadedIntoMemory(SoundBank *)
{
    return false;
}

KWAV_RESULT groupBankLoadSamples(SoundBank *, unsigned int, EventI *, EventGroupI *)
{
    return evNotBuilt("SoundBank::loadGroupSamples");
}

KWAV_RESULT groupBankUnloadSamples(SoundBank *, EventI *)
{
    return evNotBuilt("SoundBank::unloadGroupSamples");
}

bool groupBanksQueued(SoundBank **, int)
{
    return false;
}

void groupBanksWaitForQueuedLoads(SoundBank **, int)
{
}

} // namespace KWAV
