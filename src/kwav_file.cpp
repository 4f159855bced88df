// File: positioned, windowed, block-buffered reads over the four device
// operations of a file kind, typed readers, byte swapping and descrambling.
#define KWAV_SOURCE "kwav_file"

#include "kwav_file.h"

#include <mutex>
#include <stdio.h>
#include <string.h>

#include "kwav_debug.h"
#include "kwav_file_request.h"
#include "kwav_filethread.h"
#include "kwav_global.h"
#include "kwav_memory.h"
#include "kwav_os.h"

namespace KWAV
{

// Trace entries of the read path, behind one level test per operation: a
// read makes several, and most runs want none.
#define FILE_TRACE(on, function, ...)                                                                       \
    do {                                                                                                   \
        if (on)                                                                                            \
            KWAV_LOG(KWAV_LOG_FILE, function, __VA_ARGS__);                                                \
    } while (0)

namespace
{

constexpr unsigned int kPollMs = 10;
constexpr uint32_t kNoDataEnd = 0xFFFFFFFFu;

// Bit order reversal of every byte value, for the descrambling key.
struct BitReverseTable
{
    uint8_t value[256];
    BitReverseTable()
    {
        for (int i = 0; i < 256; ++i)
        {
            uint8_t r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= uint8_t(0x80 >> b);
            value[i] = r;
        }
    }
};
const BitReverseTable kBitReverse;

} // namespace

KWAV_RESULT File_RequestResult(const KWAV_FILE_READREQUEST *request)
{
    return (KWAV_RESULT)__atomic_load_n((const int *)&request->result, __ATOMIC_ACQUIRE);
}

unsigned int File_RequestBytes(const KWAV_FILE_READREQUEST *request)
{
    return __atomic_load_n(&request->bytesread, __ATOMIC_ACQUIRE);
}

void File_SetRequestResult(KWAV_FILE_READREQUEST *request, KWAV_RESULT result)
{
    __atomic_store_n((int *)&request->result, (int)result, __ATOMIC_RELEASE);
}

void File_SetRequestBytes(KWAV_FILE_READREQUEST *request, unsigned int bytes)
{
    __atomic_store_n(&request->bytesread, bytes, __ATOMIC_RELEASE);
}

File::File()
{
    mName[0] = 0;
    memset(mKey, 0, sizeof(mKey));
    memset(&mIdleRequest, 0, sizeof(mIdleRequest));
    mDataEnd = kNoDataEnd;
}

// A file destroyed without close still leaves nothing behind: no fill in
// progress, no place in a file thread's list, no buffer. (The device is a
// kind's to close; its part of the object is gone by now.)
File::~File()
{
    mClosing = true;
    if (mFileThread.load())
    {
        waitForPendingFlips();
        FileThread *thread = mFileThread.exchange(nullptr);
        if (thread)
            thread->removeFile(this);
    }
    releaseRequest(true);
    if (mBufferMemory)
        Memory_Free(mBufferMemory, KWAV_SOURCE, 693);
    mBufferMemory = nullptr;
    mBuffer = nullptr;
}

void File::releaseRequest(bool withBuffer)
{
    FileRequest *request = mRequest;
    mRequest = nullptr;
    memset(&mIdleRequest, 0, sizeof(mIdleRequest));
    if (withBuffer && mBufferMemory && request && File_RequestResult(&request->record) == KWAV_ERR_NOT_YET)
    {
        // The device may still copy into the buffer: it goes with the
        // request and is freed once the device answers.
        KWAV_LOG(KWAV_LOG_FILE, "File::close", "%p a cancelled device read still runs: buffer left to it\n",
                 (void *)this);
        FileRequest_Release(request, mBufferMemory);
        mBufferMemory = nullptr;
        mBuffer = nullptr;
        mBufferSize = 0;
        return;
    }
    FileRequest_Release(request, nullptr);
}

KWAV_RESULT File::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, false, 256, mBufferSize + 1);
    return KWAV_OK;
}

KWAV_RESULT File::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [&](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT File::getMetadata(Metadata **metadata)
{
    if (metadata)
        *metadata = nullptr;
    return KWAV_ERR_NO_SUCH_TAG;
}

KWAV_RESULT File::getSize(unsigned int *size)
{
    if (!size)
        return KWAV_ERR_BAD_ARGUMENT;
    *size = mLength;
    return KWAV_OK;
}

KWAV_RESULT File::reallyCancel() { return KWAV_OK; }

KWAV_RESULT File::reallyAsyncRead(KWAV_FILE_READREQUEST *request)
{
    unsigned int bytes = 0;
    KWAV_RESULT result = reallyRead(request->buffer, request->sizebytes, &bytes);
    File_SetRequestBytes(request, bytes);
    File_SetRequestResult(request, result);
    return result;
}

KWAV_RESULT File::init(const FileSettings *settings, unsigned int length, unsigned int blocksize)
{
    mSettings = settings;
    mBlockSize = blocksize;
    mLength = length;
    mFullLength = length;
    mFileSize = length;
    mStartOffset = 0;
    mKeyLength = 0;
    mKeyPosition = 0;
    mBufferPos = 0;
    mBufferSize = 0;
    mBufferSkip = 0;
    mBlockOffset = 0;
    mCurrentPosition = 0;
    mNextPosition = 0;
    mFillPosition = 0;
    mFillPercent = 0;
    mLastFillResult = KWAV_OK;
    mPendingFlips = 0;
    mCancel = false;
    mClosing = false;
    mAsyncRead = 0;
    mDataEnd = kNoDataEnd;
    releaseRequest(false);
    return KWAV_OK;
}

KWAV_RESULT File::setBuffer(void *buffer)
{
    mBuffer = static_cast<uint8_t *>(buffer);
    return KWAV_OK;
}

void File::setFlag(unsigned int flag, bool on)
{
    if (on)
        raiseFlag(flag);
    else
        clearFlag(flag);
}

// A printable form of what open was given, for the log: 16-bit names are
// narrowed into the caller's buffer, a memory file's data is not a name.
static const char *displayName(const void *name, bool unicode, unsigned int kind, char *out, unsigned int size)
{
    if (!name)
        return "(null)";
    if (kind == KWAV_FILE_DEVICE_MEMORY)
        return "(memory)";
    if (!unicode)
        return static_cast<const char *>(name);
    const char16_t *wide = static_cast<const char16_t *>(name);
    unsigned int i = 0;
    for (; i + 1 < size && wide[i]; ++i)
        out[i] = char(wide[i] & 0xFF);
    out[i] = 0;
    return out;
}

// A URL's user name and password ("http://user:secret@host/...") never
// reach the log or the stored name: the part up to its '@' is dropped.
static const char *withoutCredentials(const char *name, char *out, unsigned int size)
{
    const char *scheme = strstr(name, "://");
    if (!scheme)
        return name;
    const char *host = scheme + 3;
    const char *path = strchr(host, '/');
    const char *at = nullptr;
    for (const char *c = host; *c && c != path; ++c)
        if (*c == '@')
            at = c;
    if (!at)
        return name;
    snprintf(out, size, "%.*s%s", (int)(host - name), name, at + 1);
    return out;
}

KWAV_RESULT File::open(const void *name, unsigned int length, bool unicode, const char *key)
{
    char shown[KWAV_FILE_NAME_LEN];
    char safe[KWAV_FILE_NAME_LEN];
    const char *display = withoutCredentials(displayName(name, unicode, mDeviceKind, shown, sizeof(shown)), safe,
                                             sizeof(safe));
    KWAV_LOG(KWAV_LOG_FILE, "File::open", "name %s : length %d : unicode %s\n", display, (int)length,
             unicode ? "YES" : "NO");

    clearFlag(KWAV_FILE_SWAPBYTES | KWAV_FILE_WAITING | KWAV_FILE_FILLING | KWAV_FILE_FLIPREQUEST |
              KWAV_FILE_FRONTFILLED | KWAV_FILE_BACKFILLED);
    mStartOffset = 0;
    mKeyPosition = 0;
    mBufferPos = 0;
    mCurrentPosition = 0;
    mNextPosition = 0;
    mFillPosition = 0;
    mBufferSkip = 0;
    mBlockOffset = 0;
    mAsyncRead = 0;
    mLastFillResult = KWAV_OK;
    mKeyLength = 0;
    mLength = length;
    mFileSize = length;
    mCancel = false;
    mClosing = false;
    mPendingFlips = 0;
    mDataEnd = kNoDataEnd;
    mBufferStale = false;
    releaseRequest(false);
    setFlag(KWAV_FILE_UNICODE, unicode);

    if (key)
    {
        size_t keylen = strnlen(key, KWAV_FILE_MAX_KEY);
        mKeyLength = (unsigned int)keylen;
        memcpy(mKey, key, keylen);
    }

    mBufferSize = mBlockSize;
    bool ownBuffer = false;
    if (mBufferSize && !mBuffer)
    {
        mBufferMemory = static_cast<uint8_t *>(Memory_Calloc(mBufferSize + 1, KWAV_SOURCE, 569, 0));
        if (!mBufferMemory)
            return KWAV_ERR_OUT_OF_MEMORY;
        mBuffer = mBufferMemory;
        ownBuffer = true;
    }

    unsigned int filesize = mFileSize;
    KWAV_RESULT result = reallyOpen(name, &filesize);
    mFileSize = filesize;
    if (result != KWAV_OK)
    {
        if (ownBuffer)
        {
            Memory_Free(mBufferMemory, KWAV_SOURCE, 587);
            mBufferMemory = nullptr;
            mBuffer = nullptr;
        }
        // Nothing is buffered for a file that did not open: a read goes to
        // the device, which answers for itself.
        mBufferSize = 0;
        return result;
    }

    if (name && hasFlag(KWAV_FILE_KEEPNAME))
    {
        // Bounded copies: a long 16-bit name is cut at 255 characters and
        // terminated before it is narrowed.
        char narrow[KWAV_FILE_NAME_LEN];
        const char *kept = unicode ? displayName(name, true, mDeviceKind, narrow, sizeof(narrow))
                                   : static_cast<const char *>(name);
        setName(withoutCredentials(kept, safe, sizeof(safe)));
    }

    if (mSettings && mSettings->riderOpen)
    {
        unsigned int size = mFileSize;
        mSettings->riderOpen(name, unicode ? 1 : 0, &size, &mRiderHandle, &mRiderUserData);
        mFileSize = size;
    }

    if (mLength == 0)
        mLength = (uint32_t)mFileSize;
    mFullLength = (uint32_t)mLength;
    KWAV_LOG(KWAV_LOG_FILE, "File::open", "done.  handle %p.  File size = %d\n", (void *)this, (int)(uint32_t)mFileSize);
    return KWAV_OK;
}

void File::waitForPendingFlips()
{
    // Not stopped by the cancel flag itself: the fill gives up once the file
    // is cancelled or closing, so the wait ends then too, and nobody touches
    // the buffer while a fill may still write it.
    while (mPendingFlips.load() > 0)
    {
        // A file whose thread was released serves its own requests.
        if (!mFileThread.load() && hasFlag(KWAV_FILE_FLIPREQUEST) && flip(false) != KWAV_ERR_NOT_YET)
            continue;
        KWAV_OS_Time_Sleep(kPollMs);
    }
}

bool File::startRequest(uint8_t *dest, unsigned int size, unsigned int offset)
{
    if (!mRequest && !(mRequest = FileRequest_Create()))
    {
        File_SetRequestBytes(&mIdleRequest, 0);
        File_SetRequestResult(&mIdleRequest, KWAV_ERR_OUT_OF_MEMORY);
        return false;
    }
    request()->handle = this;
    request()->buffer = dest;
    request()->sizebytes = size;
    request()->offset = offset;
    File_SetRequestBytes(request(), 0);
    File_SetRequestResult(request(), KWAV_OK);
    KWAV_RESULT started = reallyAsyncRead(request());
    // A device that refused to start the read never completes it.
    if (started != KWAV_OK && File_RequestResult(request()) == KWAV_ERR_NOT_YET)
        File_SetRequestResult(request(), started);
    return File_RequestResult(request()) == KWAV_ERR_NOT_YET;
}

bool File::waitForRequest()
{
    while (File_RequestResult(request()) == KWAV_ERR_NOT_YET)
    {
        if (waitStopped())
            return false;
        KWAV_OS_Time_Sleep(kPollMs);
    }
    return true;
}

KWAV_RESULT File::close()
{
    KWAV_LOG(KWAV_LOG_FILE, "File::close", "handle %p\n", (void *)this);
    cancel();
    mClosing = true;
    if (hasFlag(KWAV_FILE_FILLING) || mPendingFlips.load() > 0)
        waitForPendingFlips();

    FileThread *thread = mFileThread.exchange(nullptr);
    if (thread)
        thread->removeFile(this);

    KWAV_RESULT result = reallyClose();
    releaseRequest(true);
    if (mSettings && mSettings->riderClose)
    {
        KWAV_LOG(KWAV_LOG_FILE, "File::close", "calling rider callback\n");
        mSettings->riderClose(mRiderHandle, mRiderUserData);
    }
    if (mBufferMemory)
    {
        KWAV_LOG(KWAV_LOG_FILE, "File::close", "free mBuffer (mBuffer = %p, mBufferMemory = %p)\n", (void *)mBuffer,
                 (void *)mBufferMemory);
        Memory_Free(mBufferMemory, KWAV_SOURCE, 693);
        mBufferMemory = nullptr;
        mBuffer = nullptr;
        mBufferSize = 0;
    }
    KWAV_LOG(KWAV_LOG_FILE, "File::close", "handle %p done\n", (void *)this);
    return result;
}

KWAV_RESULT File::cancel()
{
    mCancel = true;
    return reallyCancel();
}

void File::riderRead(void *buffer, unsigned int bytes)
{
    if (mSettings && mSettings->riderRead)
    {
        unsigned int n = bytes;
        mSettings->riderRead(mRiderHandle, buffer, bytes, &n, mRiderUserData);
    }
}

void File::riderSeek(unsigned int position)
{
    if (mSettings && mSettings->riderSeek)
        mSettings->riderSeek(mRiderHandle, position, mRiderUserData);
}

KWAV_RESULT File::readDirect(uint8_t *dest, unsigned int remaining, unsigned int *got)
{
    *got = 0;
    FILE_TRACE(mTrace, "File::read", "%p    mCurrentPosition %d mNextPosition %d nextpos diffbytes %d\n",
             (void *)this, (int)(uint32_t)mCurrentPosition, (int)(uint32_t)mNextPosition,
             (int)((uint32_t)mCurrentPosition - (uint32_t)mNextPosition));
    FILE_TRACE(mTrace, "File::read", "%p    DIRECT READ want %d bytes\n", (void *)this, (int)remaining);
    unsigned int amount = remaining;
    if (mBlockSize)
    {
        if (mCurrentPosition != mNextPosition)
        {
            KWAV_RESULT result = seekAndReset();
            if (result != KWAV_OK)
                return result;
        }
        amount -= amount % mBlockSize;
    }

    // A request that an earlier, cancelled read left running still belongs
    // to the device: it is not reused until the device has finished it.
    if (File_RequestResult(request()) == KWAV_ERR_NOT_YET)
        return KWAV_ERR_NOT_YET;

    if (startRequest(dest, amount, mNextPosition))
        waitForRequest();

    KWAV_RESULT result = File_RequestResult(request());
    unsigned int bytes = File_RequestBytes(request());
    if (result != KWAV_ERR_NOT_YET)
        File_SetRequestBytes(request(), 0);
    else
        bytes = 0;
    if (hasFlag(KWAV_FILE_FILLING))
        clearFlag(KWAV_FILE_FILLING);
    if (bytes > amount)
    {
        KWAV_LOG(KWAV_LOG_ERROR, "File::read", "    BAD LENGTH RETURNED FROM FILE READ FUNCTION, TERMINATING.\n");
        return KWAV_ERR_BAD_DATA;
    }
    riderRead(dest, bytes);
    if (result != KWAV_OK && result != KWAV_ERR_END_OF_FILE)
        return result;
    FILE_TRACE(mTrace, "File::read", "%p    DIRECT READ got  %d bytes\n", (void *)this, (int)bytes);
    mFillPosition = (uint32_t)mNextPosition;
    mNextPosition += bytes;
    *got = bytes;
    if (bytes == 0)
        result = KWAV_ERR_END_OF_FILE;
    return result;
}

KWAV_RESULT File::read(void *buffer, unsigned int size, unsigned int count, unsigned int *read)
{
    if (!buffer)
        return KWAV_ERR_BAD_ARGUMENT;
    uint64_t total64 = (uint64_t)size * count;
    if (total64 > 0x7FFFFFFFu)
    {
        KWAV_LOG(KWAV_LOG_ERROR | KWAV_LOG_FILE, "File::read", "Tried to read %d bytes\n", (int)(uint32_t)total64);
        return KWAV_ERR_BAD_ARGUMENT;
    }
    unsigned int total = (unsigned int)total64;

    mCancel = false;
    mTrace = Debug_Wants(KWAV_LOG_FILE);
    bool cut = false;
    uint64_t current = (uint32_t)mCurrentPosition;
    uint64_t windowEnd = (uint64_t)(uint32_t)mStartOffset + (uint32_t)mLength;
    if (current + total > windowEnd)
    {
        if (current > windowEnd)
        {
            KWAV_LOG(KWAV_LOG_ERROR, "File::read", "(mCurrentPosition + size) > mStartOffset + mLength\n");
            return KWAV_ERR_BAD_DATA;
        }
        total = (unsigned int)(windowEnd - current);
        cut = true;
    }

    FILE_TRACE(mTrace, "File::read", "%p----> want to read %d\n", (void *)this, (int)total);
    uint8_t *dest = static_cast<uint8_t *>(buffer);
    unsigned int delivered = 0;
    KWAV_RESULT result = KWAV_OK;
    while (delivered < total)
    {
        unsigned int remaining = total - delivered;
        unsigned int bytes = 0;
        bool single = mBlockSize == mBufferSize;
        bool direct = mBlockSize == 0 ||
                      (single && remaining > mBlockSize && mBufferPos == 0 && hasFlag(KWAV_FILE_SEEKABLE));
        if (direct)
        {
            result = readDirect(dest + delivered, remaining, &bytes);
            mCurrentPosition += bytes;
            delivered += bytes;
            if (mBlockSize && bytes)
                mBufferStale = true;
            if (mBlockSize && (uint32_t)mCurrentPosition % mBlockSize)
            {
                // A short device read left the position inside a block that
                // the buffer does not hold: the next buffered read refills
                // from that block's start.
                uint32_t position = mCurrentPosition;
                mNextPosition = position - position % mBlockSize;
                mBufferPos = position % mBufferSize;
            }
            if (result != KWAV_OK)
                break;
            continue;
        }

        // The end of the data shows in the copy below: only bytes that a
        // fill delivered are handed out, then the read answers 22.
        result = checkBufferedStatus();
        if (result == KWAV_ERR_END_OF_FILE)
            result = KWAV_OK;
        if (result != KWAV_OK)
            break;

        bytes = mBlockSize - (mBufferPos % mBlockSize);
        if (bytes > remaining)
            bytes = remaining;
        // Never hand out buffer bytes that no fill delivered.
        uint32_t dataEnd = mDataEnd;
        uint32_t position = mCurrentPosition;
        if ((uint64_t)position + bytes > dataEnd)
            bytes = dataEnd > position ? dataEnd - position : 0;
        if (bytes == 0)
        {
            result = KWAV_ERR_END_OF_FILE;
            break;
        }
        memcpy(dest + delivered, mBuffer + mBufferPos, bytes);
        FILE_TRACE(mTrace, "File::read", "%p    copied %d bytes from mBufferPos = %d\n", (void *)this, (int)bytes,
                 (int)mBufferPos);
        mBufferPos += bytes;
        if (mBufferPos >= mBufferSize)
        {
            FILE_TRACE(mTrace, "File::read", "%p    buffer wrap\n", (void *)this);
            mBufferPos = 0;
        }
        mCurrentPosition += bytes;
        delivered += bytes;
    }
    FILE_TRACE(mTrace, "File::read", "%p<---- done\n", (void *)this);

    unsigned int elements = size ? delivered / size : 0;
    swapAndDescramble(dest, delivered, size, elements);
    if (read)
        *read = elements;
    if (result == KWAV_OK && cut)
        result = KWAV_ERR_END_OF_FILE;
    return result;
}

void File::swapAndDescramble(uint8_t *data, unsigned int size, unsigned int elementSize, unsigned int elements)
{
    if (hasFlag(KWAV_FILE_SWAPBYTES) && elements)
    {
        // Only whole elements are swapped.
        unsigned int whole = elements * elementSize;
        if (elementSize == 2)
            for (unsigned int i = 0; i + 1 < whole; i += 2)
            {
                uint8_t t = data[i];
                data[i] = data[i + 1];
                data[i + 1] = t;
            }
        else if (elementSize == 4)
            for (unsigned int i = 0; i + 3 < whole; i += 4)
            {
                uint8_t a = data[i], b = data[i + 1];
                data[i] = data[i + 3];
                data[i + 1] = data[i + 2];
                data[i + 2] = b;
                data[i + 3] = a;
            }
    }
    if (mKeyLength)
    {
        bool xorFirst = hasFlag(KWAV_FILE_XORFIRST);
        unsigned int keypos = mKeyPosition;
        for (unsigned int i = 0; i < size; ++i)
        {
            uint8_t k = mKey[keypos];
            data[i] = xorFirst ? kBitReverse.value[data[i] ^ k] : uint8_t(kBitReverse.value[data[i]] ^ k);
            if (++keypos >= mKeyLength)
                keypos = 0;
        }
        mKeyPosition = keypos;
    }
}

KWAV_RESULT File::seek(int offset, int origin)
{
    if (origin < 0 || origin > 2)
        return KWAV_ERR_BAD_ARGUMENT;
    mCancel = false;
    int64_t start = (uint32_t)mStartOffset;
    int64_t windowEnd = start + (int64_t)(uint32_t)mLength;
    int64_t base = origin == 0 ? start : origin == 1 ? (int64_t)(uint32_t)mCurrentPosition : windowEnd;
    int64_t target = base + offset;
    // Outside the window: past the end lands on the end, before the start
    // on the start (which is 0 unless a start offset is set).
    if (target > windowEnd)
        target = offset >= 0 ? windowEnd : start;
    if (target < start)
        target = start;
    if (target > 0xFFFFFFFFll)
        target = 0xFFFFFFFFll;
    uint32_t to = (uint32_t)target;

    if (!hasFlag(KWAV_FILE_SEEKABLE))
    {
        uint32_t next = mNextPosition;
        if (mBlockSize == 0)
        {
            if (to != (uint32_t)mCurrentPosition)
                return KWAV_ERR_SEEK_FAILED;
        }
        else if (next == 0)
        {
            if (to >= mBlockSize)
                return KWAV_ERR_SEEK_FAILED;
        }
        else if (next >= mBlockSize)
        {
            if ((uint64_t)to + mBlockSize < next || (uint64_t)to >= (uint64_t)next + mBlockSize)
                return KWAV_ERR_SEEK_FAILED;
        }
    }

    uint32_t from = mCurrentPosition;
    mCurrentPosition = to;
    if (mKeyLength)
        mKeyPosition = to % mKeyLength;
    KWAV_LOG(KWAV_LOG_FILE, "File::seek", "%p seek %d bytes to %d\n", (void *)this, (int)(to - from), (int)to);
    if (mBufferSize)
    {
        mBufferPos = to % mBufferSize;
        return KWAV_OK;
    }
    // Unbuffered: the next direct read asks for this offset. Devices that
    // take the offset from the request (asynchronous host reads) would read
    // from the old place otherwise.
    mNextPosition = to;
    mFillPosition = to;
    KWAV_RESULT result = reallySeek(to);
    riderSeek(to);
    return result;
}

KWAV_RESULT File::tell(unsigned int *position)
{
    if (!position)
        return KWAV_ERR_BAD_ARGUMENT;
    *position = (uint32_t)mCurrentPosition - (uint32_t)mStartOffset;
    mCancel = false;
    return KWAV_OK;
}

KWAV_RESULT File::setStartOffset(unsigned int offset)
{
    mStartOffset = offset;
    uint32_t length = mFullLength;
    uint32_t filesize = mFileSize;
    if ((uint64_t)offset + length > filesize)
        length = filesize > offset ? filesize - offset : 0;
    mLength = length;
    return KWAV_OK;
}

KWAV_RESULT File::getStartOffset(unsigned int *offset)
{
    if (!offset)
        return KWAV_ERR_BAD_ARGUMENT;
    *offset = mStartOffset;
    return KWAV_OK;
}

KWAV_RESULT File::setName(const char *name)
{
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    strncpy(mName, name, KWAV_FILE_NAME_LEN - 1);
    mName[KWAV_FILE_NAME_LEN - 1] = 0;
    return KWAV_OK;
}

KWAV_RESULT File::getName(const char **name)
{
    if (name)
        *name = mName;
    return KWAV_OK;
}

void File::resetPosition()
{
    waitForPendingFlips();
    mCurrentPosition = 0;
    mNextPosition = 0;
    mFillPosition = 0;
    mBufferPos = 0;
    mBufferSkip = 0;
    mBlockOffset = 0;
    mAsyncRead = 0;
    mKeyPosition = 0;
    mLastFillResult = KWAV_OK;
    mDataEnd = kNoDataEnd;
    mBufferStale = false;
    clearFlag(KWAV_FILE_FRONTFILLED | KWAV_FILE_BACKFILLED | KWAV_FILE_FLIPREQUEST | KWAV_FILE_FILLING);
}

KWAV_RESULT File::seekAndReset()
{
    if (hasFlag(KWAV_FILE_FILLING) || mPendingFlips.load() > 0)
        waitForPendingFlips();
    uint32_t current = mCurrentPosition;
    uint32_t aligned = current - current % mBufferSize;
    mBufferPos = current - aligned;
    mBlockOffset = 0;
    mNextPosition = aligned;
    mFillPosition = aligned;
    mBufferSkip = 0;
    mAsyncRead = 0;
    // A new place gets a fresh start: an error or a short fill met
    // elsewhere says nothing about the data here.
    mDataEnd = kNoDataEnd;
    mLastFillResult = KWAV_OK;
    mBufferStale = false;
    clearFlag(KWAV_FILE_FRONTFILLED | KWAV_FILE_BACKFILLED);
    KWAV_LOG(KWAV_LOG_FILE, "File::seekAndReset", "%p    seek to %d\n", (void *)this, (int)aligned);
    KWAV_LOG(KWAV_LOG_FILE, "File::seekAndReset", "%p    reset mBufferPos to %d\n", (void *)this, (int)mBufferPos);
    KWAV_RESULT result = reallySeek(aligned);
    riderSeek(aligned);
    return result;
}

KWAV_RESULT File::checkBufferedStatus()
{
    KWAV_RESULT last = (KWAV_RESULT)(int)mLastFillResult;
    if (last != KWAV_OK && last != KWAV_ERR_END_OF_FILE && last != KWAV_ERR_SOUND_OPEN_FAILED)
        return last;

    bool dbl = mBufferSize != mBlockSize;
    uint32_t current = mCurrentPosition;
    uint32_t next = mNextPosition;
    // ahead < 0: the buffer holds nothing at the reader's position.
    int64_t ahead;
    if (next < current ||
        (dbl && !hasFlag(KWAV_FILE_FLIPREQUEST | KWAV_FILE_BACKFILLED) && next - current > mBlockSize))
        ahead = -1;
    else
    {
        int64_t percent = ((int64_t)(uint32_t)mFillPosition - current) * 100 / mBufferSize;
        mFillPercent = (percent < 0 || mBufferSkip) ? 0 : (int32_t)percent;
        ahead = ((int64_t)next - current + mBlockSize - 1) / mBlockSize;
    }

    if (mBufferStale && ahead != 0)
        ahead = -1;

    // Bytes already held at the front of the first block (double buffering
    // was enabled on a file that had been read): far ahead they are simply
    // dropped; otherwise the reader's block is filled up behind them. A
    // device that cannot seek keeps them, since it cannot read them again.
    if (mBufferSkip)
    {
        if (ahead < 0 || ahead > 2)
            mBufferSkip = 0;
        else
        {
            ahead = -1;
            mFillPosition = (uint32_t)mBufferSkip;
            mNextPosition = current - mBufferPos;
            next = mNextPosition;
            if (hasFlag(KWAV_FILE_SEEKABLE))
                mBufferSkip = 0;
        }
    }

    FILE_TRACE(mTrace, "File::checkBufferedStatus",
             "%p    mCurrentPosition %d mNextPosition %d nextpos diffbytes %d diff %d\n", (void *)this, (int)current,
             (int)next, (int)(next - current), (int)ahead);

    if (ahead != 2 && hasFlag(KWAV_FILE_FILLING))
    {
        raiseFlag(KWAV_FILE_WAITING);
        waitForPendingFlips();
        clearFlag(KWAV_FILE_WAITING);
    }

    if (dbl && ahead == 1)
    {
        FILE_TRACE(mTrace, "File::checkBufferedStatus", "%p    issue non blocking flip\n", (void *)this);
        waitForPendingFlips();
        // Positions first, then the count and the request bit: the file
        // thread reads the positions once it sees the bit.
        mFillPosition = (uint32_t)mNextPosition;
        mNextPosition += mBlockSize;
        mPendingFlips.fetch_add(1);
        raiseFlag(KWAV_FILE_FLIPREQUEST | KWAV_FILE_FILLING);
        return KWAV_OK;
    }

    if ((dbl && ahead == 2) || (!dbl && ahead == 1))
        return KWAV_OK;

    if (ahead != 0 && hasFlag(KWAV_FILE_SEEKABLE))
    {
        KWAV_RESULT result = seekAndReset();
        if (result != KWAV_OK)
            return result;
    }
    FILE_TRACE(mTrace, "File::checkBufferedStatus", "%p    FORCIBLY FILL FRONTBUFFER\n", (void *)this);
    KWAV_RESULT result = flip(true);
    if (result != KWAV_OK && result != KWAV_ERR_END_OF_FILE)
    {
        if (result == KWAV_ERR_SOUND_OPEN_FAILED)
            raiseFlag(KWAV_FILE_WAITING);
        return result;
    }
    if (hasFlag(KWAV_FILE_WAITING))
        clearFlag(KWAV_FILE_WAITING);
    mFillPosition = (uint32_t)mNextPosition;
    mNextPosition += mBlockSize;
    if (mBufferPos >= mBlockSize)
    {
        FILE_TRACE(mTrace, "File::checkBufferedStatus", "%p    FORCIBLY FILL BACKBUFFER\n", (void *)this);
        result = flip(true);
        if (result != KWAV_OK && result != KWAV_ERR_END_OF_FILE)
        {
            if (result == KWAV_ERR_SOUND_OPEN_FAILED)
                raiseFlag(KWAV_FILE_WAITING);
            return result;
        }
        mFillPosition = (uint32_t)mNextPosition;
        mNextPosition += mBlockSize;
    }
    return result;
}

KWAV_RESULT File::flip(bool blocking)
{
    // A blocking fill runs inside a read, on the reader's thread.
    const bool trace = blocking ? mTrace : Debug_Wants(KWAV_LOG_FILE);
    KWAV_RESULT running = File_RequestResult(request());
    bool abandon = false;
    if (running == KWAV_ERR_NOT_YET)
    {
        // A non-blocking fill whose device read never returns would hold
        // close and every reader for good: once the file is cancelled or
        // closing, the fill ends without the bytes.
        if (blocking || !waitStopped())
            return KWAV_ERR_NOT_YET;
        abandon = true;
    }
    if (!blocking && mPendingFlips.load() == 0)
        return KWAV_ERR_NOT_YET;

    uint32_t held = (uint32_t)mBufferSkip + (uint32_t)mAsyncRead;
    uint32_t want = held < mBlockSize ? mBlockSize - held : 0;
    const uint32_t wanted = want;
    uint8_t *dest = mBuffer + (uint32_t)mBlockOffset + held;
    // The file position that dest stands for.
    uint32_t position = blocking ? (uint32_t)mNextPosition + held : (uint32_t)mFillPosition;
    raiseFlag(KWAV_FILE_FILLING);
    FILE_TRACE(trace, "File::flip",
             "%p    **** fill   to %d with %d bytes.  mBlockOffset %d mBufferSkip %d mAsyncRead %d\n", (void *)this,
             (int)(uint32_t)mBlockOffset, (int)want, (int)(uint32_t)mBlockOffset, (int)(uint32_t)mBufferSkip,
             (int)(uint32_t)mAsyncRead);

    KWAV_RESULT result = abandon ? KWAV_ERR_NOT_YET : KWAV_OK;
    uint32_t filled = 0;
    uint64_t windowEnd = (uint64_t)(uint32_t)mStartOffset + (uint32_t)mLength;
    while (!abandon && filled < want)
    {
        uint32_t asked = want - filled;
        uint32_t got = 0;
        if (mRequestIssued)
        {
            // The read that an earlier pass started has finished.
            mRequestIssued = false;
            got = File_RequestBytes(request());
            result = File_RequestResult(request());
            File_SetRequestBytes(request(), 0);
        }
        else if (!isOpenEnded() && (uint64_t)(uint32_t)mNextPosition >= windowEnd &&
                 (uint64_t)(uint32_t)mFillPosition >= windowEnd)
        {
            result = KWAV_ERR_END_OF_FILE;
        }
        else
        {
            if (startRequest(dest, asked, blocking ? position + filled : (uint32_t)mFillPosition))
            {
                if (!blocking)
                {
                    // Come back on a later pass; keep what this one got.
                    mRequestIssued = true;
                    mAsyncRead += filled;
                    return KWAV_ERR_NOT_YET;
                }
                waitForRequest();
            }
            result = File_RequestResult(request());
            if (result == KWAV_ERR_NOT_YET)
                break; // cancelled while the device still reads
            got = File_RequestBytes(request());
            File_SetRequestBytes(request(), 0);
        }

        if (result != KWAV_OK)
        {
            want = filled + (got < asked ? got : asked);
            if (result == KWAV_ERR_END_OF_FILE && isOpenEnded())
            {
                // The stream ended: its length is known now.
                uint32_t end = position + filled + (got < asked ? got : asked);
                uint32_t start = mStartOffset;
                mFullLength = end;
                mFileSize = end;
                mLength = end > start ? end - start : 0;
            }
        }
        if (got > asked)
        {
            KWAV_LOG(KWAV_LOG_ERROR, "File::flip", "    BAD LENGTH RETURNED FROM FILE READ FUNCTION, TERMINATING.\n");
            result = KWAV_ERR_BAD_DATA;
            break;
        }
        riderRead(dest, got);
        if (got == 0)
            break;
        dest += got;
        filled += got;
        mFillPosition += got;
        int64_t percent = ((int64_t)(uint32_t)mFillPosition - (uint32_t)mCurrentPosition) * 100 / mBufferSize;
        mFillPercent = percent < 0 ? 0 : (int32_t)percent;
        if (mCancel.load())
        {
            mCancel = false;
            break;
        }
    }
    if (abandon)
        mRequestIssued = false;

    FILE_TRACE(trace, "File::flip", "%p    **** filled to %8d got  %8d bytes\n", (void *)this,
             (int)(uint32_t)mBlockOffset, (int)filled);
    // Whatever lies behind the bytes received is not file data.
    if (filled < wanted && position + filled < (uint32_t)mDataEnd)
        mDataEnd = position + filled;
    finishFill(blocking, result);
    return result;
}

void File::finishFill(bool blocking, KWAV_RESULT result)
{
    // Direct reads, which make the buffer stale, happen only in files
    // without a second block, whose fills all run on the reader's thread.
    if (blocking)
        mBufferStale = false;
    unsigned int filledFlag = (uint32_t)mBlockOffset ? KWAV_FILE_BACKFILLED : KWAV_FILE_FRONTFILLED;
    uint32_t offset = (uint32_t)mBlockOffset + mBlockSize;
    mBlockOffset = offset >= mBufferSize ? 0 : offset;
    mBufferSkip = 0;
    mAsyncRead = 0;
    mLastFillResult = (int)result;
    // The count last: a reader that sees it drop finds everything above.
    updateFlags(filledFlag, KWAV_FILE_FLIPREQUEST | KWAV_FILE_FILLING);
    if (!blocking)
        mPendingFlips.fetch_sub(1);
}

KWAV_RESULT File::enableDoubleBuffer(unsigned int size, const void *initial)
{
    KWAV_LOG(KWAV_LOG_FILE, "File::enableDoubleBuffer", "%p buffersize = %d bytes\n", (void *)this, (int)size);
    if (mBlockSize == 0 || mBufferSize != mBlockSize || !mBuffer)
        return KWAV_OK;

    unsigned int oldBlock = mBlockSize;
    uint64_t block = size;
    if (block < 2048)
        block = 2048;
    if (block < oldBlock)
        block = oldBlock;
    block -= block % oldBlock;
    if (block * 2 + 1 > 0x7FFFFFFFu)
        return KWAV_ERR_BAD_ARGUMENT;
    unsigned int newBlock = (unsigned int)block;
    unsigned int newSize = newBlock * 2;

    // The thread and the new buffer first, so that a failure leaves the
    // file as it was. A buffer that the caller lent is never reallocated: it
    // is copied.
    KWAV_RESULT result = getFileThread();
    if (result != KWAV_OK)
        return result;
    uint8_t *buffer;
    if (initial || !mBufferMemory)
        buffer = static_cast<uint8_t *>(Memory_Calloc(newSize + 1, KWAV_SOURCE, 2027, 1));
    else
        buffer = static_cast<uint8_t *>(Memory_ReAlloc(mBufferMemory, newSize + 1, KWAV_SOURCE, 2036, 1));
    if (!buffer)
    {
        FileThread *thread = mFileThread.exchange(nullptr);
        thread->removeFile(this);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    if (initial || !mBufferMemory)
        memcpy(buffer, initial ? initial : mBuffer, oldBlock);
    else
        mBufferMemory = nullptr; // moved into buffer
    if (mBufferMemory)
        Memory_Free(mBufferMemory, KWAV_SOURCE, 2030);
    mBufferMemory = buffer;
    mBuffer = buffer;
    // The bytes of the buffer that hold data are all one block now; only
    // the old block's part is valid.
    mBufferSkip = oldBlock;
    mBlockOffset = 0;
    mNextPosition = newBlock;
    mFillPosition = newBlock;
    mBlockSize = newBlock;
    mBufferSize = newSize;

    mFileThread.load()->addFile(this);

    result = checkBufferedStatus();
    if (result != KWAV_OK && result != KWAV_ERR_END_OF_FILE)
        return result;
    KWAV_LOG(KWAV_LOG_FILE, "File::enableDoubleBuffer", "%p done\n", (void *)this);
    return KWAV_OK;
}

// Typed readers: one element each. The output is written after every read;
// after a failed one its value means nothing (it is 0 when nothing came).
template <class Out, class Raw> static KWAV_RESULT readOne(File *file, Out *value)
{
    Raw raw = 0;
    unsigned int got = 0;
    KWAV_RESULT result = file->read(&raw, sizeof(Raw), 1, &got);
    if (value)
        *value = (Out)raw;
    return result;
}

KWAV_RESULT File::readU8(uint8_t *value) { return readOne<uint8_t, uint8_t>(this, value); }
KWAV_RESULT File::readS8(int8_t *value) { return readOne<int8_t, int8_t>(this, value); }
KWAV_RESULT File::readU8AsU16(uint16_t *value) { return readOne<uint16_t, uint8_t>(this, value); }
KWAV_RESULT File::readU8AsU32(uint32_t *value) { return readOne<uint32_t, uint8_t>(this, value); }
KWAV_RESULT File::readS8AsS16(int16_t *value) { return readOne<int16_t, int8_t>(this, value); }
KWAV_RESULT File::readS8AsS32(int32_t *value) { return readOne<int32_t, int8_t>(this, value); }
KWAV_RESULT File::readU16(uint16_t *value) { return readOne<uint16_t, uint16_t>(this, value); }
KWAV_RESULT File::readS16(int16_t *value) { return readOne<int16_t, int16_t>(this, value); }
KWAV_RESULT File::readU16AsU32(uint32_t *value) { return readOne<uint32_t, uint16_t>(this, value); }
KWAV_RESULT File::readS16AsS32(int32_t *value) { return readOne<int32_t, int16_t>(this, value); }
KWAV_RESULT File::readU32(uint32_t *value) { return readOne<uint32_t, uint32_t>(this, value); }
KWAV_RESULT File::readS32(int32_t *value) { return readOne<int32_t, int32_t>(this, value); }

} // namespace KWAV

// ---- Disk-busy flag and shut-down -------------------------------------------

namespace KWAV
{

namespace
{

// The owner and depth of the disk-busy lock, so that sets nest on one thread
// and a clear from a thread that does not hold the flag leaves the lock
// alone (releasing a lock one does not hold is undefined).
std::atomic<uint64_t> gDiskBusyOwner{0};
std::atomic<unsigned int> gDiskBusyDepth{0};
std::mutex gDiskBusyCreate;

KWAV_OS_CRITICALSECTION *diskBusyLock(Global *global)
{
    KWAV_OS_CRITICALSECTION *crit = __atomic_load_n(&global->mDiskBusyCrit, __ATOMIC_ACQUIRE);
    if (crit)
        return crit;
    std::lock_guard<std::mutex> guard(gDiskBusyCreate);
    crit = global->mDiskBusyCrit;
    if (!crit && KWAV_OS_CriticalSection_Create(&crit, 0) == KWAV_OK)
        __atomic_store_n(&global->mDiskBusyCrit, crit, __ATOMIC_RELEASE);
    return crit;
}

// Shut-down steps of the file kinds that keep process-wide services (the
// network and CD files).
constexpr int kMaxShutDownHooks = 8;
std::atomic<File_ShutDownHook> gShutDownHooks[kMaxShutDownHooks];

} // namespace

KWAV_RESULT File_AddShutDownHook(File_ShutDownHook hook)
{
    for (auto &slot : gShutDownHooks)
    {
        File_ShutDownHook expected = nullptr;
        if (slot.load() == hook)
            return KWAV_OK;
        if (slot.compare_exchange_strong(expected, hook))
            return KWAV_OK;
    }
    return KWAV_ERR_LIMIT_REACHED;
}

KWAV_RESULT File::shutDown()
{
    KWAV_LOG(KWAV_LOG_FILE, "File::shutDown", "\n");
    FileThread::releaseAll();
    FileRequest_FreeAll();
    for (auto &slot : gShutDownHooks)
    {
        File_ShutDownHook hook = slot.load();
        if (hook)
            hook();
    }
    Global *global = nullptr;
    SystemI::getGlobals(&global);
    // A lock that a host still holds stays: freeing it would leave that
    // host's clear with nothing to release.
    if (global && global->mDiskBusyCrit && gDiskBusyDepth.load() == 0)
    {
        std::lock_guard<std::mutex> guard(gDiskBusyCreate);
        KWAV_OS_CriticalSection_Free(global->mDiskBusyCrit, 0);
        __atomic_store_n(&global->mDiskBusyCrit, (KWAV_OS_CRITICALSECTION *)nullptr, __ATOMIC_RELEASE);
    }
    KWAV_LOG(KWAV_LOG_FILE, "File::shutDown", "done\n");
    return KWAV_OK;
}

} // namespace KWAV

extern "C" KWAV_RESULT KWAV_File_SetDiskBusy(int busy)
{
    using namespace KWAV;
    Global *global = nullptr;
    SystemI::getGlobals(&global);
    if (!global)
        return KWAV_ERR_NOT_INITIALISED;
    uint64_t self = 0;
    KWAV_OS_Thread_GetCurrentID(&self);
    if (busy)
    {
        KWAV_OS_CRITICALSECTION *crit = diskBusyLock(global);
        if (!crit)
            return KWAV_ERR_OUT_OF_MEMORY;
        KWAV_OS_CriticalSection_Enter(crit);
        if (gDiskBusyOwner.load() == self)
            gDiskBusyDepth.fetch_add(1);
        else
        {
            gDiskBusyOwner = self;
            gDiskBusyDepth = 1;
        }
        __atomic_store_n(&global->mDiskBusy, 1, __ATOMIC_RELEASE);
        return KWAV_OK;
    }
    // Clears by a thread that does not hold the flag are ignored.
    if (gDiskBusyOwner.load() != self || gDiskBusyDepth.load() == 0)
        return KWAV_OK;
    if (gDiskBusyDepth.fetch_sub(1) == 1)
    {
        gDiskBusyOwner = 0;
        __atomic_store_n(&global->mDiskBusy, 0, __ATOMIC_RELEASE);
    }
    KWAV_OS_CriticalSection_Leave(global->mDiskBusyCrit);
    return KWAV_OK;
}

extern "C" KWAV_RESULT KWAV_File_GetDiskBusy(int *busy)
{
    using namespace KWAV;
    if (!busy)
        return KWAV_ERR_BAD_ARGUMENT;
    Global *global = nullptr;
    SystemI::getGlobals(&global);
    *busy = global ? __atomic_load_n(&global->mDiskBusy, __ATOMIC_ACQUIRE) : 0;
    return KWAV_OK;
}
