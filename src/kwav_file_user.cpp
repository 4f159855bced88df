// UserFile: files served by the host's callbacks.
#define KWAV_SOURCE "kwav_file_user"

#include "kwav_file_user.h"

#include "kwav_debug.h"
#include "kwav_memory.h"

namespace KWAV
{

UserFile::UserFile()
    : mUserTracked(false), mOpen(nullptr), mClose(nullptr), mRead(nullptr), mSeek(nullptr), mAsyncRead(nullptr),
      mAsyncCancel(nullptr), mHandle(nullptr), mUserData(nullptr)
{
    // Assigned in the body because mDeviceKind comes from the base class, and an initialiser list
    // can name only the class's own members and its bases.
    mDeviceKind = KWAV_FILE_DEVICE_USER;
}

UserFile::~UserFile() {}

// Each role is looked up again at the moment it is used, so a change counts from the next
// operation on; an open callback has to be set before the file is opened. Roles fall back one by
// one: a file with its own read but no own seek reads through its own and seeks through the
// System's, both with the same handle.
void UserFile::setCallbacks(KWAV_FILE_OPENCALLBACK open, KWAV_FILE_CLOSECALLBACK close, KWAV_FILE_READCALLBACK read,
                            KWAV_FILE_SEEKCALLBACK seek, KWAV_FILE_ASYNCREADCALLBACK asyncread,
                            KWAV_FILE_ASYNCCANCELCALLBACK asynccancel)
{
    mOpen = open;
    mClose = close;
    mRead = read;
    mSeek = seek;
    mAsyncRead = asyncread;
    mAsyncCancel = asynccancel;
}

KWAV_RESULT UserFile::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, false, 256, sizeof(UserFile));
    return File::getMemoryUsedImpl(tracker);
}

KWAV_RESULT UserFile::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mUserTracked, tracker, [&](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

// Both reallySeek and reallyAsyncRead ask here, so they agree on the mode: seeks are dropped
// exactly when reads go out as requests with their own offset.
KWAV_FILE_ASYNCREADCALLBACK UserFile::asyncReadCallback() const
{
    if (mAsyncRead)
        return mAsyncRead;
    return mSettings ? mSettings->asyncRead : nullptr;
}

KWAV_RESULT UserFile::reallyOpen(const void *name, unsigned int *filesize)
{
    KWAV_FILE_OPENCALLBACK open = mOpen ? mOpen : (mSettings ? mSettings->open : nullptr);
    if (!open)
    {
        // Without an open callback there is nothing to read: saying so beats
        // a successful open of no file.
        KWAV_LOG(KWAV_LOG_FILE, "UserFile::reallyOpen", "FAILED\n");
        return KWAV_ERR_NOT_FOUND;
    }
    // The host fills mHandle and mUserData here; the later callbacks get them back to find their
    // file.
    KWAV_RESULT result = open(name, hasFlag(KWAV_FILE_UNICODE) ? 1 : 0, filesize, &mHandle, &mUserData);
    if (result == KWAV_OK)
    {
        // A trial seek to the start finds out whether the host can seek. Only KWAV_ERR_SEEK_FAILED
        // clears the flag; other seek errors are dropped, and the caller gets the result of the
        // open itself.
        KWAV_RESULT seekResult = reallySeek(0);
        if (seekResult == KWAV_ERR_SEEK_FAILED)
            clearFlag(KWAV_FILE_SEEKABLE);
    }
    if (!mHandle)
        KWAV_LOG(KWAV_LOG_FILE, "UserFile::reallyOpen", "FAILED\n");
    return result;
}

KWAV_RESULT UserFile::reallyClose()
{
    KWAV_FILE_CLOSECALLBACK close = mClose ? mClose : (mSettings ? mSettings->close : nullptr);
    if (close)
        close(mHandle, mUserData);
    else
        KWAV_LOG(KWAV_LOG_FILE, "UserFile::reallyClose", "FAILED\n");
    mHandle = nullptr;
    return KWAV_OK;
}

KWAV_RESULT UserFile::reallyRead(void *buffer, unsigned int size, unsigned int *bytesread)
{
    KWAV_FILE_READCALLBACK read = mRead ? mRead : (mSettings ? mSettings->read : nullptr);
    if (!read)
    {
        KWAV_LOG(KWAV_LOG_FILE, "UserFile::reallyRead", "FAILED\n");
        if (bytesread)
            *bytesread = 0;
        return KWAV_OK;
    }
    // Counted in a local that starts at 0, so bytesread may be null and a host that reports no
    // count yields 0.
    unsigned int got = 0;
    KWAV_RESULT result = read(mHandle, buffer, size, &got, mUserData);
    if (bytesread)
        *bytesread = got;
    File_SetRequestResult(request(), result);
    return result;
}

KWAV_RESULT UserFile::reallySeek(unsigned int position)
{
    // Asynchronous requests carry their own offset.
    if (asyncReadCallback())
        return KWAV_OK;
    KWAV_FILE_SEEKCALLBACK seek = mSeek ? mSeek : (mSettings ? mSettings->seek : nullptr);
    if (!seek)
    {
        KWAV_LOG(KWAV_LOG_FILE, "UserFile::reallySeek", "FAILED\n");
        return KWAV_OK;
    }
    return seek(mHandle, position, mUserData);
}

KWAV_RESULT UserFile::reallyAsyncRead(KWAV_FILE_READREQUEST *request)
{
    // The host's asynchronous callback is given no handle argument, so the request has to carry
    // it.
    request->handle = mHandle;
    KWAV_FILE_ASYNCREADCALLBACK asyncread = asyncReadCallback();
    if (asyncread)
    {
        // Marked as pending before the call: the host may finish the read before its callback
        // returns, and a later mark would overwrite that result.
        File_SetRequestResult(request, KWAV_ERR_NOT_YET);
        return asyncread(request, mUserData);
    }
    // Without an asynchronous callback the request is served on the spot and is complete on
    // return. Its offset is not looked at; the read starts where the last seek or read left the
    // host.
    unsigned int got = 0;
    KWAV_RESULT result = reallyRead(request->buffer, request->sizebytes, &got);
    File_SetRequestBytes(request, got);
    File_SetRequestResult(request, result);
    return result;
}

KWAV_RESULT UserFile::reallyCancel()
{
    // A cancel callback counts only when the asynchronous read callback set beside it exists too;
    // with no such pair the answer is KWAV_OK.
    if (mAsyncRead && mAsyncCancel)
        return mAsyncCancel(mHandle, mUserData);
    if (mSettings && mSettings->asyncRead && mSettings->asyncCancel)
        return mSettings->asyncCancel(mHandle, mUserData);
    KWAV_LOG(KWAV_LOG_FILE, "UserFile::reallyCancel", "FAILED\n");
    return KWAV_OK;
}

} // namespace KWAV
