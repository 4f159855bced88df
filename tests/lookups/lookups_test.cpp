// The event system's lookups: projects, categories, groups and events by
// path, system id, project id and GUID, reverb presets, queue entries, user
// data, and the result codes of each when nothing matches.
#include "lookup_fixture.h"

#include "project/kwav_eventcategoryi.h"
#include "system/kwav_eventhandle.h"
#include "event/kwav_reverbdef.h"

#include <stdio.h>
#include <string.h>

using namespace KWAV;
using namespace LookupTest;

namespace
{

// The fixture is built but init is not called. Out pointers are supplied throughout the list, so
// the missing init is what decides each answer.
TEST(LookupsBeforeInit, AnswerNotInitialisedExceptWhereNoInitIsNeeded)
{
    EventTest::SystemFixture f;
    EventSystem *sys = f.sys;
    EventProject *project = nullptr;
    EventCategory *category = nullptr;
    EventGroup *group = nullptr;
    Event *event = nullptr;
    EventQueue *queue = nullptr;
    EventQueueEntry *entry = nullptr;
    int n = 0;
    // Calls in a braced list run from left to right, so the index printed on a failure is the
    // position of the call in this list.
    const KWAV_RESULT results[] = {
        sys->getProject("p", &project),
        sys->getProjectByIndex(0, &project),
        sys->getNumProjects(&n),
        sys->getCategory("master", &category),
        sys->getCategoryByIndex(-1, &category),
        sys->getMusicCategory(&category),
        sys->getNumCategories(&n),
        sys->getGroup("p/g", false, &group),
        sys->getEvent("p/g/e", 0, &event),
        sys->getEventBySystemID(0, 0, &event),
        sys->getNumEvents(&n),
        sys->getNumReverbPresets(&n),
        sys->createEventQueue(&queue),
        sys->createEventQueueEntry(nullptr, &entry),
        sys->set3DNumListeners(1),
    };
    for (size_t i = 0; i < sizeof(results) / sizeof(results[0]); i++)
        EXPECT_EQ(results[i], KWAV_ERR_NOT_INITIALISED) << "call " << i;

    // Null arguments are refused before the missing GUID table is noticed.
    KWAV_GUID guid = {};
    EXPECT_EQ(sys->getEventByGUID(nullptr, 0, &event), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getEventByGUID(&guid, 0, nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getEventByGUID(&guid, 0, &event), KWAV_ERR_NOT_INITIALISED);
    // No init check: presets, reverbs and user data.
    KWAV_REVERB_PROPERTIES props = {};
    // With no preset in the system, any name or position is a miss and answers as it would after
    // init.
    EXPECT_EQ(sys->getReverbPreset("hall", &props, nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getReverbPresetByIndex(0, &props, nullptr), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->createReverb(nullptr), KWAV_ERR_BAD_ARGUMENT);
    int marker = 0;
    void *back = nullptr;
    EXPECT_EQ(sys->setUserData(&marker), KWAV_OK);
    EXPECT_EQ(sys->getUserData(&back), KWAV_OK);
    EXPECT_EQ(back, &marker);
    EXPECT_EQ(sys->getUserData(nullptr), KWAV_ERR_BAD_ARGUMENT);
    // The internal search reports a miss as null and has no result code.
    EXPECT_EQ(f.es->findProject("p"), nullptr);
}

// Projects "alpha" (groups grp/sub, events ev, deep) and "beta".
class Lookups : public World
{
protected:
    // The base class must run first, as it creates the event system the objects are linked to.
    // Templates are added in the order ev, deep, other, which fixes their system ids as 0, 1 and
    // 2. Both projects have a grp/ev, so only the project part of a path tells these two apart.
    void SetUp() override
    {
        World::SetUp();
        sys = f.sys;
        alpha = addProject("alpha", 1);
        beta = addProject("beta", 2);
        grp = addGroup(alpha, "grp");
        sub = addGroup(alpha, "sub", grp);
        ev = addTemplate(grp, "ev", 2);
        deep = addTemplate(sub, "deep", 1);
        other = addTemplate(addGroup(beta, "grp"), "ev", 1);
    }
    EventSystem *sys = nullptr;
    EventProjectI *alpha = nullptr, *beta = nullptr;
    EventGroupI *grp = nullptr, *sub = nullptr;
    EventI *ev = nullptr, *deep = nullptr, *other = nullptr;
};

TEST_F(Lookups, ProjectsByNameAndPositionIgnoringCase)
{
    EventProject *project = nullptr;
    ASSERT_EQ(sys->getProject("BeTa", &project), KWAV_OK);
    EXPECT_EQ(project, beta);
    EXPECT_EQ(es->findProject("ALPHA"), alpha);
    // A name that is merely the beginning of a project's name does not match.
    EXPECT_EQ(es->findProject("alph"), nullptr);
    EXPECT_EQ(sys->getProject("gamma", &project), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getProject(nullptr, &project), KWAV_ERR_BAD_ARGUMENT);

    ASSERT_EQ(sys->getProjectByIndex(1, &project), KWAV_OK);
    EXPECT_EQ(project, beta);
    // The two positions just outside the valid range 0 to 1. The pointer is set to beta before
    // each call, so null afterwards shows that the call cleared it.
    for (int bad : { -1, 2 })
    {
        project = beta;
        EXPECT_EQ(sys->getProjectByIndex(bad, &project), KWAV_ERR_BAD_ARGUMENT);
        EXPECT_EQ(project, nullptr);
    }
    int n = 0;
    EXPECT_EQ(sys->getNumProjects(&n), KWAV_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(sys->getNumEvents(&n), KWAV_OK);
    // Counts templates: ev, deep and other make 3, though they have 2 + 1 + 1 = 4 instances.
    EXPECT_EQ(n, 3);
}

// With no project at all, the out pointer keeps its value, unlike a bad position among existing
// projects, which sets it to null.
TEST(LookupsNoProject, ByIndexLeavesTheOutAlone)
{
    EventTest::SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    // Any non-null address will do as a marker; it is compared and not followed.
    EventProject *project = reinterpret_cast<EventProject *>(&f);
    EXPECT_EQ(f.sys->getProjectByIndex(0, &project), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(project, reinterpret_cast<EventProject *>(&f));
}

// The codes of path lookups: no '/' and unknown projects differ between
// getEvent (37, 89) and getGroup (37, 37).
struct PathCase
{
    const char *path;
    // KWAV_ERR_BAD_ARGUMENT is the 37 and KWAV_ERR_NO_SUCH_ITEM the 89 named above. For
    // "gamma/grp/ev", say, this field is 89 and group is 37.
    KWAV_RESULT event;
    KWAV_RESULT group;
};

TEST_F(Lookups, PathsAnswerTheirCodes)
{
    // Each path is asked for both as an event and as a group. In "alpha/ev" the group lookup takes
    // "ev" for a top-level group, and in "alpha/nogroup/ev" the top-level part is what is missing,
    // so both answer no such item.
    const PathCase cases[] = {
        { "alpha", KWAV_ERR_BAD_ARGUMENT, KWAV_ERR_BAD_ARGUMENT },
        { "gamma/grp/ev", KWAV_ERR_NO_SUCH_ITEM, KWAV_ERR_BAD_ARGUMENT },
        // A project whose name is a prefix of the path's project part.
        { "alphabet/grp/ev", KWAV_ERR_NO_SUCH_ITEM, KWAV_ERR_BAD_ARGUMENT },
        { "alph/grp/ev", KWAV_ERR_NO_SUCH_ITEM, KWAV_ERR_BAD_ARGUMENT },
        // An event needs a group above it; an unknown group is no item.
        { "alpha/ev", KWAV_ERR_NO_SUCH_ITEM, KWAV_ERR_NO_SUCH_ITEM },
        { "alpha/nogroup/ev", KWAV_ERR_NO_SUCH_ITEM, KWAV_ERR_NO_SUCH_ITEM },
    };
    for (const PathCase &c : cases)
    {
        // The checks in the loop don't stop the test, so the path is attached to each failure to
        // tell the rows apart.
        SCOPED_TRACE(c.path);
        Event *event = nullptr;
        EventGroup *group = nullptr;
        EXPECT_EQ(sys->getEvent(c.path, 0, &event), c.event);
        EXPECT_EQ(sys->getGroup(c.path, false, &group), c.group);
    }
    Event *event = nullptr;
    EXPECT_EQ(sys->getEvent(nullptr, 0, &event), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getEvent("alpha/grp/ev", 0, nullptr), KWAV_ERR_BAD_ARGUMENT);
    // 1024 characters or more after the project name.
    std::string longPath = "alpha/grp/" + std::string(1019, 'e');
    // The count includes the slash after the project name: "/grp/" is 5 characters, and 5 + 1019 =
    // 1024 is the first length refused.
    EXPECT_EQ(sys->getEvent(longPath.c_str(), 0, &event), KWAV_ERR_BAD_ARGUMENT);
}

TEST_F(Lookups, EventsByPathThroughTheGroupTree)
{
    // Covers exact case, other case, a subgroup, and the same group and event names in the second
    // project.
    struct
    {
        const char *path;
        EventI *expected;
    } found[] = {
        { "alpha/grp/ev", ev },
        { "ALPHA/Grp/EV", ev },
        { "alpha/grp/sub/deep", deep },
        { "beta/grp/ev", other },
    };
    for (const auto &c : found)
    {
        SCOPED_TRACE(c.path);
        Event *h = nullptr;
        ASSERT_EQ(sys->getEvent(c.path, 0, &h), KWAV_OK);
        // Mode 0 hands out an instance, so the comparison goes through its template; the
        // template-only mode below yields the template itself.
        EXPECT_EQ(resolve(h)->getTemplate(), c.expected);
        ASSERT_EQ(sys->getEvent(c.path, KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
        EXPECT_EQ(resolve(h), c.expected);
    }
    Event *h = nullptr;
    // Here sub exists but ev belongs to its parent: the search does not fall back to the groups
    // above.
    EXPECT_EQ(sys->getEvent("alpha/grp/sub/ev", 0, &h), KWAV_ERR_NO_SUCH_ITEM);
    // A missing group below the top level is the group's 37.
    EXPECT_EQ(sys->getEvent("alpha/grp/nosub/deep", 0, &h), KWAV_ERR_BAD_ARGUMENT);
    // A trailing slash leaves an empty event name, which no template has.
    EXPECT_EQ(sys->getEvent("alpha/grp/", 0, &h), KWAV_ERR_NO_SUCH_ITEM);
    // 1023 characters after the project name are still looked up.
    std::string longPath = "alpha/grp/" + std::string(1018, 'e');
    // Here 5 + 1018 = 1023 characters pass the length check, so the answer is a plain miss instead
    // of a bad argument.
    EXPECT_EQ(sys->getEvent(longPath.c_str(), 0, &h), KWAV_ERR_NO_SUCH_ITEM);
}

TEST_F(Lookups, ARenamedEventIsFoundByItsNewNameOnly)
{
    Event *h = nullptr;
    ASSERT_EQ(sys->getEvent("alpha/grp/ev", KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    // A local array is enough because the lookups that need this name happen while it is in scope.
    char renamed[] = "Engine";
    ev->setName(renamed);
    // The old name was looked up successfully just before, so this fails if an answer is
    // remembered past the rename.
    EXPECT_EQ(sys->getEvent("alpha/grp/ev", KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_ERR_NO_SUCH_ITEM);
    ASSERT_EQ(sys->getEvent("alpha/grp/ENGINE", KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), ev);
    // Names that differ only past the first characters, and in case.
    EventI *engine2 = addTemplate(grp, "Engine2", 1);
    // "Engine" is the beginning of "Engine2", so a comparison that stopped at the shorter name
    // would return ev.
    ASSERT_EQ(sys->getEvent("alpha/grp/eNgInE2", KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), engine2);
}

// A large group answers from its name index: the first of two templates of
// the same name (in list order) wins, case is ignored, a template put on the
// list by hand after the index was built is still found, and so is a group
// by its new name.
TEST_F(Lookups, ALargeGroupFindsItsEventsAsTheListWalkWould)
{
    // The inner call runs first and makes top, which becomes the parent of big; the path is
    // beta/top/big. This also records top ahead of big, as the teardown order requires.
    EventGroupI *big = addGroup(beta, "big", addGroup(beta, "top"));
    std::vector<EventI *> made;
    for (int i = 0; i < 300; i++)
    {
        char name[16];
        snprintf(name, sizeof(name), "Shot_%03d", i);
        made.push_back(addTemplate(big, name, 1));
    }
    // Equal to made[7] but for case, and later in the list, so the lookup of shot_007 in the loop
    // has to return made[7].
    EventI *twin = addTemplate(big, "SHOT_007", 1);
    Event *h = nullptr;
    // The first, the duplicated, a middle and the last template.
    for (int i : { 0, 7, 150, 299 })
    {
        char path[32];
        snprintf(path, sizeof(path), "beta/top/BIG/shot_%03d", i);
        SCOPED_TRACE(path);
        ASSERT_EQ(sys->getEvent(path, KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
        EXPECT_EQ(resolve(h), made[(size_t)i]);
    }
    EXPECT_NE(resolve(h), twin);
    // One past the last name made, so this is a miss in a group that is large enough to use its
    // index.
    EXPECT_EQ(sys->getEvent("beta/top/big/Shot_300", 0, &h), KWAV_ERR_NO_SUCH_ITEM);
    // Appended past the index, then found by the walk that follows a miss.
    EventI *late = made[0];
    // The node has to leave the ring before it can be put in again. addBefore works on the ring
    // alone, without the group's addEvent, so the template moves from first to last place behind
    // the group's back.
    late->removeNode();
    late->addBefore(big->getEventHead());
    char lateName[] = "Late";
    late->setName(lateName);
    ASSERT_EQ(sys->getEvent("beta/top/big/late", KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), late);
    big->setName("Huge");
    // The group is below the top level, so its old name now gives the bad argument of a missing
    // subgroup, although the event itself still exists.
    EXPECT_EQ(sys->getEvent("beta/top/big/late", 0, &h), KWAV_ERR_BAD_ARGUMENT);
    ASSERT_EQ(sys->getEvent("beta/top/huge/late", KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), late);
}

// The same text can split in different ways, depending on whether the lookup starts at a group or
// at the system and on whether the group has subgroups.
TEST_F(Lookups, InAGroupWithoutSubgroupsASlashBelongsToTheEventName)
{
    EventGroupI *flat = addGroup(beta, "flat");
    EventI *slashed = addTemplate(flat, "a/b", 1);
    Event *h = nullptr;
    // Asked of the group itself, so the path is relative to it, and the whole text "A/B" is
    // compared with the event name.
    ASSERT_EQ(EventGroupI::toPublic(flat)->getEvent("A/B", KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), slashed);
    // A system path splits at its last '/', so "a" is read as a subgroup of
    // a group that has none.
    EXPECT_EQ(sys->getEvent("beta/flat/a/b", 0, &h), KWAV_ERR_BAD_ARGUMENT);
    // Where there are subgroups, the slash separates levels.
    EXPECT_EQ(EventGroupI::toPublic(grp)->getEvent("sub/deep", KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), deep);
}

// Paths with doubled, leading and trailing slashes, and names that differ
// only in characters next to the letters ('@' and '`', '[' and '{' differ
// by the case bit but are no letters), short and as long as a word or more.
TEST_F(Lookups, OddPathsAndNearlyEqualNamesAnswerAsTheWalkDid)
{
    // '@' is 0x40 and '`' is 0x60, '[' is 0x5B and '{' is 0x7B: each pair differs by 0x20, just as
    // 'A' and 'a' do. Ignoring that bit for every character would make these names equal.
    EventGroupI *at = addGroup(beta, "Doors@[");
    // Long enough that the special characters lie beyond the first eight. The rows ending in "_0"
    // and "_011" are one character shorter and longer than this name, so a match on a common
    // beginning is caught too.
    EventGroupI *longAt = addGroup(beta, "Corridor_Doors@[_01");
    EventI *shortEv = addTemplate(at, "Open@", 1);
    EventI *longEv = addTemplate(longAt, "Slam_Hard_Closed@[", 1);
    EventGroupI *twinA = addGroup(beta, "Twins");
    // This second group stays empty, so choosing it instead of twinA would make the lookup of ev
    // fail.
    addGroup(beta, "TWINS");
    EventI *inTwin = addTemplate(twinA, "ev", 1);
    // The level of an empty name decides the code: "alpha//grp/ev" has it at the top level and is
    // no such item, while "alpha/grp//deep" has it below grp and is a bad argument.
    struct
    {
        const char *path;
        KWAV_RESULT result;
        EventI *expected;
    } cases[] = {
        { "beta/doors@[/open@", KWAV_OK, shortEv },
        { "BETA/DOORS@[/OPEN@", KWAV_OK, shortEv },
        { "beta/doors`[/open@", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "beta/doors@{/open@", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "beta/doors@[/open`", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "beta/CORRIDOR_DOORS@[_01/slam_hard_closed@[", KWAV_OK, longEv },
        { "beta/corridor_doors`[_01/slam_hard_closed@[", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "beta/corridor_doors@[_01/slam_hard_closed@{", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "beta/corridor_doors@[_0/slam_hard_closed@[", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "beta/corridor_doors@[_011/slam_hard_closed@[", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        // Of two groups equal but for case, the first one is taken.
        { "beta/twins/ev", KWAV_OK, inTwin },
        // One leading '/' is skipped; a second starts an empty group name.
        { "alpha//grp/ev", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "alpha/grp//deep", KWAV_ERR_BAD_ARGUMENT, nullptr },
        { "alpha/grp/sub//deep", KWAV_ERR_BAD_ARGUMENT, nullptr },
        { "alpha/grp/sub/", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "alpha/", KWAV_ERR_NO_SUCH_ITEM, nullptr },
        { "alpha//", KWAV_ERR_NO_SUCH_ITEM, nullptr },
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.path);
        Event *h = nullptr;
        ASSERT_EQ(sys->getEvent(c.path, KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), c.result);
        // After a miss there is no handle to resolve, so rows without an expected template end
        // with the code.
        if (c.expected)
        {
            EXPECT_EQ(resolve(h), c.expected);
        }
    }
}

TEST_F(Lookups, GroupsByPathMatchTheProjectIgnoringCase)
{
    EventGroup *group = nullptr;
    ASSERT_EQ(sys->getGroup("ALPHA/GRP", false, &group), KWAV_OK);
    EXPECT_EQ(EventGroupI::fromPublic(group), grp);
    ASSERT_EQ(sys->getGroup("beta/grp", false, &group), KWAV_OK);
    // Both projects have a group named grp, so this shows that the project part selects the tree.
    EXPECT_NE(EventGroupI::fromPublic(group), grp);
}

TEST_F(Lookups, BySystemIdATemplateOrAnInstanceAndHolesAnswerACode)
{
    Event *h = nullptr;
    // In template-only mode the id leads to the template itself; with mode 0 below it leads to one
    // of its instances.
    ASSERT_EQ(sys->getEventBySystemID(ev->getEventTableIndex(), KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), ev);
    ASSERT_EQ(sys->getEventBySystemID(deep->getEventTableIndex(), 0, &h), KWAV_OK);
    EXPECT_EQ(resolve(h)->getTemplate(), deep);

    // Three templates occupy ids 0 to 2, so 3 is the first id outside the table and a bad
    // argument, whereas an empty slot within the table is no such item.
    EXPECT_EQ(sys->getEventBySystemID(3, 0, &h), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getEventBySystemID(0, 0, nullptr), KWAV_ERR_BAD_ARGUMENT);
    // An id whose project was unloaded, or one a loader holds, names nothing.
    uint32_t id = other->getEventTableIndex();
    // Writes the slot directly to imitate an unload; the template itself stays alive.
    es->mEventTable[id] = nullptr;
    EXPECT_EQ(sys->getEventBySystemID(id, 0, &h), KWAV_ERR_NO_SUCH_ITEM);
    // A reserved slot holds a marker in place of a template, so the lookup has to recognise it
    // before using the entry as one.
    es->mEventTable[id] = KWAV_EVENTTABLE_RESERVED;
    EXPECT_EQ(sys->getEventBySystemID(id, KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_ERR_NO_SUCH_ITEM);
    // Puts the entry back so that the table is complete again when the test ends.
    es->mEventTable[id] = other;
}

TEST_F(Lookups, ByProjectIdCountsTheProjectsOwnTemplates)
{
    // Project ids come from the project's own table, built here for its two templates, ev and
    // deep. They run from 0 to 1 regardless of the system ids, so 2 is refused below although the
    // system has three templates.
    ASSERT_EQ(alpha->buildEventTable(2), KWAV_OK);
    Event *h = nullptr;
    ASSERT_EQ(alpha->getEventByProjectID(0, 0, &h), KWAV_OK);
    EventI *first = resolve(h)->getTemplate();
    ASSERT_EQ(alpha->getEventByProjectID(1, KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EventI *second = resolve(h);
    // Either order is accepted, but both templates must turn up, so two ids leading to one
    // template would fail.
    EXPECT_TRUE((first == ev && second == deep) || (first == deep && second == ev));
    EXPECT_EQ(alpha->getEventByProjectID(2, 0, &h), KWAV_ERR_BAD_ARGUMENT);
}

TEST(GuidText, ParsesFiveHexFieldsAndIgnoresTheSeparators)
{
    KWAV_GUID guid = {};
    // The accepted form is 38 characters: 32 hex digits, 4 separators and 2 braces.
    ASSERT_EQ(EventSystemI::parseGUID("{0123abcd-4567-89ef-a1b2-0c1d2e3f4a5b}", &guid), KWAV_OK);
    EXPECT_EQ(guid.Data1, 0x0123ABCDu);
    EXPECT_EQ(guid.Data2, 0x4567u);
    EXPECT_EQ(guid.Data3, 0x89EFu);
    // The last two fields, a1b2 and 0c1d2e3f4a5b, fill Data4 byte by byte in the order of the
    // text, while the first three fields are read as whole numbers.
    const uint8_t tail[8] = { 0xA1, 0xB2, 0x0C, 0x1D, 0x2E, 0x3F, 0x4A, 0x5B };
    EXPECT_EQ(memcmp(guid.Data4, tail, 8), 0);
    // Any character may stand at the four separator places, here an x, and upper-case digits are
    // equal to lower-case ones.
    EXPECT_EQ(EventSystemI::parseGUID("{0123ABCDx4567x89EFxA1B2x0C1D2E3F4A5B}", &guid), KWAV_OK);

    // Each text breaks one rule. The one with a space in its last field still has 38 characters,
    // so the digit check has to refuse it and not the length check.
    const char *bad[] = {
        "{0123abcg-4567-89ef-a1b2-0c1d2e3f4a5b}", // g in a field
        "{0123abcd-4567-89ef-a1b2-0c1d2e3f4a5}",  // 37 characters
        "{0123abcd-4567-89ef-a1b2-0c1d2e3f4a5b}0", // 39 characters
        "(0123abcd-4567-89ef-a1b2-0c1d2e3f4a5b}",
        "{0123abcd-4567-89ef-a1b2-0c1d2e3f4a5b)",
        "{0123abcd-4567-89ef-a1b2-0c1d2e3f4a 5}",
        "",
    };
    for (const char *text : bad)
        EXPECT_EQ(EventSystemI::parseGUID(text, &guid), KWAV_ERR_BAD_ARGUMENT) << text;
    EXPECT_EQ(EventSystemI::parseGUID(nullptr, &guid), KWAV_ERR_BAD_ARGUMENT);
}

TEST_F(Lookups, ByGuidAndGuidTextThroughTheGuidTable)
{
    KWAV_GUID guid = {};
    ASSERT_EQ(EventSystemI::parseGUID("{0123abcd-4567-89ef-a1b2-0c1d2e3f4a5b}", &guid), KWAV_OK);
    *deep->getTemplateData()->guid = guid;
    // Lookups by GUID use a table made by the rebuild. The GUID was written after addTemplate had
    // rebuilt it, so it is rebuilt with unchanged counts to take the new value in.
    ASSERT_EQ(es->rebuildEventTable(es->mEventTableCount, es->mTotalEventCount), KWAV_OK);

    Event *h = nullptr;
    ASSERT_EQ(sys->getEventByGUID(&guid, KWAV_EVENT_MODE_TEMPLATE_ONLY, &h), KWAV_OK);
    EXPECT_EQ(resolve(h), deep);
    ASSERT_EQ(sys->getEventByGUIDString("{0123ABCD-4567-89EF-A1B2-0C1D2E3F4A5B}", 0, &h), KWAV_OK);
    EXPECT_EQ(resolve(h)->getTemplate(), deep);

    // Well formed but ending in c instead of b, so it is a miss; the next text is one digit short
    // and is refused as malformed.
    EXPECT_EQ(sys->getEventByGUIDString("{0123abcd-4567-89ef-a1b2-0c1d2e3f4a5c}", 0, &h), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(sys->getEventByGUIDString("{0123abcd-4567-89ef-a1b2-0c1d2e3f4a5}", 0, &h), KWAV_ERR_BAD_ARGUMENT);
}

// The text is valid, so the answer comes from the missing table: this init passes no flag to keep
// GUIDs.
TEST(GuidTable, WithoutKeepingGuidsTheLookupIsNotInitialised)
{
    EventTest::SystemFixture f;
    ASSERT_EQ(f.init(), KWAV_OK);
    Event *h = nullptr;
    EXPECT_EQ(f.sys->getEventByGUIDString("{0123abcd-4567-89ef-a1b2-0c1d2e3f4a5b}", 0, &h),
              KWAV_ERR_NOT_INITIALISED);
}

TEST_F(Lookups, MasterAndMusicCategoriesWithoutAskingTheTree)
{
    EventCategory *category = nullptr;
    ASSERT_EQ(sys->getCategory("MASTER", &category), KWAV_OK);
    // The two pointers have different types, so the comparison is made on plain addresses.
    EXPECT_EQ((void *)category, (void *)es->mMasterCategory);
    // Cleared so that the next check can't pass on the pointer left by the lookup by name.
    category = nullptr;
    ASSERT_EQ(sys->getCategoryByIndex(-1, &category), KWAV_OK);
    EXPECT_EQ((void *)category, (void *)es->mMasterCategory);
    ASSERT_EQ(sys->getMusicCategory(&category), KWAV_OK);
    EXPECT_EQ((void *)category, (void *)es->mMusicCategory);
    EXPECT_EQ(sys->getCategory(nullptr, &category), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getMusicCategory(nullptr), KWAV_ERR_BAD_ARGUMENT);
    int n = -1;
    ASSERT_EQ(sys->getNumCategories(&n), KWAV_OK);
    // The master category, reached by name or as index -1, is not part of this count.
    EXPECT_EQ(n, 1); // "music" under "master"
}

TEST_F(Lookups, ReverbPresetsByNameAndPosition)
{
    ReverbDef *defs[2] = {};
    const char *names[2] = { "Room", "Hall" };
    for (int i = 0; i < 2; i++)
    {
        ASSERT_EQ(ReverbDef::create(&defs[i]), KWAV_OK);
        defs[i]->setName(evStrDup(names[i], "test", 1));
        // Room gets -100 and Hall -200, so the level alone tells which preset was copied out.
        defs[i]->getProperties()->wetLevel = -100 * (i + 1);
        // Inserting before the head appends, so Room is at position 0 and Hall at 1.
        defs[i]->addBefore(&es->mReverbDefs);
    }
    KWAV_REVERB_PROPERTIES props = {};
    int index = -1;
    ASSERT_EQ(sys->getReverbPreset("HALL", &props, &index), KWAV_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(props.wetLevel, -200);
    // The index is optional, but the properties are not: a null there is refused even for a known
    // name.
    ASSERT_EQ(sys->getReverbPreset("room", &props, nullptr), KWAV_OK);
    EXPECT_EQ(props.wetLevel, -100);
    EXPECT_EQ(sys->getReverbPreset("cave", &props, &index), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getReverbPreset("room", nullptr, &index), KWAV_ERR_BAD_ARGUMENT);

    char *name = nullptr;
    ASSERT_EQ(sys->getReverbPresetByIndex(1, &props, &name), KWAV_OK);
    EXPECT_STREQ(name, "Hall");
    EXPECT_EQ(props.wetLevel, -200);
    for (int bad : { -1, 2 })
        EXPECT_EQ(sys->getReverbPresetByIndex(bad, &props, &name), KWAV_ERR_BAD_ARGUMENT);
    int n = 0;
    ASSERT_EQ(sys->getNumReverbPresets(&n), KWAV_OK);
    EXPECT_EQ(n, 2);
    // The test made these presets itself and the fixture keeps no record of them, so they are
    // released here.
    for (ReverbDef *d : defs)
        d->release();
}

// Checks that the moved flag reports a real change of position and not merely that the attributes
// were set.
TEST_F(Lookups, ListenerMovedIsSetOnlyByAChangedPosition)
{
    const KWAV_VECTOR start = { 1, 2, 3 }, forward = { 0, 0, 1 }, up = { 0, 1, 0 };
    ASSERT_EQ(sys->set3DNumListeners(2), KWAV_OK);
    int n = 0;
    ASSERT_EQ(sys->get3DNumListeners(&n), KWAV_OK);
    EXPECT_EQ(n, 2);
    // The rows depend on their order, as each one is compared with the position the listener got
    // from earlier rows. Listener 0 is given no position before the last row, so it still has its
    // initial origin and doesn't count as moved, whatever listener 1 did.
    struct
    {
        const char *what;
        int listener;
        KWAV_VECTOR position;
        // When false, null is passed instead of the position, so the 9, 9, 9 of that row must have
        // no effect.
        bool givePosition;
        bool moved;
    } steps[] = {
        { "first position", 1, start, true, true },
        { "the same position", 1, start, true, false },
        { "only z changes", 1, { 1, 2, 3.5f }, true, true },
        { "no position given", 1, { 9, 9, 9 }, false, false },
        { "the other listener still at the origin", 0, { 0, 0, 0 }, true, false },
    };
    for (const auto &step : steps)
    {
        SCOPED_TRACE(step.what);
        // Cleared before each step, so a flag found set afterwards comes from this step and not
        // from an earlier one.
        es->mSystemState &= ~(uint32_t)KWAV_SYSSTATE_LISTENER_MOVED;
        ASSERT_EQ(sys->set3DListenerAttributes(step.listener, step.givePosition ? &step.position : nullptr, nullptr,
                                               &forward, &up),
                  KWAV_OK);
        EXPECT_EQ((es->mSystemState & KWAV_SYSSTATE_LISTENER_MOVED) != 0, step.moved);
    }
    KWAV_VECTOR pos = {};
    ASSERT_EQ(sys->get3DListenerAttributes(1, &pos, nullptr, nullptr, nullptr), KWAV_OK);
    // The last position given to listener 1 is still there after the step that passed none.
    EXPECT_FLOAT_EQ(pos.z, 3.5f);
}

TEST_F(Lookups, GlobalReverbPropertiesPassThroughToTheLowLevelSystem)
{
    KWAV_REVERB_PROPERTIES set = {}, got = {};
    set.instance = 0;
    set.wetLevel = -500;
    ASSERT_EQ(sys->setReverbProperties(&set), KWAV_OK);
    ASSERT_EQ(sys->getReverbProperties(&got), KWAV_OK);
    EXPECT_EQ(got.wetLevel, -500);
    // A level other than -500, because got still holds that value and would otherwise hide a
    // getter that writes nothing.
    set.wetLevel = -700;
    ASSERT_EQ(sys->setReverbAmbientProperties(&set), KWAV_OK);
    ASSERT_EQ(sys->getReverbAmbientProperties(&got), KWAV_OK);
    EXPECT_EQ(got.wetLevel, -700);
}

TEST_F(Lookups, AQueueEntryNeedsATemplate)
{
    // A non-null marker that is not followed; it lets the null check below show that a refused
    // call clears the pointer.
    EventQueueEntry *entry = reinterpret_cast<EventQueueEntry *>(this);
    Event *h = nullptr;
    // Mode 0 makes h name an instance, which is a valid handle but not a template, so creating the
    // entry is refused as a bad argument.
    ASSERT_EQ(sys->getEventBySystemID(ev->getEventTableIndex(), 0, &h), KWAV_OK);
    EXPECT_EQ(sys->createEventQueueEntry(h, &entry), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(entry, nullptr);
    // A handle is a number carried in a pointer type. This one names no event, which has a code of
    // its own, apart from that of a handle of the wrong kind.
    EXPECT_EQ(sys->createEventQueueEntry((Event *)(uintptr_t)0x7FFFFFFF, &entry), KWAV_ERR_BAD_HANDLE);
    EXPECT_EQ(sys->createEventQueueEntry(h, nullptr), KWAV_ERR_BAD_ARGUMENT);
}

} // namespace
