/* Links, found by id, and the lists of the links that leave each segment
 * (in order of preference), found by segment id. */
#ifndef KWAV_LINKREPOSITORY_H
#define KWAV_LINKREPOSITORY_H

#include "music/kwav_musiclink.h"
#include "music/kwav_musicrepository.h"

namespace KWAV
{

class LinkRepository : public MusicRepositoryBase
{
public:
    virtual Link *find(uint32_t id) = 0;
    /* The links leaving a segment; 33 (nothing written) when it has no
     * list or more links than the capacity. */
    virtual KWAV_RESULT getLinksFrom(uint32_t segmentId, uint32_t *ids, uint32_t *capacity) = 0;

    static LinkRepository *get();

};

struct LinkList
{
    uint32_t segmentId;
    uint64_t count;
    uint32_t *linkIds;
    uint32_t getId() const { return segmentId; }
};

class CoreLinkRepository : public LinkRepository, public ChunkReader
{
public:
    CoreLinkRepository() : mLists(nullptr), mListCount(0), mListIndex(nullptr) {}
    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    Link *find(uint32_t id) override { return mTable.find(id); }
    KWAV_RESULT getLinksFrom(uint32_t segmentId, uint32_t *ids, uint32_t *capacity) override;
    uint32_t getChunkId() override { return musicId("lnks"); }
    KWAV_RESULT read(const ChunkHeader &header, File *file, uint32_t version) override;

    KWAV_RESULT close();
    uint32_t getCount() const { return mTable.mCount; }
    CoreLink *getLink(uint32_t i) const { return i < mTable.mCount ? &mTable.mEntities[i] : nullptr; }
    uint32_t getListCount() const { return mListCount; }
    static CoreLinkRepository *getInstance();
    static KWAV_RESULT releaseInstance();

private:
    KWAV_RESULT readLink(CoreLink *link, File *file, uint32_t version);
    KWAV_RESULT readLinkList(LinkList *list, File *file, uint32_t version);

    EntityTable<CoreLink> mTable;
    LinkList *mLists;
    uint32_t mListCount;
    BucketHash *mListIndex;
};

} // namespace KWAV

#endif
