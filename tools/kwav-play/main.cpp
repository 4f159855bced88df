// kwav-play: loads a project file and plays the named events.
//
//     kwav-play PROJECT EVENTPATH... [--wav FILE] [--seconds N] [--log LEVEL]
//               [--param NAME=VALUE | --param NAME=FROM:TO:SECONDS]...
//               [--cue NAME]... [--music-param NAME=VALUE]...
//
// Event paths are "project/group/.../event". --cue prompts a cue of the
// project's music by name (after the music parameters are set), so that
// the music plays with the events or instead of them. Without --wav the events play
// on the sound device (ALSA) in real time; with it they are rendered as fast as the
// machine goes into a 32-bit float WAV file (48 kHz stereo). The player ends
// when every event has ended by itself, after --seconds, or on Ctrl-C. A
// looping event rendered into a file without --seconds stops after a minute,
// so that a forgotten option cannot fill the disk. A progress line shows the
// time and the events still playing. A failure ends the program with its
// result code as the exit status, printed with its name.
#include "kwav.hpp"
#include "kwav_clock.h"
#include "kwav_event.hpp"
#include "kwav_event_net.hpp"
#include "kwav_log.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>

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
// Events stopped at the end of the play time fade out; this long at most.
const double FADE_OUT_LIMIT_SECONDS = 10.0;
const int EXIT_USAGE = 2;
const char *LOG_VARIABLE = "KWAV_PLAY_LOG";

// A parameter the events are given: a value, or a ramp from one value to
// another over some seconds of play time.
struct ParamSetting
{
    std::string name;
    float from = 0, to = 0;
    double seconds = 0; // 0: a plain value
    float at(double t) const
    {
        if (seconds <= 0 || t >= seconds)
            return to;
        return from + (to - from) * (float)(t / seconds);
    }
};

struct Options
{
    std::vector<ParamSetting> params;
    std::string project;
    std::vector<std::string> events;
    std::vector<std::string> cues;
    std::vector<std::pair<std::string, float>> musicParams;
    std::string wav;
    double seconds = -1;
    unsigned int logLevel = 0;
    bool help = false;
    int liveUpdatePort = -1; // --live-update: a sound-design tool may connect (0 is the default port)
};

struct Playing
{
    std::string path;
    std::string name; // the last part of the path, for the progress line
    Event *event = nullptr;
    // The parameters of --param this event has, beside their settings.
    std::vector<std::pair<EventParameter *, const ParamSetting *>> params;
};

volatile sig_atomic_t gInterrupted = 0;

void onInterrupt(int)
{
    gInterrupted = 1;
}

const char USAGE[] = "usage: kwav-play PROJECT EVENTPATH... [--wav FILE] [--seconds N] [--log LEVEL]\n"
                      "                 [--param NAME=VALUE | --param NAME=FROM:TO:SECONDS]...\n"
                      "                 [--cue NAME]... [--music-param NAME=VALUE]... [--live-update[=PORT]]\n";

int usage()
{
    fprintf(stderr, "%s       kwav-play --help\n", USAGE);
    return EXIT_USAGE;
}

int help()
{
    printf("%s\n"
           "Loads the project file PROJECT and plays the named events (\"project/group/event\");\n"
           "the project's sample banks are looked for in its folder.\n\n"
           "  --cue NAME     prompt the music cue of that name (the music plays until it ends)\n"
           "  --music-param NAME=VALUE\n"
           "                 set a music parameter before the cues are prompted\n"
           "  --wav FILE     render into FILE (32-bit float WAV, 48 kHz stereo) as fast as the\n"
           "                 machine goes instead of playing on the sound device; FILE is only\n"
           "                 written once the project has loaded and the events have started\n"
           "  --live-update[=PORT]  let a sound-design tool (kwav-live) change the events while\n"
           "                 they play, from this machine only (port 19287 unless given); play\n"
           "                 goes on until --seconds or Ctrl-C\n"
           "  --seconds N    play for N seconds, then stop the events with their fade-out;\n"
           "                 without it the player ends when every event has ended (a render\n"
           "                 into a file stops after %.0f seconds at most)\n"
           "  --log LEVEL    turn the debug log on, on standard error: error, info, all or a\n"
           "                 number (the level's bits); the environment variable %s\n"
           "                 does the same\n"
           "  --param NAME=VALUE\n"
           "                 set the parameter NAME of every event that has one to VALUE\n"
           "                 (in the parameter's own range) before it starts\n"
           "  --param NAME=FROM:TO:SECONDS\n"
           "                 move it from FROM to TO over SECONDS of play time, then hold it\n"
           "  --help         show this text\n\n"
           "Ctrl-C stops playing. A failure ends the player with the result code as its exit\n"
           "status (its name is printed); wrong arguments exit with 2.\n",
           USAGE, FILE_LIMIT_SECONDS, LOG_VARIABLE);
    return 0;
}

// A level by name, or the bits as a number.
bool parseLogLevel(const char *text, unsigned int *level)
{
    if (!strcmp(text, "error"))
        *level = KWAV_LOG_ERROR;
    else if (!strcmp(text, "info"))
        *level = KWAV_LOG_ERROR | KWAV_LOG_INFO;
    else if (!strcmp(text, "all"))
        *level = 0x0FFFFFFFu & ~(KWAV_LOG_SHOW_TIME | KWAV_LOG_SHOW_LINE | KWAV_LOG_SHOW_THREAD);
    else
    {
        char *end = nullptr;
        *level = (unsigned int)strtoul(text, &end, 0);
        return end != text && !*end && *level;
    }
    return true;
}

bool parseSeconds(const char *text, double *seconds)
{
    char *end = nullptr;
    *seconds = strtod(text, &end);
    return end != text && !*end && *seconds > 0 && *seconds < 1e6;
}

bool parseFloat(const std::string &text, float *value)
{
    char *end = nullptr;
    double v = strtod(text.c_str(), &end);
    if (end == text.c_str() || *end || !(v == v) || v > 1e30 || v < -1e30)
        return false;
    *value = (float)v;
    return true;
}

// NAME=VALUE or NAME=FROM:TO:SECONDS.
bool parseParam(const char *text, ParamSetting *p)
{
    std::string s = text;
    size_t eq = s.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    p->name = s.substr(0, eq);
    std::string rest = s.substr(eq + 1);
    size_t c1 = rest.find(':');
    if (c1 == std::string::npos)
    {
        p->seconds = 0;
        return parseFloat(rest, &p->to) && (p->from = p->to, true);
    }
    size_t c2 = rest.find(':', c1 + 1);
    if (c2 == std::string::npos)
        return false;
    float seconds = 0;
    if (!parseFloat(rest.substr(0, c1), &p->from) || !parseFloat(rest.substr(c1 + 1, c2 - c1 - 1), &p->to) ||
        !parseFloat(rest.substr(c2 + 1), &seconds) || !(seconds > 0) || seconds > 1e6f)
        return false;
    p->seconds = seconds;
    return true;
}

// "NAME=VALUE" with a number for VALUE.
bool parseMusicParam(const char *text, std::pair<std::string, float> *out)
{
    const char *equals = strchr(text, '=');
    if (!equals || equals == text)
        return false;
    out->first.assign(text, (size_t)(equals - text));
    return parseFloat(equals + 1, &out->second);
}

bool parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++)
    {
        const char *arg = argv[i];
        if (!strcmp(arg, "--help") || !strcmp(arg, "-h"))
            o->help = true;
        else if (!strcmp(arg, "--wav") && i + 1 < argc)
            o->wav = argv[++i];
        else if (!strcmp(arg, "--log") && i + 1 < argc)
        {
            if (!parseLogLevel(argv[++i], &o->logLevel))
                return false;
        }
        else if (!strcmp(arg, "--live-update"))
            o->liveUpdatePort = 0;
        else if (!strncmp(arg, "--live-update=", 14))
        {
            char *end = nullptr;
            unsigned long port = strtoul(arg + 14, &end, 10);
            if (end == arg + 14 || *end || port > 65535)
                return false;
            o->liveUpdatePort = (int)port;
        }
        else if (!strcmp(arg, "--cue") && i + 1 < argc)
            o->cues.push_back(argv[++i]);
        else if (!strcmp(arg, "--music-param") && i + 1 < argc)
        {
            std::pair<std::string, float> param;
            if (!parseMusicParam(argv[++i], &param))
                return false;
            o->musicParams.push_back(param);
        }
        else if (!strcmp(arg, "--param") && i + 1 < argc)
        {
            ParamSetting p;
            if (!parseParam(argv[++i], &p))
                return false;
            o->params.push_back(p);
        }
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
    if (!o->logLevel && getenv(LOG_VARIABLE) && *getenv(LOG_VARIABLE) &&
        !parseLogLevel(getenv(LOG_VARIABLE), &o->logLevel))
        return false;
    return o->help || (!o->project.empty() && (!o->events.empty() || !o->cues.empty()));
}

// The rendered time drives the event system's clock when rendering to a
// file, so that fades and spawns follow the audio and not the machine.
// The mixer's and the loaders' threads read it too.
std::atomic<unsigned int> gRenderedMs{1};
unsigned int renderedClock(void *)
{
    return gRenderedMs.load(std::memory_order_relaxed);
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
        if (!mPartial.empty())
            unlink(mPartial.c_str());
    }

    int run()
    {
        KWAV_RESULT r = mToFile ? reserveWav() : KWAV_OK;
        if (r == KWAV_OK)
            r = open();
        if (r == KWAV_OK)
            r = startAll();
        if (r == KWAV_OK && mOptions.liveUpdatePort >= 0)
            r = check(NetEventSystem_Init(mSystem, (unsigned short)mOptions.liveUpdatePort), "live update");
        if (r == KWAV_OK && mToFile)
            r = publishWav();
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

    // The render goes into a file beside the one asked for, which takes its
    // name only once the project has loaded and the events have started: a
    // run that fails leaves an existing file as it was. A file that cannot be
    // written is reported as such before anything else is done.
    KWAV_RESULT reserveWav()
    {
        mPartial = mOptions.wav + ".partial";
        int fd = ::open(mPartial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || (access(mOptions.wav.c_str(), F_OK) == 0 && access(mOptions.wav.c_str(), W_OK) != 0))
        {
            int error = errno;
            if (fd >= 0)
                close(fd);
            unlink(mPartial.c_str());
            mPartial.clear();
            fprintf(stderr, "kwav-play: cannot write the WAV file %s: %s\n", mOptions.wav.c_str(), strerror(error));
            return fail("writing " + mOptions.wav, KWAV_ERR_UNWANTED_ACCESS), KWAV_ERR_UNWANTED_ACCESS;
        }
        close(fd);
        return KWAV_OK;
    }

    KWAV_RESULT publishWav()
    {
        if (rename(mPartial.c_str(), mOptions.wav.c_str()) != 0)
        {
            fprintf(stderr, "kwav-play: cannot write the WAV file %s: %s\n", mOptions.wav.c_str(), strerror(errno));
            return fail("writing " + mOptions.wav, KWAV_ERR_UNWANTED_ACCESS), KWAV_ERR_UNWANTED_ACCESS;
        }
        mPartial.clear(); // the writer keeps writing the same file under its new name
        return KWAV_OK;
    }

    KWAV_RESULT open()
    {
        if (mToFile)
            KWAV_OS_Time_SetMsClock(&renderedClock, nullptr);
        KWAV_RESULT r = check(EventSystem_Create(&mSystem), "creating the event system");
        if (r != KWAV_OK)
            return r;
        if (mOptions.logLevel)
            KWAV_Debug_SetLevel(mOptions.logLevel);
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
        void *driverData = mToFile ? (void *)mPartial.c_str() : nullptr;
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
        mFolder = folder.empty() ? std::string("./") : folder;
        if (!folder.empty() && (r = check(mSystem->setMediaPath(folder.c_str()), "setting the media path")) != KWAV_OK)
            return r;
        return check(mSystem->load(file.c_str(), nullptr, &mProject), "loading " + mOptions.project);
    }

    // The first sample bank of the project whose file is not in its folder
    // ("" when every one is there).
    std::string missingBank()
    {
        KWAV_EVENT_SOUNDBANKINFO banks[64];
        KWAV_EVENT_PROJECTINFO info;
        memset(&info, 0, sizeof(info));
        info.numwavebanks = 64;
        info.wavebankinfo = banks;
        if (!mProject || mProject->getInfo(&info) != KWAV_OK)
            return "";
        for (int i = 0; i < info.numwavebanks && i < 64; i++)
        {
            std::string path = mFolder + banks[i].name + ".kwb";
            if (access(path.c_str(), R_OK) != 0)
                return path;
        }
        return "";
    }

    // An event named twice plays once: the progress line counts events.
    bool named(const std::string &path) const
    {
        for (const Playing &p : mPlaying)
        {
            if (p.path == path)
                return true;
        }
        return false;
    }

    KWAV_RESULT startAll()
    {
        for (const std::string &path : mOptions.events)
        {
            if (named(path))
                continue;
            Playing p;
            p.path = path;
            size_t slash = path.find_last_of('/');
            p.name = slash == std::string::npos ? path : path.substr(slash + 1);
            KWAV_RESULT r = mSystem->getEvent(path.c_str(), 0, &p.event);
            std::string bank = r == KWAV_ERR_NOT_FOUND ? missingBank() : "";
            if (!bank.empty())
                return fail("finding " + path + ": its sample bank " + bank + " is missing", r), r;
            if (check(r, "finding " + path) == KWAV_OK)
                r = takeParams(&p);
            if (r == KWAV_OK)
                r = check(p.event->start(), "starting " + path);
            if (r != KWAV_OK)
                return r;
            mPlaying.push_back(p);
        }
        return startMusic();
    }

    // The id of a cue or music parameter by name; 94 when none has it.
    KWAV_RESULT musicId(bool cue, const std::string &name, unsigned int *id)
    {
        KWAV_MUSIC_ITERATOR it = {nullptr, nullptr};
        KWAV_RESULT r = cue ? mMusic->getCues(&it, name.c_str()) : mMusic->getParameters(&it, name.c_str());
        if (r != KWAV_OK)
            return r;
        if (!it.value)
            return KWAV_ERR_NO_SUCH_MUSIC_ITEM;
        // The entry the listing points at: a name, then the id.
        struct Entry
        {
            const char *name;
            unsigned int id;
        };
        *id = ((const Entry *)it.value)->id;
        return KWAV_OK;
    }

    KWAV_RESULT startMusic()
    {
        if (mOptions.cues.empty() && mOptions.musicParams.empty())
            return KWAV_OK;
        KWAV_RESULT r = check(mSystem->getMusicSystem(&mMusic), "getting the music system");
        if (r == KWAV_OK)
            r = check(mMusic->setCallback(&Player::onMusic, this), "listening to the music");
        // The music's samples are loaded before it starts, so that a render
        // faster than real time does not outrun their loading.
        if (r == KWAV_OK && !mOptions.cues.empty())
            r = check(mMusic->loadSoundData(KWAV_EVENT_RESOURCE_SAMPLES, 0), "loading the music's samples");
        for (size_t i = 0; r == KWAV_OK && i < mOptions.musicParams.size(); i++)
        {
            const std::pair<std::string, float> &param = mOptions.musicParams[i];
            unsigned int id = 0;
            r = check(musicId(false, param.first, &id), "finding the music parameter " + param.first);
            if (r == KWAV_OK)
                r = check(mMusic->setParameterValue(id, param.second), "setting " + param.first);
        }
        for (size_t i = 0; r == KWAV_OK && i < mOptions.cues.size(); i++)
        {
            unsigned int id = 0;
            r = check(musicId(true, mOptions.cues[i], &id), "finding the cue " + mOptions.cues[i]);
            if (r == KWAV_OK)
                r = check(mMusic->promptCue(id), "prompting " + mOptions.cues[i]);
        }
        mMusicWaiting = !mOptions.cues.empty();
        return r;
    }

    // Counts the segments that sound, so that the player knows when the
    // music has ended.
    static KWAV_RESULT onMusic(KWAV_MUSIC_CALLBACKTYPE type, void *, void *, void *self)
    {
        Player *p = (Player *)self;
        if (type == KWAV_MUSIC_CALLBACKTYPE_SEGMENT_BEGUN)
        {
            p->mMusicSegments++;
            p->mMusicWaiting = false;
        }
        else if (type == KWAV_MUSIC_CALLBACKTYPE_SEGMENT_FINISHED && p->mMusicSegments > 0)
            p->mMusicSegments--;
        return KWAV_OK;
    }

    // The music plays while a segment sounds, and for the first second
    // after the cues while it is still to begin.
    bool musicPlaying() const
    {
        return mMusicSegments > 0 || (mMusicWaiting && mUpdates < RATE / BLOCK);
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
        if (musicPlaying())
        {
            names += (*count)++ ? " " : "";
            names += "music";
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
        snprintf(line, sizeof(line), "%7.2f s  %d of %zu playing", t, count, mPlaying.size() + (mMusic ? 1 : 0));
        std::string text = std::string(line) + (count ? ": " + names : "");
        if (tty && text.size() < 79)
            text.append(79 - text.size(), ' ');
        printf(tty ? "\r%s" : "%s\n", text.c_str());
        fflush(stdout);
        mProgressShown = tty;
    }

    // The --param parameters the event has, at their start values; an
    // event without one simply does not have it moved.
    KWAV_RESULT takeParams(Playing *p)
    {
        for (const ParamSetting &s : mOptions.params)
        {
            EventParameter *parameter = nullptr;
            if (p->event->getParameter(s.name.c_str(), &parameter) != KWAV_OK || !parameter)
                continue;
            KWAV_RESULT r = check(parameter->setValue(s.from), "setting " + s.name + " of " + p->path);
            if (r != KWAV_OK)
                return r;
            p->params.push_back({parameter, &s});
        }
        return KWAV_OK;
    }

    void moveParams(double t)
    {
        for (Playing &p : mPlaying)
            for (auto &param : p.params)
                if (param.second->seconds > 0)
                    param.first->setValue(param.second->at(t)); // an ended event answers a stale handle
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
            moveParams(mUpdates * (double)BLOCK / RATE);
            KWAV_RESULT r = check(mSystem->update(), "update");
            if (r != KWAV_OK)
                return r;
            if (mOptions.liveUpdatePort >= 0)
                NetEventSystem_Update(); // a tool's mistakes are its own: logged, not fatal
            mUpdates++;
            double t = mUpdates * (double)BLOCK / RATE;
            int count = 0;
            std::string names = playingNames(&count);
            bool capped = limit > 0 && t >= limit - 1e-9;
            // A tool may start events at any time while live update is open.
            bool last = (count == 0 && mOptions.seconds <= 0 && mOptions.liveUpdatePort < 0) || capped;
            showProgress(t, count, names, last);
            if (last)
            {
                mCapped = capped && count > 0 && mOptions.seconds <= 0;
                break;
            }
        }
        if (mProgressShown)
            printf("\n");
        mProgressShown = false;
        if (gInterrupted)
            printf("kwav-play: interrupted\n");
        if (mCapped)
            printf("kwav-play: stopped at the %.0f s limit of a render into a file; --seconds N plays longer\n",
                   FILE_LIMIT_SECONDS);
        return gInterrupted ? KWAV_OK : fadeOut();
    }

    // The events still playing at the end of the play time stop as they
    // would in a game: with their fade-out, which is rendered too.
    KWAV_RESULT fadeOut()
    {
        for (Playing &p : mPlaying)
            p.event->stop(false); // an event that has ended answers a stale handle: nothing to stop
        if (mMusic)
        {
            mMusic->reset(); // the music stops where it is
            mMusicSegments = 0;
            mMusicWaiting = false;
        }
        for (unsigned int i = 0; i < (unsigned int)(FADE_OUT_LIMIT_SECONDS * RATE / BLOCK); i++)
        {
            int count = 0;
            playingNames(&count);
            if (count == 0)
                break;
            if (mToFile)
                gRenderedMs += BLOCK_MS;
            else
                sleepUntil(monotonicSeconds() + (double)BLOCK / RATE);
            KWAV_RESULT r = check(mSystem->update(), "update");
            if (r != KWAV_OK)
                return r;
        }
        return KWAV_OK;
    }

    int finish()
    {
        for (Playing &p : mPlaying)
            p.event->stop(true); // an event that has ended answers a stale handle: nothing to stop
        KWAV_RESULT r = check(mSystem->update(), "update");
        if (r != KWAV_OK)
            return (int)r;
        NetEventSystem_Shutdown();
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
    EventProject *mProject = nullptr;
    std::string mFolder;  // the project's, ending in '/'
    std::string mPartial; // the render's file until it takes the WAV file's name
    bool mCapped = false;
    std::vector<Playing> mPlaying;
    MusicSystem *mMusic = nullptr;
    int mMusicSegments = 0;   // begun and not yet finished
    bool mMusicWaiting = false; // cues prompted, no segment begun yet
    unsigned int mUpdates = 0;
    bool mProgressShown = false;
};

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o))
        return usage();
    if (o.help)
        return help();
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
