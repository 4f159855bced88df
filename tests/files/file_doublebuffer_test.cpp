// Double buffering through the file threads: which thread serves a file,
// reads whose second block the file thread fills, closing while a fill
// waits, and readers racing the file thread.
#include <gtest/gtest.h>

#include <thread>

#include "file_fixture.h"
#include "kwav_file_disk.h"
#include "kwav_file_request.h"
#include "kwav_file_memory.h"
#include "kwav_filethread.h"
#include "kwav_memory.h"

using namespace KWAV;

namespace
{

class DoubleBuffer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        globals();
        mQuick = new QuickSleep;
    }
    void TearDown() override
    {
        File::shutDown();
        delete mQuick;
    }
    QuickSleep *mQuick = nullptr;
};

// Reads the file on from `from` in pieces of `step` bytes: it must end with
// 22 exactly at the end, every byte as in data.
void expectRestOfFile(File &file, std::vector<uint8_t> &out, unsigned int from, unsigned int step,
                      const std::vector<uint8_t> &data)
{
    out.resize(data.size() + step);
    KWAV_RESULT result;
    unsigned int total = readToEnd(file, out, from, step, &result);
    out.resize(data.size());
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, result);
    EXPECT_EQ(data.size(), total);
    EXPECT_TRUE(out == data);
}

// A device that notes which threads read it.
class ThreadNotingFile : public ScriptFile
{
public:
    using ScriptFile::ScriptFile;
    std::atomic<int> offThread{0};
    uint64_t opener = 0;
    KWAV_RESULT reallyOpen(const void *name, unsigned int *size) override
    {
        KWAV_OS_Thread_GetCurrentID(&opener);
        return ScriptFile::reallyOpen(name, size);
    }
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *got) override
    {
        uint64_t id = 0;
        KWAV_OS_Thread_GetCurrentID(&id);
        if (id != opener)
            ++offThread;
        return ScriptFile::reallyRead(buffer, size, got);
    }
};

TEST_F(DoubleBuffer, SequentialReadsAreFilledByTheFileThread)
{
    std::vector<uint8_t> data = referenceData(200000, 5);
    ThreadNotingFile file(data);
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(KWAV_OK, file.open("music.kwb", 0, false, nullptr));
    uint8_t head[44];
    ASSERT_EQ(KWAV_OK, file.read(head, 1, 44, nullptr));
    ASSERT_EQ(KWAV_OK, file.enableDoubleBuffer(8192, nullptr));
    EXPECT_EQ(8192u, file.getBlockSize());
    EXPECT_EQ(16384u, file.getBufferSize());
    std::vector<uint8_t> out(data.size());
    memcpy(out.data(), head, 44);
    expectRestOfFile(file, out, 44, 1500, data);
    EXPECT_GT(file.offThread.load(), 5);
    EXPECT_EQ(KWAV_OK, file.close());
}

// A device that cannot seek (a stream) keeps the bytes it already gave when
// double buffering starts, since it cannot give them again; a stream of
// open-ended length reads until the device says it ended.
TEST_F(DoubleBuffer, SequentialDevicesKeepWhatTheyGave)
{
    std::vector<uint8_t> data = referenceData(70000, 8);
    for (bool openEnded : {false, true})
    {
        SCOPED_TRACE(openEnded);
        ScriptFile stream(data);
        stream.seekable = false;
        stream.init(nullptr, 0, 2048);
        ASSERT_EQ(KWAV_OK, stream.open("http://radio/live", openEnded ? KWAV_FILE_OPEN_ENDED : 0, false, nullptr));
        uint8_t head[44];
        ASSERT_EQ(KWAV_OK, stream.read(head, 1, 44, nullptr));
        ASSERT_EQ(KWAV_OK, stream.enableDoubleBuffer(4096, nullptr));
        EXPECT_TRUE(stream.getThread()->isExclusive());
        std::vector<uint8_t> out(data.size());
        memcpy(out.data(), head, 44);
        expectRestOfFile(stream, out, 44, 1000, data);
        if (openEnded)
        {
            unsigned int size = 0;
            stream.getSize(&size);
            EXPECT_EQ(data.size(), size);
        }
        EXPECT_EQ(KWAV_OK, stream.close());
    }
}

// The new block size is at least 2048 and the old one, in whole old blocks;
// the bytes already held come along, from the buffer or from the caller.
TEST_F(DoubleBuffer, BlockSizesAndInitialBytes)
{
    std::vector<uint8_t> data = referenceData(50000, 9);
    struct
    {
        unsigned int block, asked, expect;
    } cases[] = {{2048, 100, 2048}, {1000, 5500, 5000}, {4096, 3000, 4096}, {2048, 9000, 8192}};
    for (auto &c : cases)
    {
        SCOPED_TRACE(c.asked);
        ScriptFile file(data);
        file.init(nullptr, 0, c.block);
        ASSERT_EQ(KWAV_OK, file.open("x", 0, false, nullptr));
        uint8_t first[10];
        ASSERT_EQ(KWAV_OK, file.read(first, 1, 10, nullptr));
        std::vector<uint8_t> initial(data.begin(), data.begin() + c.block);
        ASSERT_EQ(KWAV_OK, file.enableDoubleBuffer(c.asked, c.asked == 5500 ? initial.data() : nullptr));
        EXPECT_EQ(c.expect, file.getBlockSize());
        MemoryTracker tracker;
        file.getMemoryUsedImpl(&tracker);
        EXPECT_EQ(2 * c.expect + 1, tracker.getTotal());
        std::vector<uint8_t> out(20000);
        ASSERT_EQ(KWAV_OK, file.read(out.data(), 1, 20000, nullptr));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 10));
        file.close();
    }

    // A buffer that the caller lent is copied, never reallocated; an
    // unbuffered file stays as it is.
    std::vector<uint8_t> lent(2049);
    ScriptFile borrowed(data);
    borrowed.init(nullptr, 0, 2048);
    borrowed.setBuffer(lent.data());
    ASSERT_EQ(KWAV_OK, borrowed.open("x", 0, false, nullptr));
    uint8_t b[4];
    ASSERT_EQ(KWAV_OK, borrowed.read(b, 1, 4, nullptr));
    ASSERT_EQ(KWAV_OK, borrowed.enableDoubleBuffer(4096, nullptr));
    std::vector<uint8_t> out(9000);
    ASSERT_EQ(KWAV_OK, borrowed.read(out.data(), 1, 9000, nullptr));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 4));
    borrowed.close();

    ScriptFile unbuffered(data);
    unbuffered.init(nullptr, 0, 0);
    ASSERT_EQ(KWAV_OK, unbuffered.open("x", 0, false, nullptr));
    EXPECT_EQ(KWAV_OK, unbuffered.enableDoubleBuffer(8192, nullptr));
    EXPECT_EQ(nullptr, unbuffered.getThread());
    EXPECT_EQ(0u, unbuffered.getBufferSize());
}

// Disk files share one thread; network names and CD drive names get one
// each, released with their file; shut-down releases the rest.
TEST_F(DoubleBuffer, SharedAndExclusiveThreads)
{
    EXPECT_EQ(0u, FileThread::countThreads());
    std::vector<uint8_t> data = referenceData(30000);
    ScriptFile a(data), b(data), web(data), cd(data), address(data);
    const char *names[] = {"a.kwb", "b.kwb", "HtTp://radio.example/stream", "D:", "01:02:03"};
    ScriptFile *files[] = {&a, &b, &web, &cd, &address};
    for (int i = 0; i < 5; ++i)
    {
        files[i]->init(nullptr, 0, 2048);
        ASSERT_EQ(KWAV_OK, files[i]->open(names[i], 0, false, nullptr));
        ASSERT_EQ(KWAV_OK, files[i]->enableDoubleBuffer(4096, nullptr));
    }
    EXPECT_EQ(a.getThread(), b.getThread());
    EXPECT_FALSE(a.getThread()->isExclusive());
    EXPECT_EQ(KWAV_FILE_DEVICE_DISK, a.getThread()->getKind());
    EXPECT_EQ(2u, a.getThread()->countFiles());
    EXPECT_TRUE(web.getThread()->isExclusive());
    EXPECT_EQ(KWAV_FILE_DEVICE_NET, web.getThread()->getKind());
    EXPECT_EQ(KWAV_FILE_DEVICE_CDDA, cd.getThread()->getKind());
    EXPECT_EQ(KWAV_FILE_DEVICE_CDDA, address.getThread()->getKind());
    EXPECT_NE(web.getThread(), cd.getThread());
    EXPECT_EQ(4u, FileThread::countThreads());

    web.close();
    cd.close();
    address.close();
    EXPECT_EQ(1u, FileThread::countThreads());
    a.close();
    b.close();
    EXPECT_EQ(1u, FileThread::countThreads()); // the shared one stays
    File::shutDown();
    EXPECT_EQ(0u, FileThread::countThreads());
}

// Shutting the threads down under an open file detaches it: it serves its
// own fills from then on, reads on to the end and closes cleanly.
TEST_F(DoubleBuffer, FileOutlivesItsThread)
{
    std::vector<uint8_t> data = referenceData(60000, 4);
    ScriptFile file(data);
    file.init(nullptr, 0, 2048);
    ASSERT_EQ(KWAV_OK, file.open("left-open.kwb", 0, false, nullptr));
    ASSERT_EQ(KWAV_OK, file.enableDoubleBuffer(4096, nullptr));
    std::vector<uint8_t> out(data.size());
    unsigned int got = 0;
    ASSERT_EQ(KWAV_OK, file.read(out.data(), 1, 5000, &got));
    File::shutDown();
    EXPECT_EQ(nullptr, file.getThread());
    EXPECT_EQ(0u, FileThread::countThreads());
    expectRestOfFile(file, out, got, 3000, data);
    EXPECT_EQ(KWAV_OK, file.close());
}

// A registered test can give a kind of its own an exclusive thread.
bool claimEverything(const File *, const char *name, unsigned int *kind)
{
    if (name && strncmp(name, "cdda:", 5) == 0)
    {
        *kind = KWAV_FILE_DEVICE_CDDA;
        return true;
    }
    return false;
}

TEST_F(DoubleBuffer, ExclusiveTestCanBeReplaced)
{
    FileThread::setExclusiveTest(claimEverything);
    std::vector<uint8_t> data = referenceData(10000);
    ScriptFile cd(data), disk(data);
    cd.init(nullptr, 0, 2048);
    disk.init(nullptr, 0, 2048);
    ASSERT_EQ(KWAV_OK, cd.open("cdda:track1", 0, false, nullptr));
    ASSERT_EQ(KWAV_OK, disk.open("http://not-claimed-now", 0, false, nullptr));
    ASSERT_EQ(KWAV_OK, cd.enableDoubleBuffer(4096, nullptr));
    ASSERT_EQ(KWAV_OK, disk.enableDoubleBuffer(4096, nullptr));
    EXPECT_TRUE(cd.getThread()->isExclusive());
    EXPECT_FALSE(disk.getThread()->isExclusive());
    FileThread::setExclusiveTest(nullptr);
    cd.close();
    disk.close();
}

// Opens `file` double-buffered, reads a little, then lets the device stop
// answering and reads on until another thread cancels: the read's result.
KWAV_RESULT readUntilCancelledOnAStuckDevice(ScriptFile &file, const char *name)
{
    file.honourOffset = true;
    file.init(nullptr, 0, 2048);
    if (file.open(name, 0, false, nullptr) != KWAV_OK || file.enableDoubleBuffer(2048, nullptr) != KWAV_OK)
        return KWAV_ERR_BAD_ARGUMENT;
    uint8_t out[100];
    if (file.read(out, 1, 100, nullptr) != KWAV_OK) // the back block is requested
        return KWAV_ERR_BAD_ARGUMENT;
    file.async = true; // ...and the device stops answering
    std::vector<uint8_t> more(4000);
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        file.cancel();
    });
    KWAV_RESULT result = file.read(more.data(), 1, 4000, nullptr);
    canceller.join();
    return result;
}

// Closing a file whose background fill waits for a device that never
// answers: close cancels, the fill gives up, nothing hangs.
TEST_F(DoubleBuffer, CloseDoesNotHangOnAStuckFill)
{
    ScriptFile file(referenceData(40000));
    KWAV_RESULT result = readUntilCancelledOnAStuckDevice(file, "stuck");
    EXPECT_NE(KWAV_OK, result);
    EXPECT_NE(KWAV_ERR_BAD_ARGUMENT, result);
    EXPECT_EQ(KWAV_OK, file.close());
    // The device never answers: its read record and buffer wait in the
    // left-behind list until shut-down frees them (LeakSanitizer checks).
    EXPECT_EQ(1u, FileRequest_CountLeft());
    File::shutDown();
    EXPECT_EQ(0u, FileRequest_CountLeft());
}

// The device answers a cancelled read only after the file was closed: it
// copies into the buffer the close left to it (AddressSanitizer reports a
// use after free if close had freed it), and the next sweep frees it.
TEST_F(DoubleBuffer, LateDeviceAnswerWritesIntoTheBufferLeftToIt)
{
    ScriptFile file(referenceData(40000));
    KWAV_RESULT result = readUntilCancelledOnAStuckDevice(file, "late");
    EXPECT_NE(KWAV_OK, result);
    EXPECT_NE(KWAV_ERR_BAD_ARGUMENT, result);
    EXPECT_EQ(KWAV_OK, file.close());
    ASSERT_EQ(1u, FileRequest_CountLeft());
    EXPECT_EQ(1, file.complete());
    FileRequest_Sweep();
    EXPECT_EQ(0u, FileRequest_CountLeft());
}

// Several readers, each with double-buffered files on the shared thread
// and on threads of their own, read and seek at random while the file
// threads fill: every byte must match. Run under ThreadSanitizer, this
// also checks that the reader and the file thread meet only through
// atomic fields.
TEST_F(DoubleBuffer, FileThreadStress)
{
    TempDir dir;
    std::vector<uint8_t> data = referenceData(150000, 11);
    std::string path = dir.write("stress.bin", data);
    const int readers = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            DiskFile disk;
            ScriptFile device(data);
            device.honourOffset = true;
            // Reader 3's device answers later, from a thread of its own.
            AsyncCompleter completer(device, r == 3);
            File *file = (r % 2) ? (File *)&device : (File *)&disk;
            file->init(nullptr, 0, 2048);
            std::string name = (r % 2) ? (r == 1 ? "http://x/" : "E:") : path;
            if (file->open(name.c_str(), 0, false, r == 2 ? "key" : nullptr) != KWAV_OK ||
                file->enableDoubleBuffer(4096, nullptr) != KWAV_OK)
            {
                ++failures;
                return;
            }
            uint32_t x = 17 + r;
            auto rnd = [&](uint32_t n) {
                x = x * 214013u + 2531011u;
                return (x >> 16) % n;
            };
            std::vector<uint8_t> out(5000);
            uint32_t position = 0;
            for (int step = 0; step < 150; ++step)
            {
                if (rnd(8) == 0)
                {
                    position = rnd((uint32_t)data.size());
                    file->seek((int)position, 0);
                }
                unsigned int want = 1 + rnd(3000), got = 0;
                KWAV_RESULT result = file->read(out.data(), 1, want, &got);
                unsigned int expect = std::min<unsigned int>(want, (unsigned int)data.size() - position);
                if (got != expect || (result != KWAV_OK && result != KWAV_ERR_END_OF_FILE))
                {
                    ++failures;
                    break;
                }
                for (unsigned int i = 0; i < got; ++i)
                {
                    uint8_t v = data[position + i];
                    if (r == 2)
                        v = bitReverse(v) ^ (uint8_t)"key"[(position + i) % 3];
                    if (out[i] != v)
                    {
                        ++failures;
                        break;
                    }
                }
                position += got;
                if (position >= data.size())
                {
                    position = 0;
                    file->seek(0, 0);
                }
            }
            if (file->close() != KWAV_OK)
                ++failures;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
}

// Threads that open, double-buffer and close files at once create and
// release file threads concurrently: the process-wide list of file threads
// stays whole, the shared disk thread is made once, and every exclusive one
// goes with its file.
TEST_F(DoubleBuffer, FileThreadListStress)
{
    std::vector<uint8_t> data = referenceData(20000, 2);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 15; ++round)
            {
                ScriptFile file(data);
                file.init(nullptr, 0, 2048);
                const char *name = (t + round) % 3 == 0 ? "http://radio/live" : "bank.kwb";
                uint8_t out[64];
                if (file.open(name, 0, false, nullptr) != KWAV_OK ||
                    file.enableDoubleBuffer(4096, nullptr) != KWAV_OK ||
                    file.read(out, 1, 64, nullptr) != KWAV_OK || memcmp(out, data.data(), 64) != 0 ||
                    file.close() != KWAV_OK)
                    ++failures;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(1u, FileThread::countThreads()); // only the shared disk thread is left
}

} // namespace
