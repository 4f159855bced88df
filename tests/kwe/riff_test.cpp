// The chunk walk: padding, skipping, layouts and exact consumption.
#include "kwav_file_memory.h"
#include "load/kwav_riff.h"
#include "kwe_writer.h"

#include <gtest/gtest.h>

using namespace KWAV;
using KweTest::ByteWriter;

namespace
{

// Packs the id with its first character in the lowest byte, so "HEAD" becomes 0x44414548. Each
// character goes through uint8_t first, or one above 0x7F would sign-extend into the bytes above
// it. The string needs at least four characters.
uint32_t idOf(const char *id)
{
    return (uint32_t)(uint8_t)id[0] | (uint32_t)(uint8_t)id[1] << 8 | (uint32_t)(uint8_t)id[2] << 16 |
           (uint32_t)(uint8_t)id[3] << 24;
}

// Reads a number of bytes of every chunk it takes and records the ids.
class CountingReader : public RIFF::AtomicChunkReader
{
public:
    CountingReader(const char *id, uint32_t bytes) : mId(idOf(id)), mBytes(bytes) {}
    bool canRead(const RIFF::ChunkInfo &info) override { return info.id == mId; }
    KWAV_RESULT read(File *file, const RIFF::ChunkInfo &) override
    {
        // Counted before the read, so a read that fails counts as well.
        reads++;
        // A reader's byte count must not exceed these 64 bytes; the largest the tests ask for is
        // 12.
        uint8_t buffer[64];
        unsigned int got = 0;
        // With a count of 0 the file is left untouched. The count is fixed by the test and ignores
        // the chunk's own size, which is how a reader can take too little or too much.
        return mBytes ? file->read(buffer, 1, mBytes, &got) : KWAV_OK;
    }
    int reads = 0;

private:
    uint32_t mId;
    uint32_t mBytes;
};

// Stands above the reader under test and offers that same child for whatever chunk comes. It does
// not own the child, which must outlive it.
class Root : public RIFF::ChunkReader
{
public:
    explicit Root(RIFF::ChunkReader *child) : mChild(child) {}
    bool canRead(const RIFF::ChunkInfo &) override { return false; }
    KWAV_RESULT getChildReader(const RIFF::ChunkInfo &, RIFF::ChunkReader **reader) override
    {
        *reader = mChild;
        return KWAV_OK;
    }
    KWAV_RESULT read(File *, const RIFF::ChunkInfo &) override { return KWAV_ERR_INCONSISTENT; }
    KWAV_RESULT finish() override { return KWAV_OK; }

private:
    RIFF::ChunkReader *mChild;
};

void chunk(ByteWriter &out, const char *id, const std::vector<uint8_t> &payload)
{
    out.fourcc(id);
    // The size leaves out the pad byte: a payload of 3 is written with size 3 but takes 8 + 3 + 1
    // = 12 bytes.
    out.u32((uint32_t)payload.size());
    out.raw(payload);
    if (payload.size() & 1)
        out.u8(0);
}

std::vector<uint8_t> list(const char *type, const std::vector<std::pair<const char *, std::vector<uint8_t>>> &chunks)
{
    // The inner bytes are built first because the LIST size has to cover them, type code included:
    // one HEAD of 4 bytes gives 4 + 12 = 16.
    ByteWriter inner;
    inner.fourcc(type);
    for (const auto &c : chunks)
        chunk(inner, c.first, c.second);
    ByteWriter out;
    chunk(out, "LIST", inner.bytes());
    return out.take();
}

struct Walk
{
    explicit Walk(std::vector<uint8_t> data) : bytes(std::move(data))
    {
        file.init(nullptr, 0, 0);
        file.open(bytes.data(), (unsigned int)bytes.size(), false, nullptr);
    }
    ~Walk() { file.close(); }
    unsigned int position()
    {
        unsigned int p = 0;
        file.tell(&p);
        return p;
    }
    // Declared before the file so that it is destroyed after it; the file was opened on this
    // buffer.
    std::vector<uint8_t> bytes;
    MemoryFile file;
};

} // namespace

TEST(RiffWalk, PaddingSkippingAndLayoutsOfAList)
{
    // An odd chunk, one no reader takes (odd too), then a taken one.
    Walk walk(list("TEST", {{"HEAD", {1, 2, 3, 4}},
                            {"ODD1", {9, 9, 9}},
                            {"SKIP", {7, 7, 7, 7, 7}},
                            {"ODD1", {5, 5, 5}}}));
    // The counts match the payloads exactly. ODD1 takes 3 bytes and leaves the pad byte to the
    // walk.
    CountingReader header("HEAD", 4), odd("ODD1", 3);
    RIFF::SimpleListLayout layout(RIFF::fourCC("TEST"));
    layout.setHeaderReader(&header);
    layout.addReader(&odd);
    RIFF::ListChunkReader listReader;
    listReader.addLayout(&layout);
    Root root(&listReader);
    ASSERT_EQ(KWAV_OK, RIFF::readChunk(&walk.file, &root));
    EXPECT_EQ(1, header.reads);
    EXPECT_EQ(2, odd.reads);
    // The list header and type take 12 bytes, the chunks 12 + 12 + 14 + 12, so the walk must end
    // at 62.
    EXPECT_EQ(walk.bytes.size(), walk.position());
}

// No layout matches the type ELSE. That is no error: the walk passes over the whole list, and the
// HEAD inside never reaches its reader.
TEST(RiffWalk, AListOfAnotherTypeIsSkippedUnread)
{
    Walk walk(list("ELSE", {{"HEAD", {1, 2, 3, 4}}, {"ODD1", {1}}}));
    CountingReader header("HEAD", 4);
    RIFF::SimpleListLayout layout(RIFF::fourCC("TEST"));
    layout.setHeaderReader(&header);
    RIFF::ListChunkReader listReader;
    listReader.addLayout(&layout);
    Root root(&listReader);
    ASSERT_EQ(KWAV_OK, RIFF::readChunk(&walk.file, &root));
    EXPECT_EQ(0, header.reads);
    EXPECT_EQ(walk.bytes.size(), walk.position());
}

TEST(RiffWalk, ConsumptionAndOrderFaults)
{
    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t headerBytes;
        KWAV_RESULT expected;
    };
    // In the second case the file goes on after HEAD, so the overrun of 4 bytes lands in the next
    // chunk's id and has to be noticed from the chunk's size, not from the end of the file.
    const Case cases[] = {
        // The bytes left are taken for a nested chunk, which an atomic reader
        // cannot have.
        {"reads 4 of 8", list("TEST", {{"HEAD", std::vector<uint8_t>(8, 1)}, {"MORE", {}}}), 4,
         KWAV_ERR_INCONSISTENT},
        {"reads 12 of 8", list("TEST", {{"HEAD", std::vector<uint8_t>(8, 1)}, {"MORE", {1, 2, 3, 4}}}), 12,
         KWAV_ERR_BAD_DATA},
        {"first chunk not the header", list("TEST", {{"ODD1", {1}}, {"HEAD", {1, 2, 3, 4}}}), 4,
         KWAV_ERR_UNKNOWN_FORMAT},
        {"a list in the list", list("TEST", {{"HEAD", {1, 2, 3, 4}}, {"LIST", {'T', 'E', 'S', 'T'}}}), 4,
         KWAV_ERR_INCONSISTENT},
    };
    for (const Case &c : cases)
    {
        Walk walk(c.bytes);
        CountingReader header("HEAD", c.headerBytes), odd("ODD1", 1);
        RIFF::SimpleListLayout layout(RIFF::fourCC("TEST"));
        layout.setHeaderReader(&header);
        layout.addReader(&odd);
        RIFF::ListChunkReader listReader;
        listReader.addLayout(&layout);
        // A list inside the list reaches the same list reader.
        layout.addReader(&listReader);
        Root root(&listReader);
        EXPECT_EQ(c.expected, RIFF::readChunk(&walk.file, &root)) << c.what;
    }
}

TEST(RiffWalk, AReaderClaimedTwiceIsRefused)
{
    // The byte count is irrelevant here, as nothing is read.
    CountingReader reader("HEAD", 0);
    EXPECT_EQ(KWAV_OK, reader.claim());
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, reader.claim());
}
