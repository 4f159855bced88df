/* The link repository and its "lnks" reader. */
#include "music/kwav_linkrepository.h"

#include "music/kwav_corefactory.h"

namespace KWAV
{

// Reads the links of a project and, for each segment, the list of link ids that leave it, then
// answers lookups in both. read() closes the old data, fills the link table, creates the list
// index and then fills the lists; the counts come from "lnkh" and "lfsh" chunks and are checked
// against the bytes left before they size an allocation. A list holds link ids, not pointers, so a
// caller takes ids from getLinksFrom() and resolves each with find(). After a failed read, close()
// clears what was loaded so far.
static const char *SOURCE = "kwav_linkrepository";

/* Files before this version have no transition field (at the end). */
static const uint32_t VERSION_LINK_TRANSITION = 0x3b0000;

KWAV_MUSIC_REPOSITORY_ACCESS(LinkRepository, CoreLinkRepository)

KWAV_RESULT CoreLinkRepository::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    KWAV_RESULT result = mTable.memory(tracker, [tracker](CoreLink &link) {
        const Condition *condition = link.getCondition();
        return condition->isValid() ? condition->get()->getMemoryUsed(tracker) : KWAV_OK;
    });
    if (result != KWAV_OK)
        return result;
    if (mLists)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mListCount * (unsigned int)sizeof(LinkList));
    for (uint32_t i = 0; i < mListCount; i++)
        if (mLists[i].linkIds)
            MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM,
                               (unsigned int)mLists[i].count * (unsigned int)sizeof(uint32_t));
    return musicIndexMemory(mListIndex, tracker);
}

KWAV_RESULT CoreLinkRepository::close()
{
    // The callback releases what each link holds before the table goes.
    KWAV_RESULT result = mTable.close([](CoreLink &link) { link.release(); });
    if (result != KWAV_OK)
        return result;
    // The id arrays hang off the list records, so they are freed before the array of records.
    for (uint32_t i = 0; i < mListCount; i++)
        musicFree(mLists[i].linkIds, SOURCE, __LINE__);
    musicFree(mLists, SOURCE, __LINE__);
    mLists = nullptr;
    mListCount = 0;
    return musicReleaseIndex(&mListIndex);
}

KWAV_RESULT CoreLinkRepository::getLinksFrom(uint32_t segmentId, uint32_t *ids, uint32_t *capacity)
{
    // The capacity is read as the room in ids and written as the number of ids delivered, so it
    // has to be set again before each call.
    if (!capacity)
        return KWAV_ERR_INCONSISTENT;
    // Without an index there are no lists to consult, and the answer is success with zero links,
    // unlike a segment that is missing from an existing index.
    if (!mListIndex)
    {
        *capacity = 0;
        return KWAV_OK;
    }
    LinkList *list = static_cast<LinkList *>(mListIndex->find(&segmentId));
    // A null ids array is accepted for an empty list. A list of 5 links with a capacity of 4 fails
    // as a whole rather than being cut short.
    if (!list || list->count > *capacity || (list->count && !ids))
        return KWAV_ERR_INCONSISTENT;
    for (uint64_t i = 0; i < list->count; i++)
        ids[i] = list->linkIds[i];
    *capacity = (uint32_t)list->count;
    return KWAV_OK;
}

KWAV_RESULT CoreLinkRepository::readLink(CoreLink *link, File *file, uint32_t version)
{
    // Older files leave this default in place.
    uint32_t id = 0, end = 0, transition = TransitionType::AT_END;
    // Expecting a chunk consumes its header alone, so the enclosing "lnk " is entered here and
    // "lnkd" and "cond" are then read from inside it, in that order.
    KWAV_RESULT result = musicExpectChunk(file, version, musicId("lnk "));
    if (result == KWAV_OK)
        result = musicExpectChunk(file, version, musicId("lnkd"));
    if (result == KWAV_OK)
        result = file->readU32(&id);
    if (result == KWAV_OK)
        result = file->readU32(&end);
    if (result == KWAV_OK && version >= VERSION_LINK_TRANSITION)
    {
        result = file->readU32(&transition);
        // Just the low three bits are kept: 10 becomes 2.
        transition &= 7;
    }
    ChunkHeader header;
    if (result == KWAV_OK)
        result = musicExpectChunk(file, version, musicId("cond"), &header);
    Condition condition;
    if (result == KWAV_OK)
        result = readConditionChunk(&condition, header, file, version);
    // The link is set up in one go after all its parts were read, so a failed read does not leave
    // it half filled.
    if (result == KWAV_OK)
        link->init(id, end, condition, TransitionType(transition));
    return result;
}

KWAV_RESULT CoreLinkRepository::readLinkList(LinkList *list, File *file, uint32_t version)
{
    uint16_t count = 0;
    KWAV_RESULT result = musicExpectChunk(file, version, musicId("lfsd"));
    if (result == KWAV_OK)
        result = file->readU32(&list->segmentId);
    if (result == KWAV_OK)
        result = file->readU16(&count);
    if (result == KWAV_OK)
        result = musicReadIds(file, count, &list->linkIds, "CoreLinkRepository::readLinkList");
    // The count is set after the ids have arrived, so a failed read does not announce ids that are
    // not there.
    if (result == KWAV_OK)
        list->count = count;
    return result;
}

static bool listIsFor(const void *key, void *entry)
{
    return static_cast<LinkList *>(entry)->segmentId == *(const uint32_t *)key;
}

KWAV_RESULT CoreLinkRepository::read(const ChunkHeader &, File *file, uint32_t version)
{
    KWAV_RESULT result = close();
    uint16_t count = 0, listCount = 0;
    if (result == KWAV_OK)
        result = musicReadCount(file, version, musicId("lnkh"), &count);
    /* A link is at least its three headers and two ids. */
    if (result == KWAV_OK)
        result = musicCheckCount(file, count, 32, "CoreLinkRepository::read");
    if (result == KWAV_OK)
        result = mTable.create(count);
    for (uint32_t i = 0; result == KWAV_OK && i < count; i++)
    {
        result = readLink(&mTable.mEntities[i], file, version);
        // Insertion has to follow readLink(), which gives the link its id.
        if (result == KWAV_OK)
            result = mTable.insert(&mTable.mEntities[i]);
    }
    if (result == KWAV_OK)
        result = musicReadCount(file, version, musicId("lfsh"), &listCount);
    // A list takes at least 14 bytes: 8 of header, 4 of segment id and 2 of count. Ten lists thus
    // need 140 bytes left.
    if (result == KWAV_OK)
        result = musicCheckCount(file, listCount, 14, "CoreLinkRepository::read");
    if (result == KWAV_OK)
        result = musicCreateIndex(listCount, listIsFor, &mListIndex);
    if (result != KWAV_OK)
        return result;
    mLists = (LinkList *)musicAllocArray(listCount, sizeof(LinkList), true, SOURCE, __LINE__);
    if (listCount && !mLists)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; result == KWAV_OK && i < listCount; i++)
    {
        // Raised before the list is read, so that close() also reaches the ids of a list whose
        // read or insertion fails.
        mListCount = i + 1;
        result = readLinkList(&mLists[i], file, version);
        if (result == KWAV_OK)
            result = mListIndex->insert(&mLists[i].segmentId, &mLists[i]);
    }
    return result;
}

} // namespace KWAV
