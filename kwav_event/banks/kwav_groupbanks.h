/* What event groups ask of sample banks: whether a bank is held in memory,
 * loading and dropping the samples an event needs, and the load queues. The
 * sample-bank module answers these; until it is linked in they report that
 * nothing is queued and that loading is not built. */
#ifndef KWAV_GROUPBANKS_H
#define KWAV_GROUPBANKS_H

#include "kwav_errors.h"

#include <stdint.h>

struct KWAV_EVENT_LOADINFO;

namespace KWAV
{

class EventGroupI;
class EventProjectI;
class EventI;
class SoundBank;

bool groupBankIsLoadedIntoMemory(SoundBank *bank);
KWAV_RESULT groupBankLoadSamples(SoundBank *bank, unsigned int mode, EventI *eventTemplate, EventGroupI *group);
KWAV_RESULT groupBankUnloadSamples(SoundBank *bank, EventI *eventTemplate);
/* True while a queued or running load refers to one of the banks. */
bool groupBanksQueued(SoundBank **banks, int count);
void groupBanksWaitForQueuedLoads(SoundBank **banks, int count);

/* One bank record of a project file. */
struct BankRecord
{
    uint32_t flags;
    uint32_t maxStreams;
    uint64_t checkValues[32];
    uint32_t suffixIndex[32];
    char *name; /* from the project's pool; the bank takes it over */
    bool hasSuffixes; /* files from 0x410000 name the suffixes by index */
};

/* The project's array of count banks, constructed and linked in file order,
 * each keeping a copy of the load record's bank key. */
KWAV_RESULT projectCreateBanks(EventProjectI *project, uint32_t count, const KWAV_EVENT_LOADINFO *info);
SoundBank *projectBankAt(EventProjectI *project, uint32_t index);
void bankSetRecord(SoundBank *bank, const BankRecord &record, uint32_t languages);
/* The first bank of the project whose name matches ignoring case; 37. */
KWAV_RESULT projectFindBank(EventProjectI *project, const char *name, SoundBank **bank);
/* The suffix slot of a language, for the lookup of a chunked load; a
 * language the body did not describe holds BANK_NO_SUFFIX. */
static const uint32_t BANK_NO_SUFFIX = 0xFFFFFFFFu;
uintptr_t *bankSuffixSlot(SoundBank *bank, uint32_t language);
class LinkedListNode;
SoundBank *bankFromNode(LinkedListNode *node);
KWAV_RESULT bankBuildFileNames(SoundBank *bank, const char *mediaPath, const char *directory, bool hasDirectory);

} // namespace KWAV

#endif
