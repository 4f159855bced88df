// The setup of a play started paused, kept by its channel on the host side.
//
// A new play's callback, group and speaker levels are set right after it
// starts paused, before anything reads them, and often its unpause and (for
// a play that is cut short) its stop follow at once. They wait here rather
// than in the change queue: the next call that takes the mixer lock writes
// them straight into the voice, and a queued change of the play sends them
// ahead of itself as one record. While the voice is paused the mixer does
// not need them; once an unpause or a stop is kept, the mixer takes them
// itself before its next block (or the block after, when a host thread
// holds the setup just then), as it would take a queued change.
#ifndef KWAVLO_CHANNELSETUP_H
#define KWAVLO_CHANNELSETUP_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include "api/kwavlo_shortlock.h"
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
    // (Inline: a new play sets several of them one after another.)
    bool keepCallback(uint32_t generation, KWAV_CHANNEL_CALLBACK callback)
    {
        return keep(generation, SETUP_CALLBACK, [&] { mCallback = callback; });
    }
    bool keepGroup(uint32_t generation, MixGroup *group)
    {
        return keep(generation, SETUP_GROUP, [&] { mGroup = group; });
    }
    bool keepLevels(uint32_t generation, const float *levels)
    {
        return keep(generation, SETUP_LEVELS, [&] { std::memcpy(mLevels, levels, sizeof(mLevels)); });
    }
    // The play's own pause flag (it started paused, and nothing has been
    // queued for it while the setup is open, so a pause only takes back a
    // kept unpause) and its stop: the stop is taken after everything else
    // kept, so the kept callback hears the end.
    bool keepPaused(uint32_t generation, bool paused)
    {
        return keep(generation, 0, [&] { mParts = paused ? (mParts & ~SETUP_UNPAUSE) : (mParts | SETUP_UNPAUSE); });
    }
    bool keepStop(uint32_t generation)
    {
        return keep(generation, SETUP_STOP, [] {});
    }

    // A change of the play `ref` names is about to be queued: what is kept
    // is queued ahead of it and the setup closes. With `unpause` the change
    // is the unpause, sent in the same record: true then means it is queued
    // (the caller queues nothing more). `stopping`: only the callback still
    // matters (it receives the end).
    bool closeBefore(const ChannelRef &ref, bool unpause, bool stopping);

    // The mixer lock held: writes what is kept into voice `slot` when it
    // still plays this setup's play; `close` ends the keeping too, as does a
    // kept unpause or stop (the play is heard, or gone, from here on).
    // True when the setup is closed.
    bool applyLocked(Mixer &mixer, uint32_t slot, bool close);
    // The mixer before a block, its lock held: what is kept, when an unpause
    // or a stop is among it, without waiting for a host thread that holds
    // the setup (then it stays for the next block). True when closed.
    bool applyForMix(Mixer &mixer, uint32_t slot);

private:
    void lock() { mBusy.lock(); }
    void unlock() { mBusy.unlock(); }
    // Keeps a part for play `generation` (write() stores it), with the lock.
    template <class Write> bool keep(uint32_t generation, uint32_t part, Write write)
    {
        lock();
        const bool kept = openFor(generation);
        if (kept)
        {
            write();
            mParts |= part;
        }
        unlock();
        return kept;
    }
    // With the lock held: true when the setup is open for `generation`.
    bool openFor(uint32_t generation) const { return mOpen.load(std::memory_order_relaxed) && mGeneration == generation; }
    // With the lock held: writes what is kept into the voice and closes
    // when `close` or when the mixer must hear it now.
    bool applyHeld(Mixer &mixer, uint32_t slot, bool close);

    std::atomic<bool>     mOpen{false};
    ShortLock             mBusy;
    uint32_t              mGeneration = 0;
    uint32_t              mParts = 0; // SetupPart bits
    KWAV_CHANNEL_CALLBACK mCallback = nullptr;
    MixGroup             *mGroup = nullptr;
    float                 mLevels[SETUP_LEVEL_VALUES] = {};
};

} // namespace KWAV

#endif
