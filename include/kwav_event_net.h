/* Live update, the C interface: a game lets a sound-design tool connect to
 * its event system over TCP and change it while it plays.
 *
 *     KWAV_NetEventSystem_Init(eventsystem, 0);   // attach, port 19287, this machine only
 *     each frame: KWAV_EventSystem_Update(eventsystem); KWAV_NetEventSystem_Update();
 *     KWAV_NetEventSystem_Shutdown();             // before the event system is released
 *
 * With a null event system the target creates one of its own for each tool
 * that connects (audition mode) and releases it when the tool goes. The
 * target listens on the loopback address unless the settings of
 * KWAV_NetEventSystem_InitEx name another. */
#ifndef KWAV_EVENT_NET_H
#define KWAV_EVENT_NET_H
#pragma GCC visibility push(default)

#include "kwav_event.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The live-update version that this side speaks. */
#define KWAV_EVENT_NET_VERSION 0x44201

/* What a target allows beyond the defaults, and where it listens. */
typedef struct KWAV_NET_TARGET_SETTINGS
{
    int          size;               /* bytes of the record the caller filled */
    const char  *bindaddress;        /* dotted IPv4 address to listen on; null is 127.0.0.1 */
    unsigned int anyport;            /* not 0: listen on a free port the system picks (read it with GetPort) */
    unsigned int allowmediapath;     /* not 0: a tool may set the media path */
    unsigned int allowsystemcontrol; /* not 0: a tool may init and unload an attached game system */
    unsigned int filequota;          /* bytes a tool may upload in all; 0 is 64 MiB */
} KWAV_NET_TARGET_SETTINGS;

KWAV_RESULT KWAV_NetEventSystem_Init(KWAV_EVENTSYSTEM *eventsystem, unsigned short port);
KWAV_RESULT KWAV_NetEventSystem_InitEx(KWAV_EVENTSYSTEM *eventsystem, unsigned short port,
                                       const KWAV_NET_TARGET_SETTINGS *settings);
KWAV_RESULT KWAV_NetEventSystem_Update(void);
KWAV_RESULT KWAV_NetEventSystem_Shutdown(void);
KWAV_RESULT KWAV_NetEventSystem_GetVersion(unsigned int *version);
/* The port the target listens on (31 when there is no target). */
KWAV_RESULT KWAV_NetEventSystem_GetPort(unsigned short *port);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif
