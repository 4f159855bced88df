/* The sample-bank side of groups, projects and the body reader; see
 * kwav_groupbanks.h. */
#include "banks/kwav_groupbanks.h"

#include "system/kwav_eventbase.h"
#include "project/kwav_eventprojecti.h"
#include "load/kwav_loadinfo.h"
#include "banks/kwav_soundbank.h"

#include <new>
#include <string.h>

namespace KWAV
{

// A null bank counts as not held in memory, so callers may pass an empty slot of a bank table.
bool groupBankIsLoadedIntoMemory(SoundBank *bank)
{
    return bank && bank->isLoadedIntoMemory();
}

// With a template its own subsound list and its own group are used; the group argument decides
// only when the template is null. The bank itself must not be null.
KWAV_RESULT groupBankLoadSamples(SoundBank *bank, unsigned int mode, EventI *eventTemplate, EventGroupI *group)
{
    return bank->loadGroupSamples(mode, eventTemplate, group, nullptr, nullptr);
}

// The references go first because the unload releases just the subsounds whose count is 0. A
// subsound shared by two events goes from 2 to 1 here and stays resident.
KWAV_RESULT groupBankUnloadSamples(SoundBank *bank, EventI *eventTemplate)
{
    KWAV_RESULT result = bank->adjustRefcnt(eventTemplate, -1);
    return result == KWAV_OK ? bank->unloadGroupSamples(eventTemplate, true) : result;
}

bool groupBanksQueued(SoundBank **banks, int count)
{
    return count > 0 && SoundBank::isQueued(banks, count, false);
}

void groupBanksWaitForQueuedLoads(SoundBank **banks, int count)
{
    if (count > 0)
        SoundBank::waitForQueuedLoads(banks, count);
}

KWAV_RESULT projectCreateBanks(EventProjectI *project, uint32_t count, const KWAV_EVENT_LOADINFO *info)
{
    if (!count)
        return KWAV_OK;
    // The product is taken in 64 bits: wrapped to 32 it would give a small block, and the loop
    // below would construct banks past its end.
    uint64_t bytes = (uint64_t)count * sizeof(SoundBank);
    void *block = bytes <= 0xFFFFFFFFu ? evAlloc((unsigned int)bytes, KWAV_HERE) : nullptr;
    if (!block)
        return KWAV_ERR_OUT_OF_MEMORY;
    // The project gets the block before the first bank is built, so a failed key copy below still
    // leaves it holding the banks made so far.
    project->mBankBlock = block;
    project->mBankBlockSize = (uint32_t)bytes;
    SoundBank *banks = (SoundBank *)block;
    const char *key = nullptr;
    loadInfoField(info, LOADINFO_BANKKEY, &key, (int)sizeof(key));
    for (uint32_t i = 0; i < count; i++)
    {
        SoundBank *bank = new (&banks[i]) SoundBank();
        bank->mProject = project;
        // Inserting before the head appends to the ring, which keeps list order equal to array
        // order; projectBankAt counts on that.
        bank->addBefore(project->getSoundBankHead());
        if (key)
        {
            // Each bank needs its own copy, since SoundBank::release frees mKey per bank.
            bank->mKey = evStrDup(key, KWAV_HERE);
            if (!bank->mKey)
                return KWAV_ERR_OUT_OF_MEMORY;
        }
    }
    return KWAV_OK;
}

// Walks the ring from the head and gives null for an index past the end, which bankSetRecord
// accepts.
SoundBank *projectBankAt(EventProjectI *project, uint32_t index)
{
    LinkedListNode *head = project->getSoundBankHead();
    uint32_t i = 0;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext(), i++)
        if (i == index)
            return static_cast<SoundBank *>(n);
    return nullptr;
}

void bankSetRecord(SoundBank *bank, const BankRecord &record, uint32_t languages)
{
    if (!bank)
        return;
    bank->mFlags = record.flags;
    bank->mMaxStreams = (int32_t)record.maxStreams;
    // The pointer itself is taken, not a copy; SoundBank::release hands it back to the string
    // pool.
    bank->mName = record.name;
    for (uint32_t l = 0; l < (uint32_t)SOUNDBANK_MAX_LANGUAGES; l++)
    {
        if (l < languages)
            bank->mCheckValues[l] = record.checkValues[l];
        // With 2 languages, slots 0 and 1 get their index and all later slots BANK_NO_SUFFIX. A
        // record without suffixes leaves the constructor's setting in place.
        if (record.hasSuffixes)
            bank->mSuffixes[l].setIndex(l < languages ? record.suffixIndex[l] : BANK_NO_SUFFIX);
    }
}

KWAV_RESULT projectFindBank(EventProjectI *project, const char *name, SoundBank **bank)
{
    if (!bank)
        return KWAV_ERR_BAD_ARGUMENT;
    *bank = nullptr;
    if (!name || !project)
        return KWAV_ERR_BAD_ARGUMENT;
    LinkedListNode *head = project->getSoundBankHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        SoundBank *b = static_cast<SoundBank *>(n);
        if (b->mName && !evStrICmp(b->mName, name))
        {
            *bank = b;
            return KWAV_OK;
        }
    }
    return KWAV_ERR_BAD_ARGUMENT;
}

SoundBank *bankFromNode(LinkedListNode *node)
{
    return static_cast<SoundBank *>(node);
}

uintptr_t *bankSuffixSlot(SoundBank *bank, uint32_t language)
{
    return language < (uint32_t)SOUNDBANK_MAX_LANGUAGES ? bank->mSuffixes[language].slot() : nullptr;
}

KWAV_RESULT bankBuildFileNames(SoundBank *bank, const char *mediaPath, const char *directory, bool hasDirectory)
{
    /* Without a directory the second variant is the bare name. */
    return bank->buildFileNames(mediaPath ? mediaPath : "", directory, hasDirectory);
}

} // namespace KWAV
