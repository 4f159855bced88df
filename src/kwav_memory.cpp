// The memory pool, its global front ends, the shared scratch buffer and the
// memory tracker.
#include "kwav_memory.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "kwalloc/kwalloc.h"
#include "kwav_debug.h"
#include "kwav_global.h"
#include "kwav_os.h"
#include "kwav_os_heap.h"
#include "kwav_os_lock.h"

#define KWAV_SOURCE "kwav_memory"

namespace KWAV
{

namespace
{

const unsigned int kMemoryLogFlags = KWAV_LOG_MEMORY;
const unsigned int kFailLogFlags   = KWAV_LOG_MEMORY | KWAV_LOG_ERROR;
const uint64_t     kMaxSize32      = 0xFFFFFFFFull;

// The default host callbacks: the C heap through the OS layer, which does
// not use the memory type or the source text.
void *defaultAlloc(unsigned int size, unsigned int memtype, const char *)
{
    return KWAV_OS_Memory_Alloc(size, memtype);
}
void *defaultRealloc(void *ptr, unsigned int size, unsigned int memtype, const char *)
{
    return KWAV_OS_Memory_Realloc(ptr, size, memtype);
}
void defaultFree(void *ptr, unsigned int memtype, const char *) { KWAV_OS_Memory_Free(ptr, memtype); }

// The process-wide conditions that send every pool's alloc and free to the
// general path, as one word so that the common path tests them at once: no
// Global block yet (its mask cannot be read), or memory entries wanted by
// the log. The first is cleared once the block exists (it never goes
// away); the second follows the debug level, which Memory_SetDebugLevel
// sets together with it under the memory lock.
// Its bits lie above every way of a pool, so that a pool's way ORed with
// the word is that way exactly when no condition holds.
enum : unsigned int
{
    kGeneralNoGlobal  = 0x100u,
    kGeneralMemoryLog = 0x200u
};
unsigned int gGeneralWanted = kGeneralNoGlobal;

inline unsigned int generalWanted() { return __atomic_load_n(&gGeneralWanted, __ATOMIC_ACQUIRE); }

Global *globals()
{
    Global *g = __atomic_load_n(&gGlobal, __ATOMIC_ACQUIRE);
    if (!g)
        SystemI::getGlobals(&g);
    if (g && __builtin_expect(__atomic_load_n(&gGeneralWanted, __ATOMIC_RELAXED) & kGeneralNoGlobal, 0))
        __atomic_fetch_and(&gGeneralWanted, ~kGeneralNoGlobal, __ATOMIC_RELEASE);
    return g;
}

// "%s(%d)" of the requester, at most size - 1 characters, for a host
// callback; written by hand, since the host's callbacks receive it on every
// call and a formatted print would cost more than the allocation. The
// answer is the length of the whole text, as snprintf's.
size_t formatSource(char *buffer, size_t size, const char *file, int line)
{
    char digits[16];
    int count = 0;
    uint32_t value = line < 0 ? 0u - static_cast<uint32_t>(line) : static_cast<uint32_t>(line);
    do
    {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    if (line < 0)
        digits[count++] = '-';
    digits[count++] = '(';
    size_t n = 0;
    size_t room = size - 1;
    size_t length = 0;
    for (const char *p = file ? file : ""; *p; ++p, ++length)
    {
        if (n < room)
            buffer[n++] = *p;
    }
    length += static_cast<size_t>(count) + 1;
    while (count > 0 && n < room)
        buffer[n++] = digits[--count];
    if (n < room)
        buffer[n++] = ')';
    buffer[n] = '\0';
    return length;
}

// The memory-type mask of Global, applied to what the host receives.
inline unsigned int hostType(unsigned int memtype)
{
    Global *g = globals();
    return memtype & (g ? g->mMemoryTypeFlags : ~0u);
}

struct BlockHeader
{
    unsigned int size;
    unsigned int memtype;
};
static_assert(sizeof(BlockHeader) == KWAV_MEMORY_HEADER_SIZE, "host block header is 8 bytes");

inline BlockHeader *headerOf(void *ptr)
{
    return reinterpret_cast<BlockHeader *>(static_cast<char *>(ptr) - KWAV_MEMORY_HEADER_SIZE);
}

// Writes the header of a block the host handed out; the caller's bytes
// start behind it.
void *hostBlock(void *block, unsigned int size, unsigned int memtype)
{
    if (!block)
        return nullptr;
    BlockHeader *header = static_cast<BlockHeader *>(block);
    header->size = size;
    header->memtype = memtype;
    return static_cast<char *>(block) + KWAV_MEMORY_HEADER_SIZE;
}

// A quick look at the level before the log's own filter: memory entries
// carry no group bits, so they pass only when the level has the memory bit.
inline bool memoryEntriesOn(const Global *g)
{
    return (__atomic_load_n(&g->mDebugLevel, __ATOMIC_RELAXED) & KWAV_LOG_MEMORY) != 0;
}
inline bool memoryEntriesWanted()
{
    Global *g = __atomic_load_n(&gGlobal, __ATOMIC_RELAXED);
    return g && memoryEntriesOn(g);
}

inline bool isSecondary(unsigned int memtype) { return (memtype & KWAV_MEMTYPE_SECONDARY) != 0; }

inline uint32_t bitmapWord(const uint8_t *bitmap, int block)
{
    uint32_t word;
    memcpy(&word, bitmap + block / 8, sizeof(word));
    return word;
}

// The place of a slot without a text: no requester passes this address
// (a null file is a place like any other).
const char kNoPlace[] = "";

} // namespace

MemPool::MemPool()
    : mBitmap(nullptr), mBlockBase(nullptr), mBlockMode(false), mCapacity(0), mBlockCount(0),
      mCurrentAllocated(0), mMaxAllocated(0), mMaxAllocatedSecondary(0), mCurrentAllocatedSecondary(0),
      mHint(0), mAllocCallback(defaultAlloc), mReallocCallback(defaultRealloc), mFreeCallback(defaultFree),
      mAllocator(nullptr), mCrit(nullptr), mAllocCount(0), mBlockSize(0), mCritInPool(false), mAllocWay(kWayGeneral),
      mFreeWay(kWayGeneral), mRequest(), mSourceTexts(), mLastAllocText(mSourceTexts), mLastFreeText(mSourceTexts)
{
    for (SourceText &slot : mSourceTexts)
        slot.file = kNoPlace;
    updateWays();
}

// The pool's lock entered again by its holder: a host callback allocates or
// frees again (or the log does, under the lock).
inline bool MemPool::reentered(const KWAV_OS_CRITICALSECTION *crit) { return crit->depth != 0; }

// Calls one of the host's own callbacks with the source text of file and
// line: the kept text of the place when there is one (the common case,
// checked inline), else one formatted anew out of line.
template <class Call>
__attribute__((always_inline)) inline void *MemPool::withSourceText(KWAV_OS_CRITICALSECTION *crit, const char *file,
                                                                    int line, const Call &call)
{
    const char *text = keptSourceText(crit, file, line);
    if (__builtin_expect(!text, 0))
        return withNewSourceText(crit, file, line, call);
    return call(text);
}

// The place's slot takes its new text; a text too long to keep, or a call
// made from inside a host callback (whose caller may still read a slot),
// gets a text of its own.
template <class Call>
__attribute__((noinline)) void *MemPool::withNewSourceText(KWAV_OS_CRITICALSECTION *crit, const char *file, int line,
                                                           const Call &call)
{
    if (reentered(crit))
        return withScratchText(file, line, call);
    SourceText &slot = mSourceTexts[sourceSlot(file, line)];
    if (formatSource(slot.text, sizeof(slot.text), file, line) >= sizeof(slot.text))
    {
        slot.file = kNoPlace; // too long to keep
        return withScratchText(file, line, call);
    }
    slot.file = file;
    slot.line = line;
    return call(slot.text);
}

// The same with a text of this call only (nested calls, long texts).
template <class Call>
__attribute__((noinline)) void *MemPool::withScratchText(const char *file, int line, const Call &call)
{
    char text[256];
    formatSource(text, sizeof(text), file, line);
    return call(text);
}

bool MemPool::usesDefaultCallbacks() const
{
    return mAllocCallback == defaultAlloc && mReallocCallback == defaultRealloc && mFreeCallback == defaultFree;
}

KWAV_RESULT MemPool::setCallbacks(KWAV_MEMORY_ALLOC_CALLBACK alloccb, KWAV_MEMORY_REALLOC_CALLBACK realloccb,
                                  KWAV_MEMORY_FREE_CALLBACK freecb)
{
    bool all = alloccb && realloccb && freecb;
    bool none = !alloccb && !realloccb && !freecb;
    if (!all && !none)
        return KWAV_ERR_BAD_ARGUMENT;
    // Under the lock when there is one: other threads' calls read the
    // callbacks and the ways under it.
    KWAV_OS_CRITICALSECTION *crit = __atomic_load_n(&mCrit, __ATOMIC_ACQUIRE);
    if (crit)
        OsLock::enter(crit);
    mAllocCallback = alloccb;
    mReallocCallback = realloccb;
    mFreeCallback = freecb;
    updateWays();
    if (crit)
        OsLock::leave(crit);
    return KWAV_OK;
}

KWAV_OS_CRITICALSECTION *MemPool::createLock(const char *function, int line)
{
    KWAV_OS_CRITICALSECTION *crit = nullptr;
    if (KWAV_OS_CriticalSection_Create(&crit, 1) != KWAV_OK || !crit)
    {
        KWAV_LOG_AT(KWAV_LOG_ERROR, KWAV_SOURCE, line, function, "Error creating critical section!\n");
        return nullptr;
    }
    // Threads whose first calls race here all get the one static lock.
    // Only the first publishes it, and the others learn it inside that
    // lock, so that the pointer is written once and every plain read of it
    // under the lock comes after that write.
    OsLock::enter(crit);
    KWAV_OS_CRITICALSECTION *published = __atomic_load_n(&mCrit, __ATOMIC_ACQUIRE);
    if (!published)
        __atomic_store_n(&mCrit, published = crit, __ATOMIC_RELEASE);
    OsLock::leave(crit);
    return published;
}

// The failure entry; called with the lock held.
void MemPool::failed(const char *function, int logline, const char *file, int line, uint64_t size)
{
    KWAV_LOG_AT(kFailLogFlags, KWAV_SOURCE, logline, function,
                "Failed allocating %-45s line %5d.  Wanted %d bytes, current %d/%d\n", file ? file : "", line,
                static_cast<int>(static_cast<uint32_t>(size)), static_cast<int>(mCurrentAllocated),
                static_cast<int>(mCapacity));
}

namespace
{

// Tells the system callback of a failed allocation; called without the lock.
void tellAllocFailed(const char *file, int line, uint64_t size)
{
    Global *g = globals();
    if (!g || !g->mSystemCallback)
        return;
    char text[256];
    snprintf(text, sizeof(text), "%s (%d)", file ? file : "", line);
    g->mSystemCallback(nullptr, KWAV_SYSTEM_CALLBACKTYPE_ALLOC_FAILED, text,
                       reinterpret_cast<void *>(static_cast<uintptr_t>(static_cast<uint32_t>(size))));
}

} // namespace

// Size and memory type of a block of this pool, as the current mode keeps
// them; false when the pointer cannot be a block of this pool.
bool MemPool::blockInfo(void *ptr, unsigned int *size, unsigned int *type) const
{
    if (mFreeCallback)
    {
        *size = headerOf(ptr)->size;
        *type = headerOf(ptr)->memtype;
    }
    else if (mBlockMode)
    {
        // A record whose run does not lie inside the pool is not one of ours.
        const MemBlockRecord *rec = static_cast<MemBlockRecord *>(ptr);
        uint64_t blocks = (static_cast<uint64_t>(rec->size) + mBlockSize - 1) / mBlockSize;
        if (rec->firstBlock < 0 || static_cast<uint64_t>(rec->firstBlock) + blocks > static_cast<uint64_t>(mBlockCount))
            return false;
        *size = rec->size;
        *type = rec->memtype;
    }
    else
    {
        size_t usable;
        bool secondary;
        if (!kwallocInfo(mAllocator, ptr, &usable, &secondary))
            return false;
        *size = static_cast<unsigned int>(usable);
        *type = secondary ? KWAV_MEMTYPE_SECONDARY : 0;
    }
    return true;
}

// Block-pool mode: a run of blocks from the hint and a record of it from
// the process pool.
void *MemPool::allocFromBlocks(size_t size, unsigned int memtype)
{
    uint64_t blocks = (static_cast<uint64_t>(size) + mBlockSize - 1) / mBlockSize;
    if (size > kMaxSize32 || blocks > static_cast<uint64_t>(mBlockCount))
        return nullptr;
    int first = findFreeRun(mHint, mBlockCount, static_cast<int>(blocks));
    if (first < 0)
        return nullptr;
    MemBlockRecord *record =
        static_cast<MemBlockRecord *>(Memory_GetPool()->alloc(sizeof(MemBlockRecord), KWAV_SOURCE, 640));
    if (!record)
        return nullptr;
    markRun(first, true, static_cast<int>(blocks));
    record->size = static_cast<unsigned int>(size);
    record->firstBlock = first;
    record->memtype = memtype;
    return record;
}

// The end of a successful alloc on the general path: the counters, the
// clearing, the lock left and the log entry written after it.
__attribute__((always_inline)) inline void *MemPool::allocDone(KWAV_OS_CRITICALSECTION *crit, void *result,
                                                               size_t size, unsigned int counted, unsigned int type,
                                                               bool clear, const char *file, int line,
                                                               unsigned int count)
{
    countAdd(type, counted);
    if (clear)
        memset(result, 0, size);
    OsLock::leave(crit);
    if (memoryEntriesWanted())
        logAlloc(file, line, counted, result, count);
    return result;
}

void MemPool::logAlloc(const char *file, int line, unsigned int counted, void *result, unsigned int count)
{
    KWAV_LOG_AT(kMemoryLogFlags, file, line, "MemPool::alloc", "%6d bytes (%p) (alloc %d)\n",
                static_cast<int>(counted), result, static_cast<int>(count));
}

// A failed alloc: the entry under the lock, the system callback after it.
__attribute__((noinline)) void *MemPool::allocFailed(const char *file, int line, uint64_t counted)
{
    failed("MemPool::alloc", 664, file, line, counted);
    OsLock::leave(mCrit);
    tellAllocFailed(file, line, counted);
    return nullptr;
}

// Which way each operation takes when nothing unusual is asked; called by
// everything that sets the callbacks, the mode or the allocator.
void MemPool::updateWays()
{
    Way blocks = mBlockMode || !mAllocator ? kWayGeneral : kWayCallerBlock;
    mAllocWay = !mAllocCallback ? blocks : mAllocCallback == defaultAlloc ? kWayHeap : kWayHost;
    mFreeWay = !mFreeCallback ? blocks : mFreeCallback == defaultFree ? kWayHeap : kWayHost;
}

// The lock is taken first, before anything else is written: its locked
// instruction waits for every store still in flight, so the registers the
// rest saves on the stack come after it. A lock that is missing, held or
// entered again takes the general entry.
//
// A cleared block or a size that does not fit 32 bits with its header goes
// the general way (its entry looks at them again).
void *MemPool::alloc(size_t size, const char *file, int line, unsigned int memtype, bool clear)
{
    KWAV_OS_CRITICALSECTION *crit = __atomic_load_n(&mCrit, __ATOMIC_ACQUIRE);
    if (__builtin_expect(!crit || clear || size > kMaxSize32 - KWAV_MEMORY_HEADER_SIZE || !OsLock::takeFree(crit), 0))
        return allocEnter(size, file, line, memtype, clear);
    return allocTaken(size, file, line, memtype);
}

// A lock still to be created or held by another thread; once it is ours,
// a first entry goes the common way and a re-entry (a host callback or the
// log allocating under the lock) the general one.
__attribute__((noinline)) void *MemPool::allocEnter(size_t size, const char *file, int line, unsigned int memtype,
                                                    bool clear)
{
    KWAV_OS_CRITICALSECTION *crit = ensureLock("MemPool::alloc", 586);
    if (!crit)
        return nullptr;
    OsLock::enter(crit);
    if (clear || size > kMaxSize32 - KWAV_MEMORY_HEADER_SIZE || reentered(crit))
        return allocLocked(size, file, line, memtype, clear);
    return allocTaken(size, file, line, memtype);
}

// The common requests, with the lock taken free: no clearing, no log
// entries, a size that fits with its header, and the default callback, the
// host's own with the place's text kept, or the caller block. Each way
// makes one call, of the heap, the host or the allocator, and keeps only
// the pool across it: the request waits in the pool (see Request).
// Everything else goes to the general path.
__attribute__((always_inline)) inline void *MemPool::allocTaken(size_t size, const char *file, int line,
                                                                unsigned int memtype)
{
    unsigned int way = mAllocWay | generalWanted();
    if (__builtin_expect(way == kWayHeap, 1))
    {
        unsigned int bytes = static_cast<unsigned int>(size) + KWAV_MEMORY_HEADER_SIZE;
        unsigned int type = takeRequest(bytes, memtype & gGlobal->mMemoryTypeFlags, file, line);
        void *block = OsHeap::alloc(bytes, type);
        // The compiler knows that the C heap leaves the pool alone; the
        // request is read back all the same, so that nothing else is kept
        // across the call.
        __asm__ __volatile__("" ::: "memory");
        return allocFromHostDone(block);
    }
    if (way == kWayHost)
    {
        const char *text = takenSourceText(mLastAllocText, file, line);
        if (__builtin_expect(!text, 0))
            return allocLocked(size, file, line, memtype, false);
        unsigned int bytes = static_cast<unsigned int>(size) + KWAV_MEMORY_HEADER_SIZE;
        unsigned int type = takeRequest(bytes, memtype & gGlobal->mMemoryTypeFlags, file, line);
        return allocFromHostDone(mAllocCallback(bytes, type, text));
    }
    if (way == kWayCallerBlock)
    {
        takeRequest(size, memtype, file, line);
        KwallocResult got = kwallocMallocSized(mAllocator, size, isSecondary(memtype));
        if (__builtin_expect(!got.ptr, 0))
            return allocFailed(mRequest.file, mRequest.line, mRequest.size);
        countAdd(mRequest.type, static_cast<unsigned int>(got.usable));
        return leaveTakenWith(got.ptr);
    }
    return allocLocked(size, file, line, memtype, false);
}

// The request of the common path counted and kept in the pool; the answer
// is the type.
__attribute__((always_inline)) inline unsigned int MemPool::takeRequest(size_t size, unsigned int type,
                                                                        const char *file, int line)
{
    ++mAllocCount;
    mRequest.size = static_cast<unsigned int>(size);
    mRequest.type = type;
    mRequest.file = file;
    mRequest.line = line;
    return type;
}

// The end of a common alloc from the heap or the host: the header (the
// request's size and type, as they lie in the pool), the counters, the
// lock left.
__attribute__((always_inline)) inline void *MemPool::allocFromHostDone(void *block)
{
    if (__builtin_expect(!block, 0))
        return allocFailed(mRequest.file, mRequest.line, mRequest.size);
    static_assert(offsetof(Request, type) == offsetof(BlockHeader, memtype), "the request starts as a header");
    memcpy(block, &mRequest, sizeof(BlockHeader));
    countAdd(mRequest.type, mRequest.size);
    return leaveTakenWith(static_cast<char *>(block) + KWAV_MEMORY_HEADER_SIZE);
}

// The lock left by the holder that took it free, answering result: the
// waking of a sleeper is a call of its own, so that the common end saves
// nothing.
__attribute__((always_inline)) inline void *MemPool::leaveTakenWith(void *result)
{
    if (OsLock::releaseTaken(mCrit))
        return wokenWith(mCrit, result);
    return result;
}

__attribute__((noinline)) void *MemPool::wokenWith(KWAV_OS_CRITICALSECTION *crit, void *result)
{
    OsLock::wakeSleeper(crit);
    return result;
}

// Every mode and request; entered with the lock held, perhaps again. Each
// mode ends on its own path, so that the values the end needs stay in
// registers.
__attribute__((noinline)) void *MemPool::allocLocked(size_t size, const char *file, int line, unsigned int memtype,
                                                     bool clear)
{
    globals(); // the block exists from now on: the common path may read it
    KWAV_OS_CRITICALSECTION *crit = mCrit;
    unsigned int count = ++mAllocCount;

    if (mAllocCallback)
    {
        // The host's block with the 8-byte header in front.
        unsigned int type = hostType(memtype);
        if (size > kMaxSize32 - KWAV_MEMORY_HEADER_SIZE)
            return allocFailed(file, line, static_cast<uint64_t>(size) + KWAV_MEMORY_HEADER_SIZE);
        unsigned int bytes = static_cast<unsigned int>(size) + KWAV_MEMORY_HEADER_SIZE;
        void *block = mAllocCallback == defaultAlloc
                          ? OsHeap::alloc(bytes, type)
                          : withSourceText(crit, file, line,
                                           [&](const char *source) { return mAllocCallback(bytes, type, source); });
        if (!block)
            return allocFailed(file, line, bytes);
        return allocDone(crit, hostBlock(block, bytes, type), size, bytes, type, clear, file, line, count);
    }
    if (mBlockMode)
    {
        // Block-pool results are never cleared.
        void *record = allocFromBlocks(size, memtype);
        if (!record)
            return allocFailed(file, line, size);
        return allocDone(crit, record, size, static_cast<unsigned int>(size), memtype, false, file, line, count);
    }
    KwallocResult got = {nullptr, 0};
    if (size <= kMaxSize32)
        got = kwallocMallocSized(mAllocator, size, isSecondary(memtype));
    if (!got.ptr)
        return allocFailed(file, line, size);
    return allocDone(crit, got.ptr, size, static_cast<unsigned int>(got.usable), memtype, clear, file, line, count);
}

void *MemPool::calloc(size_t size, const char *file, int line, unsigned int memtype)
{
    return alloc(size, file, line, memtype, true);
}

// Host-callback mode: the header in front of the caller's bytes holds the
// size and type; the host gets the header's address back. Under the lock.
__attribute__((always_inline)) inline void MemPool::freeToHost(KWAV_OS_CRITICALSECTION *crit, void *ptr,
                                                                const char *file, int line)
{
    BlockHeader *header = headerOf(ptr);
    unsigned int size = header->size;
    unsigned int type = header->memtype;
    Global *g = globals();
    if (g && memoryEntriesOn(g))
        logFree(file, line, size, ptr);
    countSub(type, size);
    type &= g ? g->mMemoryTypeFlags : ~0u;
    if (mFreeCallback == defaultFree)
        OsHeap::free(header, type);
    else
        withSourceText(crit, file, line, [&](const char *source) -> void * {
            mFreeCallback(header, type, source);
            return nullptr;
        });
}

// The success entry of free, written under the lock.
void MemPool::logFree(const char *file, int line, unsigned int size, void *ptr)
{
    if (memoryEntriesWanted())
        KWAV_LOG_AT(kMemoryLogFlags, file, line, "MemPool::free", "%6d bytes (%p)\n", static_cast<int>(size), ptr);
}

// Caller-block mode reads and releases in one step; false (nothing freed)
// when ptr is not a live block of the allocator. Under the lock.
__attribute__((always_inline)) inline bool MemPool::freeToAllocator(void *ptr, const char *file, int line)
{
    uint64_t told = kwallocFreeEx(mAllocator, ptr);
    if (!told)
        return false;
    unsigned int size = static_cast<unsigned int>(told);
    if (memoryEntriesWanted())
        logFree(file, line, size, ptr);
    countSub((told & KWALLOC_FLAGGED) ? KWAV_MEMTYPE_SECONDARY : 0, size);
    return true;
}

// A pointer that is not a block of this pool (freed after a mode change, or
// foreign): giving it to the allocator would corrupt it.
void MemPool::notOurs(const char *function, void *ptr, const char *file, int line)
{
    KWAV_LOG_AT(kFailLogFlags, file, line, function, "pointer %p is not a block of this pool\n", ptr);
}

// The lock is taken first, as in alloc.
void MemPool::free(void *ptr, const char *file, int line)
{
    if (!ptr)
        return;
    KWAV_OS_CRITICALSECTION *crit = __atomic_load_n(&mCrit, __ATOMIC_ACQUIRE);
    if (__builtin_expect(!crit || !OsLock::takeFree(crit), 0))
        return freeEnter(ptr, file, line);
    return freeTaken(ptr, file, line);
}

__attribute__((noinline)) void MemPool::freeEnter(void *ptr, const char *file, int line)
{
    KWAV_OS_CRITICALSECTION *crit = ensureLock("MemPool::free", 735);
    if (!crit)
        return;
    OsLock::enter(crit);
    if (reentered(crit))
        return freeLocked(ptr, file, line);
    return freeTaken(ptr, file, line);
}

// The common releases, with the lock taken free: no log entries; the
// default callback, the host's own with the place's text kept, or the
// caller block. Everything else goes to the general path.
__attribute__((always_inline)) inline void MemPool::freeTaken(void *ptr, const char *file, int line)
{
    unsigned int way = mFreeWay | generalWanted();
    BlockHeader *header = headerOf(ptr);
    if (__builtin_expect(way == kWayHeap, 1))
    {
        // The C heap keeps its own lock: the block goes back to it once the
        // counters have let it go, and the pool's lock is held no longer.
        countSub(header->memtype, header->size);
        if (OsLock::releaseTaken(mCrit))
            return wokenThenFree(mCrit, header);
        return OsHeap::free(header, 0); // the C heap does not use the type
    }
    if (way == kWayHost)
    {
        const char *text = takenSourceText(mLastFreeText, file, line);
        if (__builtin_expect(!text, 0))
            return freeLocked(ptr, file, line);
        countSub(header->memtype, header->size);
        return freeToHostTaken(header, header->memtype & gGlobal->mMemoryTypeFlags, text);
    }
    if (way == kWayCallerBlock)
        return freeToBlockTaken(ptr, file, line);
    return freeLocked(ptr, file, line);
}

__attribute__((noinline)) void MemPool::wokenThenFree(KWAV_OS_CRITICALSECTION *crit, void *header)
{
    OsLock::wakeSleeper(crit);
    OsHeap::free(header, 0); // the C heap does not use the type
}

// The host's free on the common path, then the lock left.
__attribute__((noinline)) void MemPool::freeToHostTaken(void *header, unsigned int type, const char *text)
{
    mFreeCallback(header, type, text);
    OsLock::leaveTaken(mCrit);
}

// The caller block's free on the common path, then the lock left; a
// pointer that is not a block of it goes to the general path, which tells
// so.
__attribute__((noinline)) void MemPool::freeToBlockTaken(void *ptr, const char *file, int line)
{
    uint64_t told = kwallocFreeEx(mAllocator, ptr);
    if (__builtin_expect(!told, 0))
        return freeLocked(ptr, file, line);
    countSub((told & KWALLOC_FLAGGED) ? KWAV_MEMTYPE_SECONDARY : 0, static_cast<unsigned int>(told));
    OsLock::leaveTaken(mCrit);
}

// Every mode; entered with the lock held, perhaps again.
__attribute__((noinline)) void MemPool::freeLocked(void *ptr, const char *file, int line)
{
    globals(); // the block exists from now on: the common path may read it
    KWAV_OS_CRITICALSECTION *crit = mCrit;
    if (mFreeCallback)
    {
        freeToHost(crit, ptr, file, line);
        OsLock::leave(crit);
        return;
    }
    if (!mBlockMode)
    {
        bool known = freeToAllocator(ptr, file, line);
        OsLock::leave(crit);
        if (!known)
            notOurs("MemPool::free", ptr, file, line);
        return;
    }
    freeRecord(crit, ptr, file, line);
}

// Block-pool mode: the run back to the bitmap, then the record itself back
// to the process's pool. Out of line: it is not the path of small blocks.
void MemPool::freeRecord(KWAV_OS_CRITICALSECTION *crit, void *ptr, const char *file, int line)
{
    unsigned int size = 0;
    unsigned int type = 0;
    if (!blockInfo(ptr, &size, &type))
    {
        OsLock::leave(crit);
        notOurs("MemPool::free", ptr, file, line);
        return;
    }
    logFree(file, line, size, ptr);
    countSub(type, size);
    MemBlockRecord *rec = static_cast<MemBlockRecord *>(ptr);
    int blocks = static_cast<int>((static_cast<uint64_t>(rec->size) + mBlockSize - 1) / mBlockSize);
    markRun(rec->firstBlock, false, blocks);
    OsLock::leave(crit);
    Memory_GetPool()->free(ptr, KWAV_SOURCE, 808);
}

void *MemPool::realloc(void *ptr, size_t size, const char *file, int line, unsigned int memtype)
{
    (void)memtype; // a block keeps the type it was allocated with
    if (!ptr)
        return alloc(size, file, line, 0, false);
    KWAV_OS_CRITICALSECTION *crit = ensureLock("MemPool::realloc", 902);
    if (!crit)
        return nullptr;
    OsLock::enter(crit);

    unsigned int oldSize = 0;
    unsigned int type = 0;
    if (!blockInfo(ptr, &oldSize, &type))
    {
        OsLock::leave(crit);
        notOurs("MemPool::realloc", ptr, file, line);
        return nullptr;
    }

    countSub(type, oldSize);
    if (memoryEntriesWanted())
        KWAV_LOG_AT(kMemoryLogFlags, file, line, "MemPool::realloc", "from %6d to %6d bytes\n",
                    static_cast<int>(oldSize), static_cast<int>(static_cast<uint32_t>(size)));

    void *result = nullptr;
    uint64_t counted = size;
    if (mReallocCallback)
    {
        type = hostType(type);
        counted = static_cast<uint64_t>(size) + KWAV_MEMORY_HEADER_SIZE;
        if (size <= kMaxSize32 - KWAV_MEMORY_HEADER_SIZE)
        {
            unsigned int bytes = static_cast<unsigned int>(counted);
            void *block = mReallocCallback == defaultRealloc
                              ? OsHeap::realloc(headerOf(ptr), bytes, type)
                              : withSourceText(crit, file, line, [&](const char *source) {
                                    return mReallocCallback(headerOf(ptr), bytes, type, source);
                                });
            result = hostBlock(block, bytes, type);
        }
    }
    else if (mBlockMode)
    {
        if (size <= kMaxSize32 && reallocRecord(static_cast<MemBlockRecord *>(ptr), static_cast<unsigned int>(size)))
            result = ptr;
    }
    else if (size <= kMaxSize32)
    {
        result = kwallocRealloc(mAllocator, ptr, size);
        if (result)
            counted = kwallocUsableSize(result);
    }

    if (!result)
    {
        failed("MemPool::realloc", 1025, file, line, counted);
        countAdd(type, oldSize); // the old block is still there
        OsLock::leave(crit);
        tellAllocFailed(file, line, counted);
        return nullptr;
    }
    countAdd(type, static_cast<unsigned int>(counted));
    OsLock::leave(crit);
    return result;
}

// Block-pool reallocation: frees the old run, keeps the same first block
// when the new run fits there, else takes a run from the hint; the blocks'
// contents move with the run. On failure the old run is restored.
bool MemPool::reallocRecord(MemBlockRecord *record, unsigned int size)
{
    int oldBlocks = static_cast<int>((static_cast<uint64_t>(record->size) + mBlockSize - 1) / mBlockSize);
    uint64_t wanted = (static_cast<uint64_t>(size) + mBlockSize - 1) / mBlockSize;
    if (wanted > static_cast<uint64_t>(mBlockCount))
        return false;
    int blocks = static_cast<int>(wanted);
    int oldFirst = record->firstBlock;
    markRun(oldFirst, false, oldBlocks);
    int first = findFreeRun(oldFirst, oldFirst + blocks, blocks);
    if (first != oldFirst)
        first = findFreeRun(mHint, mBlockCount, blocks);
    if (first < 0)
    {
        markRun(oldFirst, true, oldBlocks);
        return false;
    }
    markRun(first, true, blocks);
    if (first != oldFirst && mBlockBase)
    {
        int keep = oldBlocks < blocks ? oldBlocks : blocks;
        memmove(static_cast<char *>(mBlockBase) + static_cast<size_t>(first) * mBlockSize,
                static_cast<char *>(mBlockBase) + static_cast<size_t>(oldFirst) * mBlockSize,
                static_cast<size_t>(keep) * mBlockSize);
    }
    record->size = size;
    record->firstBlock = first;
    return true;
}

KWAV_RESULT MemPool::init(void *memory, size_t length, unsigned int alignment)
{
    if (!memory || length == 0)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (alignment == 0 || (alignment & (alignment - 1)))
        return KWAV_ERR_BAD_ARGUMENT;
    close();
    uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    uintptr_t aligned = (start + KWAV_MEMORY_BLOCK_ALIGN - 1) & ~static_cast<uintptr_t>(KWAV_MEMORY_BLOCK_ALIGN - 1);
    size_t skip = aligned - start;
    if (aligned < start || length <= skip)
        return KWAV_ERR_OUT_OF_MEMORY; // shorter than its alignment skip
    length -= skip;
    // Sizes and counters are 32-bit: use at most what they can describe.
    if (length > 0xFFFFFF00u)
        length = 0xFFFFFF00u;
    length &= ~static_cast<size_t>(alignment - 1);
    Global *g = globals();
    mAllocator = kwallocCreate(reinterpret_cast<void *>(aligned), length, g ? &g->mAllocParams : nullptr);
    if (!mAllocator)
        return KWAV_ERR_OUT_OF_MEMORY;
    mCurrentAllocated = mMaxAllocated = 0;
    mCurrentAllocatedSecondary = mMaxAllocatedSecondary = 0;
    mHint = 0;
    mAllocCallback = nullptr;
    mReallocCallback = nullptr;
    mFreeCallback = nullptr;
    mCritInPool = false;
    updateWays();
    return KWAV_OS_CriticalSection_Create(&mCrit, 1);
}

KWAV_RESULT MemPool::initBlockPool(void *memory, size_t length, int blocksize)
{
    if (length == 0)
        return KWAV_ERR_OUT_OF_MEMORY;
    if (blocksize <= 0)
        return KWAV_ERR_BAD_ARGUMENT;
    MemPool *process = Memory_GetPool();
    if (process == this)
        return KWAV_ERR_BAD_ARGUMENT; // its records would come from itself
    close();
    uint64_t count = length / static_cast<uint64_t>(blocksize);
    uint64_t limit = kMaxSize32 / static_cast<uint64_t>(blocksize); // capacity is 32-bit
    if (limit > INT_MAX)
        limit = INT_MAX;
    if (count > limit)
        count = limit;
    count &= ~static_cast<uint64_t>(3);
    mBlockSize = blocksize;
    mBlockCount = static_cast<int>(count);
    mCapacity = static_cast<unsigned int>(count * static_cast<uint64_t>(blocksize));
    // Whole 32-bit words: the run search reads a word at a time.
    size_t bytes = static_cast<size_t>((count + 31) / 32) * 4;
    mBitmap = static_cast<uint8_t *>(process->calloc(bytes, KWAV_SOURCE, 246));
    if (!mBitmap)
    {
        mBlockCount = 0;
        mCapacity = 0;
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    mBlockBase = memory;
    mCurrentAllocated = mMaxAllocated = 0;
    mHint = 0;
    mBlockMode = true;
    mAllocCallback = nullptr;
    mReallocCallback = nullptr;
    mFreeCallback = nullptr;
    updateWays();
    KWAV_RESULT result = KWAV_OS_CriticalSection_Create(&mCrit, 0);
    mCritInPool = (result == KWAV_OK);
    if (result != KWAV_OK)
        mCrit = nullptr;
    return result;
}

void MemPool::close()
{
    if (mBlockMode && mBitmap)
        Memory_GetPool()->free(mBitmap, KWAV_SOURCE, 292);
    mBitmap = nullptr;
    mBlockBase = nullptr;
    mCapacity = 0;
    mBlockCount = 0;
    mCurrentAllocated = 0;
    mAllocator = nullptr;
    mAllocCallback = defaultAlloc;
    mReallocCallback = defaultRealloc;
    mFreeCallback = defaultFree;
    mBlockMode = false;
    updateWays();
    if (mCrit)
    {
        KWAV_OS_CriticalSection_Free(mCrit, mCritInPool ? 0 : 1);
        mCrit = nullptr;
        mCritInPool = false;
    }
}

void *MemPool::getBlockAddress(const void *record) const
{
    if (!record || !mBlockBase)
        return nullptr;
    const MemBlockRecord *rec = static_cast<const MemBlockRecord *>(record);
    return static_cast<char *>(mBlockBase) + static_cast<size_t>(rec->firstBlock) * mBlockSize;
}

bool MemPool::isBlockInUse(int block) const { return (mBitmap[block >> 3] >> (block & 7)) & 1; }

int MemPool::findFreeRun(int start, int end, int count) const
{
    int run = 0;
    int i = start < 0 ? 0 : start;
    while (run < count && i < end && i < mBlockCount)
    {
        if ((i & 31) == 0 && bitmapWord(mBitmap, i) == 0xFFFFFFFFu)
        {
            run = 0;
            i += 32;
            continue;
        }
        if (isBlockInUse(i))
            run = 0;
        else
            ++run;
        ++i;
    }
    return run == count ? i - count : -1;
}

void MemPool::setBlockBit(int block, bool inuse)
{
    uint8_t bit = static_cast<uint8_t>(1u << (block & 7));
    if (inuse)
        mBitmap[block >> 3] |= bit;
    else
        mBitmap[block >> 3] &= static_cast<uint8_t>(~bit);
}

void MemPool::markRun(int first, bool inuse, int count)
{
    int block = first;
    int end = first + count;
    // Bit by bit up to a byte boundary, whole bytes, then the rest.
    for (; block < end && (block & 7); ++block)
        setBlockBit(block, inuse);
    if (end - block >= 8)
    {
        int bytes = (end - block) >> 3;
        memset(mBitmap + (block >> 3), inuse ? 0xFF : 0x00, static_cast<size_t>(bytes));
        block += bytes * 8;
    }
    for (; block < end; ++block)
        setBlockBit(block, inuse);

    if (inuse)
    {
        if (first == mHint)
        {
            int next = end;
            while (next < mBlockCount && isBlockInUse(next))
                ++next;
            mHint = next < mBlockCount ? next : mBlockCount;
        }
    }
    else if (first < mHint)
        mHint = first;
}

// ---- Global front ends --------------------------------------------------

MemPool *Memory_GetPool()
{
    Global *g = globals();
    return g->mMemPool;
}

unsigned int Memory_HeldBytes(const void *ptr, unsigned int fallback)
{
    return Memory_GetPool()->heldBytes(ptr, fallback);
}

void *Memory_Alloc(size_t size, const char *file, int line, unsigned int memtype)
{
    return Memory_GetPool()->alloc(size, file, line, memtype, false);
}

void *Memory_Calloc(size_t size, const char *file, int line, unsigned int memtype)
{
    return Memory_GetPool()->alloc(size, file, line, memtype, true);
}

void *Memory_ReAlloc(void *ptr, size_t size, const char *file, int line, unsigned int memtype)
{
    return Memory_GetPool()->realloc(ptr, size, file, line, memtype);
}

void Memory_Free(void *ptr, const char *file, int line) { Memory_GetPool()->free(ptr, file, line); }

bool Memory_ArraySize(uint64_t count, uint64_t size, unsigned int *bytes)
{
    unsigned __int128 total = static_cast<unsigned __int128>(count) * size;
    bool fits = total <= kMaxSize32;
    if (bytes)
        *bytes = fits ? static_cast<unsigned int>(total) : 0;
    return fits;
}

void Memory_SetDebugLevel(Global *g, unsigned int level)
{
    KWAV_OS_CRITICALSECTION *crit = nullptr;
    bool locked = KWAV_OS_CriticalSection_Create(&crit, 1) == KWAV_OK && crit;
    if (locked)
        OsLock::enter(crit);
    __atomic_store_n(&g->mDebugLevel, level, __ATOMIC_RELAXED);
    if (level & KWAV_LOG_MEMORY)
        __atomic_fetch_or(&gGeneralWanted, kGeneralMemoryLog, __ATOMIC_RELEASE);
    else
        __atomic_fetch_and(&gGeneralWanted, ~kGeneralMemoryLog, __ATOMIC_RELEASE);
    if (locked)
        OsLock::leave(crit);
}

// ---- MemSingleton -----------------------------------------------------------

void *MemSingleton::alloc(size_t size, const char *file, int line)
{
    if (mUsers == 0)
    {
        if (!mBuffer)
        {
            mBuffer = Memory_Alloc(size, file, line);
            if (!mBuffer)
                return nullptr; // a failed first user is not counted
            mSize = size;
            KWAV_LOG_AT(kMemoryLogFlags, KWAV_SOURCE, 63, "MemSingleton::alloc",
                        "Allocated a singleton memory buffer %d bytes\n", static_cast<int>(size));
        }
    }
    else if (size > mSize)
    {
        // The buffer is shared and cannot grow under its other users.
        KWAV_LOG_AT(kFailLogFlags, KWAV_SOURCE, __LINE__, "MemSingleton::alloc",
                    "buffer of %d bytes is smaller than the %d bytes wanted\n", static_cast<int>(mSize),
                    static_cast<int>(size));
        return nullptr;
    }
    ++mUsers;
    return mBuffer;
}

void MemSingleton::free(const char *file, int line)
{
    if (mUsers > 0)
        --mUsers;
    if (mUsers == 0 && mBuffer)
    {
        Memory_Free(mBuffer, file, line);
        mBuffer = nullptr;
        mSize = 0;
        KWAV_LOG_AT(kMemoryLogFlags, KWAV_SOURCE, 82, "MemSingleton::free", "Freed singleton memory buffer\n");
    }
}

// ---- MemoryTracker -----------------------------------------------------------

static_assert(sizeof(KWAV_MEMORY_USAGE_DETAILS) == KWAV_MEMORY_USAGE_COUNTERS * sizeof(unsigned int),
              "the details record is the 48 counters");

void MemoryTracker::clear()
{
    memset(mCounters, 0, sizeof(mCounters));
    mTotal = 0;
}

void MemoryTracker::add(bool eventtype, unsigned int type, unsigned int bytes)
{
    unsigned int highest = eventtype ? 0x2000000u : 0x200000u;
    if (type == 0 || (type & (type - 1)) || type > highest)
        return;
    int counter = __builtin_ctz(type) + (eventtype ? 22 : 0);
    mCounters[counter] += bytes;
    mTotal += bytes;
}

unsigned int MemoryTracker::getMemUsedFromBits(unsigned int memorybits, unsigned int eventmemorybits) const
{
    unsigned int sum = 0;
    for (int n = 0; n < 22; ++n)
    {
        if (memorybits & (1u << n))
            sum += mCounters[n];
    }
    for (int n = 0; n < 25; ++n)
    {
        if (eventmemorybits & (1u << n))
            sum += mCounters[22 + n];
    }
    return sum;
}

void MemoryTracker::getDetails(KWAV_MEMORY_USAGE_DETAILS *details) const
{
    if (details)
        memcpy(details, mCounters, sizeof(*details));
}

} // namespace KWAV
