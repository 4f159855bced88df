/*
 * Parses a sample bank into tables held in memory and reads sample data from it on request. open()
 * tells a RIFF WAVE input from a bank by its first bytes; for a bank, readHeader, readEntries,
 * readNames and readSyncs run in that order, and a failure closes the reader again. The later
 * steps lean on limits the header step has checked, and readSyncs also needs the entries.
 * Afterwards name() and checkInclusion() work on the tables alone, while readData() goes back to
 * the input, which the reader borrows and which must stay alive until close().
 */
#include "sound/kwavlo_kwb.h"
#include "sound/kwavlo_soundmem.h"
#include <cstring>
#include <cmath>

namespace KWAV
{

namespace
{

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const uint8_t *p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }
float lef32(const uint8_t *p)
{
    // The bits are moved with memcpy because reading an integer through a float pointer would
    // break the aliasing rules.
    uint32_t u = le32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

} // namespace

KWAV_RESULT KwbMemoryInput::readAt(uint64_t offset, void *dst, uint32_t bytes)
{
    if (offset > mSize || bytes > mSize - offset)
    {
        return KWAV_ERR_BAD_DATA;
    }
    std::memcpy(dst, mData + offset, bytes);
    return KWAV_OK;
}

uint32_t kwbBytesPerSample(uint8_t format)
{
    switch (format)
    {
    case KWB_FORMAT_PCM8: return 1;
    case KWB_FORMAT_PCM16: return 2;
    case KWB_FORMAT_PCM24: return 3;
    case KWB_FORMAT_FLOAT: return 4;
    default: return 0;
    }
}

KwbReader::KwbReader() : mInput(nullptr), mHeader(), mEntries(nullptr), mSyncs(nullptr), mNames(nullptr), mWav(false)
{
}

KwbReader::~KwbReader()
{
    close();
}

// Also the way back from a failed open: the header is zeroed, so count() is 0 and readData refuses
// every index. The input is dropped but not deleted.
void KwbReader::close()
{
    KWAVLO_FREE(mEntries);
    KWAVLO_FREE(mSyncs);
    KWAVLO_FREE(mNames);
    mEntries = nullptr;
    mSyncs = nullptr;
    mNames = nullptr;
    mInput = nullptr;
    mHeader = KwbHeader();
    mWav = false;
}

bool KwbReader::inFile(uint64_t offset, uint64_t size) const
{
    uint64_t total = mInput->size();
    // With 100 bytes in total, offset 90 and size 20 fails because 10 are left. The sum offset +
    // size is not formed, since values from a file could wrap it.
    return offset <= total && size <= total - offset;
}

KWAV_RESULT KwbReader::open(KwbInput *input)
{
    close();
    mInput = input;
    uint8_t id[12];
    // The size is tested first so that the 12-byte probe stays in range. A shorter input goes on
    // to readHeader, which picks the error.
    if (input->size() >= 12 && input->readAt(0, id, 12) == KWAV_OK && std::memcmp(id, "RIFF", 4) == 0 &&
        std::memcmp(id + 8, "WAVE", 4) == 0)
    {
        KWAV_RESULT w = openWav();
        if (w != KWAV_OK)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "KwbReader::open", "bad wave file (%d)\n", int(w));
            close();
        }
        return w;
    }
    KWAV_RESULT r = readHeader();
    if (r == KWAV_OK) r = readEntries();
    if (r == KWAV_OK) r = readNames();
    if (r == KWAV_OK) r = readSyncs();
    if (r != KWAV_OK)
    {
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "KwbReader::open", "bad bank (%d)\n", int(r));
        close();
    }
    return r;
}

KWAV_RESULT KwbReader::readHeader()
{
    uint8_t h[KWB_HEADER_SIZE];
    // Four bytes are enough to judge the magic, so a short foreign file is an unknown format,
    // whereas a bank cut off within its header is bad data.
    if (mInput->size() < 4)
    {
        return KWAV_ERR_UNKNOWN_FORMAT;
    }
    KWAV_RESULT r = mInput->readAt(0, h, 4);
    if (r != KWAV_OK) return r;
    if (std::memcmp(h, KWB_MAGIC, 4) != 0)
    {
        return KWAV_ERR_UNKNOWN_FORMAT;
    }
    if (mInput->size() < KWB_HEADER_SIZE)
    {
        return KWAV_ERR_BAD_DATA;
    }
    r = mInput->readAt(0, h, KWB_HEADER_SIZE);
    if (r != KWAV_OK) return r;
    KwbHeader &k = mHeader;
    k.version = le32(h + KWB_HDR_VERSION);
    k.headerSize = le32(h + KWB_HDR_SIZE);
    k.bankFlags = le32(h + KWB_HDR_FLAGS);
    k.checkValue = le64(h + KWB_HDR_CHECK);
    k.count = le32(h + KWB_HDR_COUNT);
    k.syncCount = le32(h + KWB_HDR_SYNCCOUNT);
    k.tableOffset = le64(h + KWB_HDR_TABLE);
    k.namesOffset = le64(h + KWB_HDR_NAMES);
    k.namesSize = le64(h + KWB_HDR_NAMESSIZE);
    k.syncOffset = le64(h + KWB_HDR_SYNCS);
    k.dataOffset = le64(h + KWB_HDR_DATA);
    k.dataSize = le64(h + KWB_HDR_DATASIZE);
    if (k.version != KWB_VERSION)
    {
        return KWAV_ERR_UNKNOWN_FORMAT;
    }
    if (k.headerSize < KWB_HEADER_SIZE || !inFile(0, k.headerSize))
    {
        return KWAV_ERR_BAD_DATA;
    }
    /* Sizes of the tables in 64 bits, so that no count can wrap. */
    if (!inFile(k.tableOffset, uint64_t(k.count) * KWB_ENTRY_SIZE) ||
        !inFile(k.syncOffset, uint64_t(k.syncCount) * KWB_SYNC_SIZE) ||
        !inFile(k.namesOffset, k.namesSize) || !inFile(k.dataOffset, k.dataSize))
    {
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

// Completes the entry as well as checking it: the data offset becomes absolute, and a loop of 0 to
// 0 becomes the whole sound. Run it once per entry, as a second run would add the data area's
// offset again.
KWAV_RESULT KwbReader::checkEntry(KwbEntry &e) const
{
    if (e.format < KWB_FORMAT_PCM16 || e.format > KWB_FORMAT_PCM24)
    {
        return KWAV_ERR_UNKNOWN_FORMAT;
    }
    if (e.channels == 0 || e.channels > KWB_MAX_CHANNELS || e.rate == 0 || e.rate > KWB_MAX_RATE)
    {
        return KWAV_ERR_BAD_DATA;
    }
    uint64_t expect;
    if (e.format == KWB_FORMAT_IMAADPCM)
    {
        /* Each block holds a 4-byte header per channel and then 4-bit codes in
         * groups of 8 frames per 4 bytes per channel. */
        if (e.blockFrames == 0 || e.blockAlign == 0 || (e.blockFrames - 1) % 8 != 0 ||
            uint64_t(e.blockAlign) != uint64_t(e.channels) * (4 + (e.blockFrames - 1) / 2))
        {
            return KWAV_ERR_BAD_DATA;
        }
        // Rounds up to whole blocks: 10 frames in mono blocks of 9 frames and 8 bytes need 2
        // blocks, so 16 bytes.
        expect = (uint64_t(e.length) + e.blockFrames - 1) / e.blockFrames * e.blockAlign;
    }
    else
    {
        expect = uint64_t(e.length) * e.channels * kwbBytesPerSample(e.format);
    }
    if (expect != e.dataSize)
    {
        return KWAV_ERR_BAD_DATA;
    }
    /* The data must lie inside the data area and the file. */
    if (e.dataOffset > mHeader.dataSize || e.dataSize > mHeader.dataSize - e.dataOffset)
    {
        return KWAV_ERR_BAD_DATA;
    }
    e.dataOffset += mHeader.dataOffset;
    if (e.loopStart == 0 && e.loopEnd == 0)
    {
        e.loopEnd = e.length;
    }
    // The end is exclusive and may equal the length. A sound of length 0 skips the start test,
    // since its default loop of 0 to 0 would fail it.
    if (e.loopEnd > e.length || (e.length > 0 && e.loopStart >= e.loopEnd))
    {
        return KWAV_ERR_BAD_DATA;
    }
    // Written as a negated range so that a NaN volume, which fails both comparisons, is refused
    // too.
    if (!(e.volume >= 0.0f && e.volume <= 1.0f) || e.priority > 256)
    {
        return KWAV_ERR_BAD_DATA;
    }
    if (e.nameOffset != KWB_NO_NAME && e.nameOffset >= mHeader.namesSize)
    {
        return KWAV_ERR_BAD_DATA;
    }
    // Added in 64 bits: syncFirst 0xFFFFFFFF with syncCount 2 would wrap to 1 in 32 bits and could
    // pass. readSyncs indexes by these values without a further test.
    if (uint64_t(e.syncFirst) + e.syncCount > mHeader.syncCount)
    {
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

KWAV_RESULT KwbReader::readEntries()
{
    uint32_t n = mHeader.count;
    // A bank without subsounds still asks for one entry, so a null result means out of memory. The
    // file bounds the count, since readHeader required 64 bytes in it per entry.
    mEntries = static_cast<KwbEntry *>(KWAVLO_ALLOC(sizeof(KwbEntry) * (n ? n : 1), SOUNDMEM_OBJECT));
    if (!mEntries)
    {
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < n; i++)
    {
        uint8_t b[KWB_ENTRY_SIZE];
        KWAV_RESULT r = mInput->readAt(mHeader.tableOffset + uint64_t(i) * KWB_ENTRY_SIZE, b, KWB_ENTRY_SIZE);
        if (r != KWAV_OK) return r;
        KwbEntry &e = mEntries[i];
        e.format = b[KWB_ENT_FORMAT];
        e.channels = b[KWB_ENT_CHANNELS];
        e.rate = le32(b + KWB_ENT_RATE);
        e.length = le32(b + KWB_ENT_LENGTH);
        e.loopStart = le32(b + KWB_ENT_LOOPSTART);
        e.loopEnd = le32(b + KWB_ENT_LOOPEND);
        e.dataSize = le32(b + KWB_ENT_DATASIZE);
        e.dataOffset = le64(b + KWB_ENT_DATAOFFSET);
        e.blockFrames = le16(b + KWB_ENT_BLOCKFRAMES);
        e.blockAlign = le16(b + KWB_ENT_BLOCKALIGN);
        e.volume = lef32(b + KWB_ENT_VOLUME);
        e.priority = le16(b + KWB_ENT_PRIORITY);
        e.nameOffset = le32(b + KWB_ENT_NAME);
        e.syncFirst = le32(b + KWB_ENT_SYNCFIRST);
        e.syncCount = le32(b + KWB_ENT_SYNCCOUNT);
        r = checkEntry(e);
        if (r != KWAV_OK)
        {
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "KwbReader::readEntries", "subsound %u is damaged\n", i);
            return r;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT KwbReader::readNames()
{
    uint64_t size = mHeader.namesSize;
    mNames = static_cast<char *>(KWAVLO_ALLOC(size_t(size) + 1, SOUNDMEM_OBJECT));
    if (!mNames)
    {
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    if (size == 0)
    {
        return KWAV_OK;
    }
    /* The table fits in the file, which was checked, so it fits in 32 bits
     * for any file the file classes can open. */
    if (size > 0xFFFFFFFFu)
    {
        return KWAV_ERR_BAD_DATA;
    }
    KWAV_RESULT r = mInput->readAt(mHeader.namesOffset, mNames, uint32_t(size));
    // The extra byte allocated above ends a last name that lacks its own terminator.
    mNames[size] = 0;
    return r;
}

KWAV_RESULT KwbReader::readSyncs()
{
    uint32_t n = mHeader.syncCount;
    mSyncs = static_cast<KwbSyncPoint *>(KWAVLO_ALLOC(sizeof(KwbSyncPoint) * (n ? n : 1), SOUNDMEM_SYNCPOINT));
    if (!mSyncs)
    {
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    for (uint32_t i = 0; i < n; i++)
    {
        uint8_t b[KWB_SYNC_SIZE];
        KWAV_RESULT r = mInput->readAt(mHeader.syncOffset + uint64_t(i) * KWB_SYNC_SIZE, b, KWB_SYNC_SIZE);
        if (r != KWAV_OK) return r;
        mSyncs[i].frame = le32(b);
        mSyncs[i].nameOffset = le32(b + 4);
        if (mSyncs[i].nameOffset != KWB_NO_NAME && mSyncs[i].nameOffset >= mHeader.namesSize)
        {
            return KWAV_ERR_BAD_DATA;
        }
    }
    /* Each subsound's points must lie inside it. */
    for (uint32_t i = 0; i < mHeader.count; i++)
    {
        const KwbEntry &e = mEntries[i];
        for (uint32_t k = 0; k < e.syncCount; k++)
        {
            // A point may sit on the end itself: frame 100 is valid in a sound of 100 frames.
            if (mSyncs[e.syncFirst + k].frame > e.length)
            {
                return KWAV_ERR_BAD_DATA;
            }
        }
    }
    return KWAV_OK;
}

// A name that is found points into the reader's own table, so it is valid until close() or the
// next open().
const char *KwbReader::name(uint32_t nameOffset) const
{
    if (!mNames || nameOffset == KWB_NO_NAME || nameOffset >= mHeader.namesSize)
    {
        return "";
    }
    return mNames + nameOffset;
}

// Indices may repeat and come in any order; an empty list passes even when it is null.
KWAV_RESULT KwbReader::checkInclusion(const int *list, int count) const
{
    if (count < 0 || (count > 0 && !list))
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    for (int i = 0; i < count; i++)
    {
        if (list[i] < 0 || uint32_t(list[i]) >= mHeader.count)
        {
            return KWAV_ERR_BAD_ARGUMENT;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT KwbReader::readData(uint32_t index, uint64_t offset, void *dst, uint32_t bytes)
{
    if (index >= mHeader.count)
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    const KwbEntry &e = mEntries[index];
    // The range is held against the subsound, not the file, so a read cannot run past this
    // subsound's data.
    if (offset > e.dataSize || bytes > e.dataSize - offset)
    {
        return KWAV_ERR_BAD_ARGUMENT;
    }
    return mInput->readAt(e.dataOffset + offset, dst, bytes);
}

uint64_t KwbReader::memoryUsed() const
{
    return uint64_t(mHeader.count) * sizeof(KwbEntry) + uint64_t(mHeader.syncCount) * sizeof(KwbSyncPoint) +
           mHeader.namesSize + 1;
}

} // namespace KWAV
