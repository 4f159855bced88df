/* Cues: ids the host prompts, with their names. A cue has no entity: the
 * index stores the cue ids themselves, so a cue of id 0 is never found. A
 * project whose cues chunk has no name list knows every id. */
#ifndef KWAV_CUEREPOSITORY_H
#define KWAV_CUEREPOSITORY_H

#include "music/kwav_entitynamelist.h"
#include "music/kwav_musicrepository.h"

namespace KWAV
{

class CueRepository : public MusicRepositoryBase
{
public:
    virtual bool hasCue(uint32_t id) = 0;
    /* A copy of the record; entries and names stay the repository's. */
    virtual EntityNameList getNames() { return EntityNameList(); }

    static CueRepository *get();

};

class CoreCueRepository : public CueRepository, public ChunkReader
{
public:
    CoreCueRepository() : mIndex(nullptr) {}
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    bool hasCue(uint32_t id) override;
    EntityNameList getNames() override { return mNames; }
    uint32_t getChunkId() override { return musicId("cues"); }
    KWAV_RESULT read(const ChunkHeader &header, File *file, uint32_t version) override;

    KWAV_RESULT close();
    static CoreCueRepository *getInstance();
    static KWAV_RESULT releaseInstance();

private:
    KWAV_RESULT readNames(File *file);

    BucketHash *mIndex;
    EntityNameList mNames;
};

} // namespace KWAV

#endif
