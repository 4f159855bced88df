/* Loading a KWE project file: the container readers of the legacy "KWE1"
 * layout and the chunked "RIFF" layout, and the readers of the chunks of
 * the project list. The body that both layouts share is read by loadBody. */
#include "system/kwav_eventsystemi.h"

#include "project/kwav_eventprojecti.h"
#include "kwav_file_disk.h"
#include "kwav_file_memory.h"
#include "kwav_file_user.h"
#include "load/kwav_kwereader.h"
#include "event/kwav_reverbdef.h"
#include "kwavlo_internal.h"
#include "kwav_log.h"

#include <new>
#include <stdio.h>
#include <string.h>

namespace KWAV
{

/* Largest project file read from memory. */
static const uint32_t LOAD_MAX_MEMORY_LENGTH = 52428800;
/* Full path of a project file on disk, terminator included. */
static const size_t LOAD_PATH_SIZE = 512;
/* Blocks up to this size are read through a buffer in the loading frame. */
static const unsigned int LOAD_FRAME_BLOCK = 8192;

static bool coversField(const KWAV_EVENT_LOADINFO *info, size_t offset, size_t width)
{
    return info && info->size >= 0 && (size_t)info->size >= offset + width;
}

bool EventSystemI::isLoadFromMemory(const KWAV_EVENT_LOADINFO *info)
{
    return coversField(info, offsetof(KWAV_EVENT_LOADINFO, memorylength), 4) && info->memorylength != 0;
}

uint32_t EventSystemI::loadInfoInstancePoolSize(const KWAV_EVENT_LOADINFO *info)
{
    return coversField(info, offsetof(KWAV_EVENT_LOADINFO, instancepoolsize), 4) ? info->instancepoolsize : 0;
}

static void endTypedAllocation(EventProjectI *project);

static KWAV_RESULT readExact(File *file, void *buffer, unsigned int size)
{
    unsigned int got = 0;
    KWAV_RESULT result = file->read(buffer, 1, size, &got);
    if (result == KWAV_OK && got != size)
        result = KWAV_ERR_END_OF_FILE;
    return result;
}

KWAV_RESULT readFloat(File *file, float *value)
{
    uint32_t bits = 0;
    KWAV_RESULT result = file->readU32(&bits);
    if (result == KWAV_OK)
        memcpy(value, &bits, 4);
    return result;
}

/* Closes the project file whenever load returns. */
struct AutoClose
{
    typedef void Owner;
    template <class T> static void cleanup(Owner *, T *file) { file->close(); }
};

/* Destroys a typed pool that no project has taken over. */
struct AutoDestroy
{
    typedef void Owner;
    template <class T> static void cleanup(Owner *, T *pool) { pool->destroy(); }
};

/* Says why a project file was refused: where reading stopped, and whether
 * the file is shorter than its RIFF header promises (a cut-off file) or
 * ended there, so that a host sees a damaged file for what it is. */
static void logRefusal(File *file, const char *name, bool riff, KWAV_RESULT result)
{
    unsigned int at = 0, size = 0;
    uint32_t promised = 0;
    file->tell(&at);
    file->getSize(&size);
    char why[160];
    if (riff && file->seek(4, 0) == KWAV_OK && file->readU32(&promised) == KWAV_OK && (uint64_t)promised + 8 > size)
        snprintf(why, sizeof(why), "the file is cut off: its header promises %llu bytes, it holds %u",
                 (unsigned long long)promised + 8, size);
    else if (at >= size)
        snprintf(why, sizeof(why), "the file ends before its records do (cut off?)");
    else
        snprintf(why, sizeof(why), "what is there does not fit the project format");
    evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::load", "%s refused at byte %u of %u: %s (%d %s)\n", name,
          at, size, why, (int)result, KWAV_ErrorName(result));
}

KWAV_RESULT EventSystemI::load(const char *name_or_data, KWAV_EVENT_LOADINFO *loadinfo, EventProject **project)
{
    if (!isInitialised())
        return KWAV_ERR_NOT_INITIALISED;
    if (coversField(loadinfo, offsetof(KWAV_EVENT_LOADINFO, memorylength), 4) &&
        loadinfo->memorylength > LOAD_MAX_MEMORY_LENGTH)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!name_or_data)
        return KWAV_ERR_BAD_ARGUMENT;
    const FileSettings *settings = mSystem ? kwavloFileSettings(mSystem) : nullptr;

    MemoryFile memoryFile;
    DiskFile diskFile;
    UserFile userFile;
    File *file = nullptr;
    char frameBuffer[LOAD_FRAME_BLOCK + 1];
    KWAV_RESULT result;
    if (isLoadFromMemory(loadinfo))
    {
        evLog(1, KWAV_HERE, "EventSystemI::load", "name_or_data %p  loadfrommemory_length %d\n",
              (const void *)name_or_data, (int)loadinfo->memorylength);
        /* Read through a block buffer: the loader asks for a project's
         * fields one at a time, and a direct read per field costs a device
         * request each. */
        file = &memoryFile;
        result = file->init(settings, 0, LOAD_FRAME_BLOCK);
        if (result == KWAV_OK)
            result = file->setBuffer(frameBuffer);
        if (result == KWAV_OK)
            result = file->open(name_or_data, loadinfo->memorylength, false, nullptr);
    }
    else
    {
        unsigned int blockSize = settings ? settings->blockSize : 0;
        evLog(1, KWAV_HERE, "EventSystemI::load", "name_or_data %s\n", name_or_data);
        char path[LOAD_PATH_SIZE];
        const char *prefix = mMediaPath ? mMediaPath : "";
        size_t prefixLength = strlen(prefix), nameLength = strlen(name_or_data);
        /* A path that does not fit is refused rather than cut into the name
         * of another file. */
        if (prefixLength + nameLength >= sizeof(path))
            return KWAV_ERR_BAD_ARGUMENT;
        memcpy(path, prefix, prefixLength);
        memcpy(path + prefixLength, name_or_data, nameLength + 1);
        file = settings && settings->usesHostCallbacks() ? static_cast<File *>(&userFile)
                                                         : static_cast<File *>(&diskFile);
        result = file->init(settings, 0, blockSize);
        if (result == KWAV_OK && blockSize >= 1 && blockSize <= LOAD_FRAME_BLOCK)
            result = file->setBuffer(frameBuffer);
        if (result == KWAV_OK)
            result = file->open(path, 0, false, nullptr);
    }
    if (result != KWAV_OK)
        return result;
    AutoCleanup<File, AutoClose> fileGuard(file);

    char magic[4];
    result = readExact(file, magic, 4);
    if (result != KWAV_OK)
        return result;
    EventProjectI *loaded = nullptr;
    /* A refused file leaves the event table as it found it: the entries it
     * numbered went with its project. */
    uint32_t tableBefore = mEventTableCount, totalBefore = mTotalEventCount;
    if (memcmp(magic, "KWE1", 4) == 0)
        result = loadLegacy(file, name_or_data, loadinfo, &loaded);
    else if (memcmp(magic, "RIFF", 4) == 0)
        result = loadRIFF(file, name_or_data, loadinfo, &loaded);
    else
    {
        evLog(KWAV_LOG_ERROR, KWAV_HERE, "EventSystemI::load",
              "%s refused: not a project file (it starts with neither \"RIFF\" nor \"KWE1\")\n",
              loadinfo && loadinfo->memorylength ? "project in memory" : name_or_data);
        return KWAV_ERR_UNKNOWN_FORMAT;
    }
    if (result != KWAV_OK)
        logRefusal(file, loadinfo && loadinfo->memorylength ? "project in memory" : name_or_data,
                   memcmp(magic, "RIFF", 4) == 0, result);
    if (result != KWAV_OK && (mEventTableCount != tableBefore || mTotalEventCount != totalBefore))
        rebuildEventTable(tableBefore, totalBefore);
    if (result == KWAV_OK && project)
        *project = loaded;
    return result;
}

/* ---- the object count table ------------------------------------------------- */

KWAV_RESULT readObjectCountTable(File *file, uint32_t *counts)
{
    int32_t entries = 0;
    KWAV_RESULT result = file->readS32(&entries);
    for (int32_t i = 0; result == KWAV_OK && i < entries; i++)
    {
        int32_t type = 0, count = 0;
        result = file->readS32(&type);
        if (result != KWAV_OK)
            break;
        if (type < 0)
        {
            evLog(1, KWAV_HERE, "EventSystemI::load", "invalid object type: %d\n", (int)type);
            return KWAV_ERR_BAD_DATA;
        }
        result = file->readS32(&count);
        if (result == KWAV_OK && type < KWE_OBJECT_TYPES)
            counts[type] = (uint32_t)count;
    }
    return result;
}

/* Sums in 64 bits: counts come from the file and must not wrap into a small
 * limit; a sum beyond 32 bits can never be satisfied anyway. */
static uint32_t sumCounts(const uint32_t *counts, const int *types, int n)
{
    uint64_t sum = 0;
    for (int i = 0; i < n; i++)
        sum += counts[types[i]];
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)sum;
}

void fillPoolCounts(const uint32_t *counts, bool legacy, TypedPoolCount *slots)
{
    for (int i = 0; i < EVENTDATA_TYPE_COUNT; i++)
        slots[i].maximum = slots[i].used = 0;
    static const int templates[] = {10, 11};
    static const int bytesRiff[] = {19, 20, 23, 24};
    static const int bytesLegacy[] = {19, 20, 22, 23, 24, 25, 27};
    slots[EVENTDATA_PROJECT].maximum = counts[0];
    slots[EVENTDATA_EVENT].maximum = sumCounts(counts, templates, 2);
    slots[EVENTDATA_ENVELOPE_POINT_REF].maximum = counts[7];
    slots[EVENTDATA_SOUND].maximum = counts[8];
    slots[EVENTDATA_SOUNDDEF].maximum = counts[8];
    slots[EVENTDATA_LAYER].maximum = counts[9];
    slots[EVENTDATA_ENVELOPE].maximum = counts[6];
    slots[EVENTDATA_ENVELOPEDEF].maximum = counts[6];
    slots[EVENTDATA_PARAMETER].maximum = counts[5];
    slots[EVENTDATA_PARAMETERDEF].maximum = counts[5];
    slots[EVENTDATA_BYTES].maximum = legacy ? sumCounts(counts, bytesLegacy, 7) : sumCounts(counts, bytesRiff, 4);
}

/* The pool is allocated before anything else of the file is read, so a
 * table from a damaged or hostile file could ask for gigabytes. Loaded data
 * takes a few times the bytes that describe it; a table asking for far more
 * than the file could describe is refused. */
static const uint64_t POOL_BYTES_PER_FILE_BYTE = 64;
static const uint64_t POOL_BYTES_SLACK = 1u << 20;

KWAV_RESULT checkPoolBudget(File *file, uint64_t bytes, const char *what)
{
    unsigned int fileSize = 0;
    KWAV_RESULT result = file->getSize(&fileSize);
    if (result != KWAV_OK)
        return result;
    if (bytes > POOL_BYTES_PER_FILE_BYTE * fileSize + POOL_BYTES_SLACK)
    {
        evLog(1, KWAV_HERE, "EventSystemI::load", "%s asks for %llu bytes of pool for a file of %u bytes\n",
              what, (unsigned long long)bytes, fileSize);
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

static KWAV_RESULT checkPoolBudget(File *file, const TypedPoolCount *slots)
{
    uint64_t total = slots[EVENTDATA_BYTES].maximum;
    for (unsigned int type = EVENTDATA_PROJECT; type < EVENTDATA_TYPE_COUNT; type++)
    {
        int size = TypedMemPool::sizeOfType(type);
        if (size > 0)
            total += (uint64_t)size * slots[type].maximum;
    }
    return checkPoolBudget(file, total, "object count table");
}

/* A new project from the pool (the memory pool without one), given its
 * pool, its event system, a project id and, when asked, an instance pool. */
static KWAV_RESULT newProject(EventSystemI *system, EventMemPool *pool, const KWAV_EVENT_LOADINFO *info,
                              EventProjectI **out)
{
    void *memory = poolAllocTyped(pool, sizeof(EventProjectI), EVENTDATA_PROJECT, KWAV_HERE);
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    EventProjectI *project = new (memory) EventProjectI();
    project->setMemPool(pool);
    project->setEventSystem(system);
    *out = project;
    uint32_t id = 0;
    KWAV_RESULT result = system->generateProjectId(&id);
    if (result != KWAV_OK)
        return result;
    project->setProjectId(id);
    project->mLanguageCount = 1;
    uint32_t instances = EventSystemI::loadInfoInstancePoolSize(info);
    if (instances)
        return project->createInstancePool(instances);
    return KWAV_OK;
}

/* ---- the legacy layout ------------------------------------------------------- */

KWAV_RESULT EventSystemI::loadLegacy(File *file, const char *name, const KWAV_EVENT_LOADINFO *info,
                                     EventProjectI **out)
{
    uint32_t version = 0;
    KWAV_RESULT result = file->readU32(&version);
    if (result != KWAV_OK)
        return result;
    evLog(1, KWAV_HERE, "EventSystemI::load", "fileversion = 0x%08x (0x%08x, 0x%08x)\n", version,
          KWE_OLDEST_VERSION, KWE_NEWEST_VERSION);
    if (version < KWE_OLDEST_VERSION)
    {
        evLog(1, KWAV_HERE, "EventSystemI::load", "OLDEST_SUPPORTED_KWE_FILEVERSION\n");
        return KWAV_ERR_VERSION_MISMATCH;
    }
    if (version > KWE_NEWEST_VERSION)
    {
        evLog(1, KWAV_HERE, "EventSystemI::load", "NEWEST_SUPPORTED_KWE_FILEVERSION\n");
        return KWAV_ERR_VERSION_MISMATCH;
    }
    /* From the chunked layout's first version on, the body names things by
     * index into a string table that only the chunked layout carries;
     * nothing could resolve them. */
    if (version >= KWE_OLDEST_RIFF_VERSION)
    {
        evLog(1, KWAV_HERE, "EventSystemI::load", "legacy layout of version 0x%08x has no string table\n",
              version);
        return KWAV_ERR_BAD_DATA;
    }
    uint32_t soundDefPoolSize = 0;
    if (version >= 0x2e0000)
        result = file->readU32(&soundDefPoolSize);
    if (result == KWAV_OK && version >= 0x320000)
        result = file->readU32(&soundDefPoolSize);
    if (result != KWAV_OK)
        return result;

    uint32_t counts[KWE_OBJECT_TYPES] = {};
    TypedPoolCount slots[EVENTDATA_TYPE_COUNT] = {};
    TypedMemPool *typedPool = nullptr;
    if (version >= 0x400000)
    {
        result = readObjectCountTable(file, counts);
        if (result != KWAV_OK)
            return result;
        fillPoolCounts(counts, true, slots);
        result = checkPoolBudget(file, slots);
        if (result == KWAV_OK)
            result = TypedMemPool::create(&typedPool);
        if (result != KWAV_OK)
            return result;
    }
    AutoCleanup<TypedMemPool, AutoDestroy> poolGuard(typedPool);
    if (typedPool)
    {
        result = typedPool->init(slots);
        if (result != KWAV_OK)
            return result;
    }
    EventProjectI *project = nullptr;
    result = newProject(this, typedPool, info, &project);
    if (project)
        poolGuard.releasePtr();
    /* The project owns the pool from here on; releasing it releases both. */
    AutoCleanup<EventProjectI, AutoRelease> projectGuard(project);
    /* The slot table lives in this frame: the pool forgets it on every path,
     * before a failed project is released with its pool. */
    struct EndAllocation
    {
        TypedMemPool *pool;
        ~EndAllocation()
        {
            if (pool)
                pool->endAllocation();
        }
    } endAllocation{project ? typedPool : nullptr};
    if (result != KWAV_OK)
        return result;

    result = loadBody(file, name, info, version, soundDefPoolSize, project);
    if (result != KWAV_OK)
        return result;
    result = runFixupPass(project, name, info);
    if (result != KWAV_OK)
        return result;
    replaceOlderReverbDefs(project);
    *out = projectGuard.releasePtr();
    evLog(1, KWAV_HERE, "EventSystemI::load", "done.\n");
    return KWAV_OK;
}

/* ---- the chunked layout -------------------------------------------------------- */

/* Every project of a chunked file has a typed pool. */
static void endTypedAllocation(EventProjectI *project)
{
    if (project->getMemPool())
        static_cast<TypedMemPool *>(project->getMemPool())->endAllocation();
}

KWAV_RESULT EventSystemI::loadRIFF(File *file, const char *name, const KWAV_EVENT_LOADINFO *info,
                                   EventProjectI **out)
{
    uint32_t formSize = 0, formStart = 0, formType = 0;
    KWAV_RESULT result = file->readU32(&formSize);
    if (result == KWAV_OK)
        result = file->tell(&formStart);
    if (result == KWAV_OK)
        result = file->readU32(&formType);
    if (result != KWAV_OK)
        return result;
    if (formType != RIFF::fourCC("KWE "))
        return KWAV_ERR_UNKNOWN_FORMAT;

    RIFF::ChunkInfo chunk;
    result = RIFF::readChunkInfo(&chunk, file);
    if (result != KWAV_OK)
        return result;
    FormatInfoReader format;
    if (!format.canRead(chunk))
        return KWAV_ERR_BAD_DATA;
    format.read(file, chunk);
    uint32_t version = format.getVersion();
    if (version < KWE_OLDEST_RIFF_VERSION)
        return KWAV_ERR_BAD_DATA;
    if (version > KWE_NEWEST_VERSION)
        return KWAV_ERR_VERSION_MISMATCH;

    ReaderTree tree(this, name, info, version);
    result = tree.connect();
    if (result == KWAV_OK)
        result = RIFF::readChunk(file, &tree.mRoot);
    uint32_t position = 0;
    if (result == KWAV_OK)
        result = file->tell(&position);
    if (result == KWAV_OK && (uint64_t)position != (uint64_t)formStart + formSize)
        result = KWAV_ERR_BAD_DATA;
    EventProjectI *project = tree.mState.getProject();
    /* A form without a project list, or a list without its count table,
     * made no project. */
    if (result == KWAV_OK && !project)
        result = KWAV_ERR_BAD_DATA;
    if (result == KWAV_OK)
        result = runLookupPass(project, false);
    if (result == KWAV_OK)
        result = runFixupPass(project, name, info);
    if (project)
        endTypedAllocation(project);
    if (result != KWAV_OK)
        return result;
    replaceOlderReverbDefs(project);
    *out = tree.mState.releaseProject();
    return KWAV_OK;
}

/* A preset of a project replaces the older ones of the same name. This runs
 * once the load has succeeded, so that a failed load leaves the presets of
 * the other projects as they were. */
void EventSystemI::replaceOlderReverbDefs(EventProjectI *project)
{
    LinkedListNode *head = &mReverbDefs;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        ReverbDef *newer = static_cast<ReverbDef *>(n);
        if (newer->getProject() != project || !newer->getName())
            continue;
        LinkedListNode *o = head->getNext();
        while (o != n)
        {
            LinkedListNode *next = o->getNext();
            ReverbDef *older = static_cast<ReverbDef *>(o);
            if (older->getName() && evStrICmp(older->getName(), newer->getName()) == 0)
                older->release();
            o = next;
        }
    }
}

/* ---- readers of the chunked layout ----------------------------------------------- */

ReaderTree::ReaderTree(EventSystemI *system, const char *name, const KWAV_EVENT_LOADINFO *info, uint32_t version)
    : mState(system, info), mLayout(RIFF::fourCC("PROJ")), mCounts(&mState), mBody(&mState, name, version),
      mPoints(&mState), mStrings(&mState), mLanguages(&mState)
{
}

KWAV_RESULT ReaderTree::connect()
{
    RIFF::Consumable *parts[] = {&mRoot, &mList, &mLayout, &mCounts, &mBody, &mPoints, &mStrings, &mLanguages};
    for (RIFF::Consumable *part : parts)
    {
        KWAV_RESULT result = part->claim();
        if (result != KWAV_OK)
            return result;
    }
    mLayout.setHeaderReader(&mCounts);
    mLayout.addReader(&mBody);
    mLayout.addReader(&mPoints);
    mLayout.addReader(&mStrings);
    mLayout.addReader(&mLanguages);
    mList.addLayout(&mLayout);
    mRoot.setChild(&mList);
    return KWAV_OK;
}

KWAV_RESULT KWEReader::getChildReader(const RIFF::ChunkInfo &info, RIFF::ChunkReader **reader)
{
    if (!mChild || !mChild->canRead(info))
        return KWAV_ERR_BAD_DATA;
    *reader = mChild;
    return KWAV_OK;
}

KWAV_RESULT FormatInfoReader::read(File *file, const RIFF::ChunkInfo &)
{
    uint32_t version = 0;
    KWAV_RESULT result = file->readU32(&version);
    mVersion = result == KWAV_OK ? version : 0;
    return result;
}

KWAV_RESULT ProjectChunkReader::project(EventProjectI **out) const
{
    *out = mState->getProject();
    return *out ? KWAV_OK : KWAV_ERR_BAD_DATA;
}

KWAV_RESULT ObjectCountTableReader::read(File *file, const RIFF::ChunkInfo &)
{
    /* A repeated table would make a second project over the first. */
    if (mState->getProject())
        return KWAV_ERR_BAD_DATA;
    uint32_t counts[KWE_OBJECT_TYPES] = {};
    KWAV_RESULT result = readObjectCountTable(file, counts);
    if (result != KWAV_OK)
        return result;
    fillPoolCounts(counts, false, mSlots);
    result = checkPoolBudget(file, mSlots);
    if (result != KWAV_OK)
        return result;
    return mState->createProject(mSlots);
}

KWAV_RESULT ReaderState::createProject(TypedPoolCount *slots)
{
    TypedMemPool *pool = nullptr;
    KWAV_RESULT result = TypedMemPool::create(&pool);
    if (result != KWAV_OK)
        return result;
    AutoCleanup<TypedMemPool, AutoDestroy> poolGuard(pool);
    result = pool->init(slots);
    if (result != KWAV_OK)
        return result;
    EventProjectI *project = nullptr;
    result = newProject(mSystem, pool, mLoadInfo, &project);
    if (!project)
    {
        evLog(1, KWAV_HERE, "ReaderState::createProject", "m_project\n");
        return result;
    }
    poolGuard.releasePtr();
    project->getStrings()->setTableMode(true);
    if (result != KWAV_OK)
    {
        pool->endAllocation();
        project->release();
        return result;
    }
    mProject = project;
    return KWAV_OK;
}

ReaderState::~ReaderState()
{
    if (!mProject)
        return;
    endTypedAllocation(mProject);
    /* Names and references may still hold stored indices: clear them so
     * that the release never takes an index for a pointer. */
    mSystem->runLookupPass(mProject, true);
    mProject->release();
}

KWAV_RESULT LegacyDataReader::read(File *file, const RIFF::ChunkInfo &)
{
    /* The body fills the project and links it into the event system: a
     * second body would link it twice and add its records again. */
    if (mDone)
        return KWAV_ERR_BAD_DATA;
    mDone = true;
    EventProjectI *target = nullptr;
    KWAV_RESULT result = project(&target);
    uint32_t unused = 0, soundDefPoolSize = 0;
    if (result == KWAV_OK)
        result = file->readU32(&unused);
    if (result == KWAV_OK)
        result = file->readU32(&soundDefPoolSize);
    if (result != KWAV_OK)
        return result;
    return mState->getSystem()->loadBody(file, mName, mState->getLoadInfo(), mVersion, soundDefPoolSize, target);
}

KWAV_RESULT EnvelopePointsReader::read(File *file, const RIFF::ChunkInfo &info)
{
    EventProjectI *target = nullptr;
    KWAV_RESULT result = project(&target);
    int32_t count = 0;
    if (result == KWAV_OK)
        result = file->readS32(&count);
    if (result != KWAV_OK || count <= 0)
        return result;
    /* Twelve bytes a point: a count the chunk cannot hold is refused before
     * anything is reserved for it. */
    if (info.size < 4 || (uint64_t)count * 12 > (uint64_t)info.size - 4)
        return KWAV_ERR_BAD_DATA;
    EventEnvelopePointRepository *points = target->getEnvelopePoints();
    result = points->reserve(count);
    for (int32_t i = 0; result == KWAV_OK && i < count; i++)
    {
        EventEnvelopePoint *point = nullptr;
        uint32_t index = 0;
        result = points->addPoint(&point, &index);
        if (result == KWAV_OK)
            result = readFloat(file, &point->mX);
        if (result == KWAV_OK)
            result = readFloat(file, &point->mY);
        if (result == KWAV_OK)
            result = file->readU32(&point->mShape);
    }
    return result;
}

KWAV_RESULT StringReader::read(File *file, const RIFF::ChunkInfo &info)
{
    EventProjectI *target = nullptr;
    KWAV_RESULT result = project(&target);
    uint32_t count = 0;
    if (result == KWAV_OK)
        result = file->readU32(&count);
    if (result != KWAV_OK || count == 0)
        return result;
    if (info.size < 4)
        return KWAV_ERR_BAD_DATA;
    uint32_t blockSize = info.size - 4;
    void *block = blockSize ? evAlloc(blockSize, KWAV_HERE) : nullptr;
    if (blockSize && !block)
        return KWAV_ERR_OUT_OF_MEMORY;
    result = blockSize ? readExact(file, block, blockSize) : KWAV_OK;
    if (result == KWAV_OK)
        result = target->getStrings()->init(count, block, blockSize);
    if (result != KWAV_OK && block)
        evFree(block, KWAV_HERE);
    return result;
}

KWAV_RESULT LanguageReader::read(File *file, const RIFF::ChunkInfo &info)
{
    EventProjectI *target = nullptr;
    KWAV_RESULT result = project(&target);
    if (result != KWAV_OK)
        return result;
    if (info.size < 8)
        return KWAV_ERR_BAD_DATA;
    uint8_t *block = (uint8_t *)evCalloc(info.size, KWAV_HERE);
    if (!block)
        return KWAV_ERR_OUT_OF_MEMORY;
    /* A repeated list replaces the earlier one. */
    if (target->mLanguageBlock)
        evFree(target->mLanguageBlock, KWAV_HERE);
    for (uint32_t i = 0; i < PROJECT_MAX_LANGUAGES; i++)
        target->mLanguageNames[i] = nullptr;
    target->mLanguageBlock = block;
    result = readExact(file, block, info.size);
    if (result != KWAV_OK)
        return result;
    uint32_t count = 0, position = 4, kept = 0;
    memcpy(&count, block, 4);
    for (uint32_t i = 0; i < count; i++)
    {
        /* Every name must lie inside the payload and end there. */
        uint32_t length = 0;
        if ((uint64_t)position + 4 > info.size)
            return KWAV_ERR_BAD_DATA;
        memcpy(&length, block + position, 4);
        position += 4;
        if (length == 0 || (uint64_t)position + length > info.size || block[position + length - 1] != 0)
            return KWAV_ERR_BAD_DATA;
        const char *text = (const char *)block + position;
        if (i < PROJECT_MAX_LANGUAGES)
            target->mLanguageNames[kept++] = text;
        else
            evLog(1, KWAV_HERE, "EventSystemI::load",
                  "WARNING! exceeded maximum language count of %d.  [%s] being ignored.\n",
                  (int)PROJECT_MAX_LANGUAGES, text);
        position += length;
    }
    uint32_t defaultLanguage = 0;
    if ((uint64_t)position + 4 > info.size)
        return KWAV_ERR_BAD_DATA;
    memcpy(&defaultLanguage, block + position, 4);
    /* The default language indexes the banks' per-language tables. */
    if (count == 0 || defaultLanguage >= kept)
        return KWAV_ERR_BAD_DATA;
    target->mLanguageCount = kept;
    target->mDefaultLanguage = defaultLanguage;
    return KWAV_OK;
}

} // namespace KWAV
