// Plug-in discovery and the plug-in name table.
#include "event_test_support.h"
#include "kwav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace KWAV;
using EventTest::SystemFixture;

namespace
{

// Builds real folders under /tmp, points the event system at them and checks which files are taken
// as plug-ins and what ends up in its name table. The folder helpers create files with fixed modes
// and delete them on destruction. The tests call setPluginPath before init, because init with
// KWAV_INIT_LOADPLUGINS does the first search. Names from the low-level library, from loaded files
// and from registerDSP share one table, which nameCount inspects and createDSPByName searches.
struct TempFolder
{
    TempFolder()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // array. The folder gets mode 0700, so nobody else can write to it until a test changes
        // that.
        char pattern[] = "/tmp/kwav_plugins_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder()
    {
        // rmdir only removes an empty folder, so whatever a test creates must be recorded in files
        // or removed by the test itself.
        for (const std::string &f : files)
            unlink((path + "/" + f).c_str());
        rmdir(path.c_str());
    }
    void add(const char *name)
    {
        FILE *f = fopen((path + "/" + name).c_str(), "w");
        if (f)
            fclose(f);
        // The mode is set explicitly so that it does not depend on the umask: a group write bit
        // would make the loader refuse the file. copy does the same.
        chmod((path + "/" + name).c_str(), 0644);
        files.push_back(name);
    }
    void copy(const char *from, const char *name)
    {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(path + "/" + name, std::ios::binary);
        out << in.rdbuf();
        out.close();
        chmod((path + "/" + name).c_str(), 0644);
        files.push_back(name);
    }
    void link(const char *target, const char *name)
    {
        // The target need not exist, which allows dangling links. Cleanup unlinks the link itself
        // and never its target.
        if (symlink(target, (path + "/" + name).c_str()) == 0)
            files.push_back(name);
    }
    std::string path;
    std::vector<std::string> files;
};

KWAV_RESULT collect(const char *path, void *context)
{
    std::string p(path);
    // Keeps only the part after the last slash. Without a slash, rfind gives npos, and npos + 1 is
    // 0, so the whole string is kept.
    static_cast<std::vector<std::string> *>(context)->push_back(p.substr(p.rfind('/') + 1));
    return KWAV_OK;
}

int nameCount(EventSystemI *es, const char *name)
{
    int n = 0;
    // Empty slots are skipped before a string is built from them. The comparison is
    // case-sensitive, unlike createDSPByName, and duplicates are counted, so a second load of the
    // same unit shows up as 2.
    for (int i = 0; i < es->mPluginNameCount; i++)
        n += es->mPluginNames[i] && std::string(es->mPluginNames[i]) == name;
    return n;
}

KWAV_RESULT passThrough(KWAV_DSP_STATE *, float *in, float *out, unsigned int length, int inch, int)
{
    // length counts frames and the samples are interleaved, so 4 frames of 2 channels mean 8
    // values to copy.
    for (unsigned int i = 0; i < length * (unsigned int)inch; i++)
        out[i] = in[i];
    return KWAV_OK;
}

} // namespace

TEST(PluginScan, TakesOnlyFilesWithThePluginSuffix)
{
    TempFolder folder;
    // The suffix matches in either case but must end the name and have something before it:
    // \".so\" has no stem, \"d.so.bak\" ends differently and \"eso\" lacks the dot.
    for (const char *name : { "a.SO", "b.txt", "c.so", ".so", "d.so.bak", "eso" })
        folder.add(name);
    std::vector<std::string> seen;
    ASSERT_EQ(EventSystemI::forEachPluginFile(folder.path.c_str(), collect, &seen), KWAV_OK);
    // A folder is listed in no particular order, so the names are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{ "a.SO", "c.so" }));

    // Backslashes of a path written elsewhere become separators.
    std::string windowsStyle = folder.path;
    for (char &c : windowsStyle)
        if (c == '/')
            c = '\\';
    seen.clear();
    ASSERT_EQ(EventSystemI::forEachPluginFile(windowsStyle.c_str(), collect, &seen), KWAV_OK);
    EXPECT_EQ(seen.size(), 2u);
    seen.clear();
    // A missing folder counts as one without plug-ins: the result is KWAV_OK and the callback is
    // not called.
    EXPECT_EQ(EventSystemI::forEachPluginFile("/no/such/folder", collect, &seen), KWAV_OK);
    EXPECT_TRUE(seen.empty());
}

TEST(PluginNames, TableFollowsTheLowLevelEffectsAndNamesAreCaseInsensitive)
{
    SystemFixture f;
    TempFolder empty;
    // With an empty folder no file can add a name, so the table must match the low-level effect
    // count exactly.
    ASSERT_EQ(f.sys->setPluginPath(empty.path.c_str()), KWAV_OK);
    ASSERT_EQ(f.init(KWAV_INIT_LOADPLUGINS), KWAV_OK);
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    int count = -1;
    ASSERT_EQ(low->getNumPlugins(KWAV_PLUGINTYPE_DSP, &count), KWAV_OK);
    EXPECT_EQ(f.es->mPluginNameCount, count);
    // The table is allocated with room for at least ten names beyond those already known.
    EXPECT_GE(f.es->mPluginNameCapacity, count + 10);
    DSP *dsp = nullptr;
    EXPECT_EQ(f.es->createDSPByName("No Such Effect", &dsp), KWAV_ERR_UNKNOWN_PLUGIN);
    for (int i = 0; i < count; i++)
        EXPECT_NE(f.es->mPluginNames[i], nullptr);

    // close keeps no stale count: a later init builds the table afresh.
    EXPECT_EQ(f.es->close(), KWAV_OK);
    EXPECT_EQ(f.es->mPluginNameCount, 0);
    EXPECT_EQ(f.es->mPluginNameCapacity, 0);
    EXPECT_EQ(f.es->mPluginNames, nullptr);
}

TEST(CreateDirectories, MakesEveryFolderAlongThePath)
{
    TempFolder root;
    std::string path = root.path + "/one\\two/";
    std::vector<char> writable(path.begin(), path.end());
    // createDirectories takes a modifiable C string, and a vector filled from a std::string range
    // has no terminating zero until one is added.
    writable.push_back(0);
    EXPECT_EQ(EventSystemI::createDirectories(writable.data()), KWAV_OK);
    EXPECT_STREQ(writable.data(), path.c_str()) << "the path is given back unchanged";
    struct stat st;
    // The backslash was treated as a separator: two nested folders exist, not one with a backslash
    // in its name.
    EXPECT_EQ(stat((root.path + "/one/two").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(EventSystemI::createDirectories(writable.data()), KWAV_OK) << "existing folders are fine";
    // These folders are not in root's file list, and the inner one must go first, or the rmdir
    // calls on its parents would fail.
    rmdir((root.path + "/one/two").c_str());
    rmdir((root.path + "/one").c_str());
}

// A folder holding a plug-in, a plug-in with an unusable description, an
// empty file, a link to nothing and a plug-in under another suffix.
struct PluginFolder : TempFolder
{
    // Only gain.SO should load. The .txt copy has identical contents, so a search that ignored the
    // suffix would list \"Test Gain\" twice.
    PluginFolder()
    {
        copy(KWAV_EVENT_TEST_PLUGIN, "gain.SO");
        copy(KWAV_EVENT_BAD_PLUGIN, "bad.so");
        add("empty.so");
        link("/no/such/file.so", "gone.so");
        copy(KWAV_EVENT_TEST_PLUGIN, "gain.txt");
    }
};

TEST(PluginLoading, InitLoadsThePluginFilesAndSkipsTheOnesTheLibraryRefuses)
{
    // Declared before the fixture, so it is destroyed after it and the plug-in files stay in place
    // while the system is alive.
    PluginFolder folder;
    SystemFixture f;
    ASSERT_EQ(f.sys->setPluginPath(folder.path.c_str()), KWAV_OK);
    EventTest::LogCapture log;
    ASSERT_EQ(f.init(KWAV_INIT_LOADPLUGINS), KWAV_OK) << "19, 23 and 25 do not stop the search";
    EXPECT_EQ(nameCount(f.es, "Test Gain"), 1) << "only the file with the plug-in suffix";
    EXPECT_TRUE(log.contains("not a plug-in")) << "the empty file was tried";

    DSP *dsp = nullptr;
    // The lookup ignores case, but it compares whole names: the shortened \"Test Gai\" below finds
    // nothing.
    ASSERT_EQ(f.es->createDSPByName("test GAIN", &dsp), KWAV_OK);
    ASSERT_NE(dsp, nullptr);
    char name[16] = {};
    float low = 0, high = 0;
    ASSERT_EQ(dsp->getParameterInfo(0, name, nullptr, nullptr, 0, &low, &high), KWAV_OK);
    EXPECT_STREQ(name, "Gain") << "the unit of the loaded file";
    EXPECT_EQ(high, 2.0f);
    EXPECT_EQ(dsp->release(), KWAV_OK);
    dsp = nullptr;
    EXPECT_EQ(f.es->createDSPByName("Test Gai", &dsp), KWAV_ERR_UNKNOWN_PLUGIN);
    EXPECT_EQ(dsp, nullptr);
}

TEST(PluginLoading, NothingIsLoadedWithoutTheFlagAndOtherFailuresEndTheSearch)
{
    PluginFolder folder;
    SystemFixture f;
    ASSERT_EQ(f.sys->setPluginPath(folder.path.c_str()), KWAV_OK);
    ASSERT_EQ(f.init(), KWAV_OK);
    EXPECT_EQ(nameCount(f.es, "Test Gain"), 0);
    DSP *dsp = nullptr;
    EXPECT_EQ(f.es->createDSPByName("Test Gain", &dsp), KWAV_ERR_UNKNOWN_PLUGIN);

    // The library cannot store the plug-in: that failure is not skipped.
    f.es->mEventInitFlags |= KWAV_INIT_LOADPLUGINS;
    // Makes the next allocation fail. It is switched off again before the result is checked, so
    // that only loadPlugins runs under the failure.
    EventTest::failAllocation(0);
    KWAV_RESULT result = f.es->loadPlugins();
    EventTest::failAllocation(-1);
    EXPECT_EQ(result, KWAV_ERR_OUT_OF_MEMORY);
    // The same folder loads once memory is available, and the count of 1 shows that the failed
    // attempt left no entry behind.
    EXPECT_EQ(f.es->loadPlugins(), KWAV_OK);
    EXPECT_EQ(nameCount(f.es, "Test Gain"), 1);
}

TEST(PluginLoading, FilesAndFoldersOthersMayChangeAreNotLoaded)
{
    PluginFolder folder;
    folder.copy(KWAV_EVENT_TEST_PLUGIN, "shared.so");
    // Replaces the 0644 set by copy with a mode that lets the group write, which is enough for the
    // loader to refuse this file.
    chmod((folder.path + "/shared.so").c_str(), 0664);
    SystemFixture f;
    ASSERT_EQ(f.sys->setPluginPath(folder.path.c_str()), KWAV_OK);
    EventTest::LogCapture log;
    ASSERT_EQ(f.init(KWAV_INIT_LOADPLUGINS), KWAV_OK);
    EXPECT_EQ(nameCount(f.es, "Test Gain"), 1) << "gain.SO only";
    EXPECT_TRUE(log.contains("shared.so\": others may change it"));

    // In a folder anyone can write, no file is trusted.
    chmod(folder.path.c_str(), 0777);
    f.es->mEventInitFlags |= KWAV_INIT_LOADPLUGINS;
    // Clears the messages from init, so the refusal of gain.SO found below must come from the
    // second search.
    log.clear();
    EXPECT_EQ(f.es->loadPlugins(), KWAV_OK);
    // The table accepts duplicates, so loading gain.SO again would have raised this to 2.
    EXPECT_EQ(nameCount(f.es, "Test Gain"), 1) << "nothing loaded again";
    EXPECT_TRUE(log.contains("gain.SO\": others may change it"));
    chmod(folder.path.c_str(), 0700);
}

TEST(PluginRegistration, RegisteredUnitsJoinTheNameTableAndCanBeCreatedByName)
{
    SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    // The table already holds the low-level effects after init, so the test measures growth rather
    // than a fixed total.
    const int before = f.es->mPluginNameCount;
    KWAV_DSP_DESCRIPTION d;
    // Zeroing leaves the parameter count at 0, which getNumParameters reports later. The name and
    // read callback are all this unit sets.
    memset(&d, 0, sizeof(d));
    strcpy(d.name, "Host Pass");
    d.read = passThrough;
    unsigned int handle = 0;
    ASSERT_EQ(f.sys->registerDSP(&d, &handle), KWAV_OK);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(f.es->mPluginNameCount, before + 1);
    EXPECT_EQ(nameCount(f.es, "Host Pass"), 1);
    ASSERT_EQ(f.sys->registerDSP(&d, nullptr), KWAV_OK) << "the handle is optional";
    // Registering the same description again adds a second entry instead of replacing the first.
    EXPECT_EQ(nameCount(f.es, "Host Pass"), 2);

    DSP *dsp = nullptr;
    ASSERT_EQ(f.es->createDSPByName("HOST PASS", &dsp), KWAV_OK);
    int params = -1;
    EXPECT_EQ(dsp->getNumParameters(&params), KWAV_OK);
    EXPECT_EQ(params, 0);
    EXPECT_EQ(dsp->release(), KWAV_OK);

    // A description the library refuses: its code, the handle cleared and
    // the table unchanged.
    KWAV_DSP_DESCRIPTION bad;
    memset(&bad, 0, sizeof(bad));
    strcpy(bad.name, "No Processing");
    // A nonzero start value proves that the refused call clears the handle rather than leaving it
    // untouched.
    handle = 77;
    // This description has a name but no read callback, the one thing besides the name that the
    // accepted unit above provides.
    EXPECT_EQ(f.sys->registerDSP(&bad, &handle), KWAV_ERR_BAD_DATA);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(nameCount(f.es, "No Processing"), 0);
    EXPECT_EQ(f.sys->registerDSP(nullptr, &handle), KWAV_ERR_BAD_ARGUMENT);
}
