/* The cue repository and its "cues" reader. */
#include "music/kwav_cuerepository.h"

#include "music/kwav_corefactory.h"
#include "system/kwav_eventsystemi.h"

namespace KWAV
{

// Loads the cue names of a project and indexes their ids, so that the host can ask whether a cue
// exists. read() clears the old data, walks the inner chunks and hands a name list to readNames(),
// which fills mNames first and then builds the index from it. The index keeps ids by value and not
// pointers into mNames, so lookups still work once the names are released.
KWAV_MUSIC_REPOSITORY_ACCESS(CueRepository, CoreCueRepository)

KWAV_RESULT CoreCueRepository::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return KWAV_OK;
}

/* The index holds the ids as its values. */
static bool cueIs(const void *key, void *entry)
{
    // The entry is a number in a pointer's clothing and must not be dereferenced; the key is a
    // real pointer to an id.
    return (uint32_t)(uintptr_t)entry == *(const uint32_t *)key;
}

bool CoreCueRepository::hasCue(uint32_t id)
{
    return !mIndex || mIndex->find(&id) != nullptr;
}

KWAV_RESULT CoreCueRepository::close()
{
    mNames.release();
    return musicReleaseIndex(&mIndex);
}

KWAV_RESULT CoreCueRepository::readNames(File *file)
{
    KWAV_RESULT result = readEntityNameList(&mNames, file);
    if (result == KWAV_OK)
        result = musicReleaseIndex(&mIndex);
    // The old index is gone by now, so a second name list in the same chunk replaces the first.
    if (result == KWAV_OK)
        result = musicCreateIndex(mNames.count, cueIs, &mIndex);
    for (uint32_t i = 0; result == KWAV_OK && i < mNames.count; i++)
        result = mIndex->insert(&mNames.entries[i].id, (void *)(uintptr_t)mNames.entries[i].id);
    /* Without names the index still answers which cues exist. */
    if (result == KWAV_OK && gEventSystem && (gEventSystem->mEventInitFlags & KWAV_INIT_DONTKEEPNAMES))
        mNames.release();
    return result;
}

KWAV_RESULT CoreCueRepository::read(const ChunkHeader &header, File *file, uint32_t version)
{
    /* Data of an earlier, failed load goes first. */
    uint64_t end = 0;
    KWAV_RESULT result = close();
    if (result == KWAV_OK)
        result = musicChunkEnd(file, header, &end);
    if (result == KWAV_OK)
        result = musicReadChunksUntil(file, version, end, [&](const ChunkHeader &inner) {
            return inner.id == musicId("entl") ? readNames(file) : musicSkipChunk(file, inner);
        });
    return result;
}

} // namespace KWAV
