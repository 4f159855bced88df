// The passes over loaded data: the directory of the project file, built-in
// parameter names, and the lookup pass over null lookups.
#include "body_fixture.h"

#include "project/kwav_eventcategoryi.h"
#include "load/kwav_eventdatavisitor.h"
#include "event/kwav_eventi.h"
#include "banks/kwav_sounddef.h"

#include <string>

using namespace KWAV;
using namespace KweTest;

// Checks the passes that run over a loaded project: finding its directory, resolving stored string
// and bank indices or clearing them, counting memory, and visiting its objects. The project tests
// describe a file with the Desc types, load it through the fixture, and then inspect the objects
// or run a further pass on them. Object lists start with a head node, so the first real object is
// the head's getNext().
class Visitors : public BodyTest::BodyFixture
{
};

TEST_F(Visitors, DirectoryOfTheProjectFile)
{
    struct Case
    {
        const char *media;
        const char *file;
        bool memory;
        const char *directory;
    };
    const Case cases[] = {
        {nullptr, "sounds/level.kwe", false, "sounds/"},
        {nullptr, "sounds\\level.kwe", false, "sounds\\"},
        {"media/", "sub\\level.kwe", false, "media/sub\\"},
        {nullptr, "level.kwe", false, ""},
        {nullptr, "/level.kwe", false, ""},   // a separator in the first place is not looked at
        {nullptr, "sounds/level.kwe", true, ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.file);
        // A null media leaves the path as it was, so "media/" from the third row still holds for
        // the last three. They show that it is not used for a name without a separator past the
        // first place, nor for data in memory.
        if (c.media)
        {
            ASSERT_EQ(KWAV_OK, fixture.sys->setMediaPath(c.media));
        }
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = c.memory ? 10 : 0;
        PostLoadFixupVisitor v(c.file, &info);
        EXPECT_STREQ(c.directory, v.getDirectory());
        EXPECT_EQ(c.directory[0] != 0, v.hasDirectory());
    }
    // A media path and directory that do not fit the buffer are not used.
    std::string longMedia(600, 'm');
    ASSERT_EQ(KWAV_OK, fixture.sys->setMediaPath(longMedia.c_str()));
    // The directory "a/" alone would fit, but the result is dropped whole instead of being cut to
    // the buffer. The load info may be null.
    PostLoadFixupVisitor v("a/b.kwe", nullptr);
    EXPECT_FALSE(v.hasDirectory());
}

TEST_F(Visitors, BuiltInParameterNamesAreCaseSensitive)
{
    EXPECT_EQ(0x10u, PostLoadFixupVisitor::builtInParameterBits("(distance)"));
    EXPECT_EQ(0x20u, PostLoadFixupVisitor::builtInParameterBits("(listener angle)"));
    // 0x30 is the bits of the two names above together, so a test for 0x10 or 0x20 alone also
    // matches this one; compare the whole value.
    EXPECT_EQ(0x30u, PostLoadFixupVisitor::builtInParameterBits("(event angle)"));
    EXPECT_EQ(0u, PostLoadFixupVisitor::builtInParameterBits("(Distance)"));
    EXPECT_EQ(0u, PostLoadFixupVisitor::builtInParameterBits(nullptr));
}

TEST_F(Visitors, NullLookupsClearEveryStoredIndexAndANamedPassResolvesThem)
{
    ProjectDesc p = riff(0x450000);
    p.strings = {"grp", "ev", "snd"};
    GroupDesc g("grp");
    g.nameIndex = 0;
    EventTemplateDesc t("ev");
    t.nameIndex = 1;
    t.body = BodyTest::testBody();
    g.events = {encodeTemplate(t, 0x450000)};
    p.groups = {g};
    SoundDefDesc d;
    d.nameIndex = 2;
    WaveEntryDesc w;
    w.type = 2;
    d.entries = {w};
    p.soundDefs = {d};
    p.propertyBlocks = {PropertyBlockDesc()};
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    EventGroupI *group = EventGroupI::fromNode(project->getGroupHead()->getNext());
    SoundDef *def = static_cast<SoundDef *>(project->getSoundDefHead()->getNext());
    EXPECT_STREQ("grp", group->getName());
    EXPECT_STREQ("snd", def->getName());
    // Indices again, as a half-loaded chunked project holds them.
    group->getNameRef()->setIndex(0);
    def->name.setIndex(2);
    // With true the pass looks nothing up and puts null in place of the stored values. The event's
    // name was not set back to an index here, and it is cleared as well.
    ASSERT_EQ(KWAV_OK, fixture.es->runLookupPass(project, true));
    EXPECT_EQ(nullptr, group->getName());
    EXPECT_EQ(nullptr, def->getName());
    EXPECT_EQ(nullptr, static_cast<EventI *>(group->getEventHead()->getNext())->getName());
    ASSERT_EQ(KWAV_OK, project->release());

    // A project whose string table is shorter than an index fails with 37.
    p.strings = {"grp", "ev"};
    // The sound definition still asks for string 2, while a table of two allows 0 and 1. The
    // failed load must also leave no project behind.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, load(p));
    EXPECT_EQ(0u, numProjects());
}

TEST_F(Visitors, LegacyFilesWithStringIndicesAreRefused)
{
    ProjectDesc p = legacy(0x410000);
    EXPECT_EQ(KWAV_ERR_BAD_DATA, load(p));
    // 0x40ffff is one below 0x410000, so the two loads pin the exact version from which this
    // legacy file is refused.
    p.version = 0x40ffff;
    EXPECT_EQ(KWAV_OK, load(p));
}

TEST_F(Visitors, MemoryReportsOfGroupsAndCategories)
{
    ProjectDesc p = legacy(0x400000);
    GroupDesc g("g");
    g.properties = {UserPropertyDesc::string("label", "abc")};
    g.subgroups = {GroupDesc("s")};
    p.groups = {g};
    p.master.children = {CategoryDesc("c")};
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    EventGroup *group = nullptr;
    ASSERT_EQ(KWAV_OK, project->getGroup("g", false, &group));
    unsigned int used = 0, again = 0;
    ASSERT_EQ(KWAV_OK, group->getMemoryInfo(0xFFFFFFFF, 0xFFFFFFFF, &used, nullptr));
    EXPECT_GT(used, 0u);
    // Equal totals mean that nothing the first pass left behind makes the second skip objects or
    // count them twice.
    ASSERT_EQ(KWAV_OK, group->getMemoryInfo(0xFFFFFFFF, 0xFFFFFFFF, &again, nullptr));
    EXPECT_EQ(used, again) << "a second pass counts the same";
    EventCategoryI *c = EventCategoryI::fromNode(fixture.es->mMasterCategory->findChild("c"));
    ASSERT_EQ(KWAV_OK, c->getMemoryInfo(0xFFFFFFFF, 0xFFFFFFFF, &used, nullptr));
    EXPECT_GT(used, 0u);
    ASSERT_EQ(KWAV_OK, project->release());
}

namespace
{

struct CountingVisitor : EventDataVisitorBase
{
    int reverbs = 0, groups = 0, entries = 0;
    KWAV_RESULT visitReverbDef(ReverbDef *) override { reverbs++; return KWAV_OK; }
    KWAV_RESULT visitGroup(EventGroupI *) override { groups++; return KWAV_OK; }
    KWAV_RESULT visitDontPlayEntry(SoundDefDontPlayEntry *) override { entries++; return KWAV_OK; }
};

} // namespace

TEST_F(Visitors, AProjectPassVisitsItsOwnPresetsOnly)
{
    ProjectDesc a = legacy(0x400000), b = legacy(0x400000);
    a.name = "a";
    b.name = "b";
    a.reverbs = {ReverbDesc("hall")};
    b.reverbs = {ReverbDesc("cave"), ReverbDesc("room")};
    b.groups = {GroupDesc("g")};
    b.groups[0].subgroups = {GroupDesc("s")};
    b.propertyBlocks = {PropertyBlockDesc()};
    SoundDefDesc d;
    // Default entries are counted through visitDontPlayEntry, which the total of 2 below relies
    // on.
    d.entries = {WaveEntryDesc(), WaveEntryDesc()};
    b.soundDefs = {d};
    EventProjectI *pa = loadProject(a), *pb = loadProject(b);
    ASSERT_NE(nullptr, pa);
    ASSERT_NE(nullptr, pb);
    CountingVisitor v;
    ASSERT_EQ(KWAV_OK, v.traverseProject(pb));
    // Project a is loaded too and has one preset, so a pass over the presets of both would give 3.
    // The two groups are g and its subgroup s.
    EXPECT_EQ(2, v.reverbs);
    EXPECT_EQ(2, v.groups);
    EXPECT_EQ(2, v.entries);
    ASSERT_EQ(KWAV_OK, pb->release());
    ASSERT_EQ(KWAV_OK, pa->release());
}

TEST_F(Visitors, ApplicationSoundsLeaveNoStoredBankIndex)
{
    // The flag has to be in place before the load, because the bank index is dealt with while the
    // project loads.
    reinit(KWAV_INIT_USERSOUNDS);
    ProjectDesc r = riff(0x450000);
    r.propertyBlocks = {PropertyBlockDesc()};
    SoundDefDesc d;
    WaveEntryDesc w;
    w.type = 0;
    w.bankIndex = 7; // no such bank: not looked up, and cleared
    d.entries = {w};
    r.soundDefs = {d};
    EventProjectI *project = loadProject(r);
    ASSERT_NE(nullptr, project);
    SoundDef *def = static_cast<SoundDef *>(project->getSoundDefHead()->getNext());
    EXPECT_EQ(nullptr, def->entries[0].bank.get());
    // The test sets no wave name, so this is the default of WaveEntryDesc; it is kept although the
    // entry ends up without a bank.
    EXPECT_STREQ("wave", def->entries[0].waveName);
    ASSERT_EQ(KWAV_OK, project->release());
}
