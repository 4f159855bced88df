// ChannelI: the internal side of a channel handle. A Channel pointer encodes
// (generation, system, slot); every play hands out a new generation, so an
// old handle never reaches the voice that now uses its slot.
#ifndef KWAVLO_CHANNELI_H
#define KWAVLO_CHANNELI_H

#include <atomic>
#include <cstdint>
#include "kwav.hpp"
#include "api/kwavlo_channelsetup.h"
#include "api/kwavlo_systemi.h"
#include "core/kwavlo_mixer.h"

namespace KWAV
{

class SystemI;
class ChannelI;

// A handle validated without the mixer lock, against the state the mixer
// publishes: the answer for a stale handle comes back at once.
struct ChannelRef
{
    SystemI  *system = nullptr;
    ChannelI *channel = nullptr;
    uint32_t  slot = 0;
    uint32_t  generation = 0;
    bool      playing = false; // false: ended, its callbacks still being delivered
};

class ChannelI
{
public:
    enum { SLOT_BITS = 16, SYSTEM_BITS = 4, MAX_SYSTEMS = 1 << SYSTEM_BITS, MAX_SLOTS = (1 << SLOT_BITS) - 1 };

    static Channel *handleOf(const SystemI *system, const Voice *voice);
    static void     decode(const Channel *channel, unsigned int *system, uint32_t *slot, uint32_t *generation);

    // The internal object of a live channel: 36 when the handle names nothing
    // that plays, 11 when its voice was stolen.
    static KWAV_RESULT validate(Channel *channel, ChannelI **channeli);
    // The frequency the resampler uses, with the pitch of every group above.
    KWAV_RESULT getFinalFrequency(float *frequency);
    // allowEnded as for ChannelAccess.
    static KWAV_RESULT lookup(Channel *channel, bool allowEnded, ChannelRef *ref);
    // Queues a change of the play `ref` names for the mixer's next block.
    static void change(const ChannelRef &ref, ChangeKind kind, float value, uint64_t clock = 0);
    // A change of several values (`count` of them; `flags` as the kind says).
    static void change(const ChannelRef &ref, ChangeKind kind, const float *values, int count, uint32_t flags = 0);
    // A new play in this slot (the mixer lock held).
    void resetFrom(const Voice &v);

    SystemI *mSystem = nullptr;
    uint32_t mSlot = 0;
    uint32_t mGeneration = 0;

    // What the host last set through the queued setters, read back at once;
    // and what the lock-free getters need of the source. Reset by each play.
    std::atomic<float>    mVolume{1.0f};
    std::atomic<float>    mFrequency{48000.0f};
    std::atomic<float>    mPan{0.0f};
    std::atomic<bool>     mPaused{false};
    std::atomic<bool>     mMuted{false};
    std::atomic<uint64_t> mStartDelay{0};
    std::atomic<uint64_t> mEndDelay{0};
    std::atomic<int>      mSourceChannels{1};
    std::atomic<int>      mSourceRate{48000};
    std::atomic<int>      mFrameBytes{0};
    std::atomic<KWAV_MODE> mMode{0};
    std::atomic<bool>     mHasCallback{false};
    // Only the host reads these: they live here alone.
    std::atomic<void *>   mUserData{nullptr};
    std::atomic<MixGroup *> mGroup{nullptr}; // the group the host put it in
    std::atomic<Sound *>  mSound{nullptr};
    std::atomic<bool>     mReadsStream{false}; // its source is a cursor (a stream or a decoder)
    // No reverb send has been set on the play (nor on a group above it):
    // its voice still has the sends of every new play.
    std::atomic<bool>     mFreshSends{true};
    // A play started paused keeps its callback, group and levels here until
    // the next locked call or queued change of it.
    ChannelSetup          mSetup;
};

// Holds the mixer lock and the voice of a validated handle for one call.
class ChannelAccess
{
public:
    // allowEnded: a channel that ended but whose callbacks are still being
    // delivered (user data and current sound stay readable inside them).
    // tryOnly: without waiting; busy() then says the mixer held the lock.
    explicit ChannelAccess(Channel *channel, bool allowEnded = false, bool tryOnly = false);
    ChannelAccess(const ChannelAccess &) = delete;
    ChannelAccess &operator=(const ChannelAccess &) = delete;

    // Publishes the voice's level and position, which the call may have
    // changed, for the lock-free queries.
    ~ChannelAccess();

    KWAV_RESULT result() const { return mResult; }
    bool        busy() const { return mBusy; }
    SystemI    *system() const { return mSystem; }
    Voice      *voice() const { return mVoice; }
    Mixer      &mixer() const;

private:
    SystemI    *mSystem = nullptr;
    Voice      *mVoice = nullptr;
    KWAV_RESULT mResult = KWAV_ERR_BAD_HANDLE;
    bool        mBusy = false;
};

// The handle checked against the state the mixer publishes, as
// ChannelI::lookup does; inline, as every lock-free channel call (the
// one-value setters run for every channel every frame) starts with it.
__attribute__((always_inline)) inline KWAV_RESULT lookupPublished(Channel *channel, bool allowEnded, ChannelRef *ref)
{
    unsigned int sys;
    uint32_t     slot, generation;
    ChannelI::decode(channel, &sys, &slot, &generation);
    SystemI *s = channel ? SystemI::fromIndex(sys) : nullptr;
    if (!s)
        return KWAV_ERR_BAD_HANDLE;
    const VoicePublished *p = s->mixer().published(slot);
    if (!p || generation == 0 || !s->mChannelIs)
        return KWAV_ERR_BAD_HANDLE;
    const uint64_t word = p->word.load(std::memory_order_acquire);
    const uint32_t g = static_cast<uint32_t>(word >> 8);
    const int      state = static_cast<int>(word & 0xff);
    if (g == generation && (state == VOICE_PLAYING || (allowEnded && state == VOICE_ENDED)))
    {
        ref->system = s;
        ref->channel = &s->mChannelIs[slot];
        ref->slot = slot;
        ref->generation = generation;
        ref->playing = state == VOICE_PLAYING;
        return KWAV_OK;
    }
    return p->stolen.load(std::memory_order_acquire) == generation ? KWAV_ERR_CHANNEL_STOLEN : KWAV_ERR_BAD_HANDLE;
}

} // namespace KWAV

#endif
