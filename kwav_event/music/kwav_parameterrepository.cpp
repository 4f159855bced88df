/* The parameter repository and its "prms" reader. */
#include "music/kwav_parameterrepository.h"

#include "music/kwav_corefactory.h"
#include "system/kwav_eventsystemi.h"

namespace KWAV
{

// Loads the parameters and their names from a project file into a table, and gives both up again
// in close. read begins with close, so a second load replaces the first one's contents. The
// parameter chunks come first, then the remaining chunks up to the end of the enclosing one.
KWAV_MUSIC_REPOSITORY_ACCESS(ParameterRepository, CoreParameterRepository)

KWAV_RESULT CoreParameterRepository::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return mTable.memory(tracker, [](CoreParameter &) { return KWAV_OK; });
}

KWAV_RESULT CoreParameterRepository::close()
{
    // The names are released even when closing the table fails; the table's result is what the
    // caller gets.
    KWAV_RESULT result = mTable.close([](CoreParameter &p) { p.release(); });
    mNames.release();
    return result;
}

KWAV_RESULT CoreParameterRepository::read(const ChunkHeader &header, File *file, uint32_t version)
{
    uint64_t end = 0;
    KWAV_RESULT result = close();
    if (result == KWAV_OK)
        result = musicChunkEnd(file, header, &end);
    /* Each parameter is a 12-byte chunk. */
    if (result == KWAV_OK)
        result = musicReadEntities(mTable, file, version, musicId("prmh"), 12, "CoreParameterRepository::read",
                                   [&](CoreParameter *parameter) {
                                       uint32_t id = 0;
                                       KWAV_RESULT r = musicExpectChunk(file, version, musicId("prmd"));
                                       if (r == KWAV_OK)
                                           r = file->readU32(&id);
                                       // A parameter starts at 0 on each load; the file supplies
                                       // just its id.
                                       if (r == KWAV_OK)
                                           parameter->init(id, 0.0f);
                                       return r;
                                   });
    // Names are kept unless the event system was initialised with KWAV_INIT_DONTKEEPNAMES. With
    // that flag an "entl" chunk is skipped like an unknown one, so parameters can be found by id
    // but not listed by name.
    bool keepNames = !gEventSystem || !(gEventSystem->mEventInitFlags & KWAV_INIT_DONTKEEPNAMES);
    if (result == KWAV_OK)
        result = musicReadChunksUntil(file, version, end, [&](const ChunkHeader &inner) {
            if (inner.id == musicId("entl") && keepNames)
                return readEntityNameList(&mNames, file);
            return musicSkipChunk(file, inner);
        });
    return result;
}

} // namespace KWAV
