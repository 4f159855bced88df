/* Themes: entry and stop segments, entry conditions. */
#include "music/kwav_musictheme.h"

#include <new>

namespace KWAV
{

// Holds a theme's data as two parallel arrays, entry segment ids and their conditions, plus a
// separate list of stop segment ids. init takes the arrays over, the lookups scan them linearly,
// and release frees them. Index i means the same entry in both parallel arrays, and mEntryCount is
// the length of both.
static const char *SOURCE = "kwav_musictheme";

KWAV_RESULT Theme::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT CoreTheme::getMemoryUsedImpl(MemoryTracker *tracker)
{
    if (mConditions)
    {
        // Only the arrays and the conditions behind valid handles are counted, not the theme
        // object itself. With 3 entries and 2 stops the ids add 12 + 8 = 20 bytes.
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mEntryCount * (unsigned int)sizeof(Condition));
        for (uint32_t i = 0; i < mEntryCount; i++)
            if (mConditions[i].isValid())
            {
                KWAV_RESULT result = mConditions[i].get()->getMemoryUsed(tracker);
                if (result != KWAV_OK)
                    return result;
            }
    }
    if (mEntries)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mEntryCount * (unsigned int)sizeof(uint32_t));
    if (mStops)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mStopCount * (unsigned int)sizeof(uint32_t));
    return KWAV_OK;
}

KWAV_RESULT CoreTheme::getEntries(uint32_t *ids, uint32_t *capacity)
{
    // The capacity is room on entry and the number written on return: with 3 entries, 8 becomes 3,
    // while 2 fails and stays 2. A null ids is accepted only for a theme without entries.
    if (!capacity || *capacity < mEntryCount || (mEntryCount && !ids))
        return KWAV_ERR_INCONSISTENT;
    for (uint32_t i = 0; i < mEntryCount; i++)
        ids[i] = mEntries[i];
    *capacity = mEntryCount;
    return KWAV_OK;
}

KWAV_RESULT CoreTheme::isStopEntry(uint32_t segmentId, bool *stop)
{
    *stop = false;
    for (uint32_t i = 0; i < mStopCount; i++)
        if (mStops[i] == segmentId)
            *stop = true;
    return KWAV_OK;
}

KWAV_RESULT CoreTheme::getEntryCondition(uint32_t segmentId, Condition *out)
{
    // If a segment is listed twice, the condition of its first entry is returned.
    for (uint32_t i = 0; i < mEntryCount; i++)
        if (mEntries[i] == segmentId)
        {
            *out = mConditions[i];
            return KWAV_OK;
        }
    return KWAV_ERR_INCONSISTENT;
}

void CoreTheme::init(uint32_t id, const ThemeFields &fields, uint32_t entryCount, uint32_t *entries,
                     Condition *conditions, uint32_t stopCount, uint32_t *stops)
{
    // Arrays held from before are overwritten, not freed, so a theme in use needs release first.
    mId = id;
    mFields = fields;
    mEntryCount = entryCount;
    mEntries = entries;
    mConditions = conditions;
    mStopCount = stopCount;
    mStops = stops;
}

Condition *CoreTheme::createConditions(uint32_t count)
{
    // Null means either a zero count or a failed allocation; the caller has to look at the count
    // to tell them apart.
    if (!count)
        return nullptr;
    void *memory = evAlloc(count * (unsigned int)sizeof(Condition), SOURCE, __LINE__);
    if (!memory)
        return nullptr;
    Condition *conditions = (Condition *)memory;
    for (uint32_t i = 0; i < count; i++)
        new (&conditions[i]) Condition();
    return conditions;
}

void CoreTheme::destroyConditions(Condition *conditions, uint32_t count)
{
    if (!conditions)
        return;
    for (uint32_t i = 0; i < count; i++)
        conditions[i].~Condition();
    evFree(conditions, SOURCE, __LINE__);
}

void CoreTheme::release()
{
    /* Emptying the handles drops the references on the conditions. */
    destroyConditions(mConditions, mEntryCount);
    if (mEntries)
        evFree(mEntries, SOURCE, __LINE__);
    if (mStops)
        evFree(mStops, SOURCE, __LINE__);
    mConditions = nullptr;
    mEntries = nullptr;
    mStops = nullptr;
    mEntryCount = mStopCount = 0;
}

} // namespace KWAV
