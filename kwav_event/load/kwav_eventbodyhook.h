/* A replacement for the event implementations' own body reader and bank
 * collection, installed by tools and tests that write event bodies of their
 * own; while one is installed the passes over loaded data do not descend
 * into event implementations. Null restores the implementations. */
#ifndef KWAV_EVENTBODYHOOK_H
#define KWAV_EVENTBODYHOOK_H

#include "kwav_errors.h"

namespace KWAV
{

class EventI;
class File;

struct EventBodyHooks
{
    KWAV_RESULT (*load)(EventI *eventTemplate, File *file, unsigned int version, void *context);
    KWAV_RESULT (*collectSoundBanks)(EventI *eventTemplate, void *context);
    void *context;
};

void EventBody_SetHooks(const EventBodyHooks *hooks);
const EventBodyHooks *EventBody_GetHooks();

} // namespace KWAV

#endif
