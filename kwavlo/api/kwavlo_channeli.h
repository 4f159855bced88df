// ChannelI: the internal side of a channel handle. A Channel pointer encodes
// (generation, system, slot); every play hands out a new generation, so an
// old handle never reaches the voice that now uses its slot.
#ifndef KWAVLO_CHANNELI_H
#define KWAVLO_CHANNELI_H

#include <cstdint>
#include "kwav.hpp"
#include "core/kwavlo_mixer.h"

namespace KWAV
{

class SystemI;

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

    SystemI *mSystem = nullptr;
    uint32_t mSlot = 0;
    uint32_t mGeneration = 0;
};

// Holds the mixer lock and the voice of a validated handle for one call.
class ChannelAccess
{
public:
    // allowEnded: a channel that ended but whose callbacks are still being
    // delivered (user data and current sound stay readable inside them).
    explicit ChannelAccess(Channel *channel, bool allowEnded = false);
    ~ChannelAccess();
    ChannelAccess(const ChannelAccess &) = delete;
    ChannelAccess &operator=(const ChannelAccess &) = delete;

    KWAV_RESULT result() const { return mResult; }
    SystemI    *system() const { return mSystem; }
    Voice      *voice() const { return mVoice; }
    Mixer      &mixer() const;

private:
    SystemI    *mSystem = nullptr;
    Voice      *mVoice = nullptr;
    KWAV_RESULT mResult = KWAV_ERR_BAD_HANDLE;
};

} // namespace KWAV

#endif
