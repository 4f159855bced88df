#include "core/kwavlo_mixer.h"

namespace KWAV
{

KWAV_RESULT Mixer::setBusProperties(int i, const KWAV_REVERB_PROPERTIES &p)
{
    if (i < 0 || i >= MIXER_REVERB_BUSES)
        return KWAV_ERR_BAD_ARGUMENT;
    ReverbBus &bus = mBus[i];
    if (!bus.engine.ready() && !bus.engine.init(mRate))
        return KWAV_ERR_OUT_OF_MEMORY;
    bus.props = p;
    bus.props.instance = i;
    bus.exists = true;
    bus.engine.setProperties(p);
    return KWAV_OK;
}

} // namespace KWAV
