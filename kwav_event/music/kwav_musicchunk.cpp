/* Music chunk headers and the bounded helpers of the chunk readers. */
#include "music/kwav_musicchunk.h"

#include "load/kwav_recordreader.h"

#include <stdint.h>

namespace KWAV
{

// Reads and checks chunk headers and keeps the chunk readers inside the bytes they may use.
// musicReadChunk() reads a header and compares its size with musicRemaining(), which stops at the
// end of the file or at the section end set for this thread, whichever comes first.
// musicExpectChunk() adds a test of the id. Both leave the file at the start of the payload, where
// the caller reads on, enters nested chunks or skips.
static const char *SOURCE = "kwav_musicchunk";

// The largest value stands for no section limit. As the limit stays until it is set again, it also
// applies to later reads on the same thread.
static thread_local uint64_t tSectionEnd = UINT64_MAX;

void musicSetSectionEnd(uint64_t end)
{
    tSectionEnd = end;
}

KWAV_RESULT musicRemaining(File *file, uint32_t *remaining)
{
    KWAV_RESULT result = recordRemaining(file, remaining);
    unsigned int position = 0;
    if (result == KWAV_OK)
        result = file->tell(&position);
    if (result == KWAV_OK && tSectionEnd != UINT64_MAX)
    {
        // With the section end at 100 and the position at 90, 10 bytes are left even if the file
        // holds 50 more. A position past the end gives 0 instead of wrapping.
        uint64_t left = tSectionEnd > position ? tSectionEnd - position : 0;
        if (left < *remaining)
            *remaining = (uint32_t)left;
    }
    return result;
}

static uint32_t reversed(uint32_t id)
{
    // Swaps the four bytes end for end: 0x11223344 becomes 0x44332211.
    return (id >> 24) | ((id >> 8) & 0xFF00) | ((id << 8) & 0xFF0000) | (id << 24);
}

KWAV_RESULT ChunkHeader::read(File *file, uint32_t version)
{
    KWAV_RESULT result = file->readU32(&size);
    if (result == KWAV_OK)
        result = file->readU32(&id);
    if (result == KWAV_OK && version < MUSIC_VERSION_IDS_IN_ORDER)
        id = reversed(id);
    return result;
}

const char *musicIdText(uint32_t id, char *buffer)
{
    for (int i = 0; i < 4; i++)
    {
        char c = (char)((id >> (8 * i)) & 0xFF);
        // Unprintable bytes become '?', so a damaged id cannot garble the log.
        buffer[i] = c >= 32 && c < 127 ? c : '?';
    }
    buffer[4] = 0;
    return buffer;
}

KWAV_RESULT musicReadChunk(File *file, uint32_t version, ChunkHeader *header)
{
    KWAV_RESULT result = musicCheckCount(file, 1, 8, "ChunkHeader::read");
    if (result == KWAV_OK)
        result = header->read(file, version);
    if (result != KWAV_OK)
        return result;
    uint32_t remaining = 0;
    result = musicRemaining(file, &remaining);
    if (result != KWAV_OK)
        return result;
    char text[5];
    // The size counts the header, so 8 is a valid empty chunk. The lower bound is tested first
    // because size - 8 would wrap below it. A size of 20 with 10 bytes left fails, as 12 exceeds
    // 10.
    if (header->size < 8 || header->size - 8 > remaining)
    {
        evLog(2, SOURCE, __LINE__, "ChunkHeader::read", "chunk \"%s\" of %u bytes does not fit the %u bytes left\n",
              musicIdText(header->id, text), header->size, remaining + 8);
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

KWAV_RESULT musicExpectChunk(File *file, uint32_t version, uint32_t expected, ChunkHeader *out)
{
    ChunkHeader header;
    KWAV_RESULT result = musicReadChunk(file, version, &header);
    if (result != KWAV_OK)
        return result;
    // Filled in before the id is compared, so the caller has the header even on a mismatch.
    if (out)
        *out = header;
    result = header.expect(expected);
    if (result != KWAV_OK)
    {
        char want[5], got[5];
        evLog(2, SOURCE, __LINE__, "ChunkHeader::expect", "expected chunk \"%s\", found \"%s\"\n", musicIdText(expected, want),
              musicIdText(header.id, got));
    }
    return result;
}

KWAV_RESULT musicSkipChunk(File *file, const ChunkHeader &header)
{
    if (!header.hasPayload())
        return KWAV_OK;
    /* The header was checked: the payload fits what is left. */
    return file->seek(header.getPayloadSize(), 1);
}

KWAV_RESULT musicChunkEnd(File *file, const ChunkHeader &header, uint64_t *end)
{
    unsigned int position = 0;
    KWAV_RESULT result = file->tell(&position);
    *end = (uint64_t)position + (uint32_t)header.getPayloadSize();
    return result;
}

KWAV_RESULT musicBefore(File *file, uint64_t end, bool *before)
{
    unsigned int position = 0;
    KWAV_RESULT result = file->tell(&position);
    *before = result == KWAV_OK && position < end;
    return result;
}

KWAV_RESULT musicCheckCount(File *file, uint64_t count, uint64_t size, const char *function)
{
    uint32_t remaining = 0;
    KWAV_RESULT result = musicRemaining(file, &remaining);
    if (result != KWAV_OK)
        return result;
    // Testing the count alone first keeps it within 32 bits, so that the 64-bit product cannot
    // overflow for a record size that also fits 32 bits. Three records of 14 bytes need 42 and are
    // refused when 40 are left.
    if ((size && count > remaining) || count * size > remaining)
    {
        evLog(2, SOURCE, __LINE__, function, "count %llu x %llu bytes exceeds the %u bytes left\n",
              (unsigned long long)count, (unsigned long long)size, remaining);
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

KWAV_RESULT musicReadFloat(File *file, float *value)
{
    return recordReadFloat(file, value);
}

} // namespace KWAV
