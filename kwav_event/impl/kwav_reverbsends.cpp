/*
 * Sends an event's four reverb records to a channel with the event's dry and wet levels added,
 * going on past tolerated answers and stopping at the first other error.
 */
#include "impl/kwav_reverbsends.h"

namespace KWAV
{

bool reverbSendAccepted(KWAV_RESULT result)
{
    return result == KWAV_OK || result == KWAV_ERR_BAD_HANDLE || result == KWAV_ERR_NOT_ALLOWED ||
           result == KWAV_ERR_REVERB_SEND_IGNORED;
}

KWAV_RESULT sendReverbRecords(Channel *channel, KWAV_REVERB_CHANNELPROPERTIES *records, int dry, int wet, void *tap)
{
    for (int i = 0; i < 4; i++)
    {
        // The tap stays in the caller's record for later calls, while the summed levels go into a
        // copy, so they do not build up from call to call.
        if (!records[i].ConnectionPoint)
            records[i].ConnectionPoint = tap;
        KWAV_REVERB_CHANNELPROPERTIES p = { dry + records[i].Direct, wet + records[i].Room, records[i].Flags,
                                            records[i].ConnectionPoint };
        KWAV_RESULT r = channel->setReverbProperties(&p);
        if (!reverbSendAccepted(r))
            return r;
    }
    return KWAV_OK;
}

} // namespace KWAV
