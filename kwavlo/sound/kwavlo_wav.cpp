// RIFF WAVE files read as banks of one subsound (see kwavlo_kwb.h).
#include "sound/kwavlo_kwb.h"
#include "sound/kwavlo_soundmem.h"
#include <cstdio>
#include <cstring>

namespace KWAV
{

namespace
{

// Built from single bytes, so neither the alignment of the buffer nor the byte order of the
// machine matters.
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

const uint16_t WAVE_PCM = 1;
const uint16_t WAVE_FLOAT = 3;
const uint16_t WAVE_EXTENSIBLE = 0xFFFE;
const uint32_t MAX_CUES = 256;

} // namespace

// What the chunk walk finds, in whatever order the chunks come; openWav judges it once the walk is
// over.
struct WavScan
{
    bool haveFormat = false;
    bool haveData = false;
    uint16_t tag = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    uint64_t dataOffset = 0, dataSize = 0;
    uint32_t loopStart = 0, loopEnd = 0;
    uint32_t cueCount = 0;
    uint64_t cueOffset = 0;
};

// Walks the chunks once and notes where the sample data and cue points lie without reading them.
KWAV_RESULT KwbReader::readWavChunks(WavScan &w)
{
    uint64_t total = mInput->size();
    uint8_t riff[8];
    KWAV_RESULT r = mInput->readAt(0, riff, 8);
    if (r != KWAV_OK) return r;
    /* The RIFF size may claim less or more than the file holds; chunks are
     * walked inside both. */
    uint64_t end = uint64_t(le32(riff + 4)) + 8;
    // A RIFF size of 1000 gives an end of 1008; in a file of 900 bytes the walk stops at 900.
    if (end > total) end = total;
    // The first chunk follows the RIFF id, the size and the form type, four bytes each.
    uint64_t at = 12;
    while (at + 8 <= end)
    {
        uint8_t h[8];
        r = mInput->readAt(at, h, 8);
        if (r != KWAV_OK) return r;
        uint64_t size = le32(h + 4);
        uint64_t body = at + 8;
        // The loop condition guarantees body <= end, so the subtraction cannot go below zero.
        if (size > end - body)
        {
            return KWAV_ERR_BAD_DATA;
        }
        if (std::memcmp(h, "fmt ", 4) == 0 && size >= 16)
        {
            // The plain form has just 16 bytes; the rest of the buffer stays zero.
            uint8_t f[40] = {};
            r = mInput->readAt(body, f, uint32_t(size < 40 ? size : 40));
            if (r != KWAV_OK) return r;
            w.tag = le16(f);
            w.channels = le16(f + 2);
            w.rate = le32(f + 4);
            w.blockAlign = le16(f + 12);
            w.bits = le16(f + 14);
            if (w.tag == WAVE_EXTENSIBLE)
            {
                if (size < 40) return KWAV_ERR_BAD_DATA;
                w.tag = le16(f + 24); /* the first two bytes of the sub-format GUID */
            }
            w.haveFormat = true;
        }
        else if (std::memcmp(h, "data", 4) == 0 && !w.haveData)
        {
            w.dataOffset = body;
            w.dataSize = size;
            w.haveData = true;
        }
        else if (std::memcmp(h, "smpl", 4) == 0 && size >= 36 + 24)
        {
            uint8_t l[60];
            r = mInput->readAt(body, l, 60);
            if (r != KWAV_OK) return r;
            // Loops start after 36 bytes of fixed fields. Only the first one is used.
            if (le32(l + 28) > 0)
            {
                /* The end of a sampler loop is inclusive. */
                w.loopStart = le32(l + 36 + 8);
                uint32_t last = le32(l + 36 + 12);
                // A last frame of 999 becomes an end of 1000; the largest value is kept, as adding
                // one would turn it into 0.
                w.loopEnd = last == 0xFFFFFFFFu ? last : last + 1;
            }
        }
        else if (std::memcmp(h, "cue ", 4) == 0 && size >= 4)
        {
            uint8_t c[4];
            r = mInput->readAt(body, c, 4);
            if (r != KWAV_OK) return r;
            uint64_t n = le32(c);
            // Each point takes 24 bytes. The product is formed in 64 bits, so a huge count cannot
            // overflow past the test.
            if (n * 24 > size - 4) return KWAV_ERR_BAD_DATA;
            w.cueCount = uint32_t(n > MAX_CUES ? MAX_CUES : n);
            w.cueOffset = body + 4;
        }
        // Chunks are padded to an even size: a body at 44 with 5 bytes puts the next chunk at 50.
        at = body + size + (size & 1);
    }
    return KWAV_OK;
}

// Turns the scan into a bank header with one entry, so the file can be handled like a bank with a
// single subsound.
KWAV_RESULT KwbReader::openWav()
{
    mWav = true;
    WavScan w;
    KWAV_RESULT r = readWavChunks(w);
    if (r != KWAV_OK) return r;
    if (!w.haveFormat || !w.haveData) return KWAV_ERR_BAD_DATA;
    uint8_t format;
    if (w.tag == WAVE_PCM && w.bits == 8) format = KWB_FORMAT_PCM8;
    else if (w.tag == WAVE_PCM && w.bits == 16) format = KWB_FORMAT_PCM16;
    else if (w.tag == WAVE_PCM && w.bits == 24) format = KWB_FORMAT_PCM24;
    else if (w.tag == WAVE_FLOAT && w.bits == 32) format = KWB_FORMAT_FLOAT;
    else return KWAV_ERR_UNKNOWN_FORMAT;
    // 16-bit stereo must have 4 bytes per frame. Passing this test also means blockAlign is not
    // zero, which the divisions below rely on.
    if (w.channels == 0 || w.blockAlign != uint32_t(w.channels) * (w.bits / 8))
    {
        return KWAV_ERR_BAD_DATA;
    }
    // An incomplete last frame is dropped: 1003 bytes at 4 per frame give 250 frames and a data
    // size of 1000.
    uint64_t frames = w.dataSize / w.blockAlign;
    // Keeps frames * blockAlign within the 32 bits of the entry's data size.
    if (frames > 0xFFFFFFFFu / w.blockAlign) return KWAV_ERR_BAD_DATA;

    mHeader.version = KWB_VERSION;
    mHeader.headerSize = 12;
    mHeader.bankFlags = KWB_BANK_SAMPLE;
    mHeader.count = 1;
    mHeader.syncCount = w.cueCount;
    mHeader.dataOffset = w.dataOffset;
    mHeader.dataSize = frames * w.blockAlign;
    /* Names of the cue points: "cue" and the point's id. */
    mHeader.namesSize = uint64_t(w.cueCount) * 14;
    mEntries = static_cast<KwbEntry *>(KWAVLO_ALLOC(sizeof(KwbEntry), SOUNDMEM_OBJECT));
    mSyncs = static_cast<KwbSyncPoint *>(KWAVLO_ALLOC(sizeof(KwbSyncPoint) * (w.cueCount ? w.cueCount : 1), SOUNDMEM_SYNCPOINT));
    mNames = static_cast<char *>(KWAVLO_ALLOC(size_t(mHeader.namesSize) + 1, SOUNDMEM_OBJECT));
    if (!mEntries || !mSyncs || !mNames) return KWAV_ERR_OUT_OF_MEMORY;
    KwbEntry &e = mEntries[0];
    e.format = format;
    // A count that does not fit a byte becomes 0 instead of being cut: 258 would otherwise pass as
    // 2.
    e.channels = uint8_t(w.channels > 255 ? 0 : w.channels);
    e.rate = w.rate;
    e.length = uint32_t(frames);
    e.loopStart = w.loopStart;
    e.loopEnd = w.loopEnd;
    // Also true for a file without a loop, where both values are 0.
    if (e.loopEnd > e.length || e.loopStart >= e.loopEnd)
    {
        e.loopStart = e.loopEnd = 0; /* a loop that does not fit is ignored */
    }
    e.dataSize = uint32_t(frames * w.blockAlign);
    e.dataOffset = 0;
    e.volume = 1.0f;
    e.priority = 128;
    e.nameOffset = KWB_NO_NAME;
    e.syncFirst = 0;
    e.syncCount = w.cueCount;
    for (uint32_t i = 0; i < w.cueCount; i++)
    {
        uint8_t c[24];
        r = mInput->readAt(w.cueOffset + uint64_t(i) * 24, c, 24);
        if (r != KWAV_OK) return r;
        uint32_t frame = le32(c + 20);
        // A point beyond the end is moved to the end, not dropped.
        mSyncs[i].frame = frame > e.length ? e.length : frame;
        mSyncs[i].nameOffset = i * 14;
        // The longest name fits exactly: three letters, ten digits for 4294967295 and the
        // terminator make 14.
        std::snprintf(mNames + i * 14, 14, "cue%u", le32(c));
    }
    /* Cue points are not always stored in order; the sync points are. */
    for (uint32_t i = 1; i < w.cueCount; i++)
    {
        // An insertion sort, enough for at most 256 points. Whole records are swapped, so each
        // name offset stays with its frame, and points on the same frame keep their file order.
        for (uint32_t k = i; k > 0 && mSyncs[k - 1].frame > mSyncs[k].frame; k--)
        {
            KwbSyncPoint t = mSyncs[k];
            mSyncs[k] = mSyncs[k - 1];
            mSyncs[k - 1] = t;
        }
    }
    return checkEntry(e);
}

} // namespace KWAV
