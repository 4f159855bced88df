// CpuUsageStamp: busy share between stamps, smoothed, with pauses.
#include "kwav_cpuusage.h"

#include "kwav_os.h"

namespace KWAV
{

CpuUsageStamp::CpuUsageStamp()
    : mIn(0), mOut(0), mPauseStart(0), mPauseEnd(0), mLastOut(0), mThisOut(0), mBusyAccumulator(0),
      mIntervalAccumulator(0), mUsage(0), mPaused(false), mPausedTime(0), mPauseDepth(0), mStampedIn(false),
      mClock(nullptr), mClockData(nullptr)
{
}

void CpuUsageStamp::setClock(KWAV_USCLOCK clock, void *userdata)
{
    mClock = clock;
    mClockData = userdata;
}

unsigned int CpuUsageStamp::now()
{
    if (mClock)
        return mClock(mClockData);
    unsigned int us = 0;
    KWAV_OS_Time_GetUs(&us);
    return us;
}

KWAV_RESULT CpuUsageStamp::stampIn()
{
    mIn = now();
    mStampedIn = true;
    return KWAV_OK;
}

KWAV_RESULT CpuUsageStamp::stampOut(unsigned int smoothing)
{
    // A history weight of 100 % would leave nothing for the new interval
    // and divide by zero below.
    if (smoothing > 99)
        smoothing = 99;
    float a = (float)smoothing / 100.0f;
    unsigned int t = now();
    mOut = t;
    mThisOut = t;
    float interval = mThisOut >= mLastOut ? (float)(mThisOut - mLastOut) : 0.0f;
    mIntervalAccumulator = mIntervalAccumulator * a + interval;
    float scaled = mIntervalAccumulator * (1.0f - a);
    mBusyAccumulator = mBusyAccumulator * a;
    // Two stamps in one microsecond, or a wrapped clock, give no interval:
    // the busy share of such a pass is not counted.
    if (mOut > mIn && scaled > 0.0f)
    {
        unsigned int span = mOut - mIn;
        unsigned int busy = span > mPausedTime ? span - mPausedTime : 0;
        mBusyAccumulator += (float)busy * 100.0f / scaled;
    }
    mUsage = mBusyAccumulator * (1.0f - a);
    mLastOut = t;
    mPausedTime = 0;
    mPauseDepth = 0;
    mStampedIn = false;
    return KWAV_OK;
}

KWAV_RESULT CpuUsageStamp::setPaused(bool paused)
{
    if (!mStampedIn)
        return KWAV_OK;
    if (paused)
    {
        if (mPauseDepth == 0)
            mPauseStart = now();
        mPauseDepth += 1;
    }
    else if (mPauseDepth > 0) // an unmatched end of pause is ignored
    {
        mPauseDepth -= 1;
        if (mPauseDepth == 0)
        {
            mPauseEnd = now();
            if (mPauseEnd > mPauseStart)
                mPausedTime += mPauseEnd - mPauseStart;
        }
    }
    mPaused = paused;
    return KWAV_OK;
}

KWAV_RESULT CpuUsageStamp::getCPUUsage(float *usage)
{
    if (!usage)
        return KWAV_ERR_BAD_ARGUMENT;
    *usage = mUsage;
    return KWAV_OK;
}

} // namespace KWAV
