// The two containers of a project file: how a load reaches the file, the
// version windows and gates, the object count table, the chunks of the
// project list and what a refused file leaves behind.
#include "kwe_fixture.h"

#include "kwav.hpp"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

using namespace KWAV;
using namespace KweTest;
using EventTest::LogCapture;

namespace
{

// Describes a project in the old layout. The container has to be set here, because ProjectDesc
// starts out as the chunked one.
ProjectDesc legacy(uint32_t version)
{
    ProjectDesc p;
    p.container = Container::Legacy;
    p.version = version;
    return p;
}

// Leaves the container at the default of ProjectDesc, which the tests below rely on being the
// chunked layout.
ProjectDesc riff(uint32_t version)
{
    ProjectDesc p;
    p.version = version;
    return p;
}

// The trailing underscore keeps the fixture apart from the Container enum, which the tests use
// inside its scope.
class Container_ : public LoadFixture
{
};

} // namespace

TEST_F(Container_, EmptyProjectsLoadFromMemoryInBothLayoutsAtEveryGate)
{
    // One version on each side of every gate of the header and the body.
    const uint32_t legacyVersions[] = {0x70000, 0x7ffff, 0x80000, 0xe0000, 0x14ffff, 0x150000, 0x18ffff,
                                       0x190000, 0x1bffff, 0x1c0000, 0x28ffff, 0x290000, 0x2dffff, 0x2e0000,
                                       0x2effff, 0x2f0000, 0x2fffff, 0x300000, 0x31ffff, 0x320000, 0x3fffff,
                                       0x400000, 0x40ffff};
    for (uint32_t v : legacyVersions)
    {
        ProjectDesc p = legacy(v);
        // The name differs from version to version, so a name left over from the load before would
        // be noticed. The number is printed in decimal: 0x70000 gives legacy458752.
        p.name = "legacy" + std::to_string(v);
        p.reverbs.push_back(ReverbDesc("r" + std::to_string(v)));
        EventProject *loaded = nullptr;
        ASSERT_EQ(KWAV_OK, load(p, &loaded)) << std::hex << v;
        ASSERT_NE(nullptr, loaded);
        // Before names were stored, a memory load has none.
        EXPECT_STREQ(v >= 0x190000 ? p.name.c_str() : "", project(loaded)->getName()) << std::hex << v;
        // Released inside the loop so that the projects do not pile up; the count at the end must
        // be zero.
        ASSERT_EQ(KWAV_OK, loaded->release());
    }
    // 0x410000 is the first version the chunked layout accepts and 0x450000 the last, as the
    // window test below shows from the other side.
    for (uint32_t v : {0x410000u, 0x43ffffu, 0x440000u, 0x450000u})
    {
        EventProject *loaded = nullptr;
        ASSERT_EQ(KWAV_OK, load(riff(v), &loaded)) << std::hex << v;
        ASSERT_EQ(KWAV_OK, loaded->release());
    }
    EXPECT_EQ(0u, numProjects());
}

// The versions lie just outside the limits: 0x6ffff is one below the oldest that loads and
// 0x450001 one above the newest. A legacy file at 0x410000 passes the window and fails later, with
// a different error.
TEST_F(Container_, VersionWindows)
{
    struct Case
    {
        Container container;
        uint32_t version;
        KWAV_RESULT expected;
        // Null where no particular message is expected; the loop then skips that check.
        const char *logged;
    };
    const Case cases[] = {
        {Container::Legacy, 0x6ffff, KWAV_ERR_VERSION_MISMATCH, "OLDEST_SUPPORTED_KWE_FILEVERSION\n"},
        {Container::Legacy, 0x450001, KWAV_ERR_VERSION_MISMATCH, "NEWEST_SUPPORTED_KWE_FILEVERSION\n"},
        // Such a body names things by string index, and a legacy file has
        // no string table to resolve them.
        {Container::Legacy, 0x410000, KWAV_ERR_BAD_DATA, "has no string table"},
        {Container::Riff, 0x40ffff, KWAV_ERR_BAD_DATA, nullptr},
        {Container::Riff, 0x450001, KWAV_ERR_VERSION_MISMATCH, nullptr},
    };
    for (const Case &c : cases)
    {
        ProjectDesc p = c.container == Container::Legacy ? legacy(c.version) : riff(c.version);
        // Made anew for each case and before the load, so a message from an earlier case cannot
        // satisfy the checks.
        LogCapture log;
        EXPECT_EQ(c.expected, load(p)) << std::hex << c.version;
        if (c.logged)
        {
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
        }
        // A refused legacy file also logs the version it carried, whichever of the three reasons
        // applied.
        if (c.container == Container::Legacy)
        {
            EXPECT_TRUE(log.contains("fileversion = 0x"));
        }
    }
    EXPECT_EQ(0u, numProjects());
}

TEST_F(Container_, MagicFormAndFormatChunk)
{
    std::vector<uint8_t> good = writeProject(riff(0x450000));
    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
        KWAV_RESULT expected;
    };
    std::vector<Case> cases;
    // Three bytes cannot hold the four-byte magic, so the file ends too early. The next case has
    // enough bytes to be read, and they are then not recognised.
    cases.push_back({"three bytes", {'K', 'W', 'E'}, KWAV_ERR_END_OF_FILE});
    cases.push_back({"unknown magic", {'K', 'W', 'E', '2', 0, 0, 0, 0}, KWAV_ERR_UNKNOWN_FORMAT});
    std::vector<uint8_t> form = good;
    // A RIFF file starts with the magic at 0, the size at 4, the form type at 8 and the id of the
    // first chunk at 12. This case and the next overwrite the last two of these.
    memcpy(&form[8], "WAVE", 4);
    cases.push_back({"form type", form, KWAV_ERR_UNKNOWN_FORMAT});
    std::vector<uint8_t> fmt = good;
    memcpy(&fmt[12], "FMT_", 4);
    cases.push_back({"first chunk not the format", fmt, KWAV_ERR_BAD_DATA});
    std::vector<uint8_t> trailing = good;
    // The form size is raised along with the bytes, so that they count as content of the form and
    // not as something behind it. Just the low byte of the size is changed, which needs it to be
    // at most 251 beforehand.
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    trailing[4] += 4; // the form claims them
    cases.push_back({"bytes after the project list", trailing, KWAV_ERR_BAD_DATA});
    ProjectDesc noList = riff(0x450000);
    noList.chunkOrder.clear();
    std::vector<uint8_t> other = writeProject(noList);
    // Offset 32 is 12 bytes of form header, 12 of format chunk (8 of header and 4 of payload) and
    // 8 of list header. It holds as long as the format chunk keeps that size.
    memcpy(&other[32], "ELSE", 4); // the list type
    cases.push_back({"a list of another type: no project", other, KWAV_ERR_BAD_DATA});
    for (const Case &c : cases)
        EXPECT_EQ(c.expected, load(c.bytes)) << c.what;
    EXPECT_EQ(0u, numProjects());
}

TEST_F(Container_, ChunksOfTheProjectList)
{
    struct Case
    {
        const char *what;
        ProjectDesc desc;
        KWAV_RESULT expected;
    };
    std::vector<Case> cases;
    ProjectDesc lgcyFirst = riff(0x450000);
    // A table that comes late and a table that never comes are told apart: the first is an unknown
    // format, the second bad data.
    lgcyFirst.chunkOrder = {"LGCY", "OBCT"};
    cases.push_back({"body before the table", lgcyFirst, KWAV_ERR_UNKNOWN_FORMAT});
    ProjectDesc noTable = riff(0x450000);
    noTable.chunkOrder = {};
    cases.push_back({"no table, no project", noTable, KWAV_ERR_BAD_DATA});
    ProjectDesc others = riff(0x450000);
    // The first payload has three bytes and so needs a pad byte to reach an even length; the
    // second is empty and needs none. A reader that forgot the pad would look for the next chunk
    // one byte too early.
    others.extraChunks = {{"ODDS", {1, 2, 3}}, {"MORE", {}}};
    cases.push_back({"unknown chunks are skipped with their pad byte", others, KWAV_OK});
    ProjectDesc anyOrder = riff(0x450000);
    // The body comes last and the string table after the languages, but the object table still
    // leads.
    anyOrder.chunkOrder = {"OBCT", "LANG", "STRR", "EPRP", "LGCY"};
    cases.push_back({"any order after the table", anyOrder, KWAV_OK});
    ProjectDesc badType = riff(0x450000);
    // An entry is a type and then a count, so this is type -1 counted once.
    badType.objectCounts = {{-1, 1}};
    cases.push_back({"negative object type", badType, KWAV_ERR_BAD_DATA});
    ProjectDesc farType = riff(0x450000);
    // A valid entry follows the one that is skipped, so the reader has to step over the whole pair
    // to stay aligned.
    farType.objectCounts = {{40, 5}, {0, 1}};
    cases.push_back({"object type past the table is skipped", farType, KWAV_OK});
    ProjectDesc points = riff(0x450000);
    points.envelopePoints = {{0, 0, 1}, {1, 1, 2}};
    cases.push_back({"envelope points", points, KWAV_OK});
    for (Case &c : cases)
    {
        LogCapture log;
        // Starts as null for each case, so the release below runs just for a load that gave a
        // project.
        EventProject *loaded = nullptr;
        EXPECT_EQ(c.expected, load(c.desc, &loaded)) << c.what;
        // Picks out the case with the negative type by its data, as no other case has a single
        // entry with a type below zero.
        if (c.desc.objectCounts.size() == 1 && c.desc.objectCounts[0].type < 0)
        {
            EXPECT_TRUE(log.contains("invalid object type: -1\n"));
        }
        if (loaded)
        {
            EXPECT_EQ(KWAV_OK, loaded->release());
        }
    }
    EXPECT_EQ(0u, numProjects());
}

// Builds the body chunk by hand and adds it as an extra chunk, because the writer would give its
// own chunk exactly the right size. chunkOrder names just the table, so the hand-made body is the
// sole one.
TEST_F(Container_, EveryChunkIsConsumedExactly)
{
    ProjectDesc p = riff(0x450000);
    p.chunkOrder = {"OBCT"};
    ByteWriter body;
    body.u32(0);
    body.u32(0);
    std::vector<std::string> strings;
    writeBody(body, p, p.version, strings);
    std::vector<uint8_t> longer = body.bytes();
    // Eight spare zeros leave the body itself intact. It is read to its end, and the fault is
    // found when the chunk turns out to have bytes left.
    longer.insert(longer.end(), 8, 0);
    p.extraChunks = {{"LGCY", longer}};
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, load(p)) << "bytes left in the body chunk";
    // Four bytes are cut from the end. Which error results depends on where the reading runs out,
    // so the test asks just for a failure.
    std::vector<uint8_t> shorter(body.bytes().begin(), body.bytes().end() - 4);
    p.extraChunks = {{"LGCY", shorter}};
    EXPECT_NE(KWAV_OK, load(p)) << "a body running past its chunk";
    EXPECT_EQ(0u, numProjects());
}

TEST_F(Container_, StringTableAndLanguagesAreRangeChecked)
{
    struct Case
    {
        const char *what;
        const char *id;
        std::vector<uint8_t> payload;
        KWAV_RESULT expected;
    };
    // Words, then text bytes exactly as given (NULs included).
    auto payload = [](std::initializer_list<uint32_t> values, const std::string &text) {
        ByteWriter w;
        for (uint32_t v : values)
            w.u32(v);
        // The size comes from the string and not from a search for a NUL. The literals carry the s
        // suffix for the same reason: with it "a\0b\0" is four bytes, and without it the string
        // would stop after the a.
        w.raw(text.data(), text.size());
        return w.take();
    };
    using namespace std::string_literals;
    // A STRR payload is a count, that many offsets and the text: 2, 0, 2 with "a\0b\0" gives
    // strings at bytes 0 and 2. A count of 9 with one offset runs out of payload. A LANG payload
    // is a count, then a length that includes the NUL and the name, then the default index as four
    // bytes. With one language a default of 1 is already too large, as indices start at 0.
    const Case cases[] = {
        {"two strings", "STRR", payload({2, 0, 2}, "a\0b\0"s), KWAV_OK},
        {"offsets beyond the block", "STRR", payload({9, 0}, ""), KWAV_ERR_BAD_DATA},
        {"offset outside the text", "STRR", payload({1, 40}, "abc\0"s), KWAV_ERR_BAD_DATA},
        {"string without its end", "STRR", payload({1, 0}, "abc"), KWAV_ERR_BAD_DATA},
        {"no strings", "STRR", payload({0}, ""), KWAV_OK},
        {"a language", "LANG", payload({1, 3}, "en\0\0\0\0\0"s), KWAV_OK},
        {"name past the payload", "LANG", payload({1, 50}, "en\0\0\0\0\0"s), KWAV_ERR_BAD_DATA},
        {"name without its end", "LANG", payload({1, 2}, "en\0\0\0\0"s), KWAV_ERR_BAD_DATA},
        {"default past the languages", "LANG", payload({1, 3}, "en\0\1\0\0\0"s), KWAV_ERR_BAD_DATA},
        {"more languages than said", "LANG", payload({3, 3}, "en\0\0\0\0\0"s), KWAV_ERR_BAD_DATA},
    };
    for (const Case &c : cases)
    {
        ProjectDesc p = riff(0x450000);
        // The order leaves out STRR and LANG, so the writer adds none of its own and the payload
        // under test is the one the loader sees. It comes after the body.
        p.chunkOrder = {"OBCT", "LGCY"};
        p.extraChunks = {{c.id, c.payload}};
        EventProject *loaded = nullptr;
        EXPECT_EQ(c.expected, load(p, &loaded)) << c.what;
        if (loaded)
        {
            EXPECT_EQ(KWAV_OK, loaded->release());
        }
    }
    EXPECT_EQ(0u, numProjects());
}

TEST_F(Container_, LanguagesBeyondThirtyTwoAreLoggedAndDropped)
{
    ProjectDesc p = riff(0x450000);
    p.languages.clear();
    // Makes lang0 to lang32, which is one more than the limit; lang32 is the one to be dropped.
    for (int i = 0; i < 33; i++)
        p.languages.push_back("lang" + std::to_string(i));
    // The body is written for the 32 languages that are kept, not for the 33 in the list.
    p.bodyLanguageCount = 32;
    // The highest index that survives the cut, so the default has to stay valid after the drop.
    p.defaultLanguage = 31;
    LogCapture log;
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, load(p, &loaded));
    // The count is checked along with the text, so a warning given twice would fail.
    EXPECT_EQ(1u, log.count("WARNING! exceeded maximum language count of 32.  [lang32] being ignored.\n"));
    EventProjectI *pi = project(loaded);
    EXPECT_EQ(32u, pi->mLanguageCount);
    EXPECT_STREQ("lang31", pi->mLanguageNames[31]);
    // No language of the event system's name: the default one is current.
    EXPECT_EQ(31u, pi->mCurrentLanguage);
    EXPECT_EQ(KWAV_OK, loaded->release());
}

TEST_F(Container_, LegacyPoolWordsAndObjectCountsByVersion)
{
    // At 0x320000 the second pool word is the sound-definition pool size;
    // at 0x2e0000 there is one word. A sized pool becomes the project's.
    for (uint32_t v : {0x2e0000u, 0x320000u})
    {
        ProjectDesc p = legacy(v);
        // Both sizes are set at both versions and differ, so taking the wrong word shows in the
        // pool size: 64 is expected at 0x2e0000 and 128 at 0x320000.
        p.poolWordA = 64;
        p.soundDefPoolSize = 128;
        std::vector<uint8_t> bytes = writeProject(p);
        EventProject *loaded = nullptr;
        ASSERT_EQ(KWAV_OK, load(bytes, &loaded)) << std::hex << v;
        ASSERT_NE(nullptr, project(loaded)->mDataPool);
        EXPECT_EQ(v >= 0x320000 ? 128u : 64u, project(loaded)->mDataPool->getSize());
        EXPECT_EQ(KWAV_OK, loaded->release());
    }
}

TEST_F(Container_, ObjectCountsSizeTheProjectPool)
{
    // The project and its name from the pool: enough bytes load, too few
    // fail without memory and leave nothing.
    long before = EventTest::bytesInUse();
    ProjectDesc p = riff(0x450000);
    p.name = "pooled";
    // Type 0 counts the project and type 19 bytes of data. The name "pooled" takes seven with its
    // NUL, so 7 is just enough and the 6 used further down is one short.
    p.objectCounts = {{0, 1}, {19, 7}};
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, load(p, &loaded));
    EXPECT_EQ(KWAV_OK, loaded->release());
    p.objectCounts = {{0, 1}, {19, 6}};
    LogCapture log;
    EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, load(p));
    EXPECT_TRUE(log.contains("would exceed limit for type 1"));
    // Legacy files count further kinds of byte data: the same table is
    // enough there and too small in a chunked file.
    ProjectDesc l = legacy(0x400000);
    l.name = "pooled";
    // In a legacy file the 3 bytes of type 19 and the 4 of type 27 add up to the seven the name
    // needs. A chunked file leaves type 27 out and has just three.
    l.objectCounts = {{0, 1}, {19, 3}, {27, 4}};
    ASSERT_EQ(KWAV_OK, load(l, &loaded));
    EXPECT_EQ(KWAV_OK, loaded->release());
    // The description is turned into a chunked one with its counts unchanged, so the container and
    // version are what make the difference.
    l.container = Container::Riff;
    l.version = 0x450000;
    EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, load(l));
    // Covers the two refused loads as well as the two that worked: none may leave memory behind.
    EXPECT_EQ(before, EventTest::bytesInUse());
}

TEST_F(Container_, AMusicChunkSmallerThanItsHeaderIsRefusedAndSaysSo)
{
    for (Container container : {Container::Legacy, Container::Riff})
    {
        // The legacy version stays below 0x410000, because from there on a body needs a string
        // table that the old layout lacks.
        ProjectDesc music = container == Container::Riff ? riff(0x450000) : legacy(0x400000);
        // The payload is eight zero bytes, so the size read from it is 0, which is less than a
        // chunk header takes.
        music.music = {{"comp", {0, 0, 0, 0, 0, 0, 0, 0}}};
        LogCapture log;
        EXPECT_EQ(KWAV_ERR_BAD_DATA, load(music));
        // If the message is missing, the last logged line is shown instead. The check for an empty
        // log comes first because back() needs at least one line.
        EXPECT_TRUE(log.contains("of 0 bytes does not fit")) << (log.lines().empty() ? std::string("none") : log.lines().back());
    }
    EXPECT_EQ(0u, numProjects());
}

TEST_F(Container_, LoadInfoFieldsAreReadOnlyAsFarAsItsSizeCovers)
{
    std::vector<uint8_t> bytes = writeProject(riff(0x450000));
    KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
    // 24 bytes reach as far as the memory length, so that field is read. The value is one byte
    // over 50 MiB (52428800) and must be refused before the data is touched, as the real buffer is
    // far smaller.
    info.size = 24;
    info.memorylength = 52428801;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, fixture.sys->load((const char *)bytes.data(), &info, nullptr));
    info.memorylength = (unsigned int)bytes.size();
    // The instance pool size is not read from a record of 28 bytes.
    info.instancepoolsize = 99999;
    // The pool size is set in the record but lies beyond the 28 bytes, so the load works and the
    // project gets no instance pool.
    info.size = 28;
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, fixture.sys->load((const char *)bytes.data(), &info, &loaded));
    EXPECT_EQ(nullptr, project(loaded)->getInstancePool());
    EXPECT_EQ(KWAV_OK, loaded->release());
    // Nothing but the record size changes: the same 99999 is now covered, read and refused.
    info.size = 32;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, fixture.sys->load((const char *)bytes.data(), &info, nullptr));
    EXPECT_EQ(0u, numProjects());
}

// Uses the plain system fixture and never calls init, whereas the tests above need the ready
// system that LoadFixture provides.
TEST(ContainerSystem, LoadNeedsAnInitialisedSystem)
{
    EventTest::SystemFixture fixture;
    std::vector<uint8_t> bytes = writeProject(ProjectDesc());
    KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
    EXPECT_EQ(KWAV_ERR_NOT_INITIALISED, fixture.sys->load((const char *)bytes.data(), &info, nullptr));
}

/* ---- disk and host files ---------------------------------------------------------- */

namespace
{

// Serves a file from memory through plain function pointers, which is why its state is static. The
// test points data at its own vector, which must live as long as a load can read it.
struct HostFiles
{
    static std::vector<uint8_t> *data;
    static int opens, closes;
    // The handle is a heap integer that holds the read position, starting at 0, and close deletes
    // it. The name is compared with the media path already in front, so an open succeeds just when
    // the two were joined.
    static KWAV_RESULT open(const void *name, int, unsigned int *size, void **handle, void **)
    {
        if (strcmp((const char *)name, "media/host.kwe") != 0)
            return KWAV_ERR_NOT_FOUND;
        opens++;
        *size = (unsigned int)data->size();
        *handle = new unsigned int(0);
        return KWAV_OK;
    }
    static KWAV_RESULT close(void *handle, void *)
    {
        closes++;
        delete (unsigned int *)handle;
        return KWAV_OK;
    }
    // Copies what is left if that is less than was asked, and reports the end of the file along
    // with it: 16 bytes asked with 10 left gives 10 and KWAV_ERR_END_OF_FILE. The position must
    // not lie past the end, since the difference is unsigned.
    static KWAV_RESULT read(void *handle, void *buffer, unsigned int size, unsigned int *got, void *)
    {
        unsigned int &position = *(unsigned int *)handle;
        unsigned int left = (unsigned int)data->size() - position;
        *got = size < left ? size : left;
        memcpy(buffer, data->data() + position, *got);
        position += *got;
        return *got < size ? KWAV_ERR_END_OF_FILE : KWAV_OK;
    }
    static KWAV_RESULT seek(void *handle, unsigned int position, void *)
    {
        *(unsigned int *)handle = position;
        return KWAV_OK;
    }
};
std::vector<uint8_t> *HostFiles::data = nullptr;
int HostFiles::opens = 0;
int HostFiles::closes = 0;

} // namespace

TEST_F(Container_, DiskFilesJoinTheMediaPathAndTheName)
{
    char folder[] = "/tmp/kwe_test_XXXXXX";
    // mkdtemp writes the real folder name into the array, so the path is built after it.
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string media = std::string(folder) + "/";
    // Just below 0x190000, where names began to be stored, so the project name has to come from
    // the file.
    ProjectDesc p = legacy(0x18ffff);
    ASSERT_TRUE(writeFile(media + "level.one.kwe", writeProject(p)));
    // Without a media path the name is opened as given; the old layout names
    // the project after the file.
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, fixture.sys->load((media + "level.one.kwe").c_str(), nullptr, &loaded));
    // Just the last extension is cut off, and the folder is dropped: level.one.kwe becomes
    // level.one.
    EXPECT_STREQ("level.one", project(loaded)->getName());
    EXPECT_EQ(KWAV_OK, loaded->release());
    ASSERT_EQ(KWAV_OK, fixture.sys->setMediaPath(media.c_str()));
    // The same file is now found by its bare name, which works just because the media path is put
    // in front.
    ASSERT_EQ(KWAV_OK, fixture.sys->load("level.one.kwe", nullptr, &loaded));
    EXPECT_EQ(KWAV_OK, loaded->release());
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, fixture.sys->load("missing.kwe", nullptr, nullptr));
    // A path that does not fit is refused, not cut.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, fixture.sys->load(std::string(600, 'x').c_str(), nullptr, nullptr));
    // The file has to go first, as rmdir removes an empty folder only.
    unlink((media + "level.one.kwe").c_str());
    rmdir(folder);
}

TEST_F(Container_, HostFileCallbacksServeTheLoad)
{
    std::vector<uint8_t> bytes = writeProject(riff(0x450000));
    HostFiles::data = &bytes;
    // The counters are static and keep their values when the test is repeated in one process, so
    // they start from zero here.
    HostFiles::opens = HostFiles::closes = 0;
    System *low = nullptr;
    ASSERT_EQ(KWAV_OK, fixture.sys->getSystemObject(&low));
    // Installed before the load, on the lower system that the event system uses to reach files.
    ASSERT_EQ(KWAV_OK, low->setFileSystem(HostFiles::open, HostFiles::close, HostFiles::read, HostFiles::seek,
                                          nullptr, nullptr, 512));
    ASSERT_EQ(KWAV_OK, fixture.sys->setMediaPath("media/"));
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, fixture.sys->load("host.kwe", nullptr, &loaded));
    EXPECT_EQ(1, HostFiles::opens);
    EXPECT_EQ(1, HostFiles::closes);
    EXPECT_EQ(KWAV_OK, loaded->release());
    // A refused file is closed too.
    bytes[0] = 'X';
    // HostFiles reads the very vector whose first byte was just changed, so this load gets the
    // damaged magic without a new setup.
    EXPECT_EQ(KWAV_ERR_UNKNOWN_FORMAT, fixture.sys->load("host.kwe", nullptr, nullptr));
    EXPECT_EQ(2, HostFiles::closes);
    // The vector is local to this test while the fixture's system lives on past it, so the
    // callbacks are taken out before the data goes away.
    low->setFileSystem(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 2048);
}

/* ---- found by the fuzz target ---------------------------------------------------- */

TEST_F(Container_, SizesFromTheFileAreBoundedBeforeAnythingIsAllocated)
{
    long before = EventTest::bytesInUse();
    struct Case
    {
        const char *what;
        ProjectDesc desc;
        KWAV_RESULT expected;
    };
    std::vector<Case> cases;
    ProjectDesc bytes = riff(0x450000);
    // The count is a file value that would be used as a size, here 2147483647 bytes. Bad data is
    // expected, not a lack of memory: the count is refused before the allocator is asked.
    bytes.objectCounts = {{19, 0x7fffffff}};
    cases.push_back({"a byte pool of gigabytes", bytes, KWAV_ERR_BAD_DATA});
    ProjectDesc negative = riff(0x450000);
    negative.objectCounts = {{10, -1}};
    cases.push_back({"a negative count of templates", negative, KWAV_ERR_BAD_DATA});
    ProjectDesc legacyTable = legacy(0x400000);
    // Type 27 is counted in legacy files, so the bound has to hold for that table too.
    legacyTable.objectCounts = {{27, 0x40000000}};
    cases.push_back({"the same in a legacy table", legacyTable, KWAV_ERR_BAD_DATA});
    ProjectDesc soundDefPool = legacy(0x320000);
    // About 3.1 billion bytes, and negative if taken as a signed 32-bit number. The version is one
    // at which this word is read.
    soundDefPool.soundDefPoolSize = 0xbb000000;
    cases.push_back({"a sound-definition pool of gigabytes", soundDefPool, KWAV_ERR_BAD_DATA});
    ProjectDesc bigChunk = riff(0x450000);
    bigChunk.chunkOrder = {"OBCT", "LGCY"};
    bigChunk.extraChunks = {{"LANG", {1, 0, 0, 0}}};
    cases.push_back({"a chunk longer than the file", bigChunk, KWAV_ERR_BAD_DATA});
    ProjectDesc twoBodies = riff(0x450000);
    // A repeated body is an error, while a repeated string table, two cases on, is accepted and
    // takes the place of the first. The first table's memory must then be given back, which the
    // check in the loop covers.
    twoBodies.chunkOrder = {"OBCT", "LGCY", "LGCY"};
    cases.push_back({"a second body", twoBodies, KWAV_ERR_BAD_DATA});
    ProjectDesc twoTables = riff(0x450000);
    twoTables.strings = {"a", "b"};
    twoTables.chunkOrder = {"OBCT", "STRR", "LGCY", "STRR"};
    cases.push_back({"a second string table replaces the first", twoTables, KWAV_OK});
    for (Case &c : cases)
    {
        std::vector<uint8_t> file = writeProject(c.desc);
        // The damage cannot be described in a ProjectDesc, so it is done to the written bytes.
        // LANG is the last chunk with four bytes of payload, so its size field starts eight bytes
        // from the end. Its low byte becomes 255 where 4 bytes follow.
        if (!strcmp(c.what, "a chunk longer than the file"))
            file[file.size() - 8] = 0xff; // the size of the last chunk, LANG
        EventProject *loaded = nullptr;
        EXPECT_EQ(c.expected, load(file, &loaded)) << c.what;
        if (loaded)
        {
            EXPECT_EQ(KWAV_OK, loaded->release());
        }
        // Compared after each case and not just at the end, so a leak is reported with the case
        // that caused it.
        EXPECT_EQ(before, EventTest::bytesInUse()) << c.what;
    }
    EXPECT_EQ(0u, numProjects());
}
