/* The project-level steps of the passes: the project's children, the bank
 * suffixes and file names, the directory of the project file; see
 * kwav_eventdatavisitor.h. */
#include "kwav_eventdatavisitor.h"

#include "kwav_eventgroupi.h"
#include "kwav_eventprojecti.h"
#include "kwav_eventsystemi.h"
#include "kwav_loadinfo.h"

#include <string.h>

namespace KWAV
{

// Walks a project by visiting the project itself and then each of its top-level groups, stopping
// at the first error. The fix-up visitor works out the directory of the project file once, in its
// constructor, and its project visit builds the bank lists of the top-level groups before the walk
// enters them. The sound bank visits of both visitors here do nothing and succeed.
KWAV_RESULT EventDataVisitor::traverseProject(EventProjectI *project)
{
    KWAV_RESULT result = visitProject(project);
    LinkedListNode *head = project->getGroupHead();
    for (LinkedListNode *n = head->getNext(); result == KWAV_OK && n != head; n = n->getNext())
        result = traverseGroup(EventGroupI::fromNode(n));
    return result;
}

KWAV_RESULT RepositoryLookupVisitor::visitSoundBank(SoundBank *)
{
    return KWAV_OK;
}

PostLoadFixupVisitor::PostLoadFixupVisitor(const char *fileName, const KWAV_EVENT_LOADINFO *info)
    : mHasDirectory(false)
{
    memset(mDirectory, 0, sizeof(mDirectory));
    if (!fileName || loadInfoU32(info, LOADINFO_MEMORYLENGTH))
        return;
    size_t length = strlen(fileName);
    size_t p = length;
    // For "data/a.bin" p falls from 10 to 5, where the character before it is the slash. Without a
    // separator, or with one only at the very start, p ends at 1 and no directory is recorded.
    while (p > 1 && fileName[p - 1] != '/' && fileName[p - 1] != '\\')
        p--;
    if (p <= 1)
        return;
    /* p - 1 is the separator: the directory is the first p characters. */
    const char *media = gEventSystem ? gEventSystem->mMediaPath : nullptr;
    size_t mediaLength = media ? strlen(media) : 0;
    // The comparison leaves a byte for the terminator, which the memset has already put there. A
    // path that does not fit leaves mHasDirectory false.
    if (mediaLength + p >= sizeof(mDirectory))
        return;
    // The two parts are joined as they are, so the media path has to bring its own trailing
    // separator.
    if (media)
        memcpy(mDirectory, media, mediaLength);
    memcpy(mDirectory + mediaLength, fileName, p);
    mHasDirectory = true;
}

KWAV_RESULT PostLoadFixupVisitor::visitProject(EventProjectI *project)
{
    LinkedListNode *head = project->getGroupHead();
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        KWAV_RESULT result = EventGroupI::fromNode(n)->buildBankList();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT PostLoadFixupVisitor::visitSoundBank(SoundBank *)
{
    return KWAV_OK;
}

} // namespace KWAV
