/* The timeline repository and its "tlns" reader. */
#include "music/kwav_timelinerepository.h"

#include "music/kwav_corefactory.h"

namespace KWAV
{

// Reads the timeline chunk into a table of timelines found by id. read() empties the table through
// close() and then has readOne() fill each entry, for which the file holds nothing but an id.
KWAV_MUSIC_REPOSITORY_ACCESS(TimelineRepository, CoreTimelineRepository)

KWAV_RESULT CoreTimelineRepository::close()
{
    return mTable.close([](CoreTimeline &e) { e.release(); });
}

/* The timelines themselves are counted with the music engine's state. */
KWAV_RESULT CoreTimelineRepository::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return KWAV_OK;
}

// The timeline is initialised only once its id has been read, so a failure leaves it untouched.
KWAV_RESULT CoreTimelineRepository::readOne(CoreTimeline *timeline, File *file, uint32_t version)
{
    uint32_t id = 0;
    KWAV_RESULT result = musicExpectChunk(file, version, musicId("tlnd"));
    if (result == KWAV_OK)
        result = file->readU32(&id);
    if (result == KWAV_OK)
        timeline->init(id);
    return result;
}

KWAV_RESULT CoreTimelineRepository::read(const ChunkHeader &, File *file, uint32_t version)
{
    KWAV_RESULT result = close();
    if (result != KWAV_OK)
        return result;
    // The 12 bytes are the least a timeline takes: an 8-byte chunk header and the 4-byte id.
    return musicReadEntities(mTable, file, version, musicId("tlnh"), 12, "CoreTimelineRepository::read",
                             [&](CoreTimeline *timeline) { return readOne(timeline, file, version); });
}

} // namespace KWAV
