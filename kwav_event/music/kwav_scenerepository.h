/* Scenes: each maps cues to the themes their prompts start; found by id. */
#ifndef KWAV_SCENEREPOSITORY_H
#define KWAV_SCENEREPOSITORY_H

#include "music/kwav_musicrepository.h"
#include "music/kwav_musicscene.h"

namespace KWAV
{

// Gives access to scenes by id through an abstract interface, with a table-backed implementation
// that is also the reader of the "scns" chunk. The same table serves lookup by id, access by
// position and loading, so read, which closes the table first, ends the use of scene pointers
// handed out earlier.
class SceneRepository : public MusicRepositoryBase
{
public:
    virtual Scene *find(uint32_t id) = 0;

    static SceneRepository *get();

};

class CoreSceneRepository : public SceneRepository, public ChunkReader
{
public:
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    Scene *find(uint32_t id) override { return mTable.find(id); }
    uint32_t getChunkId() override { return musicId("scns"); }
    KWAV_RESULT read(const ChunkHeader &header, File *file, uint32_t version) override;

    KWAV_RESULT close();
    uint32_t getCount() const { return mTable.mCount; }
    // Null past the end, so a caller can walk from 0 without asking for the count.
    CoreScene *getEntity(uint32_t i) const { return i < mTable.mCount ? &mTable.mEntities[i] : nullptr; }
    static CoreSceneRepository *getInstance();
    static KWAV_RESULT releaseInstance();

private:
    KWAV_RESULT readOne(CoreScene *entity, File *file, uint32_t version);

    EntityTable<CoreScene> mTable;
};

} // namespace KWAV

#endif
