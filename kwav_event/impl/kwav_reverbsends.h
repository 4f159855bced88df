/* A channel's sends to the reverb instances an event names: the event's own
 * wet and dry levels on top of each instance record. Simple and complex
 * events send them the same way. */
#ifndef KWAV_REVERBSENDS_H
#define KWAV_REVERBSENDS_H

#include "kwav.hpp"

namespace KWAV
{

/* What a reverb send may answer without the event failing: a channel gone
 * or stolen, a send the output cannot take, or one the mixer ignores. */
bool reverbSendAccepted(KWAV_RESULT result);

/* Sends the four instance records to `channel`, with `dry` and `wet` added
 * (millibels); a record without its own connection point takes `tap`. */
KWAV_RESULT sendReverbRecords(Channel *channel, KWAV_REVERB_CHANNELPROPERTIES *records, int dry, int wet, void *tap);

} // namespace KWAV

#endif
