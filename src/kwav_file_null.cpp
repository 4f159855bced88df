// NullFile: a length and no data.
#define KWAV_SOURCE "kwav_file_null"

#include "kwav_file_null.h"

#include "kwav_memory.h"

namespace KWAV
{

NullFile::NullFile() : mNullTracked(false), mPosition(0) {}

KWAV_RESULT NullFile::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, false, 256, sizeof(NullFile));
    return File::getMemoryUsedImpl(tracker);
}

KWAV_RESULT NullFile::reallyOpen(const void *, unsigned int *filesize)
{
    mPosition = 0;
    if (filesize)
        *filesize = 0;
    return KWAV_OK;
}

KWAV_RESULT NullFile::reallyClose() { return KWAV_OK; }

KWAV_RESULT NullFile::reallyRead(void *, unsigned int size, unsigned int *bytesread)
{
    KWAV_RESULT result = KWAV_OK;
    uint32_t length = mLength;
    // The sum is taken in 64 bits so that a large size cannot wrap past the check. With length 100
    // and position 90, a read of 20 reports 10 bytes, moves to 100 and returns the error; the next
    // read of 20 reports 0.
    if ((uint64_t)mPosition + size > length)
    {
        size = mPosition < length ? length - mPosition : 0;
        result = KWAV_ERR_BAD_ARGUMENT;
    }
    if (bytesread)
        *bytesread = size;
    mPosition += size;
    return result;
}

KWAV_RESULT NullFile::reallySeek(unsigned int position)
{
    uint32_t length = mLength;
    // A seek past the end stops at the length and still succeeds, which keeps mPosition within
    // mLength.
    mPosition = position > length ? length : position;
    return KWAV_OK;
}

} // namespace KWAV
