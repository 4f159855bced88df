/* kwav-c-host OUT.wav: the libraries from C. It mixes one second of the
 * mixer's output (silence: no sound plays) into a WAV file, faster than real
 * time under its own clock, checks that the DSP clock moved by a second and
 * asks the event system for its version. */
#include "kwav.h"
#include "kwav_clock.h"
#include "kwav_event.h"

#include <stdio.h>

static unsigned int gAudioMs = 1;
static unsigned int audioClock(void *userdata) { (void)userdata; return gAudioMs; }

int main(int argc, char **argv)
{
    KWAV_SYSTEM *system = NULL;
    KWAV_EVENTSYSTEM *events = NULL;
    unsigned int hi = 0, lo = 0, version = 0;
    int block;
    if (argc < 2)
    {
        fprintf(stderr, "usage: kwav-c-host OUT.wav\n");
        return 2;
    }
    KWAV_OS_Time_SetMsClock(&audioClock, NULL);
    if (KWAV_System_Create(&system) != KWAV_OK || KWAV_System_SetOutput(system, KWAV_OUTPUTTYPE_WAVWRITER_NRT) != KWAV_OK
        || KWAV_System_Init(system, 32, 0, argv[1]) != KWAV_OK)
    {
        fprintf(stderr, "kwav-c-host: the mixer did not start\n");
        return 1;
    }
    for (block = 0; block < 1000 && KWAV_System_GetDSPClock(system, &hi, &lo) == KWAV_OK && lo < 48000; block++)
    {
        gAudioMs += 10;
        KWAV_System_Update(system);
    }
    KWAV_System_Release(system);
    if (KWAV_EventSystem_Create(&events) != KWAV_OK || KWAV_EventSystem_GetVersion(events, &version) != KWAV_OK)
    {
        fprintf(stderr, "kwav-c-host: no event system\n");
        return 1;
    }
    KWAV_EventSystem_Release(events);
    printf("mixed %u samples in %d updates; event system version %08x\n", lo, block, version);
    return lo >= 48000 ? 0 : 1;
}
