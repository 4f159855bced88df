// Open-addressing hash table of entry pointers with linear probing.
#include "kwav_buckethash.h"

#include <string.h>

#include "kwav_memory.h"

// Stores entry pointers in one zeroed array that init sizes once, where a null slot means free and
// also ends a search. insert and find start at the hash modulo the capacity and walk the same way,
// so an entry is found again only while its key's hash and the capacity stay unchanged. The table
// owns the array but never frees the entries.
#define KWAV_SOURCE "kwav_buckethash"

namespace KWAV
{

BucketHash::BucketHash() : mTracked(false), mBuckets(nullptr), mCapacity(0), mCompare(nullptr), mHash(nullptr) {}

BucketHash::~BucketHash() { close(); }

uint64_t BucketHash::capacityFor(uint64_t count)
{
    // Single precision on purpose: 10 gives 14, 7 gives 10, 1000 gives 1428.
    float buckets = static_cast<float>(count) / 0.7f;
    // Integers of 2^64 and above have no bits below bit 32 in a float.
    if (!(buckets < 18446744073709551616.0f))
        return 0;
    return static_cast<uint64_t>(buckets) & 0xFFFFFFFFull;
}

KWAV_RESULT BucketHash::init(uint64_t count, BucketHashCompare compare, BucketHashFunction hash)
{
    if (count == 0)
        return KWAV_OK;
    uint64_t capacity = capacityFor(count);
    unsigned int bytes = 0;
    // A count whose capacity wraps to nothing, or whose array does not fit
    // 32 bits, cannot be served (the count comes from project files).
    if (capacity == 0 || !Memory_ArraySize(capacity, sizeof(void *), &bytes))
        return KWAV_ERR_OUT_OF_MEMORY;
    // Runs only after the size checks, so a refused count leaves an existing table intact, while a
    // failed allocation below leaves it without buckets.
    close();
    mCompare = compare;
    mHash = hash;
    // The zero fill is required: insert and find read a null bucket as free.
    mBuckets = static_cast<void **>(Memory_Calloc(bytes, KWAV_SOURCE, 28, 0));
    if (!mBuckets)
        return KWAV_ERR_OUT_OF_MEMORY;
    mCapacity = capacity;
    return KWAV_OK;
}

KWAV_RESULT BucketHash::insert(const void *key, void *entry)
{
    if (!mBuckets || mCapacity == 0 || !mHash)
        return KWAV_ERR_INCONSISTENT;
    uint64_t start = mHash(key) % mCapacity;
    uint64_t i = start;
    // Keys are not compared here. With capacity 14 and hash 27 the probe starts at bucket 13, and
    // if that is taken it goes on at 0. A null entry would leave its bucket looking free.
    while (mBuckets[i])
    {
        i = next(i);
        if (i == start)
            return KWAV_ERR_INCONSISTENT;
    }
    mBuckets[i] = entry;
    return KWAV_OK;
}

void *BucketHash::find(const void *key) const
{
    if (!mBuckets || mCapacity == 0 || !mHash || !mCompare)
        return nullptr;
    uint64_t start = mHash(key) % mCapacity;
    uint64_t i = start;
    for (;;)
    {
        void *entry = mBuckets[i];
        if (!entry)
            return nullptr;
        if (mCompare(key, entry))
            return entry;
        i = next(i);
        // A full table has no null bucket to stop at; a count of 1 gives capacity 1, for example,
        // so coming back to the start must end the search.
        if (i == start)
            return nullptr;
    }
}

void BucketHash::close()
{
    if (mBuckets)
    {
        Memory_Free(mBuckets, KWAV_SOURCE, __LINE__);
        mBuckets = nullptr;
    }
}

KWAV_RESULT BucketHash::release()
{
    close();
    // The destructor calls close again, which does nothing because mBuckets is already null.
    this->~BucketHash();
    Memory_Free(this, KWAV_SOURCE, 41);
    return KWAV_OK;
}

KWAV_RESULT BucketHash::moveTo(BucketHash *other)
{
    if (!other)
        return KWAV_ERR_BAD_ARGUMENT;
    // Without this test, a move onto itself would free the buckets and lose the table.
    if (other == this)
        return KWAV_OK;
    other->close();
    other->mTracked = mTracked;
    other->mBuckets = mBuckets;
    other->mCapacity = mCapacity;
    other->mCompare = mCompare;
    other->mHash = mHash;
    mBuckets = nullptr;
    mCapacity = 0;
    return KWAV_OK;
}

void BucketHash::assign(const BucketHash &other)
{
    mTracked = other.mTracked;
    mBuckets = other.mBuckets;
    mCapacity = other.mCapacity;
    mCompare = other.mCompare;
    mHash = other.mHash;
}

KWAV_RESULT BucketHash::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_GUIDHASH, static_cast<unsigned int>(mCapacity * 8));
    return KWAV_OK;
}

KWAV_RESULT BucketHash::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

uint64_t hashFirstWord(const void *key)
{
    uint32_t word;
    // Copying bytes lets the key have any alignment, but at least four bytes must be readable.
    memcpy(&word, key, sizeof(word));
    return word;
}

} // namespace KWAV
