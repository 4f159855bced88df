#include "api/kwavlo_channelsetup.h"
#include <cstring>
#include "api/kwavlo_channeli.h"
#include "api/kwavlo_systemi.h"

namespace KWAV
{

void ChannelSetup::open(uint32_t generation)
{
    lock();
    mGeneration = generation;
    mParts = 0;
    mOpen.store(true, std::memory_order_relaxed);
    unlock();
}

bool ChannelSetup::closeBefore(const ChannelRef &ref, bool unpause, bool stopping)
{
    lock();
    if (!openFor(ref.generation))
    {
        unlock();
        return false;
    }
    uint32_t parts = stopping ? (mParts & SETUP_CALLBACK) : mParts;
    float    values[SETUP_VALUES] = {};
    std::memcpy(values, mLevels, sizeof(mLevels));
    std::memcpy(&values[SETUP_CALLBACK_VALUE], &mCallback, sizeof(mCallback));
    const uint64_t group = reinterpret_cast<uintptr_t>(mGroup);
    mParts = 0;
    mOpen.store(false, std::memory_order_relaxed);
    unlock();
    // Nothing kept: the caller's own change is all there is to queue.
    if (parts == 0)
        return false;
    if (unpause)
        parts |= SETUP_UNPAUSE;
    if (!(parts & SETUP_LEVELS))
        std::memset(values, 0, sizeof(mLevels));
    ref.system->mixer().changes().pushValues(CHANGE_VOICE_SETUP, ref.slot, ref.generation, parts, values,
                                             SETUP_VALUES, group);
    return unpause;
}

bool ChannelSetup::applyHeld(Mixer &mixer, uint32_t slot, bool close)
{
    Voice   *v = mixer.voice(slot);
    uint32_t parts = mParts;
    close = close || (parts & (SETUP_UNPAUSE | SETUP_STOP));
    // A play that stops here only needs the callback that hears its end.
    if (parts & SETUP_STOP)
        parts &= SETUP_CALLBACK | SETUP_STOP;
    if (mOpen.load(std::memory_order_relaxed) && parts && v && v->generation == mGeneration &&
        v->state == VOICE_PLAYING)
        mixer.applySetup(*v, parts, mGroup, mLevels, mCallback);
    mParts = 0;
    if (close)
        mOpen.store(false, std::memory_order_relaxed);
    return close;
}

bool ChannelSetup::applyLocked(Mixer &mixer, uint32_t slot, bool close)
{
    lock();
    close = applyHeld(mixer, slot, close);
    unlock();
    return close;
}

bool ChannelSetup::applyForMix(Mixer &mixer, uint32_t slot)
{
    if (!mBusy.tryLock())
        return false; // a host thread is keeping a part: the next block
    const bool closed = (mParts & (SETUP_UNPAUSE | SETUP_STOP)) && applyHeld(mixer, slot, true);
    unlock();
    return closed;
}

} // namespace KWAV
