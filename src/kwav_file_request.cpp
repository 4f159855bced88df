// Device read records and the list of reads left behind by a close.
#define KWAV_SOURCE "kwav_file_request"

#include "kwav_file_request.h"

#include <mutex>
#include <string.h>

#include "kwav_debug.h"
#include "kwav_file.h"
#include "kwav_memory.h"

namespace KWAV
{

namespace
{

// Guards gLeft, the next links of the requests on it, and gLeftCount.
std::mutex gLeftLock;
FileRequest *gLeft = nullptr;
unsigned int gLeftCount = 0;

bool stillRunning(const FileRequest *request)
{
    // Any other result, errors included, counts as finished and lets the memory go.
    return File_RequestResult(&request->record) == KWAV_ERR_NOT_YET;
}

void freeRequest(FileRequest *request, uint8_t *buffer)
{
    if (buffer)
        Memory_Free(buffer, KWAV_SOURCE, __LINE__);
    Memory_Free(request, KWAV_SOURCE, __LINE__);
}

// Unlinks the requests that `take` selects, under the lock; they are freed
// after it, so the pool's lock is never taken inside this one.
template <typename Take> FileRequest *unlinkLeft(Take take)
{
    std::lock_guard<std::mutex> guard(gLeftLock);
    FileRequest *taken = nullptr;
    // link addresses the pointer that leads to the current request, so the head needs no special
    // case. After an unlink it stays put, as it already leads to the following request.
    for (FileRequest **link = &gLeft; *link;)
    {
        FileRequest *request = *link;
        if (!take(request))
        {
            link = &request->next;
            continue;
        }
        *link = request->next;
        request->next = taken;
        taken = request;
        --gLeftCount;
    }
    return taken;
}

void freeList(FileRequest *list)
{
    while (list)
    {
        FileRequest *next = list->next;
        freeRequest(list, list->buffer);
        list = next;
    }
}

} // namespace

FileRequest *FileRequest_Create()
{
    return static_cast<FileRequest *>(Memory_Calloc(sizeof(FileRequest), KWAV_SOURCE, __LINE__, 0));
}

// Takes over both request and buffer: they are freed here or parked on the list, so the caller
// must not use them afterwards.
void FileRequest_Release(FileRequest *request, uint8_t *buffer)
{
    if (!request)
    {
        if (buffer)
            Memory_Free(buffer, KWAV_SOURCE, __LINE__);
        return;
    }
    if (!stillRunning(request))
    {
        freeRequest(request, buffer);
        FileRequest_Sweep();
        return;
    }
    KWAV_LOG(KWAV_LOG_FILE, "FileRequest_Release",
             "a device read is still running: its record and buffer %p wait for it\n", (void *)buffer);
    // Stored before the request is listed, because another thread's sweep may free the pair as
    // soon as the lock is released.
    request->buffer = buffer;
    {
        std::lock_guard<std::mutex> guard(gLeftLock);
        request->next = gLeft;
        gLeft = request;
        ++gLeftCount;
    }
    // Runs outside the block above, since the sweep takes the same non-recursive lock.
    FileRequest_Sweep();
}

void FileRequest_Sweep()
{
    freeList(unlinkLeft([](FileRequest *request) { return !stillRunning(request); }));
}

// Takes requests without checking their state, so no device read may still be using one.
void FileRequest_FreeAll()
{
    freeList(unlinkLeft([](FileRequest *) { return true; }));
}

unsigned int FileRequest_CountLeft()
{
    std::lock_guard<std::mutex> guard(gLeftLock);
    return gLeftCount;
}

} // namespace KWAV
