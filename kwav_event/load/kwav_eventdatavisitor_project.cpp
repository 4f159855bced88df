/* The project-level steps of the passes: the project's children, the bank
 * suffixes and file names, the directory of the project file, and the two
 * passes that a load runs; see kwav_eventdatavisitor.h. */
#include "music/kwav_segmentrepository.h"
#include "load/kwav_eventdatavisitor.h"

#include "project/kwav_eventgroupi.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "banks/kwav_groupbanks.h"
#include "load/kwav_loadinfo.h"
#include "event/kwav_reverbdef.h"
#include "banks/kwav_sounddef.h"

#include <string.h>

namespace KWAV
{

// The order matters to the fixup pass: visitProject builds the group bank lists and selects the
// language before the banks are reached and their file names built. The loops test the result
// before each step, so after an error the remaining lists are skipped. They read the next link
// after the call, so a visit must not unlink the node it is given.
KWAV_RESULT EventDataVisitor::traverseProject(EventProjectI *project)
{
    KWAV_RESULT result = visitProject(project);
    LinkedListNode *head = project->getGroupHead();
    for (LinkedListNode *n = head->getNext(); result == KWAV_OK && n != head; n = n->getNext())
        result = traverseGroup(EventGroupI::fromNode(n));
    head = project->getSoundDefHead();
    for (LinkedListNode *n = head->getNext(); result == KWAV_OK && n != head; n = n->getNext())
        result = static_cast<SoundDef *>(n)->accept(this);
    head = project->getSoundBankHead();
    for (LinkedListNode *n = head->getNext(); result == KWAV_OK && n != head; n = n->getNext())
        result = traverseSoundBank(bankFromNode(n));
    EventSystemI *es = gEventSystem;
    // Reverb definitions hang on the event system rather than on the project, so the list may hold
    // those of other projects; only the ones this project owns are passed on. Without a system
    // there are none to visit.
    if (es)
    {
        head = &es->mReverbDefs;
        for (LinkedListNode *n = head->getNext(); result == KWAV_OK && n != head; n = n->getNext())
        {
            ReverbDef *definition = static_cast<ReverbDef *>(n);
            if (definition->getProject() == project)
                result = traverseReverbDef(definition);
        }
    }
    return result;
}

// A bank has one suffix slot for each language, and each is resolved in place from string index to
// pointer. A language for which the bank gives no slot is skipped.
KWAV_RESULT RepositoryLookupVisitor::visitSoundBank(SoundBank *bank)
{
    for (uint32_t l = 0; l < mLanguages; l++)
    {
        uintptr_t *slot = bankSuffixSlot(bank, l);
        if (!slot)
            continue;
        /* The language list names more languages than the banks describe. */
        if ((uint32_t)*slot == BANK_NO_SUFFIX)
        {
            evLog(2, KWAV_HERE, "RepositoryLookupVisitor::visitSoundBank",
                  "language %u has no suffix in the bank records\n", l);
            return KWAV_ERR_BAD_DATA;
        }
        KWAV_RESULT result = resolveSlot(mStrings, slot);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

PostLoadFixupVisitor::PostLoadFixupVisitor(const char *fileName, const KWAV_EVENT_LOADINFO *info)
    : mHasDirectory(false)
{
    // The copies below add no terminator; the zeros written here end the string.
    memset(mDirectory, 0, sizeof(mDirectory));
    // Without a name, or with a memory length given, no directory is taken from the name and
    // hasDirectory() stays false.
    if (!fileName || loadInfoU32(info, LOADINFO_MEMORYLENGTH))
        return;
    size_t length = strlen(fileName);
    size_t p = length;
    // Walks back until p stands just behind the last separator of either kind. For "a/b.x" p goes
    // from 5 down to 2, and the first two characters "a/" are the directory.
    while (p > 1 && fileName[p - 1] != '/' && fileName[p - 1] != '\\')
        p--;
    if (p <= 1)
        return;
    /* p - 1 is the separator: the directory is the first p characters. A
     * media path and directory that do not fit are not used. */
    const char *media = gEventSystem ? gEventSystem->mMediaPath : nullptr;
    size_t mediaLength = media ? strlen(media) : 0;
    // The sum may reach 511 at most, which leaves one zero byte of the 512 as terminator.
    if (mediaLength + p >= sizeof(mDirectory))
        return;
    if (media)
        memcpy(mDirectory, media, mediaLength);
    // The separator is copied along, so a file name can be appended directly. The media path is
    // joined as it stands, with no separator put between the two.
    memcpy(mDirectory + mediaLength, fileName, p);
    mHasDirectory = true;
}

// Calls buildBankList on the top-level groups only; this pass does not override visitGroup, so
// nothing here calls it for subgroups.
KWAV_RESULT PostLoadFixupVisitor::visitProject(EventProjectI *project)
{
    LinkedListNode *head = project->getGroupHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        KWAV_RESULT result = EventGroupI::fromNode(n)->buildBankList();
        if (result != KWAV_OK)
            return result;
    }
    KWAV_RESULT result = project->selectLanguage(gEventSystem ? gEventSystem->mLanguage : "", &project->mCurrentLanguage);
    /* The music's per-bank subsound lists, once its banks are final. */
    if (result == KWAV_OK && project->mHasMusicData && CoreSegmentRepository::getInstance())
        result = CoreSegmentRepository::getInstance()->buildSoundBankEntryLists();
    return result;
}

// Runs after visitProject, once the language is selected. The flag tells whether mDirectory was
// filled; when it is false the buffer is all zeros.
KWAV_RESULT PostLoadFixupVisitor::visitSoundBank(SoundBank *bank)
{
    return bankBuildFileNames(bank, gEventSystem ? gEventSystem->mMediaPath : nullptr, mDirectory, mHasDirectory);
}

/* ---- the lookups of a chunked load ---------------------------------------------- */

namespace
{

// The slot is written only on success, so after a failed lookup it still holds the index and must
// not be read as text.
class StringLookup : public Lookup<char>
{
public:
    explicit StringLookup(EventProjectI *project) : mProject(project) {}
    KWAV_RESULT lookup(uint32_t index, uintptr_t *slot) override
    {
        const char *text = nullptr;
        KWAV_RESULT result = mProject->getStrings()->lookup(index, &text);
        if (result == KWAV_OK)
            *slot = (uintptr_t)text;
        return result;
    }

private:
    EventProjectI *mProject;
};

// An index for which the project has no bank becomes KWAV_ERR_BAD_ARGUMENT here, since
// projectBankAt reports it only by a null pointer.
class BankLookup : public Lookup<SoundBank>
{
public:
    explicit BankLookup(EventProjectI *project) : mProject(project) {}
    KWAV_RESULT lookup(uint32_t index, uintptr_t *slot) override
    {
        SoundBank *bank = projectBankAt(mProject, index);
        if (!bank)
            return KWAV_ERR_BAD_ARGUMENT;
        *slot = (uintptr_t)bank;
        return KWAV_OK;
    }

private:
    EventProjectI *mProject;
};

// As with strings, a failed lookup leaves the slot alone; the envelope visit then clears that slot
// and the ones after it.
class PointLookup : public Lookup<EventEnvelopePoint>
{
public:
    explicit PointLookup(EventProjectI *project) : mProject(project) {}
    KWAV_RESULT lookup(uint32_t index, uintptr_t *slot) override
    {
        EventEnvelopePoint *point = nullptr;
        KWAV_RESULT result = mProject->getEnvelopePoints()->lookup(index, &point);
        if (result == KWAV_OK)
            *slot = (uintptr_t)point;
        return result;
    }

private:
    EventProjectI *mProject;
};

} // namespace

// Runs the same traversal either to resolve the stored indices or, with nullLookups, to overwrite
// them with null so that no index is later taken for a pointer. A null project counts as done.
KWAV_RESULT EventSystemI::runLookupPass(EventProjectI *project, bool nullLookups)
{
    if (!project)
        return KWAV_OK;
    if (nullLookups)
    {
        NullLookup<EventEnvelopePoint> points;
        NullLookup<char> strings;
        NullLookup<SoundBank> banks;
        RepositoryLookupVisitor visitor(&points, &strings, &banks, project->getNumLanguages());
        return visitor.traverseProject(project);
    }
    // The visitor keeps only pointers to these lookups, so they must live until the traversal
    // returns.
    PointLookup points(project);
    StringLookup strings(project);
    BankLookup banks(project);
    RepositoryLookupVisitor visitor(&points, &strings, &banks, project->getNumLanguages());
    return visitor.traverseProject(project);
}

// On a chunked project this must follow runLookupPass with real lookups, because the pass compares
// parameter names as text and would otherwise read an index as a pointer.
KWAV_RESULT EventSystemI::runFixupPass(EventProjectI *project, const char *name, const KWAV_EVENT_LOADINFO *info)
{
    if (!project)
        return KWAV_OK;
    PostLoadFixupVisitor visitor(name, info);
    return visitor.traverseProject(project);
}

} // namespace KWAV
