/* GroupEventIndex: a group's event templates by name, so that a path lookup
 * in a group of hundreds of events costs one or two probes instead of a walk
 * over every template. The index holds only the case-folded name hash and
 * the template; the group's own list stays the truth: the index is built
 * from it on the first lookup after addEvent or a release, every hit is
 * confirmed by comparing the template's name now, and a miss walks the
 * list with the template's own comparison, so that a template appended to
 * the list by hand or renamed since the build is still found. */
#ifndef KWAV_GROUPEVENTINDEX_H
#define KWAV_GROUPEVENTINDEX_H

#include "system/kwav_eventbase.h"

#include <stddef.h>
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

    /* EventI::nameHashNoCase taken a character at a time, so that a path
     * walk hashes the event's name as it looks for its segments: FNV-1a over
     * the bytes with A-Z folded to a-z. */
    static const uint32_t HASH_START = 2166136261u;
    static uint32_t hashStep(uint32_t hash, unsigned char c)
    {
        uint32_t folded = c | (uint32_t)((unsigned)(c - 'A') < 26u) << 5;
        return (hash ^ folded) * 16777619u;
    }

    /* The first template of the list (in list order) whose name equals name
     * (length bytes, NUL-ended) ignoring case, hash being
     * EventI::nameHashNoCase(name); null when none matches. */
    EventI *find(LinkedListNode *events, const char *name, size_t length, uint32_t hash);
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
