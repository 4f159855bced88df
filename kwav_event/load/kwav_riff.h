/* A small framework for reading RIFF files: a tree of chunk readers, each
 * accepting certain chunk ids, walked by one recursive function that reads a
 * chunk header, asks the current reader for the reader of that chunk, lets
 * it read the payload, descends into nested chunks and checks that the
 * payload was consumed exactly. List chunks are read through layouts that
 * say which readers may appear inside a list of a given type and which one
 * must come first; chunks no reader takes are skipped by one shared reader.
 *
 * The framework knows nothing of any file format. A user builds its tree on
 * the stack for one walk; nothing is allocated while a file is read. */
#ifndef KWAV_RIFF_H
#define KWAV_RIFF_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class File;

namespace RIFF
{

/* Four bytes in file order as one little-endian word. */
constexpr uint32_t fourCC(const char (&id)[5])
{
    return (uint32_t)(uint8_t)id[0] | ((uint32_t)(uint8_t)id[1] << 8) | ((uint32_t)(uint8_t)id[2] << 16) |
           ((uint32_t)(uint8_t)id[3] << 24);
}

struct ChunkInfo
{
    uint32_t id = 0;
    uint32_t size = 0;     /* payload bytes, without header and pad byte */
    uint32_t position = 0; /* file position of the first payload byte */
    /* 64 bits: a size near 4 GiB must not wrap past the start. */
    uint64_t end() const { return (uint64_t)position + size; }
};

/* Readers and layouts live in their user's frame and may be destroyed in
 * any order: whichever of a list and its member goes first unlinks them. */
inline void unlinkAll(LinkedListNode *head)
{
    while (!head->isEmpty())
        head->getNext()->removeNode();
}

/* A reader or layout may sit in one tree once. */
class Consumable
{
public:
    KWAV_RESULT claim()
    {
        if (mClaimed)
            return KWAV_ERR_INCONSISTENT;
        mClaimed = true;
        return KWAV_OK;
    }

private:
    bool mClaimed = false;
};

class ChunkReader : public LinkedListNode, public Consumable
{
public:
    ~ChunkReader() override { removeNode(); }
    virtual bool canRead(const ChunkInfo &info) = 0;
    /* The reader of a chunk nested in the one this reader is reading. */
    virtual KWAV_RESULT getChildReader(const ChunkInfo &info, ChunkReader **reader) = 0;
    virtual KWAV_RESULT read(File *file, const ChunkInfo &info) = 0;
    /* After the chunk and everything nested in it have been read. */
    virtual KWAV_RESULT finish() = 0;
};

/* A chunk without nested chunks: bytes it leaves unread end the walk. */
class AtomicChunkReader : public ChunkReader
{
public:
    KWAV_RESULT getChildReader(const ChunkInfo &, ChunkReader **) override { return KWAV_ERR_INCONSISTENT; }
    KWAV_RESULT finish() override { return KWAV_OK; }
};

/* Takes every chunk and seeks past it; one instance serves every walk. */
class SkipChunkReader : public AtomicChunkReader
{
public:
    static SkipChunkReader *getInstance();
    bool canRead(const ChunkInfo &) override { return true; }
    KWAV_RESULT read(File *file, const ChunkInfo &info) override;
};

class ListChunkLayout : public LinkedListNode, public Consumable
{
public:
    ~ListChunkLayout() override { removeNode(); }
    virtual bool matchesListType(uint32_t type) = 0;
    virtual KWAV_RESULT getReader(const ChunkInfo &info, ChunkReader **reader) = 0;
    virtual KWAV_RESULT finish() = 0;
};

/* Reads "LIST" chunks through the first layout that takes the list type;
 * a list no layout takes is skipped whole. */
class ListChunkReader : public ChunkReader
{
public:
    ~ListChunkReader() override { unlinkAll(&mLayouts); }
    void addLayout(ListChunkLayout *layout) { layout->addBefore(&mLayouts); }
    bool canRead(const ChunkInfo &info) override { return info.id == fourCC("LIST"); }
    KWAV_RESULT getChildReader(const ChunkInfo &info, ChunkReader **reader) override;
    KWAV_RESULT read(File *file, const ChunkInfo &info) override;
    KWAV_RESULT finish() override;

private:
    ListChunkLayout *mCurrent = nullptr;
    LinkedListNode mLayouts;
};

/* A list of one type: an optional header reader that must take the first
 * chunk, then readers tried in the order added, then the skipping reader. */
class SimpleListLayout : public ListChunkLayout
{
public:
    explicit SimpleListLayout(uint32_t listType) : mListType(listType) {}
    ~SimpleListLayout() override { unlinkAll(&mReaders); }
    void setHeaderReader(ChunkReader *reader) { mHeader = reader; }
    void addReader(ChunkReader *reader) { reader->addBefore(&mReaders); }
    bool matchesListType(uint32_t type) override { return type == mListType; }
    KWAV_RESULT getReader(const ChunkInfo &info, ChunkReader **reader) override;
    KWAV_RESULT finish() override
    {
        mHeaderUsed = false;
        return KWAV_OK;
    }

private:
    uint32_t mListType;
    ChunkReader *mHeader = nullptr;
    bool mHeaderUsed = false;
    LinkedListNode mReaders;
};

KWAV_RESULT readChunkInfo(ChunkInfo *info, File *file);
KWAV_RESULT skipChunk(const ChunkInfo &info, File *file);
KWAV_RESULT skipChunkPadded(const ChunkInfo &info, File *file);
/* Reads one chunk, and everything nested in it, through the parent's child
 * reader: 33 when a reader leaves bytes unread, 19 when it read past the end. */
KWAV_RESULT readChunk(File *file, ChunkReader *parent);

} // namespace RIFF
} // namespace KWAV

#endif
