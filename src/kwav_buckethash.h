/* The runtime's hash table: open addressing over an array of entry pointers
 * with linear probing, sized once for an expected number of entries
 * (capacity = count / 0.7 in single precision, so the load stays at or
 * below 0.7 when callers insert what they announced). The caller gives a
 * hash function of a key and a compare function of a key against an entry,
 * so a key can be any value an entry carries (a GUID, an id). No deletion of
 * single entries; a second insert of a key stores a second entry.
 *
 *     BucketHash table;
 *     table.init(count, compareGuid, hashFirstWord);   // 0 or 43
 *     table.insert(&event->mGuid, event);              // 0 or 33 (full)
 *     EventI *e = (EventI *)table.find(&guid);          // null when absent */
#ifndef KWAV_BUCKETHASH_H
#define KWAV_BUCKETHASH_H
/* Part of the runtime that the event library links against in libkwavlo:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <stdint.h>
#include "kwav_errors.h"

namespace KWAV
{

class MemoryTracker;

typedef bool (*BucketHashCompare)(const void *key, void *entry);
typedef uint64_t (*BucketHashFunction)(const void *key);

class BucketHash
{
public:
    BucketHash();
    virtual ~BucketHash();

    /* Adds capacity x 8 bytes under event memory type 4. */
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker);
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker);

    /* Count 0 leaves the table without buckets (insert 33, find null). 43
     * when the buckets cannot be allocated (also when the count yields no
     * usable capacity). */
    KWAV_RESULT init(uint64_t count, BucketHashCompare compare, BucketHashFunction hash);
    KWAV_RESULT insert(const void *key, void *entry);
    void       *find(const void *key) const;
    void        close();
    /* close, then frees this table object (it came from the pool). */
    KWAV_RESULT release();
    /* other is closed and takes over this table; this one is left empty. */
    KWAV_RESULT moveTo(BucketHash *other);
    /* Copies every field: both tables then share one bucket array, so only
     * one of them may be closed. */
    void        assign(const BucketHash &other);

    uint64_t getCapacity() const { return mCapacity; }
    /* The bucket count init gives for an expected count. */
    static uint64_t capacityFor(uint64_t count);

    bool               mTracked;
    void             **mBuckets;
    uint64_t           mCapacity;
    BucketHashCompare  mCompare;
    BucketHashFunction mHash;

private:
    /* The bucket after i, wrapping at the end (no division per probe). */
    uint64_t next(uint64_t i) const { return i + 1 == mCapacity ? 0 : i + 1; }

    BucketHash(const BucketHash &) = delete;
    BucketHash &operator=(const BucketHash &) = delete;
};

/* The key's first unsigned 32-bit word. */
uint64_t hashFirstWord(const void *key);

} // namespace KWAV

#pragma GCC visibility pop
#endif
