// kwav-live: changes a running game's events over live update.
//
//     kwav-live HOST[:PORT] info EVENTPATH
//     kwav-live HOST[:PORT] list GROUPEVENTPATH     (the events of that event's group)
//     kwav-live HOST[:PORT] set-volume EVENTPATH VALUE
//     kwav-live HOST[:PORT] set-pitch EVENTPATH VALUE
//     kwav-live HOST[:PORT] start|stop EVENTPATH
//     kwav-live HOST[:PORT] category-volume EVENTPATH VALUE   (the event's category)
//
// HOST is a dotted IPv4 address; the port is 19287 unless given. Exit 0 on
// success, the failure's result code otherwise, 2 for wrong arguments.
#include "kwav_errors.h"
#include "kwav_event_net.hpp"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

using namespace KWAV;

namespace
{

const char USAGE[] = "usage: kwav-live HOST[:PORT] info|list|start|stop EVENTPATH\n"
                     "       kwav-live HOST[:PORT] set-volume|set-pitch|category-volume EVENTPATH VALUE\n";

// Returns the exit status for wrong arguments, so main can print and leave in one statement.
int usage()
{
    fputs(USAGE, stderr);
    return 2;
}

// Hands the result code back as the exit status, which lets callers report and return in one step.
// It is called only with codes other than KWAV_OK.
int fail(const char *what, KWAV_RESULT result)
{
    fprintf(stderr, "kwav-live: %s failed: %d %s\n", what, (int)result, KWAV_ErrorName(result));
    return (int)result;
}

bool parseValue(const char *text, float *value)
{
    char *end = nullptr;
    *value = strtof(text, &end);
    // The first test rejects text with no number in it, such as "abc" or an empty argument; the
    // second rejects leftovers, such as "0.5x". The range isn't checked, and *value is written
    // even when the answer is false.
    return end != text && !*end;
}

// Relies on main having checked the command name. `value` matters only to the three commands that
// set something and is 0 for the others.
int run(NetEventSystem *remote, const std::string &command, const char *path, float value)
{
    NetEvent *event = nullptr;
    // Every command starts from an event, even those that act on its group or category, so an
    // unknown path fails here before anything is changed.
    KWAV_RESULT r = remote->getEvent(path, 0, &event);
    if (r != KWAV_OK)
        return fail("getEvent", r);
    if (command == "info")
    {
        float volume = 0, pitch = 0;
        unsigned int state = 0;
        char *name = nullptr;
        int index = 0;
        // The calls run left to right and stop at the first failure, so r holds the code of the
        // call that failed when it is reported.
        if ((r = event->getInfo(&index, &name, nullptr)) != KWAV_OK || (r = event->getVolume(&volume)) != KWAV_OK ||
            (r = event->getPitch(&pitch)) != KWAV_OK || (r = event->getState(&state)) != KWAV_OK)
            return fail("info", r);
        printf("%s  index %d  volume %.3f  pitch %.3f  state 0x%x\n", name ? name : "?", index, volume, pitch,
               state);
        return 0;
    }
    if (command == "list")
    {
        NetEventGroup *group = nullptr;
        if ((r = event->getParentGroup(&group)) != KWAV_OK)
            return fail("getParentGroup", r);
        char *name = nullptr;
        if ((r = group->getInfo(nullptr, &name)) != KWAV_OK)
            return fail("group info", r);
        printf("group %s\n", name ? name : "?");
        // No count is asked for: the first index that yields no event ends the list, and 100000
        // merely bounds the loop. An event whose info can't be read is left out and the listing
        // goes on.
        for (int i = 0; i < 100000; i++)
        {
            NetEvent *e = nullptr;
            if (group->getEventByIndex(i, 4 /* template only */, &e) != KWAV_OK)
                break;
            if (e->getInfo(nullptr, &name, nullptr) == KWAV_OK)
                printf("  %s\n", name ? name : "?");
        }
        return 0;
    }
    if (command == "start")
        r = event->start();
    else if (command == "stop")
        r = event->stop(false);
    else if (command == "set-volume")
        r = event->setVolume(value);
    else if (command == "set-pitch")
        r = event->setPitch(value);
    else if (command == "category-volume")
    {
        NetEventCategory *category = nullptr;
        // The volume is set only once the category is known; an error from either call ends up in
        // r and is reported below under the command's name.
        r = event->getCategory(&category);
        if (r == KWAV_OK)
            r = category->setVolume(value);
    }
    return r == KWAV_OK ? 0 : fail(command.c_str(), r);
}

} // namespace

int main(int argc, char **argv)
{
    // Guards the reads of argv[1] to argv[3] that follow.
    if (argc < 4)
        return usage();
    std::string command = argv[2];
    bool takesValue = command == "set-volume" || command == "set-pitch" || command == "category-volume";
    bool plain = command == "info" || command == "list" || command == "start" || command == "stop";
    float value = 0;
    // The order matters: argv[4] is parsed only after argc is known to be 5. "set-volume PATH"
    // without a number has argc 4 and "info PATH 1" has 5, so both get the usage text without a
    // connection being tried.
    if ((!takesValue && !plain) || argc != (takesValue ? 5 : 4) || (takesValue && !parseValue(argv[4], &value)))
        return usage();
    NetEventSystem *remote = nullptr;
    // The host argument is passed on whole, with its optional port.
    KWAV_RESULT r = EventNet_InitHost(argv[1], &remote);
    if (r != KWAV_OK)
        return fail("connect", r);
    // The status is kept so that the shutdown runs whether the command worked or not, and the exit
    // code still tells which.
    int status = run(remote, command, argv[3], value);
    NetEventSystem_Shutdown();
    return status;
}
