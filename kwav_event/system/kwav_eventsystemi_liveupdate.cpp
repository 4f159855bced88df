/* What a connected sound-design tool changes in the running event system:
 * files written into a private upload folder, and properties of loaded
 * events, categories and reverb presets addressed by path.
 *
 * Everything here arrives from a network peer. Transfer files go only into
 * a folder of this system's own (made with mkdtemp, mode 0700), under plain
 * names, opened without following links and within a byte quota; the
 * folder goes with the system. Value bytes are read only as far as the
 * sender said they reach, and never become pointers. */
#include "system/kwav_eventsystemi.h"

#include "event/kwav_eventi.h"
#include "event/kwav_reverbdef.h"
#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "project/kwav_eventprojecti.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KWAV
{

namespace
{

// Copies the four bytes out instead of casting the pointer, because a value inside a received
// packet need not be aligned for a float. The bytes are taken in the host's order, and no length
// is checked here: applyLiveUpdate does that first.
float readFloat(const void *data, unsigned int offset)
{
    float value;
    memcpy(&value, static_cast<const uint8_t *>(data) + offset, 4);
    return value;
}

/* Bytes of value data each property code reads. */
unsigned int valueBytesNeeded(unsigned int code)
{
    // The sizes follow from what the readers take: 63 is a four-byte index plus at least four
    // value bytes, 70 is three floats, 64 is eight floats and 78 is twenty fields of four bytes. A
    // code that gains a reader needs its size here, since 0 lets a packet of any length through.
    switch (code)
    {
    case 31: case 33: case 53: case 55: case 66: case 67: case 68: case 69: case 71: case 76:
        return 4;
    case 63:
        return 8;
    case 70:
        return 12;
    case 64:
        return 32;
    case 78:
        return 80;
    default:
        return 0;
    }
}

/* A decimal position as the path gives it; false for anything else. */
bool parsePosition(const char *text, int *value)
{
    // An empty last part is refused, so a path ending in '/' does not pass as position 0.
    if (!*text)
        return false;
    unsigned long v = 0;
    for (const char *c = text; *c; c++)
    {
        // Signs and spaces are refused too, while leading zeros are accepted: "007" gives 7.
        if (*c < '0' || *c > '9')
            return false;
        v = v * 10 + (unsigned long)(*c - '0');
        if (v > 0x7FFFFFFFul)
            return false;
    }
    *value = (int)v;
    return true;
}

/* Cuts project/group/.../event in place: the project name stays at path,
 * rest is the group path and last the event's part. */
bool splitEventPath(char *path, char **rest, char **last)
{
    // For "proj/grp/sub/evt" the caller gets path "proj", rest "grp/sub", and last on the slash
    // that was cut, so the event's part starts at last + 1. The text is changed for good, even
    // when a later check fails.
    char *slash = strchr(path, '/');
    if (!slash)
        return false;
    *slash = 0;
    *rest = slash + 1;
    *last = strrchr(*rest, '/');
    // At least one group is required: "proj/evt" has no second slash, and in "proj//evt" the group
    // path would be empty.
    if (!*last || *last == *rest)
        return false;
    **last = 0;
    return true;
}

} // namespace

bool EventSystemI::isPlainFileName(const char *name)
{
    if (!name || !*name || !strcmp(name, ".") || !strcmp(name, ".."))
        return false;
    // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
    // there and count as control characters.
    for (const char *c = name; *c; c++)
        if (*c == '/' || *c == '\\' || *c == ':' || (unsigned char)*c < 0x20 || *c == 0x7F)
            return false;
    // The limit is in bytes, not in characters.
    return strlen(name) <= 255;
}

KWAV_RESULT EventSystemI::openFile(const char *name)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (!isPlainFileName(name))
    {
        evLog(KWAV_LOG_NET, KWAV_HERE, "EventSystemI::openFile", "refused file name\n");
        return KWAV_ERR_BAD_ARGUMENT;
    }
    // A single stream serves every transfer, so openFile, writeFileData and closeFile must come in
    // that order, and a second open is refused until the first file is closed.
    if (mSyncFile)
    {
        evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::openFile", "m_synchfile = %p! - should be null\n",
              (void *)mSyncFile);
        return KWAV_ERR_BAD_DATA;
    }
    if (!mTempPath)
    {
        /* One private folder per system, never the shared temporary folder
         * itself: nobody else can plant a file or a link in it. */
        const char *base = getenv("TMPDIR");
        // A relative folder is not accepted, as its meaning would shift with the process's working
        // directory.
        if (!base || base[0] != '/')
            base = "/tmp";
        size_t length = strlen(base) + sizeof("/kwav-live-XXXXXX");
        char *folder = (char *)evAlloc((unsigned int)length + 1, KWAV_HERE);
        if (!folder)
            return KWAV_ERR_OUT_OF_MEMORY;
        snprintf(folder, length + 1, "%s/kwav-live-XXXXXX", base);
        // mkdtemp replaces the six X in place, which is why the template sits in writable memory.
        // mTempPath is set only after it succeeds, so a failure leaves the next openFile free to
        // try again.
        if (!mkdtemp(folder))
        {
            evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::openFile", "cannot make the upload folder\n");
            evFree(folder, KWAV_HERE);
            return KWAV_ERR_BAD_DATA;
        }
        chmod(folder, 0700);
        mTempPath = folder;
    }
    char path[1024];
    // snprintf returns the length it needed, so a result of 1024 or more means a shortened path;
    // opening that would create a file under another name.
    if (snprintf(path, sizeof(path), "%s/%s", mTempPath, name) >= (int)sizeof(path))
        return KWAV_ERR_BAD_ARGUMENT;
    // O_TRUNC makes a second upload under the same name replace the first. O_NOFOLLOW makes the
    // open fail if the name is a link, and O_CLOEXEC keeps the descriptor out of programs the host
    // starts.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE *file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!file)
    {
        // Once fdopen succeeds the stream owns the descriptor; only when it fails must the
        // descriptor be closed here.
        if (fd >= 0)
            ::close(fd);
        evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::openFile", "could not open %s\n", path);
        return KWAV_ERR_BAD_DATA;
    }
    mSyncFile = file;
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::closeFile(const char *)
{
    if (!mSyncFile)
    {
        evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::closeFile", "!m_synchfile\n");
        return KWAV_ERR_BAD_DATA;
    }
    // fclose writes out what is still buffered, so a full disk may show only here. The pointer is
    // cleared in either case, because the stream is gone even after a failed close.
    int failed = fclose(mSyncFile);
    mSyncFile = nullptr;
    return failed ? KWAV_ERR_BAD_DATA : KWAV_OK;
}

KWAV_RESULT EventSystemI::writeFileData(const void *data, unsigned int length)
{
    if (!mSyncFile)
    {
        evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::writeFileData", "!m_synchfile\n");
        return KWAV_ERR_BAD_DATA;
    }
    if (!data && length)
        return KWAV_ERR_BAD_ARGUMENT;
    // The sum is made in 64 bits and covers all files together; replacing a file gives nothing
    // back. Reaching the quota exactly is allowed: with 67108860 of 67108864 bytes used, four more
    // are taken, while five are refused before any is written.
    if (mUploadedBytes + length > mUploadQuota)
    {
        evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::writeFileData", "upload quota of %llu bytes reached\n",
              (unsigned long long)mUploadQuota);
        return KWAV_ERR_BAD_DATA;
    }
    if (length && fwrite(data, 1, length, mSyncFile) != length)
    {
        evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::writeFileData", "fwrite\n");
        return KWAV_ERR_BAD_DATA;
    }
    mUploadedBytes += length;
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::getUploadedFile(const char *name, char *path, unsigned int size)
{
    if (!mTempPath || !isPlainFileName(name) || !path)
        return KWAV_ERR_NOT_FOUND;
    if (snprintf(path, size, "%s/%s", mTempPath, name) >= (int)size)
        return KWAV_ERR_NOT_FOUND;
    struct stat st;
    // lstat looks at the entry itself, so a link or a folder under that name counts as not found.
    // A file still being written is found too, and its last bytes may be missing until closeFile.
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return KWAV_ERR_NOT_FOUND;
    return KWAV_OK;
}

void EventSystemI::removeUploadFolder()
{
    // The stream is closed before its file is deleted; its result does not matter, as the content
    // is thrown away.
    if (mSyncFile)
    {
        fclose(mSyncFile);
        mSyncFile = nullptr;
    }
    if (!mTempPath)
        return;
    /* Only plain names were ever written into it. */
    DIR *dir = opendir(mTempPath);
    if (dir)
    {
        int folder = dirfd(dir);
        // Names are resolved against the open folder, not through its path again. Flag 0 removes
        // files only, and the rmdir below succeeds only once the folder is empty.
        while (struct dirent *entry = readdir(dir))
            if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
                unlinkat(folder, entry->d_name, 0);
        closedir(dir);
    }
    rmdir(mTempPath);
    mUploadedBytes = 0;
}

// Cuts path in place, so the caller cannot use it again as a full path. The result is the
// template, not an instance.
EventI *EventSystemI::findEventByNamePath(char *path)
{
    if (!isInitialised() || !path)
        return nullptr;
    char *rest = nullptr, *last = nullptr;
    if (!splitEventPath(path, &rest, &last))
        return nullptr;
    EventProjectI *project = findProject(path);
    if (!project)
        return nullptr;
    EventGroupI *group = project->findGroupByPath(rest);
    if (!group)
        return nullptr;
    EventI *eventTemplate = nullptr;
    EventGroupI *owner = nullptr;
    if (group->findEvent(last + 1, &eventTemplate, &owner) != KWAV_OK)
        return nullptr;
    return eventTemplate;
}

EventI *EventSystemI::findEventByIndexPath(char *path)
{
    if (!isInitialised() || !path)
        return nullptr;
    char *rest = nullptr, *last = nullptr;
    if (!splitEventPath(path, &rest, &last))
        return nullptr;
    int position = 0;
    // The project is still found by name; only the groups and the event are given by position.
    if (!parsePosition(last + 1, &position))
        return nullptr;
    EventProjectI *project = findProject(path);
    if (!project)
        return nullptr;
    EventGroupI *group = project->findGroupByIndexPath(rest);
    if (!group)
        return nullptr;
    Event *handle = nullptr;
    // The template-only mode asks for the template's own handle instead of an instance;
    // validateEvent then turns that handle back into the object.
    if (group->getEventByIndex(position, KWAV_EVENT_MODE_TEMPLATE_ONLY, &handle) != KWAV_OK)
        return nullptr;
    EventI *eventTemplate = nullptr;
    return validateEvent(handle, &eventTemplate) == KWAV_OK ? eventTemplate : nullptr;
}

KWAV_RESULT EventSystemI::callEventCallbacks(EventI *event, KWAV_EVENT_CALLBACKTYPE type, void *param1,
                                             void *param2, bool recurse)
{
    if (!event)
        return KWAV_ERR_BAD_ARGUMENT;
    // Instances are notified before their template. An instance, or any event with recurse false,
    // notifies only itself.
    if (recurse && event->isTemplate())
    {
        EventI **instances = event->getInstances();
        uint32_t count = event->getNumInstances();
        for (uint32_t i = 0; instances && i < count; i++)
        {
            // Slots may be empty, and a template that stands in its own array would otherwise call
            // itself without end.
            if (!instances[i] || instances[i] == event)
                continue;
            KWAV_RESULT result = callEventCallbacks(instances[i], type, param1, param2, true);
            if (result != KWAV_OK)
                return result;
        }
    }
    if (event->getCallback())
        event->callEventCallback(type, param1, param2);
    return KWAV_OK;
}

namespace
{

// Relies on applyLiveUpdate having compared length with valueBytesNeeded; the reads here are not
// checked again.
KWAV_RESULT applyToEvent(EventSystemI *system, EventI *event, unsigned int code, unsigned int length,
                         const uint8_t *data)
{
    switch (code)
    {
    case 53:
        return event->setVolumeInternal(readFloat(data, 0), true);
    case 55:
        return event->setPitchInternal(readFloat(data, 0), true, KWAV_EVENT_PITCHUNITS_RAW);
    case 63:
    {
        uint32_t index;
        memcpy(&index, data, 4);
        /* A text property would keep a pointer into the packet (or one the
         * peer chose): the network changes numbers only. */
        int position = (int)index;
        char *name = nullptr;
        KWAV_EVENTPROPERTY_TYPE type = KWAV_EVENTPROPERTY_TYPE_INT;
        // The type is looked up before anything is set, so a refused text property changes nothing
        // and notifies nobody.
        if (event->getPropertyInfo(&position, &name, &type) == KWAV_OK && type == KWAV_EVENTPROPERTY_TYPE_STRING)
            return KWAV_ERR_NOT_ALLOWED;
        uint8_t value[8] = {};
        // length is at least 8 here, so the subtraction cannot wrap. A length of 8 copies four
        // bytes and leaves the rest of value zero; 12 or more copies eight.
        memcpy(value, data + 4, length - 4 < 8 ? length - 4 : 8);
        KWAV_RESULT result = event->setPropertyByIndex((int)index, value, false);
        int32_t bits;
        memcpy(&bits, value, 4);
        // The host is told even when the property was not set, and gets the first four value bytes
        // as raw bits, also for a float. The setter's result is what the caller sees.
        system->callEventCallbacks(event, KWAV_EVENT_CALLBACKTYPE_NET_MODIFIED, (void *)(intptr_t)index,
                                   (void *)(intptr_t)bits, true);
        return result;
    }
    case 64:
    {
        /* The wire order is FL, C, FR, SL, SR, BL, BR, LFE; the setter's is
         * FL, FR, C, LFE, BL, BR, SL, SR. */
        static const int FROM_WIRE[8] = { 0, 2, 1, 7, 5, 6, 3, 4 };
        float levels[8];
        // For example, levels[3], the setter's LFE, comes from wire position 7, at byte offset 28.
        for (int i = 0; i < 8; i++)
            levels[i] = readFloat(data, 4u * (unsigned int)FROM_WIRE[i]);
        return event->setSpeakerLevelsInternal(levels, true);
    }
    case 65:
        /* Envelope edits belong to the complex events' operations. */
        evLog(KWAV_LOG_NET, KWAV_HERE, "EventSystemI::applyLiveUpdate", "envelope edits: not built yet\n");
        return KWAV_ERR_NOT_SUPPORTED;
    case 66:
        return event->set3DDopplerLevelInternal(readFloat(data, 0), true);
    case 67:
        return event->setReverbWetLevelInternal(readFloat(data, 0), true);
    case 68:
        return event->set3DSpreadInternal(readFloat(data, 0), true);
    case 69:
        return event->set3DPanLevelInternal(readFloat(data, 0), true);
    case 70:
        return event->set3DConeSettingsInternal(readFloat(data, 0), readFloat(data, 4), readFloat(data, 8), true);
    case 71:
        return event->setReverbDryLevelInternal(readFloat(data, 0), true);
    default:
        // A code in the event range without a case is ignored and reported as success.
        return KWAV_OK;
    }
}

} // namespace

KWAV_RESULT EventSystemI::applyLiveUpdate(char *path, unsigned int code, unsigned int length, const void *data)
{
    if (!path || (length && !data))
        return KWAV_ERR_BAD_ARGUMENT;
    if (length < valueBytesNeeded(code))
        return KWAV_ERR_BAD_ARGUMENT;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    if (code >= 44 && code <= 71)
    {
        // Once names are dropped an event can only be addressed by position, so the sender's path
        // must then have that form.
        EventI *event = (mSystemState & KWAV_SYSSTATE_NAMES_DROPPED) ? findEventByIndexPath(path)
                                                                      : findEventByNamePath(path);
        // A path that names no loaded event is not an error, unlike an unknown category or reverb
        // preset below.
        if (!event)
            return KWAV_OK;
        return applyToEvent(this, event, code, length, bytes);
    }
    if (code == 76 || code == 77)
    {
        /* Sound definitions are reached through the event implementations'
         * sound lookup, which the complex events' operations provide. */
        evLog(KWAV_LOG_NET, KWAV_HERE, "EventSystemI::applyLiveUpdate", "sound changes: not built yet\n");
        return KWAV_ERR_NOT_SUPPORTED;
    }
    if (code == 78 || code == 79)
    {
        ReverbDef *definition = nullptr;
        int index = 0;
        if (findReverbDef(path, &definition, &index) != KWAV_OK || !definition)
            return KWAV_ERR_BAD_ARGUMENT;
        if (code == 79)
            return KWAV_ERR_BAD_ARGUMENT;
        /* Twenty big-endian four-byte fields. */
        uint8_t record[80];
        // Each field is reversed on its own, so 00 00 00 01 becomes 01 00 00 00, which a
        // little-endian host reads as 1. The order of the fields stays and must match
        // KWAV_REVERB_PROPERTIES.
        for (int field = 0; field < 20; field++)
            for (int b = 0; b < 4; b++)
                record[field * 4 + b] = bytes[field * 4 + 3 - b];
        static_assert(sizeof(KWAV_REVERB_PROPERTIES) == 80, "the wire record is 80 bytes");
        memcpy(definition->getProperties(), record, 80);
        return KWAV_OK;
    }
    if (code >= 26 && code <= 36)
    {
        EventCategory *category = nullptr;
        KWAV_RESULT result = getCategory(path, &category);
        // The lookup comes before the code is examined, so an unknown category reports its own
        // error even for a code that is refused below.
        if (result != KWAV_OK)
            return result;
        if (code == 31)
            return category->setVolume(readFloat(bytes, 0));
        if (code == 33)
            return category->setPitch(readFloat(bytes, 0), KWAV_EVENT_PITCHUNITS_RAW);
        return KWAV_ERR_BAD_ARGUMENT;
    }
    return KWAV_ERR_BAD_ARGUMENT;
}

} // namespace KWAV
