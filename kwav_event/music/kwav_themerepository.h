/* Themes, found by id; each theme chunk holds its fields and one condition per entry segment. */
#ifndef KWAV_THEMEREPOSITORY_H
#define KWAV_THEMEREPOSITORY_H

#include "music/kwav_musicrepository.h"
#include "music/kwav_musictheme.h"

namespace KWAV
{

// Gives access to themes by id through an abstract interface, behind which a table is filled from
// the "thms" chunk. read() replaces the table's content and close() empties it, so theme pointers
// must not be kept across either call.
class ThemeRepository : public MusicRepositoryBase
{
public:
    virtual Theme *find(uint32_t id) = 0;

    static ThemeRepository *get();

};

class CoreThemeRepository : public ThemeRepository, public ChunkReader
{
public:
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    Theme *find(uint32_t id) override { return mTable.find(id); }
    uint32_t getChunkId() override { return musicId("thms"); }
    KWAV_RESULT read(const ChunkHeader &header, File *file, uint32_t version) override;

    KWAV_RESULT close();
    uint32_t getCount() const { return mTable.mCount; }
    // An index at or past the count gives null, so callers can walk the table without knowing its
    // size.
    CoreTheme *getEntity(uint32_t i) const { return i < mTable.mCount ? &mTable.mEntities[i] : nullptr; }
    static CoreThemeRepository *getInstance();
    static KWAV_RESULT releaseInstance();

private:
    KWAV_RESULT readOne(CoreTheme *entity, File *file, uint32_t version);

    EntityTable<CoreTheme> mTable;
};

} // namespace KWAV

#endif
