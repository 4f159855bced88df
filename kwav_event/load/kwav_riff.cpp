/* The RIFF chunk walk; see kwav_riff.h. */
#include "load/kwav_riff.h"

#include "kwav_file.h"

namespace KWAV
{
namespace RIFF
{

/* Seeks to an absolute position of a file; positions past 2 GiB cannot be
 * named by the file's seek and are the end of any sane project file. */
static KWAV_RESULT seekTo(File *file, uint64_t position)
{
    // The seek takes a signed int, so a larger value would turn negative in the cast below.
    if (position > 0x7FFFFFFFu)
        return KWAV_ERR_BAD_DATA;
    return file->seek((int)position, 0);
}

KWAV_RESULT readChunkInfo(ChunkInfo *info, File *file)
{
    KWAV_RESULT result = file->readU32(&info->id);
    if (result == KWAV_OK)
        result = file->readU32(&info->size);
    // Asked after both words have been read, so it names the first payload byte, 8 bytes past the
    // start of the header.
    if (result == KWAV_OK)
        result = file->tell(&info->position);
    return result;
}

KWAV_RESULT skipChunk(const ChunkInfo &info, File *file)
{
    return seekTo(file, info.end());
}

KWAV_RESULT skipChunkPadded(const ChunkInfo &info, File *file)
{
    uint64_t end = info.end();
    // The parity is that of the file position, not of the size: a payload at 12 with 5 bytes ends
    // at 17, and the seek goes to 18.
    return seekTo(file, end + (end & 1));
}

// The parent chooses the reader, which reads its own part of the payload; what is left is read as
// nested chunks with that reader as their parent. finish runs last, and not at all after an error,
// so readers may then keep the state of a half-read chunk.
KWAV_RESULT readChunk(File *file, ChunkReader *parent)
{
    ChunkInfo info;
    KWAV_RESULT result = readChunkInfo(&info, file);
    if (result != KWAV_OK)
        return result;
    ChunkReader *reader = nullptr;
    result = parent->getChildReader(info, &reader);
    if (result != KWAV_OK)
        return result;
    /* Readers size their buffers from the chunk: a chunk must lie inside
     * the file before its reader sees it. */
    unsigned int fileSize = 0;
    result = file->getSize(&fileSize);
    if (result != KWAV_OK)
        return result;
    if (info.end() > fileSize)
        return KWAV_ERR_BAD_DATA;
    result = reader->read(file, info);
    if (result != KWAV_OK)
        return result;
    uint32_t position = 0;
    for (;;)
    {
        result = file->tell(&position);
        if (result != KWAV_OK)
            return result;
        // A reader that took the whole payload ends the loop here before any child is asked for.
        // Bytes left over are read as another chunk header.
        if (position >= info.end())
            break;
        result = readChunk(file, reader);
        if (result != KWAV_OK)
            return result;
    }
    // A nested chunk ran past this one. Its pad byte counts too: if both end at 17, the child's
    // seek to 18 is refused here.
    if (position != info.end())
        return KWAV_ERR_BAD_DATA;
    result = skipChunkPadded(info, file);
    if (result != KWAV_OK)
        return result;
    return reader->finish();
}

SkipChunkReader *SkipChunkReader::getInstance()
{
    /* Constructed on first use, destroyed at process exit. */
    static SkipChunkReader instance;
    return &instance;
}

KWAV_RESULT SkipChunkReader::read(File *file, const ChunkInfo &info)
{
    return skipChunk(info, file);
}

KWAV_RESULT ListChunkReader::read(File *file, const ChunkInfo &info)
{
    // Still set while a list is being read, so this reader cannot take a list nested in its own;
    // the layout needs a separate ListChunkReader for that.
    if (mCurrent)
        return KWAV_ERR_INCONSISTENT;
    uint32_t type = 0;
    KWAV_RESULT result = file->readU32(&type);
    if (result != KWAV_OK)
        return result;
    for (LinkedListNode *n = mLayouts.getNext(); n != &mLayouts; n = n->getNext())
    {
        ListChunkLayout *layout = static_cast<ListChunkLayout *>(n);
        if (layout->matchesListType(type))
        {
            mCurrent = layout;
            return KWAV_OK;
        }
    }
    // With the position at the end and mCurrent still null, readChunk finds nothing nested and
    // finish has nothing to close.
    return skipChunk(info, file);
}

KWAV_RESULT ListChunkReader::getChildReader(const ChunkInfo &info, ChunkReader **reader)
{
    if (!mCurrent)
        return KWAV_ERR_INCONSISTENT;
    return mCurrent->getReader(info, reader);
}

KWAV_RESULT ListChunkReader::finish()
{
    if (!mCurrent)
        return KWAV_OK;
    KWAV_RESULT result = mCurrent->finish();
    // Cleared even when the layout's finish fails, so that the next list can be read.
    mCurrent = nullptr;
    return result;
}

KWAV_RESULT SimpleListLayout::getReader(const ChunkInfo &info, ChunkReader **reader)
{
    if (mHeader && !mHeaderUsed)
    {
        // The first chunk of the list must suit the header reader; it is not offered to the
        // others. SimpleListLayout::finish makes the next list start with its header again.
        if (!mHeader->canRead(info))
            return KWAV_ERR_UNKNOWN_FORMAT;
        mHeaderUsed = true;
        *reader = mHeader;
        return KWAV_OK;
    }
    for (LinkedListNode *n = mReaders.getNext(); n != &mReaders; n = n->getNext())
    {
        ChunkReader *candidate = static_cast<ChunkReader *>(n);
        if (candidate->canRead(info))
        {
            *reader = candidate;
            return KWAV_OK;
        }
    }
    *reader = SkipChunkReader::getInstance();
    return KWAV_OK;
}

} // namespace RIFF
} // namespace KWAV
