/* Helpers shared by the music repositories. */
#include "music/kwav_musicrepository.h"

namespace KWAV
{

// Supplies the music repositories with pool memory, id indexes, and the reading of counts and id
// lists from a music file. Sizes and counts are checked before memory is taken for them, and an
// index or id list is handed out only once it is complete.
static const char *SOURCE = "kwav_musicrepository";

KWAV_RESULT musicCreateIndex(uint64_t count, BucketHashCompare compare, BucketHash **out)
{
    void *memory = evAlloc(sizeof(BucketHash), SOURCE, __LINE__);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    BucketHash *index = new (memory) BucketHash();
    KWAV_RESULT result = count ? index->init(count, compare, hashFirstWord) : KWAV_OK;
    if (result != KWAV_OK)
    {
        index->release();
        return result;
    }
    if (!count)
    {
        /* No buckets: inserts 33, lookups null. */
        index->mCompare = compare;
        index->mHash = hashFirstWord;
    }
    *out = index;
    return KWAV_OK;
}

KWAV_RESULT musicReleaseIndex(BucketHash **index)
{
    if (!*index)
        return KWAV_OK;
    // The caller's pointer is cleared only on success, so after a failure it still refers to the
    // index and the release can be repeated.
    KWAV_RESULT result = (*index)->release();
    if (result == KWAV_OK)
        *index = nullptr;
    return result;
}

KWAV_RESULT musicIndexMemory(BucketHash *index, MemoryTracker *tracker)
{
    if (!index)
        return KWAV_OK;
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(BucketHash));
    return index->getMemoryUsed(tracker);
}

void *musicAllocArray(uint64_t count, uint64_t size, bool zeroed, const char *file, int line)
{
    // The product may wrap in 64 bits, so dividing it back must give count again. With size 4 and
    // count 2^62 + 1, bytes wraps to 4, and 4 / 4 = 1 differs from count, so null is returned. The
    // 32-bit limit keeps the casts below from cutting the size short.
    uint64_t bytes = count * size;
    if (!count || !size || bytes / size != count || bytes > 0xFFFFFFFFull)
        return nullptr;
    return zeroed ? evCalloc((unsigned int)bytes, file, line) : evAlloc((unsigned int)bytes, file, line);
}

void musicFree(void *memory, const char *file, int line)
{
    if (memory)
        evFree(memory, file, line);
}

KWAV_RESULT musicReadCount(File *file, uint32_t version, uint32_t headerId, uint16_t *count)
{
    KWAV_RESULT result = musicExpectChunk(file, version, headerId);
    if (result == KWAV_OK)
        result = file->readU16(count);
    return result;
}

KWAV_RESULT musicReadIds(File *file, uint32_t count, uint32_t **out, const char *function)
{
    *out = nullptr;
    // Checked at 4 bytes per id before allocating, so a count the file cannot hold costs no
    // memory. A count of 0 succeeds with *out null.
    KWAV_RESULT result = musicCheckCount(file, count, 4, function);
    if (result != KWAV_OK || !count)
        return result;
    uint32_t *ids = (uint32_t *)musicAllocArray(count, 4, false, SOURCE, __LINE__);
    if (!ids)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; i++)
    {
        result = file->readU32(&ids[i]);
        if (result != KWAV_OK)
        {
            // A failed read drops the partly filled array; *out is still null, so the caller has
            // nothing to free.
            evFree(ids, SOURCE, __LINE__);
            return result;
        }
    }
    *out = ids;
    return KWAV_OK;
}

} // namespace KWAV
