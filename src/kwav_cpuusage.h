/* CpuUsageStamp: the share of time spent in a piece of work, smoothed over
 * the intervals between stampOut calls.
 *
 *     stamp.stampIn();  ... work ...  stamp.stampOut(80);   // 80 % history
 *     float percent; stamp.getCPUUsage(&percent);
 *
 * Time inside setPaused(true) .. setPaused(false) (nesting) does not count
 * as busy. One thread uses a stamp. The microsecond clock is the OS layer's
 * unless one is installed with setClock (tests make results exact). */
#ifndef KWAV_CPUUSAGE_H
#define KWAV_CPUUSAGE_H

#include <stdint.h>
#include "kwav_errors.h"

namespace KWAV
{

typedef unsigned int (*KWAV_USCLOCK)(void *userdata);

class CpuUsageStamp
{
public:
    CpuUsageStamp();
    KWAV_RESULT stampIn();
    /* smoothing: weight of the history in percent; 100 and more count as 99. */
    KWAV_RESULT stampOut(unsigned int smoothing);
    KWAV_RESULT setPaused(bool paused);
    KWAV_RESULT getCPUUsage(float *usage);
    void setClock(KWAV_USCLOCK clock, void *userdata);

private:
    unsigned int now();

    unsigned int mIn;
    unsigned int mOut;
    unsigned int mPauseStart;
    unsigned int mPauseEnd;
    unsigned int mLastOut;
    unsigned int mThisOut;
    float mBusyAccumulator;
    float mIntervalAccumulator;
    float mUsage;
    bool mPaused;
    unsigned int mPausedTime;
    unsigned int mPauseDepth;
    bool mStampedIn;
    KWAV_USCLOCK mClock;
    void *mClockData;
};

} // namespace KWAV

#endif
