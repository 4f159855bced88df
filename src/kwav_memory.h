/* The memory pool: every byte the system allocates comes from one pool, and
 * every request names its source (file name without extension, the same
 * KWAV_SOURCE the debug log uses) and line, plus a memory-type word (0 for
 * nearly everything; the OS layer's locks pass 0x200000; bit 0x400000 sends
 * the bytes to the secondary counters).
 *
 * Use the macros in code; they take the source from KWAV_SOURCE (define it
 * once in the .cpp) and the line from __LINE__:
 *
 *     #define KWAV_SOURCE "kwav_eventgroupi"
 *     char *buffer = (char *)KWAV_Memory_Alloc(size);
 *     Thing *thing = KWAV_Memory_New(Thing, arg1, arg2);   // placement new
 *     KWAV_Memory_Delete(thing);                           // destructor + free
 *     if (!buffer) return KWAV_ERR_OUT_OF_MEMORY;          // callers answer 43
 *
 * Modes of a MemPool, chosen anew on every call:
 *   host callbacks (the default, over the C heap): every block carries an
 *     8-byte header {u32 size incl. header, u32 masked memory type} and the
 *     caller receives the address behind it (so only 8-byte alignment);
 *   block pool: fixed-size blocks tracked in a bitmap; alloc returns an
 *     allocation record {u32 size, s32 first block} taken from the process
 *     pool, never an address inside the blocks;
 *   caller block: our allocator (lib/kwalloc) over one block the caller owns.
 * close() returns a pool to the host-callback defaults.
 *
 * Sizes are taken as size_t so that arithmetic done by callers in 64 bits
 * reaches the pool whole: a request that does not fit 32 bits (with its
 * header) fails like any other failed allocation. */
#ifndef KWAV_MEMORY_H
#define KWAV_MEMORY_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <stddef.h>
#include <stdint.h>
#include <new>
#include "kwav_errors.h"
#include "kwav_memoryinfo.h"

struct KWAV_OS_CRITICALSECTION;

namespace KWAV
{

struct KwallocSpace;
struct Global;

/* Host allocation callbacks. sourcestr is "%s(%d)" of the requesting source
 * and line (at most 255 characters). */
typedef void *(*KWAV_MEMORY_ALLOC_CALLBACK)(unsigned int size, unsigned int memtype,
                                            const char *sourcestr);
typedef void *(*KWAV_MEMORY_REALLOC_CALLBACK)(void *ptr, unsigned int size, unsigned int memtype,
                                              const char *sourcestr);
typedef void (*KWAV_MEMORY_FREE_CALLBACK)(void *ptr, unsigned int memtype, const char *sourcestr);

/* Size of the header in front of every block of host-callback mode. */
#define KWAV_MEMORY_HEADER_SIZE 8u
/* Start alignment of a caller block given to MemPool::init. */
#define KWAV_MEMORY_BLOCK_ALIGN 256u

/* The record that block-pool alloc hands out. */
struct MemBlockRecord
{
    unsigned int size;       /* bytes requested */
    int          firstBlock; /* the run starts at base + firstBlock * block size */
    unsigned int memtype;    /* kept so that freeing returns the bytes to the right counters */
};

class MemPool
{
public:
    MemPool();
    /* A pool is not copied: it owns its lock and keeps pointers into itself. */
    MemPool(const MemPool &) = delete;
    MemPool &operator=(const MemPool &) = delete;

    void *alloc(size_t size, const char *file, int line, unsigned int memtype = 0, bool clear = false);
    void *calloc(size_t size, const char *file, int line, unsigned int memtype = 0);
    /* Null ptr: alloc with memory type 0. On failure null; the old block
     * stays valid and counted. */
    void *realloc(void *ptr, size_t size, const char *file, int line, unsigned int memtype = 0);
    /* Null does nothing. */
    void  free(void *ptr, const char *file, int line);

    /* Caller-block mode over memory (start rounded up to 256, length rounded
     * down to a multiple of alignment, a power of two). 43 for null memory,
     * zero length, a block shorter than its alignment skip or too small for
     * the allocator; 37 for an alignment that is not a power of two. */
    KWAV_RESULT init(void *memory, size_t length, unsigned int alignment);
    /* Block-pool mode: whole blocks of blocksize bytes, their count rounded
     * down to a multiple of 4. 43 for zero length or a failed bitmap; 37 for
     * a block size of 0 or below, and for the process's own pool (its
     * records come from that pool). */
    KWAV_RESULT initBlockPool(void *memory, size_t length, int blocksize);
    /* Back to the host-callback defaults over the C heap. */
    void close();

    /* The host callbacks: all three or none (none selects the other modes). */
    KWAV_RESULT setCallbacks(KWAV_MEMORY_ALLOC_CALLBACK alloccb, KWAV_MEMORY_REALLOC_CALLBACK realloccb,
                             KWAV_MEMORY_FREE_CALLBACK freecb);
    bool usesDefaultCallbacks() const;

    unsigned int getCurrentPrimary() const { return mCurrentAllocated; }
    unsigned int getMaxPrimary() const { return mMaxAllocated; }
    unsigned int getCurrentSecondary() const { return mCurrentAllocatedSecondary; }
    unsigned int getMaxSecondary() const { return mMaxAllocatedSecondary; }
    unsigned int getAllocCount() const { return mAllocCount; }
    /* The bytes counted for one block of this pool; fallback if not one. */
    unsigned int heldBytes(const void *ptr, unsigned int fallback) const
    {
        unsigned int size = 0, type = 0;
        return ptr && blockInfo(const_cast<void *>(ptr), &size, &type) ? size : fallback;
    }
    /* Block-pool mode: the run that a record describes, as an address. */
    void *getBlockAddress(const void *record) const;

    /* Fields, in their order. */
    uint8_t                     *mBitmap;
    void                        *mBlockBase;
    bool                         mBlockMode;
    unsigned int                 mCapacity;
    int                          mBlockCount;
    unsigned int                 mCurrentAllocated;
    unsigned int                 mMaxAllocated;
    unsigned int                 mMaxAllocatedSecondary;
    unsigned int                 mCurrentAllocatedSecondary;
    int                          mHint;
    KWAV_MEMORY_ALLOC_CALLBACK   mAllocCallback;
    KWAV_MEMORY_REALLOC_CALLBACK mReallocCallback;
    KWAV_MEMORY_FREE_CALLBACK    mFreeCallback;
    KwallocSpace                *mAllocator;
    KWAV_OS_CRITICALSECTION     *mCrit;
    unsigned int                 mAllocCount;
    int                          mBlockSize;
    bool                         mCritInPool; /* the lock came from the pool (block pools) */
    /* How alloc and free reach their blocks when nothing unusual is asked
     * (a Way each): the callbacks and the mode as one byte, so that the
     * common path tests one value. Kept current by everything that sets
     * the callbacks, the mode or the allocator. */
    uint8_t                      mAllocWay;
    uint8_t                      mFreeWay;
    /* The alloc the common path is serving, kept while the lock is held so
     * that only the pool lives across the call of the heap, the host or
     * the allocator; the end of the alloc reads it back. A host callback
     * that allocates again enters the lock again and takes the general
     * path, which leaves it alone. */
    struct Request
    {
        unsigned int size; /* the bytes counted (the header's first word), told on failure */
        unsigned int type; /* the memory type counted (the header's second word) */
        const char  *file;
        int          line;
    };
    Request                      mRequest;

    /* The source texts last handed to the host's own callbacks, by place.
     * Places are string literals (KWAV_SOURCE) and lines, so a place keeps
     * its text; formatting it anew on every call would cost more than the
     * allocation. Used under the lock, and only when the lock is not
     * entered again (a callback that allocates again enters it again, and
     * must not see its caller's text change). */
    struct SourceText
    {
        const char *file;
        int         line;
        char        text[52]; /* valid while file is set; longer texts are not kept */
    };
    enum { kSourceTexts = 16 };
    SourceText                   mSourceTexts[kSourceTexts];
    /* The slots the common path of alloc and of free found last: a place
     * that allocates (or frees) many blocks in a row finds its text there
     * without the hash. Only ever compared, never trusted: the slot must
     * still hold the place. */
    const SourceText            *mLastAllocText;
    const SourceText            *mLastFreeText;

    /* Block-pool internals, public for the tests of the run search. */
    int  findFreeRun(int start, int end, int count) const;
    void markRun(int first, bool inuse, int count);
    bool isBlockInUse(int block) const;

private:
    /* The lock, created on first use. Two threads' first calls may race
     * to create it; both get the one static lock, so the pointer is read
     * and published atomically and each call keeps the copy it read. */
    KWAV_OS_CRITICALSECTION *ensureLock(const char *function, int line)
    {
        KWAV_OS_CRITICALSECTION *crit = __atomic_load_n(&mCrit, __ATOMIC_ACQUIRE);
        return crit ? crit : createLock(function, line);
    }
    KWAV_OS_CRITICALSECTION *createLock(const char *function, int line);
    void countAdd(unsigned int memtype, unsigned int size)
    {
        if (__builtin_expect(memtype & KWAV_MEMTYPE_SECONDARY, 0))
        {
            mCurrentAllocatedSecondary += size;
            if (mCurrentAllocatedSecondary > mMaxAllocatedSecondary)
                mMaxAllocatedSecondary = mCurrentAllocatedSecondary;
        }
        else
        {
            mCurrentAllocated += size;
            if (mCurrentAllocated > mMaxAllocated)
                mMaxAllocated = mCurrentAllocated;
        }
    }
    /* Never below 0: a count that would wrap would also poison the maxima. */
    void countSub(unsigned int memtype, unsigned int size)
    {
        if (__builtin_expect(memtype & KWAV_MEMTYPE_SECONDARY, 0))
            mCurrentAllocatedSecondary = size > mCurrentAllocatedSecondary ? 0 : mCurrentAllocatedSecondary - size;
        else
            mCurrentAllocated = size > mCurrentAllocated ? 0 : mCurrentAllocated - size;
    }
    void failed(const char *function, int logline, const char *file, int line, uint64_t size);
    bool reallocRecord(MemBlockRecord *record, unsigned int size);
    template <class Call>
    __attribute__((visibility("hidden"))) void *withSourceText(KWAV_OS_CRITICALSECTION *crit, const char *file,
                                                               int line, const Call &call);
    /* The text kept for a place, or null when there is none or the lock is
     * entered again (a host callback is running, and its caller may still
     * read a slot). */
    const char *keptSourceText(const KWAV_OS_CRITICALSECTION *crit, const char *file, int line) const
    {
        const SourceText &slot = mSourceTexts[sourceSlot(file, line)];
        return slot.file == file && slot.line == line && !reentered(crit) ? slot.text : nullptr;
    }
    static bool reentered(const KWAV_OS_CRITICALSECTION *crit);
    template <class Call>
    __attribute__((visibility("hidden"))) void *withNewSourceText(KWAV_OS_CRITICALSECTION *crit, const char *file,
                                                                  int line, const Call &call);
    /* The text kept for a place on the common path, where the lock was
     * taken free (so no host callback is running). */
    const char *takenSourceText(const SourceText *&last, const char *file, int line) const
    {
        if (__builtin_expect(last->file == file && last->line == line, 1))
            return last->text;
        const SourceText &slot = mSourceTexts[sourceSlot(file, line)];
        if (slot.file != file || slot.line != line)
            return nullptr;
        last = &slot;
        return slot.text;
    }
    /* The line in the high half, the file's address in the low, mixed by
     * one multiply whose top bits pick the slot. */
    static unsigned int sourceSlot(const char *file, int line)
    {
        uint32_t key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file)) ^ (static_cast<uint32_t>(line) << 16);
        return (key * 0x9E3779B1u) >> 28;
    }
    static_assert(kSourceTexts == 16, "the slot is the top 4 bits of the hash");
    template <class Call>
    __attribute__((visibility("hidden"))) void *withScratchText(const char *file, int line, const Call &call);
    enum Way : uint8_t
    {
        kWayHeap,        /* the default callback: the C heap */
        kWayHost,        /* the host's own callback */
        kWayCallerBlock, /* the allocator over the caller block */
        kWayGeneral      /* block pool, or no allocator: the general path */
    };
    void  updateWays();
    void *allocDone(KWAV_OS_CRITICALSECTION *crit, void *result, size_t size, unsigned int counted, unsigned int type,
                    bool clear, const char *file, int line, unsigned int count);
    void *allocLocked(size_t size, const char *file, int line, unsigned int memtype, bool clear);
    void *allocEnter(size_t size, const char *file, int line, unsigned int memtype, bool clear);
    void *allocTaken(size_t size, const char *file, int line, unsigned int memtype);
    unsigned int takeRequest(size_t size, unsigned int type, const char *file, int line);
    void *allocFromHostDone(void *block);
    void *leaveTakenWith(void *result);
    static void *wokenWith(KWAV_OS_CRITICALSECTION *crit, void *result);
    static void  wokenThenFree(KWAV_OS_CRITICALSECTION *crit, void *header);
    void  freeEnter(void *ptr, const char *file, int line);
    void  freeTaken(void *ptr, const char *file, int line);
    void  freeLocked(void *ptr, const char *file, int line);
    void  freeToHostTaken(void *header, unsigned int type, const char *text);
    void  freeToBlockTaken(void *ptr, const char *file, int line);
    void *allocFailed(const char *file, int line, uint64_t counted);
    static void logAlloc(const char *file, int line, unsigned int counted, void *result, unsigned int count);
    void  freeToHost(KWAV_OS_CRITICALSECTION *crit, void *ptr, const char *file, int line);
    bool  freeToAllocator(void *ptr, const char *file, int line);
    void  freeRecord(KWAV_OS_CRITICALSECTION *crit, void *ptr, const char *file, int line);
    static void logFree(const char *file, int line, unsigned int size, void *ptr);
    static void notOurs(const char *function, void *ptr, const char *file, int line);
    void *allocFromBlocks(size_t size, unsigned int memtype);
    void setBlockBit(int block, bool inuse);
    bool blockInfo(void *ptr, unsigned int *size, unsigned int *type) const;
};

/* The global front ends: the pool of the process's Global block. */
void *Memory_Alloc(size_t size, const char *file, int line, unsigned int memtype = 0);
void *Memory_Calloc(size_t size, const char *file, int line, unsigned int memtype = 0);
void *Memory_ReAlloc(void *ptr, size_t size, const char *file, int line, unsigned int memtype = 0);
void  Memory_Free(void *ptr, const char *file, int line);
/* The process's pool (fetches the Global block on first use). */
MemPool *Memory_GetPool();
/* Bytes the process's pool counts for one of its blocks (what the allocator
 * gave, which its current-bytes counter adds up); the fallback when the pool
 * cannot tell. */
unsigned int Memory_HeldBytes(const void *ptr, unsigned int fallback);

/* Sets the debug level in the Global block. Every pool keeps whether the
 * level wants memory entries (its common path reads no more), so the level
 * changes only through here; it is set under the memory lock. */
void Memory_SetDebugLevel(Global *g, unsigned int level);

/* count x size in 64 bits; false (and 0) when it does not fit 32 bits. */
bool Memory_ArraySize(uint64_t count, uint64_t size, unsigned int *bytes);

/* Objects in pool memory. The pool's blocks are 8-byte aligned. */
template <class T, class... A>
T *Memory_New(const char *file, int line, unsigned int memtype, A &&...args)
{
    static_assert(alignof(T) <= 8, "pool memory is only 8-byte aligned");
    void *memory = Memory_Alloc(sizeof(T), file, line, memtype);
    return memory ? new (memory) T(static_cast<A &&>(args)...) : nullptr;
}
template <class T> void Memory_Delete(T *object, const char *file, int line)
{
    if (object)
    {
        object->~T();
        Memory_Free(object, file, line);
    }
}

/* One scratch buffer shared by its users: the first user's size decides
 * its size. A later user that asks for more gets null (and is not counted),
 * and a first allocation that fails is not counted either. */
class MemSingleton
{
public:
    MemSingleton() : mBuffer(nullptr), mUsers(0), mSize(0) {}
    void *alloc(size_t size, const char *file, int line);
    void  free(const char *file, int line);

    void        *mBuffer;
    unsigned int mUsers;
    size_t       mSize;
};

/* The accumulator behind every getMemoryInfo operation: 48 counters in the
 * order of KWAV_MEMORY_USAGE_DETAILS, then the total. */
class MemoryTracker
{
public:
    MemoryTracker() { clear(); }
    void clear();
    /* eventtype false: type must be exactly one low-level bit 0x1..0x200000
     * (counter n); true: exactly one event bit 0x1..0x2000000 (counter 22+n).
     * Any other type adds nothing, not even to the total. */
    void add(bool eventtype, unsigned int type, unsigned int bytes);
    /* The same, doing nothing for a null tracker. */
    static void add(MemoryTracker *tracker, bool eventtype, unsigned int type, unsigned int bytes)
    {
        if (tracker)
            tracker->add(eventtype, type, bytes);
    }
    unsigned int getTotal() const { return mTotal; }
    /* Sum of the counters of the low-level bits 0..21 and the event bits
     * 0..24 in the masks (counter 47 is never summed). */
    unsigned int getMemUsedFromBits(unsigned int memorybits, unsigned int eventmemorybits) const;
    void         getDetails(KWAV_MEMORY_USAGE_DETAILS *details) const;
    unsigned int getCounter(int index) const { return mCounters[index]; }

    unsigned int mCounters[KWAV_MEMORY_USAGE_COUNTERS];
    unsigned int mTotal;
};

/* The usual getMemoryUsed of an owning class: runs impl at most once per
 * tracking pass; a null tracker clears the flag (and still runs impl with
 * null, so that owned objects clear theirs).
 *
 *     KWAV_RESULT Thing::getMemoryUsed(MemoryTracker *t)
 *     { return MemoryTracker_Once(mTracked, t, [&](MemoryTracker *x) { return getMemoryUsedImpl(x); }); }
 */
template <class F> KWAV_RESULT MemoryTracker_Once(bool &tracked, MemoryTracker *tracker, F impl)
{
    if (!tracker)
    {
        KWAV_RESULT result = impl(nullptr);
        tracked = false;
        return result;
    }
    if (tracked)
        return KWAV_OK;
    KWAV_RESULT result = impl(tracker);
    if (result != KWAV_OK)
        return result;
    tracked = true;
    return KWAV_OK;
}

} // namespace KWAV

#define KWAV_Memory_Alloc(size)               ::KWAV::Memory_Alloc((size), KWAV_SOURCE, __LINE__)
#define KWAV_Memory_AllocType(size, type)     ::KWAV::Memory_Alloc((size), KWAV_SOURCE, __LINE__, (type))
#define KWAV_Memory_Calloc(size)              ::KWAV::Memory_Calloc((size), KWAV_SOURCE, __LINE__)
#define KWAV_Memory_CallocType(size, type)    ::KWAV::Memory_Calloc((size), KWAV_SOURCE, __LINE__, (type))
#define KWAV_Memory_ReAlloc(ptr, size)        ::KWAV::Memory_ReAlloc((ptr), (size), KWAV_SOURCE, __LINE__)
#define KWAV_Memory_ReAllocType(ptr, size, type) ::KWAV::Memory_ReAlloc((ptr), (size), KWAV_SOURCE, __LINE__, (type))
#define KWAV_Memory_Free(ptr)                 ::KWAV::Memory_Free((ptr), KWAV_SOURCE, __LINE__)
#define KWAV_Memory_New(T, ...)               ::KWAV::Memory_New<T>(KWAV_SOURCE, __LINE__, 0, ##__VA_ARGS__)
#define KWAV_Memory_NewType(T, type, ...)     ::KWAV::Memory_New<T>(KWAV_SOURCE, __LINE__, (type), ##__VA_ARGS__)
#define KWAV_Memory_Delete(object)            ::KWAV::Memory_Delete((object), KWAV_SOURCE, __LINE__)

#pragma GCC visibility pop
#endif
