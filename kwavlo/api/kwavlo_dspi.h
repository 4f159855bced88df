// DSPI: the public DSP object around a mixer unit.
#ifndef KWAVLO_DSPI_H
#define KWAVLO_DSPI_H

#include "kwav.hpp"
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
    KWAV_RESULT    getMemoryUsedImpl(MemoryTracker *tracker);
    DSPI          *mSysNext = nullptr;
    DSPI          *mSysPrev = nullptr;

    DSPI() {}
    ~DSPI() {}
};

} // namespace KWAV

#endif
