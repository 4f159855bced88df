// kwav-render-event PROJECT EVENTPATH OUT.wav [SECONDS]
//
// A host of the event system in a few lines: it renders one event of a
// project into a 48 kHz float WAV file as fast as the machine goes. The
// millisecond clock follows the rendered audio, so fades and spawns sound as
// they would in real time.
#include "kwav.hpp"
#include "kwav_clock.h"
#include "kwav_event.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string>

static unsigned int gAudioMs = 1;
static unsigned int audioClock(void *) { return gAudioMs; }

static int failed(const char *what, KWAV_RESULT r)
{
    fprintf(stderr, "kwav-render-event: %s failed: %d %s\n", what, (int)r, KWAV_ErrorName(r));
    return 1;
}

int main(int argc, char **argv)
{
    if (argc < 4)
    {
        fprintf(stderr, "usage: kwav-render-event PROJECT EVENTPATH OUT.wav [SECONDS]\n");
        return 2;
    }
    std::string project = argv[1], folder = ".";
    size_t slash = project.find_last_of('/');
    if (slash != std::string::npos)
        folder = project.substr(0, slash + 1), project = project.substr(slash + 1);
    double seconds = argc > 4 ? atof(argv[4]) : 2.0;

    KWAV_OS_Time_SetMsClock(&audioClock, nullptr); // before the system exists
    KWAV::EventSystem *events = nullptr;
    KWAV::System *mixer = nullptr;
    KWAV::Event *event = nullptr;
    KWAV_RESULT r = KWAV::EventSystem_Create(&events);
    if (r != KWAV_OK)
        return failed("creating the event system", r);
    events->getSystemObject(&mixer);
    mixer->setDSPBufferSize(480, 4); // 10 ms a block at 48 kHz
    mixer->setOutput(KWAV_OUTPUTTYPE_WAVWRITER_NRT);
    if ((r = events->init(64, 0, argv[3], 0)) != KWAV_OK)
        return failed("opening the WAV file", r);
    if ((r = events->setMediaPath(folder.c_str())) != KWAV_OK || (r = events->load(project.c_str(), nullptr, nullptr)) != KWAV_OK)
        return failed("loading the project", r);
    if ((r = events->getEvent(argv[2], 0, &event)) != KWAV_OK || (r = event->start()) != KWAV_OK)
        return failed("starting the event", r);
    for (int block = 0; block < (int)(seconds * 100); block++)
    {
        gAudioMs += 10;
        if ((r = events->update()) != KWAV_OK)
            return failed("update", r);
    }
    event->stop(true);
    events->update();
    events->release();
    printf("rendered %.2f s of %s into %s\n", seconds, argv[2], argv[3]);
    return 0;
}
