// Files of the OS layer, in a private temporary folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kwav_os.h"
#include "os_capture.h"

namespace
{

// Gives each test its own new directory under /tmp and removes it with everything in it
// afterwards, so tests can reuse file names without meeting each other's files.
class OsFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kwav_os_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        mDir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + mDir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    // Binary mode and the explicit size keep zero bytes and line ends as given. The name may hold
    // a subfolder, which must exist already, since fopen creates none.
    std::string write(const std::string &name, const std::string &bytes)
    {
        std::string path = mDir + "/" + name;
        FILE *f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string mDir;
};

TEST_F(OsFile, OpenReadSeekAndShortRead)
{
    std::string path = write("ten.bin", "0123456789");
    KWAV_OS_FILE h = nullptr;
    unsigned int size = 0;
    ASSERT_EQ(KWAV_OS_File_Open(path.c_str(), "rb", 0, &size, &h), KWAV_OK);
    EXPECT_NE(h, KWAV_OS_INVALID_HANDLE);
    EXPECT_EQ(size, 10u);

    char buf[8] = {};
    // A 4-byte read can't give 99, so the check below shows that the count was really written.
    unsigned int got = 99;
    EXPECT_EQ(KWAV_OS_File_Read(h, buf, 4, &got), KWAV_OK);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");

    // The offset counts from the start of the file: the position is 4 here, and 8 leaves two of
    // the ten bytes. The read of four then reports the end of the file but still delivers "89";
    // the next one delivers nothing.
    EXPECT_EQ(KWAV_OS_File_Seek(h, 8), KWAV_OK);
    EXPECT_EQ(KWAV_OS_File_Read(h, buf, 4, &got), KWAV_ERR_END_OF_FILE);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(KWAV_OS_File_Read(h, buf, 4, &got), KWAV_ERR_END_OF_FILE);
    EXPECT_EQ(got, 0u);

    EXPECT_EQ(KWAV_OS_File_Seek(h, 0), KWAV_OK);
    // The count pointer is optional, and a seek back makes the file readable again after its end
    // was reached.
    EXPECT_EQ(KWAV_OS_File_Read(h, buf, 1, nullptr), KWAV_OK);
    EXPECT_EQ(buf[0], '0');
    EXPECT_EQ(KWAV_OS_File_Cancel(h), KWAV_OK);
    EXPECT_EQ(KWAV_OS_File_Close(h), KWAV_OK);
}

TEST_F(OsFile, MissingFileAnswersNotFoundWithoutLogLine)
{
    OutputCapture out;
    write("plain", "x");
    // Three ways to be missing: no such name, no such folder, and a regular file used as a folder.
    // The last is why "plain" is written first.
    const std::string names[] = {mDir + "/nothere.bin", mDir + "/nodir/file.bin", mDir + "/plain/below"};
    for (const std::string &name : names)
    {
        KWAV_OS_FILE h = nullptr;
        unsigned int size = 77;
        EXPECT_EQ(KWAV_OS_File_Open(name.c_str(), "rb", 0, &size, &h), KWAV_ERR_NOT_FOUND) << name;
        EXPECT_EQ(h, KWAV_OS_INVALID_HANDLE);
        // A failed open sets the handle to the invalid value but leaves the size as the caller had
        // it.
        EXPECT_EQ(size, 77u);
    }
    EXPECT_EQ(out.text(), "");
}

TEST_F(OsFile, DirectoryAnswersBadDataWithLogLine)
{
    OutputCapture out;
    KWAV_OS_FILE h = nullptr;
    EXPECT_EQ(KWAV_OS_File_Open(mDir.c_str(), "rb", 0, nullptr, &h), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(h, KWAV_OS_INVALID_HANDLE);
    char expect[512];
    // The function name is padded to 30 columns and the error printed as eight hex digits: EISDIR
    // is 21 on Linux, so 00000015.
    std::snprintf(expect, sizeof(expect), "KWAV: %-30s : GEtLastError = %08x (filename = %s)\n",
                  "KWAV_OS_File_Open", unsigned(EISDIR), mDir.c_str());
    EXPECT_EQ(out.text(), expect);
}

TEST_F(OsFile, NamedPipeIsRefusedWithoutWaitingForAWriter)
{
    OutputCapture out;
    std::string fifo = mDir + "/pipe";
    // A blocking open of a pipe for reading waits for a writer, and none ever comes here: an open
    // that waited would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    KWAV_OS_FILE h = nullptr;
    EXPECT_EQ(KWAV_OS_File_Open(fifo.c_str(), "rb", 0, nullptr, &h), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(h, KWAV_OS_INVALID_HANDLE);
    EXPECT_NE(out.text().find("GEtLastError = "), std::string::npos);
}

TEST_F(OsFile, BackslashesAndSixteenBitNames)
{
    ASSERT_EQ(mkdir((mDir + "/sub").c_str(), 0700), 0);
    write("sub/b\xc3\xa4r.bin", "abc"); // "bär.bin" in UTF-8

    std::string dos = mDir + "\\sub\\b\xc3\xa4r.bin";
    KWAV_OS_FILE h = nullptr;
    unsigned int size = 0;
    ASSERT_EQ(KWAV_OS_File_Open(dos.c_str(), "rb", 0, &size, &h), KWAV_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(KWAV_OS_File_Close(h), KWAV_OK);

    std::u16string wide;
    // Widening byte by byte is right for ASCII only, which is all that the folder's name holds.
    for (char c : mDir)
        wide += char16_t(c);
    // The umlaut is one 16-bit unit here but two bytes, C3 A4, on disk, so the file is found only
    // if the name is converted to UTF-8.
    wide += u"\\sub\\b\u00e4r.bin";
    ASSERT_EQ(KWAV_OS_File_Open(wide.c_str(), "rb", 1, &size, &h), KWAV_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(KWAV_OS_File_Close(h), KWAV_OK);
}

TEST_F(OsFile, BadHandlesAndArguments)
{
    OutputCapture out;
    KWAV_OS_FILE h = nullptr;
    EXPECT_EQ(KWAV_OS_File_Open(nullptr, "rb", 0, nullptr, &h), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(h, KWAV_OS_INVALID_HANDLE);
    EXPECT_EQ(KWAV_OS_File_Open("x", "rb", 0, nullptr, nullptr), KWAV_ERR_BAD_ARGUMENT);

    char buf[4];
    unsigned int got = 5;
    EXPECT_EQ(KWAV_OS_File_Read(KWAV_OS_INVALID_HANDLE, buf, 4, &got), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(KWAV_OS_File_Seek(KWAV_OS_INVALID_HANDLE, 0), KWAV_ERR_BAD_DATA);
    // Read and seek refuse a bad handle silently, while close logs a line; the log is therefore
    // checked once before the close and once after.
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(KWAV_OS_File_Close(KWAV_OS_INVALID_HANDLE), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(out.text(), "KWAV: KWAV_OS_File_Close             : closing invalid handle\n");

    std::string path = write("one", "1");
    ASSERT_EQ(KWAV_OS_File_Open(path.c_str(), "rb", 0, nullptr, &h), KWAV_OK);
    EXPECT_EQ(KWAV_OS_File_Read(h, nullptr, 1, &got), KWAV_ERR_BAD_ARGUMENT);
    // A null buffer is an error only when bytes are asked for.
    EXPECT_EQ(KWAV_OS_File_Read(h, nullptr, 0, &got), KWAV_OK);
    EXPECT_EQ(KWAV_OS_File_Close(h), KWAV_OK);
}

TEST(OsPath, FixPathTurnsBackslashesAndBoundsTheCopy)
{
    char out[8];
    EXPECT_EQ(KWAV_OS_FixPath(".\\a\\b", out, sizeof(out)), KWAV_OK);
    EXPECT_STREQ(out, "./a/b");
    EXPECT_EQ(KWAV_OS_FixPath("1234567", out, sizeof(out)), KWAV_OK);
    EXPECT_STREQ(out, "1234567");
    // Eight characters need nine bytes with the terminator, one more than the buffer has; seven
    // fitted exactly.
    EXPECT_EQ(KWAV_OS_FixPath("12345678", out, sizeof(out)), KWAV_ERR_BAD_DATA);
    EXPECT_STREQ(out, "1234567");
    EXPECT_EQ(KWAV_OS_FixPath(nullptr, out, sizeof(out)), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(KWAV_OS_FixPath("a", out, 0), KWAV_ERR_BAD_ARGUMENT);
}

} // namespace
