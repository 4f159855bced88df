/* The scene repository and its "scns" reader. */
#include "music/kwav_scenerepository.h"

#include "music/kwav_corefactory.h"

namespace KWAV
{

// Loads the scenes of a "scns" chunk into a table and hands them out by id. read empties the table
// and then has musicReadEntities call readOne for the scenes, which reads an id and a list of cue
// and theme pairs from a "scnd" chunk.
static const char *SOURCE = "kwav_scenerepository";

KWAV_MUSIC_REPOSITORY_ACCESS(SceneRepository, CoreSceneRepository)

KWAV_RESULT CoreSceneRepository::close()
{
    return mTable.close([](CoreScene &e) { e.release(); });
}

KWAV_RESULT CoreSceneRepository::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return mTable.memory(tracker, [tracker](CoreScene &s) { return s.getMemoryUsed(tracker); });
}

KWAV_RESULT CoreSceneRepository::readOne(CoreScene *scene, File *file, uint32_t version)
{
    uint32_t id = 0;
    uint16_t entries = 0;
    KWAV_RESULT result = musicExpectChunk(file, version, musicId("scnd"));
    if (result == KWAV_OK)
        result = file->readU32(&id);
    if (result == KWAV_OK)
        result = file->readU16(&entries);
    // The count is checked against the file before memory is allocated for it.
    if (result == KWAV_OK)
        result = musicCheckCount(file, entries, sizeof(ScenePair), "CoreSceneRepository::read");
    if (result != KWAV_OK)
        return result;
    ScenePair *pairs = (ScenePair *)musicAllocArray(entries, sizeof(ScenePair), true, SOURCE, __LINE__);
    // A scene without entries is valid, so a null array is an error just when entries is not 0.
    if (entries && !pairs)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; result == KWAV_OK && i < entries; i++)
    {
        result = file->readU32(&pairs[i].cueId);
        if (result == KWAV_OK)
            result = file->readU32(&pairs[i].themeId);
    }
    // Until init takes the array it still belongs to this method and must be freed on a failed
    // read.
    if (result != KWAV_OK)
    {
        musicFree(pairs, SOURCE, __LINE__);
        return result;
    }
    scene->init(id, entries, pairs);
    return KWAV_OK;
}

KWAV_RESULT CoreSceneRepository::read(const ChunkHeader &, File *file, uint32_t version)
{
    // Old scenes go first, so a second read replaces the table instead of adding to it.
    KWAV_RESULT result = close();
    if (result != KWAV_OK)
        return result;
    return musicReadEntities(mTable, file, version, musicId("scnh"), 14, "CoreSceneRepository::read",
                             [&](CoreScene *scene) { return readOne(scene, file, version); });
}

} // namespace KWAV
