// kwav-play: loads a project file and plays the named events.
//
//     kwav-play PROJECT EVENTPATH... [--wav FILE] [--seconds N]
//
// Event paths are "project/group/.../event". Without --wav the events play
// on the sound device (ALSA) in real time; with it they are rendered as fast as the
// machine goes into a 32-bit float WAV file (48 kHz stereo). The player ends
// when every event has ended by itself, after --seconds, or on Ctrl-C. A
// looping event rendered into a file without --seconds stops after a minute,
// so that a forgotten option cannot fill the disk. A progress line shows the
// time and the events still playing. A failure ends the program with its
// result code as the exit status, printed with its name.
#include "kwav.hpp"
#include "kwav_event.hpp"
#include "kwav_clock.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace KWAV;

namespace
{

const unsigned int RATE = 48000;
const unsigned int BLOCK = 480; // 10 ms
const unsigned int BLOCK_MS = BLOCK * 1000 / RATE;
const double FILE_LIMIT_SECONDS = 60.0;
const int EXIT_USAGE = 2;

struct Options
{
    std::string project;
    std::vector<std::string> events;
    std::string wav;
    double seconds = -1;
};

struct Playing
{
    std::string path;
    std::string name; // the last part of the path, for the progress line
    Event *event = nullptr;
};

volatile sig_atomic_t gInterrupted = 0;

void onInterrupt(int)
{
    gInterrupted = 1;
}

int usage()
{
    fprintf(stderr, "usage: kwav-play PROJECT EVENTPATH... [--wav FILE] [--seconds N]\n");
    return EXIT_USAGE;
}

bool parseSeconds(const char *text, double *seconds)
{
    char *end = nullptr;
    *seconds = strtod(text, &end);
    return end != text && !*end && *seconds > 0 && *seconds < 1e6;
}

bool parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++)
    {
        const char *arg = argv[i];
        if (!strcmp(arg, "--wav") && i + 1 < argc)
            o->wav = argv[++i];
        else if (!strcmp(arg, "--seconds") && i + 1 < argc)
        {
            if (!parseSeconds(argv[++i], &o->seconds))
                return false;
        }
        else if (arg[0] == '-' && arg[1])
            return false;
        else if (o->project.empty())
            o->project = arg;
        else
            o->events.push_back(arg);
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

double monotonicSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

void sleepUntil(double when)
{
    double wait = when - monotonicSeconds();
    if (wait <= 0)
        return;
    timespec ts;
    ts.tv_sec = (time_t)wait;
    ts.tv_nsec = (long)((wait - (double)ts.tv_sec) * 1e9);
    nanosleep(&ts, nullptr); // a signal cuts it short, which is what Ctrl-C wants
}

// Ctrl-C is taken by the main thread only, so that it never cuts short a
// device write in a mixer thread.
void interruptsReachThisThread(bool reach)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(reach ? SIG_UNBLOCK : SIG_BLOCK, &set, nullptr);
}

class Player
{
public:
    explicit Player(const Options &o) : mOptions(o), mToFile(!o.wav.empty()) {}
    ~Player()
    {
        if (mSystem)
            mSystem->release();
    }

    int run()
    {
        KWAV_RESULT r = open();
        if (r == KWAV_OK)
            r = startAll();
        if (r == KWAV_OK)
            r = playLoop();
        if (r != KWAV_OK)
            return (int)r;
        return finish();
    }

private:
    int fail(const std::string &what, KWAV_RESULT result)
    {
        fprintf(stderr, "%skwav-play: %s failed: %d %s\n", mProgressShown ? "\n" : "", what.c_str(), (int)result,
                KWAV_ErrorName(result));
        mProgressShown = false;
        return (int)result;
    }

    KWAV_RESULT check(KWAV_RESULT result, const std::string &what)
    {
        if (result != KWAV_OK)
            fail(what, result);
        return result;
    }

    KWAV_RESULT open()
    {
        if (mToFile)
            KWAV_OS_Time_SetMsClock(&renderedClock, nullptr);
        KWAV_RESULT r = check(EventSystem_Create(&mSystem), "creating the event system");
        if (r != KWAV_OK)
            return r;
        System *low = nullptr;
        if ((r = check(mSystem->getSystemObject(&low), "getting the mixer")) != KWAV_OK)
            return r;
        if ((r = check(low->setDSPBufferSize(BLOCK, 4), "setting the buffer size")) != KWAV_OK)
            return r;
        // The device is asked for by name: a machine without one is a failure
        // to report, not a silent run.
        KWAV_OUTPUTTYPE output = mToFile ? KWAV_OUTPUTTYPE_WAVWRITER_NRT : KWAV_OUTPUTTYPE_ALSA;
        if ((r = check(low->setOutput(output), "choosing the output")) != KWAV_OK)
            return r;
        void *driverData = mToFile ? (void *)mOptions.wav.c_str() : nullptr;
        if ((r = check(mSystem->init(256, 0, driverData, 0),
                       mToFile ? "opening " + mOptions.wav : std::string("opening the sound device"))) != KWAV_OK)
        {
            if (!mToFile)
                fprintf(stderr, "kwav-play: --wav FILE renders into a file instead\n");
            return r;
        }
        r = load();
        // The mixer's and the loaders' threads are started by now and keep it blocked.
        interruptsReachThisThread(true);
        return r;
    }

    // The project's banks are found beside it: its folder becomes the media path.
    KWAV_RESULT load()
    {
        std::string folder, file = mOptions.project;
        size_t slash = file.find_last_of('/');
        if (slash != std::string::npos)
        {
            folder = file.substr(0, slash + 1);
            file = file.substr(slash + 1);
        }
        KWAV_RESULT r = KWAV_OK;
        if (!folder.empty() && (r = check(mSystem->setMediaPath(folder.c_str()), "setting the media path")) != KWAV_OK)
            return r;
        return check(mSystem->load(file.c_str(), nullptr, nullptr), "loading " + mOptions.project);
    }

    KWAV_RESULT startAll()
    {
        for (const std::string &path : mOptions.events)
        {
            Playing p;
            p.path = path;
            size_t slash = path.find_last_of('/');
            p.name = slash == std::string::npos ? path : path.substr(slash + 1);
            KWAV_RESULT r = check(mSystem->getEvent(path.c_str(), 0, &p.event), "finding " + path);
            if (r == KWAV_OK)
                r = check(p.event->start(), "starting " + path);
            if (r != KWAV_OK)
                return r;
            mPlaying.push_back(p);
        }
        return KWAV_OK;
    }

    // The names of the events still playing, separated by spaces.
    std::string playingNames(int *count)
    {
        std::string names;
        *count = 0;
        for (const Playing &p : mPlaying)
        {
            unsigned int state = 0;
            // A handle that no longer answers belongs to an event that has ended.
            if (p.event->getState(&state) != KWAV_OK || !(state & KWAV_EVENT_STATE_PLAYING))
                continue;
            names += (*count)++ ? " " : "";
            names += p.name;
        }
        return names;
    }

    void showProgress(double t, int count, const std::string &names, bool last)
    {
        bool tty = isatty(STDOUT_FILENO);
        // A terminal gets one line redrawn ten times a second, a pipe a line a second.
        if (!last && mUpdates % (tty ? 10u : 100u) != 0)
            return;
        char line[96];
        snprintf(line, sizeof(line), "%7.2f s  %d of %zu playing", t, count, mPlaying.size());
        std::string text = std::string(line) + (count ? ": " + names : "");
        if (tty && text.size() < 79)
            text.append(79 - text.size(), ' ');
        printf(tty ? "\r%s" : "%s\n", text.c_str());
        fflush(stdout);
        mProgressShown = tty;
    }

    KWAV_RESULT playLoop()
    {
        double limit = mOptions.seconds > 0 ? mOptions.seconds : (mToFile ? FILE_LIMIT_SECONDS : 0);
        double began = monotonicSeconds();
        for (;;)
        {
            if (mToFile)
                gRenderedMs += BLOCK_MS;
            else
                sleepUntil(began + (mUpdates + 1) * (double)BLOCK / RATE);
            if (gInterrupted)
                break;
            KWAV_RESULT r = check(mSystem->update(), "update");
            if (r != KWAV_OK)
                return r;
            mUpdates++;
            double t = mUpdates * (double)BLOCK / RATE;
            int count = 0;
            std::string names = playingNames(&count);
            bool last = (count == 0 && mOptions.seconds <= 0) || (limit > 0 && t >= limit - 1e-9);
            showProgress(t, count, names, last);
            if (last)
                break;
        }
        if (mProgressShown)
            printf("\n");
        mProgressShown = false;
        if (gInterrupted)
            printf("kwav-play: interrupted\n");
        return KWAV_OK;
    }

    int finish()
    {
        for (Playing &p : mPlaying)
            p.event->stop(true); // an event that has ended answers a stale handle: nothing to stop
        KWAV_RESULT r = check(mSystem->update(), "update");
        if (r != KWAV_OK)
            return (int)r;
        r = mSystem->release();
        mSystem = nullptr;
        if (r != KWAV_OK)
            return fail("release", r);
        if (mToFile)
            printf("wrote %s\n", mOptions.wav.c_str());
        return 0;
    }

    const Options &mOptions;
    bool mToFile;
    EventSystem *mSystem = nullptr;
    std::vector<Playing> mPlaying;
    unsigned int mUpdates = 0;
    bool mProgressShown = false;
};

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o))
        return usage();
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = &onInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    interruptsReachThisThread(false);
    Player player(o);
    return player.run();
}
