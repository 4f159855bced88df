/* EventGroupI: loading the event data of one event. The sample banks and the
 * group tree bring the real loader; until then an event whose banks are all
 * in memory (or that has none) needs nothing, and any other says so. */
#include "kwav_eventgroupi.h"

#include "kwav_eventi.h"

namespace KWAV
{

KWAV_RESULT EventGroupI::loadEventDataInternal(int resource, unsigned int mode, EventI *event)
{
    (void)resource;
    (void)mode;
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    if (event->areAllSoundBanksLoaded())
        return KWAV_OK;
    return evNotBuilt("EventGroupI::loadEventDataInternal");
}

} // namespace KWAV
