/* Timelines, found by id. */
#ifndef KWAV_TIMELINEREPOSITORY_H
#define KWAV_TIMELINEREPOSITORY_H

#include "music/kwav_musicrepository.h"
#include "music/kwav_musictimeline.h"

namespace KWAV
{

// Finds timelines by id. Callers hold the abstract class from get(); the core class answers find()
// from mTable and is also the reader for chunks whose id is musicId("tlns").
class TimelineRepository : public MusicRepositoryBase
{
public:
    virtual Timeline *find(uint32_t id) = 0;

    static TimelineRepository *get();

};

class CoreTimelineRepository : public TimelineRepository, public ChunkReader
{
public:
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    Timeline *find(uint32_t id) override { return mTable.find(id); }
    uint32_t getChunkId() override { return musicId("tlns"); }
    KWAV_RESULT read(const ChunkHeader &header, File *file, uint32_t version) override;

    KWAV_RESULT close();
    uint32_t getCount() const { return mTable.mCount; }
    // An index at or past mCount gives null. The pointer leads into the table itself, so changes
    // made through it reach the stored timeline.
    CoreTimeline *getEntity(uint32_t i) const { return i < mTable.mCount ? &mTable.mEntities[i] : nullptr; }
    static CoreTimelineRepository *getInstance();
    static KWAV_RESULT releaseInstance();

private:
    KWAV_RESULT readOne(CoreTimeline *entity, File *file, uint32_t version);

    EntityTable<CoreTimeline> mTable;
};

} // namespace KWAV

#endif
