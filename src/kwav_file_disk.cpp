// DiskFile: files on disk through the OS layer.
#define KWAV_SOURCE "kwav_file_disk"

#include "kwav_file_disk.h"

#include <string.h>
#include <unistd.h>

#include "kwav_debug.h"
#include "kwav_memory.h"

namespace KWAV
{

namespace
{

// UTF-16 to UTF-8; false when it does not fit.
bool toUtf8(const char16_t *wide, char *out, unsigned int size)
{
    // The text is built in out one whole character at a time; n counts the bytes written, and out
    // gets its terminating zero only when everything has fitted.
    unsigned int n = 0;
    for (unsigned int i = 0; wide[i]; ++i)
    {
        uint32_t c = wide[i];
        // A surrogate pair is two units for one character: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600, and the extra ++i passes over the second half. Looking one unit ahead
        // reads the terminating zero at worst, because wide[i] itself is not zero.
        if (c >= 0xD800 && c < 0xDC00 && wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        char bytes[4];
        unsigned int len;
        if (c < 0x80)
        {
            bytes[0] = char(c);
            len = 1;
        }
        else if (c < 0x800)
        {
            bytes[0] = char(0xC0 | (c >> 6));
            bytes[1] = char(0x80 | (c & 0x3F));
            len = 2;
        }
        else if (c < 0x10000)
        {
            bytes[0] = char(0xE0 | (c >> 12));
            bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = char(0x80 | (c & 0x3F));
            len = 3;
        }
        else
        {
            bytes[0] = char(0xF0 | (c >> 18));
            bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = char(0x80 | (c & 0x3F));
            len = 4;
        }
        // The extra 1 keeps a byte for the terminating zero. The test comes before the copy, so a
        // character is written whole or not at all.
        if (n + len + 1 > size)
            return false;
        memcpy(out + n, bytes, len);
        n += len;
    }
    out[n] = 0;
    return true;
}

// Backslashes split a path as well as slashes, so "banks\music.kwb" has two components; fullPath
// joins them again with slashes only.
bool isSeparator(char c) { return c == '/' || c == '\\'; }

} // namespace

DiskFile::DiskFile() : mDiskTracked(false), mHandle(KWAV_OS_INVALID_HANDLE) { mDeviceKind = KWAV_FILE_DEVICE_DISK; }

DiskFile::~DiskFile() {}

KWAV_RESULT DiskFile::getMemoryUsedImpl(MemoryTracker *tracker)
{
    // This class's own size is added first, then the base class adds what it holds.
    MemoryTracker::add(tracker, false, 256, sizeof(DiskFile));
    return File::getMemoryUsedImpl(tracker);
}

KWAV_RESULT DiskFile::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mDiskTracked, tracker, [&](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT DiskFile::fullPath(const char *name, char *out, unsigned int size)
{
    if (!name || !name[0])
        return KWAV_ERR_NOT_FOUND;
    if (!out || size < 2)
        return KWAV_ERR_BAD_ARGUMENT;
    // Built lexically, like the C runtime's full-path call: the file need
    // not exist, so a missing file still answers "not found" at open.
    char joined[2 * (KWAV_FILE_MAX_PATH + 1)];
    size_t namelen = strlen(name);
    // A leading separator makes the name absolute; any other name is put behind the working
    // folder. Both branches leave a terminated string in joined for the loop below.
    if (isSeparator(name[0]))
    {
        if (namelen >= sizeof(joined))
            return KWAV_ERR_BAD_ARGUMENT;
        memcpy(joined, name, namelen + 1);
    }
    else
    {
        if (!getcwd(joined, KWAV_FILE_MAX_PATH + 1))
            return KWAV_ERR_BAD_ARGUMENT;
        size_t cwdlen = strlen(joined);
        // The sum counts folder, separator and name. It must stay below the buffer size, so that
        // the terminating zero copied with the name still has a byte.
        if (cwdlen + 1 + namelen >= sizeof(joined))
            return KWAV_ERR_BAD_ARGUMENT;
        joined[cwdlen] = '/';
        memcpy(joined + cwdlen + 1, name, namelen + 1);
    }

    // Components: "." vanishes, ".." drops the one before (never above the
    // root), repeated separators fold.
    unsigned int n = 0;
    // out grows by "/component" each time and carries no trailing separator. "/a/./b/../c" goes
    // through "/a", "/a/b", back to "/a", and ends as "/a/c".
    const char *p = joined;
    while (*p)
    {
        while (isSeparator(*p))
            ++p;
        if (!*p)
            break;
        const char *start = p;
        while (*p && !isSeparator(*p))
            ++p;
        size_t len = (size_t)(p - start);
        if (len == 1 && start[0] == '.')
            continue;
        if (len == 2 && start[0] == '.' && start[1] == '.')
        {
            // Going up removes the last component and then its separator: "/a/b" with n = 4
            // shrinks to n = 2, "/a". At n = 0 neither step does anything, which is how ".." stops
            // at the root.
            while (n > 0 && out[n - 1] != '/')
                --n;
            if (n > 0)
                --n;
            continue;
        }
        // Two limits apply: the caller's buffer, which must also hold the terminating zero, and
        // the longest path a DiskFile forms. A path that breaks either is refused, not cut.
        if (n + 1 + len + 1 > size || n + 1 + len > KWAV_FILE_MAX_PATH)
            return KWAV_ERR_BAD_ARGUMENT;
        out[n++] = '/';
        memcpy(out + n, start, len);
        n += (unsigned int)len;
    }
    // Nothing is left for names such as "/" or "/a/..", so the root itself is the answer. The
    // check for a size of at least 2 leaves room for it and its zero.
    if (n == 0)
        out[n++] = '/';
    out[n] = 0;
    return KWAV_OK;
}

KWAV_RESULT DiskFile::reallyOpen(const void *name, unsigned int *filesize)
{
    bool unicode = hasFlag(KWAV_FILE_UNICODE);
    // The flag decides how the untyped name is read: 16-bit units with it, bytes without it. The
    // emptiness test has to look at the same unit size.
    if (!name || (unicode ? static_cast<const char16_t *>(name)[0] == 0 : static_cast<const char *>(name)[0] == 0))
        return KWAV_ERR_NOT_FOUND;

    // A narrowed name longer than twice the limit cannot shrink to a path
    // within it.
    char narrow[2 * (KWAV_FILE_MAX_PATH + 1)];
    const char *given = static_cast<const char *>(name);
    if (unicode)
    {
        if (!toUtf8(static_cast<const char16_t *>(name), narrow, sizeof(narrow)))
            return KWAV_ERR_BAD_ARGUMENT;
        given = narrow;
    }
    char path[KWAV_FILE_MAX_PATH + 1];
    KWAV_RESULT result = fullPath(given, path, sizeof(path));
    if (result != KWAV_OK)
        return result;
    setName(path);

    result = KWAV_OS_File_Open(path, "rb", 0, filesize, &mHandle);
    if (result != KWAV_OK)
    {
        // Resetting the handle after a failed open makes a later reallyClose return at once
        // instead of closing whatever value the call left there.
        mHandle = KWAV_OS_INVALID_HANDLE;
        KWAV_LOG(KWAV_LOG_FILE, "DiskFile::reallyOpen", "Call to open failed\n");
        return result;
    }
    return KWAV_OK;
}

KWAV_RESULT DiskFile::reallyClose()
{
    if (mHandle == KWAV_OS_INVALID_HANDLE)
        return KWAV_OK;
    KWAV_RESULT result = KWAV_OS_File_Close(mHandle);
    // The handle is forgotten even when the close reports an error, so a second close does nothing
    // and returns KWAV_OK.
    mHandle = KWAV_OS_INVALID_HANDLE;
    return result;
}

KWAV_RESULT DiskFile::reallyRead(void *buffer, unsigned int size, unsigned int *bytesread)
{
    // The decision is taken once, before the read, so that the flag is cleared afterwards exactly
    // when it was set. Without settings or a known main thread it is left alone.
    bool markBusy = false;
    if (mSettings && mSettings->hasMainThread)
    {
        uint64_t id = 0;
        KWAV_OS_Thread_GetCurrentID(&id);
        markBusy = id != mSettings->mainThreadId;
    }
    if (markBusy)
        KWAV_File_SetDiskBusy(1);
    unsigned int got = 0;
    KWAV_RESULT result = KWAV_OS_File_Read(mHandle, buffer, size, &got);
    if (markBusy)
        KWAV_File_SetDiskBusy(0);
    if (bytesread)
        *bytesread = got;
    // A short read counts as the end of the file: asking for 4096 and getting 1000 gives a count
    // of 1000 together with KWAV_ERR_END_OF_FILE. An error from the OS layer is passed on
    // unchanged.
    if (result == KWAV_OK && got < size)
        result = KWAV_ERR_END_OF_FILE;
    return result;
}

KWAV_RESULT DiskFile::reallySeek(unsigned int position) { return KWAV_OS_File_Seek(mHandle, position); }

KWAV_RESULT DiskFile::reallyCancel()
{
    KWAV_OS_File_Cancel(mHandle);
    return KWAV_OK;
}

} // namespace KWAV
