/* Event-data memory pools.
 *
 * Loaded project data and event instances do not take their memory from the
 * memory pool one object at a time: a pool takes one block up front and hands
 * out pieces of it, and gives the block back as a whole when it is destroyed.
 * Every creator of event data takes an optional pool; without one the memory
 * comes from the memory pool. */
#ifndef KWAV_SIMPLEMEMPOOL_H
#define KWAV_SIMPLEMEMPOOL_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

/* Object kinds of event data, used as type ids by the typed pool. */
enum EventDataType
{
    EVENTDATA_NONE            = 0,
    EVENTDATA_BYTES           = 1,
    EVENTDATA_PROJECT         = 2,
    EVENTDATA_EVENT           = 3,
    EVENTDATA_ENVELOPE_POINT_REF = 4,
    EVENTDATA_SOUND           = 5,
    EVENTDATA_SOUNDDEF        = 6,
    EVENTDATA_LAYER           = 7,
    EVENTDATA_ENVELOPE        = 8,
    EVENTDATA_ENVELOPEDEF     = 9,
    EVENTDATA_PARAMETER       = 10,
    EVENTDATA_PARAMETERDEF    = 11,
    EVENTDATA_PARENTDATA      = 12,
    EVENTDATA_INSTANCEDATA    = 13,
    EVENTDATA_IMPL_COMPLEX    = 14,
    EVENTDATA_IMPL_SIMPLE     = 15,
    EVENTDATA_GUID            = 16,
    EVENTDATA_TYPE_COUNT      = 17
};

class EventMemPool
{
public:
    virtual void *alloc(unsigned int size, unsigned int type, const char *file, int line) = 0;
    virtual void *allocArray(unsigned int elementSize, unsigned int count, unsigned int type,
                             const char *file, int line) = 0;
    virtual void free(void *ptr, const char *file, int line) = 0;
    /* Gives the pool's memory back and frees the pool object itself. */
    virtual void destroy() = 0;
    virtual bool supportsTypeImpl(unsigned int type) = 0;

    /* False without a pool: tells a creator whether a piece it allocated
     * belongs to a pool (and must then not be freed by itself). */
    static bool supportsType(EventMemPool *pool, unsigned int type);

protected:
    ~EventMemPool() {}
};

/* Bump allocator over one block. Pieces are rounded up to the granularity N;
 * the pool for objects uses 8 so that every piece is aligned for 64-bit
 * pointers and doubles. */
template <unsigned int N> class SimpleMemPoolT : public EventMemPool
{
public:
    SimpleMemPoolT() : mSize(0), mBlock(nullptr), mNext(nullptr) {}

    bool init(unsigned int size, void *block);
    static uint64_t roundUpSize(uint64_t bytes) { return (bytes + (N - 1)) / N * N; }
    void *alloc(unsigned int size, unsigned int type, const char *file, int line) override;
    void *allocArray(unsigned int elementSize, unsigned int count, unsigned int type,
                     const char *file, int line) override;
    void free(void *ptr, const char *file, int line) override;
    void close();
    void destroy() override;
    bool contains(const void *ptr) const;
    bool supportsTypeImpl(unsigned int) override { return true; }

    unsigned int getSize() const { return mSize; }
    const void *getBlock() const { return mBlock; }
    unsigned int getUsed() const { return (unsigned int)((char *)mNext - (char *)mBlock); }

protected:
    ~SimpleMemPoolT() {}
    /* Drops the block without freeing it (its owner frees it). */
    void forgetBlock() { mBlock = nullptr; mNext = nullptr; }

private:
    unsigned int mSize;
    void *mBlock;
    void *mNext;
};

/* Granularity of the bump pools of instances, instance pools and projects;
 * every instance budget is computed with the same rounding. */
static const unsigned int EVENT_POOL_ALIGNMENT = 8;

class SimpleMemPool : public SimpleMemPoolT<EVENT_POOL_ALIGNMENT>
{
public:
    /* A new pool from the memory pool: the pool object and a block of the
     * given size behind it, in one allocation. */
    static KWAV_RESULT create(unsigned int size, SimpleMemPool **pool);
    /* Frees the one allocation of a pool made by create (a pool whose block
     * was given or allocated apart frees both). */
    void destroy() override;
    /* Whether the block lies behind the pool object, in its allocation. */
    bool holdsBlockInline() const;
};

/* One entry of a loader's object count table: the limit read from the file
 * and the number handed out so far. */
struct TypedPoolCount
{
    uint32_t maximum;
    uint32_t used;
};

class TypedMemPool : public EventMemPool
{
public:
    TypedMemPool() : mCounts(nullptr) {}

    static KWAV_RESULT create(TypedMemPool **pool);
    /* The table (EVENTDATA_TYPE_COUNT entries) is the loader's; it must stay
     * valid until endAllocation. */
    KWAV_RESULT init(TypedPoolCount *counts);
    void endAllocation() { mCounts = nullptr; }
    void *alloc(unsigned int size, unsigned int type, const char *file, int line) override;
    void *allocArray(unsigned int elementSize, unsigned int count, unsigned int type,
                     const char *file, int line) override;
    void free(void *ptr, const char *file, int line) override;
    void destroy() override;
    bool supportsTypeImpl(unsigned int type) override;

    static int sizeOfType(unsigned int type);
    bool wouldExceed(unsigned int type, unsigned int count) const;
    void addCount(unsigned int type, unsigned int count) { mCounts[type].used += count; }

private:
    class ObjectPool : public SimpleMemPoolT<EVENT_POOL_ALIGNMENT> {};
    class BytePool : public SimpleMemPoolT<1> {};
    ObjectPool mObjects;
    BytePool mBytes;
    TypedPoolCount *mCounts;
};

/* Front ends used by every creator of event data. */
void *poolAlloc(EventMemPool *pool, unsigned int size, const char *file, int line);
void *poolAllocZeroed(EventMemPool *pool, unsigned int size, const char *file, int line);
void *poolCalloc(EventMemPool *pool, unsigned int size, const char *file, int line);
void poolFree(EventMemPool *pool, void *ptr, const char *file, int line);

/* Typed allocation: from the pool under the type id, else from the memory
 * pool; the caller constructs the object in place. */
void *poolAllocTyped(EventMemPool *pool, unsigned int size, unsigned int type, const char *file, int line);

} // namespace KWAV

#endif
