// kwav-play: loads a project file and plays the named events.
//
//     kwav-play PROJECT EVENTPATH... [--wav FILE] [--seconds N]
//
// Event paths are "project/group/.../event". Without --wav the events play
// on the sound device in real time; with it they are rendered as fast as the
// machine goes into a 32-bit float WAV file. Without --seconds the player
// runs until every event has ended by itself (a looping event plays for ten
// seconds). A progress line shows the time and the number of events playing.
// A failure ends the program with its result code, printed with its name.
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "kwav_os.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using namespace KWAV;

namespace
{

const unsigned int BLOCK = 480; // 10 ms at 48 kHz
const double DEFAULT_SECONDS = 10.0;

struct Options
{
    std::string project;
    std::vector<std::string> events;
    std::string wav;
    double seconds = -1;
};

int usage()
{
    fprintf(stderr, "usage: kwav-play PROJECT EVENTPATH... [--wav FILE] [--seconds N]\n");
    return 2;
}

bool parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++)
    {
        if (!strcmp(argv[i], "--wav") && i + 1 < argc)
            o->wav = argv[++i];
        else if (!strcmp(argv[i], "--seconds") && i + 1 < argc)
        {
            char *end = nullptr;
            o->seconds = strtod(argv[++i], &end);
            if (!end || *end || !(o->seconds > 0))
                return false;
        }
        else if (argv[i][0] == '-' && argv[i][1] == '-')
            return false;
        else if (o->project.empty())
            o->project = argv[i];
        else
            o->events.push_back(argv[i]);
    }
    return !o->project.empty() && !o->events.empty();
}

// The rendered time drives the event system's clock when rendering to a
// file, so that fades and spawns follow the audio and not the machine.
unsigned int gRenderedMs = 1;
unsigned int renderedClock(void *)
{
    return gRenderedMs;
}

int fail(const char *what, KWAV_RESULT result)
{
    fprintf(stderr, "\nkwav-play: %s failed: %d %s\n", what, (int)result, KWAV_ErrorName(result));
    return (int)result;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o))
        return usage();
    bool toFile = !o.wav.empty();
    if (toFile)
        KWAV_OS_Time_SetMsClock(&renderedClock, nullptr);

    EventSystem *sys = nullptr;
    KWAV_RESULT r = EventSystem_Create(&sys);
    if (r != KWAV_OK)
        return fail("creating the event system", r);
    System *low = nullptr;
    sys->getSystemObject(&low);
    low->setDSPBufferSize(BLOCK, 4);
    if (toFile && (r = low->setOutput(KWAV_OUTPUTTYPE_WAVWRITER_NRT)) != KWAV_OK)
        return fail("choosing the WAV output", r);
    if ((r = sys->init(256, 0, toFile ? (void *)o.wav.c_str() : nullptr, 0)) != KWAV_OK)
        return fail("init", r);

    // The file is found beside its folder: the folder becomes the media path.
    std::string folder, file = o.project;
    size_t slash = o.project.find_last_of('/');
    if (slash != std::string::npos)
    {
        folder = o.project.substr(0, slash + 1);
        file = o.project.substr(slash + 1);
    }
    if (!folder.empty() && (r = sys->setMediaPath(folder.c_str())) != KWAV_OK)
        return fail("setting the media path", r);
    if ((r = sys->load(file.c_str(), nullptr, nullptr)) != KWAV_OK)
        return fail(("loading " + o.project).c_str(), r);

    std::vector<Event *> events;
    for (const std::string &path : o.events)
    {
        Event *e = nullptr;
        if ((r = sys->getEvent(path.c_str(), 0, &e)) != KWAV_OK)
            return fail(("finding " + path).c_str(), r);
        if ((r = e->start()) != KWAV_OK)
            return fail(("starting " + path).c_str(), r);
        events.push_back(e);
    }

    double limit = o.seconds > 0 ? o.seconds : DEFAULT_SECONDS;
    unsigned int updates = 0;
    for (;;)
    {
        if (toFile)
            gRenderedMs += BLOCK * 1000 / 48000;
        else
            KWAV_OS_Time_Sleep(BLOCK * 1000 / 48000);
        if ((r = sys->update()) != KWAV_OK)
            return fail("update", r);
        updates++;
        double t = updates * (double)BLOCK / 48000.0;
        int playing = 0;
        for (Event *e : events)
        {
            unsigned int state = 0;
            if (e->getState(&state) == KWAV_OK && (state & KWAV_EVENT_STATE_PLAYING))
                playing++;
        }
        if (updates % 10 == 0 || playing == 0)
        {
            printf("\r%7.2f s  %d of %zu event(s) playing", t, playing, events.size());
            fflush(stdout);
        }
        if (playing == 0 && o.seconds <= 0)
            break;
        if (t >= limit)
            break;
    }
    printf("\n");
    for (Event *e : events)
        e->stop(true);
    sys->update();
    if ((r = sys->release()) != KWAV_OK)
        return fail("release", r);
    if (toFile)
        printf("wrote %s\n", o.wav.c_str());
    return 0;
}
