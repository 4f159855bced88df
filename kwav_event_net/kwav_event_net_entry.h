/* The entry points' own parts, for the library and its white-box tests. */
#ifndef KWAV_EVENT_NET_ENTRY_H
#define KWAV_EVENT_NET_ENTRY_H

#include "kwav_errors.h"

namespace KWAV
{

/* The game side's half of NetEventSystem_Update: the target's received
 * commands and, in audition mode, its own system. A process that runs a
 * tool on another thread than its game calls this on the game's thread. */
KWAV_RESULT NetEventSystem_UpdateTarget();

} // namespace KWAV

#endif
