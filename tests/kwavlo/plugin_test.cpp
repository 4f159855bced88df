// The plug-in table: registered descriptions and plug-in files.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "kwav.hpp"
#include "kwavlo_analysis.h"
#include "kwavlo_render.h"

using namespace KWAV;
using namespace KWAVTest;

namespace
{

int gReads = 0;

KWAV_RESULT invert(KWAV_DSP_STATE *, float *in, float *out, unsigned int length, int inch, int)
{
    gReads++;
    for (unsigned int i = 0; i < length * static_cast<unsigned int>(inch); i++)
        out[i] = -in[i];
    return KWAV_OK;
}

// On success handle holds the match. On failure it holds the last entry looked at, or stays
// untouched if the table is empty, so it counts only when the result is true.
bool findPlugin(System *sys, const char *wanted, unsigned int *handle)
{
    int n = 0;
    sys->getNumPlugins(KWAV_PLUGINTYPE_DSP, &n);
    for (int i = 0; i < n; i++)
    {
        char name[1024];
        sys->getPluginHandle(KWAV_PLUGINTYPE_DSP, i, handle);
        sys->getPluginInfo(*handle, nullptr, name, 1023, nullptr);
        if (std::strcmp(name, wanted) == 0)
            return true;
    }
    return false;
}

} // namespace

TEST(KwavloPlugins, RegisteredUnitProcessesAGroupAndKeepsItsHandle)
{
    RenderSystem         r;
    KWAV_DSP_DESCRIPTION d;
    // Zeroing leaves every callback null and the parameter count at 0; the test then fills in just
    // the name and the read function.
    std::memset(&d, 0, sizeof(d));
    std::strcpy(d.name, "Invert");
    d.read = invert;
    // The table may already hold entries, so the test compares the count before and after instead
    // of expecting a fixed number.
    int before = 0;
    r.system()->getNumPlugins(KWAV_PLUGINTYPE_DSP, &before);
    unsigned int handle = 0;
    ASSERT_EQ(r.system()->registerDSP(&d, &handle), KWAV_OK);
    std::strcpy(d.name, "changed"); // the table keeps its own copy
    int after = 0;
    r.system()->getNumPlugins(KWAV_PLUGINTYPE_DSP, &after);
    EXPECT_EQ(after, before + 1);
    unsigned int found = 0;
    ASSERT_TRUE(findPlugin(r.system(), "Invert", &found));
    EXPECT_EQ(found, handle);

    DSP *unit = nullptr;
    ASSERT_EQ(r.system()->createDSPByPlugin(handle, &unit), KWAV_OK);
    ChannelGroup *g = nullptr;
    r.system()->createChannelGroup("fx", &g);
    ASSERT_EQ(g->addDSP(unit), KWAV_OK);
    Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SQUARE, 100.0f, true);
    ch->setChannelGroup(g);
    ch->setPan(-1.0f);
    ch->setPaused(false);
    r.update(1);
    EXPECT_EQ(r.channel(0)[0], -1.0f); // the square starts high; inverted
    EXPECT_GT(gReads, 0);
    unit->setBypass(true);
    r.update(1);
    EXPECT_EQ(r.channel(0)[600], 1.0f); // a quarter period into the next cycle
    unit->release();
    g->release();

    // A name without a read function is not enough: with nothing to process the signal, the
    // description is refused.
    KWAV_DSP_DESCRIPTION bad;
    std::memset(&bad, 0, sizeof(bad));
    std::strcpy(bad.name, "no processing");
    EXPECT_EQ(r.system()->registerDSP(&bad, &handle), KWAV_ERR_BAD_DATA);
}

TEST(KwavloPlugins, PluginFilesLoadOrAnswerTheirCodes)
{
    RenderSystem r;
    unsigned int handle = 0;
    ASSERT_EQ(r.system()->loadPlugin(KWAVLO_TEST_PLUGIN, &handle, 0), KWAV_OK);
    unsigned int found = 0;
    ASSERT_TRUE(findPlugin(r.system(), "Test Gain", &found));
    EXPECT_EQ(found, handle);
    DSP *unit = nullptr;
    ASSERT_EQ(r.system()->createDSPByPlugin(handle, &unit), KWAV_OK);
    float mn = 0, mx = 0;
    char  name[16];
    ASSERT_EQ(unit->getParameterInfo(0, name, nullptr, nullptr, 0, &mn, &mx), KWAV_OK);
    EXPECT_STREQ(name, "Gain");
    EXPECT_EQ(mx, 2.0f);
    ChannelGroup *master = nullptr;
    r.system()->getMasterChannelGroup(&master);
    master->addDSP(unit);
    unit->setParameter(0, 0.5f);
    Channel *ch = r.playOscillator(KWAV_OSCILLATOR_SQUARE, 100.0f);
    ch->setPan(-1.0f);
    r.update(1);
    // The gain unit sits in the master's chain, so it scales the channel without a group in
    // between: 1 * 0.5 at the very first frame.
    EXPECT_FLOAT_EQ(r.channel(0)[0], 0.5f);
    unit->release();

    // Three failures with three answers: no file, a library whose description is unusable, and a
    // file that is no shared object at all.
    EXPECT_EQ(r.system()->loadPlugin("/no/such/plugin.so", &handle, 0), KWAV_ERR_NOT_FOUND);
    EXPECT_EQ(r.system()->loadPlugin(KWAVLO_BAD_PLUGIN, &handle, 0), KWAV_ERR_BAD_DATA);
    // The process id keeps test runs at the same time from writing to each other's file.
    const std::string text = ::testing::TempDir() + "kwavlo_not_a_plugin_" + std::to_string(getpid()) + ".so";
    FILE             *f = std::fopen(text.c_str(), "w");
    std::fputs("not a shared object", f);
    std::fclose(f);
    EXPECT_EQ(r.system()->loadPlugin(text.c_str(), &handle, 0), KWAV_ERR_UNKNOWN_FORMAT);
    std::remove(text.c_str());
}

namespace
{

void copyFile(const std::string &from, const std::string &to, mode_t mode)
{
    FILE *in = std::fopen(from.c_str(), "rb");
    FILE *out = std::fopen(to.c_str(), "wb");
    ASSERT_TRUE(in && out);
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0)
        std::fwrite(buffer, 1, n, out);
    std::fclose(in);
    std::fclose(out);
    // Sets the mode explicitly, because the mode of a newly created file is cut down by the umask,
    // which would take away the group write bit that one case needs.
    chmod(to.c_str(), mode);
}

} // namespace

// A plug-in runs its code in the host: it is loaded only when no other user
// can change the file, the file a link leads to, or any folder above it (a
// sticky folder that anyone may write is safe for what this user owns).
TEST(PluginTable, PluginsOthersMayChangeAreRefusedEvenThroughALink)
{
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the
    // X's.
    char base[] = "/tmp/kwavplugXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(base));
    const std::string root = base;
    struct Place
    {
        const char *folder;
        mode_t folderMode;
        mode_t fileMode;
    };
    // Parents come before the folders inside them, since mkdir creates one level at a time.
    const Place places[] = {
        {"/safe", 0700, 0644}, {"/open", 0777, 0644}, {"/sticky", 01777, 0644}, {"/safe/shared", 0700, 0664},
        {"/open/inner", 0700, 0644},
    };
    for (const Place &p : places)
    {
        mkdir((root + p.folder).c_str(), 0700);
        copyFile(KWAVLO_TEST_PLUGIN, root + p.folder + "/unit.so", p.fileMode);
    }
    // The final modes are set in a second pass, after every folder and file exists. Here too chmod
    // is needed, as the umask would trim the mode given to mkdir.
    for (const Place &p : places)
        chmod((root + p.folder).c_str(), p.folderMode);
    // This link lies in a folder closed to others but leads into one that anyone may write, so a
    // check of the link's own path alone would accept it.
    symlink((root + "/open/unit.so").c_str(), (root + "/safe/link-to-open.so").c_str());
    symlink((root + "/safe/unit.so").c_str(), (root + "/safe/link-to-safe.so").c_str());

    struct Case
    {
        const char *file;
        KWAV_RESULT expected;
    };
    // Each refusal has one cause. "/open/inner" is itself 0700 with a 0644 file, but the folder
    // above it is 0777; "/safe/shared" has closed folders, but its file is 0664 and the group may
    // write it.
    const Case cases[] = {
        {"/safe/unit.so", KWAV_OK},
        {"/sticky/unit.so", KWAV_OK},
        {"/safe/link-to-safe.so", KWAV_OK},
        {"/safe/link-to-open.so", KWAV_ERR_UNWANTED_ACCESS},
        {"/open/unit.so", KWAV_ERR_UNWANTED_ACCESS},
        {"/open/inner/unit.so", KWAV_ERR_UNWANTED_ACCESS},
        {"/safe/shared/unit.so", KWAV_ERR_UNWANTED_ACCESS},
    };
    for (const Case &c : cases)
    {
        // A new system for each case, so that a plug-in loaded by one case cannot affect the
        // answer to the next.
        RenderSystem r;
        unsigned int handle = 0;
        EXPECT_EQ(c.expected, r.system()->loadPlugin((root + c.file).c_str(), &handle, 0)) << c.file;
    }
    std::string cleanup = "rm -rf '" + root + "'";
    EXPECT_EQ(0, std::system(cleanup.c_str()));
}
