/* Event-data memory pools; see kwav_simplemempool.h. */
#include "system/kwav_simplemempool.h"
#include "project/kwav_eventprojecti.h"

#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl_complex.h"
#include "impl/kwav_eventimpl_simple.h"
#include "impl/kwav_eventenvelopepoint.h"
#include "impl/kwav_eventenvelope.h"
#include "impl/kwav_eventlayer.h"
#include "impl/kwav_eventparameteri.h"
#include "impl/kwav_eventsound.h"

#include <new>
#include <string.h>

namespace KWAV
{

// Provides the memory that event data is loaded into. A simple pool cuts pieces from one block by
// moving a pointer forward, and gives them back only when the whole block is freed. The typed pool
// holds two such blocks, one for objects and one for bytes, sized in init from a count for each
// type; types without a count come from the heap. The pool functions at the end let callers pass a
// null pool to mean the heap. Memory has to be freed through the same pool it was requested from.
static const char *SOURCE = "kwav_simplemempool";

bool EventMemPool::supportsType(EventMemPool *pool, unsigned int type)
{
    return pool ? pool->supportsTypeImpl(type) : false;
}

// A block passed in becomes the pool's to free in close, unless forgetBlock is called first, as
// SimpleMemPool::destroy does.
template <unsigned int N> bool SimpleMemPoolT<N>::init(unsigned int size, void *block)
{
    mSize = size;
    mBlock = block ? block : evAlloc(size, SOURCE, 348);
    mNext = mBlock;
    return mBlock != nullptr;
}

template <unsigned int N>
void *SimpleMemPoolT<N>::alloc(unsigned int size, unsigned int, const char *file, int line)
{
    // A zero size gives null without a log entry, so null alone does not prove that the pool is
    // full.
    if (size == 0)
        return nullptr;
    uint64_t rounded = roundUpSize(size);
    uint64_t used = mBlock ? (uint64_t)((char *)mNext - (char *)mBlock) : 0;
    // Testing used < mSize first keeps the subtraction from wrapping. In a pool of 100 bytes with
    // 80 used, a rounded size of 20 still fits and 21 does not.
    if (mBlock && used < mSize && rounded <= mSize - used)
    {
        void *piece = mNext;
        mNext = (char *)mNext + rounded;
        return piece;
    }
    evLog(1, SOURCE, 429, "SimpleMemPool::alloc", "alloc %d bytes failed (called from %s (%d))\n",
          (int)rounded, file ? file : "", line);
    return nullptr;
}

template <unsigned int N>
void *SimpleMemPoolT<N>::allocArray(unsigned int elementSize, unsigned int count, unsigned int type,
                                    const char *file, int line)
{
    /* The product is formed in 64 bits: counts come from files, and a wrapped
     * product would hand out a block far smaller than the caller fills. */
    uint64_t bytes = (uint64_t)elementSize * count;
    // For example, 65,537 elements of 65,536 bytes need 4,295,032,832 bytes, which would wrap to
    // 65,536 in 32 bits.
    if (bytes > 0xFFFFFFFFu)
    {
        evLog(1, SOURCE, 429, "SimpleMemPool::alloc", "alloc of %u x %u bytes is too large (called from %s (%d))\n",
              count, elementSize, file ? file : "", line);
        return nullptr;
    }
    return alloc((unsigned int)bytes, type, file, line);
}

template <unsigned int N> bool SimpleMemPoolT<N>::contains(const void *ptr) const
{
    return mBlock && (const char *)ptr >= (const char *)mBlock && (const char *)ptr < (const char *)mBlock + mSize;
}

// A piece inside the block stays where it is until close. Any other pointer is taken for heap
// memory, which is how the typed pool's heap allocations get freed.
template <unsigned int N> void SimpleMemPoolT<N>::free(void *ptr, const char *file, int line)
{
    if (ptr && !contains(ptr))
        evFree(ptr, file, line);
}

// Once mBlock is null, contains matches nothing and free would pass an old piece to evFree, so no
// piece may be freed through the pool after this.
template <unsigned int N> void SimpleMemPoolT<N>::close()
{
    if (mBlock)
        evFree(mBlock, SOURCE, 366);
    mBlock = nullptr;
    mNext = nullptr;
}

template <unsigned int N> void SimpleMemPoolT<N>::destroy()
{
    close();
    evFree(this, SOURCE, 456);
}

// The template bodies live in this source file, so other files can link only against the
// alignments instantiated here. A new one needs its own line.
template class SimpleMemPoolT<EVENT_POOL_ALIGNMENT>;
template class SimpleMemPoolT<1>;

// Places the pool object and its block in a single allocation, with the block right after the
// rounded header. init is given that address, so it allocates nothing and can't fail here.
KWAV_RESULT SimpleMemPool::create(unsigned int size, SimpleMemPool **pool)
{
    if (!pool)
        return KWAV_ERR_BAD_ARGUMENT;
    *pool = nullptr;
    const uint64_t header = roundUpSize(sizeof(SimpleMemPool));
    if ((uint64_t)size + header > 0xFFFFFFFFu)
        return KWAV_ERR_OUT_OF_MEMORY;
    void *memory = evAlloc((unsigned int)(header + size), KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    SimpleMemPool *created = new (memory) SimpleMemPool();
    created->init(size, (char *)memory + header);
    *pool = created;
    return KWAV_OK;
}

bool SimpleMemPool::holdsBlockInline() const
{
    return getBlock() == (const char *)this + roundUpSize(sizeof(SimpleMemPool));
}

void SimpleMemPool::destroy()
{
    if (holdsBlockInline())
    {
        // The block is part of this object's allocation. Without forgetting it, close would free
        // an address in the middle of that allocation.
        forgetBlock();
        evFree(this, SOURCE, 456);
        return;
    }
    SimpleMemPoolT<EVENT_POOL_ALIGNMENT>::destroy();
}

/* Sizes of the kinds of event data, indexed by type id. A kind this library
 * does not hold in pools has size 0: a count for it is skipped, and its
 * objects come from the memory pool. */
static const unsigned int gTypeSizes[EVENTDATA_TYPE_COUNT] = {
    0,                                /* none */
    1,                                /* bytes */
    sizeof(EventProjectI),
    sizeof(EventI),
    sizeof(LookupRef),                /* envelope point reference */
    sizeof(EventSound),
    sizeof(EventSoundDef),
    sizeof(EventLayer),
    sizeof(EventEnvelope),
    sizeof(EventEnvelopeDef),
    sizeof(EventParameterI),
    sizeof(EventParameterDef),
    sizeof(EventParentData),
    sizeof(EventInstanceData),
    sizeof(EventImplComplex),
    sizeof(EventImplSimple),
    sizeof(KWAV_GUID),
};

// Accepts object types only; the none and bytes ids are below EVENTDATA_PROJECT and return -1,
// since bytes have a block of their own.
int TypedMemPool::sizeOfType(unsigned int type)
{
    if (type < EVENTDATA_PROJECT || type >= EVENTDATA_TYPE_COUNT)
    {
        evLog(1, KWAV_HERE, "TypedMemPool::sizeOfType", "invalid type ID: %d\n", (int)type);
        return -1;
    }
    return (int)SimpleMemPoolT<EVENT_POOL_ALIGNMENT>::roundUpSize(gTypeSizes[type]);
}

KWAV_RESULT TypedMemPool::create(TypedMemPool **pool)
{
    if (!pool)
        return KWAV_ERR_BAD_ARGUMENT;
    void *memory = evAlloc(sizeof(TypedMemPool), KWAV_HERE);
    *pool = memory ? new (memory) TypedMemPool() : nullptr;
    return memory ? KWAV_OK : KWAV_ERR_OUT_OF_MEMORY;
}

KWAV_RESULT TypedMemPool::init(TypedPoolCount *counts)
{
    if (!counts)
        return KWAV_ERR_BAD_ARGUMENT;
    // Keeps the caller's array and does not copy it, so the array must outlive the pool's use. It
    // needs EVENTDATA_TYPE_COUNT entries, and init itself changes it by zeroing some maxima.
    mCounts = counts;
    uint64_t objectBytes = 0;
    for (unsigned int type = EVENTDATA_PROJECT; type < EVENTDATA_TYPE_COUNT; type++)
    {
        if (counts[type].maximum == 0)
            continue;
        if (gTypeSizes[type] == 0)
        {
            counts[type].maximum = 0;
            continue;
        }
        // Each object is budgeted at its rounded size, which covers arrays as well. At an
        // alignment of 16, three objects of 20 bytes reserve 96, while one array of three takes
        // 64.
        objectBytes += (uint64_t)sizeOfType(type) * counts[type].maximum;
    }
    /* One block per kind of memory, each addressed with 32-bit sizes. */
    if (objectBytes > 0xFFFFFFFFu)
    {
        mCounts = nullptr;
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    if (objectBytes && !mObjects.init((unsigned int)objectBytes, nullptr))
    {
        mCounts = nullptr;
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    if (counts[EVENTDATA_BYTES].maximum > 0 && !mBytes.init(counts[EVENTDATA_BYTES].maximum, nullptr))
    {
        // Undoes the first block. With mCounts null again, allocArray refuses requests as it does
        // before init.
        mObjects.close();
        mCounts = nullptr;
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    return KWAV_OK;
}

bool TypedMemPool::supportsTypeImpl(unsigned int type)
{
    if (type >= EVENTDATA_TYPE_COUNT)
    {
        evLog(1, KWAV_HERE, "TypedMemPool::supportsTypeImpl", "invalid type ID: %d\n", (int)type);
        return false;
    }
    return mCounts && mCounts[type].maximum > 0;
}

// Adds in 64 bits so the sum can't wrap. With a maximum of 10 and 8 used, 2 more pass and 3 do
// not. Needs mCounts to be set, which allocArray checks first.
bool TypedMemPool::wouldExceed(unsigned int type, unsigned int count) const
{
    return (uint64_t)mCounts[type].used + count > mCounts[type].maximum;
}

void *TypedMemPool::alloc(unsigned int size, unsigned int type, const char *file, int line)
{
    return allocArray(size, 1, type, file, line);
}

void *TypedMemPool::allocArray(unsigned int elementSize, unsigned int count, unsigned int type,
                               const char *file, int line)
{
    if (!mCounts)
    {
        evLog(1, SOURCE, 100, "TypedMemPool::allocArray", "pool uninitialised or allocation ended\n");
        return nullptr;
    }
    // The cast also turns away counts of 2,147,483,648 and above, which become negative.
    if ((int)count <= 0)
    {
        evLog(1, SOURCE, 107, "TypedMemPool::allocArray", "invalid count: %d\n", (int)count);
        return nullptr;
    }
    uint64_t bytes = (uint64_t)elementSize * count;
    if (bytes > 0xFFFFFFFFu)
    {
        evLog(1, KWAV_HERE, "TypedMemPool::allocArray", "allocation of %u x %u bytes is too large\n", count,
              elementSize);
        return nullptr;
    }
    // A type with no budget falls back to the heap. free recognises such a pointer because it lies
    // in neither block.
    if (!supportsTypeImpl(type))
        return evAlloc((unsigned int)bytes, file, line);
    if (wouldExceed(type, count))
    {
        evLog(1, SOURCE, 134, "TypedMemPool::allocArray",
              "allocating %d blocks would exceed limit for type %d (max = %d, current = %d)\n", (int)count,
              (int)type, (int)mCounts[type].maximum, (int)mCounts[type].used);
        return nullptr;
    }
    // free does not lower this count, so the maximum limits all allocations over the pool's life,
    // not those alive at once.
    addCount(type, count);
    if (type == EVENTDATA_BYTES)
        return poolAlloc(&mBytes, (unsigned int)bytes, file, line);
    return poolAlloc(&mObjects, (unsigned int)bytes, file, line);
}

void TypedMemPool::free(void *ptr, const char *, int)
{
    if (mBytes.contains(ptr))
        mBytes.free(ptr, "", 0);
    else
        mObjects.free(ptr, "", 0);
}

// Frees the two blocks and the pool object. Pieces that came from the heap are not tracked here
// and must be freed separately beforehand.
void TypedMemPool::destroy()
{
    mObjects.close();
    mBytes.close();
    evFree(this, SOURCE, 163);
}

void *poolAlloc(EventMemPool *pool, unsigned int size, const char *file, int line)
{
    return pool ? pool->alloc(size, EVENTDATA_NONE, file, line) : evAlloc(size, SOURCE, 386);
}

void *poolAllocZeroed(EventMemPool *pool, unsigned int size, const char *file, int line)
{
    if (!pool)
        return evCalloc(size, SOURCE, 406);
    void *p = poolAlloc(pool, size, file, line);
    if (p)
        memset(p, 0, size);
    return p;
}

// Charges the size to the byte budget, one count per byte, where poolAllocZeroed asks for untyped
// memory. Pool pieces are not cleared by the pool, hence the memset.
void *poolCalloc(EventMemPool *pool, unsigned int size, const char *file, int line)
{
    if (!pool)
        return evCalloc(size, file, line);
    void *p = pool->allocArray(1, size, EVENTDATA_BYTES, file, line);
    if (p)
        memset(p, 0, size);
    return p;
}

void poolFree(EventMemPool *pool, void *ptr, const char *file, int line)
{
    if (pool)
        pool->free(ptr, file, line);
    else
        evFree(ptr, file, line);
}

void *poolAllocTyped(EventMemPool *pool, unsigned int size, unsigned int type, const char *file, int line)
{
    return pool ? pool->alloc(size, type, file, line) : evAlloc(size, file, line);
}

} // namespace KWAV
