// File base: windowed reads, typed readers, swapping, descrambling, seeks,
// the end of the window, the device's failures and memory accounting.
#include <gtest/gtest.h>

#include <thread>

#include "file_fixture.h"
#include "kwav_file_disk.h"
#include "kwav_file_memory.h"
#include "kwav_memory.h"

using namespace KWAV;

namespace
{

uint8_t bitReverse(uint8_t v)
{
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
        if (v & (1 << b))
            r |= uint8_t(0x80 >> b);
    return r;
}

// What a read must deliver, computed from the reference bytes alone.
struct Model
{
    const std::vector<uint8_t> *data;
    uint32_t start = 0, length = 0, position = 0;
    std::string key;
    bool swap = false, xorFirst = false;

    uint8_t descramble(uint8_t v, uint32_t at) const
    {
        if (key.empty())
            return v;
        uint8_t k = (uint8_t)key[at % key.size()];
        return xorFirst ? bitReverse(v ^ k) : uint8_t(bitReverse(v) ^ k);
    }
    KWAV_RESULT read(unsigned int size, unsigned int count, std::vector<uint8_t> &out, unsigned int &elements)
    {
        uint64_t total = (uint64_t)size * count;
        uint64_t end = (uint64_t)start + length;
        bool cut = position + total > end;
        if (cut)
            total = end - position;
        out.assign(data->begin() + position, data->begin() + position + total);
        elements = size ? (unsigned int)(total / size) : 0;
        if (swap && (size == 2 || size == 4))
            for (unsigned int e = 0; e < elements; ++e)
                std::reverse(out.begin() + e * size, out.begin() + (e + 1) * size);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = descramble(out[i], position + (uint32_t)i);
        position += (uint32_t)total;
        return cut ? KWAV_ERR_END_OF_FILE : KWAV_OK;
    }
    void seek(int offset, int origin)
    {
        int64_t base = origin == 0 ? start : origin == 1 ? position : (int64_t)start + length;
        int64_t target = base + offset;
        if (target > (int64_t)start + length)
            target = offset >= 0 ? (int64_t)start + length : start;
        if (target < start)
            target = start;
        position = (uint32_t)target;
    }
};

struct Config
{
    const char *name;
    int kind;                 // 0 memory, 1 disk, 2 scripted device with capped reads
    unsigned int blockSize;
    bool doubleBuffer;
    const char *key;
    bool swap;
    uint32_t startOffset;
};

std::ostream &operator<<(std::ostream &os, const Config &c) { return os << c.name; }

class FileModel : public ::testing::TestWithParam<Config>
{
};

// Random mixes of reads, seeks and tells against the reference model, over
// every kind of buffering: each delivered byte, count and code must match.
TEST_P(FileModel, MatchesReferenceOverRandomOperations)
{
    const Config &config = GetParam();
    globals();
    const size_t size = 20000;
    std::vector<uint8_t> data = referenceData(size, 7);
    TempDir dir;
    std::string path = dir.write("model.bin", data);

    MemoryFile memory;
    DiskFile disk;
    ScriptFile script(data);
    script.maxPerRead = 999;
    File *file = config.kind == 0 ? (File *)&memory : config.kind == 1 ? (File *)&disk : (File *)&script;
    ASSERT_EQ(KWAV_OK, file->init(nullptr, 0, config.blockSize));
    const void *name = config.kind == 0 ? (const void *)data.data() : (const void *)path.c_str();
    ASSERT_EQ(KWAV_OK, file->open(name, config.kind == 0 ? (unsigned int)size : 0, false, config.key));
    file->setFlag(KWAV_FILE_SWAPBYTES, config.swap);

    Model model;
    model.data = &data;
    model.length = (uint32_t)size;
    model.key = config.key ? config.key : "";
    model.swap = config.swap;
    if (config.startOffset)
    {
        ASSERT_EQ(KWAV_OK, file->setStartOffset(config.startOffset));
        model.start = config.startOffset;
        model.length = (uint32_t)size - config.startOffset;
        ASSERT_EQ(KWAV_OK, file->seek(0, 0));
        model.seek(0, 0);
    }
    if (config.doubleBuffer)
    {
        std::vector<uint8_t> head(12);
        unsigned int got = 0;
        ASSERT_EQ(KWAV_OK, file->read(head.data(), 1, 12, &got));
        std::vector<uint8_t> expect;
        unsigned int n = 0;
        model.read(1, 12, expect, n);
        ASSERT_EQ(expect, head);
        ASSERT_EQ(KWAV_OK, file->enableDoubleBuffer(4096, nullptr));
        ASSERT_NE(nullptr, file->getThread());
    }

    uint32_t x = 99;
    auto rnd = [&](uint32_t n) {
        x = x * 214013u + 2531011u;
        return (x >> 16) % n;
    };
    const int steps = config.doubleBuffer ? 120 : 400;
    for (int step = 0; step < steps; ++step)
    {
        SCOPED_TRACE(step);
        uint32_t op = rnd(10);
        if (op < 6)
        {
            unsigned int elementSize = op < 2 ? 1 : op < 4 ? 2 : 4;
            unsigned int count = rnd(4) == 0 ? rnd(6000) : rnd(40);
            std::vector<uint8_t> got(elementSize * count + 1);
            std::vector<uint8_t> expect;
            unsigned int elements = 12345, expectElements = 0;
            KWAV_RESULT expectResult = model.read(elementSize, count, expect, expectElements);
            KWAV_RESULT result = file->read(got.data(), elementSize, count, &elements);
            ASSERT_EQ(expectResult, result);
            ASSERT_EQ(expectElements, elements);
            got.resize(expect.size());
            ASSERT_TRUE(got == expect) << "bytes differ at position " << model.position;
        }
        else if (op < 9)
        {
            int origin = (int)rnd(3);
            int offset = (int)rnd(26000) - 13000;
            ASSERT_EQ(KWAV_OK, file->seek(offset, origin));
            model.seek(offset, origin);
        }
        else
        {
            unsigned int at = 0;
            ASSERT_EQ(KWAV_OK, file->tell(&at));
            ASSERT_EQ(model.position - model.start, at);
        }
    }
    EXPECT_EQ(KWAV_OK, file->close());
}

INSTANTIATE_TEST_SUITE_P(
    Buffering, FileModel,
    ::testing::Values(Config{"memory_unbuffered", 0, 0, false, nullptr, false, 0},
                      Config{"memory_block1", 0, 1, false, nullptr, false, 0},
                      Config{"memory_block7_key_swap", 0, 7, false, "k3y!", true, 0},
                      Config{"memory_block2048_start", 0, 2048, false, nullptr, true, 100},
                      Config{"disk_unbuffered_key", 1, 0, false, "secret", false, 0},
                      Config{"disk_block2048", 1, 2048, false, nullptr, false, 0},
                      Config{"disk_block7_start_key", 1, 7, false, "ab", true, 333},
                      Config{"device_capped_block2048", 2, 2048, false, "x", false, 0},
                      Config{"device_capped_unbuffered", 2, 0, false, nullptr, true, 0},
                      Config{"disk_double_buffered", 1, 2048, true, nullptr, false, 0},
                      Config{"disk_double_buffered_key_start", 1, 2048, true, "keykey", true, 50}),
    [](const ::testing::TestParamInfo<Config> &info) { return std::string(info.param.name); });

class MemoryBacked : public ::testing::Test
{
protected:
    void SetUp() override { globals(); }
    KWAV_RESULT openMemory(MemoryFile &file, const std::vector<uint8_t> &bytes, unsigned int block,
                           const char *key = nullptr)
    {
        file.init(nullptr, 0, block);
        return file.open(bytes.data(), (unsigned int)bytes.size(), false, key);
    }
};

// The end of the window: a cut read delivers what there is and answers 22,
// the next one delivers nothing and answers 22 again, whatever the buffering.
TEST_F(MemoryBacked, WindowEndCutsTheReadAndAnswersEndOfFile)
{
    std::vector<uint8_t> data = referenceData(100);
    for (unsigned int block : {0u, 7u, 2048u})
    {
        SCOPED_TRACE(block);
        MemoryFile file;
        ASSERT_EQ(KWAV_OK, openMemory(file, data, block));
        std::vector<uint8_t> out(150);
        unsigned int got = 0;
        EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.read(out.data(), 1, 150, &got));
        EXPECT_EQ(100u, got);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.read(out.data(), 1, 150, &got));
        EXPECT_EQ(0u, got);
        file.close();
    }
}

// A window that shrinks under the reader's position (a start offset set
// later) makes the next read a bad-data error with its log line.
TEST_F(MemoryBacked, ReadPastTheWindowIsBadData)
{
    LogCapture log(KWAV_LOG_ERROR);
    std::vector<uint8_t> data = referenceData(100);
    uint8_t byte = 0;
    unsigned int got = 9;
    // Now a window that ends below the position: open 150 over a file of
    // 100, stand at 120, and cut the window to the file.
    ScriptFile device(data);
    device.init(nullptr, 150, 0);
    ASSERT_EQ(KWAV_OK, device.open("x", 150, false, nullptr));
    ASSERT_EQ(KWAV_OK, device.seek(120, 0));
    ASSERT_EQ(KWAV_OK, device.setStartOffset(0));
    EXPECT_EQ(KWAV_ERR_BAD_DATA, device.read(&byte, 1, 1, &got));
    EXPECT_TRUE(log.contains("(mCurrentPosition + size) > mStartOffset + mLength"));
}

TEST_F(MemoryBacked, ArgumentsAreChecked)
{
    LogCapture log(KWAV_LOG_ERROR | KWAV_LOG_FILE);
    std::vector<uint8_t> data = referenceData(16);
    MemoryFile file;
    ASSERT_EQ(KWAV_OK, openMemory(file, data, 0));
    uint8_t out[4];
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.read(nullptr, 1, 1, nullptr));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.read(out, 0x10000, 0x10000, nullptr)); // 2^32 bytes
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.read(out, 1, 0x80000000u, nullptr));
    EXPECT_TRUE(log.contains("Tried to read"));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.seek(0, 3));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.seek(0, -1));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.tell(nullptr));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getStartOffset(nullptr));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.setName(nullptr));
    EXPECT_EQ(KWAV_OK, file.getName(nullptr));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_File_GetDiskBusy(nullptr));
}

TEST_F(MemoryBacked, SeeksClampToTheWindowAndTellCountsFromItsStart)
{
    std::vector<uint8_t> data = referenceData(1000);
    MemoryFile file;
    ASSERT_EQ(KWAV_OK, openMemory(file, data, 64));
    unsigned int at = 1;
    struct
    {
        int offset, origin;
        unsigned int expect;
    } cases[] = {{10, 0, 10}, {0, 2, 1000}, {-2000, 1, 0}, {5000, 0, 1000}, {-10, 2, 990}, {-20, 1, 970}, {-1, 0, 0}};
    for (auto &c : cases)
    {
        ASSERT_EQ(KWAV_OK, file.seek(c.offset, c.origin));
        ASSERT_EQ(KWAV_OK, file.tell(&at));
        EXPECT_EQ(c.expect, at) << c.offset << "/" << c.origin;
    }
    // With a start offset the window's start is the floor.
    ASSERT_EQ(KWAV_OK, file.setStartOffset(200));
    ASSERT_EQ(KWAV_OK, file.seek(-50, 0));
    ASSERT_EQ(KWAV_OK, file.tell(&at));
    EXPECT_EQ(0u, at);
    unsigned int start = 0;
    file.getStartOffset(&start);
    EXPECT_EQ(200u, start);
    uint8_t byte = 0;
    ASSERT_EQ(KWAV_OK, file.readU8(&byte));
    EXPECT_EQ(data[200], byte);
    ASSERT_EQ(KWAV_OK, file.seek(0, 2));
    ASSERT_EQ(KWAV_OK, file.tell(&at));
    EXPECT_EQ(800u, at);
}

// Swapping turns whole elements only; a trailing part element stays as it
// came and is not counted.
TEST_F(MemoryBacked, SwapBytesTurnsWholeElements)
{
    std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7};
    MemoryFile file;
    ASSERT_EQ(KWAV_OK, openMemory(file, data, 0));
    file.setFlag(KWAV_FILE_SWAPBYTES, true);
    uint8_t out[8] = {};
    unsigned int got = 0;
    ASSERT_EQ(KWAV_OK, file.read(out, 4, 1, &got));
    EXPECT_EQ(1u, got);
    EXPECT_EQ(0, memcmp(out, "\x04\x03\x02\x01", 4));
    // 3 bytes left, element size 2: one element swapped and reported.
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.read(out, 2, 2, &got));
    EXPECT_EQ(1u, got);
    EXPECT_EQ(0, memcmp(out, "\x06\x05\x07", 3));
}

TEST_F(MemoryBacked, KeyDescramblesEveryByte)
{
    std::vector<uint8_t> data = {0x01, 0x01, 0x80, 0xF0, 0x01};
    const char key[] = "\x11\x22\x33\x44";
    MemoryFile file;
    ASSERT_EQ(KWAV_OK, openMemory(file, data, 0, key));
    uint8_t out[5];
    ASSERT_EQ(KWAV_OK, file.read(out, 1, 5, nullptr));
    EXPECT_EQ(0x80 ^ 0x11, out[0]);
    EXPECT_EQ(0x80 ^ 0x22, out[1]);
    EXPECT_EQ(0x01 ^ 0x33, out[2]);
    EXPECT_EQ(0x0F ^ 0x44, out[3]);
    EXPECT_EQ(0x80 ^ 0x11, out[4]); // the key position wraps
    // XOR first, then the bit reversal; a seek sets the key position.
    file.setFlag(KWAV_FILE_XORFIRST, true);
    ASSERT_EQ(KWAV_OK, file.seek(1, 0));
    ASSERT_EQ(KWAV_OK, file.read(out, 1, 1, nullptr));
    EXPECT_EQ(bitReverse(0x01 ^ 0x22), out[0]);
}

TEST_F(MemoryBacked, TypedReadersExtendAndSwap)
{
    std::vector<uint8_t> data = {0xFE, 0xFE, 0xFE, 0xFE, 0x34, 0x12, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x01, 0x02};
    MemoryFile file;
    ASSERT_EQ(KWAV_OK, openMemory(file, data, 7));
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int16_t s16 = 0;
    int32_t s32 = 0;
    int8_t s8 = 0;
    ASSERT_EQ(KWAV_OK, file.readU8AsU16(&u16));
    EXPECT_EQ(0xFE, u16);
    ASSERT_EQ(KWAV_OK, file.readS8AsS16(&s16));
    EXPECT_EQ(-2, s16);
    ASSERT_EQ(KWAV_OK, file.readS8AsS32(&s32));
    EXPECT_EQ(-2, s32);
    ASSERT_EQ(KWAV_OK, file.readS8(&s8));
    EXPECT_EQ(-2, s8);
    ASSERT_EQ(KWAV_OK, file.readU16AsU32(&u32));
    EXPECT_EQ(0x1234u, u32);
    ASSERT_EQ(KWAV_OK, file.readS16AsS32(&s32));
    EXPECT_EQ(-1, s32);
    ASSERT_EQ(KWAV_OK, file.readU32(&u32));
    EXPECT_EQ(0x12345678u, u32);
    file.setFlag(KWAV_FILE_SWAPBYTES, true);
    ASSERT_EQ(KWAV_OK, file.readU16(&u16));
    EXPECT_EQ(0x0102, u16);
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.readU8(nullptr));
}

// A buffered seek only moves the position; the device is asked again only
// when the read leaves the block that the buffer holds.
TEST(FileBuffer, SeekInsideTheBlockLeavesTheDeviceAlone)
{
    globals();
    ScriptFile device(referenceData(10000));
    device.init(nullptr, 0, 2048);
    ASSERT_EQ(KWAV_OK, device.open("dev", 0, false, nullptr));
    uint8_t out[16];
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 16, nullptr));
    int reads = device.reads, seeks = device.seeks;
    ASSERT_EQ(KWAV_OK, device.seek(1000, 0));
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 16, nullptr));
    EXPECT_EQ(reads, device.reads.load());
    EXPECT_EQ(seeks, device.seeks.load());
    EXPECT_EQ(device.data[1000], out[0]);
    ASSERT_EQ(KWAV_OK, device.seek(5000, 0));
    EXPECT_EQ(seeks, device.seeks.load());
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 16, nullptr));
    EXPECT_GT(device.reads.load(), reads);
    EXPECT_EQ(device.data[5000], out[0]);
    // A large aligned read goes straight into the caller's buffer in whole
    // blocks.
    std::vector<uint8_t> big(6144);
    ASSERT_EQ(KWAV_OK, device.seek(0, 0));
    reads = device.reads;
    ASSERT_EQ(KWAV_OK, device.read(big.data(), 1, 6144, nullptr));
    EXPECT_EQ(1, device.reads.load() - reads);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), device.data.begin()));
}

// A device that cannot seek keeps the caller inside the data it can still
// reach: 20 outside, and reads stay right inside.
TEST(FileBuffer, NonSeekableDeviceRefusesSeeksItCannotServe)
{
    globals();
    ScriptFile device(referenceData(10000));
    device.seekable = false;
    device.init(nullptr, 0, 1024);
    ASSERT_EQ(KWAV_OK, device.open("dev", 0, false, nullptr));
    EXPECT_FALSE(device.hasFlag(KWAV_FILE_SEEKABLE));
    EXPECT_EQ(KWAV_ERR_SEEK_FAILED, device.seek(1024, 0)); // nothing read yet
    ASSERT_EQ(KWAV_OK, device.seek(100, 0));
    uint8_t out[8];
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 8, nullptr));
    EXPECT_EQ(device.data[100], out[0]);
    std::vector<uint8_t> more(3000);
    ASSERT_EQ(KWAV_OK, device.read(more.data(), 1, 3000, nullptr));
    EXPECT_TRUE(std::equal(more.begin(), more.end(), device.data.begin() + 108));
    EXPECT_EQ(KWAV_ERR_SEEK_FAILED, device.seek(0, 0));
    EXPECT_EQ(KWAV_ERR_SEEK_FAILED, device.seek(9000, 0));
    // 4096 bytes have been read: the block before stays reachable.
    EXPECT_EQ(KWAV_ERR_SEEK_FAILED, device.seek(3000, 0));
    ASSERT_EQ(KWAV_OK, device.seek(3100, 0));
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 8, nullptr));
    EXPECT_EQ(device.data[3100], out[0]);
    ASSERT_EQ(KWAV_OK, device.seek(5000, 0));
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 8, nullptr));
    EXPECT_EQ(device.data[5000], out[0]);
}

// Device failures come back unchanged; short reads are asked again until the
// caller has all; a device that claims more bytes than asked is bad data.
TEST(FileBuffer, DeviceFailuresAndShortReads)
{
    globals();
    std::vector<uint8_t> data = referenceData(9000);
    for (unsigned int block : {0u, 512u})
    {
        SCOPED_TRACE(block);
        ScriptFile failing(data);
        failing.failOnRead = 0;
        failing.failResult = KWAV_ERR_CDDA_READ_FAILED;
        failing.init(nullptr, 0, block);
        ASSERT_EQ(KWAV_OK, failing.open("dev", 0, false, nullptr));
        std::vector<uint8_t> out(4000);
        unsigned int got = 0;
        EXPECT_EQ(KWAV_ERR_CDDA_READ_FAILED, failing.read(out.data(), 1, 4000, &got));
        EXPECT_EQ(0u, got);

        ScriptFile shortReads(data);
        shortReads.maxPerRead = 3;
        shortReads.init(nullptr, 0, block);
        ASSERT_EQ(KWAV_OK, shortReads.open("dev", 0, false, nullptr));
        ASSERT_EQ(KWAV_OK, shortReads.read(out.data(), 1, 4000, &got));
        EXPECT_EQ(4000u, got);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    }
}

class OverReportingFile : public ScriptFile
{
public:
    using ScriptFile::ScriptFile;
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *got) override
    {
        memset(buffer, 0, size);
        *got = size + 1;
        return KWAV_OK;
    }
};

TEST(FileBuffer, MoreBytesThanAskedIsBadData)
{
    LogCapture log(KWAV_LOG_ERROR);
    for (unsigned int block : {0u, 512u})
    {
        OverReportingFile device(referenceData(4000));
        device.init(nullptr, 0, block);
        ASSERT_EQ(KWAV_OK, device.open("dev", 0, false, nullptr));
        uint8_t out[600];
        EXPECT_EQ(KWAV_ERR_BAD_DATA, device.read(out, 1, 16, nullptr));
    }
    EXPECT_TRUE(log.contains("BAD LENGTH RETURNED FROM FILE READ FUNCTION, TERMINATING."));
}

// After a seek an unbuffered file whose device takes the offset from each
// request reads from the new place, not from where the last read ended.
TEST(FileBuffer, UnbufferedAsyncReadAfterSeekUsesTheNewOffset)
{
    globals();
    ScriptFile device(referenceData(5000));
    device.async = true;
    device.honourOffset = true;
    std::atomic<bool> stop{false};
    std::thread completer([&] {
        while (!stop)
        {
            device.complete();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    device.init(nullptr, 0, 0);
    ASSERT_EQ(KWAV_OK, device.open("dev", 0, false, nullptr));
    uint8_t out[32];
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 32, nullptr));
    EXPECT_EQ(0, memcmp(out, device.data.data(), 32));
    ASSERT_EQ(KWAV_OK, device.seek(3000, 0));
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 32, nullptr));
    EXPECT_EQ(0, memcmp(out, device.data.data() + 3000, 32));
    ASSERT_EQ(KWAV_OK, device.seek(-100, 1));
    ASSERT_EQ(KWAV_OK, device.read(out, 1, 32, nullptr));
    EXPECT_EQ(0, memcmp(out, device.data.data() + 2932, 32));
    stop = true;
    completer.join();
    device.close();
}

// A read waiting for a device that never answers ends when another thread
// cancels it: 54, no bytes, and the file still closes.
TEST(FileBuffer, CancelEndsAReadThatWaitsForTheDevice)
{
    globals();
    for (unsigned int block : {0u, 1024u})
    {
        SCOPED_TRACE(block);
        ScriptFile device(referenceData(5000));
        device.async = true;
        device.init(nullptr, 0, block);
        ASSERT_EQ(KWAV_OK, device.open("dev", 0, false, nullptr));
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            device.cancel();
        });
        std::vector<uint8_t> out(3000);
        unsigned int got = 77;
        EXPECT_EQ(KWAV_ERR_NOT_YET, device.read(out.data(), 1, 3000, &got));
        EXPECT_EQ(0u, got);
        canceller.join();
        EXPECT_GE(device.cancels.load(), 1);
        // The request still belongs to the device: a new read does not
        // reuse it while it runs.
        EXPECT_EQ(KWAV_ERR_NOT_YET, device.read(out.data(), 1, 10, &got));
        EXPECT_EQ(1, device.complete());
        EXPECT_EQ(KWAV_OK, device.close());
    }
}

TEST(FileMemory, AccountsObjectAndBufferOncePerPass)
{
    globals();
    std::vector<uint8_t> data = referenceData(64);
    MemoryFile file;
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(KWAV_OK, file.open(data.data(), 64, false, nullptr));
    MemoryTracker tracker;
    ASSERT_EQ(KWAV_OK, file.getMemoryUsed(&tracker));
    EXPECT_EQ(sizeof(MemoryFile) + 2049, tracker.getCounter(8));
    EXPECT_EQ(sizeof(MemoryFile) + 2049, tracker.getTotal());
    ASSERT_EQ(KWAV_OK, file.getMemoryUsed(&tracker)); // same pass: nothing more
    EXPECT_EQ(sizeof(MemoryFile) + 2049, tracker.getTotal());
    file.getMemoryUsed(nullptr); // ends the pass
    ASSERT_EQ(KWAV_OK, file.getMemoryUsed(&tracker));
    EXPECT_EQ(2 * (sizeof(MemoryFile) + 2049), tracker.getTotal());
    file.close();
}

// Every open block buffer comes from the pool and goes back at close, also
// when the device fails to open.
TEST(FileMemory, BlockBufferReturnsToThePool)
{
    globals();
    MemPool *pool = Memory_GetPool();
    unsigned int before = pool->getCurrentPrimary();
    {
        std::vector<uint8_t> data = referenceData(64);
        MemoryFile file;
        file.init(nullptr, 0, 4096);
        ASSERT_EQ(KWAV_OK, file.open(data.data(), 64, false, nullptr));
        EXPECT_GT(pool->getCurrentPrimary(), before);
        file.close();
        DiskFile missing;
        missing.init(nullptr, 0, 4096);
        EXPECT_EQ(KWAV_ERR_NOT_FOUND, missing.open("/nonexistent-folder/none.kwb", 0, false, nullptr));
    }
    EXPECT_EQ(before, pool->getCurrentPrimary());
}

} // namespace
