// Live update, the C++ interface.
//
// Game side: NetEventSystem_Init(system, port) lets a tool connect (attach
// mode with the game's system, audition mode with null), NetEventSystem_Update
// once a frame on the game's thread, NetEventSystem_Shutdown before the
// system is released.
//
// Tool side: EventNet_InitHost("127.0.0.1:19287", &remote) connects to a game
// and hands out a proxy of its event system; groups, categories, events and
// parameters are reached from there and behave like local ones, each call a
// round trip. NetEventSystem_Update pumps the replies; NetEventSystem_Shutdown
// deletes every proxy.
#ifndef KWAV_EVENT_NET_HPP
#define KWAV_EVENT_NET_HPP
#pragma GCC visibility push(default)

#include "kwav_event_net.h"
#include "kwav_event.hpp"

namespace KWAV
{

class NetEventGroup;
class NetEventCategory;
class NetEvent;
class NetEventParameter;

class NetEventSystem
{
public:
    virtual KWAV_RESULT init(int maxchannels, unsigned int flags, void *extradriverdata, int outputtype,
                             unsigned int eventflags) = 0;
    virtual KWAV_RESULT release() = 0;
    virtual KWAV_RESULT update() = 0;
    virtual KWAV_RESULT setMediaPath(const char *path) = 0;
    virtual KWAV_RESULT setPluginPath(const char *path) = 0;
    virtual KWAV_RESULT getVersion(unsigned int *version) = 0;
    virtual KWAV_RESULT load(const char *filename, const KWAV_EVENT_LOADINFO *loadinfo) = 0;
    virtual KWAV_RESULT unload() = 0;
    virtual KWAV_RESULT getEvent(const char *path, unsigned int mode, NetEvent **event) = 0;
    virtual KWAV_RESULT set3DNumListeners(int numlisteners) = 0;
    virtual KWAV_RESULT get3DNumListeners(int *numlisteners) = 0;
    virtual KWAV_RESULT set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                                const KWAV_VECTOR *forward, const KWAV_VECTOR *up) = 0;
    virtual KWAV_RESULT get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel,
                                                KWAV_VECTOR *forward, KWAV_VECTOR *up) = 0;
    /* Beyond the event system's own interface: the file transfer into the
     * target's private upload folder, the language, a live property change,
     * and a project's top group (which the game side reaches by path). */
    virtual KWAV_RESULT openFile(const char *name) = 0;
    virtual KWAV_RESULT closeFile(const char *name) = 0;
    virtual KWAV_RESULT writeFileData(const void *data, unsigned int size) = 0;
    virtual KWAV_RESULT setLanguage(const char *language) = 0;
    virtual KWAV_RESULT sendLiveUpdate(const char *path, unsigned int code, unsigned int size, const void *value,
                                       bool replywanted) = 0;
    virtual ~NetEventSystem() {}
};

class NetEventGroup
{
public:
    virtual KWAV_RESULT loadEventData(unsigned int resource, unsigned int mode) = 0;
    virtual KWAV_RESULT freeEventData() = 0;
    virtual KWAV_RESULT getInfo(int *index, char **name) = 0;
    virtual KWAV_RESULT getGroup(const char *name, bool cacheevents, NetEventGroup **group) = 0;
    virtual KWAV_RESULT getGroupByIndex(int index, bool cacheevents, NetEventGroup **group) = 0;
    virtual KWAV_RESULT getEvent(const char *name, unsigned int mode, NetEvent **event) = 0;
    virtual KWAV_RESULT getEventByIndex(int index, unsigned int mode, NetEvent **event) = 0;
    virtual ~NetEventGroup() {}
};

class NetEventCategory
{
public:
    virtual KWAV_RESULT getInfo(int *index, char **name) = 0;
    virtual KWAV_RESULT getCategory(const char *name, NetEventCategory **category) = 0;
    virtual KWAV_RESULT getCategoryByIndex(int index, NetEventCategory **category) = 0;
    virtual KWAV_RESULT getParameter(const char *name, NetEventParameter **parameter) = 0;
    virtual KWAV_RESULT getParameterByIndex(int index, NetEventParameter **parameter) = 0;
    virtual KWAV_RESULT getVolume(float *volume) = 0;
    virtual KWAV_RESULT setVolume(float volume) = 0;
    virtual KWAV_RESULT getPitch(float *pitch) = 0;
    virtual KWAV_RESULT setPitch(float pitch) = 0;
    virtual KWAV_RESULT getPaused(bool *paused) = 0;
    virtual KWAV_RESULT setPaused(bool paused) = 0;
    virtual ~NetEventCategory() {}
};

class NetEvent
{
public:
    virtual KWAV_RESULT start() = 0;
    virtual KWAV_RESULT stop(bool immediate) = 0;
    virtual KWAV_RESULT getInfo(int *index, char **name, char ***third) = 0;
    virtual KWAV_RESULT getParameter(const char *name, NetEventParameter **parameter) = 0;
    virtual KWAV_RESULT getParameterByIndex(int index, NetEventParameter **parameter) = 0;
    virtual KWAV_RESULT getProperty(const char *name, void *value, bool this_instance) = 0;
    virtual KWAV_RESULT getPropertyByIndex(int index, void *value, bool this_instance) = 0;
    virtual KWAV_RESULT getCategory(NetEventCategory **category) = 0;
    virtual KWAV_RESULT setCallback(KWAV_EVENT_CALLBACK callback, void *userdata) = 0;
    virtual KWAV_RESULT setVolume(float volume) = 0;
    virtual KWAV_RESULT getVolume(float *volume) = 0;
    virtual KWAV_RESULT setPitch(float pitch) = 0;
    virtual KWAV_RESULT getPitch(float *pitch) = 0;
    virtual KWAV_RESULT setPaused(bool paused) = 0;
    virtual KWAV_RESULT getPaused(bool *paused) = 0;
    virtual KWAV_RESULT set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity) = 0;
    virtual KWAV_RESULT get3DAttributes(KWAV_VECTOR *position, KWAV_VECTOR *velocity) = 0;
    virtual KWAV_RESULT getState(unsigned int *state) = 0;
    virtual KWAV_RESULT getParentGroup(NetEventGroup **group) = 0;
    virtual ~NetEvent() {}
};

class NetEventParameter
{
public:
    virtual KWAV_RESULT getInfo(int *index, char **name) = 0;
    virtual KWAV_RESULT getRange(float *rangemin, float *rangemax) = 0;
    virtual KWAV_RESULT setValue(float value) = 0;
    virtual KWAV_RESULT getValue(float *value) = 0;
    virtual ~NetEventParameter() {}
};

KWAV_RESULT NetEventSystem_Init(EventSystem *eventsystem, unsigned short port = 0);
KWAV_RESULT NetEventSystem_InitEx(EventSystem *eventsystem, unsigned short port,
                                  const KWAV_NET_TARGET_SETTINGS *settings);
KWAV_RESULT NetEventSystem_Update();
KWAV_RESULT NetEventSystem_Shutdown();
KWAV_RESULT NetEventSystem_GetVersion(unsigned int *version);
KWAV_RESULT NetEventSystem_GetPort(unsigned short *port);
KWAV_RESULT EventNet_InitHost(const char *address, NetEventSystem **eventsystem);
KWAV_RESULT EventNet_TargetGetEventSystemObject(EventSystem **eventsystem);

} // namespace KWAV

#pragma GCC visibility pop
#endif
