/* The chunk framing of a project's music data: every chunk starts with an
 * 8-byte header {size of the whole chunk, header included; four-character
 * id}, size first (unlike the RIFF wrapper of the project file). Files older
 * than 0x300000 store the id bytes reversed; the header reader turns them
 * back so that every reader compares ids in reading order.
 *
 * Readers go through musicReadChunk / musicExpectChunk, which also refuse a
 * size below 8 or a payload longer than the bytes left in the file (19), so
 * that no reader moves backwards, loops, or believes a count it cannot
 * read. */
#ifndef KWAV_MUSICCHUNK_H
#define KWAV_MUSICCHUNK_H

#include "system/kwav_eventbase.h"
#include "kwav_file.h"

#include <stdint.h>

namespace KWAV
{

/* An id in reading order as the little-endian word of its four bytes. */
constexpr uint32_t musicId(const char (&id)[5])
{
    return (uint32_t)(uint8_t)id[0] | ((uint32_t)(uint8_t)id[1] << 8) | ((uint32_t)(uint8_t)id[2] << 16) |
           ((uint32_t)(uint8_t)id[3] << 24);
}

/* Files of this version and later store ids in reading order. */
static const uint32_t MUSIC_VERSION_IDS_IN_ORDER = 0x300000;

struct ChunkHeader
{
    uint32_t size = 0;
    uint32_t id = 0;

    KWAV_RESULT read(File *file, uint32_t version);
    int32_t getPayloadSize() const { return (int32_t)(size - 8); }
    bool hasPayload() const { return getPayloadSize() != 0; }
    KWAV_RESULT expect(uint32_t expected) const
    {
        return id == expected ? KWAV_OK : KWAV_ERR_INCONSISTENT;
    }
};

/* Handed a chunk by the music-section loop after it has read the header. */
class ChunkReader
{
public:
    virtual ~ChunkReader() {}
    virtual uint32_t getChunkId() = 0;
    virtual KWAV_RESULT read(const ChunkHeader &header, File *file, uint32_t version) = 0;
};

/* Reads a header and checks its size against the bytes left (19). */
KWAV_RESULT musicReadChunk(File *file, uint32_t version, ChunkHeader *header);
/* The same, then 33 unless the id is the expected one (with a log line). */
KWAV_RESULT musicExpectChunk(File *file, uint32_t version, uint32_t expected, ChunkHeader *header = nullptr);
/* Passes over the payload of a chunk whose header was just read. */
KWAV_RESULT musicSkipChunk(File *file, const ChunkHeader &header);
/* The file position after the payload of a chunk whose header was just
 * read (64 bits: no wrap). */
KWAV_RESULT musicChunkEnd(File *file, const ChunkHeader &header, uint64_t *end);
/* Whether the position is still below end. */
KWAV_RESULT musicBefore(File *file, uint64_t end, bool *before);
/* The end of the music section being read (on this thread): the bytes
 * left for every check below stop there, so that no reader takes bytes of
 * the records after the section for its own. */
void musicSetSectionEnd(uint64_t end);
/* Bytes from the position to the section end or the end of the file. */
KWAV_RESULT musicRemaining(File *file, uint32_t *remaining);
/* 19 unless count records of size bytes fit in the bytes left. */
KWAV_RESULT musicCheckCount(File *file, uint64_t count, uint64_t size, const char *function);
KWAV_RESULT musicReadFloat(File *file, float *value);
/* The id as text for log lines ("thmd"); buffer of 5. */
const char *musicIdText(uint32_t id, char *buffer);

} // namespace KWAV

#endif
