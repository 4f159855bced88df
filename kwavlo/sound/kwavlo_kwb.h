/* KWB sample banks: the format and its reader.
 *
 * A KWB file holds the sounds of one bank (its "subsounds"), their sync points
 * and names. Every integer is little-endian; offsets count bytes from the
 * start of the file. Tools, test writers and this reader all use the
 * constants below, so keep this description and the constants together.
 *
 * Header, KWB_HEADER_SIZE (80) bytes at offset 0:
 *    0  char[4]  magic "KWB1"
 *    4  u32      version, KWB_VERSION (1)
 *    8  u32      header size in bytes (>= 80; a later version may grow it)
 *   12  u32      bank flags hint: 0x80 stream, 0x100 sample, 0x200 compressed
 *                sample (how the bank is meant to be opened; the opener decides)
 *   16  u64      check value: identifies this build of the bank; a project
 *                stores it and refuses a bank whose value differs
 *   24  u32      subsound count N
 *   28  u32      sync-point count S (all subsounds together)
 *   32  u64      offset of the subsound table (N entries of 64 bytes)
 *   40  u64      offset of the name table
 *   48  u64      size of the name table in bytes
 *   56  u64      offset of the sync-point table (S entries of 8 bytes)
 *   64  u64      offset of the sample data area
 *   72  u64      size of the sample data area
 *
 * Subsound entry, KWB_ENTRY_SIZE (64) bytes:
 *    0  u8   format: 1 PCM16, 2 PCM8 (unsigned, 128 = silence), 3 float32,
 *            4 IMA ADPCM, 5 PCM24 (KwbFormat)
 *    1  u8   channels, 1..KWB_MAX_CHANNELS, interleaved
 *    2  u16  reserved, 0
 *    4  u32  sample rate in Hz, 1..KWB_MAX_RATE
 *    8  u32  length in frames
 *   12  u32  loop start frame
 *   16  u32  loop end frame, exclusive (start 0 and end 0 = the whole sound)
 *   20  u32  data size in bytes
 *   24  u64  data offset (inside the data area)
 *   32  u16  IMA ADPCM: frames per block (0 for PCM)
 *   34  u16  IMA ADPCM: block size in bytes (0 for PCM)
 *   36  f32  default volume 0..1
 *   40  u16  default priority 0..256 (0 most important)
 *   42  u16  reserved, 0
 *   44  u32  name offset in the name table, KWB_NO_NAME for none
 *   48  u32  index of the subsound's first sync point in the sync-point table
 *   52  u32  number of sync points of the subsound
 *   56  u8[8] reserved, 0
 *   PCM data size is exactly length x channels x bytes per sample. IMA ADPCM
 *   data is whole blocks: ceil(length / frames per block) x block size, each
 *   block starting with a 4-byte header per channel (predictor s16 = the
 *   block's first sample, step index u8 0..88, reserved u8) followed by 4-bit
 *   codes, 8 per 4 bytes per channel; so frames per block is 1 + a multiple
 *   of 8 and block size = channels x (4 + (frames per block - 1) / 2).
 *
 * Sync point, KWB_SYNC_SIZE (8) bytes: u32 frame (<= length), u32 name offset
 * (KWB_NO_NAME for none). A subsound's points are sorted by frame.
 *
 * Name table: NUL-terminated 8-bit strings of at most 255 characters.
 *
 * A bank may be scrambled with a key string: then every byte of the whole file
 * is stored as bitreverse(plain XOR key[pos % keylen]) and the file classes
 * descramble it when the bank is opened with that key.
 *
 * The reader also takes a RIFF WAVE file (PCM 8/16/24-bit or 32-bit float,
 * plain or extensible) as a bank of one subsound: its "smpl" loop becomes the
 * loop points and its "cue " points the sync points ("cue<id>").
 *
 * The reader checks every count, offset and size against the file before it
 * uses it (in 64 bits): a damaged or hostile file answers KWAV_ERR_BAD_DATA or
 * KWAV_ERR_UNKNOWN_FORMAT, never reads past its end. Files are read through
 * signed 32-bit positions, so a bank may be at most 2 GiB - 1 bytes.
 */
#ifndef KWAVLO_KWB_H
#define KWAVLO_KWB_H

#include <cstddef>
#include <cstdint>
#include "kwav_errors.h"

namespace KWAV
{

static const char     KWB_MAGIC[4]       = {'K', 'W', 'B', '1'};
static const uint32_t KWB_VERSION        = 1;
static const uint32_t KWB_HEADER_SIZE    = 80;
static const uint32_t KWB_ENTRY_SIZE     = 64;
static const uint32_t KWB_SYNC_SIZE      = 8;
static const uint32_t KWB_NO_NAME        = 0xFFFFFFFFu;
static const uint32_t KWB_MAX_CHANNELS   = 16;
static const uint32_t KWB_MAX_RATE       = 768000;
static const uint32_t KWB_MAX_NAME       = 255;

/* Byte offsets of the header fields. */
enum KwbHeaderOffset
{
    KWB_HDR_MAGIC = 0, KWB_HDR_VERSION = 4, KWB_HDR_SIZE = 8, KWB_HDR_FLAGS = 12,
    KWB_HDR_CHECK = 16, KWB_HDR_COUNT = 24, KWB_HDR_SYNCCOUNT = 28,
    KWB_HDR_TABLE = 32, KWB_HDR_NAMES = 40, KWB_HDR_NAMESSIZE = 48,
    KWB_HDR_SYNCS = 56, KWB_HDR_DATA = 64, KWB_HDR_DATASIZE = 72
};

/* Byte offsets of the fields of a subsound entry. */
enum KwbEntryOffset
{
    KWB_ENT_FORMAT = 0, KWB_ENT_CHANNELS = 1, KWB_ENT_RATE = 4, KWB_ENT_LENGTH = 8,
    KWB_ENT_LOOPSTART = 12, KWB_ENT_LOOPEND = 16, KWB_ENT_DATASIZE = 20,
    KWB_ENT_DATAOFFSET = 24, KWB_ENT_BLOCKFRAMES = 32, KWB_ENT_BLOCKALIGN = 34,
    KWB_ENT_VOLUME = 36, KWB_ENT_PRIORITY = 40, KWB_ENT_NAME = 44,
    KWB_ENT_SYNCFIRST = 48, KWB_ENT_SYNCCOUNT = 52
};

enum KwbFormat
{
    KWB_FORMAT_PCM16 = 1,
    KWB_FORMAT_PCM8 = 2,
    KWB_FORMAT_FLOAT = 3,
    KWB_FORMAT_IMAADPCM = 4,
    KWB_FORMAT_PCM24 = 5
};

/* Bank flags hint values (the same bits as the creation modes). */
static const uint32_t KWB_BANK_STREAM = 0x80;
static const uint32_t KWB_BANK_SAMPLE = 0x100;
static const uint32_t KWB_BANK_COMPRESSED = 0x200;

struct KwbHeader
{
    uint32_t version;
    uint32_t headerSize;
    uint32_t bankFlags;
    uint64_t checkValue;
    uint32_t count;
    uint32_t syncCount;
    uint64_t tableOffset;
    uint64_t namesOffset;
    uint64_t namesSize;
    uint64_t syncOffset;
    uint64_t dataOffset;
    uint64_t dataSize;
};

struct KwbEntry
{
    uint8_t  format;
    uint8_t  channels;
    uint32_t rate;
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t dataSize;
    uint64_t dataOffset;        /* absolute file offset, already checked */
    uint16_t blockFrames;
    uint16_t blockAlign;
    float    volume;
    uint16_t priority;
    uint32_t nameOffset;
    uint32_t syncFirst;
    uint32_t syncCount;
};

struct KwbSyncPoint
{
    uint32_t frame;
    uint32_t nameOffset;
};

/* Random-access byte source the reader works on. The bank opener gives one
 * over the file classes; tests and the fuzz target give one over memory. */
class KwbInput
{
public:
    virtual ~KwbInput() {}
    virtual uint64_t size() const = 0;
    /* Reads exactly `bytes` at `offset`; anything short is an error. */
    virtual KWAV_RESULT readAt(uint64_t offset, void *dst, uint32_t bytes) = 0;
};

/* A KwbInput over a block of memory the caller keeps alive. */
class KwbMemoryInput : public KwbInput
{
public:
    KwbMemoryInput(const void *data, uint64_t size) : mData(static_cast<const uint8_t *>(data)), mSize(size) {}
    uint64_t size() const override { return mSize; }
    KWAV_RESULT readAt(uint64_t offset, void *dst, uint32_t bytes) override;
private:
    const uint8_t *mData;
    uint64_t mSize;
};

/* Bytes per sample frame of a PCM format (0 for a block codec or an unknown
 * format). */
uint32_t kwbBytesPerSample(uint8_t format);

/* Reads and checks the header, the subsound table, the name table and the
 * sync points of a bank. The data itself is read later, per subsound. */
class KwbReader
{
public:
    KwbReader();
    ~KwbReader();
    KwbReader(const KwbReader &) = delete;
    KwbReader &operator=(const KwbReader &) = delete;

    KWAV_RESULT open(KwbInput *input);
    void close();

    const KwbHeader &header() const { return mHeader; }
    uint32_t count() const { return mHeader.count; }
    const KwbEntry &entry(uint32_t index) const { return mEntries[index]; }
    /* Name of a subsound or sync point ("" when it has none). */
    const char *name(uint32_t nameOffset) const;
    const KwbSyncPoint *syncPoints(uint32_t index) const { return mSyncs + mEntries[index].syncFirst; }
    /* Checks an inclusion list against the table: 37 for an index out of range. */
    KWAV_RESULT checkInclusion(const int *list, int count) const;
    /* Reads `bytes` of subsound `index` starting `offset` bytes into its data. */
    KWAV_RESULT readData(uint32_t index, uint64_t offset, void *dst, uint32_t bytes);
    KwbInput *input() const { return mInput; }
    // True when the file was a WAVE file rather than a KWB bank.
    bool isWav() const { return mWav; }
    /* Bytes the reader holds in memory (tables and names). */
    uint64_t memoryUsed() const;

private:
    KWAV_RESULT readHeader();
    KWAV_RESULT readEntries();
    KWAV_RESULT checkEntry(KwbEntry &e) const;
    KWAV_RESULT readNames();
    KWAV_RESULT readSyncs();
    bool inFile(uint64_t offset, uint64_t size) const;
    KWAV_RESULT openWav();
    KWAV_RESULT readWavChunks(struct WavScan &scan);

    KwbInput *mInput;
    KwbHeader mHeader;
    KwbEntry *mEntries;
    KwbSyncPoint *mSyncs;
    char *mNames;
    bool mWav;
};

} // namespace KWAV

#endif
