/* A theme: how the engine starts it and hands over to it, its entry
 * segments (each with the condition under which the theme may start there,
 * in order of preference) and the segments after which it ends. */
#ifndef KWAV_MUSICTHEME_H
#define KWAV_MUSICTHEME_H

#include "music/kwav_musiccondition.h"

#include <stdint.h>

namespace KWAV
{

class Theme
{
public:
    enum StartMode
    {
        START_PRIMARY = 0,
        START_SECONDARY = 1
    };
    Theme() : mTracked(false), mId(0) {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *) { return KWAV_OK; }
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    virtual ~Theme() {}
    /* 33 (nothing written) when the capacity is below the entry count. */
    virtual KWAV_RESULT getEntries(uint32_t *ids, uint32_t *capacity) = 0;
    virtual KWAV_RESULT isStopEntry(uint32_t segmentId, bool *stop) = 0;
    /* 33 when no entry is that segment. */
    virtual KWAV_RESULT getEntryCondition(uint32_t segmentId, Condition *out) = 0;
    virtual uint32_t getStartMode() = 0;
    virtual uint32_t getTransitionStyle() = 0;
    virtual uint32_t getCrossfadeLength() = 0;
    virtual uint32_t getSyncStyle() = 0;
    virtual uint32_t getTimeout() = 0;
    uint32_t getId() const { return mId; }

private:
    bool mTracked;

protected:
    uint32_t mId;
};

struct ThemeFields
{
    uint32_t startMode = 0;
    uint32_t transitionStyle = 0;
    uint32_t syncStyle = 0;
    uint32_t timeout = 0;
    uint32_t crossfadeLength = 2000;
};

class CoreTheme : public Theme
{
public:
    CoreTheme()
        : mEntries(nullptr), mConditions(nullptr), mEntryCount(0), mStopCount(0), mStops(nullptr)
    {
    }
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT getEntries(uint32_t *ids, uint32_t *capacity) override;
    KWAV_RESULT isStopEntry(uint32_t segmentId, bool *stop) override;
    KWAV_RESULT getEntryCondition(uint32_t segmentId, Condition *out) override;
    uint32_t getStartMode() override { return mFields.startMode; }
    uint32_t getTransitionStyle() override { return mFields.transitionStyle; }
    uint32_t getCrossfadeLength() override { return mFields.crossfadeLength; }
    uint32_t getSyncStyle() override { return mFields.syncStyle; }
    uint32_t getTimeout() override { return mFields.timeout; }

    /* Takes over the three arrays (from the memory pool; the condition
     * array holds constructed handles). */
    void init(uint32_t id, const ThemeFields &fields, uint32_t entryCount, uint32_t *entries, Condition *conditions,
              uint32_t stopCount, uint32_t *stops);
    void release();
    uint32_t getEntryCount() const { return mEntryCount; }
    uint32_t getStopCount() const { return mStopCount; }
    const uint32_t *getStops() const { return mStops; }

    /* An array of count empty handles from the memory pool, and its end. */
    static Condition *createConditions(uint32_t count);
    static void destroyConditions(Condition *conditions, uint32_t count);

private:
    ThemeFields mFields;
    uint32_t *mEntries;
    Condition *mConditions;
    uint32_t mEntryCount;
    uint32_t mStopCount;
    uint32_t *mStops;
};

} // namespace KWAV

#endif
