// Turns calls on local proxy objects into live-update requests to a target and unpacks the
// replies. A method fills a NetRequest with its fields in wire order and hands it to
// EventNetHost::call; outputs are then read from offset 28 of the reply, behind the 24-byte header
// and the 4-byte result. Each proxy works through a host pointer and the 64-bit handle that names
// its object on the target. Proxies reached through another proxy are kept in that parent's lists,
// which own them, so a pointer given to a caller lives only until its list is cleared.
#define KWAV_SOURCE "kwav_event_net_proxy"
#include "kwav_event_net_proxy.h"

#include "kwav_memory.h"

#include <math.h>
#include <new>
#include <string.h>

namespace KWAV
{

using namespace Net;

namespace
{

/* One round trip with no fields beyond the header. */
KWAV_RESULT ask(EventNetHost *host, uint16_t command, uint64_t handle, uint8_t *reply, uint32_t size)
{
    NetRequest request(command, handle);
    return host->call(request, reply, size);
}

// For requests whose only answer is success or failure: 28 bytes hold the 24-byte header and the
// 4-byte result, with no room for outputs.
KWAV_RESULT send(EventNetHost *host, NetRequest &request)
{
    uint8_t reply[28];
    return host->call(request, reply, sizeof(reply));
}

// Tells whether a reply was received, not whether the operation succeeded. Getters that test this
// instead of KWAV_OK fill their outputs even when the returned result is an error.
bool replied(const uint8_t *reply) { return (get16(reply + OFF_FLAGS) & FLAG_DONE) != 0; }

// The 32-byte reply is 28 bytes of header and result plus one 4-byte float. On failure the
// caller's variable keeps its old value, and a null out still costs the round trip.
template <class T> KWAV_RESULT getFloat(EventNetHost *host, uint16_t command, uint64_t handle, T *out)
{
    uint8_t reply[32];
    KWAV_RESULT result = ask(host, command, handle, reply, sizeof(reply));
    if (result == KWAV_OK && out)
        *out = getF32(reply + 28);
    return result;
}

// The value is a single byte at offset 28, hence 29 bytes of reply; any non-zero byte counts as
// true.
KWAV_RESULT getBool(EventNetHost *host, uint16_t command, uint64_t handle, bool *out)
{
    uint8_t reply[29];
    KWAV_RESULT result = ask(host, command, handle, reply, sizeof(reply));
    if (result == KWAV_OK && out)
        *out = reply[28] != 0;
    return result;
}

KWAV_RESULT setFloat(EventNetHost *host, uint16_t command, uint64_t handle, float value)
{
    NetRequest request(command, handle);
    request.addF32(value);
    return send(host, request);
}

// The flag travels as one byte, 0 or 1, not as a 32-bit field as in the group getters, so the two
// encodings cannot be swapped.
KWAV_RESULT setBool(EventNetHost *host, uint16_t command, uint64_t handle, bool value)
{
    NetRequest request(command, handle);
    request.add8(value ? 1 : 0);
    return send(host, request);
}

/* Asks the target; the reply's handle picks a known child or makes one. */
template <class Child, class Out>
KWAV_RESULT childFromReply(EventNetHost *host, NetChildList &list, NetRequest &request, Out **out, bool *made)
{
    // 28 bytes of header and result, then the child's 8-byte handle.
    uint8_t reply[36];
    KWAV_RESULT result = host->call(request, reply, sizeof(reply));
    if (result != KWAV_OK)
        return result;
    uint64_t handle = get64(reply + 28);
    // A null name makes the search go by handle alone, so one target object gets at most one proxy
    // in this list. The downcast below is unchecked, which is why a list must hold children of a
    // single type.
    if (NetChild *found = list.find(nullptr, handle))
    {
        *out = static_cast<Child *>(found);
        return KWAV_OK;
    }
    Child *child = new (std::nothrow) Child(host, handle);
    if (!child)
        return KWAV_ERR_OUT_OF_MEMORY;
    // The list takes ownership here; the caller gets a borrowed pointer. made is only ever set to
    // true, so callers must start it at false.
    list.push(child);
    *out = child;
    *made = true;
    return KWAV_OK;
}

/* The by-name getter: a known child answers without a round trip. */
template <class Child, class Out>
KWAV_RESULT byName(EventNetHost *host, NetChildList &list, NetRequest &request, const char *name, Out **out)
{
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    *out = nullptr;
    // Handle 0 is passed because only the name is known yet. A child first made by index has no
    // name until info fetches one, so asking for it by name normally still goes to the target, and
    // the handle in the reply then finds the existing proxy.
    if (NetChild *found = list.find(name, 0))
    {
        *out = static_cast<Child *>(found);
        return KWAV_OK;
    }
    bool made = false;
    KWAV_RESULT result = childFromReply<Child>(host, list, request, out, &made);
    // Only a child made just now learns its name; a known one has it.
    return result == KWAV_OK && made ? static_cast<Child *>(*out)->setName(name, MAX_CMD_SIZE) : result;
}

/* The by-index getter: the reply's handle picks or makes the child. */
template <class Child, class Out>
KWAV_RESULT byIndex(EventNetHost *host, NetChildList &list, NetRequest &request, Out **out)
{
    // Unlike byName, this leaves *out as it was when the request fails, and it makes a round trip
    // on every call, since children are not filed by index.
    if (!out)
        return KWAV_ERR_BAD_ARGUMENT;
    bool made = false;
    return childFromReply<Child>(host, list, request, out, &made);
}

} // namespace

/* ---- children ------------------------------------------------------------ */

NetChild::~NetChild()
{
    if (mName)
        KWAV_Memory_Free(mName);
}

// The name decides when both sides have one, and the handle is then ignored. If either name is
// missing, the handles are compared.
bool NetChild::matches(const char *name, uint64_t handle) const
{
    if (name && mName)
        return !strcmp(name, mName);
    return mHandle == handle;
}

// Copies at most max bytes and adds the terminator itself, so the source may be an unterminated
// fixed-size field. A null name is accepted and leaves the current one in place.
KWAV_RESULT NetChild::setName(const char *name, uint32_t max)
{
    if (!name)
        return KWAV_OK;
    size_t n = strnlen(name, max);
    char *copy = (char *)KWAV_Memory_Alloc((unsigned int)n + 1);
    if (!copy)
        return KWAV_ERR_OUT_OF_MEMORY;
    memcpy(copy, name, n);
    copy[n] = 0;
    // The old name is freed only after the copy is complete: a failed allocation keeps it, and
    // name may even point into it. Pointers to the old name that info gave out end here.
    if (mName)
        KWAV_Memory_Free(mName);
    mName = copy;
    return KWAV_OK;
}

// Fetches index and name once and answers later calls from the copy. The string handed out belongs
// to the proxy, so callers must not free it or keep it longer than the proxy.
KWAV_RESULT NetChild::info(uint16_t command, int *index, char **name)
{
    // Both parts are needed: a child made by name has its name but no index yet, and one made by
    // index has neither, because the index asked for is not stored.
    if (mIndexKnown && mName)
    {
        if (index)
            *index = mIndex;
        if (name)
            *name = mName;
        return KWAV_OK;
    }
    // 28 bytes of header and result, the 4-byte index at 28, and the 256-byte name field at 32: 32
    // + 256 = 288.
    uint8_t reply[288];
    KWAV_RESULT result = ask(mHost, command, mHandle, reply, sizeof(reply));
    if (result != KWAV_OK)
        return result;
    mIndex = (int)get32(reply + 28);
    mIndexKnown = true;
    result = setName((const char *)reply + 32, NAME_FIELD);
    if (result != KWAV_OK)
        return result;
    if (index)
        *index = mIndex;
    if (name)
        *name = mName;
    return KWAV_OK;
}

// Walks from the newest child to the oldest and returns the first match, or null when there is
// none. With a name given, an unnamed child can match only by its handle.
NetChild *NetChildList::find(const char *name, uint64_t handle) const
{
    for (NetChild *c = mHead; c; c = c->mNext)
        if (c->matches(name, handle) && (name ? c->mName != nullptr || c->mHandle == handle : true))
            return c;
    return nullptr;
}

// Adds at the head, so child must not already be in a list: its link is overwritten. From here on
// clear is what deletes it.
void NetChildList::push(NetChild *child)
{
    child->mNext = mHead;
    mHead = child;
}

void NetChildList::clear()
{
    while (mHead)
    {
        // The link is read before the delete, as it lies inside the object being deleted. When the
        // loop ends mHead is null, so the list can be filled again.
        NetChild *next = mHead->mNext;
        delete mHead;
        mHead = next;
    }
}

/* ---- parameters ---------------------------------------------------------- */

KWAV_RESULT NetEventParameterI::getInfo(int *index, char **name) { return info(CMD_PARAMETER_GETINFO, index, name); }

// Two floats follow the result, the minimum at 28 and the maximum at 32, which makes 36 bytes.
// Either pointer may be null.
KWAV_RESULT NetEventParameterI::getRange(float *rangemin, float *rangemax)
{
    uint8_t reply[36];
    KWAV_RESULT result = ask(mHost, CMD_PARAMETER_GETRANGE, mHandle, reply, sizeof(reply));
    if (result == KWAV_OK)
    {
        if (rangemin)
            *rangemin = getF32(reply + 28);
        if (rangemax)
            *rangemax = getF32(reply + 32);
    }
    return result;
}

KWAV_RESULT NetEventParameterI::setValue(float value)
{
    /* A value already sent on this connection is not sent again; a new
     * connection may have lost it with the old one's queue. */
    uint32_t serial = mHost->getConnectionSerial();
    // A NaN is dropped and reported as success. For example, 0.5 sent under serial 3 is skipped
    // when set again under serial 3, but sent once more under serial 4. The comparison is with
    // what this proxy last sent, not with what the target now holds.
    if (isnan(value) || (mHasLast && mLastSerial == serial && value == mLast))
        return KWAV_OK;
    NetRequest request(CMD_PARAMETER_SETVALUE, mHandle, FLAG_NOREPLY);
    request.addF32(value);
    KWAV_RESULT result = mHost->call(request, nullptr, 0);
    // Remembered only after success, so a failed value is tried again. The serial was read before
    // the call: if the connection changes meanwhile, the older serial is stored and the next set
    // sends again.
    if (result == KWAV_OK)
    {
        mHasLast = true;
        mLast = value;
        mLastSerial = serial;
    }
    return result;
}

KWAV_RESULT NetEventParameterI::getValue(float *value)
{
    return getFloat(mHost, CMD_PARAMETER_GETVALUE, mHandle, value);
}

/* ---- categories ---------------------------------------------------------- */

KWAV_RESULT NetEventCategoryI::getInfo(int *index, char **name) { return info(CMD_CATEGORY_GETINFO, index, name); }

KWAV_RESULT NetEventCategoryI::getCategory(const char *name, NetEventCategory **category)
{
    NetRequest request(CMD_CATEGORY_GETCATEGORY, mHandle);
    request.addText(name);
    return byName<NetEventCategoryI>(mHost, mCategories, request, name, category);
}

KWAV_RESULT NetEventCategoryI::getCategoryByIndex(int index, NetEventCategory **category)
{
    NetRequest request(CMD_CATEGORY_GETCATEGORYBYINDEX, mHandle);
    request.add32((uint32_t)index);
    return byIndex<NetEventCategoryI>(mHost, mCategories, request, category);
}

KWAV_RESULT NetEventCategoryI::getParameter(const char *name, NetEventParameter **parameter)
{
    NetRequest request(CMD_CATEGORY_GETPARAMETER, mHandle);
    request.addText(name);
    return byName<NetEventParameterI>(mHost, mParameters, request, name, parameter);
}

KWAV_RESULT NetEventCategoryI::getParameterByIndex(int index, NetEventParameter **parameter)
{
    NetRequest request(CMD_CATEGORY_GETPARAMETERBYINDEX, mHandle);
    request.add32((uint32_t)index);
    return byIndex<NetEventParameterI>(mHost, mParameters, request, parameter);
}

KWAV_RESULT NetEventCategoryI::getVolume(float *v) { return getFloat(mHost, CMD_CATEGORY_GETVOLUME, mHandle, v); }
KWAV_RESULT NetEventCategoryI::setVolume(float v) { return setFloat(mHost, CMD_CATEGORY_SETVOLUME, mHandle, v); }
KWAV_RESULT NetEventCategoryI::getPitch(float *v) { return getFloat(mHost, CMD_CATEGORY_GETPITCH, mHandle, v); }
KWAV_RESULT NetEventCategoryI::setPitch(float v) { return setFloat(mHost, CMD_CATEGORY_SETPITCH, mHandle, v); }
KWAV_RESULT NetEventCategoryI::getPaused(bool *v) { return getBool(mHost, CMD_CATEGORY_GETPAUSED, mHandle, v); }
KWAV_RESULT NetEventCategoryI::setPaused(bool v) { return setBool(mHost, CMD_CATEGORY_SETPAUSED, mHandle, v); }

/* ---- events -------------------------------------------------------------- */

KWAV_RESULT NetEventI::start()
{
    NetRequest request(CMD_EVENT_START, mHandle);
    return send(mHost, request);
}

KWAV_RESULT NetEventI::stop(bool immediate) { return setBool(mHost, CMD_EVENT_STOP, mHandle, immediate); }

// Only index and name come from the target; third is always set to null when given.
KWAV_RESULT NetEventI::getInfo(int *index, char **name, char ***third)
{
    if (third)
        *third = nullptr;
    return info(CMD_EVENT_GETINFO, index, name);
}

KWAV_RESULT NetEventI::getParameter(const char *name, NetEventParameter **parameter)
{
    NetRequest request(CMD_EVENT_GETPARAMETER, mHandle);
    request.addText(name);
    return byName<NetEventParameterI>(mHost, mParameters, request, name, parameter);
}

KWAV_RESULT NetEventI::getParameterByIndex(int index, NetEventParameter **parameter)
{
    NetRequest request(CMD_EVENT_GETPARAMETERBYINDEX, mHandle);
    request.add32((uint32_t)index);
    return byIndex<NetEventParameterI>(mHost, mParameters, request, parameter);
}

// The instance flag goes before the name here, while getPropertyByIndex puts it after the index.
KWAV_RESULT NetEventI::getProperty(const char *name, void *value, bool this_instance)
{
    NetRequest request(CMD_EVENT_GETPROPERTY, mHandle);
    request.add8(this_instance ? 1 : 0);
    request.addText(name);
    uint8_t reply[32];
    KWAV_RESULT result = mHost->call(request, reply, sizeof(reply));
    // Four raw bytes are copied with no conversion, whatever the property's type, so value must
    // have room for 4 bytes.
    if (value && replied(reply))
        memcpy(value, reply + 28, 4);
    return result;
}

KWAV_RESULT NetEventI::getPropertyByIndex(int index, void *value, bool this_instance)
{
    NetRequest request(CMD_EVENT_GETPROPERTYBYINDEX, mHandle);
    request.add32((uint32_t)index);
    request.add8(this_instance ? 1 : 0);
    uint8_t reply[32];
    KWAV_RESULT result = mHost->call(request, reply, sizeof(reply));
    if (value && replied(reply))
        memcpy(value, reply + 28, 4);
    return result;
}

KWAV_RESULT NetEventI::getCategory(NetEventCategory **category)
{
    NetRequest request(CMD_EVENT_GETCATEGORY, mHandle);
    // byIndex serves here although no index is sent: it needs only a reply that carries a handle.
    return byIndex<NetEventCategoryI>(mHost, mCategories, request, category);
}

KWAV_RESULT NetEventI::setCallback(KWAV_EVENT_CALLBACK callback, void *userdata)
{
    NetRequest request(CMD_EVENT_SETCALLBACK, mHandle);
    // Both pointers are widened to 64 bits, so the request has the same layout in 32-bit and
    // 64-bit builds.
    request.add64((uint64_t)(uintptr_t)callback);
    request.add64((uint64_t)(uintptr_t)userdata);
    return send(mHost, request);
}

KWAV_RESULT NetEventI::setVolume(float v) { return setFloat(mHost, CMD_EVENT_SETVOLUME, mHandle, v); }
KWAV_RESULT NetEventI::getVolume(float *v) { return getFloat(mHost, CMD_EVENT_GETVOLUME, mHandle, v); }
KWAV_RESULT NetEventI::setPitch(float v) { return setFloat(mHost, CMD_EVENT_SETPITCH, mHandle, v); }
KWAV_RESULT NetEventI::getPitch(float *v) { return getFloat(mHost, CMD_EVENT_GETPITCH, mHandle, v); }
KWAV_RESULT NetEventI::setPaused(bool v) { return setBool(mHost, CMD_EVENT_SETPAUSED, mHandle, v); }
KWAV_RESULT NetEventI::getPaused(bool *v) { return getBool(mHost, CMD_EVENT_GETPAUSED, mHandle, v); }

KWAV_RESULT NetEventI::set3DAttributes(const KWAV_VECTOR *position, const KWAV_VECTOR *velocity)
{
    if (!position || !velocity)
        return KWAV_ERR_BAD_ARGUMENT;
    // Sent without waiting for a reply, so KWAV_OK says nothing about whether the target applied
    // the change.
    NetRequest request(CMD_EVENT_SET3DATTRIBUTES, mHandle, FLAG_NOREPLY);
    request.addVector(position);
    request.addVector(velocity);
    return mHost->call(request, nullptr, 0);
}

KWAV_RESULT NetEventI::get3DAttributes(KWAV_VECTOR *position, KWAV_VECTOR *velocity)
{
    // Two vectors of three floats: position at 28 to 39 and velocity at 40 to 51, 52 bytes in all.
    uint8_t reply[52];
    KWAV_RESULT result = ask(mHost, CMD_EVENT_GET3DATTRIBUTES, mHandle, reply, sizeof(reply));
    if (replied(reply))
    {
        if (position)
            *position = { getF32(reply + 28), getF32(reply + 32), getF32(reply + 36) };
        if (velocity)
            *velocity = { getF32(reply + 40), getF32(reply + 44), getF32(reply + 48) };
    }
    return result;
}

KWAV_RESULT NetEventI::getState(unsigned int *state)
{
    uint8_t reply[32];
    KWAV_RESULT result = ask(mHost, CMD_EVENT_GETSTATE, mHandle, reply, sizeof(reply));
    if (state && replied(reply))
        *state = get32(reply + 28);
    return result;
}

// The group proxy is kept in this event's own list. It is therefore a different object from the
// group proxy the event may have been reached through, and pointers cannot be compared to tell
// whether two groups are the same.
KWAV_RESULT NetEventI::getParentGroup(NetEventGroup **group)
{
    NetRequest request(CMD_EVENT_GETPARENTGROUP, mHandle);
    return byIndex<NetEventGroupI>(mHost, mGroups, request, group);
}

/* ---- groups -------------------------------------------------------------- */

KWAV_RESULT NetEventGroupI::loadEventData(unsigned int resource, unsigned int mode)
{
    NetRequest request(CMD_GROUP_LOADEVENTDATA, mHandle);
    request.add32(resource);
    request.add32(mode);
    return send(mHost, request);
}

KWAV_RESULT NetEventGroupI::freeEventData()
{
    NetRequest request(CMD_GROUP_FREEEVENTDATA, mHandle);
    return send(mHost, request);
}

KWAV_RESULT NetEventGroupI::getInfo(int *index, char **name) { return info(CMD_GROUP_GETINFO, index, name); }

// For a group already known by name nothing is sent, so cacheevents has an effect only when the
// request really goes out.
KWAV_RESULT NetEventGroupI::getGroup(const char *name, bool cacheevents, NetEventGroup **group)
{
    NetRequest request(CMD_GROUP_GETGROUP, mHandle);
    request.add32(cacheevents ? 1 : 0);
    request.addText(name);
    return byName<NetEventGroupI>(mHost, mGroups, request, name, group);
}

KWAV_RESULT NetEventGroupI::getGroupByIndex(int index, bool cacheevents, NetEventGroup **group)
{
    NetRequest request(CMD_GROUP_GETGROUPBYINDEX, mHandle);
    request.add32((uint32_t)index);
    request.add32(cacheevents ? 1 : 0);
    return byIndex<NetEventGroupI>(mHost, mGroups, request, group);
}

// As with groups, mode is not looked at when a named event is already in the list.
KWAV_RESULT NetEventGroupI::getEvent(const char *name, unsigned int mode, NetEvent **event)
{
    NetRequest request(CMD_GROUP_GETEVENT, mHandle);
    request.add32(mode);
    request.addText(name);
    return byName<NetEventI>(mHost, mEvents, request, name, event);
}

KWAV_RESULT NetEventGroupI::getEventByIndex(int index, unsigned int mode, NetEvent **event)
{
    NetRequest request(CMD_GROUP_GETEVENTBYINDEX, mHandle);
    request.add32((uint32_t)index);
    request.add32(mode);
    return byIndex<NetEventI>(mHost, mEvents, request, event);
}

/* ---- the event system ---------------------------------------------------- */

KWAV_RESULT NetEventSystemI::simple(uint16_t command, NetRequest *request)
{
    NetRequest plain(command, mHandle);
    return send(mHost, request ? *request : plain);
}

// Answers from the stored handle without a round trip.
KWAV_RESULT NetEventSystemI::getRemotePointer(uint64_t *system)
{
    if (!system)
        return KWAV_ERR_BAD_ARGUMENT;
    *system = mHandle;
    return KWAV_OK;
}

// The unnamed int parameter is accepted but not sent.
KWAV_RESULT NetEventSystemI::init(int maxchannels, unsigned int flags, void *extradriverdata, int,
                                  unsigned int eventflags)
{
    NetRequest request(CMD_SYSTEM_INIT, mHandle);
    request.add32((uint32_t)maxchannels);
    request.add32(flags);
    request.add64((uint64_t)(uintptr_t)extradriverdata);
    request.add32(eventflags);
    return simple(CMD_SYSTEM_INIT, &request);
}

KWAV_RESULT NetEventSystemI::release()
{
    KWAV_RESULT result = KWAV_OK;
    // The target is told only in this state; otherwise the release is purely local and returns
    // KWAV_OK. The event proxies are deleted in both cases, even when the request fails, so event
    // pointers must not be used afterwards.
    if ((mState & 3) == 2)
        result = simple(CMD_SYSTEM_RELEASE);
    mEvents.clear();
    return result;
}

KWAV_RESULT NetEventSystemI::update() { return simple(CMD_SYSTEM_UPDATE); }

KWAV_RESULT NetEventSystemI::setMediaPath(const char *path)
{
    NetRequest request(CMD_SYSTEM_SETMEDIAPATH, mHandle);
    request.addText(path);
    return simple(0, &request);
}

KWAV_RESULT NetEventSystemI::setPluginPath(const char *path)
{
    NetRequest request(CMD_SYSTEM_SETPLUGINPATH, mHandle);
    request.addText(path);
    return simple(0, &request);
}

KWAV_RESULT NetEventSystemI::getVersion(unsigned int *version)
{
    uint8_t reply[32];
    KWAV_RESULT result = ask(mHost, CMD_SYSTEM_GETVERSION, mHandle, reply, sizeof(reply));
    if (version && replied(reply))
        *version = get32(reply + 28);
    return result;
}

KWAV_RESULT NetEventSystemI::load(const char *filename, const KWAV_EVENT_LOADINFO *loadinfo)
{
    if (!filename)
        return KWAV_ERR_BAD_ARGUMENT;
    NetRequest request(CMD_SYSTEM_LOAD, mHandle);
    request.add32(0);
    request.addText(filename);
    // The second text is added even when there is no key, so the request has the same sequence of
    // fields either way.
    request.addText(loadinfo && loadinfo->bankkey ? loadinfo->bankkey : "");
    return simple(0, &request);
}

KWAV_RESULT NetEventSystemI::unload()
{
    KWAV_RESULT result = simple(CMD_SYSTEM_UNLOAD);
    // Cleared only on success: after a failed unload the callers' event pointers stay valid.
    if (result == KWAV_OK)
        mEvents.clear();
    return result;
}

// Does no lookup first: asking twice for one path makes two round trips and two proxies, both kept
// until release or a successful unload.
KWAV_RESULT NetEventSystemI::getEvent(const char *path, unsigned int mode, NetEvent **event)
{
    if (!event || !path)
        return KWAV_ERR_BAD_ARGUMENT;
    *event = nullptr;
    NetRequest request(CMD_SYSTEM_GETEVENT, mHandle);
    request.add32(mode);
    request.addText(path);
    uint8_t reply[36];
    KWAV_RESULT result = mHost->call(request, reply, sizeof(reply));
    if (result != KWAV_OK)
        return result;
    NetEventI *proxy = new (std::nothrow) NetEventI(mHost, get64(reply + 28));
    if (!proxy)
        return KWAV_ERR_OUT_OF_MEMORY;
    // Pushed before it is named, so that if setName fails the list already owns the proxy and
    // nothing leaks; *event then stays null.
    mEvents.push(proxy);
    result = proxy->setName(path, MAX_CMD_SIZE);
    if (result == KWAV_OK)
        *event = proxy;
    return result;
}

KWAV_RESULT NetEventSystemI::set3DNumListeners(int count)
{
    NetRequest request(CMD_SYSTEM_SET3DNUMLISTENERS, mHandle);
    request.add32((uint32_t)count);
    return simple(0, &request);
}

KWAV_RESULT NetEventSystemI::get3DNumListeners(int *count)
{
    uint8_t reply[32];
    KWAV_RESULT result = ask(mHost, CMD_SYSTEM_GET3DNUMLISTENERS, mHandle, reply, sizeof(reply));
    if (count && replied(reply))
        *count = (int)get32(reply + 28);
    return result;
}

KWAV_RESULT NetEventSystemI::set3DListenerAttributes(int listener, const KWAV_VECTOR *pos, const KWAV_VECTOR *vel,
                                                     const KWAV_VECTOR *forward, const KWAV_VECTOR *up)
{
    if (!pos || !vel || !forward || !up)
        return KWAV_ERR_BAD_ARGUMENT;
    NetRequest request(CMD_SYSTEM_SET3DLISTENERATTRIBUTES, mHandle);
    request.add32((uint32_t)listener);
    request.addVector(pos);
    request.addVector(vel);
    request.addVector(forward);
    request.addVector(up);
    return simple(0, &request);
}

KWAV_RESULT NetEventSystemI::get3DListenerAttributes(int listener, KWAV_VECTOR *pos, KWAV_VECTOR *vel,
                                                     KWAV_VECTOR *forward, KWAV_VECTOR *up)
{
    NetRequest request(CMD_SYSTEM_GET3DLISTENERATTRIBUTES, mHandle);
    request.add32((uint32_t)listener);
    // Four vectors of 12 bytes after the first 28: 28 + 48 = 76. Forward, the third, starts at 28
    // + 12 * 2 = 52. Null outputs are skipped without shifting the others.
    uint8_t reply[76];
    KWAV_RESULT result = mHost->call(request, reply, sizeof(reply));
    if (replied(reply))
    {
        KWAV_VECTOR *outs[4] = { pos, vel, forward, up };
        for (int i = 0; i < 4; i++)
            if (outs[i])
                *outs[i] = { getF32(reply + 28 + 12 * i), getF32(reply + 32 + 12 * i), getF32(reply + 36 + 12 * i) };
    }
    return result;
}

KWAV_RESULT NetEventSystemI::openFile(const char *name)
{
    NetRequest request(CMD_SYSTEM_OPENFILE, mHandle);
    request.add32(0);
    request.addText(name);
    // Leaves room for one byte after the result; that byte is not passed on, and the caller sees
    // only the result of the call.
    uint8_t reply[29];
    return mHost->call(request, reply, sizeof(reply));
}

KWAV_RESULT NetEventSystemI::closeFile(const char *name)
{
    NetRequest request(CMD_SYSTEM_CLOSEFILE, mHandle);
    request.add32(0);
    request.addText(name);
    return simple(0, &request);
}

// The block carries no file name, so its place between openFile and closeFile matters. The limit
// is 31744 - 24 = 31720 bytes, which with the header exactly fills the largest packet. An empty
// block may have null data.
KWAV_RESULT NetEventSystemI::writeFileData(const void *data, unsigned int size)
{
    if (size > MAX_FILE_BLOCK || (size && !data))
        return KWAV_ERR_BAD_ARGUMENT;
    NetRequest request(CMD_SYSTEM_WRITEFILEDATA, mHandle, FLAG_NOREPLY);
    request.addBytes(data, size);
    return mHost->call(request, nullptr, 0);
}

KWAV_RESULT NetEventSystemI::setLanguage(const char *language)
{
    NetRequest request(CMD_SYSTEM_SETLANGUAGE, mHandle);
    request.addText(language);
    return simple(0, &request);
}

KWAV_RESULT NetEventSystemI::sendLiveUpdate(const char *path, unsigned int code, unsigned int size,
                                            const void *value, bool replywanted)
{
    if (!path || (size && !value))
        return KWAV_ERR_BAD_ARGUMENT;
    // The length is capped at 31744, so an overlong path is still rejected by the sum below. The
    // 32 there is the header plus the code and size fields: a path of 8 characters with a 4-byte
    // value gives 32 + 12 + 4 = 48. In 32 bits a huge size could wrap round and pass.
    uint64_t textLength = strnlen(path, MAX_CMD_SIZE);
    /* Sizes from the caller are checked in 64 bits before anything is built. */
    if (32ull + paddedPathSize((uint32_t)textLength) + size > MAX_CMD_SIZE)
        return KWAV_ERR_BAD_ARGUMENT;
    NetRequest request(CMD_SYSTEM_LIVEUPDATE, mHandle, replywanted ? 0 : FLAG_NOREPLY);
    request.add32(code);
    request.add32(size);
    request.addBytes(path, (uint32_t)textLength);
    // Adds one to four zeros, so the text is always terminated: 5 characters get 3, and 8
    // characters get 4. The value therefore starts at a multiple of 4 from the start of the
    // packet.
    request.addZeros(paddedPathSize((uint32_t)textLength) - (uint32_t)textLength);
    request.addBytes(value, size);
    // This choice must agree with the flag given to the request above: without a reply there is no
    // buffer to fill, and the result does not tell what the target made of the change.
    if (!replywanted)
        return mHost->call(request, nullptr, 0);
    return send(mHost, request);
}

} // namespace KWAV
