/* The project side of the data model's releases; see kwav_projectaccess.h. */
#include "kwav_projectaccess.h"

#include "kwav_eventprojecti.h"
#include "kwav_simplemempool.h"

namespace KWAV
{

EventMemPool *projectSoundDefPool(EventProjectI *)
{
    return nullptr;
}

EventMemPool *projectMemPool(EventProjectI *)
{
    return nullptr;
}

void projectAddGroup(EventProjectI *)
{
}

EventProject *projectToPublic(EventProjectI *)
{
    return nullptr;
}

void projectFreeString(EventProjectI *, EventMemPool *pool, char *text, const char *file, int line)
{
    poolFree(pool, text, file, line);
}

} // namespace KWAV
