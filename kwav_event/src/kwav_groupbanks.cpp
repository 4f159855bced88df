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

KWAV_RESULT projectCreateBanks(EventProjectI *, uint32_t count, const KWAV_EVENT_LOADINFO *)
{
    return count ? evNotBuilt("SoundBank::SoundBank") : KWAV_OK;
}

SoundBank *projectBankAt(EventProjectI *, uint32_t)
{
    return nullptr;
}

void bankSetRecord(SoundBank *, const BankRecord &, uint32_t)
{
}

KWAV_RESULT projectFindBank(EventProjectI *, const char *, SoundBank **bank)
{
    if (bank)
        *bank = nullptr;
    return KWAV_ERR_BAD_ARGUMENT;
}

SoundBank *bankFromNode(LinkedListNode *)
{
    return nullptr;
}

uintptr_t *bankSuffixSlot(SoundBank *, uint32_t)
{
    return nullptr;
}

KWAV_RESULT bankBuildFileNames(SoundBank *, const char *, const char *, bool)
{
    return evNotBuilt("SoundBank::buildFileNames");
}

} // namespace KWAV
