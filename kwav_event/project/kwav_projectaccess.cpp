/* The project side of the data model's releases; see kwav_projectaccess.h. */
#include "project/kwav_projectaccess.h"

#include "project/kwav_eventprojecti.h"
#include "system/kwav_simplemempool.h"

namespace KWAV
{

EventMemPool *projectSoundDefPool(EventProjectI *project)
{
    return project ? project->mDataPool : nullptr;
}

EventMemPool *projectMemPool(EventProjectI *project)
{
    return project ? project->getMemPool() : nullptr;
}

void projectAddGroup(EventProjectI *project)
{
    if (project)
        project->mGroupCount++;
}

EventProject *projectToPublic(EventProjectI *project)
{
    return project;
}

/* Names that live in the file's string table are never freed one by one. */
void projectFreeString(EventProjectI *project, EventMemPool *pool, char *text, const char *file, int line)
{
    if (!text || (project && project->getStrings()->isTableMode()))
        return;
    poolFree(pool, text, file, line);
}

} // namespace KWAV
