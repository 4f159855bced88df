// The loaded project: its queries, its release and what a failed load
// leaves behind, the project limit and reloading.
#include "kwe_fixture.h"

#include "project/kwav_eventgroupi.h"
#include "event/kwav_eventi.h"
#include "impl/kwav_eventimpl.h"
#include "event/kwav_reverbdef.h"

#include <string.h>

using namespace KWAV;
using namespace KweTest;
using EventTest::LogCapture;

namespace
{

class Project_ : public LoadFixture
{
protected:
    std::vector<std::string> presetNames()
    {
        // The preset list is circular and its head carries no preset, so the walk starts behind
        // the head and ends on reaching it again. The names come out in list order, which lets a
        // test check positions as well as contents.
        std::vector<std::string> names;
        LinkedListNode *head = &fixture.es->mReverbDefs;
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
            names.push_back(static_cast<ReverbDef *>(n)->getName());
        return names;
    }
    ReverbDef *preset(const char *name)
    {
        LinkedListNode *head = &fixture.es->mReverbDefs;
        // The comparison minds case, unlike the replacement of presets during a load, so a test
        // can tell "Hall" from the "hall" that took its place. An unknown name gives null.
        for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
            if (strcmp(static_cast<ReverbDef *>(n)->getName(), name) == 0)
                return static_cast<ReverbDef *>(n);
        return nullptr;
    }
};

ProjectDesc named(const std::string &name)
{
    ProjectDesc p;
    p.name = name;
    return p;
}

} // namespace

TEST_F(Project_, QueriesOfAnEmptyProject)
{
    // This project takes index 0, so the one under test has to report index 1.
    ASSERT_EQ(KWAV_OK, load(named("first")));
    EventProject *second = nullptr;
    ASSERT_EQ(KWAV_OK, load(named(std::string(300, 'n')), &second));

    KWAV_EVENT_PROJECTINFO info = {};
    ASSERT_EQ(KWAV_OK, second->getInfo(&info));
    EXPECT_EQ(1, info.index);
    // The 300 characters end up as 255 plus the terminator.
    EXPECT_EQ(255u, strlen(info.name)) << "a long name is cut and stays terminated";
    EXPECT_EQ(0, info.numevents);
    EXPECT_EQ(0, info.numwavebanks);
    EXPECT_EQ(0, info.numplayingevents);
    // On input numwavebanks is the capacity of the caller's array, so the field has to be set
    // again before each call that reuses the struct.
    info.numwavebanks = 1001;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, second->getInfo(&info));
    info.numwavebanks = 1;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, second->getInfo(&info)) << "a capacity without an array";
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, second->getInfo(nullptr));

    // Starting from -1 shows that the call really writes the zero.
    int n = -1;
    EXPECT_EQ(KWAV_OK, second->getNumGroups(&n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(KWAV_OK, second->getNumEvents(&n));
    EXPECT_EQ(0, n);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, second->getNumEvents(nullptr));

    EventGroup *group = nullptr;
    EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, second->getGroup("/none", false, &group));
    EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, second->getGroupByIndex(0, false, &group));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, second->getGroup(nullptr, false, &group));

    Event *event = nullptr;
    struct PathCase
    {
        std::string path;
        KWAV_RESULT expected;
    };
    // A path that is empty, lacks a slash or names nothing is merely not found. Only the length
    // makes it a bad argument: "g/" plus 1021 characters is 1023 and is still looked up, one more
    // is refused.
    const PathCase paths[] = {
        {"", KWAV_ERR_NO_SUCH_ITEM},
        {"noslash", KWAV_ERR_NO_SUCH_ITEM},
        {"/onlyfirst", KWAV_ERR_NO_SUCH_ITEM},
        {"group/event", KWAV_ERR_NO_SUCH_ITEM},
        {"g/" + std::string(1021, 'e'), KWAV_ERR_NO_SUCH_ITEM},   // 1023 characters
        {"g/" + std::string(1022, 'e'), KWAV_ERR_BAD_ARGUMENT},   // 1024 characters
    };
    for (const PathCase &c : paths)
        EXPECT_EQ(c.expected, second->getEvent(c.path.c_str(), 0, &event)) << c.path.size();
    // Valid ids run from 0 to the event count minus one, so without events even 0 is out of range.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, second->getEventByProjectID(0, KWAV_EVENT_MODE_TEMPLATE_ONLY, &event));

    void *data = nullptr;
    // The address of n serves as an arbitrary pointer that has to come back unchanged.
    EXPECT_EQ(KWAV_OK, second->setUserData(&n));
    EXPECT_EQ(KWAV_OK, second->getUserData(&data));
    EXPECT_EQ(&n, data);
    EXPECT_EQ(KWAV_OK, second->stopAllEvents(true));
    EXPECT_EQ(KWAV_OK, second->cancelAllLoads());

    unsigned int total = 0;
    KWAV_MEMORY_USAGE_DETAILS details;
    ASSERT_EQ(KWAV_OK, second->getMemoryInfo(0, 0xFFFFFFFF, &total, &details));
    // The name counts 300 characters plus the terminator, so the project keeps it whole although
    // getInfo cuts it.
    EXPECT_EQ(sizeof(EventProjectI) + 301, total) << "the object and its name";

    // The system's report holds each loaded project once.
    unsigned int withProjects = 0, first = 0;
    ASSERT_EQ(KWAV_OK, fixture.sys->getMemoryInfo(0, 0xFFFFFFFF, &withProjects, nullptr));
    EventProject *firstProject = nullptr;
    ASSERT_EQ(KWAV_OK, fixture.sys->getProjectByIndex(0, &firstProject));
    // Both projects are measured before the unload, because their pointers are dead afterwards.
    ASSERT_EQ(KWAV_OK, firstProject->getMemoryInfo(0, 0xFFFFFFFF, &first, nullptr));

    EXPECT_EQ(KWAV_OK, fixture.sys->unload());
    EXPECT_EQ(0u, numProjects());
    unsigned int withoutProjects = 0;
    ASSERT_EQ(KWAV_OK, fixture.sys->getMemoryInfo(0, 0xFFFFFFFF, &withoutProjects, nullptr));
    // The difference between the two system totals has to be exactly the two projects' own
    // figures; a project counted twice or left out would break the sum.
    EXPECT_EQ(withoutProjects + first + total, withProjects);
}

TEST_F(Project_, ALoadedNameIsRefusedUntilItsProjectIsReleased)
{
    EventProject *first = nullptr;
    ASSERT_EQ(KWAV_OK, load(named("level"), &first));
    EXPECT_EQ(KWAV_ERR_ALREADY_LOADED, load(named("level")));
    // The comparison minds case.
    EventProject *other = nullptr;
    ASSERT_EQ(KWAV_OK, load(named("LEVEL"), &other));
    // Releasing the first project frees only its own name. "LEVEL" stays loaded, so the reload
    // brings the count back to two.
    EXPECT_EQ(KWAV_OK, first->release());
    EXPECT_EQ(KWAV_OK, load(named("level")));
    EXPECT_EQ(2u, numProjects());
}

TEST_F(Project_, AtMost127ProjectsAndEveryFreeIdIsUsable)
{
    // The pointers are kept so that one project in the middle can be released and replaced later.
    std::vector<EventProject *> loaded;
    for (int i = 0; i < 127; i++)
    {
        EventProject *p = nullptr;
        ASSERT_EQ(KWAV_OK, load(named("p" + std::to_string(i)), &p)) << i;
        loaded.push_back(p);
    }
    LogCapture log;
    // The refused load must not leave a half-registered project, which the count below confirms.
    EXPECT_EQ(KWAV_ERR_LIMIT_REACHED, load(named("one too many")));
    EXPECT_TRUE(log.contains("More than 127 projects loaded"));
    EXPECT_EQ(127u, numProjects());
    // Ids are unique; freed ones are handed out again (all 128 ids serve).
    std::vector<bool> used(128, false);
    for (EventProject *p : loaded)
    {
        uint32_t id = project(p)->getId();
        ASSERT_LT(id, 128u);
        EXPECT_FALSE(used[id]);
        used[id] = true;
    }
    // Each round swaps one project at the full limit. If the project holds id 60 and 127 is spare,
    // the new one may get either, and the id it does not take is the spare of the next round.
    for (int round = 0; round < 3; round++)
    {
        uint32_t freed = project(loaded[60])->getId();
        ASSERT_EQ(KWAV_OK, loaded[60]->release());
        ASSERT_EQ(KWAV_OK, load(named("again" + std::to_string(round)), &loaded[60]));
        uint32_t id = project(loaded[60])->getId();
        EXPECT_TRUE(id == freed || !used[id]) << id;
        // The freed id is cleared before the new one is marked, since both may be the same; the
        // other way round a live id would be recorded as free.
        used[freed] = false;
        used[id] = true;
        // The replacement has filled the last place again, so the limit holds in every round.
        EXPECT_EQ(KWAV_ERR_LIMIT_REACHED, load(named("still too many")));
    }
    EXPECT_EQ(KWAV_OK, fixture.sys->unload());
    EXPECT_EQ(0u, numProjects());
}

TEST_F(Project_, PresetsReplaceOlderOnesOnlyWhenTheLoadSucceeds)
{
    ProjectDesc a = named("a");
    a.reverbs = {ReverbDesc("Hall"), ReverbDesc("Cave")};
    // Value 6 of the record arrives as decayTime, which tells the two halls apart by more than
    // their names.
    a.reverbs[0].setFloat(6, 2.5f);
    ASSERT_EQ(KWAV_OK, load(a));

    // A load that fails after its presets were read changes nothing.
    ProjectDesc failing = named("b");
    // Preset names match without regard to case, so this one would replace "Hall" if the load went
    // through.
    failing.reverbs = {ReverbDesc("hall")};
    failing.music = {{"comp", {0, 0, 0, 0, 0, 0, 0, 0}}};  // an inner chunk of size 0
    EXPECT_EQ(KWAV_ERR_BAD_DATA, load(failing));
    EXPECT_EQ((std::vector<std::string>{"Hall", "Cave"}), presetNames());
    EXPECT_FLOAT_EQ(2.5f, preset("Hall")->getProperties()->decayTime);
    EXPECT_EQ(1u, numProjects());

    // A load that succeeds replaces the preset of the same name.
    ProjectDesc b = named("b");
    b.reverbs = {ReverbDesc("hall")};
    b.reverbs[0].setFloat(6, 7.0f);
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, load(b, &loaded));
    // The old "Hall" leaves the front of the list and the new one is appended, so "Cave" moves up
    // to first place.
    EXPECT_EQ((std::vector<std::string>{"Cave", "hall"}), presetNames());
    EXPECT_FLOAT_EQ(7.0f, preset("hall")->getProperties()->decayTime);
    // Releasing a project releases its own presets.
    EXPECT_EQ(KWAV_OK, loaded->release());
    // The replaced "Hall" of the first project does not come back, while "Cave" stays because its
    // project is still loaded.
    EXPECT_EQ((std::vector<std::string>{"Cave"}), presetNames());
}

TEST_F(Project_, ReverbRecordsByVersion)
{
    // From 0x1c0000 two early values sit in the record; the later fields of
    // the same properties win.
    for (uint32_t v : {0x1bffffu, 0x1c0000u})
    {
        ProjectDesc p;
        p.container = Container::Legacy;
        p.version = v;
        p.reverbs = {ReverbDesc("Room")};
        p.reverbs[0].setInt(5, 33);
        p.reverbs[0].setFloat(16, 123.0f);
        // The early value differs from the 33 set above, so reading the wrong one would show up as
        // 99 in wetLFLevel. The marker in the unused field would likewise surface if the fields
        // were read one place off.
        p.reverbs[0].earlyFive = 99;
        p.reverbs[0].unused = 0xDEADBEEF;
        p.reverbs[0].setInt(19, 0x20);
        std::vector<uint8_t> bytes = writeProject(p);
        EventProject *loaded = nullptr;
        ASSERT_EQ(KWAV_OK, load(bytes, &loaded)) << std::hex << v;
        const KWAV_REVERB_PROPERTIES *props = preset("Room")->getProperties();
        EXPECT_EQ(33, props->wetLFLevel);
        EXPECT_FLOAT_EQ(123.0f, props->lfReference);
        EXPECT_EQ(0x20u, props->flags);
        EXPECT_EQ(-10000, props->wetLevel);
        // The release lets the next pass load a project of the same name and makes sure that
        // "Room" then comes from that pass.
        EXPECT_EQ(KWAV_OK, loaded->release());
    }
}

TEST_F(Project_, EveryFailedAllocationOfALoadLeavesNothingBehind)
{
    // A second project with a preset is already loaded, so a cleanup that removes too much is
    // noticed as well as one that removes too little.
    ProjectDesc other = named("other");
    other.reverbs = {ReverbDesc("Keep")};
    ASSERT_EQ(KWAV_OK, load(other));
    for (Container container : {Container::Riff, Container::Legacy})
    {
        ProjectDesc p = named("big");
        p.container = container;
        p.version = container == Container::Riff ? 0x450000 : 0x400000;
        // The description fills many sections, so that the load has allocations to fail in
        // different stages.
        p.objectCounts = {{0, 1}, {19, 4}};
        p.reverbs = {ReverbDesc("New"), ReverbDesc("Other")};
        p.languages = {"en", "fr"};
        p.strings = {"", "x"};
        p.envelopePoints = {{0, 0, 1}};
        std::vector<uint8_t> bytes = writeProject(p);
        // The baseline is taken after the file bytes are written, so it covers only what exists
        // before the load.
        long before = EventTest::bytesInUse();
        int failures = 0;
        // Each pass lets the failure strike one allocation later. The loop ends once n lies beyond
        // the last allocation of the load, which then succeeds.
        for (int n = 0;; n++)
        {
            EventTest::failAllocation(n);
            EventProject *loaded = nullptr;
            KWAV_RESULT result = load(bytes, &loaded);
            // The failure is switched off before anything else runs, so that the release and the
            // checks are not hit by it.
            EventTest::failAllocation(-1);
            if (result == KWAV_OK)
            {
                // The project is released so that the other container can load the same name and
                // the final byte count can match.
                ASSERT_EQ(KWAV_OK, loaded->release());
                break;
            }
            failures++;
            ASSERT_EQ(KWAV_ERR_OUT_OF_MEMORY, result) << n;
            ASSERT_EQ(before, EventTest::bytesInUse()) << n << " " << (int)container;
            ASSERT_EQ(1u, numProjects());
            ASSERT_EQ((std::vector<std::string>{"Keep"}), presetNames());
        }
        // This guards against a loop that ends at once without having tested any failure.
        EXPECT_GT(failures, 3);
        EXPECT_EQ(before, EventTest::bytesInUse());
    }
}

TEST_F(Project_, ReleaseLogsAndReturnsTheMemory)
{
    long before = EventTest::bytesInUse();
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, load(named("logged"), &loaded));
    // The capture starts after the load, so the messages come from the release alone.
    LogCapture log;
    ASSERT_EQ(KWAV_OK, loaded->release());
    size_t start = log.indexOf("[logged]\n");
    // A message that is not found gives the index -1 as a size_t, so this has to be ruled out
    // before the positions are compared.
    ASSERT_NE((size_t)-1, start);
    EXPECT_GT(log.indexOf("done\n"), start);
    EXPECT_EQ(before, EventTest::bytesInUse());
}

namespace
{

// Groups and templates hung into a loaded project by hand, as the group
// reader will; taken out again before the project is released.
struct HandTree
{
    // The resulting tree has "Weapons" and "ui" at the top and "guns" below "Weapons". Adding a
    // node before the head of a circular list appends it, so the lists keep the order of these
    // calls.
    HandTree(EventSystemI *es, EventProjectI *project) : es(es)
    {
        const char *names[3] = {"Weapons", "ui", "guns"};
        for (int i = 0; i < 3; i++)
        {
            groups[i].setName(names[i]);
            groups[i].setProject(project);
        }
        groups[0].addBefore(project->getGroupHead());
        groups[1].addBefore(project->getGroupHead());
        groups[2].addBefore(groups[0].getSubgroupHead());
        // Two templates in the subgroup, one in each top group.
        EventGroupI *owners[4] = {&groups[2], &groups[0], &groups[2], &groups[1]};
        for (int i = 0; i < 4; i++)
        {
            es->createEvent(EVENT_RECORDS_FOR_TEMPLATE, 16, nullptr, &templates[i]);
            templates[i]->addBefore(owners[i]->getEventHead());
        }
    }
    // Nodes are unlinked before their memory goes, or the project's lists would point at freed
    // templates and dead groups. The template data is freed before its event, because the pointer
    // to it is read from the event.
    ~HandTree()
    {
        for (EventI *t : templates)
        {
            t->removeNode();
            t->getEventImpl()->release(nullptr);
            evFree(t->getTemplateData(), "test", 1);
            evFree(t, "test", 2);
        }
        for (EventGroupI &g : groups)
            g.removeNode();
    }
    EventSystemI *es;
    // The groups live inside this object, so the project must not outlast it while they are still
    // linked.
    EventGroupI groups[3];
    EventI *templates[4] = {};
};

} // namespace

TEST_F(Project_, GroupLookupsAndTheEventTableOverTheGroupTree)
{
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, load(named("tree"), &loaded));
    EventProjectI *p = project(loaded);
    {
        HandTree tree(fixture.es, p);
        EventGroup *group = nullptr;
        EXPECT_EQ(KWAV_OK, loaded->getGroup("/weapons", false, &group));
        EXPECT_EQ(&tree.groups[0], EventGroupI::fromPublic(group));
        EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, loaded->getGroup("weapon", false, &group)) << "whole names only";
        EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, loaded->getGroup("weaponsx", false, &group));
        // Indexes count top groups only: 1 is "ui", and 2 finds nothing although "guns" makes a
        // third group.
        EXPECT_EQ(KWAV_OK, loaded->getGroupByIndex(1, false, &group));
        EXPECT_EQ(&tree.groups[1], EventGroupI::fromPublic(group));
        EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, loaded->getGroupByIndex(2, false, &group));
        EXPECT_EQ(nullptr, group) << "the out is cleared first";
        int n = 0;
        EXPECT_EQ(KWAV_OK, loaded->getNumGroups(&n));
        EXPECT_EQ(2, n);

        EXPECT_EQ(&tree.groups[1], p->findGroupByPath("UI"));
        EXPECT_EQ(nullptr, p->findGroupByPath("none"));
        struct IndexCase
        {
            const char *path;
            EventGroupI *expected;
        };
        // Each number picks a child at its level, so "0/0" is the first subgroup of "Weapons",
        // which is "guns". Text, a negative number, an empty path and a number too large for 32
        // bits all have to give null instead of wrapping to some valid index.
        const IndexCase cases[] = {{"0", &tree.groups[0]}, {"/1", &tree.groups[1]}, {"0/0", &tree.groups[2]},
                                   {"0/1", nullptr},        {"2", nullptr},         {"x", nullptr},
                                   {"99999999999", nullptr}, {"-1", nullptr},        {"", nullptr}};
        for (const IndexCase &c : cases)
        {
            // The lookup gets a writable copy rather than the literal; the longest case needs 12
            // of the 32 bytes.
            char path[32];
            strcpy(path, c.path);
            EXPECT_EQ(c.expected, p->findGroupByIndexPath(path)) << c.path;
        }

        // Each group's templates in list order, then its subgroups.
        ASSERT_EQ(KWAV_OK, p->buildEventTable(4));
        EXPECT_EQ(4u, p->getNumEvents());
        // "Weapons" comes first with its own template 1, then its subgroup "guns" with 0 and 2,
        // and "ui" with 3 last.
        const int order[4] = {1, 0, 2, 3};
        for (int i = 0; i < 4; i++)
        {
            EXPECT_EQ(tree.templates[order[i]], p->getEventTable()[i]) << i;
            // A template's stored index equals its place in the table, the same number that
            // getEventByProjectID takes.
            EXPECT_EQ((uint32_t)i, tree.templates[order[i]]->getProjectIndex());
        }
        Event *event = nullptr;
        EXPECT_EQ(KWAV_OK, loaded->getEventByProjectID(3, KWAV_EVENT_MODE_TEMPLATE_ONLY, &event));
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, loaded->getEventByProjectID(4, KWAV_EVENT_MODE_TEMPLATE_ONLY, &event));
        // A tree holding more templates than the table is refused, not overrun.
        EXPECT_EQ(KWAV_ERR_INCONSISTENT, p->buildEventTable(3));
    }
    // With the tree gone, the table still holds pointers to freed templates. Rebuilding it for
    // zero events drops them before the release.
    ASSERT_EQ(KWAV_OK, p->buildEventTable(0));
    EXPECT_EQ(KWAV_OK, loaded->release());
}

TEST_F(Project_, LanguageSelection)
{
    ProjectDesc desc = named("languages");
    desc.languages = {"english", "German", "french"};
    // The default is an index into the list above, so it stands for "french".
    desc.defaultLanguage = 2;
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, load(desc, &loaded));
    EventProjectI *p = project(loaded);
    // The start value 99 is no valid index, so a call that leaves it unwritten is caught.
    uint32_t index = 99;
    // Language names match without regard to case.
    EXPECT_EQ(KWAV_OK, p->selectLanguage("german", &index));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(KWAV_OK, p->selectLanguage("klingon", &index));
    EXPECT_EQ(2u, index) << "no match: the default language";
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, p->selectLanguage("german", nullptr));
    EXPECT_EQ(KWAV_OK, loaded->release());
}
