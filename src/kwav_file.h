/* File: the base of every file reader of the runtime.
 *
 * A file kind (DiskFile, MemoryFile, UserFile, NullFile, and later the CD
 * and network files) supplies four device operations; File turns them into
 * a positioned, windowed, optionally block-buffered reader with typed reads,
 * byte swapping and a per-byte descrambling key, and tells the System's
 * rider callbacks of what it reads.
 *
 * Use:
 *     DiskFile file;                       // or MemoryFile, UserFile, NullFile
 *     file.init(settings, 0, blocksize);   // settings may be null
 *     file.open("bank.kwb", 0, false, nullptr);
 *     file.readU32(&value);  file.seek(16, 0);  file.read(buf, 1, n, &got);
 *     file.close();
 *
 * A buffered file (block size not 0) reads the device a block at a time.
 * enableDoubleBuffer gives it a second block that a file thread fills in
 * the background while the reader copies from the first (streams).
 *
 * Threads: one thread reads a file at a time. With double buffering the
 * file thread fills blocks meanwhile; the two meet only through the atomic
 * fields below. cancel() may be called from any thread: it stops a reader
 * that waits for the device. */
#ifndef KWAV_FILE_CLASS_H
#define KWAV_FILE_CLASS_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <atomic>
#include <stdint.h>
#include "kwav_errors.h"
#include "kwav_fileio.h"
#include "kwav_file_settings.h"
#include "kwav_linkedlist.h"

namespace KWAV
{

class FileThread;
struct FileRequest;
class Metadata;
class MemoryTracker;

/* Flag word bits. */
constexpr unsigned int KWAV_FILE_SEEKABLE    = 0x1;   /* the device can seek */
constexpr unsigned int KWAV_FILE_KEEPNAME    = 0x2;   /* open stores the name */
constexpr unsigned int KWAV_FILE_UNICODE     = 0x4;   /* the name is a 16-bit string */
constexpr unsigned int KWAV_FILE_SWAPBYTES   = 0x8;   /* swap 2- and 4-byte elements */
constexpr unsigned int KWAV_FILE_FILLING     = 0x10;
constexpr unsigned int KWAV_FILE_WAITING     = 0x20;
constexpr unsigned int KWAV_FILE_FLIPREQUEST = 0x80;
constexpr unsigned int KWAV_FILE_FRONTFILLED = 0x100;
constexpr unsigned int KWAV_FILE_BACKFILLED  = 0x200;
constexpr unsigned int KWAV_FILE_XORFIRST    = 0x400; /* descramble: XOR, then reverse bits */

/* Device kinds. */
constexpr unsigned int KWAV_FILE_DEVICE_USER   = 0;
constexpr unsigned int KWAV_FILE_DEVICE_MEMORY = 1;
constexpr unsigned int KWAV_FILE_DEVICE_NET    = 3;
constexpr unsigned int KWAV_FILE_DEVICE_CDDA   = 4;
constexpr unsigned int KWAV_FILE_DEVICE_DISK   = 5;
constexpr unsigned int KWAV_FILE_DEVICE_NONE   = 0xFFFFFFFFu;

/* A window length that grows until the device reports its end (streams). */
constexpr unsigned int KWAV_FILE_OPEN_ENDED = 0xFFFFFFFFu;

constexpr unsigned int KWAV_FILE_MAX_KEY  = 32;
constexpr unsigned int KWAV_FILE_NAME_LEN = 256;

/* A 32-bit field that the reader and the file thread both touch: every access
 * is a relaxed atomic one. The order between the two threads comes from the
 * flag word and the pending-fill count, which use full ordering. */
template <class T> class SharedField
{
public:
    SharedField(T v = T()) : mValue(v) {}
    operator T() const { return mValue.load(std::memory_order_relaxed); }
    SharedField &operator=(T v)
    {
        mValue.store(v, std::memory_order_relaxed);
        return *this;
    }
    SharedField &operator+=(T v) { return *this = T(*this + v); }
    SharedField &operator-=(T v) { return *this = T(*this - v); }
    SharedField(const SharedField &) = delete;
    SharedField &operator=(const SharedField &) = delete;

private:
    std::atomic<T> mValue;
};

class File : public LinkedListNode
{
public:
    File();
    virtual ~File();

    /* Memory accounting: own object size (by the kind) and the block buffer. */
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);
    /* Tags of the file; 76 for kinds that carry none. */
    virtual KWAV_RESULT getMetadata(Metadata **metadata);
    /* The length of the readable window. */
    virtual KWAV_RESULT getSize(unsigned int *size);

    /* The device operations of a kind. */
    virtual KWAV_RESULT reallyOpen(const void *name, unsigned int *filesize) = 0;
    virtual KWAV_RESULT reallyClose() = 0;
    virtual KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *bytesread) = 0;
    virtual KWAV_RESULT reallySeek(unsigned int position) = 0;
    virtual KWAV_RESULT reallyCancel();
    /* Starts a read of request->sizebytes at request->offset. The base reads
     * synchronously with reallyRead at the device's current position. */
    virtual KWAV_RESULT reallyAsyncRead(KWAV_FILE_READREQUEST *request);

    /* settings: the System's file settings or null; length 0 takes the
     * file's size at open; blocksize 0 makes the file unbuffered. */
    KWAV_RESULT init(const FileSettings *settings, unsigned int length, unsigned int blocksize);
    /* A caller-owned block buffer of at least block size + 1 bytes. */
    KWAV_RESULT setBuffer(void *buffer);
    /* name: a path (char, or char16_t with unicode), or the data address of
     * a MemoryFile; key: descrambling key (NUL-terminated, at most 32 bytes
     * are used) or null. */
    KWAV_RESULT open(const void *name, unsigned int length, bool unicode, const char *key);
    KWAV_RESULT close();
    /* Stops waits for the device; any thread. */
    KWAV_RESULT cancel();

    KWAV_RESULT read(void *buffer, unsigned int size, unsigned int count, unsigned int *read);
    /* origin 0 window start, 1 current position, 2 window end. */
    KWAV_RESULT seek(int offset, int origin);
    KWAV_RESULT tell(unsigned int *position);
    KWAV_RESULT setStartOffset(unsigned int offset);
    KWAV_RESULT getStartOffset(unsigned int *offset);
    KWAV_RESULT setName(const char *name);
    KWAV_RESULT getName(const char **name);

    KWAV_RESULT readU8(uint8_t *value);
    KWAV_RESULT readS8(int8_t *value);
    KWAV_RESULT readU8AsU16(uint16_t *value);
    KWAV_RESULT readU8AsU32(uint32_t *value);
    KWAV_RESULT readS8AsS16(int16_t *value);
    KWAV_RESULT readS8AsS32(int32_t *value);
    KWAV_RESULT readU16(uint16_t *value);
    KWAV_RESULT readS16(int16_t *value);
    KWAV_RESULT readU16AsU32(uint32_t *value);
    KWAV_RESULT readS16AsS32(int32_t *value);
    KWAV_RESULT readU32(uint32_t *value);
    KWAV_RESULT readS32(int32_t *value);

    /* Gives the file a second block, filled by a file thread; size is the
     * wanted block size (at least 2048); initial, when given, holds the
     * bytes of the current block (they are copied into the new buffer). */
    KWAV_RESULT enableDoubleBuffer(unsigned int size, const void *initial);

    /* Flag word helpers for the file's user (SWAPBYTES, XORFIRST). */
    void setFlag(unsigned int flag, bool on);
    bool hasFlag(unsigned int flag) const { return (mFlags.load() & flag) != 0; }
    unsigned int getFlags() const { return mFlags.load(); }
    unsigned int getDeviceKind() const { return mDeviceKind; }
    const FileSettings *getSettings() const { return mSettings; }
    FileThread *getThread() const { return mFileThread.load(); }
    int getFillPercent() const { return mFillPercent; }
    unsigned int getBlockSize() const { return mBlockSize; }
    unsigned int getBufferSize() const { return mBufferSize; }

    /* Releases every file thread. Files still open are detached first (their
     * pending fill is served) and read on without one; call it after every
     * file is closed, never while another thread closes one. */
    static KWAV_RESULT shutDown();

    /* Called by the file thread: one fill of the block a request asked for. */
    KWAV_RESULT flip(bool blocking);
    /* Finds or creates the thread that serves this file (kwav_filethread). */
    KWAV_RESULT getFileThread();

protected:
    bool mTracked = false;
    SharedField<uint32_t> mLength;
    SharedField<uint32_t> mFullLength;
    SharedField<uint32_t> mFileSize;
    void *mRiderUserData = nullptr;
    void *mRiderHandle = nullptr;
    unsigned int mDeviceKind = KWAV_FILE_DEVICE_NONE;
    char mName[KWAV_FILE_NAME_LEN];
    uint8_t mKey[KWAV_FILE_MAX_KEY];
    unsigned int mKeyLength = 0;
    unsigned int mKeyPosition = 0;
    unsigned int mBufferPos = 0;
    unsigned int mBufferSize = 0;
    SharedField<uint32_t> mBufferSkip;
    unsigned int mBlockSize = 0;
    SharedField<uint32_t> mBlockOffset;
    SharedField<uint32_t> mCurrentPosition;
    SharedField<uint32_t> mNextPosition;
    SharedField<uint32_t> mFillPosition;
    SharedField<uint32_t> mStartOffset;
    SharedField<int32_t> mFillPercent;
    SharedField<int> mLastFillResult;
    std::atomic<FileThread *> mFileThread{nullptr};
    std::atomic<int> mPendingFlips{0};
    std::atomic<bool> mCancel{false};
    std::atomic<unsigned int> mFlags{KWAV_FILE_SEEKABLE | KWAV_FILE_KEEPNAME};
    const FileSettings *mSettings = nullptr;
    /* The device read under way or last made; none before the first. The
     * idle record answers for it then (and when memory ran out). */
    FileRequest *mRequest = nullptr;
    KWAV_FILE_READREQUEST mIdleRequest;
    KWAV_FILE_READREQUEST *request() { return mRequest ? reinterpret_cast<KWAV_FILE_READREQUEST *>(mRequest) : &mIdleRequest; }
    SharedField<uint32_t> mAsyncRead;
    uint8_t *mBuffer = nullptr;
    uint8_t *mBufferMemory = nullptr;

    /* Set by close so that a fill in progress gives up waiting for the
     * device (cancel alone is cleared by the next read). */
    std::atomic<bool> mClosing{false};
    /* File position behind the last byte that a short fill delivered: the
     * block buffer holds nothing valid from there on (a device that ended
     * early, a file that shrank). All ones while no fill ended short. */
    SharedField<uint32_t> mDataEnd;
    /* A fill started a device read that had not finished when it returned;
     * the next fill takes its bytes. */
    std::atomic<bool> mRequestIssued{false};
    /* A direct read moved the position past the block buffer, which holds
     * nothing of what lies behind it: the next buffered read refills. */
    bool mBufferStale = false;
    /* The file trace is wanted: taken once per read, on the reader's thread. */
    bool mTrace = false;

    /* For kinds that switch what the device reads (a CD track): waits for
     * any fill, then forgets every buffered byte and position, so the next
     * read starts afresh at position 0 of the new data. */
    void resetPosition();

    void clearFlag(unsigned int flag) { mFlags.fetch_and(~flag); }
    /* Sets and clears bits in one atomic step. */
    void updateFlags(unsigned int set, unsigned int clear)
    {
        unsigned int old = mFlags.load();
        while (!mFlags.compare_exchange_weak(old, (old | set) & ~clear))
        {
        }
    }
    void raiseFlag(unsigned int flag) { mFlags.fetch_or(flag); }

private:
    friend class FileThread;

    KWAV_RESULT seekAndReset();
    KWAV_RESULT checkBufferedStatus();
    KWAV_RESULT readDirect(uint8_t *dest, unsigned int remaining, unsigned int *got);
    /* Sleeps in 10 ms rounds until no fill is pending. */
    void waitForPendingFlips();
    bool waitStopped() const { return mCancel.load() || mClosing.load(); }
    /* Fills the request record and starts the device read; true while it
     * still runs. */
    bool startRequest(uint8_t *dest, unsigned int size, unsigned int offset);
    /* Marks one fill done: block flags, next block, the result, the count. */
    void finishFill(bool blocking, KWAV_RESULT result);
    /* Waits in 10 ms rounds while a request runs; false when cancelled. */
    bool waitForRequest();
    /* Lets go of the request record; a read the device still runs keeps it,
     * and with `withBuffer` the block buffer too, until the device answers. */
    void releaseRequest(bool withBuffer);
    void riderRead(void *buffer, unsigned int bytes);
    void riderSeek(unsigned int position);
    void swapAndDescramble(uint8_t *data, unsigned int size, unsigned int elementSize, unsigned int elements);
    bool isOpenEnded() const { return mLength == KWAV_FILE_OPEN_ENDED; }
};

/* A shut-down step of a file kind with process-wide services (network, CD):
 * File::shutDown runs every registered step once. */
typedef KWAV_RESULT (*File_ShutDownHook)();
KWAV_RESULT File_AddShutDownHook(File_ShutDownHook hook);

/* Reads the request's fields that another thread writes. */
KWAV_RESULT File_RequestResult(const KWAV_FILE_READREQUEST *request);
unsigned int File_RequestBytes(const KWAV_FILE_READREQUEST *request);
void File_SetRequestResult(KWAV_FILE_READREQUEST *request, KWAV_RESULT result);
void File_SetRequestBytes(KWAV_FILE_READREQUEST *request, unsigned int bytes);

} // namespace KWAV

#pragma GCC visibility pop
#endif
