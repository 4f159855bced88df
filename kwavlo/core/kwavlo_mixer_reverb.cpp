/*
 * Sets up the mixer's reverb buses on first use and adds up the memory they hold.
 */
#include "core/kwavlo_mixer.h"

namespace KWAV
{

KWAV_RESULT Mixer::setBusProperties(int i, const KWAV_REVERB_PROPERTIES &p)
{
    if (i < 0 || i >= MIXER_REVERB_BUSES)
        return KWAV_ERR_BAD_ARGUMENT;
    ReverbBus &bus = mBus[i];
    // Init runs only while the engine isn't ready; if it fails, the bus's props, exists flag and
    // mask bit stay as they were.
    if (!bus.engine.ready() && !bus.engine.init(mRate))
        return KWAV_ERR_OUT_OF_MEMORY;
    bus.props = p;
    bus.props.instance = i;
    bus.exists = true;
    mExistingBuses.fetch_or(1u << i, std::memory_order_release);
    bus.engine.setProperties(p);
    return KWAV_OK;
}

unsigned int Mixer::reverbBytes() const
{
    unsigned int n = 0;
    for (int b = 0; b < MIXER_REVERB_BUSES; b++)
        n += mBus[b].engine.byteSize() + (mBus[b].input ? mBlock * static_cast<unsigned int>(sizeof(float)) : 0);
    return n;
}

} // namespace KWAV
