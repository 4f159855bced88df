/* The music engine's states; see kwav_musicstates.h. */
#include "music/kwav_musicstates.h"

#include "music/kwav_themerepository.h"

#include <new>
#include <string.h>

namespace KWAV
{

// Keeps the themes and cue counts of the running music and picks the segment a theme starts with.
// The primary state joins a theme stack, where each push gets its own id and can be withdrawn from
// any position, with a table of counts per cue. The secondary state holds a single theme that
// serves as its own stack id. A theme stack must be initialised before it accepts pushes; a
// capacity of 0 is allowed and makes every push return 0. findStartSegment tests a theme's entries
// against either state.
KWAV_RESULT ThemeStack::init(uint32_t capacity)
{
    mCapacity = capacity;
    mCount = 0;
    mNextStackId = 1;
    if (capacity == 0)
        return KWAV_OK;
    mEntries = (Entry *)evCalloc(capacity * (unsigned int)sizeof(Entry), KWAV_HERE);
    if (!mEntries)
    {
        // With the capacity back at 0, push refuses instead of writing through the null table.
        mCapacity = 0;
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    return KWAV_OK;
}

KWAV_RESULT ThemeStack::release()
{
    if (mEntries)
        evFree(mEntries, KWAV_HERE);
    mEntries = nullptr;
    mCapacity = 0;
    mCount = 0;
    return KWAV_OK;
}

uint32_t ThemeStack::push(uint32_t themeId)
{
    // Ids start at 1, which leaves 0 free to mean "not pushed".
    if (mCount >= mCapacity)
    {
        evLog(1, KWAV_HERE, "ThemeStack::push", "theme stack full, theme %u not pushed\n", themeId);
        return 0;
    }
    uint32_t id = mNextStackId++;
    mEntries[mCount].stackId = id;
    mEntries[mCount].themeId = themeId;
    mCount++;
    return id;
}

void ThemeStack::remove(uint32_t stackId)
{
    for (uint32_t i = 0; i < mCount; i++)
    {
        if (mEntries[i].stackId != stackId)
            continue;
        // Closes the gap and keeps the order: removing the first of three moves two entries down,
        // removing the last moves none. The ranges overlap, hence memmove. An id that is not on
        // the stack, such as 0, changes nothing.
        memmove(&mEntries[i], &mEntries[i + 1], (mCount - i - 1) * sizeof(Entry));
        mCount--;
        return;
    }
}

ThemeStack::Entry ThemeStack::top() const
{
    Entry none = {0, 0};
    return mCount ? mEntries[mCount - 1] : none;
}

KWAV_RESULT ThemeStack::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) {
        // The full capacity is counted, not the entries in use, because init allocates the whole
        // table at once.
        if (mEntries)
            MemoryTracker::add(t, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mCapacity * (unsigned int)sizeof(Entry));
        return KWAV_OK;
    });
}

KWAV_RESULT CueStateTable::release()
{
    while (!mItems.isEmpty())
    {
        // Takes the first item each time and unlinks it before freeing, so the walk never reads a
        // link from freed memory.
        CueStateItem *item = static_cast<CueStateItem *>(mItems.getNext());
        item->removeNode();
        item->~CueStateItem();
        evFree(item, KWAV_HERE);
    }
    return KWAV_OK;
}

KWAV_RESULT CueStateTable::reset()
{
    release();
    mItems.initNode();
    return KWAV_OK;
}

CueStateTable::CueStateItem *CueStateTable::find(uint32_t cueId) const
{
    // The list is circular and mItems is its head, not an item; coming back to it ends the search.
    for (LinkedListNode *n = mItems.getNext(); n != &mItems; n = n->getNext())
        if (static_cast<CueStateItem *>(n)->cueId == cueId)
            return static_cast<CueStateItem *>(n);
    return nullptr;
}

KWAV_RESULT CueStateTable::increment(uint32_t cueId)
{
    CueStateItem *item = find(cueId);
    if (!item)
    {
        void *memory = evAlloc(sizeof(CueStateItem), KWAV_HERE);
        if (!memory)
            return KWAV_ERR_OUT_OF_MEMORY;
        item = new (memory) CueStateItem(cueId);
        item->addBefore(&mItems);
    }
    item->count++;
    return KWAV_OK;
}

KWAV_RESULT CueStateTable::decrement(uint32_t cueId)
{
    // A cue that was never counted is ignored. An item that drops to 0 stays in the list, so the
    // next increment of that cue needs no allocation.
    CueStateItem *item = find(cueId);
    if (item)
        item->count--;
    return KWAV_OK;
}

int32_t CueStateTable::getCount(uint32_t cueId) const
{
    CueStateItem *item = find(cueId);
    return item ? item->count : 0;
}

KWAV_RESULT CueStateTable::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) {
        MemoryTracker::add(t, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mItems.count() * (unsigned int)sizeof(CueStateItem));
        return KWAV_OK;
    });
}

KWAV_RESULT MusicStatePrimary::init(uint32_t capacity)
{
    KWAV_RESULT result = mThemes.init(capacity);
    return result == KWAV_OK ? mCues.init() : result;
}

KWAV_RESULT MusicStatePrimary::release()
{
    mThemes.release();
    return mCues.release();
}

KWAV_RESULT MusicStatePrimary::reset()
{
    mThemes.clear();
    return mCues.reset();
}

KWAV_RESULT MusicStatePrimary::pushTheme(uint32_t themeId, uint32_t *stackId)
{
    // A full stack shows only as a stack id of 0; the result is KWAV_OK all the same.
    uint32_t id = mThemes.push(themeId);
    if (stackId)
        *stackId = id;
    return KWAV_OK;
}

KWAV_RESULT MusicStatePrimary::popTheme(uint32_t stackId)
{
    mThemes.remove(stackId);
    return KWAV_OK;
}

KWAV_RESULT MusicStatePrimary::getMemoryUsedImpl(MemoryTracker *tracker)
{
    KWAV_RESULT result = mThemes.getMemoryUsed(tracker);
    return result == KWAV_OK ? mCues.getMemoryUsed(tracker) : result;
}

KWAV_RESULT MusicStateSecondary::pushTheme(uint32_t themeId, uint32_t *stackId)
{
    mTheme = themeId;
    if (stackId)
        *stackId = themeId;
    return KWAV_OK;
}

KWAV_RESULT MusicStateSecondary::popTheme(uint32_t stackId)
{
    // Withdraws the theme only if it is still the current one: after pushes of 5 and 7, popping 5
    // changes nothing. Popping 7 leaves no theme, since 5 was overwritten and does not come back.
    if (stackId == mTheme)
        mTheme = 0;
    return KWAV_OK;
}

KWAV_RESULT findStartSegment(uint32_t themeId, MusicState *state, uint32_t *segmentId)
{
    ThemeRepository *themes = ThemeRepository::get();
    Theme *theme = themes ? themes->find(themeId) : nullptr;
    // A missing repository and an unknown theme give the same error, and segmentId is left
    // untouched.
    if (!theme)
        return KWAV_ERR_BAD_ARGUMENT;
    uint32_t entries[32];
    uint32_t count = 32;
    KWAV_RESULT result = theme->getEntries(entries, &count);
    if (result != KWAV_OK)
        return result;
    *segmentId = 0;
    for (uint32_t i = 0; i < count; i++)
    {
        Condition condition;
        result = theme->getEntryCondition(entries[i], &condition);
        if (result != KWAV_OK)
            return result;
        // An entry without a condition always holds, so it hides every entry after it; the order
        // of the entries is their priority.
        bool holds = true;
        if (condition.isValid())
        {
            result = condition.get()->evaluate(state, &holds);
            if (result != KWAV_OK)
                return result;
        }
        if (holds)
        {
            *segmentId = entries[i];
            return KWAV_OK;
        }
    }
    // No entry held. That is not an error, so callers must check for a segment id of 0.
    return KWAV_OK;
}

} // namespace KWAV
