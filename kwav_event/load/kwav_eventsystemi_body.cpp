/* The project body that both layouts of a KWE file share: the project's
 * name, its sample banks, the category tree, the event groups, the property
 * blocks and sound definitions, the reverb presets and the music chunks,
 * read field by field as the file version gates them; then the project
 * joins the event system.
 *
 * Each kind of record has one reader below; the music section is read by
 * the music room (music/kwav_musicsection). */
#include "system/kwav_eventsystemi.h"

#include "project/kwav_eventcategoryi.h"
#include "project/kwav_eventgroupi.h"
#include "project/kwav_eventprojecti.h"
#include "banks/kwav_groupbanks.h"
#include "load/kwav_loadinfo.h"
#include "load/kwav_recordreader.h"
#include "music/kwav_musicsection.h"
#include "banks/kwav_sounddef.h"
#include "kwav_file.h"
#include "load/kwav_kwereader.h"
#include "event/kwav_reverbdef.h"
#include "system/kwav_simplemempool.h"

#include <new>
#include <string.h>

namespace KWAV
{


// Reads a length-prefixed name into a block from the given pool and passes that block to the
// caller through name. The stored length counts the terminator. On failure name is left untouched
// and the block is freed here, so the caller has nothing to clean up.
static KWAV_RESULT readBodyName(File *file, EventMemPool *pool, char **name)
{
    uint32_t length = 0;
    KWAV_RESULT result = file->readU32(&length);
    if (result != KWAV_OK)
        return result;
    /* The length comes from the file: it must be at least the terminator
     * and no more than the bytes that remain. */
    unsigned int size = 0, position = 0;
    result = file->getSize(&size);
    if (result == KWAV_OK)
        result = file->tell(&position);
    if (result != KWAV_OK)
        return result;
    // The position is capped at the size so that the subtraction cannot wrap. With a size of 100
    // and a position of 96, a length of 4 passes and 5 is refused; at or past the end, any length
    // is refused.
    if (length == 0 || length > size - (position < size ? position : size))
        return KWAV_ERR_BAD_DATA;
    char *text = (char *)poolCalloc(pool, length, KWAV_HERE);
    if (!text)
        return KWAV_ERR_OUT_OF_MEMORY;
    unsigned int got = 0;
    result = file->read(text, 1, length, &got);
    // A short read can come back as KWAV_OK with fewer bytes, so the byte count is compared as
    // well.
    if (result == KWAV_OK && got != length)
        result = KWAV_ERR_END_OF_FILE;
    if (result != KWAV_OK)
    {
        poolFree(pool, text, KWAV_HERE);
        return result;
    }
    // The last byte is forced to zero whatever the file held, so later string calls stop inside
    // the block.
    text[length - 1] = 0;
    *name = text;
    return KWAV_OK;
}

/* Before names were stored, a project was named after its file: the part
 * after the last '/', cut at its last '.'; a memory load has no name. */
static KWAV_RESULT nameFromFile(const char *fileName, bool fromMemory, EventMemPool *pool, char **name)
{
    // For a memory load fileName points at the project's bytes, not at a string, so it must not be
    // searched or measured; an empty base stands in for it.
    const char *base = fromMemory ? "" : fileName;
    const char *slash = fromMemory ? nullptr : strrchr(fileName, '/');
    // A slash in first position is not cut: "media/level.kwe" gives "level.kwe", while
    // "/level.kwe" stays whole.
    if (slash && slash != fileName)
        base = slash + 1;
    size_t length = strlen(base);
    char *text = (char *)poolCalloc(pool, (unsigned int)length + 1, KWAV_HERE);
    if (!text)
        return KWAV_ERR_OUT_OF_MEMORY;
    memcpy(text, base, length + 1);
    char *dot = strrchr(text, '.');
    // Only the last dot cuts, and not when it is the first character: "a.b.kwe" becomes "a.b", and
    // ".kwe" keeps its text instead of turning into an empty name.
    if (dot && dot != text)
        *dot = 0;
    *name = text;
    return KWAV_OK;
}

/* ---- one reader per kind of record ------------------------------------------ */

static const char *BODYFN = "EventSystemI::loadBody";

// Creates all banks first, then fills them in file order, one local record per bank. The caller
// must have limited languages to PROJECT_MAX_LANGUAGES, because the per-language arrays of the
// record are indexed here without a further check.
static KWAV_RESULT readBanks(File *file, uint32_t version, uint32_t count, uint32_t languages, EventProjectI *project,
                             const KWAV_EVENT_LOADINFO *info)
{
    /* Every bank record takes at least its flags and its name. */
    KWAV_RESULT result = recordCheckCount(file, count, 9, BODYFN);
    // The banks are created only once the count has been checked against the file, since the count
    // itself is file data.
    if (result == KWAV_OK)
        result = projectCreateBanks(project, count, info);
    for (uint32_t i = 0; result == KWAV_OK && i < count; i++)
    {
        // Starting from zero leaves the check values and suffix indices at 0 for file versions
        // that do not store them.
        BankRecord record = {};
        record.hasSuffixes = version >= 0x410000;
        // This default stands for files before 0x140000, which carry no stream count; later files
        // overwrite it below.
        record.maxStreams = gEventSystem ? gEventSystem->mDefaultBankStreamCount : 10;
        result = file->readU32(&record.flags);
        if (result == KWAV_OK && version >= 0x140000)
            result = file->readU32(&record.maxStreams);
        for (uint32_t l = 0; result == KWAV_OK && l < languages; l++)
        {
            if (version >= 0x3d0000)
            {
                uint32_t low = 0, high = 0;
                result = file->readU32(&low);
                if (result == KWAV_OK)
                    result = file->readU32(&high);
                // The low half comes first in the file. The cast has to precede the shift, or the
                // high half would be shifted out of 32 bits: low 2 and high 1 give 0x100000002.
                record.checkValues[l] = (uint64_t)high << 32 | low;
            }
            if (result == KWAV_OK && version >= 0x410000)
                result = file->readU32(&record.suffixIndex[l]);
        }
        uint32_t length = 0;
        if (result == KWAV_OK)
            result = file->readU32(&length);
        if (result == KWAV_OK)
            result = recordReadName(file, length, project->getMemPool(), &record.name, BODYFN);
        // A bank receives its record only when every field was read; after a failure this bank and
        // the following ones stay as projectCreateBanks left them.
        if (result == KWAV_OK)
            bankSetRecord(projectBankAt(project, i), record, languages);
    }
    return result;
}

/* The master record: its children join the event system's tree. */
static KWAV_RESULT readCategoryTree(File *file, uint32_t version, const KWAV_EVENT_LOADINFO *info)
{
    EventCategoryI *master = gEventSystem ? gEventSystem->mMasterCategory : nullptr;
    if (!master)
        return KWAV_ERR_NOT_INITIALISED;
    return master->load(file, version, info, nullptr, nullptr);
}

/* The project's top-level groups, built in one array that the project
 * frees; each is linked before its record is read, so that a failure
 * half-way leaves nothing the project's release cannot find. */
static KWAV_RESULT readGroups(File *file, uint32_t version, uint32_t count, EventProjectI *project,
                              const KWAV_EVENT_LOADINFO *info, uint32_t *counter)
{
    KWAV_RESULT result = recordCheckCount(file, count, 8, BODYFN);
    if (result != KWAV_OK || !count)
        return result;
    // The product is formed in 64 bits so that a large count cannot wrap into a small allocation.
    // A size beyond 32 bits is reported as out of memory.
    uint64_t bytes = (uint64_t)count * sizeof(EventGroupI);
    void *block = bytes <= 0xFFFFFFFFu ? evAlloc((unsigned int)bytes, KWAV_HERE) : nullptr;
    if (!block)
        return KWAV_ERR_OUT_OF_MEMORY;
    project->mGroupBlock = block;
    project->mGroupBlockSize = (uint32_t)bytes;
    EventGroupI *groups = (EventGroupI *)block;
    // All groups are constructed before the first is read, so the array holds no raw memory if
    // reading stops early.
    for (uint32_t i = 0; i < count; i++)
        new (&groups[i]) EventGroupI();
    for (uint32_t i = 0; i < count; i++)
    {
        EventGroupI *group = &groups[i];
        // Inserting before the list head appends at the tail, which keeps the groups in file
        // order.
        group->addBefore(project->getGroupHead());
        // The index is taken after linking, when count() already includes this group; moving this
        // above addBefore would shift every index by one.
        group->setIndex(project->getGroupHead()->count() - 1);
        group->setProject(project);
        project->mGroupCount++;
        // The same counter passes through all groups in turn. It starts at the event system's
        // table count, and loadBody hands its final value to rebuildEventTable.
        result = group->load(file, version, info, counter);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Reads one property block in strict file order; each version test decides whether a field
// occupies bytes at all, so a wrong gate would misplace everything after it. After a failed read
// the later reads are skipped, but assignments and setters still run on defaults, so the block
// counts only if the result is KWAV_OK. It serves both the shared blocks and the blocks stored
// inside older sound definitions.
KWAV_RESULT readSoundDefProperties(File *file, uint32_t version, SoundDefProperties *p)
{
    uint32_t mode = 0, kind = 0;
    KWAV_RESULT result = file->readU32(&mode);
    if (result != KWAV_OK)
        return result;
    if (version >= 0x410000)
    {
        p->setPlayModeCode(mode);
    }
    else
    {
        // Before 0x410000 the mode is a legacy code, which has to be unpacked before the block can
        // take it.
        SoundDefPlayMode unpacked;
        unpacked.setFromLegacyCode(mode);
        p->setPlayMode(unpacked);
    }
    // Versions from 0x220000 up to, but not including, 0x260000 store one float intensity in place
    // of the two spawn times. So 0x210000 and 0x260000 read eight bytes here, and 0x230000 reads
    // four.
    if (version >= 0x260000 || version < 0x220000)
    {
        result = file->readS32(&p->spawnTimeMin);
        if (result == KWAV_OK)
            result = file->readS32(&p->spawnTimeMax);
        p->clampSpawnTimes();
    }
    else
    {
        float intensity = 0;
        result = recordReadFloat(file, &intensity);
        p->setSpawnIntensity(intensity);
    }
    if (result == KWAV_OK)
        result = file->readS32(&p->maxSpawned);
    if (result == KWAV_OK)
        result = recordReadFloat(file, &p->volume);
    kind = 0;
    if (result == KWAV_OK && version >= 0x1b0000)
        result = file->readU32(&kind);
    p->setVolumeRandomizationKind(kind);
    if (result == KWAV_OK)
        result = recordReadFloat(file, &p->volumeRangeMin);
    if (result == KWAV_OK)
        result = recordReadFloat(file, &p->volumeRangeMax);
    p->volumeLowerBound = 0;
    if (result == KWAV_OK && version >= 0x1b0000)
        result = recordReadFloat(file, &p->volumeLowerBound);
    if (result == KWAV_OK)
        result = recordReadFloat(file, &p->pitch);
    // The variable is shared by three settings. Without this reset, a file before 0x1b0000 or a
    // failed read would carry an earlier value into the pitch setting.
    kind = 0;
    if (result == KWAV_OK && version >= 0x1b0000)
        result = file->readU32(&kind);
    p->setPitchRandomizationKind(kind);
    if (result == KWAV_OK)
        result = recordReadFloat(file, &p->pitchRangeMin);
    if (result == KWAV_OK)
        result = recordReadFloat(file, &p->pitchRangeMax);
    p->pitchSpread = 0;
    if (result == KWAV_OK && version >= 0x1b0000)
        result = recordReadFloat(file, &p->pitchSpread);
    kind = 0;
    if (result == KWAV_OK && version >= 0x3c0000)
        result = file->readU32(&kind);
    p->setPitchRecalcMode(kind);
    // The two fields arrived in different versions: from 0x2a0000 only the maximum is stored, and
    // from 0x440000 the minimum precedes it. A file of version 0x300000 therefore gets a minimum
    // of 0 and its stored maximum.
    p->positionMin = p->positionMax = 0;
    if (result == KWAV_OK && version >= 0x440000)
        result = recordReadFloat(file, &p->positionMin);
    if (result == KWAV_OK && version >= 0x2a0000)
        result = recordReadFloat(file, &p->positionMax);
    // Files before 0x3e0000 store none of these three, and files before 0x3f0000 lack maxSpawns;
    // they keep 0. Each takes two bytes in the file, unlike the four-byte fields above.
    p->startOffsetMin = p->startOffsetMax = p->maxSpawns = 0;
    if (result == KWAV_OK && version >= 0x3e0000)
    {
        result = file->readU16(&p->startOffsetMin);
        if (result == KWAV_OK)
            result = file->readU16(&p->startOffsetMax);
    }
    if (result == KWAV_OK && version >= 0x3f0000)
        result = file->readU16(&p->maxSpawns);
    return result;
}

// Allocates and constructs one array of property blocks and gives it to the project at once. The
// byte size is kept with it because readSoundDefs derives the number of blocks from that size. A
// count of zero succeeds without touching the project.
static KWAV_RESULT allocProperties(EventProjectI *project, uint32_t count)
{
    if (!count)
        return KWAV_OK;
    uint64_t bytes = (uint64_t)count * sizeof(SoundDefProperties);
    void *block = bytes <= 0xFFFFFFFFu ? evAlloc((unsigned int)bytes, KWAV_HERE) : nullptr;
    if (!block)
        return KWAV_ERR_OUT_OF_MEMORY;
    project->mPropertyBlock = block;
    project->mPropertyBlockSize = (uint32_t)bytes;
    SoundDefProperties *blocks = (SoundDefProperties *)block;
    for (uint32_t i = 0; i < count; i++)
        new (&blocks[i]) SoundDefProperties();
    return KWAV_OK;
}

// Fills the array that sound definitions from 0x2e0000 on refer to by index, so it has to run
// before readSoundDefs.
static KWAV_RESULT readPropertyBlocks(File *file, uint32_t version, uint32_t count, EventProjectI *project)
{
    /* Every block takes at least 40 bytes. */
    KWAV_RESULT result = recordCheckCount(file, count, 40, BODYFN);
    if (result == KWAV_OK)
        result = allocProperties(project, count);
    // This may be null when the count is zero or an earlier step failed; the loop condition then
    // keeps it from being used.
    SoundDefProperties *blocks = (SoundDefProperties *)project->mPropertyBlock;
    for (uint32_t i = 0; result == KWAV_OK && i < count; i++)
    {
        blocks[i].init(project);
        result = readSoundDefProperties(file, version, &blocks[i]);
    }
    return result;
}

/* A name of at most 256 bytes into a buffer of that size. */
static KWAV_RESULT readShortName(File *file, char *buffer)
{
    uint32_t length = 0;
    KWAV_RESULT result = file->readU32(&length);
    // The 256 must match the buffers that readWaveEntry passes in.
    if (result == KWAV_OK)
        result = recordReadNameInto(file, length, buffer, 256, BODYFN);
    return result;
}

// Reads one wave entry and stores it in entry. A null entry means the record is read and dropped,
// which still moves the file on to the next one; readSoundDef relies on this for entries it does
// not keep.
static KWAV_RESULT readWaveEntry(File *file, uint32_t version, EventProjectI *project, SoundDefEntry *entry)
{
    uint32_t flags = gEventSystem ? gEventSystem->mEventInitFlags : 0;
    bool keepNames = (flags & (KWAV_INIT_USERSOUNDS | KWAV_INIT_KEEPWAVENAMES)) != 0;
    uint32_t type = 0, weight = 100;
    KWAV_RESULT result = file->readU32(&type);
    if (result == KWAV_OK && version >= 0xe0000)
        result = file->readU32(&weight);
    if (result != KWAV_OK)
        return result;
    switch (type)
    {
    case SOUNDDEF_ENTRY_BANKSAMPLE:
    {
        SoundDefBankSampleEntry sample;
        // Bank samples honour the stored weight only from 0x110000. In a file of version 0xf0000 a
        // stored 40 is read but becomes 100 here, while the other entry types keep the 40.
        sample.weight = version >= 0x110000 ? weight : 100;
        char wave[256], bank[256];
        result = readShortName(file, wave);
        if (result == KWAV_OK && keepNames)
        {
            // The text sits in a local buffer that ends with this call, so a name to be kept needs
            // its own copy.
            sample.waveName = evStrDup(wave, KWAV_HERE);
            if (!sample.waveName)
                result = KWAV_ERR_OUT_OF_MEMORY;
        }
        // From 0x410000 the bank is stored as an index, which the chunked loader resolves in its
        // lookup pass after the body. Earlier files name the bank, and it is looked up now, so the
        // project's banks must already exist.
        if (result == KWAV_OK && version >= 0x410000)
        {
            uint32_t index = 0;
            result = file->readU32(&index);
            sample.bank.setIndex(index);
        }
        else if (result == KWAV_OK)
        {
            result = readShortName(file, bank);
            // With KWAV_INIT_USERSOUNDS the bank name is still read, to keep the file position
            // right, but no bank is searched for, so a missing one does not fail the load.
            if (result == KWAV_OK && !(flags & KWAV_INIT_USERSOUNDS))
            {
                SoundBank *found = nullptr;
                result = projectFindBank(project, bank, &found);
                sample.bank.set(found);
            }
        }
        if (result == KWAV_OK)
            result = file->readU32(&sample.subsoundIndex);
        if (result == KWAV_OK && version >= 0x80000)
            result = file->readU32(&sample.lengthMs);
        // The sample may hold an allocated wave name. It is released on failure and when the entry
        // is dropped, but not after the assignment, since the stored entry then uses that name.
        if (result != KWAV_OK)
            sample.release();
        else if (entry)
            *entry = sample;
        else
            sample.release();
        return result;
    }
    case SOUNDDEF_ENTRY_OSCILLATOR:
    {
        SoundDefOscillatorEntry oscillator;
        oscillator.weight = weight;
        uint32_t kind = 0;
        result = file->readU32(&kind);
        oscillator.oscillatorType = (int32_t)kind;
        if (result == KWAV_OK)
            result = recordReadFloat(file, &oscillator.frequency);
        if (result == KWAV_OK && entry)
            *entry = oscillator;
        return result;
    }
    // These two types store nothing after the type and weight, so a dropped entry has no further
    // bytes to skip.
    case SOUNDDEF_ENTRY_DONTPLAY:
    case SOUNDDEF_ENTRY_PROGRAMMER:
        if (entry)
        {
            *entry = type == SOUNDDEF_ENTRY_DONTPLAY ? (SoundDefEntry)SoundDefDontPlayEntry()
                                                      : (SoundDefEntry)SoundDefProgrammerEntry();
            entry->weight = weight;
        }
        return KWAV_OK;
    default:
        /* Nothing follows a type this system does not know; such a file
         * cannot be played from. */
        evLog(2, KWAV_HERE, BODYFN, "wave entry of unknown type %u\n", type);
        return KWAV_ERR_BAD_DATA;
    }
}

// Reads the name, the properties, and then the wave entries, of which a load fraction may keep
// only the first part. On failure the definition stays partly filled and is not cleaned up here;
// the caller has already linked it to the project. ownBlock is needed only for files before
// 0x2e0000 and is null otherwise.
static KWAV_RESULT readSoundDef(File *file, uint32_t version, EventProjectI *project, SoundDef *def,
                                uint32_t blockCount, SoundDefProperties *ownBlock, const KWAV_EVENT_LOADINFO *info)
{
    EventMemPool *pool = project->mDataPool;
    uint32_t value = 0;
    KWAV_RESULT result = file->readU32(&value);
    if (result != KWAV_OK)
        return result;
    if (version >= 0x410000)
    {
        def->name.setIndex(value);
    }
    else
    {
        char *text = nullptr;
        result = recordReadName(file, value, pool, &text, BODYFN);
        if (result != KWAV_OK)
            return result;
        def->name.set(text);
    }
    if (version >= 0x2e0000)
    {
        int32_t index = -1;
        result = file->readS32(&index);
        if (result != KWAV_OK)
            return result;
        // The negative test comes before the cast, and with 4 blocks the indices 0 to 3 pass.
        if (index < 0 || (uint32_t)index >= blockCount)
        {
            evLog(2, KWAV_HERE, BODYFN, "property block %d of %u\n", index, blockCount);
            return KWAV_ERR_BAD_DATA;
        }
        // Several definitions may name the same index and then share one block, so a change made
        // through one of them shows in the others.
        def->properties = &((SoundDefProperties *)project->mPropertyBlock)[index];
    }
    else
    {
        ownBlock->init(project);
        def->properties = ownBlock;
        result = readSoundDefProperties(file, version, ownBlock);
        if (result != KWAV_OK)
            return result;
    }
    uint32_t stored = 0;
    result = file->readU32(&stored);
    if (result == KWAV_OK && stored > SOUNDDEF_MAX_ENTRIES)
        result = KWAV_ERR_BAD_DATA;
    if (result == KWAV_OK)
        result = recordCheckCount(file, stored, 4, BODYFN);
    if (result != KWAV_OK)
        return result;
    uint32_t kept = stored;
    float fraction = 0;
    // Only a fraction strictly between 0 and 1 reduces the entries; any other value keeps them
    // all.
    if (stored && loadInfoFraction(info, &fraction) && fraction > 0.0f && fraction < 1.0f)
    {
        // Rounds to the nearest count but never down to none: 10 entries at 0.25 give 3, and 3
        // entries at 0.1 give 0, which is raised to 1.
        kept = (uint32_t)((float)stored * fraction + 0.5f);
        if (!kept)
            kept = 1;
    }
    if (kept)
    {
        def->entries = (SoundDefEntry *)poolCalloc(pool, kept * (unsigned int)sizeof(SoundDefEntry), KWAV_HERE);
        if (!def->entries)
            return KWAV_ERR_OUT_OF_MEMORY;
        // Each slot starts as an empty bank sample entry, so slots that a failed read never
        // reaches still hold a constructed object.
        for (uint32_t i = 0; i < kept; i++)
            new (&def->entries[i]) SoundDefBankSampleEntry();
        def->entryCount = kept;
    }
    // The loop covers the stored entries, not just the kept ones, because the next definition
    // begins after the last stored entry. With 5 stored and 3 kept, entries 3 and 4 are read and
    // dropped.
    for (uint32_t i = 0; i < stored; i++)
    {
        result = readWaveEntry(file, version, project, i < kept ? &def->entries[i] : nullptr);
        if (result != KWAV_OK)
            return result;
    }
    // A global shuffle needs an order held by the definition itself. It starts as 0, 1, 2 and so
    // on, and is omitted for fewer than two entries, where there is nothing to reorder.
    if (def->properties->getPlayModeKind() == SOUNDDEF_PLAY_SHUFFLE && def->properties->isShuffleGlobal() && kept > 1)
    {
        def->globalShuffleOrder = (uint32_t *)evCalloc(kept * 4, KWAV_HERE);
        if (!def->globalShuffleOrder)
            return KWAV_ERR_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < kept; i++)
            def->globalShuffleOrder[i] = i;
    }
    return KWAV_OK;
}

// Builds all definitions in one array owned by the project, then links and reads them one by one.
// The property blocks must be in place first for files from 0x2e0000 on; for earlier ones this
// method allocates them.
static KWAV_RESULT readSoundDefs(File *file, uint32_t version, uint32_t count, EventProjectI *project,
                                 const KWAV_EVENT_LOADINFO *info)
{
    KWAV_RESULT result = recordCheckCount(file, count, 8, BODYFN);
    if (result != KWAV_OK || !count)
        return result;
    // The division recovers the number of blocks read earlier. It must come before the allocation
    // below, and it plays no part for files whose definitions carry their own properties.
    uint32_t blockCount = project->mPropertyBlockSize / (uint32_t)sizeof(SoundDefProperties);
    uint64_t bytes = (uint64_t)count * sizeof(SoundDef);
    void *block = bytes <= 0xFFFFFFFFu ? evAlloc((unsigned int)bytes, KWAV_HERE) : nullptr;
    if (!block)
        return KWAV_ERR_OUT_OF_MEMORY;
    project->mSoundDefBlock = block;
    project->mSoundDefBlockSize = (uint32_t)bytes;
    SoundDef *defs = (SoundDef *)block;
    for (uint32_t i = 0; i < count; i++)
        new (&defs[i]) SoundDef();
    // These files store the properties inside each definition, so one block per definition is set
    // aside and definition i uses block i.
    if (version < 0x2e0000)
    {
        result = allocProperties(project, count);
        if (result != KWAV_OK)
            return result;
    }
    for (uint32_t i = 0; i < count; i++)
    {
        /* Linked first: the project's release finds a half-read one. */
        defs[i].addBefore(project->getSoundDefHead());
        SoundDefProperties *own = version < 0x2e0000 ? &((SoundDefProperties *)project->mPropertyBlock)[i] : nullptr;
        result = readSoundDef(file, version, project, &defs[i], blockCount, own, info);
        // A read that failed before reaching the properties can leave this pointer null.
        if (defs[i].properties)
            defs[i].properties->project = project;
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

/* Property k of a preset for each 4-byte value of a reverb record; -1 is a
 * value not used, -2 marks where the two values of files from 0x1c0000
 * sit (properties 5 and 16, read again further on). */
static const int gReverbFields[] = {3, 4, -1, 6, 7, 9, 10, 11, 12, 17, 18, 15, -2, 0, 1, -1, 2, 5, 8,
                                    -1, -1, -1, -1, -1, -1, -1, -1, 13, 14, -1, 16, 19};

// Consumes four bytes in every case and stores them as raw bits, so floats and integers pass
// through alike. A negative field number drops the value.
static KWAV_RESULT readReverbValue(File *file, uint32_t *properties, int field)
{
    uint32_t value = 0;
    KWAV_RESULT result = file->readU32(&value);
    if (result == KWAV_OK && field >= 0)
        properties[field] = value;
    return result;
}

// Builds one preset and adds it to the event system's list, marked with its project. Until the
// record has been read in full the preset is reachable only through the guard, so a failure
// releases it and leaves the list unchanged.
static KWAV_RESULT readReverbDef(File *file, uint32_t version, EventSystemI *system, EventProjectI *project)
{
    ReverbDef *definition = nullptr;
    KWAV_RESULT result = ReverbDef::create(&definition);
    if (result != KWAV_OK)
        return result;
    AutoCleanup<ReverbDef, AutoRelease> guard(definition);
    char *name = nullptr;
    result = readBodyName(file, nullptr, &name);
    if (result != KWAV_OK)
        return result;
    definition->setName(name);
    static_assert(sizeof(KWAV_REVERB_PROPERTIES) == 20 * 4, "twenty 4-byte properties");
    uint32_t properties[20];
    memcpy(properties, definition->getProperties(), sizeof(properties));
    for (int field : gReverbFields)
    {
        if (field == -2)
        {
            // Files before 0x1c0000 have no bytes at this marker, so their record holds 31 values
            // and later ones 33. Properties 5 and 16 end up with the values read further on, which
            // overwrite these.
            if (version >= 0x1c0000)
            {
                result = readReverbValue(file, properties, 5);
                if (result == KWAV_OK)
                    result = readReverbValue(file, properties, 16);
            }
        }
        else
            result = readReverbValue(file, properties, field);
        if (result != KWAV_OK)
            return result;
    }
    memcpy(definition->getProperties(), properties, sizeof(properties));
    definition->setProject(project);
    definition->addBefore(&system->mReverbDefs);
    // The guard lets go only after the preset is in the list, which holds it from then on.
    guard.releasePtr();
    return KWAV_OK;
}

// A zero or negative count reads no presets and succeeds. Presets read before a failure remain in
// the event system's list, marked with the project.
static KWAV_RESULT readReverbDefs(File *file, uint32_t version, EventSystemI *system, EventProjectI *project)
{
    int32_t count = 0;
    KWAV_RESULT result = file->readS32(&count);
    for (int32_t i = 0; result == KWAV_OK && i < count; i++)
        result = readReverbDef(file, version, system, project);
    return result;
}

/* ---- the body ------------------------------------------------------------------ */

KWAV_RESULT EventSystemI::loadBody(File *file, const char *name, const KWAV_EVENT_LOADINFO *info,
                                   uint32_t version, uint32_t soundDefPoolSize, EventProjectI *project)
{
    mEventsInCurrentFile = 0;
    char *projectName = nullptr;
    KWAV_RESULT result = version >= 0x190000
                             ? readBodyName(file, project->getMemPool(), &projectName)
                             : nameFromFile(name, isLoadFromMemory(info), project->getMemPool(), &projectName);
    if (result != KWAV_OK)
        return result;
    // The project takes the name before the duplicate check, so an early return does not lose the
    // block.
    project->setName(projectName);
    // The new project is not in this list yet and cannot match itself. The comparison is
    // case-sensitive.
    for (LinkedListNode *n = mProjects.getNext(); n != &mProjects; n = n->getNext())
    {
        const char *other = EventProjectI::fromNode(n)->getName();
        if (other && strcmp(other, projectName) == 0)
            return KWAV_ERR_ALREADY_LOADED;
    }

    // Files before 0x410000 store no language count and are read as having one language.
    uint32_t bankCount = 0, languageCount = 1;
    result = file->readU32(&bankCount);
    if (result == KWAV_OK && version >= 0x410000)
        result = file->readU32(&languageCount);
    if (result != KWAV_OK)
        return result;
    /* Banks hold one check value and one suffix per language. */
    if (languageCount > PROJECT_MAX_LANGUAGES)
        return KWAV_ERR_BAD_DATA;
    // The order is that of the file, and it also matters for the data: sound definitions of
    // earlier files look up their banks by name, so the banks come first.
    result = readBanks(file, version, bankCount, languageCount, project, info);
    if (result == KWAV_OK)
        result = readCategoryTree(file, version, info);
    // Continues the numbering after the events already in the table; readGroups moves it forward.
    uint32_t runningCount = mEventTableCount, groupCount = 0;
    if (result == KWAV_OK)
        result = file->readU32(&groupCount);
    if (result == KWAV_OK)
        result = readGroups(file, version, groupCount, project, info, &runningCount);
    if (result != KWAV_OK)
        return result;
    // readSoundDef takes its names and entries from this pool, so it has to exist before the
    // definitions are read. The size is file data and is checked against the file before anything
    // is reserved.
    if (soundDefPoolSize)
    {
        result = checkPoolBudget(file, soundDefPoolSize, "sound definition pool");
        if (result == KWAV_OK)
            result = SimpleMemPool::create(soundDefPoolSize, &project->mDataPool);
        if (result != KWAV_OK)
            return result;
    }
    uint32_t count = 0;
    if (version >= 0x2e0000)
    {
        result = file->readU32(&count);
        if (result == KWAV_OK)
            result = readPropertyBlocks(file, version, count, project);
    }
    if (result == KWAV_OK)
        result = file->readU32(&count);
    if (result == KWAV_OK)
        result = readSoundDefs(file, version, count, project, info);
    if (result == KWAV_OK && version >= 0x150000)
        result = readReverbDefs(file, version, this, project);
    // The groups have been read by now, so the count gathered for this file is final.
    if (result == KWAV_OK)
        result = project->buildEventTable(mEventsInCurrentFile);
    MusicLoad music(this, project);
    if (result == KWAV_OK && version >= MUSIC_SECTION_VERSION)
        result = music.read(file, version);
    // Installing also runs for files without a music section; only the reading depends on the
    // version.
    if (result == KWAV_OK)
        result = music.install();
    if (result != KWAV_OK)
        return result;

    // The total and the project list change only after everything has been read and installed, so
    // a failure above leaves both alone. If rebuilding the table fails after this point, load
    // restores the earlier counts.
    mTotalEventCount += mEventsInCurrentFile;
    project->addBefore(&mProjects);
    result = rebuildEventTable(runningCount, mTotalEventCount);
    // The music is committed last, once the event table has been rebuilt.
    if (result == KWAV_OK)
        music.commit();
    return result;
}

} // namespace KWAV
