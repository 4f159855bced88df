// kwalloc: boundary-tag allocator over one caller block.
//
// Layout of the block: the space record (bins and maps), then the chunks,
// then the top (the not yet carved rest), then a 16-byte fence. A chunk
// starts with the size of the chunk before it (valid only while that one is
// free) and its own head word (size and flag bits); the caller's bytes start
// 16 bytes in and run up to 8 bytes into the next chunk, whose first word is
// only needed while this chunk is free. So a used chunk costs 8 bytes.
//
// Free chunks are merged with free neighbours at once, so two free chunks
// are never adjacent and a chunk before the top is always in use. Chunks
// below 1024 bytes sit in exact-size lists (one per 16 bytes), larger ones
// in lists of a quarter power of two each; one bit per list says it is not
// empty, so a request finds its list in a few instructions.
//
// Chunks of up to 512 bytes are not merged at once when freed: they wait,
// still marked in use, in one cache list per size, and the next request of
// that size takes one back in a few instructions. The caches are merged into
// the free lists before a request the lists cannot serve otherwise, before
// every large request, and on kwallocConsolidate; so a free block never
// stays fragmented by them.
#include "kwalloc.h"

#include <string.h>

namespace KWAV
{

namespace
{

const size_t   kAlign      = 16;
const size_t   kMinChunk   = 32;
const size_t   kOverhead   = 8;
const size_t   kCInUse     = 1;  // this chunk is in use
const size_t   kPInUse     = 2;  // the chunk before is in use
const size_t   kUserFlag   = 4;  // the owner's bit
const size_t   kCached     = 8;  // freed, waiting in a cache list (still marked in use)
const size_t   kSizeMask   = ~static_cast<size_t>(15);
const int      kSmallBins  = 64; // chunk sizes 0..1008 by 16
const size_t   kSmallLimit = kSmallBins * 16;
const int      kLargeBins  = 22 * 4; // 2^10 .. 2^32, four lists per power of two
const int      kCacheLists = 33;     // chunk sizes up to 512 by 16
const size_t   kCacheLimit = (kCacheLists - 1) * 16;
const size_t   kMaxSpace   = static_cast<size_t>(0xFFFFFF00u);
const size_t   kMaxRequest = kMaxSpace;
const uint32_t kMagic      = 0x6B77616Cu;

struct Chunk
{
    size_t prevFoot;
    size_t head;
    Chunk *fd; // list links, only while free
    Chunk *bk;
};

// A list head: only the two links. bin() turns it into a fake chunk whose
// fd and bk lie on these, so list code needs no special case.
struct Bin
{
    Chunk *fd;
    Chunk *bk;
};

} // namespace

struct KwallocSpace
{
    uint32_t magic;
    uint32_t pad;
    char    *base;  // first chunk
    char    *end;   // the fence
    Chunk   *top;
    uint64_t smallMap;
    uint64_t largeMap[2];
    Chunk   *cache[kCacheLists]; // freed small chunks, merged later
    size_t   cachedChunks;
    Bin      smallBins[kSmallBins];
    Bin      largeBins[kLargeBins];
};

namespace
{

inline size_t chunkSize(const Chunk *c) { return c->head & kSizeMask; }
inline Chunk *chunkAt(void *p, size_t offset) { return reinterpret_cast<Chunk *>(static_cast<char *>(p) + offset); }
inline Chunk *memToChunk(const void *mem)
{
    return reinterpret_cast<Chunk *>(const_cast<char *>(static_cast<const char *>(mem)) - 16);
}
inline void *chunkToMem(Chunk *c) { return reinterpret_cast<char *>(c) + 16; }

inline Chunk *bin(Bin *b) { return reinterpret_cast<Chunk *>(reinterpret_cast<char *>(b) - offsetof(Chunk, fd)); }

inline size_t requestSize(size_t size)
{
    size_t s = (size + kOverhead + kAlign - 1) & ~(kAlign - 1);
    return s < kMinChunk ? kMinChunk : s;
}

inline int largeIndex(size_t size)
{
    int p = 63 - __builtin_clzll(static_cast<unsigned long long>(size));
    int index = (p - 10) * 4 + static_cast<int>((size >> (p - 2)) & 3);
    return index < kLargeBins ? index : kLargeBins - 1;
}

void insertChunk(KwallocSpace *s, Chunk *c, size_t size)
{
    Chunk *head;
    if (size < kSmallLimit)
    {
        int index = static_cast<int>(size >> 4);
        head = bin(&s->smallBins[index]);
        s->smallMap |= 1ull << index;
    }
    else
    {
        int index = largeIndex(size);
        head = bin(&s->largeBins[index]);
        s->largeMap[index >> 6] |= 1ull << (index & 63);
    }
    Chunk *first = head->fd;
    c->fd = first;
    c->bk = head;
    first->bk = c;
    head->fd = c;
}

void unlinkChunk(KwallocSpace *s, Chunk *c)
{
    Chunk *fd = c->fd;
    Chunk *bk = c->bk;
    fd->bk = bk;
    bk->fd = fd;
    if (fd == bk) // the list is empty now: both are its head
    {
        size_t size = chunkSize(c);
        if (size < kSmallLimit)
            s->smallMap &= ~(1ull << (size >> 4));
        else
        {
            int index = largeIndex(size);
            s->largeMap[index >> 6] &= ~(1ull << (index & 63));
        }
    }
}

// Marks a free chunk used with size bytes, giving back a remainder worth a
// chunk to the lists.
void *useChunk(KwallocSpace *s, Chunk *c, size_t size)
{
    size_t have = chunkSize(c);
    size_t rest = have - size;
    if (rest >= kMinChunk)
    {
        c->head = size | kCInUse | kPInUse;
        Chunk *r = chunkAt(c, size);
        r->head = rest | kPInUse;
        chunkAt(r, rest)->prevFoot = rest;
        insertChunk(s, r, rest);
    }
    else
    {
        c->head = have | kCInUse | kPInUse;
        chunkAt(c, have)->head |= kPInUse;
    }
    return chunkToMem(c);
}

// The smallest chunk of the list that holds size bytes, or null.
Chunk *bestInList(Bin *b, size_t size)
{
    Chunk *head = bin(b);
    Chunk *best = nullptr;
    for (Chunk *c = head->fd; c != head; c = c->fd)
    {
        size_t cs = chunkSize(c);
        if (cs >= size && (!best || cs < chunkSize(best)))
        {
            best = c;
            if (cs == size)
                break;
        }
    }
    return best;
}

// The first non-empty large list at or above index, or -1.
int nextLargeList(const KwallocSpace *s, int index)
{
    for (int word = index >> 6; word < 2; ++word)
    {
        uint64_t bits = s->largeMap[word];
        if (word == (index >> 6))
            bits &= ~0ull << (index & 63);
        if (bits)
            return word * 64 + __builtin_ctzll(bits);
    }
    return -1;
}

Chunk *findLarge(KwallocSpace *s, size_t size)
{
    int index = size < kSmallLimit ? 0 : largeIndex(size);
    int list = nextLargeList(s, index);
    if (list < 0)
        return nullptr;
    if (list == index)
    {
        Chunk *c = bestInList(&s->largeBins[list], size);
        if (c)
            return c;
        list = index + 1 < kLargeBins ? nextLargeList(s, index + 1) : -1;
        if (list < 0)
            return nullptr;
    }
    // Every chunk of a higher list is large enough.
    return bestInList(&s->largeBins[list], size);
}

bool isLiveChunk(const KwallocSpace *s, const void *mem)
{
    if (!s || !mem || (reinterpret_cast<uintptr_t>(mem) & (kAlign - 1)))
        return false;
    const char *p = static_cast<const char *>(mem);
    if (p < s->base + 16 || p >= reinterpret_cast<const char *>(s->top) + 16)
        return false;
    const Chunk *c = memToChunk(mem);
    size_t size = chunkSize(c);
    if ((c->head & (kCInUse | kCached)) != kCInUse || size < kMinChunk)
        return false;
    const char *next = reinterpret_cast<const char *>(c) + size;
    return next <= reinterpret_cast<const char *>(s->top) && (reinterpret_cast<const Chunk *>(next)->head & kPInUse);
}

// Gives a used chunk back: merges it with free neighbours and the top.
void releaseChunk(KwallocSpace *s, Chunk *c)
{
    size_t size = chunkSize(c);
    Chunk *next = chunkAt(c, size);
    if (!(c->head & kPInUse))
    {
        size_t prevSize = c->prevFoot;
        Chunk *prev = reinterpret_cast<Chunk *>(reinterpret_cast<char *>(c) - prevSize);
        unlinkChunk(s, prev);
        c = prev;
        size += prevSize;
    }
    if (next == s->top)
    {
        size += chunkSize(next);
        c->head = size | kPInUse;
        s->top = c;
        return;
    }
    if (!(next->head & kCInUse))
    {
        size += chunkSize(next);
        unlinkChunk(s, next);
    }
    else
        next->head &= ~kPInUse;
    c->head = size | kPInUse;
    chunkAt(c, size)->prevFoot = size;
    insertChunk(s, c, size);
}

// Merges every cached chunk into the free lists (or the top).
void consolidate(KwallocSpace *s)
{
    if (!s->cachedChunks)
        return;
    for (int i = 0; i < kCacheLists; ++i)
    {
        Chunk *c = s->cache[i];
        s->cache[i] = nullptr;
        while (c)
        {
            Chunk *next = c->fd;
            c->head &= ~(kCached | kUserFlag);
            releaseChunk(s, c);
            c = next;
        }
    }
    s->cachedChunks = 0;
}

// Cuts a used chunk down to size, giving back the rest.
void shrinkChunk(KwallocSpace *s, Chunk *c, size_t size)
{
    size_t have = chunkSize(c);
    if (have - size < kMinChunk)
        return;
    c->head = size | (c->head & ~kSizeMask);
    Chunk *r = chunkAt(c, size);
    r->head = (have - size) | kCInUse | kPInUse;
    releaseChunk(s, r);
}

} // namespace

KwallocSpace *kwallocCreate(void *base, size_t length, KwallocParams *params)
{
    if (params)
    {
        params->initialised = 1;
        params->alignment = kAlign;
        params->minChunk = kMinChunk;
        params->chunkOverhead = kOverhead;
    }
    if (!base)
        return nullptr;
    if (length > kMaxSpace)
        length = kMaxSpace;
    uintptr_t start = reinterpret_cast<uintptr_t>(base);
    uintptr_t limit = start + length;
    if (limit < start)
        return nullptr;
    uintptr_t spaceAt = (start + kAlign - 1) & ~(uintptr_t)(kAlign - 1);
    uintptr_t first = (spaceAt + sizeof(KwallocSpace) + kAlign - 1) & ~(uintptr_t)(kAlign - 1);
    if (limit < 16 || first + kMinChunk + 16 > (limit & ~(uintptr_t)(kAlign - 1)))
        return nullptr;
    uintptr_t fence = (limit & ~(uintptr_t)(kAlign - 1)) - 16;

    KwallocSpace *s = reinterpret_cast<KwallocSpace *>(spaceAt);
    memset(s, 0, sizeof(*s));
    s->magic = kMagic;
    for (int i = 0; i < kSmallBins; ++i)
        s->smallBins[i].fd = s->smallBins[i].bk = bin(&s->smallBins[i]);
    for (int i = 0; i < kLargeBins; ++i)
        s->largeBins[i].fd = s->largeBins[i].bk = bin(&s->largeBins[i]);
    s->base = reinterpret_cast<char *>(first);
    s->end = reinterpret_cast<char *>(fence);
    s->top = reinterpret_cast<Chunk *>(first);
    s->top->prevFoot = 0;
    s->top->head = (fence - first) | kPInUse;
    Chunk *f = reinterpret_cast<Chunk *>(fence);
    f->prevFoot = 0;
    f->head = kCInUse;
    return s;
}

namespace
{

// A chunk of exactly need bytes or more from the lists or the top; null
// when none is there.
Chunk *takeChunk(KwallocSpace *s, size_t need)
{
    Chunk *c = nullptr;
    if (need < kSmallLimit)
    {
        size_t index = need >> 4;
        uint64_t bits = s->smallMap >> index;
        if (bits)
            c = bin(&s->smallBins[index + __builtin_ctzll(bits)])->fd;
    }
    if (!c && (s->largeMap[0] | s->largeMap[1]))
        c = findLarge(s, need);
    if (c)
    {
        unlinkChunk(s, c);
        useChunk(s, c, need);
        return c;
    }
    Chunk *top = s->top;
    size_t topSize = chunkSize(top);
    if (topSize < need + kMinChunk)
        return nullptr;
    top->head = need | kCInUse | kPInUse;
    Chunk *rest = chunkAt(top, need);
    rest->head = (topSize - need) | kPInUse;
    s->top = rest;
    return top;
}

} // namespace

KwallocResult kwallocMallocSized(KwallocSpace *s, size_t size, bool flag)
{
    if (!s || size > kMaxRequest)
        return {nullptr, 0};
    size_t need = requestSize(size);
    Chunk *c = nullptr;
    if (need <= kCacheLimit)
    {
        Chunk **list = &s->cache[need >> 4];
        c = *list;
        if (c)
        {
            *list = c->fd;
            --s->cachedChunks;
            c->head &= ~kCached;
        }
    }
    else
        consolidate(s); // large requests see every free byte merged
    if (!c)
    {
        c = takeChunk(s, need);
        if (!c && s->cachedChunks)
        {
            consolidate(s);
            c = takeChunk(s, need);
        }
        if (!c)
            return {nullptr, 0};
    }
    if (flag)
        c->head |= kUserFlag;
    return {chunkToMem(c), chunkSize(c) - kOverhead};
}

void *kwallocMallocEx(KwallocSpace *s, size_t size, bool flag, size_t *usable)
{
    KwallocResult got = kwallocMallocSized(s, size, flag);
    if (usable && got.ptr)
        *usable = got.usable;
    return got.ptr;
}

void *kwallocMalloc(KwallocSpace *s, size_t size) { return kwallocMallocEx(s, size, false, nullptr); }

bool kwallocInfo(const KwallocSpace *s, const void *ptr, size_t *usable, bool *flag)
{
    if (!isLiveChunk(s, ptr))
        return false;
    const Chunk *c = memToChunk(ptr);
    *usable = chunkSize(c) - kOverhead;
    *flag = (c->head & kUserFlag) != 0;
    return true;
}

uint64_t kwallocFreeEx(KwallocSpace *s, void *ptr)
{
    if (!isLiveChunk(s, ptr))
        return 0;
    Chunk *c = memToChunk(ptr);
    size_t size = chunkSize(c);
    uint64_t told = (size - kOverhead) | ((c->head & kUserFlag) ? KWALLOC_FLAGGED : 0);
    c->head &= ~kUserFlag;
    if (size <= kCacheLimit)
    {
        Chunk **list = &s->cache[size >> 4];
        c->head |= kCached;
        c->fd = *list;
        *list = c;
        ++s->cachedChunks;
        return told;
    }
    releaseChunk(s, c);
    return told;
}

void kwallocConsolidate(KwallocSpace *s)
{
    if (s)
        consolidate(s);
}

void kwallocFree(KwallocSpace *s, void *ptr) { kwallocFreeEx(s, ptr); }

void *kwallocRealloc(KwallocSpace *s, void *ptr, size_t size)
{
    if (!ptr)
        return kwallocMalloc(s, size);
    if (!isLiveChunk(s, ptr) || size > kMaxRequest)
        return nullptr;
    Chunk *c = memToChunk(ptr);
    size_t need = requestSize(size);
    size_t have = chunkSize(c);
    if (need <= have)
    {
        shrinkChunk(s, c, need);
        return ptr;
    }
    Chunk *next = chunkAt(c, have);
    if (next == s->top)
    {
        size_t total = have + chunkSize(next);
        if (total >= need + kMinChunk)
        {
            c->head = need | (c->head & ~kSizeMask);
            Chunk *rest = chunkAt(c, need);
            rest->head = (total - need) | kPInUse;
            s->top = rest;
            return ptr;
        }
    }
    else if (!(next->head & kCInUse) && have + chunkSize(next) >= need)
    {
        size_t total = have + chunkSize(next);
        unlinkChunk(s, next);
        c->head = total | (c->head & ~kSizeMask);
        chunkAt(c, total)->head |= kPInUse;
        shrinkChunk(s, c, need);
        return ptr;
    }
    void *moved = kwallocMalloc(s, size);
    if (!moved)
        return nullptr;
    memcpy(moved, ptr, have - kOverhead);
    memToChunk(moved)->head |= c->head & kUserFlag;
    kwallocFree(s, ptr);
    return moved;
}

size_t kwallocUsableSize(const void *ptr)
{
    if (!ptr)
        return 0;
    return chunkSize(memToChunk(ptr)) - kOverhead;
}

void kwallocSetUserFlag(void *ptr, bool flag)
{
    if (!ptr)
        return;
    Chunk *c = memToChunk(ptr);
    if (flag)
        c->head |= kUserFlag;
    else
        c->head &= ~kUserFlag;
}

bool kwallocGetUserFlag(const void *ptr) { return ptr && (memToChunk(ptr)->head & kUserFlag); }

bool kwallocOwns(const KwallocSpace *s, const void *ptr)
{
    if (!s || !ptr)
        return false;
    const char *p = static_cast<const char *>(ptr);
    return p >= s->base + 16 && p < reinterpret_cast<const char *>(s->top) + 16;
}

namespace
{

bool checkList(const KwallocSpace *s, const Bin *b, size_t lo, size_t hi, size_t *count)
{
    const Chunk *head = bin(const_cast<Bin *>(b));
    const Chunk *prev = head;
    size_t guard = 0;
    for (const Chunk *c = head->fd; c != head; c = c->fd)
    {
        if (c->bk != prev || ++guard > (1u << 28))
            return false;
        const char *p = reinterpret_cast<const char *>(c);
        size_t size = chunkSize(c);
        if (p < s->base || p >= reinterpret_cast<const char *>(s->top) || (c->head & kCInUse) || size < lo || size >= hi)
            return false;
        prev = c;
        ++*count;
    }
    return head->bk == prev;
}

} // namespace

bool kwallocCheck(const KwallocSpace *s, KwallocStats *stats)
{
    KwallocStats st = {};
    if (!s || s->magic != kMagic)
        return false;
    st.capacity = static_cast<size_t>(s->end - s->base);
    const char *p = s->base;
    const char *top = reinterpret_cast<const char *>(s->top);
    bool prevInUse = true;
    size_t walkedFree = 0;
    while (p < top)
    {
        const Chunk *c = reinterpret_cast<const Chunk *>(p);
        size_t size = chunkSize(c);
        if (size < kMinChunk || p + size > top || ((c->head & kPInUse) != 0) != prevInUse)
            return false;
        bool inUse = (c->head & kCInUse) != 0;
        if (!inUse)
        {
            if (!prevInUse)
                return false; // two free neighbours were not merged
            if (reinterpret_cast<const Chunk *>(p + size)->prevFoot != size)
                return false;
            ++walkedFree;
            st.freeBytes += size;
            if (size > st.largestFree)
                st.largestFree = size;
        }
        else if (c->head & kCached)
        {
            ++st.cachedChunks;
            st.freeBytes += size;
        }
        else
        {
            ++st.usedChunks;
            st.used += size;
        }
        prevInUse = inUse;
        p += size;
    }
    if (p != top || !prevInUse || !(s->top->head & kPInUse))
        return false;
    size_t topSize = chunkSize(s->top);
    if (top + topSize != s->end || topSize < kMinChunk)
        return false;
    st.freeBytes += topSize;
    if (topSize > st.largestFree)
        st.largestFree = topSize;

    size_t listed = 0;
    for (int i = 0; i < kSmallBins; ++i)
    {
        size_t before = listed;
        if (!checkList(s, &s->smallBins[i], static_cast<size_t>(i) * 16, static_cast<size_t>(i) * 16 + 1, &listed))
            return false;
        if ((listed != before) != ((s->smallMap >> i) & 1))
            return false;
    }
    for (int i = 0; i < kLargeBins; ++i)
    {
        size_t before = listed;
        if (!checkList(s, &s->largeBins[i], kSmallLimit, ~static_cast<size_t>(0), &listed))
            return false;
        bool mapped = (s->largeMap[i >> 6] >> (i & 63)) & 1;
        if ((listed != before) != mapped)
            return false;
    }
    if (listed != walkedFree)
        return false;
    size_t cached = 0;
    for (int i = 0; i < kCacheLists; ++i)
    {
        for (const Chunk *c = s->cache[i]; c; c = c->fd)
        {
            if (chunkSize(c) != static_cast<size_t>(i) * 16 || !(c->head & kCached) || ++cached > st.cachedChunks)
                return false;
        }
    }
    if (cached != st.cachedChunks || cached != s->cachedChunks)
        return false;
    st.freeChunks = walkedFree;
    if (stats)
        *stats = st;
    return true;
}

} // namespace KWAV
