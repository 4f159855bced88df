// The file kinds: disk files over the OS layer (full paths, the disk-busy
// flag, a file that shrinks), memory and null files, and host-callback
// files with synchronous and asynchronous host reads, cancel and riders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "file_fixture.h"
#include "kwav_file_disk.h"
#include "kwav_file_memory.h"
#include "kwav_file_null.h"
#include "kwav_file_user.h"

using namespace KWAV;

namespace
{

TEST(DiskFile, FullPathsAreFormedLexically)
{
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
    struct
    {
        const char *name;
        std::string expect;
    } cases[] = {{"/a/b/../c/./d", "/a/c/d"},
                 {"/a//b\\c", "/a/b/c"},
                 {"/../x", "/x"},
                 {"/", "/"},
                 {"banks/x.kwb", std::string(cwd) + "/banks/x.kwb"},
                 {"./missing/../y", std::string(cwd) + "/y"}};
    for (auto &c : cases)
    {
        char out[KWAV_FILE_MAX_PATH + 1];
        ASSERT_EQ(KWAV_OK, DiskFile::fullPath(c.name, out, sizeof(out))) << c.name;
        EXPECT_EQ(c.expect, out) << c.name;
    }
    char out[KWAV_FILE_MAX_PATH + 1];
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, DiskFile::fullPath("", out, sizeof(out)));
    // Up to the system's limit, and not a character more.
    std::string longest = "/" + std::string(PATH_MAX - 2, 'a');
    EXPECT_EQ(KWAV_OK, DiskFile::fullPath(longest.c_str(), out, sizeof(out)));
    EXPECT_EQ(longest, out);
    std::string tooLong = longest + "b";
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, DiskFile::fullPath(tooLong.c_str(), out, sizeof(out)));
}

// A file whose path is close to the system's limit opens and reads.
TEST(DiskFile, PathsUpToTheSystemLimitOpen)
{
    TempDir dir;
    std::string folder = dir.path();
    std::vector<std::string> made;
    const std::string part(200, 'd');
    while (folder.size() + 1 + part.size() + 40 < PATH_MAX)
    {
        folder += "/" + part;
        ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
        made.push_back(folder);
    }
    std::string path = folder + "/data.bin";
    ASSERT_GT(path.size(), 3800u);
    std::vector<uint8_t> data = referenceData(500);
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    DiskFile file;
    file.init(nullptr, 0, 2048);
    EXPECT_EQ(KWAV_OK, file.open(path.c_str(), 0, false, nullptr));
    std::vector<uint8_t> out(data.size());
    unsigned int got = 0;
    EXPECT_EQ(KWAV_OK, file.read(out.data(), 1, (unsigned int)out.size(), &got));
    EXPECT_EQ(data, out);
    file.close();
    unlink(path.c_str());
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        rmdir(it->c_str());
}

// Sizes and positions are 32 bits: a file of 4 GiB or more (or of all ones,
// the mark of a length not known) is refused with its own code and a log
// line, never read as its size modulo 4 GiB.
TEST(DiskFile, FilesOf4GiBOrMoreAreRefused)
{
    LogCapture log(KWAV_LOG_ERROR | KWAV_LOG_FILE);
    TempDir dir;
    struct
    {
        uint64_t size;
        KWAV_RESULT expected;
    } cases[] = {{0xFFFFFFFEull, KWAV_OK}, {0xFFFFFFFFull, KWAV_ERR_LIMIT_REACHED},
                 {0x100000000ull, KWAV_ERR_LIMIT_REACHED}, {0x100000064ull, KWAV_ERR_LIMIT_REACHED}};
    for (auto &c : cases)
    {
        std::string path = dir.write("sparse.bin", {});
        int fd = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ftruncate(fd, (off_t)c.size)); // sparse: no disk space used
        ::close(fd);
        DiskFile file;
        file.init(nullptr, 0, 2048);
        EXPECT_EQ(c.expected, file.open(path.c_str(), 0, false, nullptr)) << c.size;
        unsigned int size = 0;
        if (c.expected == KWAV_OK)
        {
            EXPECT_EQ(KWAV_OK, file.getSize(&size));
            EXPECT_EQ(0xFFFFFFFEu, size);
        }
        file.close();
    }
    EXPECT_TRUE(log.contains("sparse.bin is too large to read (4294967396 bytes"));
}

TEST(DiskFile, OpenAnswersNotFoundBadDataAndKeepsTheName)
{
    LogCapture log(KWAV_LOG_ERROR | KWAV_LOG_FILE);
    TempDir dir;
    std::vector<uint8_t> data = referenceData(300);
    std::string path = dir.write("a.bin", data);

    DiskFile empty;
    empty.init(nullptr, 0, 0);
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, empty.open("", 0, false, nullptr));
    const char16_t emptyWide[] = {0};
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, empty.open(emptyWide, 0, true, nullptr));
    EXPECT_FALSE(log.contains("Call to open failed")); // the OS was not asked

    DiskFile missing;
    missing.init(nullptr, 0, 2048);
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, missing.open((dir.path() + "/none.bin").c_str(), 0, false, nullptr));
    EXPECT_TRUE(log.contains("Call to open failed"));
    EXPECT_EQ(KWAV_OK, missing.close()); // a failed open closes cleanly

    uint8_t byte = 0;
    EXPECT_NE(KWAV_OK, missing.read(&byte, 1, 1, nullptr)); // no file: an error, no crash

    DiskFile folder;
    folder.init(nullptr, 0, 0);
    EXPECT_EQ(KWAV_ERR_BAD_DATA, folder.open(dir.path().c_str(), 0, false, nullptr));

    // A 16-bit name opens the same file; the stored name is the name given.
    std::u16string wide(path.begin(), path.end());
    DiskFile file;
    file.init(nullptr, 0, 0);
    ASSERT_EQ(KWAV_OK, file.open(wide.c_str(), 0, true, nullptr));
    const char *name = nullptr;
    file.getName(&name);
    EXPECT_EQ(path, name);
    unsigned int size = 0;
    file.getSize(&size);
    EXPECT_EQ(300u, size);
    uint8_t out[400];
    unsigned int got = 0;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.read(out, 1, 400, &got));
    EXPECT_EQ(300u, got);
    EXPECT_EQ(0, memcmp(out, data.data(), 300));
    EXPECT_EQ(KWAV_OK, file.close());
    EXPECT_NE(KWAV_OK, file.seek(0, 0)); // closed: errors, no crash
    EXPECT_NE(KWAV_OK, file.read(out, 1, 10, nullptr));
}

// A file cut short while it is open: the reader gets what is left and 22,
// never bytes that the disk did not deliver, buffered or not.
TEST(DiskFile, FileThatShrinksEndsEarlyWithoutInventedBytes)
{
    globals();
    TempDir dir;
    std::vector<uint8_t> data = referenceData(10000);
    for (unsigned int block : {0u, 2048u, 7u})
    {
        SCOPED_TRACE(block);
        std::string path = dir.write("shrink" + std::to_string(block), data);
        DiskFile file;
        file.init(nullptr, 0, block);
        ASSERT_EQ(KWAV_OK, file.open(path.c_str(), 0, false, nullptr));
        uint8_t head[100];
        ASSERT_EQ(KWAV_OK, file.read(head, 1, 100, nullptr));
        ASSERT_EQ(0, truncate(path.c_str(), 3000));
        std::vector<uint8_t> out(10000, 0xEE);
        unsigned int got = 0, total = 100;
        KWAV_RESULT result = KWAV_OK;
        for (int i = 0; i < 40 && result == KWAV_OK; ++i)
        {
            result = file.read(out.data() + total, 1, 500, &got);
            total += got;
        }
        EXPECT_EQ(KWAV_ERR_END_OF_FILE, result);
        EXPECT_EQ(3000u, total);
        EXPECT_TRUE(std::equal(out.begin() + 100, out.begin() + 3000, data.begin() + 100));
        EXPECT_EQ(KWAV_OK, file.close());
    }
}

// Reads off the System's main thread hold the disk-busy flag while the OS
// reads: a host that holds it makes such a read wait. Reads on the main
// thread leave it alone.
TEST(DiskBusy, ReadsOffTheMainThreadWaitForTheHost)
{
    globals();
    TempDir dir;
    std::vector<uint8_t> data = referenceData(5000);
    std::string path = dir.write("busy.bin", data);
    FileSettings settings;
    settings.hasMainThread = true;
    KWAV_OS_Thread_GetCurrentID(&settings.mainThreadId);

    DiskFile file;
    file.init(&settings, 0, 0);
    ASSERT_EQ(KWAV_OK, file.open(path.c_str(), 0, false, nullptr));
    ASSERT_EQ(KWAV_OK, KWAV_File_SetDiskBusy(1));
    uint8_t out[16];
    ASSERT_EQ(KWAV_OK, file.read(out, 1, 16, nullptr)); // main thread: no wait, flag untouched
    int busy = 0;
    KWAV_File_GetDiskBusy(&busy);
    EXPECT_EQ(1, busy);

    std::atomic<bool> done{false};
    std::thread reader([&] {
        uint8_t buf[16];
        file.read(buf, 1, 16, nullptr);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    ASSERT_EQ(KWAV_OK, KWAV_File_SetDiskBusy(0));
    reader.join();
    EXPECT_TRUE(done.load());
    KWAV_File_GetDiskBusy(&busy);
    EXPECT_EQ(0, busy);
    file.close();
}

// Clears that do not match a set are ignored: the flag stays set until the
// owner's last clear, and a clear from another thread releases nothing.
TEST(DiskBusy, UnbalancedClearsAreIgnored)
{
    globals();
    int busy = 7;
    ASSERT_EQ(KWAV_OK, KWAV_File_SetDiskBusy(0)); // clear without a set
    KWAV_File_GetDiskBusy(&busy);
    EXPECT_EQ(0, busy);

    ASSERT_EQ(KWAV_OK, KWAV_File_SetDiskBusy(1));
    ASSERT_EQ(KWAV_OK, KWAV_File_SetDiskBusy(1));
    ASSERT_EQ(KWAV_OK, KWAV_File_SetDiskBusy(0));
    KWAV_File_GetDiskBusy(&busy);
    EXPECT_EQ(1, busy); // one set still open

    std::thread other([] { KWAV_File_SetDiskBusy(0); });
    other.join();
    KWAV_File_GetDiskBusy(&busy);
    EXPECT_EQ(1, busy);

    ASSERT_EQ(KWAV_OK, KWAV_File_SetDiskBusy(0));
    KWAV_File_GetDiskBusy(&busy);
    EXPECT_EQ(0, busy);
    // The lock is free again: another thread can set and clear.
    std::thread setter([] {
        KWAV_File_SetDiskBusy(1);
        KWAV_File_SetDiskBusy(0);
    });
    setter.join();
    KWAV_File_GetDiskBusy(&busy);
    EXPECT_EQ(0, busy);
}

// A URL's credentials reach neither the log nor the stored name.
TEST(FileName, CredentialsAreNeverLoggedOrKept)
{
    LogCapture log(KWAV_LOG_FILE);
    struct
    {
        const char *given, *kept;
    } cases[] = {{"http://user:secret@radio.example:8000/live", "http://radio.example:8000/live"},
                 {"http://a@b:pw@host/x@y", "http://host/x@y"},
                 {"http://host/path@thing", "http://host/path@thing"},
                 {"plain/name@2x.kwb", "plain/name@2x.kwb"}};
    for (auto &c : cases)
    {
        ScriptFile file(referenceData(16));
        file.init(nullptr, 0, 0);
        ASSERT_EQ(KWAV_OK, file.open(c.given, 0, false, nullptr));
        const char *name = nullptr;
        file.getName(&name);
        EXPECT_STREQ(c.kept, name);
        file.close();
    }
    EXPECT_FALSE(log.contains("secret"));
    EXPECT_FALSE(log.contains("pw@"));
    EXPECT_TRUE(log.contains("name http://radio.example:8000/live"));
}

// Long names are cut at 255 characters (16-bit ones before they are
// narrowed), and a key uses at most its first 32 bytes.
TEST(FileName, NamesAndKeysAreBounded)
{
    globals();
    std::u16string wide(300, u'w');
    ScriptFile file(referenceData(64));
    file.init(nullptr, 0, 0);
    ASSERT_EQ(KWAV_OK, file.open(wide.c_str(), 0, true, nullptr));
    const char *name = nullptr;
    file.getName(&name);
    EXPECT_EQ(std::string(255, 'w'), name);
    file.close();

    std::string key(40, '\x5A');
    key[32] = '\x01'; // beyond the 32 bytes that count
    ScriptFile keyed(std::vector<uint8_t>(40, 0));
    keyed.init(nullptr, 0, 0);
    ASSERT_EQ(KWAV_OK, keyed.open("k", 0, false, key.c_str()));
    uint8_t out[40];
    ASSERT_EQ(KWAV_OK, keyed.read(out, 1, 40, nullptr));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(0x5A, out[i]) << i; // bytes 32.. wrap to key byte 0
}

TEST(MemoryFile, DeviceReadsStopAtTheEndAndSeeksClamp)
{
    globals();
    std::vector<uint8_t> data = referenceData(10);
    MemoryFile file;
    file.init(nullptr, 0, 0);
    ASSERT_EQ(KWAV_OK, file.open(data.data(), 10, false, nullptr));
    uint8_t out[16];
    unsigned int got = 0;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.reallyRead(out, 16, &got));
    EXPECT_EQ(10u, got);
    EXPECT_EQ(KWAV_OK, file.reallySeek(50));
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.reallyRead(out, 1, &got));
    EXPECT_EQ(0u, got);
    const char *name = nullptr;
    file.getName(&name);
    EXPECT_STREQ("", name); // an address is no name
    MemoryFile none;
    none.init(nullptr, 0, 0);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, none.open(nullptr, 10, false, nullptr));
}

TEST(NullFile, CountsBytesWithoutData)
{
    globals();
    NullFile file;
    file.init(nullptr, 0, 0);
    ASSERT_EQ(KWAV_OK, file.open("nothing", 100, false, nullptr));
    uint8_t out[64];
    unsigned int got = 0;
    EXPECT_EQ(KWAV_OK, file.reallyRead(out, 60, &got));
    EXPECT_EQ(60u, got);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.reallyRead(out, 60, &got));
    EXPECT_EQ(40u, got);
    EXPECT_EQ(KWAV_OK, file.reallySeek(500));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.reallyRead(out, 1, &got));
    EXPECT_EQ(0u, got);
}

// A host that serves files: records what the library asks, serves bytes
// from a vector, and can answer short, fail, refuse seeks, or read
// asynchronously (completing later, or never).
struct Host
{
    std::vector<uint8_t> data = referenceData(20000, 3);
    unsigned int position = 0;
    unsigned int maxPerRead = 0;
    KWAV_RESULT seekAnswer = KWAV_OK;
    KWAV_RESULT readAnswer = KWAV_OK;
    bool completeAsync = true;
    std::vector<std::string> calls;
    std::vector<KWAV_FILE_READREQUEST *> requests;
    std::mutex lock;
    int handleValue = 0;

    void record(const std::string &what)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(what);
    }
    bool called(const std::string &what)
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::find(calls.begin(), calls.end(), what) != calls.end();
    }
};
Host *gHost = nullptr;

KWAV_RESULT hostOpen(const void *, int, unsigned int *size, void **handle, void **userdata)
{
    gHost->record("open");
    *size = (unsigned int)gHost->data.size();
    *handle = &gHost->handleValue;
    *userdata = gHost;
    gHost->position = 0;
    return KWAV_OK;
}
KWAV_RESULT hostClose(void *handle, void *userdata)
{
    gHost->record(handle == &gHost->handleValue && userdata == gHost ? "close" : "close-wrong");
    return KWAV_OK;
}
KWAV_RESULT hostReadAt(unsigned int at, void *buffer, unsigned int size, unsigned int *got)
{
    if (gHost->readAnswer != KWAV_OK)
    {
        *got = 0;
        return gHost->readAnswer;
    }
    if (gHost->maxPerRead && size > gHost->maxPerRead)
        size = gHost->maxPerRead;
    KWAV_RESULT result = KWAV_OK;
    if ((uint64_t)at + size > gHost->data.size())
    {
        size = at < gHost->data.size() ? (unsigned int)gHost->data.size() - at : 0;
        result = KWAV_ERR_END_OF_FILE;
    }
    memcpy(buffer, gHost->data.data() + at, size);
    *got = size;
    return result;
}
KWAV_RESULT hostRead(void *, void *buffer, unsigned int size, unsigned int *got, void *)
{
    gHost->record("read");
    KWAV_RESULT result = hostReadAt(gHost->position, buffer, size, got);
    gHost->position += *got;
    return result;
}
KWAV_RESULT hostSeek(void *, unsigned int pos, void *)
{
    gHost->record("seek");
    if (gHost->seekAnswer == KWAV_OK)
        gHost->position = pos;
    return gHost->seekAnswer;
}
KWAV_RESULT hostAsyncRead(KWAV_FILE_READREQUEST *request, void *)
{
    gHost->record(File_RequestResult(request) == KWAV_ERR_NOT_YET ? "async-preset" : "async");
    if (gHost->completeAsync)
    {
        unsigned int got = 0;
        KWAV_RESULT result = hostReadAt(request->offset, request->buffer, request->sizebytes, &got);
        File_SetRequestBytes(request, got);
        File_SetRequestResult(request, result);
    }
    else
    {
        std::lock_guard<std::mutex> guard(gHost->lock);
        gHost->requests.push_back(request);
    }
    return KWAV_OK;
}
KWAV_RESULT hostCancel(void *, void *)
{
    gHost->record("cancel");
    std::lock_guard<std::mutex> guard(gHost->lock);
    for (KWAV_FILE_READREQUEST *request : gHost->requests)
    {
        File_SetRequestBytes(request, 0);
        File_SetRequestResult(request, KWAV_ERR_END_OF_FILE);
    }
    gHost->requests.clear();
    return KWAV_OK;
}

int gRiderReads = 0, gRiderSeeks = 0, gRiderCloses = 0, gRiderOpens = 0;
int gRiderToken = 0;
KWAV_RESULT riderOpen(const void *, int, unsigned int *, void **handle, void **userdata)
{
    ++gRiderOpens;
    *handle = &gRiderToken;
    *userdata = &gRiderToken;
    return KWAV_OK;
}
KWAV_RESULT riderClose(void *handle, void *)
{
    gRiderCloses += handle == &gRiderToken;
    return KWAV_OK;
}
KWAV_RESULT riderRead(void *handle, void *, unsigned int size, unsigned int *, void *)
{
    gRiderReads += handle == &gRiderToken ? (int)size : 0;
    return KWAV_OK;
}
KWAV_RESULT riderSeek(void *, unsigned int, void *)
{
    ++gRiderSeeks;
    return KWAV_OK;
}

class UserFileTest : public ::testing::Test
{
protected:
    Host host;
    FileSettings settings;
    void SetUp() override
    {
        globals();
        gHost = &host;
        settings.open = hostOpen;
        settings.close = hostClose;
        settings.read = hostRead;
        settings.seek = hostSeek;
    }
    void TearDown() override { gHost = nullptr; }
};

TEST_F(UserFileTest, SynchronousHostReadsWithRidersAndShortAnswers)
{
    settings.riderOpen = riderOpen;
    settings.riderClose = riderClose;
    settings.riderRead = riderRead;
    settings.riderSeek = riderSeek;
    gRiderReads = gRiderSeeks = gRiderCloses = gRiderOpens = 0;
    host.maxPerRead = 100;
    UserFile file;
    file.init(&settings, 0, 2048);
    ASSERT_EQ(KWAV_OK, file.open("level.kwe", 0, false, nullptr));
    EXPECT_TRUE(file.hasFlag(KWAV_FILE_SEEKABLE));
    EXPECT_EQ(1, gRiderOpens);
    std::vector<uint8_t> out(5000);
    unsigned int got = 0;
    ASSERT_EQ(KWAV_OK, file.read(out.data(), 1, 5000, &got));
    EXPECT_EQ(5000u, got);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), host.data.begin()));
    EXPECT_GE(gRiderReads, 5000);
    ASSERT_EQ(KWAV_OK, file.seek(12000, 0));
    ASSERT_EQ(KWAV_OK, file.read(out.data(), 1, 10, &got));
    EXPECT_EQ(0, memcmp(out.data(), host.data.data() + 12000, 10));
    EXPECT_GE(gRiderSeeks, 1);
    EXPECT_EQ(KWAV_OK, file.close());
    EXPECT_TRUE(host.called("close"));
    EXPECT_FALSE(host.called("close-wrong"));
    EXPECT_EQ(1, gRiderCloses);
}

TEST_F(UserFileTest, HostSeekRefusedAtOpenMakesTheFileSequential)
{
    host.seekAnswer = KWAV_ERR_SEEK_FAILED;
    UserFile file;
    file.init(&settings, 0, 1024);
    ASSERT_EQ(KWAV_OK, file.open("stream", 0, false, nullptr));
    EXPECT_FALSE(file.hasFlag(KWAV_FILE_SEEKABLE));
    std::vector<uint8_t> out(3000);
    ASSERT_EQ(KWAV_OK, file.read(out.data(), 1, 3000, nullptr));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), host.data.begin()));
    EXPECT_EQ(KWAV_ERR_SEEK_FAILED, file.seek(0, 0));
}

TEST_F(UserFileTest, FailingHostAndMissingCallbacks)
{
    LogCapture log(KWAV_LOG_FILE);
    host.readAnswer = KWAV_ERR_CDDA_NOT_READY;
    UserFile file;
    file.init(&settings, 0, 512);
    ASSERT_EQ(KWAV_OK, file.open("x", 0, false, nullptr));
    uint8_t out[16];
    unsigned int got = 5;
    EXPECT_EQ(KWAV_ERR_CDDA_NOT_READY, file.read(out, 1, 16, &got));
    EXPECT_EQ(0u, got);
    file.close();

    FileSettings none;
    UserFile orphan;
    orphan.init(&none, 0, 0);
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, orphan.open("x", 0, false, nullptr));
    EXPECT_TRUE(log.contains("FAILED"));
    UserFile alone;
    alone.init(nullptr, 0, 0);
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, alone.open("x", 0, false, nullptr));
}

// With an asynchronous read callback every request is preset to 54 and
// carries its offset; seeks are not passed to the host.
TEST_F(UserFileTest, AsynchronousHostReadsCarryTheirOffset)
{
    settings.asyncRead = hostAsyncRead;
    for (unsigned int block : {0u, 2048u})
    {
        SCOPED_TRACE(block);
        host.calls.clear();
        UserFile file;
        file.init(&settings, 0, block);
        ASSERT_EQ(KWAV_OK, file.open("x", 0, false, nullptr));
        std::vector<uint8_t> out(3000);
        ASSERT_EQ(KWAV_OK, file.read(out.data(), 1, 3000, nullptr));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), host.data.begin()));
        ASSERT_EQ(KWAV_OK, file.seek(15000, 0));
        ASSERT_EQ(KWAV_OK, file.read(out.data(), 1, 3000, nullptr));
        EXPECT_TRUE(std::equal(out.begin(), out.end(), host.data.begin() + 15000));
        EXPECT_TRUE(host.called("async-preset"));
        EXPECT_FALSE(host.called("async"));
        EXPECT_FALSE(host.called("seek"));
        EXPECT_FALSE(host.called("read"));
        file.close();
    }
}

// Cancel goes to the host's cancel only where an asynchronous read and a
// cancel callback are both there (the file's own, else the System's); a
// host that cancels its pending request ends the waiting read.
TEST_F(UserFileTest, CancelReachesTheHostAndEndsTheRead)
{
    LogCapture log(KWAV_LOG_FILE);
    {
        UserFile plain;
        plain.init(&settings, 0, 0);
        ASSERT_EQ(KWAV_OK, plain.open("x", 0, false, nullptr));
        plain.cancel();
        EXPECT_FALSE(host.called("cancel"));
        EXPECT_TRUE(log.contains("FAILED"));
        plain.close();
    }
    settings.asyncRead = hostAsyncRead;
    settings.asyncCancel = hostCancel;
    host.completeAsync = false;
    UserFile file;
    file.init(&settings, 0, 0);
    ASSERT_EQ(KWAV_OK, file.open("x", 0, false, nullptr));
    std::thread canceller([&] {
        for (;;)
        {
            {
                std::lock_guard<std::mutex> guard(host.lock);
                if (!host.requests.empty())
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        file.cancel();
    });
    std::vector<uint8_t> out(3000);
    unsigned int got = 9;
    KWAV_RESULT result = file.read(out.data(), 1, 3000, &got);
    canceller.join();
    EXPECT_TRUE(host.called("cancel"));
    EXPECT_TRUE(result == KWAV_ERR_END_OF_FILE || result == KWAV_ERR_NOT_YET) << result;
    EXPECT_EQ(0u, got);
    EXPECT_EQ(KWAV_OK, file.close());

    // The file's own callbacks take precedence over the System's.
    UserFile own;
    own.init(&settings, 0, 0);
    own.setCallbacks(hostOpen, hostClose, hostRead, hostSeek, hostAsyncRead, hostCancel);
    ASSERT_EQ(KWAV_OK, own.open("x", 0, false, nullptr));
    host.calls.clear();
    own.cancel();
    EXPECT_TRUE(host.called("cancel"));
    own.close();
}

} // namespace
