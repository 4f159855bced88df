/* GroupEventIndex: a group's event templates by name, so that a path lookup
 * in a group of hundreds of events costs one or two probes instead of a walk
 * over every template. The index holds only the case-folded name hash and
 * the template; the group's own list stays the truth: the index is built
 * from it on the first lookup after addEvent or a release, every hit is
 * confirmed by the template's own name comparison, and a miss walks the
 * list, so that a template appended to the list by hand or renamed since
 * the build is still found. */
#ifndef KWAV_GROUPEVENTINDEX_H
#define KWAV_GROUPEVENTINDEX_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class EventI;

class GroupEventIndex
{
public:
    GroupEventIndex() : mSlots(nullptr), mMask(0), mBuilt(false) {}
    ~GroupEventIndex() { clear(); }
    GroupEventIndex(const GroupEventIndex &) = delete;
    GroupEventIndex &operator=(const GroupEventIndex &) = delete;

    /* The first template of the list (in list order) whose name equals name
     * ignoring case, hash being EventI::nameHashNoCase(name); null when none
     * matches. */
    EventI *find(LinkedListNode *events, const char *name, uint32_t hash);
    /* The list changed: the next lookup rebuilds. */
    void invalidate() { clear(); }
    void clear();
    /* Bytes the index holds from the pool. */
    unsigned int memoryUsed() const { return mSlots ? (mMask + 1) * (unsigned int)sizeof(Slot) : 0; }

private:
    struct Slot
    {
        uint32_t hash;
        EventI *event;
    };
    bool build(LinkedListNode *events);
    EventI *walk(LinkedListNode *events, const char *name, uint32_t hash);

    Slot *mSlots;
    uint32_t mMask;
    bool mBuilt;
};

} // namespace KWAV

#endif
