/* Segments, found by id, with their samples; the sample file names the
 * host receives when it creates the music sounds; and, once the project
 * has loaded, one list per sample bank of the subsounds the music uses,
 * through which the music's sample data is loaded and freed. */
#ifndef KWAV_SEGMENTREPOSITORY_H
#define KWAV_SEGMENTREPOSITORY_H

#include "music/kwav_musicrepository.h"
#include "music/kwav_musicsegment.h"
#include "music/kwav_soundbankentrylist.h"
#include "kwav_event.h"

namespace KWAV
{

class SegmentRepository : public MusicRepositoryBase
{
public:
    virtual Segment *find(uint32_t id) = 0;
    virtual KWAV_RESULT loadSampleData(int resource, unsigned int mode) = 0;
    virtual KWAV_RESULT freeSampleData(bool flag) = 0;
    virtual KWAV_RESULT resetPlayModes() = 0;
    virtual KWAV_RESULT getSampleDataState(KWAV_MUSIC_INFO *info) = 0;

    /* Null while no music data is loaded. */
    static SegmentRepository *get();

};

class CoreSegmentRepository : public SegmentRepository, public ChunkReader
{
public:
    CoreSegmentRepository() : mFilenames(nullptr), mEntryLists(nullptr), mEntryListCount(0) {}
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    Segment *find(uint32_t id) override { return mTable.find(id); }
    KWAV_RESULT loadSampleData(int resource, unsigned int mode) override;
    KWAV_RESULT freeSampleData(bool flag) override;
    KWAV_RESULT resetPlayModes() override;
    KWAV_RESULT getSampleDataState(KWAV_MUSIC_INFO *info) override;
    uint32_t getChunkId() override { return musicId("sgms"); }
    KWAV_RESULT read(const ChunkHeader &header, File *file, uint32_t version) override;

    /* After the project has loaded: the per-bank subsound lists (once). */
    KWAV_RESULT buildSoundBankEntryLists();
    KWAV_RESULT close();

    uint32_t getCount() const { return mTable.mCount; }
    CoreSegment *getSegment(uint32_t i) const { return i < mTable.mCount ? &mTable.mEntities[i] : nullptr; }
    uint32_t getEntryListCount() const { return mEntryListCount; }
    SoundBankEntryList *getEntryList(uint32_t i) const { return i < mEntryListCount ? &mEntryLists[i] : nullptr; }
    static CoreSegmentRepository *getInstance();
    static KWAV_RESULT releaseInstance();

private:
    KWAV_RESULT readSegment(CoreSegment *segment, File *file, uint32_t version);
    KWAV_RESULT readSamplesChunk(File *file, uint32_t version, PlayMode **mode, uint32_t *count,
                                 CoreMusicSample **samples);
    KWAV_RESULT readLegacySample(File *file, uint32_t *count, CoreMusicSample **samples);
    KWAV_RESULT readSampleFilenamesChunk(const ChunkHeader &header, File *file, uint32_t version);
    KWAV_RESULT readStringTable(File *file, uint32_t version, char **buffer, uint32_t *size, uint32_t *count);

    EntityTable<CoreSegment> mTable;
    char *mFilenames;
    SoundBankEntryList *mEntryLists;
    uint32_t mEntryListCount;
};

/* One sample record ("smp ", and the legacy sample): the bank by name in
 * the event system's music project (case ignored), and the subsound. */
KWAV_RESULT readMusicSample(File *file, CoreMusicSample *sample);

} // namespace KWAV

#endif
