/* DuckingCategory; see kwav_duckingcategory.h. */
#include "project/kwav_duckingcategory.h"

#include "project/kwav_eventcategoryi.h"

#include <math.h>
#include <new>

namespace KWAV
{

static const char *SOURCE = "kwav_duckingcategory";

DuckingCategory::DuckingCategory()
    : mMemoryTracked(false), mCategory(nullptr), mDuckedVolume(0.0f), mUnduckedVolume(1.0f), mDuckTime(0),
      mUnduckTime(0), mRemaining(0), mStateWord(0), mLevel(1.0f)
{
    mCategoryLink.setData(this);
}

KWAV_RESULT DuckingCategory::create(DuckingCategory **record)
{
    if (!record)
        return KWAV_ERR_BAD_ARGUMENT;
    void *memory = evAlloc(sizeof(DuckingCategory), SOURCE, __LINE__);
    *record = memory ? new (memory) DuckingCategory() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT DuckingCategory::init(EventCategoryI *category, float duckedVolume, float unduckedVolume,
                                  unsigned int duckTime, unsigned int unduckTime)
{
    mCategory = category;
    mDuckedVolume = duckedVolume;
    mUnduckedVolume = unduckedVolume;
    mDuckTime = duckTime;
    mUnduckTime = unduckTime;
    mRemaining = 0;
    setState(STATE_IDLE);
    mLevel = unduckedVolume;
    /* NaN fails the comparison; an infinite level would turn the ramp into
     * NaN, so it is refused as well. */
    if (!category || !(unduckedVolume > duckedVolume) || !isfinite(duckedVolume) || !isfinite(unduckedVolume))
        return KWAV_ERR_BAD_ARGUMENT;
    mCategoryLink.setData(this);
    category->addDuckingRecord(&mCategoryLink);
    return KWAV_OK;
}

void DuckingCategory::detachCategory()
{
    mCategoryLink.removeNode();
    mCategoryLink.setData(this);
    mCategory = nullptr;
}

KWAV_RESULT DuckingCategory::release()
{
    EventCategoryI *category = mCategory;
    detachCategory();
    removeNode();
    evFree(this, SOURCE, __LINE__);
    /* Without this record the category is heard at its own volume again. */
    return category ? category->applyDucking() : KWAV_OK;
}

/* The ramp time left after a reversal: the part of the new ramp that mirrors
 * how far the cut ramp had come, so that the level carries on from where it
 * was. A ramp that runs has at least 1 ms left, so that it ends in a later
 * step; a zero divisor counts as a ramp that had not begun. */
static uint32_t rampAfterReversal(bool reversing, uint32_t remaining, uint32_t cutTime, uint32_t newTime)
{
    if (!newTime)
        return 1;
    double f = reversing && cutTime ? 1.0 - (double)remaining / (double)cutTime : 1.0;
    if (f < 0.0)
        f = 0.0;
    double left = floor(f * (double)newTime);
    if (left < 1.0)
        return 1;
    return left >= (double)newTime ? newTime : (uint32_t)left;
}

KWAV_RESULT DuckingCategory::startDucking()
{
    unsigned int state = getState();
    if (state == STATE_DUCKING || state == STATE_DUCKED)
        return KWAV_OK;
    mRemaining = rampAfterReversal(state == STATE_UNDUCKING, mRemaining, mUnduckTime, mDuckTime);
    setState(STATE_DUCKING);
    return KWAV_OK;
}

KWAV_RESULT DuckingCategory::startUnducking()
{
    unsigned int state = getState();
    if (state == STATE_UNDUCKING || state == STATE_IDLE)
        return KWAV_OK;
    mRemaining = rampAfterReversal(state == STATE_DUCKING, mRemaining, mDuckTime, mUnduckTime);
    setState(STATE_UNDUCKING);
    return KWAV_OK;
}

KWAV_RESULT DuckingCategory::applyLevel(float level)
{
    if (level > 1.0f)
        level = 1.0f;
    if (!(level >= 0.0f))
        level = 0.0f;
    mLevel = level;
    return mCategory ? mCategory->applyDucking() : KWAV_OK;
}

KWAV_RESULT DuckingCategory::update(unsigned int elapsed)
{
    if (!mRemaining)
        return KWAV_OK;
    unsigned int state = getState();
    float range = mUnduckedVolume - mDuckedVolume;
    if (mRemaining > elapsed)
    {
        mRemaining -= elapsed;
        if (state == STATE_DUCKING)
        {
            float part = mDuckTime ? (float)mRemaining / (float)mDuckTime : 0.0f;
            return applyLevel(mDuckedVolume + part * range);
        }
        if (state == STATE_UNDUCKING)
        {
            float part = mUnduckTime ? (float)mRemaining / (float)mUnduckTime : 0.0f;
            return applyLevel(mDuckedVolume + (1.0f - part) * range);
        }
        return KWAV_OK;
    }
    /* The ramp ends in this step at its target; an idle record no longer
     * weighs on its category. A failure keeps the ramp for the next step. */
    setState(state == STATE_DUCKING ? STATE_DUCKED : STATE_IDLE);
    KWAV_RESULT result = applyLevel(state == STATE_DUCKING ? mDuckedVolume : mUnduckedVolume);
    if (result != KWAV_OK)
    {
        setState(state);
        return result;
    }
    mRemaining = 0;
    return KWAV_OK;
}

KWAV_RESULT DuckingCategory::getMemoryUsedImpl(MemoryTracker *)
{
    return KWAV_OK;
}

KWAV_RESULT DuckingCategory::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

} // namespace KWAV
