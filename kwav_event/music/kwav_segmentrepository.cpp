/* The segment repository: the "sgms" reader with its samples and sample
 * file names, the per-bank subsound lists and the music's sample data. */
#include "music/kwav_segmentrepository.h"

#include "banks/kwav_soundbank.h"
#include "music/kwav_corefactory.h"
#include "project/kwav_eventprojecti.h"
#include "system/kwav_eventsystemi.h"
#include "load/kwav_recordreader.h"

#include <string.h>

namespace KWAV
{

// Reads the segment chunk into a table of segments, ties their samples to sound banks of the music
// project, and loads or frees the subsounds those samples use. read() comes first: it drops the
// old state, reads the segments, then an optional table of sample file names that refers to them
// by id. buildSoundBankEntryLists() follows and gathers banks and subsound indices from the
// finished table into mEntryLists. loadSampleData(), freeSampleData() and getSampleDataState()
// walk only those lists, so before the build they have nothing to act on. close() releases
// segments, names and lists together.
static const char *SOURCE = "kwav_segmentrepository";

/* Files before this version hold one sample inline and no sample list. */
static const uint32_t VERSION_SAMPLE_LIST = 0x330000;
/* Files before this version have no timeline field. */
static const uint32_t VERSION_SEGMENT_TIMELINE = 0x350000;
// Sizes the stack buffer in readMusicSample(), which has one byte more for the closing NUL. A
// longer name is refused before a byte of it is read.
static const uint32_t MAX_BANK_NAME_LENGTH = 1024;
/* The subsound lists are built over a flag per index up to the largest the
 * samples name; no bank holds this many subsounds. */
static const uint32_t MAX_SUBSOUND_INDEX = 0x100000;

KWAV_MUSIC_REPOSITORY_ACCESS(SegmentRepository, CoreSegmentRepository)

KWAV_RESULT CoreSegmentRepository::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    if (mEntryLists)
        MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM,
                           mEntryListCount * (unsigned int)sizeof(SoundBankEntryList));
    // The array was counted above by its element size; each list adds its separately allocated
    // indices here.
    for (uint32_t i = 0; i < mEntryListCount; i++)
    {
        KWAV_RESULT result = mEntryLists[i].getMemoryUsed(tracker);
        if (result != KWAV_OK)
            return result;
    }
    return mTable.memory(tracker, [tracker](CoreSegment &s) { return s.getMemoryUsed(tracker); });
}

// Returns to the empty state; read() calls it even on first use. The segments go first because
// they were handed pointers into the mFilenames buffer. The result is that of closing the table,
// and the rest is released whatever it says.
KWAV_RESULT CoreSegmentRepository::close()
{
    KWAV_RESULT result = mTable.close([](CoreSegment &s) { s.release(); });
    musicFree(mFilenames, SOURCE, __LINE__);
    mFilenames = nullptr;
    for (uint32_t i = 0; i < mEntryListCount; i++)
    {
        // The lists were made with placement new in one raw block, so each destructor is called by
        // hand before the block is freed. release() is needed as well, since the destructor
        // neither unloads the subsounds nor frees the indices.
        mEntryLists[i].release();
        mEntryLists[i].~SoundBankEntryList();
    }
    musicFree(mEntryLists, SOURCE, __LINE__);
    mEntryLists = nullptr;
    mEntryListCount = 0;
    return result;
}

/* ---- samples ----------------------------------------------------------------------- */

static KWAV_RESULT findMusicBank(const char *name, SoundBank **out)
{
    // Bank names can be resolved only while the event system has its music project, so that must
    // be set before segments with named banks are read.
    EventProjectI *project = gEventSystem ? gEventSystem->mMusicProject : nullptr;
    if (!project)
        return KWAV_ERR_INCONSISTENT;
    LinkedListNode *head = project->getSoundBankHead();
    // The list is a ring whose head is no bank: the walk starts behind the head and ends on coming
    // back to it. Unnamed banks are passed over, and the first match wins.
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        SoundBank *bank = static_cast<SoundBank *>(n);
        if (bank->mName && evStrICmp(bank->mName, name) == 0)
        {
            *out = bank;
            return KWAV_OK;
        }
    }
    evLog(2, SOURCE, __LINE__, "CoreSegmentRepository::readSample", "the project has no bank \"%s\"\n", name);
    return KWAV_ERR_BAD_ARGUMENT;
}

// The layout is a 32-bit name length, the name, and a 32-bit subsound index. The sample is touched
// only after the reads and the bank lookup have succeeded, so a failure leaves it as it was.
KWAV_RESULT readMusicSample(File *file, CoreMusicSample *sample)
{
    uint32_t length = 0, subsound = 0;
    char name[MAX_BANK_NAME_LENGTH + 1];
    KWAV_RESULT result = file->readU32(&length);
    if (result != KWAV_OK)
        return result;
    if (length > MAX_BANK_NAME_LENGTH)
    {
        evLog(2, SOURCE, __LINE__, "CoreSegmentRepository::readSample", "bank name of %u bytes\n", length);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    // The extra 4 bytes are the subsound index behind the name, so one check covers both reads.
    result = musicCheckCount(file, (uint64_t)length + 4, 1, "CoreSegmentRepository::readSample");
    if (result == KWAV_OK && length)
        result = recordReadBytes(file, name, length);
    if (result == KWAV_OK)
        result = file->readU32(&subsound);
    if (result != KWAV_OK)
        return result;
    /* The name is what comes before its NUL; bytes with none end here. */
    name[length] = 0;
    // Index 0xFFFFF is the last one accepted. This holds the flag array in
    // buildSoundBankEntryLists() to 0x100000 entries of 4 bytes, 4 MB.
    if (subsound >= MAX_SUBSOUND_INDEX)
    {
        evLog(2, SOURCE, __LINE__, "CoreSegmentRepository::readSample", "subsound index %u\n", subsound);
        return KWAV_ERR_BAD_DATA;
    }
    SoundBank *bank = nullptr;
    // An empty name is valid: the sample gets a null bank, and no project is needed.
    if (length)
    {
        result = findMusicBank(name, &bank);
        if (result != KWAV_OK)
            return result;
    }
    sample->init(bank, subsound);
    return KWAV_OK;
}

// The old sample has no chunk header, so it is read straight from among the segment's fields. The
// outputs are set only on success; on failure the sample is destroyed here and the caller keeps
// its 0 and null.
KWAV_RESULT CoreSegmentRepository::readLegacySample(File *file, uint32_t *count, CoreMusicSample **samples)
{
    CoreMusicSample *one = CoreSampleContainer::createSamples(1);
    if (!one)
        return KWAV_ERR_OUT_OF_MEMORY;
    KWAV_RESULT result = readMusicSample(file, one);
    if (result != KWAV_OK)
    {
        CoreSampleContainer::destroySamples(one, 1);
        return result;
    }
    *count = 1;
    *samples = one;
    return KWAV_OK;
}

// Expects "smps", then "smph" with a play mode byte and a count, then that many "smp " chunks. On
// success the caller owns both the play mode and the samples.
KWAV_RESULT CoreSegmentRepository::readSamplesChunk(File *file, uint32_t version, PlayMode **mode, uint32_t *count,
                                                    CoreMusicSample **samples)
{
    uint8_t type = 0;
    uint32_t n = 0;
    KWAV_RESULT result = musicExpectChunk(file, version, musicId("smps"));
    if (result == KWAV_OK)
        result = musicExpectChunk(file, version, musicId("smph"));
    if (result == KWAV_OK)
        result = file->readU8(&type);
    if (result == KWAV_OK)
        result = file->readU32(&n);
    /* Each sample is a chunk of at least 16 bytes. */
    if (result == KWAV_OK)
        result = musicCheckCount(file, n, 16, "CoreSegmentRepository::readSamplesChunk");
    if (result != KWAV_OK)
        return result;
    // The play mode is given the sample count, so it cannot be created before the count is read.
    // Its own error code is only logged; the caller gets KWAV_ERR_BAD_DATA.
    result = PlayMode::create(type, n, mode);
    if (result != KWAV_OK)
    {
        evLog(2, SOURCE, __LINE__, "CoreSegmentRepository::readSamplesChunk", "play mode %u refused (%d)\n",
              (unsigned)type, (int)result);
        return KWAV_ERR_BAD_DATA;
    }
    // A segment may have no samples: the play mode is still handed over, while the count and the
    // sample pointer keep the caller's 0 and null.
    if (!n)
        return KWAV_OK;
    CoreMusicSample *list = CoreSampleContainer::createSamples(n);
    if (!list)
        result = KWAV_ERR_OUT_OF_MEMORY;
    // A failed allocation has already set result, so the body does not run with a null list.
    for (uint32_t i = 0; result == KWAV_OK && i < n; i++)
    {
        result = musicExpectChunk(file, version, musicId("smp "));
        if (result == KWAV_OK)
            result = readMusicSample(file, &list[i]);
    }
    if (result != KWAV_OK)
    {
        // createSamples() made n samples, so n are destroyed, including those not yet read. The
        // play mode pointer is then nulled, or readSegment() would release it a second time.
        CoreSampleContainer::destroySamples(list, n);
        (*mode)->release();
        *mode = nullptr;
        return result;
    }
    *count = n;
    *samples = list;
    return KWAV_OK;
}

/* ---- segments ------------------------------------------------------------------------ */

KWAV_RESULT CoreSegmentRepository::readSegment(CoreSegment *segment, File *file, uint32_t version)
{
    uint32_t id = 0;
    SegmentFields fields;
    // The play mode, count and samples start out empty because the error path below looks at them
    // however far the reading got.
    PlayMode *mode = nullptr;
    uint32_t count = 0;
    CoreMusicSample *samples = nullptr;
    KWAV_RESULT result = musicExpectChunk(file, version, musicId("sgmd"));
    if (result == KWAV_OK)
        result = file->readU32(&id);
    if (result == KWAV_OK)
        result = file->readU32(&fields.theme);
    // The fields carry no tags, only an order. Reading this one from a file that lacks it would
    // shift every later field by 4 bytes.
    if (result == KWAV_OK && version >= VERSION_SEGMENT_TIMELINE)
        result = file->readU32(&fields.timeline);
    // The place of the samples depends on the version: here, before the time signature, in old
    // files, and after the step sequence in later ones. Version 0x320000 takes this branch and
    // 0x340000 the one further down; no version takes both. The single old sample gets a
    // sequential play mode, so init() receives the same kind of input either way.
    if (result == KWAV_OK && version < VERSION_SAMPLE_LIST)
    {
        result = PlayMode::create(PLAYMODE_SEQUENTIAL, 1, &mode);
        if (result == KWAV_OK)
            result = readLegacySample(file, &count, &samples);
    }
    if (result == KWAV_OK)
        result = file->readU8(&fields.signature.upper);
    if (result == KWAV_OK)
        result = file->readU8(&fields.signature.lower);
    if (result == KWAV_OK)
        result = musicReadFloat(file, &fields.beatsPerMinute);
    if (result == KWAV_OK)
        result = musicReadFloat(file, &fields.length);
    if (result == KWAV_OK)
        result = file->readU32(&fields.stepSequence);
    if (result == KWAV_OK && version >= VERSION_SAMPLE_LIST)
        result = readSamplesChunk(file, version, &mode, &count, &samples);
    if (result != KWAV_OK)
    {
        // The sample readers set count and samples only on success, so this destroys complete
        // arrays. If the signature cannot be read after a legacy sample, for example, count is 1
        // and that sample is given up here.
        CoreSampleContainer::destroySamples(samples, count);
        if (mode)
            mode->release();
        return result;
    }
    /* The segment takes the play mode and the samples, also on failure. */
    return segment->init(id, fields, mode, count, samples);
}

// Replaces the whole content: the old segments, names and entry lists go before anything is read.
// The lists are not rebuilt here, so buildSoundBankEntryLists() has to be called again afterwards.
KWAV_RESULT CoreSegmentRepository::read(const ChunkHeader &header, File *file, uint32_t version)
{
    uint64_t end = 0;
    KWAV_RESULT result = close();
    if (result == KWAV_OK)
        result = musicChunkEnd(file, header, &end);
    /* A segment is at least its header and 22 field bytes. */
    if (result == KWAV_OK)
        result = musicReadEntities(mTable, file, version, musicId("sgmh"), 30, "CoreSegmentRepository::read",
                                   [&](CoreSegment *segment) { return readSegment(segment, file, version); });
    // This must come after the segments, because the file names refer to them by id. Chunks other
    // than a "smpf" with a payload are skipped, up to the end offset taken before the segments
    // were read.
    if (result == KWAV_OK)
        result = musicReadChunksUntil(file, version, end, [&](const ChunkHeader &inner) {
            if (inner.hasPayload() && inner.id == musicId("smpf"))
                return readSampleFilenamesChunk(inner, file, version);
            return musicSkipChunk(file, inner);
        });
    return result;
}

/* ---- sample file names ----------------------------------------------------------------- */

KWAV_RESULT CoreSegmentRepository::readStringTable(File *file, uint32_t version, char **buffer, uint32_t *size,
                                                   uint32_t *count)
{
    // The layout is a string count, that many 32-bit offsets, the size of the text in bytes, and
    // the text itself.
    KWAV_RESULT result = musicExpectChunk(file, version, musicId("str "));
    if (result == KWAV_OK)
        result = file->readU32(count);
    // The check comes before the skip because *count * 4 is a 32-bit product: a count of
    // 0x40000000 would turn it into 0.
    if (result == KWAV_OK)
        result = musicCheckCount(file, *count, 4, "CoreSegmentRepository::readStringTable");
    /* The offsets are not used: each string follows the one before. */
    if (result == KWAV_OK)
        result = recordSkip(file, *count * 4);
    if (result == KWAV_OK)
        result = file->readU32(size);
    if (result == KWAV_OK)
        result = musicCheckCount(file, *size, 1, "CoreSegmentRepository::readStringTable");
    if (result != KWAV_OK)
        return result;
    *buffer = (char *)musicAllocArray(*size, 1, false, SOURCE, __LINE__);
    // An empty table may come back with a null buffer; only a missing buffer for actual text is an
    // error.
    if (*size && !*buffer)
        return KWAV_ERR_OUT_OF_MEMORY;
    // If this read fails, the buffer is already in the caller's hands, and the caller must free
    // it.
    return *size ? recordReadBytes(file, *buffer, *size) : KWAV_OK;
}

/* The start of each of count strings in the buffer; 33 when one does not
 * end inside it. *found tells how many were located. */
static KWAV_RESULT findStrings(const char *buffer, uint32_t size, const char **strings, uint32_t count,
                               uint32_t *found)
{
    *found = 0;
    // Asking for no strings succeeds even when the buffer is empty or null.
    if (!count)
        return KWAV_OK;
    if (size < 1)
        return KWAV_ERR_INCONSISTENT;
    uint32_t at = 0;
    // With the 5 bytes "a", NUL, "b", "c", NUL and a count of 2, the strings start at 0 and 2. The
    // position is then 5, so a third string would fail the test against size.
    for (uint32_t i = 0; i < count; i++)
    {
        if (at >= size)
            return KWAV_ERR_INCONSISTENT;
        // The search is limited to the bytes left, so text without a closing NUL gives an error
        // instead of a read past the buffer.
        const char *nul = (const char *)memchr(buffer + at, 0, size - at);
        if (!nul)
            return KWAV_ERR_INCONSISTENT;
        strings[i] = buffer + at;
        *found = i + 1;
        at = (uint32_t)(nul - buffer) + 1;
    }
    return KWAV_OK;
}

// Names the samples from a string table followed by "smpm" records, each linking a segment id and
// a sample index to a string. Without KWAV_INIT_USERSOUNDS the chunk is skipped and that counts as
// success. An unknown segment, a string index out of range or a refused sample index ends the read
// with KWAV_ERR_BAD_DATA.
KWAV_RESULT CoreSegmentRepository::readSampleFilenamesChunk(const ChunkHeader &header, File *file, uint32_t version)
{
    static const char *FUNCTION = "CoreSegmentRepository::readSampleFilenamesChunk";
    if (!gEventSystem || !(gEventSystem->mEventInitFlags & KWAV_INIT_USERSOUNDS))
        return musicSkipChunk(file, header);
    char *raw = nullptr;
    uint32_t size = 0, count = 0;
    KWAV_RESULT result = readStringTable(file, version, &raw, &size, &count);
    // The guard takes the buffer before the result is tested, since readStringTable() can fail
    // with the buffer already allocated.
    AutoCleanup<char> buffer(raw);
    if (result != KWAV_OK)
        return result;
    const char **strings = (const char **)musicAllocArray(count, sizeof(char *), true, SOURCE, __LINE__);
    if (count && !strings)
        return KWAV_ERR_OUT_OF_MEMORY;
    // This frees only the array of pointers on return; the text they point to belongs to the other
    // guard.
    AutoCleanup<const char *> stringsGuard(strings);
    uint32_t found = 0;
    if (findStrings(raw, size, strings, count, &found) != KWAV_OK)
    {
        evLog(2, SOURCE, __LINE__, FUNCTION, "Error: findStrings returned an error - %.*s %d\n", (int)size, raw ? raw : "",
              (int)size);
        // Entries from found on were not located by findStrings(), so the log stops before them.
        for (uint32_t i = 0; i < found; i++)
            evLog(2, SOURCE, __LINE__, FUNCTION, "           - string (%2d/%2d) = %s\n", (int)i, (int)count, strings[i]);
        return KWAV_ERR_BAD_DATA;
    }
    uint32_t records = 0;
    result = musicExpectChunk(file, version, musicId("smpm"));
    if (result == KWAV_OK)
        result = file->readU32(&records);
    // A record is three 32-bit values, 12 bytes.
    if (result == KWAV_OK)
        result = musicCheckCount(file, records, 12, FUNCTION);
    for (uint32_t i = 0; result == KWAV_OK && i < records; i++)
    {
        uint32_t segmentId = 0, sampleIndex = 0, stringIndex = 0;
        result = file->readU32(&segmentId);
        if (result == KWAV_OK)
            result = file->readU32(&sampleIndex);
        if (result == KWAV_OK)
            result = file->readU32(&stringIndex);
        if (result != KWAV_OK)
            break;
        CoreSegment *segment = static_cast<CoreSegment *>(find(segmentId));
        if (!segment)
        {
            evLog(2, SOURCE, __LINE__, FUNCTION, "Error: getSegment bad - id = %d\n", (int)segmentId);
            return KWAV_ERR_BAD_DATA;
        }
        if (stringIndex >= count)
        {
            evLog(2, SOURCE, __LINE__, FUNCTION, "Error: string index %u of %u strings\n", stringIndex, count);
            return KWAV_ERR_BAD_DATA;
        }
        if (segment->setSampleFilename(sampleIndex, strings[stringIndex]) != KWAV_OK)
        {
            evLog(2, SOURCE, __LINE__, FUNCTION, "Error: setSampleFilename bad - id = %d\n", (int)sampleIndex);
            return KWAV_ERR_BAD_DATA;
        }
    }
    if (result != KWAV_OK)
        return result;
    musicFree(mFilenames, SOURCE, __LINE__);
    // Taken from the guard so that the text outlives this call, as the segments were given
    // pointers into it. close() frees it.
    mFilenames = buffer.releasePtr();
    return KWAV_OK;
}

/* ---- the music's sample data ------------------------------------------------------------ */

static uint32_t musicProjectBankCount()
{
    EventProjectI *project = gEventSystem ? gEventSystem->mMusicProject : nullptr;
    return project ? project->getSoundBankHead()->count() : 0;
}

// Works in two passes: the first collects the distinct banks and the largest subsound index over
// the segments, the second makes one list for each bank. It needs the finished segment table and
// the project's banks.
KWAV_RESULT CoreSegmentRepository::buildSoundBankEntryLists()
{
    // Until close() nulls the pointer, further calls return here.
    if (mEntryLists)
        return KWAV_OK;
    /* Samples name banks of the music project only. */
    uint32_t most = musicProjectBankCount();
    SoundBank **banks = (SoundBank **)musicAllocArray(most, sizeof(SoundBank *), true, SOURCE, __LINE__);
    if (most && !banks)
        return KWAV_ERR_OUT_OF_MEMORY;
    AutoCleanup<SoundBank *> banksGuard(banks);
    uint32_t found = 0;
    int32_t largest = -1;
    for (uint32_t i = 0; i < mTable.mCount; i++)
    {
        CoreSegment &segment = mTable.mEntities[i];
        SoundBank *bank;
        // Asks the segment for a bank not yet among the first found entries, until it has no more.
        // Testing found first keeps the writes inside the array of most entries.
        while (found < most && (bank = segment.findNewSoundBank(banks, found)) != nullptr)
            banks[found++] = bank;
        if (segment.getMaxSubsoundIndex() > largest)
            largest = segment.getMaxSubsoundIndex();
    }
    // There is one flag for each index from 0 to the largest: a largest index of 7 gives 8 flags.
    // With no index at all, largest is still -1, n is 0, and no lists are made.
    uint32_t n = (uint32_t)(largest + 1);
    if (!found || largest < 0)
        return KWAV_OK;
    SoundBankEntryList *lists = (SoundBankEntryList *)musicAllocArray(found, sizeof(SoundBankEntryList), false,
                                                                      SOURCE, __LINE__);
    uint32_t *flags = (uint32_t *)musicAllocArray(n, sizeof(uint32_t), false, SOURCE, __LINE__);
    AutoCleanup<uint32_t> flagsGuard(flags);
    if (!lists || !flags)
    {
        // The flags have a guard but the list block has none, so it is freed by hand.
        musicFree(lists, SOURCE, __LINE__);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    mEntryLists = lists;
    for (uint32_t b = 0; b < found; b++)
    {
        new (&mEntryLists[b]) SoundBankEntryList();
        // The count is raised once the list is constructed and before it can fail to fill. close()
        // then releases exactly the constructed lists and does not touch the raw memory behind
        // them.
        mEntryListCount = b + 1;
        // Needed for each bank: the step below overwrites the flags with indices, which would
        // otherwise pass for marks of the next bank.
        memset(flags, 0, n * sizeof(uint32_t));
        for (uint32_t i = 0; i < mTable.mCount; i++)
        {
            KWAV_RESULT result = mTable.mEntities[i].markSubsounds(banks[b], flags, n);
            if (result != KWAV_OK)
                return result;
        }
        uint32_t length = 0;
        // Turns the flags into a list of indices in place. Flags 0, 1, 0, 1 become 1, 3 at the
        // front with length 2. length is never above k, so no flag is overwritten before it is
        // read, and the result is ascending without duplicates.
        for (uint32_t k = 0; k < n; k++)
            if (flags[k])
                flags[length++] = k;
        KWAV_RESULT result = mEntryLists[b].init(banks[b], flags, length);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Stops at the first bank that fails and leaves the earlier ones loaded. A repeated call passes
// over those, because their lists are already marked as loaded.
KWAV_RESULT CoreSegmentRepository::loadSampleData(int resource, unsigned int mode)
{
    for (uint32_t i = 0; i < mEntryListCount; i++)
    {
        KWAV_RESULT result = mEntryLists[i].load(resource, mode);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Stops at the first error; the lists behind it stay as they are, and a later call tries them
// again.
KWAV_RESULT CoreSegmentRepository::freeSampleData(bool flag)
{
    for (uint32_t i = 0; i < mEntryListCount; i++)
    {
        KWAV_RESULT result = mEntryLists[i].unload(flag);
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

// Starts from 1 and lets the first list that is not loaded turn it to 0. With no lists the answer
// is 1.
KWAV_RESULT CoreSegmentRepository::getSampleDataState(KWAV_MUSIC_INFO *info)
{
    if (!info)
        return KWAV_ERR_INCONSISTENT;
    info->all_samples_loaded = 1;
    for (uint32_t i = 0; i < mEntryListCount; i++)
    {
        bool loaded = false;
        KWAV_RESULT result = mEntryLists[i].isLoaded(&loaded);
        if (result != KWAV_OK)
            return result;
        if (!loaded)
        {
            info->all_samples_loaded = 0;
            return KWAV_OK;
        }
    }
    return KWAV_OK;
}

// Stops at the first segment that reports an error, so those after it are not reset.
KWAV_RESULT CoreSegmentRepository::resetPlayModes()
{
    for (uint32_t i = 0; i < mTable.mCount; i++)
    {
        KWAV_RESULT result = mTable.mEntities[i].resetPlayMode();
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

} // namespace KWAV
