#include <chrono>
#include "output/kwavlo_output.h"

namespace KWAV
{

KWAV_RESULT OutputThread::start(Output *output, MixFunction mix, void *context, uint32_t blockFrames, int rate)
{
    stop();
    mOutput = output;
    mMix = mix;
    mContext = context;
    mBlock = blockFrames;
    mRate = rate;
    mRunning.store(true);
    mThread = std::thread([this] { run(); });
    return KWAV_OK;
}

void OutputThread::stop()
{
    if (!mRunning.exchange(false))
        return;
    if (mThread.joinable())
        mThread.join();
}

void OutputThread::run()
{
    // Outputs without a device keep the pace of the wall clock.
    const auto blockTime = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * mBlock / mRate));
    auto       due = std::chrono::steady_clock::now();
    while (mRunning.load())
    {
        if (mMix(mContext, mBlock) != KWAV_OK && mOutput->blocksInWrite())
            std::this_thread::sleep_for(blockTime);
        if (!mOutput->blocksInWrite())
        {
            due += blockTime;
            std::this_thread::sleep_until(due);
        }
    }
}

} // namespace KWAV
