/* What the seven music repositories share: the process-wide instance of a
 * loaded repository class (created on first request from the memory pool,
 * closed and freed by releaseInstance), and a table of entities -- one
 * array constructed in place and an index by id (a BucketHash keyed by the
 * id itself; a lookup of an id stored twice finds the first). */
#ifndef KWAV_MUSICREPOSITORY_H
#define KWAV_MUSICREPOSITORY_H

#include "music/kwav_musicchunk.h"

#include <new>
#include <stdint.h>

namespace KWAV
{

/* A BucketHash from the memory pool for count entries (43). */
KWAV_RESULT musicCreateIndex(uint64_t count, BucketHashCompare compare, BucketHash **out);
KWAV_RESULT musicReleaseIndex(BucketHash **index);
/* The index object's size and its own accounting. */
KWAV_RESULT musicIndexMemory(BucketHash *index, MemoryTracker *tracker);
/* Memory of count elements of size bytes: 0 when count is 0, null when
 * the size does not fit 32 bits or the pool fails. */
void *musicAllocArray(uint64_t count, uint64_t size, bool zeroed, const char *file, int line);
void musicFree(void *memory, const char *file, int line);
/* The uint16 count of a header chunk ("prmh", "scnh" ...). */
KWAV_RESULT musicReadCount(File *file, uint32_t version, uint32_t headerId, uint16_t *count);

/* The first three slots of every repository interface: the memory
 * accounting (the interface adds nothing; counted once per pass) and the
 * destructor. */
class MusicRepositoryBase
{
public:
    MusicRepositoryBase() : mTracked(false) {}
    virtual KWAV_RESULT getMemoryUsedImpl(MemoryTracker *) { return KWAV_OK; }
    virtual KWAV_RESULT getMemoryUsed(MemoryTracker *tracker)
    {
        return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
    }
    virtual ~MusicRepositoryBase() {}

private:
    bool mTracked;
};

/* In a repository's source: Interface::get through the factory, and the
 * process-wide instance of the loaded class. */
#define KWAV_MUSIC_REPOSITORY_ACCESS(Interface, Core)                                                              \
    Interface *Interface::get()                                                                                     \
    {                                                                                                               \
        CoreFactory *factory = CoreFactory::getInstance();                                                          \
        return factory ? factory->get##Interface() : nullptr;                                                       \
    }                                                                                                               \
    Core *Core::getInstance() { return RepositoryInstance<Core>::get(); }                                           \
    KWAV_RESULT Core::releaseInstance() { return RepositoryInstance<Core>::release(); }

template <class Entity> bool musicEntityHasId(const void *key, void *entry)
{
    return static_cast<Entity *>(entry)->getId() == *(const uint32_t *)key;
}

template <class Entity> class EntityTable
{
public:
    EntityTable() : mEntities(nullptr), mCount(0), mIndex(nullptr) {}

    /* The index and count entities, constructed. */
    KWAV_RESULT create(uint32_t count)
    {
        KWAV_RESULT result = musicCreateIndex(count, musicEntityHasId<Entity>, &mIndex);
        if (result != KWAV_OK || !count)
            return result;
        mEntities = (Entity *)musicAllocArray(count, sizeof(Entity), true, "kwav_musicrepository", __LINE__);
        if (!mEntities)
            return KWAV_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; i++)
            new (&mEntities[i]) Entity();
        mCount = count;
        return KWAV_OK;
    }
    KWAV_RESULT insert(Entity *entity)
    {
        uint32_t id = entity->getId();
        return mIndex->insert(&id, entity);
    }
    Entity *find(uint32_t id) const { return mIndex ? static_cast<Entity *>(mIndex->find(&id)) : nullptr; }
    /* Releases each entity with release (in array order), destroys them,
     * frees the array and the index. */
    template <class F> KWAV_RESULT close(F release)
    {
        for (uint32_t i = 0; i < mCount; i++)
        {
            release(mEntities[i]);
            mEntities[i].~Entity();
        }
        musicFree(mEntities, "kwav_musicrepository", __LINE__);
        mEntities = nullptr;
        mCount = 0;
        return musicReleaseIndex(&mIndex);
    }
    /* The array, each entity through account, and the index. */
    template <class F> KWAV_RESULT memory(MemoryTracker *tracker, F account)
    {
        if (mEntities)
            MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, mCount * (unsigned int)sizeof(Entity));
        for (uint32_t i = 0; i < mCount; i++)
        {
            KWAV_RESULT result = account(mEntities[i]);
            if (result != KWAV_OK)
                return result;
        }
        return musicIndexMemory(mIndex, tracker);
    }

    Entity *mEntities;
    uint32_t mCount;
    BucketHash *mIndex;
};

/* The common shape of "scns", "thms", "tlns": a header chunk with the
 * count, then count entity chunks of at least minBytes each, each read by
 * readOne (entity) and indexed. The chunk's size is not used. */
template <class Entity, class F>
KWAV_RESULT musicReadEntities(EntityTable<Entity> &table, File *file, uint32_t version, uint32_t headerId,
                              uint64_t minBytes, const char *function, F readOne)
{
    uint16_t count = 0;
    KWAV_RESULT result = musicReadCount(file, version, headerId, &count);
    if (result == KWAV_OK)
        result = musicCheckCount(file, count, minBytes, function);
    if (result == KWAV_OK)
        result = table.create(count);
    for (uint32_t i = 0; result == KWAV_OK && i < count; i++)
    {
        result = readOne(&table.mEntities[i]);
        if (result == KWAV_OK)
            result = table.insert(&table.mEntities[i]);
    }
    return result;
}

/* The chunks that follow up to end (the extent of "cues", "prms",
 * "sgms"): each header is read and handed to handle (header), which reads
 * or skips its payload. */
template <class F> KWAV_RESULT musicReadChunksUntil(File *file, uint32_t version, uint64_t end, F handle)
{
    for (;;)
    {
        bool more = false;
        KWAV_RESULT result = musicBefore(file, end, &more);
        if (result != KWAV_OK || !more)
            return result;
        ChunkHeader inner;
        result = musicReadChunk(file, version, &inner);
        if (result == KWAV_OK)
            result = handle(inner);
        if (result != KWAV_OK)
            return result;
    }
}

/* count uint32 values into an array of the pool (null for 0), after
 * checking they fit what is left. */
KWAV_RESULT musicReadIds(File *file, uint32_t count, uint32_t **out, const char *function);

/* The process-wide instance of a loaded repository class T; used only
 * inside the repository's own source, behind its getInstance and
 * releaseInstance. */
template <class T> class RepositoryInstance
{
public:
    static T *get()
    {
        if (!sInstance)
        {
            void *memory = evAlloc(sizeof(T), "kwav_musicrepository", __LINE__);
            if (memory)
                sInstance = new (memory) T();
        }
        return sInstance;
    }
    static T *peek() { return sInstance; }
    static KWAV_RESULT release()
    {
        if (!sInstance)
            return KWAV_OK;
        KWAV_RESULT result = sInstance->close();
        if (result != KWAV_OK)
            return result;
        sInstance->~T();
        evFree(sInstance, "kwav_musicrepository", __LINE__);
        sInstance = nullptr;
        return KWAV_OK;
    }

private:
    static T *sInstance;
};

template <class T> T *RepositoryInstance<T>::sInstance = nullptr;

} // namespace KWAV

#endif
