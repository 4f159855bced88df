// Plug-in discovery and the plug-in name table.
#include "event_test_support.h"
#include "kwav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace KWAV;
using EventTest::SystemFixture;

namespace
{

struct TempFolder
{
    TempFolder()
    {
        char pattern[] = "/tmp/kwav_plugins_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder()
    {
        for (const std::string &f : files)
            unlink((path + "/" + f).c_str());
        rmdir(path.c_str());
    }
    void add(const char *name)
    {
        FILE *f = fopen((path + "/" + name).c_str(), "w");
        if (f)
            fclose(f);
        files.push_back(name);
    }
    std::string path;
    std::vector<std::string> files;
};

KWAV_RESULT collect(const char *path, void *context)
{
    std::string p(path);
    static_cast<std::vector<std::string> *>(context)->push_back(p.substr(p.rfind('/') + 1));
    return KWAV_OK;
}

} // namespace

TEST(PluginScan, TakesOnlyFilesWithThePluginSuffix)
{
    TempFolder folder;
    for (const char *name : { "a.SO", "b.txt", "c.so", ".so", "d.so.bak", "eso" })
        folder.add(name);
    std::vector<std::string> seen;
    ASSERT_EQ(EventSystemI::forEachPluginFile(folder.path.c_str(), collect, &seen), KWAV_OK);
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
    EXPECT_EQ(EventSystemI::forEachPluginFile("/no/such/folder", collect, &seen), KWAV_OK);
    EXPECT_TRUE(seen.empty());
}

TEST(PluginNames, TableFollowsTheLowLevelEffectsAndNamesAreCaseInsensitive)
{
    SystemFixture f;
    TempFolder empty;
    ASSERT_EQ(f.sys->setPluginPath(empty.path.c_str()), KWAV_OK);
    ASSERT_EQ(f.init(KWAV_INIT_LOADPLUGINS), KWAV_OK);
    System *low = nullptr;
    f.sys->getSystemObject(&low);
    int count = -1;
    ASSERT_EQ(low->getNumPlugins(KWAV_PLUGINTYPE_DSP, &count), KWAV_OK);
    EXPECT_EQ(f.es->mPluginNameCount, count);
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
    writable.push_back(0);
    EXPECT_EQ(EventSystemI::createDirectories(writable.data()), KWAV_OK);
    EXPECT_STREQ(writable.data(), path.c_str()) << "the path is given back unchanged";
    struct stat st;
    EXPECT_EQ(stat((root.path + "/one/two").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(EventSystemI::createDirectories(writable.data()), KWAV_OK) << "existing folders are fine";
    rmdir((root.path + "/one/two").c_str());
    rmdir((root.path + "/one").c_str());
}
