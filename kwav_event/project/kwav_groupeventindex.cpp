/* GroupEventIndex: see kwav_groupeventindex.h. An open table with linear
 * probing and no deletions: templates go in in list order, so that of two
 * templates with the same name the earlier one sits earlier on the probe
 * chain and a lookup finds the one the list walk would find. */
#include "project/kwav_groupeventindex.h"

#include "event/kwav_eventi.h"
#include "project/kwav_namecompare.h"

#include <string.h>

namespace KWAV
{

void GroupEventIndex::clear()
{
    if (mSlots)
        evFree(mSlots, KWAV_HERE);
    mSlots = nullptr;
    mMask = 0;
    mBuilt = false;
}

bool GroupEventIndex::build(LinkedListNode *events)
{
    clear();
    uint32_t count = 0;
    for (LinkedListNode *n = events->getNext(); n != events; n = n->getNext())
        count++;
    /* At most half full, so that a probe chain stays short. */
    uint32_t capacity = 8;
    while (capacity < count * 2 && capacity < 0x40000000u)
        capacity <<= 1;
    mSlots = (Slot *)evCalloc(capacity * (unsigned int)sizeof(Slot), KWAV_HERE);
    if (!mSlots)
        return false;
    mMask = capacity - 1;
    for (LinkedListNode *n = events->getNext(); n != events; n = n->getNext())
    {
        EventI *t = static_cast<EventI *>(n);
        const char *name = t->getName();
        if (!name)
            continue;
        uint32_t hash = EventI::nameHashNoCase(name);
        uint32_t i = hash & mMask;
        while (mSlots[i].event)
            i = (i + 1) & mMask;
        mSlots[i].hash = hash;
        mSlots[i].event = t;
    }
    mBuilt = true;
    return true;
}

EventI *GroupEventIndex::walk(LinkedListNode *events, const char *name, uint32_t hash)
{
    for (LinkedListNode *n = events->getNext(); n != events; n = n->getNext())
    {
        EventI *t = static_cast<EventI *>(n);
        if (t->matchesName(name, hash))
            return t;
    }
    return nullptr;
}

EventI *GroupEventIndex::find(LinkedListNode *events, const char *name, size_t length, uint32_t hash)
{
    /* Without memory for the table the walk still answers. */
    if (!mBuilt && !build(events))
        return walk(events, name, hash);
    for (uint32_t i = hash & mMask; mSlots[i].event; i = (i + 1) & mMask)
    {
        if (mSlots[i].hash != hash)
            continue;
        /* The same bytes are the usual hit. */
        EventI *t = mSlots[i].event;
        const char *own = t->getName();
        if (own && (!strcmp(own, name) || nameEqualsNoCase(own, name, length)))
            return t;
    }
    return walk(events, name, hash);
}

} // namespace KWAV
