/* Interim stand-ins; see kwav_eventbase_interim.h. */
#include "kwav_eventbase.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace KWAV
{

// Serves memory from malloc with a small size header before each block, so that a free can be
// taken off one running byte total. String copies and the slot array of the pointer hash come from
// the same allocator, so they count in that total and can be made to fail by the same countdown. A
// hash needs init before insert can succeed, and it owns its slot array but not the entries stored
// in it.
static int gFailCountdown = -1;
static long gBytesInUse = 0;

void evInterimFailAllocation(int n) { gFailCountdown = n; }
long evInterimBytesInUse() { return gBytesInUse; }

void *evAlloc(unsigned int size, const char *file, int line)
{
    // With a countdown of 2, two calls go through and bring it to 0, and the third fails. Going
    // back to -1 means one arming gives one failure.
    if (gFailCountdown == 0)
    {
        gFailCountdown = -1;
        evLog(258, file, line, "MemPool::alloc", "Failed allocating %s line %d. Wanted %u bytes\n", file, line, size);
        return nullptr;
    }
    if (gFailCountdown > 0)
        gFailCountdown--;
    // The first header word keeps the size for evFree; the second is there only to keep the
    // caller's pointer at a two-word offset. The header is not part of the byte total.
    size_t *block = (size_t *)malloc(sizeof(size_t) * 2 + size);
    if (!block)
        return nullptr;
    block[0] = size;
    gBytesInUse += size;
    return block + 2;
}

void *evCalloc(unsigned int size, const char *file, int line)
{
    void *p = evAlloc(size, file, line);
    if (p)
        memset(p, 0, size);
    return p;
}

void evFree(void *ptr, const char *, int)
{
    if (!ptr)
        return;
    // Steps back over the header, so only pointers from evAlloc and the functions built on it may
    // come here.
    size_t *block = (size_t *)ptr - 2;
    gBytesInUse -= (long)block[0];
    free(block);
}

char *evStrDup(const char *text, const char *file, int line)
{
    size_t len = strlen(text) + 1;
    char *copy = (char *)evAlloc((unsigned int)len, file, line);
    if (copy)
        memcpy(copy, text, len);
    return copy;
}

int evStrICmp(const char *a, const char *b) { return strcasecmp(a, b); }

KWAV_RESULT BucketHash::init(uint64_t count, BucketHashCompare compare, BucketHashFunction hash)
{
    // A second init drops the old slots. A count of 0 then leaves a table without slots, in which
    // find gives null and insert reports an inconsistency.
    close();
    mCompare = compare;
    mHash = hash;
    if (count == 0)
        return KWAV_OK;
    // Spare slots keep probe runs short: a count of 10 gives 14 slots.
    mCapacity = (uint64_t)((float)count / 0.7f);
    if (mCapacity == 0)
        return KWAV_ERR_OUT_OF_MEMORY;
    mBuckets = (void **)evCalloc((unsigned int)(mCapacity * sizeof(void *)), "kwav_buckethash", 41);
    if (!mBuckets)
    {
        mCapacity = 0;
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    return KWAV_OK;
}

KWAV_RESULT BucketHash::insert(const void *key, void *entry)
{
    if (!mCapacity)
        return KWAV_ERR_INCONSISTENT;
    uint64_t start = mHash(key) % mCapacity;
    // Keys are not compared here, so a duplicate key takes a further slot and find keeps returning
    // the entry inserted first.
    for (uint64_t i = 0; i < mCapacity; i++)
    {
        uint64_t slot = (start + i) % mCapacity;
        if (!mBuckets[slot])
        {
            mBuckets[slot] = entry;
            return KWAV_OK;
        }
    }
    return KWAV_ERR_INCONSISTENT;
}

void *BucketHash::find(const void *key) const
{
    if (!mCapacity)
        return nullptr;
    uint64_t start = mHash(key) % mCapacity;
    for (uint64_t i = 0; i < mCapacity; i++)
    {
        void *entry = mBuckets[(start + i) % mCapacity];
        // An empty slot ends the search, because insert would have used it and single entries are
        // never removed.
        if (!entry)
            return nullptr;
        if (mCompare(key, entry))
            return entry;
    }
    return nullptr;
}

void BucketHash::close()
{
    if (mBuckets)
        evFree(mBuckets, "kwav_buckethash", 90);
    mBuckets = nullptr;
    mCapacity = 0;
}

KWAV_RESULT BucketHash::release()
{
    close();
    // The object must come from evAlloc with placement new, since it destroys and frees itself; do
    // not touch it afterwards.
    this->~BucketHash();
    evFree(this, "kwav_buckethash", 100);
    return KWAV_OK;
}

KWAV_RESULT BucketHash::moveTo(BucketHash *other)
{
    other->close();
    other->mBuckets = mBuckets;
    other->mCapacity = mCapacity;
    other->mCompare = mCompare;
    other->mHash = mHash;
    mBuckets = nullptr;
    mCapacity = 0;
    return KWAV_OK;
}

} // namespace KWAV
