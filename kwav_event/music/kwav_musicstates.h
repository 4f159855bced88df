/* The music engine's states. The primary state holds the theme stack (the
 * themes that prompts and theme starts pushed; the last one is current) and
 * the cue table (how often each cue is held active). A secondary state, one
 * per player entry, holds one theme of its own and asks its parent about
 * cues and the scene. findStartSegment picks the first entry segment of a
 * theme whose condition holds in a state. */
#ifndef KWAV_MUSICSTATES_H
#define KWAV_MUSICSTATES_H

#include "music/kwav_musicstate.h"
#include "system/kwav_eventbase.h"

namespace KWAV
{

class ThemeStack
{
public:
    struct Entry
    {
        uint32_t stackId;
        uint32_t themeId;
    };
    ThemeStack() : mTracked(false), mCapacity(0), mCount(0), mNextStackId(1), mEntries(nullptr) {}
    KWAV_RESULT init(uint32_t capacity);
    KWAV_RESULT release();
    /* The stack id of the push; 0 (nothing changed) when full. */
    uint32_t push(uint32_t themeId);
    void remove(uint32_t stackId);
    void clear() { mCount = 0; }
    Entry top() const;
    uint32_t getCount() const { return mCount; }
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    bool mTracked;
    uint32_t mCapacity;
    uint32_t mCount;
    uint32_t mNextStackId;
    Entry *mEntries;
};

class CueStateTable
{
public:
    class CueStateItem : public LinkedListNode
    {
    public:
        CueStateItem(uint32_t id) : cueId(id), count(0) {}
        uint32_t cueId;
        int32_t count;
    };
    CueStateTable() : mTracked(false) {}
    KWAV_RESULT init() { return KWAV_OK; }
    KWAV_RESULT release();
    KWAV_RESULT reset();
    KWAV_RESULT increment(uint32_t cueId);
    KWAV_RESULT decrement(uint32_t cueId);
    int32_t getCount(uint32_t cueId) const;
    CueStateItem *find(uint32_t cueId) const;
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

private:
    bool mTracked;
    LinkedListNode mItems;
};

class MusicStatePrimary : public MusicState
{
public:
    KWAV_RESULT pushTheme(uint32_t themeId, uint32_t *stackId) override;
    KWAV_RESULT popTheme(uint32_t stackId) override;
    bool isCueActive(uint32_t cueId) override { return mCues.getCount(cueId) != 0; }
    uint32_t getCurrentTheme() override { return mThemes.top().themeId; }
    uint32_t getSceneId() override { return 1; }
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker) override { return getMemoryUsedImpl(tracker); }

    KWAV_RESULT init(uint32_t capacity);
    KWAV_RESULT release();
    KWAV_RESULT reset();
    KWAV_RESULT incrementCue(uint32_t cueId) { return mCues.increment(cueId); }
    KWAV_RESULT decrementCue(uint32_t cueId) { return mCues.decrement(cueId); }
    int32_t getCueCount(uint32_t cueId) const { return mCues.getCount(cueId); }
    uint32_t getThemeCount() const { return mThemes.getCount(); }

private:
    ThemeStack mThemes;
    CueStateTable mCues;
};

class MusicStateSecondary : public MusicState
{
public:
    explicit MusicStateSecondary(MusicState *parent = nullptr) : mTheme(0), mParent(parent) {}
    KWAV_RESULT pushTheme(uint32_t themeId, uint32_t *stackId) override;
    KWAV_RESULT popTheme(uint32_t stackId) override;
    bool isCueActive(uint32_t cueId) override { return mParent ? mParent->isCueActive(cueId) : false; }
    uint32_t getCurrentTheme() override { return mTheme; }
    uint32_t getSceneId() override { return mParent ? mParent->getSceneId() : 0; }
    void reset() { mTheme = 0; }
    void setParent(MusicState *parent) { mParent = parent; }

private:
    uint32_t mTheme;
    MusicState *mParent;
};

/* The first entry segment of the theme whose condition holds in the state
 * (0: none holds); 37 for an unknown theme (out untouched). */
KWAV_RESULT findStartSegment(uint32_t themeId, MusicState *state, uint32_t *segmentId);

} // namespace KWAV

#endif
