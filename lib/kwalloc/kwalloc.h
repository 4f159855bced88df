/* kwalloc: a small general-purpose allocator over one caller-supplied block.
 *
 * It never asks the system for memory and never hands out a byte outside the
 * block it was created over. Free chunks are coalesced with their neighbours
 * (boundary tags); small sizes are served from exact-size free lists found
 * through a bitmap, larger ones from size-range lists, and the rest of the
 * block (the top) is carved last. Freed chunks of up to 512 bytes first wait
 * in per-size caches for the next request of their size and are merged
 * when a request needs them merged. Results are 16-byte aligned.
 *
 * Not thread-safe: the memory pool serialises every call under its lock. */
#ifndef KWALLOC_H
#define KWALLOC_H

#include <stddef.h>
#include <stdint.h>

namespace KWAV
{

/* The allocator's parameter block (the process keeps one in its Global
 * block): fixed properties of every space, filled by the first create. */
struct KwallocParams
{
    uint32_t initialised;
    uint32_t alignment;    /* of every result */
    uint32_t minChunk;     /* smallest chunk, header included */
    uint32_t chunkOverhead;/* bytes a used chunk costs beyond its usable size */
};

struct KwallocSpace; /* opaque; lives at the start of the block */

/* Null when the block is null or too small to hold the space's own header
 * and one chunk. params (may be null) is filled with the fixed properties. */
KwallocSpace *kwallocCreate(void *base, size_t length, KwallocParams *params);

/* Null when no free run is large enough (size 0 gives a smallest chunk). */
void *kwallocMalloc(KwallocSpace *space, size_t size);
/* Null ptr: malloc. On failure null, and the old block stays as it was. */
void *kwallocRealloc(KwallocSpace *space, void *ptr, size_t size);
/* Null does nothing; a pointer that is not a live block of this space is
 * ignored (no double free). */
void  kwallocFree(KwallocSpace *space, void *ptr);
/* Bytes the caller may use at ptr (at least what was asked for). */
size_t kwallocUsableSize(const void *ptr);

/* The same in one call each, for the pool's hot path: malloc that sets the
 * owner's bit and reports the usable size; the size and bit of a live block
 * (false when ptr is not one); and free that reports them first: 0 (and
 * nothing freed) when ptr is not a live block, else the usable size plus
 * KWALLOC_FLAGGED when the owner's bit was set. One word in a register
 * rather than two through memory: the pool reads it at once. */
#define KWALLOC_FLAGGED (1ull << 63)
void    *kwallocMallocEx(KwallocSpace *space, size_t size, bool flag, size_t *usable);
/* The same malloc with the usable size returned beside the pointer, both in
 * registers (null and 0 on failure). */
struct KwallocResult
{
    void  *ptr;
    size_t usable;
};
KwallocResult kwallocMallocSized(KwallocSpace *space, size_t size, bool flag);
bool     kwallocInfo(const KwallocSpace *space, const void *ptr, size_t *usable, bool *flag);
uint64_t kwallocFreeEx(KwallocSpace *space, void *ptr);

/* One spare bit per block for the owner (the pool keeps the block's memory
 * type class there). */
void kwallocSetUserFlag(void *ptr, bool flag);
bool kwallocGetUserFlag(const void *ptr);

/* Merges the freed small chunks that wait in the caches into the free
 * lists, so that neighbours become one. Requests do this by themselves
 * whenever a cache stands between them and enough memory. */
void kwallocConsolidate(KwallocSpace *space);

/* For tests and diagnostics. */
struct KwallocStats
{
    size_t capacity;     /* bytes under management, headers included */
    size_t used;         /* bytes in used chunks, headers included */
    size_t freeBytes;    /* bytes in free chunks and the top */
    size_t largestFree;  /* the largest single free chunk (top included) */
    size_t usedChunks;
    size_t freeChunks;   /* binned free chunks, the top not counted */
    size_t cachedChunks; /* freed small chunks not merged yet (their bytes count as free) */
};
/* Walks every chunk; false when a header or a list link is inconsistent. */
bool kwallocCheck(const KwallocSpace *space, KwallocStats *stats);
/* True when ptr lies inside the space's managed range. */
bool kwallocOwns(const KwallocSpace *space, const void *ptr);

} // namespace KWAV

#endif
