/* Music parameters: found by id, with their names. */
#ifndef KWAV_PARAMETERREPOSITORY_H
#define KWAV_PARAMETERREPOSITORY_H

#include "music/kwav_entitynamelist.h"
#include "music/kwav_musicparameter.h"
#include "music/kwav_musicrepository.h"

namespace KWAV
{

// Finds music parameters by id and lists their names through an abstract interface, whose concrete
// repository answers from a loaded table and a separate name list and reads both roles' chunk data
// through the chunk reader interface.
class ParameterRepository : public MusicRepositoryBase
{
public:
    virtual Parameter *find(uint32_t id) = 0;
    virtual EntityNameList getNames() { return EntityNameList(); }

    static ParameterRepository *get();

};

class CoreParameterRepository : public ParameterRepository, public ChunkReader
{
public:
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    Parameter *find(uint32_t id) override { return mTable.find(id); }
    EntityNameList getNames() override { return mNames; }
    uint32_t getChunkId() override { return musicId("prms"); }
    KWAV_RESULT read(const ChunkHeader &header, File *file, uint32_t version) override;

    KWAV_RESULT close();
    uint32_t getCount() const { return mTable.mCount; }
    // An index at or past the table's count gives null, so a walk from 0 can stop there; otherwise
    // the pointer refers to the table's own entry.
    CoreParameter *getParameter(uint32_t i) const { return i < mTable.mCount ? &mTable.mEntities[i] : nullptr; }
    static CoreParameterRepository *getInstance();
    static KWAV_RESULT releaseInstance();

private:
    EntityTable<CoreParameter> mTable;
    EntityNameList mNames;
};

} // namespace KWAV

#endif
