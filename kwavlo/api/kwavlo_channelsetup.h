// The setup of a play started paused, kept by its channel on the host side.
//
// A new play's callback, group and speaker levels are set right after it
// starts paused, before anything reads them. They wait here rather than in
// the change queue: the next call that takes the mixer lock writes them
// straight into the voice, and a queued change of the play sends them ahead
// of itself as one record (the unpause in the same record when that is the
// change). The mixer never needs them on its own: a paused voice is not
// mixed, and the setup closes before the play can be unpaused.
#ifndef KWAVLO_CHANNELSETUP_H
#define KWAVLO_CHANNELSETUP_H

#include <atomic>
#include <cstdint>
#include "core/kwavlo_mixer.h"

namespace KWAV
{

struct ChannelRef;

class ChannelSetup
{
public:
    // The mixer lock held: play `generation` of this slot, started paused,
    // keeps its setup here from now on.
    void open(uint32_t generation);
    // Cheap and lock-free: false once the setup is closed (then every change
    // is queued). True may be stale: the calls below check again.
    bool isOpen() const { return mOpen.load(std::memory_order_relaxed); }

    // Host threads: keep a part for play `generation`; false when its setup
    // is not open here (the caller queues the change instead).
    bool keepCallback(uint32_t generation, KWAV_CHANNEL_CALLBACK callback);
    bool keepGroup(uint32_t generation, MixGroup *group);
    bool keepLevels(uint32_t generation, const float *levels);

    // A change of the play `ref` names is about to be queued: what is kept
    // is queued ahead of it and the setup closes. With `unpause` the change
    // is the unpause, sent in the same record: true then means it is queued
    // (the caller queues nothing more). `stopping`: only the callback still
    // matters (it receives the end).
    bool closeBefore(const ChannelRef &ref, bool unpause, bool stopping);

    // The mixer lock held: writes what is kept into voice `slot` when it
    // still plays this setup's play; `close` ends the keeping too.
    void applyLocked(Mixer &mixer, uint32_t slot, bool close);

private:
    void lock()
    {
        while (mBusy.test_and_set(std::memory_order_acquire))
        {
        }
    }
    void unlock() { mBusy.clear(std::memory_order_release); }
    // With the lock held: true when the setup is open for `generation`.
    bool openFor(uint32_t generation) const { return mOpen.load(std::memory_order_relaxed) && mGeneration == generation; }

    std::atomic<bool>     mOpen{false};
    std::atomic_flag      mBusy = ATOMIC_FLAG_INIT; // held by host threads for a few stores
    uint32_t              mGeneration = 0;
    uint32_t              mParts = 0; // SetupPart bits
    KWAV_CHANNEL_CALLBACK mCallback = nullptr;
    MixGroup             *mGroup = nullptr;
    float                 mLevels[SETUP_LEVEL_VALUES] = {};
};

} // namespace KWAV

#endif
