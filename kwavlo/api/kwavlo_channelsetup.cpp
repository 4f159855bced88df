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

bool ChannelSetup::keepCallback(uint32_t generation, KWAV_CHANNEL_CALLBACK callback)
{
    lock();
    const bool kept = openFor(generation);
    if (kept)
    {
        mCallback = callback;
        mParts |= SETUP_CALLBACK;
    }
    unlock();
    return kept;
}

bool ChannelSetup::keepGroup(uint32_t generation, MixGroup *group)
{
    lock();
    const bool kept = openFor(generation);
    if (kept)
    {
        mGroup = group;
        mParts |= SETUP_GROUP;
    }
    unlock();
    return kept;
}

bool ChannelSetup::keepLevels(uint32_t generation, const float *levels)
{
    lock();
    const bool kept = openFor(generation);
    if (kept)
    {
        std::memcpy(mLevels, levels, sizeof(mLevels));
        mParts |= SETUP_LEVELS;
    }
    unlock();
    return kept;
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

void ChannelSetup::applyLocked(Mixer &mixer, uint32_t slot, bool close)
{
    lock();
    Voice *v = mixer.voice(slot);
    if (mOpen.load(std::memory_order_relaxed) && mParts && v && v->generation == mGeneration &&
        v->state == VOICE_PLAYING)
    {
        Change c;
        c.kind = CHANGE_VOICE_SETUP;
        c.flags = mParts;
        c.group = mGroup;
        std::memcpy(c.values, mLevels, sizeof(mLevels));
        std::memcpy(&c.values[SETUP_CALLBACK_VALUE], &mCallback, sizeof(mCallback));
        mixer.applySetup(*v, c);
    }
    mParts = 0;
    if (close)
        mOpen.store(false, std::memory_order_relaxed);
    unlock();
}

} // namespace KWAV
