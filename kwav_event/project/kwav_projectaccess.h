/* What the data model asks of its project while it releases itself: the
 * pool that sound definitions came from, and handing a name back to the
 * project's string store (which keeps names that live in the file's string
 * table). A null project means the global memory pool. */
#ifndef KWAV_PROJECTACCESS_H
#define KWAV_PROJECTACCESS_H

namespace KWAV
{

class EventMemPool;
class EventProject;
class EventProjectI;

EventMemPool *projectSoundDefPool(EventProjectI *project);
EventMemPool *projectMemPool(EventProjectI *project);
/* Counts one more group in the project (the loader numbers all levels). */
void projectAddGroup(EventProjectI *project);
EventProject *projectToPublic(EventProjectI *project);
void projectFreeString(EventProjectI *project, EventMemPool *pool, char *text, const char *file, int line);

} // namespace KWAV

#endif
