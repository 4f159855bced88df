// DSPI: the public DSP object around a mixer unit.
#ifndef KWAVLO_DSPI_H
#define KWAVLO_DSPI_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include "kwav.hpp"
#include "api/kwavlo_shortlock.h"
#include "core/kwavlo_dspunit.h"

namespace KWAV
{

class SystemI;
class ChannelGroupI;

class DSPI : public DSP
{
public:
    static DSPI *fromPublic(DSP *d) { return static_cast<DSPI *>(d); }
    static KWAV_RESULT create(SystemI *system, KWAV_DSP_TYPE type, DSPI **dsp);
    // A unit of a registered description.
    static KWAV_RESULT createUser(SystemI *system, const struct PluginEntry *plugin, DSPI **dsp);
    // The head unit of a group (not listed in the system's units).
    static DSPI *createHead(SystemI *system, ChannelGroupI *group);
    // Frees the unit; the caller holds the mixer lock and has stopped the
    // channels that play it.
    void destroyLocked();

    SystemI       *mSystem = nullptr;
    DSPUnit       *mUnit = nullptr;
    ChannelGroupI *mHeadOf = nullptr;  // set for a group's head unit
    bool           mTracked = false;
    bool           mSpareable = false; // a system oscillator, kept for reuse when released
    // For setParameterOnce: an oscillator's waveform only (its rate seldom
    // comes back to the default a reused unit starts from), beside the
    // flags, where it takes no room: every playing instance of an
    // oscillator event holds a unit.
    enum { KNOWN_PARAMETERS = 1 };
    ShortLock        mParamBusy; // orders the record with the queue
    // A system oscillator the mixer cannot reach: made or taken from the
    // spares, and neither played nor put in a group since (nothing queued
    // names it either, as a released unit's changes are all taken). Its
    // parameters are written in place, under mParamBusy.
    std::atomic<bool> mOffMixer{false};
    uint8_t          mKnownMask = 0;
    float            mKnown[KNOWN_PARAMETERS] = {};
    KWAV_RESULT    getMemoryUsedImpl(MemoryTracker *tracker);
    DSPI          *mSysNext = nullptr;
    DSPI          *mSysPrev = nullptr;

    // What an oscillator's parameters are, or will be once the changes
    // queued for them are taken: a set to the value a parameter already has
    // (a reused oscillator told its waveform again) queues nothing. Other
    // units see every set (a plugin's callback hears each one).
    // The mixer lock held, nothing queued for the unit: learns its values.
    void learnParameters();
    // False when `value` is what parameter `index` is known to be; else
    // calls queue(), which passes the value on, and records it.
    template <class Queue> bool setParameterOnce(int index, float value, Queue queue);
    // Sets parameter `index` in place and true, when the mixer cannot reach
    // the unit; false otherwise (the caller queues it).
    bool setParameterOffMixer(int index, float value);
    // Before a play of the unit starts or a group takes it: its parameters
    // go through the queue from now on.
    void reachMixer();
    // Reads parameter `index` (the mixer lock held), ordered with a write
    // in place.
    float readParameter(int index);

    DSPI() {}
    ~DSPI() {}

private:
    void lockParameters() { mParamBusy.lock(); }
    void unlockParameters() { mParamBusy.unlock(); }
};

template <class Queue> bool DSPI::setParameterOnce(int index, float value, Queue queue)
{
    const bool tracked = mSpareable && index < KNOWN_PARAMETERS;
    if (tracked)
        lockParameters();
    // Compared bit for bit: a unit may tell -0 from 0.
    const bool known = tracked && (mKnownMask >> index & 1u) && std::memcmp(&mKnown[index], &value, sizeof(value)) == 0;
    if (!known)
    {
        queue();
        if (tracked)
        {
            mKnown[index] = value;
            mKnownMask = static_cast<uint8_t>(mKnownMask | 1u << index);
        }
    }
    if (tracked)
        unlockParameters();
    return !known;
}

} // namespace KWAV

#endif
