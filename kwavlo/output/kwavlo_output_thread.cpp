#include <thread>
#include "output/kwavlo_output.h"

namespace KWAV
{

KWAV_RESULT OutputThread::start(Output *output, MixFunction mix, void *context, uint32_t blockFrames, int rate,
                                void *system)
{
    stop();
    mOutput = output;
    mMix = mix;
    mContext = context;
    mBlock = blockFrames;
    mRate = rate;
    mDue = std::chrono::steady_clock::now();
    KWAV_RESULT r = mThread.initThread("kwavlo mixer", pass, this, 1, nullptr, 0, false, 0, system);
    mStarted = r == KWAV_OK;
    return r;
}

void OutputThread::stop()
{
    if (!mStarted)
        return;
    mThread.close();
    mStarted = false;
}

// One block per pass. A device blocks in its write until it wants more;
// outputs without a device keep the pace of the wall clock.
KWAV_RESULT OutputThread::pass(void *param)
{
    OutputThread  *t = static_cast<OutputThread *>(param);
    const auto     blockTime = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * t->mBlock / t->mRate));
    const bool     device = t->mOutput->blocksInWrite();
    const KWAV_RESULT r = t->mMix(t->mContext, t->mBlock);
    if (!device || r != KWAV_OK)
    {
        t->mDue += blockTime;
        const auto now = std::chrono::steady_clock::now();
        if (t->mDue < now - 10 * blockTime)
            t->mDue = now; // far behind (a stall): do not rush to catch up
        std::this_thread::sleep_until(t->mDue);
    }
    return KWAV_OK;
}

} // namespace KWAV
