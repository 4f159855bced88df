// MemoryFile: reads from a block of memory.
#define KWAV_SOURCE "kwav_file_memory"

#include "kwav_file_memory.h"

#include <string.h>

#include "kwav_memory.h"

namespace KWAV
{

MemoryFile::MemoryFile() : mMemoryTracked(false), mPosition(0), mData(nullptr)
{
    mDeviceKind = KWAV_FILE_DEVICE_MEMORY;
}

MemoryFile::~MemoryFile() {}

KWAV_RESULT MemoryFile::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, false, 256, sizeof(MemoryFile));
    return File::getMemoryUsedImpl(tracker);
}

KWAV_RESULT MemoryFile::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mMemoryTracked, tracker, [&](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT MemoryFile::reallyOpen(const void *data, unsigned int *filesize)
{
    // No data at all cannot be read, whatever length was given.
    if (!data && mFileSize != 0)
        return KWAV_ERR_BAD_ARGUMENT;
    // Only the address is kept, and mFileSize must already hold the block's length, since here the
    // length goes out to the caller instead of being found by opening.
    mData = static_cast<const uint8_t *>(data);
    mPosition = 0;
    clearFlag(KWAV_FILE_KEEPNAME);
    if (filesize)
        *filesize = mFileSize;
    return KWAV_OK;
}

KWAV_RESULT MemoryFile::reallyClose() { return KWAV_OK; }

KWAV_RESULT MemoryFile::reallyRead(void *buffer, unsigned int size, unsigned int *bytesread)
{
    KWAV_RESULT result = KWAV_OK;
    uint32_t filesize = mFileSize;
    // The sum is made in 64 bits because a large size could wrap in 32 and pass the test. With 100
    // bytes and position 90, asking for 20 copies 10 and reports the end; asking for exactly 10
    // still returns KWAV_OK.
    if ((uint64_t)mPosition + size > filesize)
    {
        size = mPosition < filesize ? filesize - mPosition : 0;
        result = KWAV_ERR_END_OF_FILE;
    }
    // An empty file may have a null mData, so memcpy is not called for zero bytes.
    if (size)
        memcpy(buffer, mData + mPosition, size);
    if (bytesread)
        *bytesread = size;
    mPosition += size;
    return result;
}

KWAV_RESULT MemoryFile::reallySeek(unsigned int position)
{
    uint32_t filesize = mFileSize;
    // A position past the end is pulled back to the end without an error; the next read of one or
    // more bytes then reports the end of the file.
    mPosition = position > filesize ? filesize : position;
    return KWAV_OK;
}

} // namespace KWAV
