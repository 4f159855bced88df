/* The game side's command handlers: each checks its request, performs the
 * operation on the target's event system through the public interface, as
 * the game itself would, and queues the reply.
 *
 * The dispatcher does the common part from the table: the request must
 * hold its command's fixed fields (37), the object handle must name a live
 * object of the right kind (36), and the reply is cleared and headed before
 * the handler fills it. Texts are read only when their terminator lies
 * inside the packet, and only the framed length is ever trusted. */
#define KWAV_SOURCE "kwav_event_net_handlers"
#include "kwav_event_net_target.h"

#include "kwav_event.hpp"
#include "event/kwav_eventi.h"
#include "system/kwav_eventsystemi.h"

#include "kwav_debug.h"

#include <string.h>

namespace KWAV
{

namespace
{

using namespace Net;

// Selects how resolveHandle reads the handle in a request's header and which NetCmd pointer it
// fills. OBJ_NONE marks only the end row of the table.
enum ObjectKind
{
    OBJ_NONE,
    OBJ_SYSTEM,
    OBJ_CATEGORY,
    OBJ_GROUP,
    OBJ_EVENT,
    OBJ_PARAMETER
};

/* Longest texts a peer may send, terminator not counted. */
static const uint32_t MAX_NAME = 255;
// Counted without the terminator, so a buffer for such a text needs MAX_PATH + 1 bytes, as in
// liveUpdate.
static const uint32_t MAX_PATH = 511;
static const int MAX_CHANNELS = 4096;
static const int MAX_LISTENERS = 4;

// One request while it is being executed: the packet, the object its handle named and the reply
// under construction. executeCmd zeroes it for each packet, and resolveHandle sets at most the one
// object pointer that matches the command's kind, so a handler may use only the pointer of its own
// kind.
struct NetCmd
{
    EventNetTarget *target;
    const uint8_t *p;
    // The framed length of the whole packet, header included. Offsets passed to the readers below
    // count from the packet's start too.
    uint32_t length;
    EventSystemI *es;
    EventCategory *category;
    EventGroup *group;
    Event *event;
    EventParameter *parameter;
    // Sized for the largest reply in the table, 288 bytes: a name field that starts at 32 and runs
    // to the end. A larger replySize needs a larger buffer here.
    uint8_t out[288];
    /* Set by the volume and pitch handlers: the game's callback hears of
     * the change once the reply is queued. */
    int notifyProperty;
    // Sent to the callback as raw float bits.
    float notifyValue;

    // The fixed-field readers do not check bounds. They rely on the dispatcher having compared the
    // packet with the command's fixed size: systemInit may read u32(40) because its table row
    // demands 44 bytes.
    uint16_t flags() const { return get16(p + OFF_FLAGS); }
    uint32_t u32(uint32_t at) const { return get32(p + at); }
    int32_t i32(uint32_t at) const { return (int32_t)get32(p + at); }
    float f32(uint32_t at) const { return getF32(p + at); }
    // A flag is a single byte, which is why a command with one flag at 24 has a fixed size of 25.
    bool flag(uint32_t at) const { return p[at] != 0; }
    void vec(uint32_t at, KWAV_VECTOR *v) const
    {
        v->x = f32(at);
        v->y = f32(at + 4);
        v->z = f32(at + 8);
    }
    /* The text at an offset when it ends inside the packet within max
     * characters; null otherwise. */
    const char *text(uint32_t at, uint32_t max = MAX_NAME) const
    {
        // The offset can depend on an earlier text, as for the key in systemLoad, and so may lie
        // at or past the end. Without this test length - at would wrap.
        if (at >= length)
            return nullptr;
        const void *end = memchr(p + at, 0, length - at);
        // The distance to the terminator is the text's length. With max 255, a terminator 255
        // bytes after the start still passes and one at 256 does not.
        if (!end || (uint32_t)((const uint8_t *)end - (p + at)) > max)
            return nullptr;
        return (const char *)(p + at);
    }
    void outU32(uint32_t at, uint32_t v) { put32(out + at, v); }
    void outF32(uint32_t at, float v) { putF32(out + at, v); }
    void outU64(uint32_t at, uint64_t v) { put64(out + at, v); }
    void outVec(uint32_t at, const KWAV_VECTOR &v)
    {
        putF32(out + at, v.x);
        putF32(out + at + 4, v.y);
        putF32(out + at + 8, v.z);
    }
    void outName(uint32_t at, const char *name)
    {
        if (!name)
            return;
        // Cuts the name to leave room for a terminator. None is written here: headReply has
        // already zeroed the buffer.
        size_t n = strnlen(name, NAME_FIELD - 1);
        memcpy(out + at, name, n);
    }
    uint64_t eventHandle(Event *e) const { return (uint64_t)(uintptr_t)e; }
};

// The returned result goes into the reply. A handler writes its values into out from byte 28 on
// and never sends anything itself.
typedef KWAV_RESULT (*Handler)(NetCmd &c);

// One row of the dispatch table. The checks made before a handler runs come from here, so a
// handler that reads a further fixed field needs a larger fixed size in its row.
struct HandlerEntry
{
    int32_t code;
    uint32_t fixed;     /* bytes of the fixed fields, header included */
    uint32_t replySize; /* 0: never answered */
    ObjectKind kind;
    Handler handler;
};

// True when the target works on the game's own event system, false when it has an audition system
// of its own.
bool attached(const NetCmd &c) { return !c.target->isAudition(); }

/* ---- the event system ---------------------------------------------------- */

KWAV_RESULT liveUpdate(NetCmd &c)
{
    uint32_t code = c.u32(24), n = c.u32(28);
    const char *path = c.text(32, MAX_PATH);
    if (!path)
        return KWAV_ERR_BAD_ARGUMENT;
    // Computed in 64 bits: n comes from the peer and can be close to 4294967295, so a 32-bit sum
    // could wrap and pass the test below.
    uint64_t valueAt = 32ull + paddedPathSize((uint32_t)strlen(path));
    if (valueAt + n > c.length)
        return KWAV_ERR_BAD_ARGUMENT;
    char copy[MAX_PATH + 1];
    // The copy fits because text() refused anything above MAX_PATH characters. It gives
    // applyLiveUpdate a writable path apart from the const packet.
    strcpy(copy, path);
    return c.es->applyLiveUpdate(copy, code, n, n ? c.p + valueAt : nullptr);
}

KWAV_RESULT systemInit(NetCmd &c)
{
    /* Re-initialising the game's own system would pull it from under the
     * game; an audition system is initialised once. */
    if (attached(c) && !c.target->settings().allowsystemcontrol)
        return KWAV_ERR_NOT_ALLOWED;
    // Reached by an attached target only when its settings allow system control; otherwise the
    // refusal above comes first, whether or not the system is initialised.
    if (c.es->isInitialised())
        return KWAV_ERR_ALREADY_EXISTS;
    // Read as signed, so a count with the top bit set is negative and fails the lower bound.
    int channels = c.i32(24);
    if (channels < 1 || channels > MAX_CHANNELS)
        return KWAV_ERR_BAD_ARGUMENT;
    /* A peer never makes the target load plug-ins. */
    const unsigned int LOADPLUGINS = 0x10;
    // The plug-in bit is cleared in both flag words. Bytes 32 to 39 of the request are not read;
    // null is passed in their place.
    return c.es->toPublic()->init(channels, c.u32(28) & ~LOADPLUGINS, nullptr, c.u32(40) & ~LOADPLUGINS);
}

// Only acknowledges: the event system is not touched, so a peer cannot take it away with this
// command.
KWAV_RESULT systemRelease(NetCmd &) { return KWAV_OK; }
KWAV_RESULT systemUpdate(NetCmd &c) { return c.es->toPublic()->update(); }

KWAV_RESULT setMediaPath(NetCmd &c)
{
    const char *path = c.text(24, MAX_PATH);
    if (!path)
        return KWAV_ERR_BAD_ARGUMENT;
    // The text is checked first, so a malformed request gets KWAV_ERR_BAD_ARGUMENT even where
    // media paths are not allowed.
    if (!c.target->settings().allowmediapath)
        return KWAV_ERR_NOT_ALLOWED;
    return c.es->toPublic()->setMediaPath(path);
}

KWAV_RESULT setPluginPath(NetCmd &c)
{
    /* Plug-ins are native code: never chosen from the network. */
    return c.text(24, MAX_PATH) ? KWAV_ERR_NOT_ALLOWED : KWAV_ERR_BAD_ARGUMENT;
}

KWAV_RESULT getSystemVersion(NetCmd &c)
{
    unsigned int version = 0;
    KWAV_RESULT result = c.es->toPublic()->getVersion(&version);
    c.outU32(28, version);
    return result;
}

/* A project name from the network stays inside the media folder: relative,
 * without a ".." component. */
bool insideMediaFolder(const char *name)
{
    // Refuses an empty name, a leading slash of either kind and any colon, which covers drive
    // letters such as "c:".
    if (!*name || name[0] == '/' || name[0] == '\\' || strchr(name, ':'))
        return false;
    const char *part = name;
    // Walks the components between slashes of either kind. "a/../b" yields "a", then "..", and is
    // refused; "a..b/c" passes, because only a component of exactly two dots counts.
    while (part)
    {
        const char *end = strpbrk(part, "/\\");
        size_t n = end ? (size_t)(end - part) : strlen(part);
        if (n == 2 && part[0] == '.' && part[1] == '.')
            return false;
        part = end ? end + 1 : nullptr;
    }
    return true;
}

KWAV_RESULT systemLoad(NetCmd &c)
{
    const char *name = c.text(28, MAX_PATH);
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    // The key follows directly behind the name's terminator: a name of 5 characters at 28 ends at
    // 33, so the key starts at 34. The table's fixed size of 30 is room for two empty texts.
    const char *key = c.text(28 + (uint32_t)strlen(name) + 1, MAX_PATH);
    if (!key || !insideMediaFolder(name))
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_EVENT_LOADINFO info = {};
    info.size = 32;
    info.bankkey = *key ? key : nullptr;
    /* A file the tool uploaded loads from the upload folder; the game's
     * media path is left alone. */
    char uploaded[1024];
    // The folder check above was made on the name the peer sent, not on this path, which comes
    // from the event system. The buffer is declared outside the if because name points into it
    // until load returns.
    if (c.es->getUploadedFile(name, uploaded, sizeof(uploaded)) == KWAV_OK)
        name = uploaded;
    return c.es->toPublic()->load(name, &info, nullptr);
}

KWAV_RESULT systemUnload(NetCmd &c)
{
    /* The game holds projects, groups and events of its own system. */
    if (attached(c) && !c.target->settings().allowsystemcontrol)
        return KWAV_ERR_NOT_ALLOWED;
    return c.es->toPublic()->unload();
}

KWAV_RESULT systemGetEvent(NetCmd &c)
{
    const char *path = c.text(28, MAX_PATH);
    if (!path)
        return KWAV_ERR_BAD_ARGUMENT;
    Event *e = nullptr;
    KWAV_RESULT result = c.es->toPublic()->getEvent(path, c.u32(24), &e);
    // The handle is written only on success. After a failure the field keeps the zero from
    // headReply, which resolveHandle would refuse as an event handle.
    if (result == KWAV_OK)
        c.outU64(28, c.eventHandle(e));
    return result;
}

KWAV_RESULT set3DNumListeners(NetCmd &c)
{
    // Signed, so the range test also refuses values with the top bit set.
    int count = c.i32(24);
    if (count < 1 || count > MAX_LISTENERS)
        return KWAV_ERR_BAD_ARGUMENT;
    return c.es->toPublic()->set3DNumListeners(count);
}

KWAV_RESULT get3DNumListeners(NetCmd &c)
{
    int count = 0;
    KWAV_RESULT result = c.es->toPublic()->get3DNumListeners(&count);
    c.outU32(28, (uint32_t)count);
    return result;
}

KWAV_RESULT set3DListener(NetCmd &c)
{
    // Position, velocity, forward and up take 12 bytes each from 28 on, so the last ends at 76,
    // the fixed size in the table.
    KWAV_VECTOR pos, vel, fwd, up;
    c.vec(28, &pos);
    c.vec(40, &vel);
    c.vec(52, &fwd);
    c.vec(64, &up);
    return c.es->toPublic()->set3DListenerAttributes(c.i32(24), &pos, &vel, &fwd, &up);
}

KWAV_RESULT get3DListener(NetCmd &c)
{
    // Zeroed first and sent only on success. The reply has the vectors at the same offsets as the
    // set request.
    KWAV_VECTOR pos = {}, vel = {}, fwd = {}, up = {};
    KWAV_RESULT result = c.es->toPublic()->get3DListenerAttributes(c.i32(24), &pos, &vel, &fwd, &up);
    if (result == KWAV_OK)
    {
        c.outVec(28, pos);
        c.outVec(40, vel);
        c.outVec(52, fwd);
        c.outVec(64, up);
    }
    return result;
}

KWAV_RESULT openFile(NetCmd &c)
{
    const char *name = c.text(28);
    // An upload may name only a plain file, so the peer cannot choose a folder for it.
    if (!name || !EventSystemI::isPlainFileName(name))
        return KWAV_ERR_BAD_ARGUMENT;
    return c.es->openFile(name);
}

KWAV_RESULT closeFile(NetCmd &c)
{
    const char *name = c.text(28);
    return name ? c.es->closeFile(name) : KWAV_ERR_BAD_ARGUMENT;
}

// The data is everything behind the 24-byte header. The table's fixed size of 24 keeps the
// subtraction from wrapping, and a packet of just a header passes 0 bytes. This command has no
// reply, so a failed write is not reported back here.
KWAV_RESULT writeFileData(NetCmd &c) { return c.es->writeFileData(c.p + 24, c.length - 24); }

KWAV_RESULT setLanguage(NetCmd &c)
{
    const char *language = c.text(24);
    return language ? c.es->setLanguage(language) : KWAV_ERR_BAD_ARGUMENT;
}

/* ---- categories ---------------------------------------------------------- */

KWAV_RESULT categoryInfo(NetCmd &c)
{
    int index = 0;
    char *name = nullptr;
    KWAV_RESULT result = c.category->getInfo(&index, &name);
    if (result == KWAV_OK)
    {
        // The info replies for categories, groups, events and parameters share one layout: the
        // index at 28 and the name from 32 on.
        c.outU32(28, (uint32_t)index);
        c.outName(32, name);
    }
    return result;
}

KWAV_RESULT categoryGet(NetCmd &c)
{
    const char *name = c.text(24);
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    EventCategory *found = nullptr;
    KWAV_RESULT result = c.category->getCategory(name, &found);
    // Categories and groups go out as handles made by the target, and a later request that carries
    // one is resolved through the target's findCategory or findGroup.
    if (result == KWAV_OK)
        c.outU64(28, c.target->categoryHandle(found));
    return result;
}

KWAV_RESULT categoryGetByIndex(NetCmd &c)
{
    EventCategory *found = nullptr;
    KWAV_RESULT result = c.category->getCategoryByIndex(c.i32(24), &found);
    if (result == KWAV_OK)
        c.outU64(28, c.target->categoryHandle(found));
    return result;
}

/* Categories carry no parameters: answered at once rather than left to
 * time out on the tool. */
KWAV_RESULT categoryParameter(NetCmd &) { return KWAV_ERR_BAD_ARGUMENT; }

KWAV_RESULT categorySetVolume(NetCmd &c) { return c.category->setVolume(c.f32(24)); }
KWAV_RESULT categoryGetVolume(NetCmd &c)
{
    float v = 0;
    KWAV_RESULT result = c.category->getVolume(&v);
    // Sends 0 on failure, whatever the call may have left in v. The other single-value getters do
    // the same.
    c.outF32(28, result == KWAV_OK ? v : 0.0f);
    return result;
}
// Set and get both use raw pitch units, so the number the tool reads back has the same meaning as
// the one it sent.
KWAV_RESULT categorySetPitch(NetCmd &c) { return c.category->setPitch(c.f32(24), KWAV_EVENT_PITCHUNITS_RAW); }
KWAV_RESULT categoryGetPitch(NetCmd &c)
{
    float v = 0;
    KWAV_RESULT result = c.category->getPitch(&v, KWAV_EVENT_PITCHUNITS_RAW);
    c.outF32(28, result == KWAV_OK ? v : 0.0f);
    return result;
}
KWAV_RESULT categorySetPaused(NetCmd &c) { return c.category->setPaused(c.flag(24)); }
KWAV_RESULT categoryGetPaused(NetCmd &c)
{
    bool paused = false;
    KWAV_RESULT result = c.category->getPaused(&paused);
    // One byte at 28, hence the reply size of 29.
    c.out[28] = result == KWAV_OK && paused ? 1 : 0;
    return result;
}

/* ---- groups -------------------------------------------------------------- */

KWAV_RESULT groupLoad(NetCmd &c)
{
    // The peer's word becomes one of the three resources only after it is
    // checked: any other value is no resource at all.
    const uint32_t resource = c.u32(24);
    // The word is unsigned, so a negative value from the peer, such as -1, arrives as 4294967295
    // and is refused by this single comparison.
    if (resource > KWAV_EVENT_RESOURCE_SAMPLES)
        return KWAV_ERR_BAD_ARGUMENT;
    return c.group->loadEventData(static_cast<KWAV_EVENT_RESOURCE>(resource), c.u32(28));
}
KWAV_RESULT groupFree(NetCmd &c) { return c.group->freeEventData(nullptr, true); }

KWAV_RESULT groupInfo(NetCmd &c)
{
    int index = 0;
    char *name = nullptr;
    KWAV_RESULT result = c.group->getInfo(&index, &name);
    if (result == KWAV_OK)
    {
        c.outU32(28, (uint32_t)index);
        c.outName(32, name);
    }
    return result;
}

KWAV_RESULT groupGetGroup(NetCmd &c)
{
    // Names here may be up to 511 characters, not 255 as for a category.
    const char *name = c.text(28, MAX_PATH);
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    EventGroup *found = nullptr;
    // This flag takes a whole word on the wire, unlike the one-byte flags read by flag(), so any
    // nonzero bit in the four bytes sets it.
    KWAV_RESULT result = c.group->getGroup(name, c.u32(24) != 0, &found);
    if (result == KWAV_OK)
        c.outU64(28, c.target->groupHandle(found));
    return result;
}

KWAV_RESULT groupGetGroupByIndex(NetCmd &c)
{
    EventGroup *found = nullptr;
    KWAV_RESULT result = c.group->getGroupByIndex(c.i32(24), c.u32(28) != 0, &found);
    if (result == KWAV_OK)
        c.outU64(28, c.target->groupHandle(found));
    return result;
}

KWAV_RESULT groupGetEvent(NetCmd &c)
{
    const char *name = c.text(28, MAX_PATH);
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    Event *e = nullptr;
    KWAV_RESULT result = c.group->getEvent(name, c.u32(24), &e);
    // Event handles are the public pointer's own value, not an entry made by the target as for
    // groups. resolveHandle casts them straight back.
    if (result == KWAV_OK)
        c.outU64(28, c.eventHandle(e));
    return result;
}

KWAV_RESULT groupGetEventByIndex(NetCmd &c)
{
    Event *e = nullptr;
    KWAV_RESULT result = c.group->getEventByIndex(c.i32(24), c.u32(28), &e);
    if (result == KWAV_OK)
        c.outU64(28, c.eventHandle(e));
    return result;
}

/* ---- events -------------------------------------------------------------- */

KWAV_RESULT eventStart(NetCmd &c) { return c.event->start(); }
// The flag byte at 24 goes to stop unchanged; the table's fixed size of 25 guarantees that it is
// there.
KWAV_RESULT eventStop(NetCmd &c) { return c.event->stop(c.flag(24)); }

KWAV_RESULT eventInfo(NetCmd &c)
{
    int index = 0;
    char *name = nullptr;
    KWAV_RESULT result = c.event->getInfo(&index, &name, nullptr);
    if (result == KWAV_OK)
    {
        c.outU32(28, (uint32_t)index);
        c.outName(32, name);
    }
    return result;
}

KWAV_RESULT eventGetParameter(NetCmd &c)
{
    const char *name = c.text(24);
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    EventParameter *found = nullptr;
    KWAV_RESULT result = c.event->getParameter(name, &found);
    // The parameter's public pointer serves as its handle, as with events. Requests on parameters
    // bring it back in the header.
    if (result == KWAV_OK)
        c.outU64(28, (uint64_t)(uintptr_t)found);
    return result;
}

KWAV_RESULT eventGetParameterByIndex(NetCmd &c)
{
    EventParameter *found = nullptr;
    KWAV_RESULT result = c.event->getParameterByIndex(c.i32(24), &found);
    if (result == KWAV_OK)
        c.outU64(28, (uint64_t)(uintptr_t)found);
    return result;
}

/* A text property's value is a pointer in the game: it never travels. */
void propertyOut(NetCmd &c, KWAV_RESULT result, int index, const uint8_t *value)
{
    // The reply then keeps its zeroed value field, and the error travels in the result.
    if (result != KWAV_OK)
        return;
    // getPropertyInfo takes the index by address, so it gets a copy.
    int position = index;
    char *name = nullptr;
    KWAV_EVENTPROPERTY_TYPE type = KWAV_EVENTPROPERTY_TYPE_INT;
    if (index >= 0 && c.event->getPropertyInfo(&position, &name, &type) == KWAV_OK &&
        type == KWAV_EVENTPROPERTY_TYPE_STRING)
        return;
    // Four bytes fill the 32-byte reply from 28 to its end. For a text property the function has
    // returned before this, so the tool sees success with a value of zero.
    memcpy(c.out + 28, value, 4);
}

KWAV_RESULT eventGetProperty(NetCmd &c)
{
    // The name starts at 25; the byte at 24 is not read here.
    const char *name = c.text(25);
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    // Eight bytes, because a text property delivers a pointer, though at most four of them are
    // ever sent.
    uint8_t value[8] = {};
    KWAV_RESULT result = c.event->getProperty(name, value, false);
    int index = -1;
    /* Find its index to learn its type. */
    int count = 0;
    c.event->getNumProperties(&count);
    // The value was fetched by name, but the type can only be asked by index, so the list is
    // searched for the same name. After a failed fetch the loop does not run, since propertyOut
    // sends nothing then.
    for (int i = 0; i < count && result == KWAV_OK; i++)
    {
        int position = i;
        char *propertyName = nullptr;
        if (c.event->getPropertyInfo(&position, &propertyName, nullptr) == KWAV_OK && propertyName &&
            !strcmp(propertyName, name))
        {
            index = i;
            break;
        }
    }
    propertyOut(c, result, index, value);
    return result;
}

KWAV_RESULT eventGetPropertyByIndex(NetCmd &c)
{
    uint8_t value[8] = {};
    // The peer's index is used both to fetch the value and to look up its type, so no search by
    // name is needed.
    int index = c.i32(24);
    KWAV_RESULT result = c.event->getPropertyByIndex(index, value, false);
    propertyOut(c, result, index, value);
    return result;
}

KWAV_RESULT eventGetCategory(NetCmd &c)
{
    EventCategory *category = nullptr;
    KWAV_RESULT result = c.event->getCategory(&category);
    if (result == KWAV_OK)
        c.outU64(28, c.target->categoryHandle(category));
    return result;
}

KWAV_RESULT eventSetCallback(NetCmd &c)
{
    /* An address in the tool's process means nothing here. */
    if (get64(c.p + 24))
        return KWAV_ERR_NOT_ALLOWED;
    // With nonzero callback addresses refused above, the only callback this command can set is
    // null, so a peer can clear the callback but not install one.
    return c.event->setCallback(nullptr, (void *)(uintptr_t)get64(c.p + 32));
}

KWAV_RESULT eventSetVolume(NetCmd &c)
{
    KWAV_RESULT result = c.event->setVolume(c.f32(24));
    // Leaves a note for executeCmd, which calls the game's callback after the reply has been
    // queued. Only this handler and eventSetPitch do so; category changes are not announced.
    c.notifyProperty = KWAV_EVENTPROP_VOLUME;
    c.notifyValue = c.f32(24);
    return result;
}

KWAV_RESULT eventGetVolume(NetCmd &c)
{
    float v = 0;
    KWAV_RESULT result = c.event->getVolume(&v);
    c.outF32(28, result == KWAV_OK ? v : 0.0f);
    return result;
}

KWAV_RESULT eventSetPitch(NetCmd &c)
{
    KWAV_RESULT result = c.event->setPitch(c.f32(24), KWAV_EVENT_PITCHUNITS_RAW);
    c.notifyProperty = KWAV_EVENTPROP_PITCH;
    // The value as the peer sent it, in raw pitch units.
    c.notifyValue = c.f32(24);
    return result;
}

KWAV_RESULT eventGetPitch(NetCmd &c)
{
    float v = 0;
    KWAV_RESULT result = c.event->getPitch(&v, KWAV_EVENT_PITCHUNITS_RAW);
    c.outF32(28, result == KWAV_OK ? v : 0.0f);
    return result;
}

KWAV_RESULT eventSetPaused(NetCmd &c) { return c.event->setPaused(c.flag(24)); }
KWAV_RESULT eventGetPaused(NetCmd &c)
{
    bool paused = false;
    KWAV_RESULT result = c.event->getPaused(&paused);
    c.out[28] = result == KWAV_OK && paused ? 1 : 0;
    return result;
}

KWAV_RESULT eventSet3D(NetCmd &c)
{
    KWAV_VECTOR pos, vel;
    // Position at 24 and velocity at 36 fill the request up to its fixed size of 48. The command
    // carries no third vector, so null is passed for it.
    c.vec(24, &pos);
    c.vec(36, &vel);
    return c.event->set3DAttributes(&pos, &vel, nullptr);
}

KWAV_RESULT eventGet3D(NetCmd &c)
{
    KWAV_VECTOR pos = {}, vel = {};
    KWAV_RESULT result = c.event->get3DAttributes(&pos, &vel, nullptr);
    if (result == KWAV_OK)
    {
        // The reply is shifted by four bytes against the set request, since its values start
        // behind the result: 28 and 40, ending at 52.
        c.outVec(28, pos);
        c.outVec(40, vel);
    }
    return result;
}

KWAV_RESULT eventGetState(NetCmd &c)
{
    unsigned int state = 0;
    KWAV_RESULT result = c.event->getState(&state);
    c.outU32(28, result == KWAV_OK ? state : 0);
    return result;
}

// Serves two command codes in the table, which take the same request and get the same reply.
KWAV_RESULT eventGetParentGroup(NetCmd &c)
{
    EventGroup *group = nullptr;
    KWAV_RESULT result = c.event->getParentGroup(&group);
    if (result == KWAV_OK)
        c.outU64(28, c.target->groupHandle(group));
    return result;
}

/* ---- parameters ---------------------------------------------------------- */

KWAV_RESULT parameterInfo(NetCmd &c)
{
    int index = 0;
    char *name = nullptr;
    KWAV_RESULT result = c.parameter->getInfo(&index, &name);
    if (result == KWAV_OK)
    {
        c.outU32(28, (uint32_t)index);
        c.outName(32, name);
    }
    return result;
}

KWAV_RESULT parameterRange(NetCmd &c)
{
    float lo = 0, hi = 0;
    KWAV_RESULT result = c.parameter->getRange(&lo, &hi);
    if (result == KWAV_OK)
    {
        // Low bound first, then high, which fills the 36-byte reply.
        c.outF32(28, lo);
        c.outF32(32, hi);
    }
    return result;
}

// The table gives this command no reply, so a refused value is not reported to the tool.
KWAV_RESULT parameterSetValue(NetCmd &c) { return c.parameter->setValue(c.f32(24)); }
KWAV_RESULT parameterGetValue(NetCmd &c)
{
    float v = 0;
    KWAV_RESULT result = c.parameter->getValue(&v);
    c.outF32(28, result == KWAV_OK ? v : 0.0f);
    return result;
}

// Searched from the top until a code matches, so the order matters only for the end row, which
// must stay last. The fixed size reaches to the end of the last fixed field, plus one byte for
// each text's terminator: CMD_SYSTEM_GETEVENT has a word at 24 and a path at 28, so 29. No reply
// size may exceed NetCmd::out.
const HandlerEntry HANDLERS[] = {
    { CMD_SYSTEM_LIVEUPDATE, 33, 28, OBJ_SYSTEM, liveUpdate },
    { CMD_SYSTEM_INIT, 44, 28, OBJ_SYSTEM, systemInit },
    { CMD_SYSTEM_RELEASE, 24, 28, OBJ_SYSTEM, systemRelease },
    { CMD_SYSTEM_UPDATE, 24, 28, OBJ_SYSTEM, systemUpdate },
    { CMD_SYSTEM_SETMEDIAPATH, 25, 28, OBJ_SYSTEM, setMediaPath },
    { CMD_SYSTEM_SETPLUGINPATH, 25, 28, OBJ_SYSTEM, setPluginPath },
    { CMD_SYSTEM_GETVERSION, 24, 32, OBJ_SYSTEM, getSystemVersion },
    { CMD_SYSTEM_LOAD, 30, 28, OBJ_SYSTEM, systemLoad },
    { CMD_SYSTEM_UNLOAD, 24, 28, OBJ_SYSTEM, systemUnload },
    { CMD_SYSTEM_GETEVENT, 29, 36, OBJ_SYSTEM, systemGetEvent },
    { CMD_SYSTEM_SET3DNUMLISTENERS, 28, 28, OBJ_SYSTEM, set3DNumListeners },
    { CMD_SYSTEM_GET3DNUMLISTENERS, 24, 32, OBJ_SYSTEM, get3DNumListeners },
    { CMD_SYSTEM_SET3DLISTENERATTRIBUTES, 76, 28, OBJ_SYSTEM, set3DListener },
    { CMD_SYSTEM_GET3DLISTENERATTRIBUTES, 28, 76, OBJ_SYSTEM, get3DListener },
    { CMD_SYSTEM_OPENFILE, 29, 29, OBJ_SYSTEM, openFile },
    { CMD_SYSTEM_CLOSEFILE, 29, 28, OBJ_SYSTEM, closeFile },
    { CMD_SYSTEM_WRITEFILEDATA, 24, 0, OBJ_SYSTEM, writeFileData },
    { CMD_SYSTEM_SETLANGUAGE, 25, 28, OBJ_SYSTEM, setLanguage },
    { CMD_CATEGORY_GETINFO, 24, 288, OBJ_CATEGORY, categoryInfo },
    { CMD_CATEGORY_GETCATEGORY, 25, 36, OBJ_CATEGORY, categoryGet },
    { CMD_CATEGORY_GETCATEGORYBYINDEX, 28, 36, OBJ_CATEGORY, categoryGetByIndex },
    { CMD_CATEGORY_GETPARAMETER, 25, 28, OBJ_CATEGORY, categoryParameter },
    { CMD_CATEGORY_GETPARAMETERBYINDEX, 28, 28, OBJ_CATEGORY, categoryParameter },
    { CMD_CATEGORY_SETVOLUME, 28, 28, OBJ_CATEGORY, categorySetVolume },
    { CMD_CATEGORY_GETVOLUME, 24, 32, OBJ_CATEGORY, categoryGetVolume },
    { CMD_CATEGORY_SETPITCH, 28, 28, OBJ_CATEGORY, categorySetPitch },
    { CMD_CATEGORY_GETPITCH, 24, 32, OBJ_CATEGORY, categoryGetPitch },
    { CMD_CATEGORY_SETPAUSED, 25, 28, OBJ_CATEGORY, categorySetPaused },
    { CMD_CATEGORY_GETPAUSED, 24, 29, OBJ_CATEGORY, categoryGetPaused },
    { CMD_GROUP_LOADEVENTDATA, 32, 28, OBJ_GROUP, groupLoad },
    { CMD_GROUP_FREEEVENTDATA, 24, 28, OBJ_GROUP, groupFree },
    { CMD_GROUP_GETINFO, 24, 288, OBJ_GROUP, groupInfo },
    { CMD_GROUP_GETGROUP, 29, 36, OBJ_GROUP, groupGetGroup },
    { CMD_GROUP_GETGROUPBYINDEX, 32, 36, OBJ_GROUP, groupGetGroupByIndex },
    { CMD_GROUP_GETEVENT, 29, 36, OBJ_GROUP, groupGetEvent },
    { CMD_GROUP_GETEVENTBYINDEX, 32, 36, OBJ_GROUP, groupGetEventByIndex },
    { CMD_EVENT_START, 24, 28, OBJ_EVENT, eventStart },
    { CMD_EVENT_STOP, 25, 28, OBJ_EVENT, eventStop },
    { CMD_EVENT_GETINFO, 24, 288, OBJ_EVENT, eventInfo },
    { CMD_EVENT_GETPARAMETER, 25, 36, OBJ_EVENT, eventGetParameter },
    { CMD_EVENT_GETPARAMETERBYINDEX, 28, 36, OBJ_EVENT, eventGetParameterByIndex },
    { CMD_EVENT_GETPROPERTY, 26, 32, OBJ_EVENT, eventGetProperty },
    { CMD_EVENT_GETPROPERTYBYINDEX, 29, 32, OBJ_EVENT, eventGetPropertyByIndex },
    { CMD_EVENT_GETCATEGORY, 24, 36, OBJ_EVENT, eventGetCategory },
    { CMD_EVENT_SETCALLBACK, 40, 28, OBJ_EVENT, eventSetCallback },
    { CMD_EVENT_SETVOLUME, 28, 28, OBJ_EVENT, eventSetVolume },
    { CMD_EVENT_GETVOLUME, 24, 32, OBJ_EVENT, eventGetVolume },
    { CMD_EVENT_SETPITCH, 28, 28, OBJ_EVENT, eventSetPitch },
    { CMD_EVENT_GETPITCH, 24, 32, OBJ_EVENT, eventGetPitch },
    { CMD_EVENT_SETPAUSED, 25, 28, OBJ_EVENT, eventSetPaused },
    { CMD_EVENT_GETPAUSED, 24, 29, OBJ_EVENT, eventGetPaused },
    { CMD_EVENT_SET3DATTRIBUTES, 48, 28, OBJ_EVENT, eventSet3D },
    { CMD_EVENT_GET3DATTRIBUTES, 24, 52, OBJ_EVENT, eventGet3D },
    { CMD_EVENT_GETSTATE, 24, 32, OBJ_EVENT, eventGetState },
    { CMD_EVENT_GETPARENTGROUP, 24, 36, OBJ_EVENT, eventGetParentGroup },
    { CMD_EVENT_GETPARENTGROUP2, 24, 36, OBJ_EVENT, eventGetParentGroup },
    { CMD_PARAMETER_GETINFO, 24, 288, OBJ_PARAMETER, parameterInfo },
    { CMD_PARAMETER_GETRANGE, 24, 36, OBJ_PARAMETER, parameterRange },
    { CMD_PARAMETER_SETVALUE, 28, 0, OBJ_PARAMETER, parameterSetValue },
    { CMD_PARAMETER_GETVALUE, 24, 32, OBJ_PARAMETER, parameterGetValue },
    { -1, 0, 0, OBJ_NONE, nullptr },
};

/* 0 when the request's handle names a live object of its kind, else 36. */
KWAV_RESULT resolveHandle(NetCmd &c, ObjectKind kind)
{
    uint64_t handle = get64(c.p + OFF_HANDLE);
    // Without an event system every command from the table fails here, so handlers may use es
    // without a test.
    if (!c.es)
        return KWAV_ERR_BAD_HANDLE;
    // The peer must send the handle it was given by CMD_GETREMOTEPOINTER. A handle from an earlier
    // system fails as soon as systemHandle() differs.
    if (kind == OBJ_SYSTEM && handle != c.target->systemHandle())
        return KWAV_ERR_BAD_HANDLE;
    switch (kind)
    {
    case OBJ_CATEGORY:
        // The handle is looked up, never cast to a pointer, so an unknown value only yields null.
        c.category = c.target->findCategory(handle);
        return c.category ? KWAV_OK : KWAV_ERR_BAD_HANDLE;
    case OBJ_GROUP:
        c.group = c.target->findGroup(handle);
        return c.group ? KWAV_OK : KWAV_ERR_BAD_HANDLE;
    case OBJ_EVENT:
        /* Public handles are 32 bits; the facade checks the rest. */
        if (handle >> 32 || !handle)
            return KWAV_ERR_BAD_HANDLE;
        c.event = (Event *)(uintptr_t)handle;
        return KWAV_OK;
    case OBJ_PARAMETER:
        // The same 32-bit rule as for events: a handle with any upper bit set, or zero, is refused
        // before the cast.
        if (handle >> 32 || !handle)
            return KWAV_ERR_BAD_HANDLE;
        c.parameter = (EventParameter *)(uintptr_t)handle;
        return KWAV_OK;
    // System commands arrive here after their handle was compared above, and need no further
    // pointer.
    default:
        return KWAV_OK;
    }
}

void headReply(NetCmd &c, uint32_t size)
{
    // Clears the whole buffer, not just the reply's size. Handlers depend on it: names get their
    // terminator from it, and fields left unwritten after a failure go out as zero.
    memset(c.out, 0, sizeof(c.out));
    // Command, cookie and handle are echoed from the request, which lets the sender match the
    // reply to it. The flag marks the reply as a packet that wants no answer itself.
    putHeader(c.out, size, FLAG_NOREPLY, get16(c.p + OFF_COMMAND), get64(c.p + OFF_COOKIE),
              get64(c.p + OFF_HANDLE));
}

} // namespace

// Executes one complete packet. The caller must pass at least a full header, because the command,
// flags, cookie and handle are read before any length check; NetCmdQueue frames no command shorter
// than that. The peer's mistakes are reported in the reply, not in the return value.
KWAV_RESULT EventNetTarget::executeCmd(const uint8_t *packet, uint32_t length)
{
    int16_t command = (int16_t)get16(packet + OFF_COMMAND);
    KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::executeCmd", "cmd = %d  len = %u  flg = %x\n", (int)command, length,
             (unsigned int)get16(packet + OFF_FLAGS));
    NetCmd c = {};
    c.target = this;
    c.p = packet;
    c.length = length;
    c.es = mEventSystem;

    // These two are answered ahead of the table because they must work without a valid handle or
    // an event system: the first is how a peer learns the system handle that other requests need.
    if (command == CMD_GETREMOTEPOINTER || command == CMD_GETVERSION)
    {
        // The pointer reply holds an 8-byte handle at 28 and a 4-byte state at 36, so 40 bytes;
        // the version reply holds one word at 28, so 32.
        uint32_t size = command == CMD_GETREMOTEPOINTER ? 40 : 32;
        headReply(c, size);
        if (command == CMD_GETREMOTEPOINTER)
        {
            c.outU64(28, systemHandle());
            c.outU32(36, mEventSystem ? mEventSystem->mSystemState : 0);
        }
        else
            c.outU32(28, VERSION);
        KWAV_RESULT sent = sendCommand(c.out, size, nullptr);
        KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::executeCmd", "ok\n");
        // Only a failure to queue the remote pointer reaches the caller.
        return command == CMD_GETREMOTEPOINTER ? sent : KWAV_OK;
    }

    // A code of 0xFFFF reads as -1 and stops at the end row, so it is treated as unknown like any
    // other code without a row.
    const HandlerEntry *entry = HANDLERS;
    while (entry->code != -1 && entry->code != command)
        entry++;
    if (entry->code == -1)
    {
        /* The peer's mistake is answered, not passed to the game's update:
         * the commands behind it still run this frame. */
        KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::executeCmd", "unknown cmd %d\n", (int)command);
        headReply(c, 28);
        c.outU32(OFF_RESULT, KWAV_ERR_BAD_ARGUMENT);
        sendCommand(c.out, 28, nullptr);
        return KWAV_OK;
    }

    // Length first, then handle; the handler runs only when both pass, so it can read its fixed
    // fields and use its object pointer without testing them again.
    KWAV_RESULT result = length < entry->fixed ? KWAV_ERR_BAD_ARGUMENT : resolveHandle(c, entry->kind);
    uint32_t replySize = entry->replySize;
    // Must come before the handler, which writes into the same buffer. Commands without a reply
    // get a cleared buffer and a header too, though it is never sent.
    headReply(c, replySize ? replySize : 28);
    if (result == KWAV_OK)
        result = entry->handler(c);
    // The request's no-reply flag is honoured only for live updates. Other commands with a reply
    // size are answered even when the flag is set.
    bool answer = replySize && !(command == CMD_SYSTEM_LIVEUPDATE && (c.flags() & FLAG_NOREPLY));
    if (answer)
    {
        // Written last, when the handler's result is known. A failed request gets a reply of the
        // usual size, so the tool can rely on one length per command.
        put32(c.out + OFF_RESULT, (uint32_t)result);
        sendCommand(c.out, replySize, nullptr);
    }
    // Nonzero only after a volume or pitch request on an event.
    if (c.notifyProperty && c.event)
    {
        EventI *event = nullptr;
        // resolveHandle checked only the range of an event handle, so the event is validated here
        // before its callback is read. This also turns the public handle into the internal EventI
        // that callEventCallbacks needs.
        if (c.es && EventSystemI::validateEvent(c.event, &event) == KWAV_OK && event && event->getCallback())
        {
            uint32_t bits;
            // Copies the float's bits rather than converting its value, so that they fit in a
            // pointer argument: 1.0 is passed as 0x3F800000, and the callback must turn it back
            // the same way.
            memcpy(&bits, &c.notifyValue, 4);
            c.es->callEventCallbacks(event, KWAV_EVENT_CALLBACKTYPE_NET_MODIFIED, (void *)(uintptr_t)c.notifyProperty,
                                     (void *)(uintptr_t)bits, false);
        }
    }
    KWAV_LOG(KWAV_LOG_NET, "EventNetTarget::executeCmd", "ok\n");
    // The handler's own result has gone to the peer, so the caller goes on with the next command
    // even when this one failed.
    return KWAV_OK;
}

} // namespace KWAV
