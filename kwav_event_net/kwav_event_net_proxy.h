/* The tool side's proxies: each stands for one object of the game's event
 * system and turns every call into a command and its reply. A parent owns
 * the proxies reached through it and reuses one when the same object is
 * asked for again (by name first, then by handle); the event-system proxy
 * also keeps the events it hands out, and frees them all on unload and
 * release. Names are the proxies' own copies. */
#ifndef KWAV_EVENT_NET_PROXY_H
#define KWAV_EVENT_NET_PROXY_H

#include "kwav_event_net.hpp"
#include "kwav_event_net_host.h"

namespace KWAV
{

/* What every child proxy has: its remote handle, what is known of its
 * index and name, and its place in the parent's list. */
class NetChild
{
public:
    // A new proxy knows just its host and handle; index, name and list link keep the defaults
    // below until something fills them in.
    NetChild(EventNetHost *host, uint64_t handle) : mHost(host), mHandle(handle) {}
    // Virtual because NetChildList holds its members as NetChild pointers: deleting through this
    // base must still run the concrete class's destructor, which in turn clears that proxy's own
    // child lists.
    virtual ~NetChild();
    bool matches(const char *name, uint64_t handle) const;
    KWAV_RESULT setName(const char *name, uint32_t max);
    /* The information getter: cached once known, else asked. */
    KWAV_RESULT info(uint16_t command, int *index, char **name);

    EventNetHost *mHost;
    // For a group or category this is the keyed value EventNetTarget computes, not an address in
    // this process, so it can be compared and sent back but never dereferenced.
    uint64_t mHandle;
    int mIndex = 0;
    // A separate flag, because 0 is a valid index and mIndex alone could not tell "first" from
    // "not known yet".
    bool mIndexKnown = false;
    // Null means that no name is known so far.
    char *mName = nullptr;
    // The link lives in the child itself, so a proxy can be in one list at a time; pushing it into
    // a second would break the first.
    NetChild *mNext = nullptr;
};

/* A singly linked list of child proxies, newest first, that owns them. */
class NetChildList
{
public:
    // Frees the children with their owner. As they hold lists of their own, this runs down the
    // whole branch.
    ~NetChildList() { clear(); }
    NetChild *find(const char *name, uint64_t handle) const;
    // The list owns the child from here on, so the caller must not delete it.
    void push(NetChild *child);
    // Pointers the tool still holds to these children, or to proxies reached through them, dangle
    // afterwards. The destructor calls this again after an earlier clear, so the list must be left
    // empty.
    void clear();

private:
    NetChild *mHead = nullptr;
};

// The first base is the interface the tool sees, the second the bookkeeping. They sit at different
// addresses within the object, so going from a NetChild out of a list to this class needs
// static_cast, which adjusts the pointer.
class NetEventParameterI : public NetEventParameter, public NetChild
{
public:
    NetEventParameterI(EventNetHost *host, uint64_t handle) : NetChild(host, handle) {}
    KWAV_RESULT getInfo(int *index, char **name) override;
    KWAV_RESULT getRange(float *rangemin, float *rangemax) override;
    KWAV_RESULT setValue(float value) override;
    KWAV_RESULT getValue(float *value) override;

private:
    // Needed beside mLast because 0 is an ordinary parameter value and cannot stand for "nothing
    // yet".
    bool mHasLast = false;
    float mLast = 0;
    uint32_t mLastSerial = 0;
};

// Categories nest, so each one owns its subcategories as well as its parameters.
class NetEventCategoryI : public NetEventCategory, public NetChild
{
public:
    NetEventCategoryI(EventNetHost *host, uint64_t handle) : NetChild(host, handle) {}
    KWAV_RESULT getInfo(int *index, char **name) override;
    KWAV_RESULT getCategory(const char *name, NetEventCategory **category) override;
    KWAV_RESULT getCategoryByIndex(int index, NetEventCategory **category) override;
    KWAV_RESULT getParameter(const char *name, NetEventParameter **parameter) override;
    KWAV_RESULT getParameterByIndex(int index, NetEventParameter **parameter) override;
    KWAV_RESULT getVolume(float *volume) override;
    KWAV_RESULT setVolume(float volume) override;
    KWAV_RESULT getPitch(float *pitch) override;
    KWAV_RESULT setPitch(float pitch) override;
    KWAV_RESULT getPaused(bool *paused) override;
    KWAV_RESULT setPaused(bool paused) override;

    // Kept apart from the parameters: find returns a plain NetChild with nothing to tell its kind,
    // so a list must hold one class for the cast back to be right.
    NetChildList mCategories;
    NetChildList mParameters;
};

class NetEventI : public NetEvent, public NetChild
{
public:
    NetEventI(EventNetHost *host, uint64_t handle) : NetChild(host, handle) {}
    KWAV_RESULT start() override;
    KWAV_RESULT stop(bool immediate) override;
    // NetChild::info covers the index and the name alone; the third output is this class's own
    // matter.
    KWAV_RESULT getInfo(int *index, char **name, char ***third) override;
    KWAV_RESULT getParameter(const char *name, NetEventParameter **parameter) override;
    KWAV_RESULT getParameterByIndex(int index, NetEventParameter **parameter) override;
    // Neither a type nor a size comes with value, so the caller must know what the property holds
    // and pass storage that fits it.
    KWAV_RESULT getProperty(const char *name, void *value, bool this_instance) override;
    KWAV_RESULT getPropertyByIndex(int index, void *value, bool this_instance) override;
    KWAV_RESULT getCategory(NetEventCategory **category) override;
    KWAV_RESULT setCallback(KWAV_EVENT_CALLBACK callback, void *userdata) override;
    KWAV_RESULT setVolume(float volume) override;
    KWAV_RESULT getVolume(float *volume) override;
    KWAV_RESULT setPitch(float pitch) override;
    KWAV_RESULT getPitch(float *pitch) override;
    KWAV_RESULT setPaused(bool paused) override;
    KWAV_RESULT getPaused(bool *paused) override;
    KWAV_RESULT set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity) override;
    KWAV_RESULT get3DAttributes(KWAV_VECTOR *position, KWAV_VECTOR *velocity) override;
    KWAV_RESULT getState(unsigned int *state) override;
    KWAV_RESULT getParentGroup(NetEventGroup **group) override;

    NetChildList mParameters;
    NetChildList mCategories;
    // A group reached from an event belongs to that event, so the same remote group may have
    // another proxy under another parent. Compare handles, not proxy pointers, to tell whether two
    // are the same.
    NetChildList mGroups;
};

class NetEventGroupI : public NetEventGroup, public NetChild
{
public:
    NetEventGroupI(EventNetHost *host, uint64_t handle) : NetChild(host, handle) {}
    KWAV_RESULT loadEventData(unsigned int resource, unsigned int mode) override;
    KWAV_RESULT freeEventData() override;
    KWAV_RESULT getInfo(int *index, char **name) override;
    KWAV_RESULT getGroup(const char *name, bool cacheevents, NetEventGroup **group) override;
    KWAV_RESULT getGroupByIndex(int index, bool cacheevents, NetEventGroup **group) override;
    KWAV_RESULT getEvent(const char *name, unsigned int mode, NetEvent **event) override;
    KWAV_RESULT getEventByIndex(int index, unsigned int mode, NetEvent **event) override;

    NetChildList mGroups;
    NetChildList mEvents;
};

// The root of the proxy tree. It is no NetChild, having no parent list to sit in, and so keeps its
// own host pointer and handle.
class NetEventSystemI : public NetEventSystem
{
public:
    explicit NetEventSystemI(EventNetHost *host) : mHost(host) {}
    // Handle and state are replaced together. The target draws a new system token for each
    // connection, so a handle from an earlier one no longer fits.
    void setRemote(uint64_t handle, uint32_t state)
    {
        mHandle = handle;
        mState = state;
    }
    uint32_t getStateWord() const { return mState; }
    KWAV_RESULT getRemotePointer(uint64_t *system);

    KWAV_RESULT init(int maxchannels, unsigned int flags, void *extradriverdata, int outputtype,
                     unsigned int eventflags) override;
    KWAV_RESULT release() override;
    KWAV_RESULT update() override;
    KWAV_RESULT setMediaPath(const char *path) override;
    KWAV_RESULT setPluginPath(const char *path) override;
    KWAV_RESULT getVersion(unsigned int *version) override;
    KWAV_RESULT load(const char *filename, const KWAV_EVENT_LOADINFO *loadinfo) override;
    KWAV_RESULT unload() override;
    KWAV_RESULT getEvent(const char *path, unsigned int mode, NetEvent **event) override;
    KWAV_RESULT set3DNumListeners(int numlisteners) override;
    KWAV_RESULT get3DNumListeners(int *numlisteners) override;
    KWAV_RESULT set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                        const KWAV_VECTOR *forward, const KWAV_VECTOR *up) override;
    KWAV_RESULT get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel, KWAV_VECTOR *forward,
                                        KWAV_VECTOR *up) override;
    KWAV_RESULT openFile(const char *name) override;
    KWAV_RESULT closeFile(const char *name) override;
    // No file name is passed, so the data can only belong to the file opened before: the order is
    // openFile, writeFileData, closeFile.
    KWAV_RESULT writeFileData(const void *data, unsigned int size) override;
    KWAV_RESULT setLanguage(const char *language) override;
    KWAV_RESULT sendLiveUpdate(const char *path, unsigned int code, unsigned int size, const void *value,
                               bool replywanted) override;

private:
    // The request may be left out for a command that has no arguments to carry.
    KWAV_RESULT simple(uint16_t command, NetRequest *request = nullptr);
    EventNetHost *mHost;
    // 0 is also what the target's systemHandle gives while it has no event system.
    uint64_t mHandle = 0;
    uint32_t mState = 0;
    /* Every event handed out (getEvent makes a new one each time). */
    NetChildList mEvents;
};

} // namespace KWAV

#endif
