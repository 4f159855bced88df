// ChannelGroupI: a node of the mixing tree, seen by the host as a ChannelGroup.
#ifndef KWAVLO_CHANNELGROUPI_H
#define KWAVLO_CHANNELGROUPI_H

#include <atomic>
#include "kwav.hpp"
#include "core/kwavlo_mixer.h"

namespace KWAV
{

class SystemI;
class DSPI;
struct ChannelRef;

class ChannelGroupI : public ChannelGroup, public MixGroup
{
public:
    static ChannelGroupI *fromPublic(ChannelGroup *g) { return static_cast<ChannelGroupI *>(g); }
    static ChannelGroupI *fromMix(MixGroup *g) { return static_cast<ChannelGroupI *>(g); }

    static KWAV_RESULT create(SystemI *system, const char *name, bool ownHead, ChannelGroupI **group);
    // Frees the group; its children and channels move to the master group.
    // The caller holds the mixer lock.
    void destroyLocked();

    SystemI       *mSystem = nullptr;
    char          *mName = nullptr;
    void          *mUserData = nullptr;
    DSPI          *mHead = nullptr;
    bool           mTracked = false;
    KWAV_RESULT    getMemoryUsedImpl(MemoryTracker *tracker);
    ChannelGroupI *mSysNext = nullptr; // every group of the system, for close
    ChannelGroupI *mSysPrev = nullptr;

    // What the host last set, read back at once; the mixer's own copies in
    // MixGroup change when it takes the queued change.
    std::atomic<float> mHostVolume{1.0f};
    std::atomic<float> mHostPitch{1.0f};
    std::atomic<bool>  mHostPaused{false};
    std::atomic<bool>  mHostMuted{false};
    // Queues a change of this group for the mixer's next block.
    void change(ChangeKind kind, float value);
    // A channel's audibility from what the host set and the mixer published,
    // without the mixer lock.
    static float audibilityOf(const ChannelRef &ref);

    ChannelGroupI() {}
    ~ChannelGroupI() {}
};

} // namespace KWAV

#endif
