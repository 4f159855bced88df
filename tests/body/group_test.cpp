// Event groups read from project files: the tree, paths, indices, user
// properties, the template record with every gate, categories of events,
// bad records, and the group's state and bank lists.
#include "body_fixture.h"

#include "project/kwav_eventcategoryi.h"
#include "event/kwav_eventi.h"
#include "project/kwav_userproperty.h"

#include <algorithm>
#include <string.h>

using namespace KWAV;
using namespace KweTest;
using BodyTest::testBody;

namespace
{

// Each template built here names the category "weapons", so a project that uses it must define
// that category, or the load fails on an unknown path. The index is the place of the name in the
// project's string table and has to match the order in which tree() fills that table.
EventTemplateDesc templateNamed(const std::string &name, uint32_t index = 0)
{
    EventTemplateDesc t(name);
    t.nameIndex = index;
    t.body = testBody(3);
    t.categories = {"weapons"};
    return t;
}

// weapons category; groups: top (props) > sub > deep, with events.
ProjectDesc tree(ProjectDesc p)
{
    // The category has to be in the project because the templates refer to it by path; without it
    // none of these projects would load.
    p.master.children.push_back(CategoryDesc("weapons"));
    uint32_t v = p.version;
    // Below 0x410000 the records carry their names themselves. From there on they hold indices
    // into the string table, so "shot" must stay at 1, "reload" at 2 and "a/b" at 3 to agree with
    // the templateNamed calls below.
    bool names = v < 0x410000;
    if (!names)
        p.strings = {"", "shot", "reload", "a/b"};
    GroupDesc top("top");
    // The order counts: the test reads "gain" as property 1 and expects 3 to be the first index
    // out of range.
    top.properties = {UserPropertyDesc::integer("Count", -3), UserPropertyDesc::real("gain", 0.5f),
                      UserPropertyDesc::string("label", "loud")};
    GroupDesc sub("sub");
    GroupDesc deep("deep");
    deep.events.push_back(encodeTemplate(templateNamed("shot", 1), v));
    sub.subgroups.push_back(deep);
    sub.events.push_back(encodeTemplate(templateNamed("reload", 2), v));
    top.subgroups.push_back(sub);
    // The second child of top, so it answers to index 1. It holds no events and no subgroups.
    top.subgroups.push_back(GroupDesc("empty"));
    GroupDesc flat("flat");
    // The slash belongs to the event's name. It can be found only because flat has no subgroups,
    // so a lookup there does not split the path.
    flat.events.push_back(encodeTemplate(templateNamed("a/b", 3), v));
    p.groups = {top, flat};
    return p;
}

} // namespace

class Groups : public BodyTest::BodyFixture
{
};

// Runs the same checks on one tree in both file layouts, so a difference between the two readers
// shows up as a failure in one pass only. The trace prints the version in decimal.
TEST_F(Groups, TreePathsIndicesAndPropertiesInBothLayouts)
{
    for (ProjectDesc p : {tree(legacy(0x400000)), tree(riff(0x450000))})
    {
        SCOPED_TRACE(p.version);
        EventProjectI *project = loadProject(p);
        ASSERT_NE(nullptr, project);
        // The file says "top"; asking for "TOP" checks that group paths ignore case.
        EventGroupI *top = group(project, "TOP");
        ASSERT_NE(nullptr, top);
        // The count takes in nested groups too: top, sub, deep, empty and flat make 5.
        EXPECT_EQ(5u, project->mGroupCount);
        EventGroupI *deep = group(project, "top/sub/deep");
        ASSERT_NE(nullptr, deep);
        EXPECT_EQ(top, group(project, "top/sub")->getParentGroup());
        EXPECT_STREQ("deep", deep->getName());

        // Starts as null and is looked at again after three failed lookups, which shows that none
        // of them handed out a group.
        EventGroup *out = nullptr;
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, top->getGroup("nothing", false, &out));
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, deep->getGroup("x", false, &out)); // no subgroups
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, top->getGroupByIndex(-1, false, &out));
        EXPECT_EQ(nullptr, out);
        // top has two children, sub at 0 and empty at 1, so 2 is the first index past the end.
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, top->getGroupByIndex(2, false, &out));
        ASSERT_EQ(KWAV_OK, top->getGroupByIndex(1, false, &out));
        int index = -1;
        char *name = nullptr;
        out->getInfo(&index, &name);
        EXPECT_EQ(1, index);
        EXPECT_STREQ("empty", name);

        // Events by path below a group, case ignored; 89 when nothing matches.
        EventI *t = nullptr;
        EventGroupI *owner = nullptr;
        // The path is relative to top. The owner comes back as the group that holds the event,
        // here deep, and not the group where the search began.
        ASSERT_EQ(KWAV_OK, top->findEvent("SUB/deep/Shot", &t, &owner));
        EXPECT_STREQ("shot", t->getName());
        EXPECT_EQ(deep, owner);
        // A missing group inside an event path gives "no such item", while the same kind of miss
        // in getGroup above gives "bad argument". Callers can tell the two apart, so keep both
        // codes.
        EXPECT_EQ(KWAV_ERR_NO_SUCH_ITEM, top->findEvent("sub/x/shot", &t, &owner));
        // In a group without subgroups the slash is part of the name.
        EXPECT_EQ(KWAV_OK, group(project, "flat")->findEvent("a/b", &t, nullptr));
        Event *handle = nullptr;
        // The public call hands out an Event handle, which must go through validateEvent before
        // its internal object can be read.
        ASSERT_EQ(KWAV_OK, project->getEvent("top/sub/deep/shot", KWAV_EVENT_MODE_TEMPLATE_ONLY, &handle));
        EventI *resolved = nullptr;
        ASSERT_EQ(KWAV_OK, EventSystemI::validateEvent(handle, &resolved));
        EXPECT_STREQ("shot", resolved->getName());
        int count = 0;
        deep->getNumEvents(&count);
        EXPECT_EQ(1, count);

        // User properties: ints and floats as four bytes, strings as pointers.
        int32_t asInt = 0;
        float asFloat = 0;
        char *text = nullptr;
        // Written as "Count" in the file, so this lookup also covers case. The value is negative
        // to show that the sign survives the read.
        EXPECT_EQ(KWAV_OK, top->getProperty("count", &asInt));
        EXPECT_EQ(-3, asInt);
        EXPECT_EQ(KWAV_OK, top->getPropertyByIndex(1, &asFloat));
        EXPECT_EQ(0.5f, asFloat);
        EXPECT_EQ(KWAV_OK, top->getProperty("LABEL", &text));
        EXPECT_STREQ("loud", text);
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, top->getProperty("none", &text));
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, top->getPropertyByIndex(-1, &text));
        EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, top->getPropertyByIndex(3, &text));
        top->getNumProperties(&count);
        EXPECT_EQ(3, count);

        // Every template went into its category.
        EventCategoryI *weapons = EventCategoryI::fromNode(fixture.es->mMasterCategory->findChild("weapons"));
        // t was last set by the lookup in flat, so this looks at the "a/b" template and not at
        // "shot".
        EXPECT_EQ(weapons, t->getEventCategoryI());
        EXPECT_EQ(3, bodies.collects > 0 ? 3 : 0);
        // The category is read after the project is gone, so it has to outlive the project. A
        // count of 0 then shows that the templates took themselves off its list; one left behind
        // would be a dangling entry.
        ASSERT_EQ(KWAV_OK, project->release());
        int events = 0;
        weapons->getNumEvents(&events);
        EXPECT_EQ(0, events) << "released templates left their category";
    }
}

// Each row writes one template in one file version and checks what the loader makes of it. Rows
// often come in pairs, one version on either side of the point where a field appears or changes
// its meaning.
TEST_F(Groups, TemplateFieldsAtTheirGates)
{
    struct Check
    {
        uint32_t version;
        EventTemplateDesc desc;
        // A plain function pointer, so the lambdas in the table cannot capture; whatever they
        // compare with has to be a constant or a global.
        void (*verify)(EventI *);
    };
    // Starts from a template with a valid body and lets the row change only the fields it is
    // about. Rows that name no category end up in the master category or, with the music flag, in
    // the music category.
    auto make = [](auto tweak) {
        EventTemplateDesc t("e");
        t.body = testBody();
        tweak(t);
        return t;
    };
    // The first two rows give the same 0.25 to two versions: at 0x200000 it is turned round to 1 -
    // 0.25 = 0.75, at 0x210000 it is kept. The next two do the same for behaviour 5, which means
    // "steal oldest" at 0x220000 and "just fail if quietest" at 0x230000. The mask limits the
    // comparison to the behaviour bits, so other flags of the template do not disturb it.
    std::vector<Check> checks = {
        {0x200000, make([](EventTemplateDesc &t) { t.volumeRandomization = 0.25f; }),
         [](EventI *e) { EXPECT_FLOAT_EQ(0.75f, e->mVolumeRandomization); }},
        {0x210000, make([](EventTemplateDesc &t) { t.volumeRandomization = 0.25f; }),
         [](EventI *e) { EXPECT_FLOAT_EQ(0.25f, e->mVolumeRandomization); }},
        {0x220000, make([](EventTemplateDesc &t) { t.behaviour = 5; }),
         [](EventI *e) { EXPECT_EQ((uint32_t)KWAV_EVENTFLAG_STEAL_OLDEST, e->getFlags() & 0x800F00u); }},
        {0x230000, make([](EventTemplateDesc &t) { t.behaviour = 5; }),
         [](EventI *e) { EXPECT_EQ((uint32_t)KWAV_EVENTFLAG_JUST_FAIL_IF_QUIETEST, e->getFlags() & 0x800F00u); }},
        {0x230000, make([](EventTemplateDesc &t) { t.behaviour = 3; t.maxPlaybacks = 0; }),
         [](EventI *e) {
             EXPECT_EQ((uint32_t)KWAV_EVENTFLAG_STEAL_QUIETEST, e->getFlags() & 0x800F00u);
             // A playback limit of 0 in the file is raised to 1, so the template still has an
             // instance to play.
             EXPECT_EQ(1u, e->getNumInstances());
         }},
        {0x2fffff, make([](EventTemplateDesc &t) { t.maxPlaybacks = 200; t.doppler = 7.5f; t.positionRandomMax = 9; }),
         [](EventI *e) {
             // Values above the range are pulled back instead of failing the load: 200 playbacks
             // become 127 and a doppler scale of 7.5 becomes 5.
             EXPECT_EQ(127u, e->getNumInstances());
             EXPECT_EQ(5.0f, e->shape().dopplerScale);
             EXPECT_EQ(9u, e->shape().positionRandomizationMax);
             EXPECT_EQ(0u, e->shape().positionRandomizationMin);
         }},
        {0x400000, make([](EventTemplateDesc &t) { t.doppler = -1.0f; t.stealPriority = 7; t.priority = 3; }),
         [](EventI *e) {
             // The lower end of the same clamp: -1 becomes 0, so with the row above the doppler
             // scale stays within 0 to 5.
             EXPECT_EQ(0.0f, e->shape().dopplerScale);
             // Two different numbers, 7 and 3, so that a reader which swaps the two priorities is
             // caught.
             EXPECT_EQ(7, e->getStealPriority());
             EXPECT_EQ(3, e->getPriority());
         }},
        {0x8ffff, make([](EventTemplateDesc &t) { t.coneInside = 10; }),
         [](EventI *e) {
             // A file this old does not deliver the cone angle, so the 10 in the description has
             // no effect and the template gets the full 360 degrees. The speaker levels come from
             // defaults as well.
             EXPECT_EQ(360.0f, e->shape().coneInsideAngle);
             EXPECT_EQ(1.0f, e->shape().speakerLevels[0]);
             EXPECT_EQ(0.0f, e->shape().speakerLevels[2]);
         }},
        {0xaffff, make([](EventTemplateDesc &t) { t.mode = 8; t.speakerLevels[3] = 0.5f; t.priority = 9; }),
         [](EventI *e) {
             EXPECT_TRUE(e->getFlags() & KWAV_EVENTFLAG_STEAL_OLDEST);
             EXPECT_TRUE(e->getFlags() & KWAV_EVENTFLAG_SPEAKERLEVELS_CUSTOM);
             // Read together with the next row: a priority of 9 arrives at 0xaffff, but at 0x9ffff
             // the same 9 is not taken and the template gets 128.
             EXPECT_EQ(9, e->getPriority());
             EXPECT_EQ(1.0f, e->shape().dopplerScale);
         }},
        {0x9ffff, make([](EventTemplateDesc &t) { t.priority = 9; }),
         [](EventI *e) { EXPECT_EQ(128, e->getPriority()); }},
        {0xeffff, make([](EventTemplateDesc &t) { t.musicFlag = 1; t.categories = {}; }),
         [](EventI *e) { EXPECT_EQ(gEventSystem->mMusicCategory, e->getEventCategoryI()); }},
        {0xf0000, make([](EventTemplateDesc &t) { t.flags = 0x40000000u; }),
         [](EventI *e) { EXPECT_TRUE(e->getFlags() & 0x40000000u); }},
    };
    int n = 0;
    for (Check &c : checks)
    {
        // n is printed before it is raised two lines below, so the trace and the project name
        // carry the same number. The fifth row shows as "4 @2293760", which is 0x230000, and loads
        // project "p4".
        SCOPED_TRACE(std::to_string(n) + " @" + std::to_string(c.version));
        ProjectDesc p = legacy(c.version);
        p.name = "p" + std::to_string(n++);
        GroupDesc g("g");
        g.events.push_back(encodeTemplate(c.desc, c.version));
        p.groups = {g};
        EventProjectI *project = loadProject(p);
        ASSERT_NE(nullptr, project);
        EventI *e = event(project, "g", "e");
        ASSERT_NE(nullptr, e);
        // Has to run before the release below, because the template goes away with its project.
        c.verify(e);
        ASSERT_EQ(KWAV_OK, project->release());
    }
    // The chunked layout from 0x450000 has the distance filter; 0x440000
    // does not, and carries the position minimum.
    for (uint32_t v : {0x440000u, 0x450000u})
    {
        ProjectDesc p = riff(v);
        p.name = "r" + std::to_string(v);
        // The table holds a single string, so index 0 is the only valid name index for the event.
        p.strings = {"e"};
        EventTemplateDesc t("e");
        t.nameIndex = 0;
        t.body = testBody();
        // Set for both versions on purpose. Only the 0x450000 file carries it, so the 0x440000
        // pass has to end with the filter off.
        t.distanceFilter = 1;
        t.distanceFilterCentre = 900.0f;
        t.positionRandomMin = 4;
        t.definitionFlags = 0x10;
        GroupDesc g("g");
        g.events.push_back(encodeTemplate(t, v));
        p.groups = {g};
        EventProjectI *project = loadProject(p);
        ASSERT_NE(nullptr, project);
        EventI *e = event(project, "g", "e");
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(v >= 0x450000 ? 1 : 0, e->shape().distanceFilter);
        // Checked in both passes: fields close to the filter must still be read from the right
        // place whether or not the filter is in the file.
        EXPECT_EQ(4u, e->shape().positionRandomizationMin);
        EXPECT_EQ(0x10, e->getDefinitionFlags());
        ASSERT_EQ(KWAV_OK, project->release());
    }
}

// First the two cases that load with a message in the log, several categories and none at all;
// then two category paths that fail the load.
TEST_F(Groups, CategoriesOfTemplates)
{
    ProjectDesc p = legacy(0x400000);
    p.master.children.push_back(CategoryDesc("a"));
    p.master.children.push_back(CategoryDesc("b"));
    EventTemplateDesc two("two");
    two.body = testBody();
    // An event can be in one category only. The first path wins, so "a" is kept and "b" is dropped
    // with a log line.
    two.categories = {"a", "b"};
    EventTemplateDesc none("none");
    none.body = testBody();
    GroupDesc g("g");
    g.events = {encodeTemplate(two, 0x400000), encodeTemplate(none, 0x400000)};
    p.groups = {g};
    // Must exist before the load, since the messages are written while the templates are read.
    EventTest::LogCapture log;
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    EXPECT_STREQ("a", event(project, "g", "two")->getEventCategoryI()->getName());
    EXPECT_TRUE(log.contains("Event will only belong to 'a' category"));
    EXPECT_EQ(fixture.es->mMasterCategory, event(project, "g", "none")->getEventCategoryI());
    EXPECT_TRUE(log.contains("Warning: Event .../g/none has no category and has been placed in the master category."));
    ASSERT_EQ(KWAV_OK, project->release());

    struct Case
    {
        const char *what;
        std::string path;
        KWAV_RESULT result;
    };
    // 4095 characters and the closing NUL make 4096 bytes. Neither path exists in the project, so
    // the different results show that the length is refused before the path is looked up.
    Case cases[] = {{"unknown path", "zzz", KWAV_ERR_NO_SUCH_ITEM},
                    {"path of 4096 bytes", std::string(4095, 'x'), KWAV_ERR_BAD_DATA}};
    for (Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        EventTemplateDesc t("t");
        t.body = testBody();
        t.categories = {c.path};
        // A fresh project without the categories "a" and "b", so nothing from the first half can
        // match.
        ProjectDesc bad = legacy(0x400000);
        GroupDesc bg("g");
        bg.events = {encodeTemplate(t, 0x400000)};
        bad.groups = {bg};
        long before = EventTest::bytesInUse();
        // Preset to success, so a failed load that does not write its result is caught by the
        // comparison below.
        KWAV_RESULT result = KWAV_OK;
        EXPECT_EQ(nullptr, loadProject(bad, &result));
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(before, EventTest::bytesInUse()) << "the failed load left memory behind";
    }
}

// Four kinds of damage, namely excess depth, a failing body, an open name and a false count, must
// give the same result code, leave no project behind and return the memory taken so far.
TEST_F(Groups, BadGroupRecordsAnswerBadDataAndReleaseCleanly)
{
    // Returns the file's bytes instead of loading them, so that the last two cases can be damaged
    // by hand first.
    auto withGroups = [this](std::vector<GroupDesc> groups) {
        ProjectDesc p = legacy(0x400000);
        p.groups = groups;
        return writeProject(p);
    };
    GroupDesc deep("leaf");
    // Wraps the leaf 70 times from the inside out, which gives a chain of 71 groups. The loader
    // must refuse such depth rather than follow it down.
    for (int i = 0; i < 70; i++)
    {
        GroupDesc up("n");
        up.subgroups.push_back(deep);
        deep = up;
    }
    EventTemplateDesc failing("f");
    // This argument makes the test body report a failure when it is read, after the template's own
    // fields have been accepted.
    failing.body = testBody(0xFFFFFFFFu);
    GroupDesc withFailing("g");
    withFailing.events = {encodeTemplate(failing, 0x400000)};
    GroupDesc withGood("g");
    EventTemplateDesc good("ok");
    good.body = testBody(2);
    // The good template comes first, so when the second one fails there is already a finished
    // template in the group that has to be released too.
    withGood.events = {encodeTemplate(good, 0x400000), encodeTemplate(failing, 0x400000)};

    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {{"nested too deep", withGroups({deep})},
                               {"failing event body", withGroups({withFailing})},
                               {"failing second event", withGroups({withGood})}};
    // Hand-made: a group count past the bytes, a name without its NUL.
    std::vector<uint8_t> one = withGroups({GroupDesc("g")});
    // Both start as copies of a file that is valid, and each gets one kind of damage, so the
    // result can be put down to that damage.
    std::vector<uint8_t> hugeCount = one, noNul = one;
    // The group record is the name "g\0" after its length 2: find it.
    for (size_t i = 0; i + 6 < one.size(); i++)
    {
        // Matches the length 2 in its low bytes, the letter g and the NUL. The length counts the
        // NUL, and the record's counters start right behind it at i + 6.
        if (one[i] == 2 && one[i + 1] == 0 && one[i + 4] == 'g' && one[i + 5] == 0)
        {
            // The length still says 2, so the name is read as "gx" with no end inside its bytes.
            noNul[i + 5] = 'x';
            // Skips the 4 bytes of the property count and sets the lowest and highest byte of the
            // subgroup count. With zeros between them, 0 becomes 0x7F0000FF: still positive as a
            // signed number, but far more groups than the file can hold.
            hugeCount[i + 6 + 4] = 0xFF; // subgroup count, after the property count
            hugeCount[i + 6 + 7] = 0x7F;
            break;
        }
    }
    cases.push_back({"name without NUL", noNul});
    cases.push_back({"subgroup count past the end", hugeCount});
    for (Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        long before = EventTest::bytesInUse();
        EXPECT_EQ(KWAV_ERR_BAD_DATA, load(c.bytes));
        EXPECT_EQ(0u, numProjects());
        EXPECT_EQ(before, EventTest::bytesInUse());
    }
}

// An index past the string table is answered with "bad argument", not with the "bad data" of
// damaged records. It is tried on a group's name and then on an event's name.
TEST_F(Groups, StringIndicesOutOfRangeFailTheLoad)
{
    ProjectDesc p = riff(0x450000);
    p.strings = {"a", "b"};
    GroupDesc g("g");
    g.nameIndex = 2; // the writer adds no string: the table holds 2
    p.groups = {g};
    long before = EventTest::bytesInUse();
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, load(p));
    EXPECT_EQ(before, EventTest::bytesInUse());
    EventTemplateDesc t("t");
    t.nameIndex = 77;
    t.body = testBody();
    GroupDesc ok("g");
    // A valid index this time, so the loader gets past the group's name and reaches the event
    // whose index 77 is out of range.
    ok.nameIndex = 0;
    ok.events = {encodeTemplate(t, 0x450000)};
    p.groups = {ok};
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, load(p));
    // Compared with the figure taken before the first load, so it covers what either failed load
    // might have left.
    EXPECT_EQ(before, EventTest::bytesInUse());
}

// A group's pending count includes the counts of the groups below it. Each change therefore has to
// reach all ancestors, or top would report "loading" with nothing left to load.
TEST_F(Groups, PendingLoadCountsStayTheSumsOfTheirSubtrees)
{
    ProjectDesc p = tree(legacy(0x400000));
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    EventGroupI *top = group(project, "top"), *sub = group(project, "top/sub"), *deep = group(project, "top/sub/deep");
    unsigned int state = 0;
    ASSERT_EQ(KWAV_OK, top->getState(&state));
    EXPECT_EQ((unsigned)KWAV_EVENT_STATE_DATA_READY, state);
    deep->addPendingLoads(1); // a queued load below
    EXPECT_EQ(1, top->getPendingLoads());
    top->getState(&state);
    EXPECT_EQ((unsigned)KWAV_EVENT_STATE_DATA_LOADING, state);
    // The counts are now deep 1, sub 3 and top 3, where sub's 3 already contains deep's 1.
    sub->addPendingLoads(2); // and a stale residue of the middle group's own
    EXPECT_EQ(3, top->getPendingLoads());
    // Freeing sub clears it and deep, and top has to drop by sub's 3. Taking off deep's 1 as well
    // would count it twice; taking off only sub's own 2 would leave 1 behind.
    ASSERT_EQ(KWAV_OK, sub->freeEventData(nullptr, true));
    EXPECT_EQ(0, sub->getPendingLoads());
    EXPECT_EQ(0, deep->getPendingLoads());
    EXPECT_EQ(0, top->getPendingLoads()) << "the ancestor kept the subtree's old count";
    // Comes after the counts were cleared. Without the floor at 0 the -1 would stay and hide the
    // next real load, since -1 + 1 is 0.
    deep->addPendingLoads(-1); // a late completion never drives a count below 0
    EXPECT_EQ(0, top->getPendingLoads());
    top->getState(&state);
    EXPECT_EQ((unsigned)KWAV_EVENT_STATE_DATA_READY, state);
    EventGroupI *empty = group(project, "top/empty");
    // An error in a child shows in its ancestor: getState on top returns the child's error code
    // and also sets the state to "load failed".
    empty->setLoadResult(KWAV_ERR_NOT_FOUND);
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, top->getState(&state));
    EXPECT_EQ((unsigned)KWAV_EVENT_STATE_LOAD_FAILED, state);
    // The group has no events, so the load has nothing to fetch and succeeds at once.
    ASSERT_EQ(KWAV_OK, empty->loadEventData(KWAV_EVENT_RESOURCE_SAMPLES, 0)); // clears the error
    EXPECT_EQ(KWAV_OK, top->getState(&state));
    ASSERT_EQ(KWAV_OK, project->release());
}

TEST_F(Groups, RuntimeFlagsFromAFileAreIgnored)
{
    // A file that sets the bits of a running or releasing event still gives
    // a template that plays nothing and releases completely.
    ProjectDesc p = legacy(0x400000);
    EventTemplateDesc t("t");
    t.body = testBody();
    // All 32 bits are set, which mixes the design flags with those that only a running event
    // should have.
    t.flags = 0xFFFFFFFFu;
    GroupDesc g("g");
    g.events = {encodeTemplate(t, 0x400000)};
    p.groups = {g};
    long before = EventTest::bytesInUse();
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    EventI *e = event(project, "g", "t");
    // The loader has to strip these bits. A template that looked as if it were playing or inside a
    // callback could be passed over or held back on release, which the memory check at the end
    // would show.
    EXPECT_FALSE(e->getFlags() & (KWAV_EVENTFLAG_PLAYING | KWAV_EVENTFLAG_RELEASING | KWAV_EVENTFLAG_INCALLBACK));
    EXPECT_TRUE(e->getFlags() & KWAV_EVENTFLAG_STEAL_NEWEST); // design bits stay
    ASSERT_EQ(KWAV_OK, project->release());
    EXPECT_EQ(before, EventTest::bytesInUse());
}

TEST_F(Groups, InitFlagsAndLoadInfoShapeTheTemplates)
{
    // Names dropped, GUIDs kept.
    reinit(KWAV_INIT_DONTKEEPNAMES | KWAV_INIT_KEEPGUIDS);
    ProjectDesc p = legacy(0x3a0000);
    EventTemplateDesc simple("s");
    simple.definitionFlags = 0x10;
    // Four distinct words, so that any swap shows. The first is Data1. The second is split with
    // its low half first: 0x55556666 gives Data2 = 0x6666 and Data3 = 0x5555. The third fills
    // Data4 from its lowest byte, so Data4[0] is 1.
    simple.guid[0] = 0x11223344;
    simple.guid[1] = 0x55556666;
    simple.guid[2] = 0x04030201;
    simple.guid[3] = 0x08070605;
    simple.body = testBody();
    GroupDesc g("g");
    g.events = {encodeTemplate(simple, 0x3a0000)};
    p.groups = {g};
    std::vector<uint8_t> bytes = writeProject(p);
    KWAV_EVENT_LOADINFO info = memoryInfo(bytes);
    // A record of 28 bytes carries no instance pool size: no pooled events.
    info.size = 28;
    // Lies beyond the 28 bytes the caller declares, so the loader must not look at it. It is not
    // 0, so a loader that did would behave differently.
    info.instancepoolsize = 4;
    EventProject *loaded = nullptr;
    ASSERT_EQ(KWAV_OK, fixture.sys->load((const char *)bytes.data(), &info, &loaded));
    EventProjectI *pr = project(loaded);
    // With the names dropped a lookup by path cannot work, so the group and its event are taken as
    // the first nodes of their lists.
    EventGroupI *group = EventGroupI::fromNode(pr->getGroupHead()->getNext());
    EXPECT_EQ(nullptr, group->getName());
    EventI *e = static_cast<EventI *>(group->getEventHead()->getNext());
    EXPECT_EQ(nullptr, e->getName());
    ASSERT_NE(nullptr, e->getGUID());
    EXPECT_EQ(0x11223344u, e->getGUID()->Data1);
    EXPECT_EQ(0x6666, e->getGUID()->Data2);
    EXPECT_EQ(0x5555, e->getGUID()->Data3);
    EXPECT_EQ(1, e->getGUID()->Data4[0]);
    EXPECT_EQ(0x10, e->getDefinitionFlags());
    // Without an instance pool the template must have instances of its own.
    EXPECT_NE(nullptr, e->getInstances());
    ASSERT_EQ(KWAV_OK, loaded->release());
}

// A file that ends inside a template's fixed fields (which one read takes
// as a run of words) fails the load at every cut and keeps nothing.
TEST_F(Groups, AFileCutInsideATemplatesFixedFieldsIsRefusedAtEveryCut)
{
    // Two layouts of the fixed fields: files from 0x340000 on carry definition flags and the older
    // ones do not.
    for (uint32_t v : {0x8ffffu, 0x340000u})
    {
        SCOPED_TRACE(std::to_string(v));
        ProjectDesc p = legacy(v);
        GroupDesc g("g");
        // A long name that occurs once in the file, so that the search below cannot stop at a
        // wrong place.
        EventTemplateDesc t("the_one_event");
        t.body = testBody();
        TemplateDesc encoded = encodeTemplate(t, v);
        std::vector<uint8_t> record = encoded.encoded;
        ASSERT_FALSE(record.empty());
        g.events.push_back(encoded);
        p.groups = {g};
        std::vector<uint8_t> bytes = writeProject(p);
        // Finds the template by its own encoded bytes, so the test needs no knowledge of what the
        // writer puts in front of it.
        auto at = std::search(bytes.begin(), bytes.end(), record.begin(), record.end());
        ASSERT_NE(at, bytes.end());
        size_t start = (size_t)(at - bytes.begin());
        // The name ("the_one_event") is the last thing before the fields.
        const char *name = "the_one_event";
        auto named = std::search(at, at + (long)record.size(), name, name + strlen(name));
        ASSERT_NE(named, at + (long)record.size());
        // Steps over the name and its NUL to the first byte of the fixed fields.
        size_t fields = (size_t)(named - bytes.begin()) + strlen(name) + 1;
        int cuts = 0;
        // cut is the length of the shortened file, so the first pass ends right behind the name.
        // The loop stops at the end of the record or after 160 bytes, whichever comes first.
        for (size_t cut = fields; cut < start + record.size() && cut < fields + 160; cut++, cuts++)
        {
            std::vector<uint8_t> shortFile(bytes.begin(), bytes.begin() + (long)cut);
            EventProject *loaded = nullptr;
            // Asks only that the load fails, as the error may depend on where the cut falls.
            EXPECT_NE(KWAV_OK, load(shortFile, &loaded)) << "cut at " << cut;
            EXPECT_EQ(0u, numProjects());
        }
        EXPECT_GT(cuts, 28) << "the cuts reach past the fields";
        // The uncut file must load; otherwise the refusals above could have some cause other than
        // the cut.
        ASSERT_EQ(KWAV_OK, load(bytes));
        EXPECT_EQ(1u, numProjects());
        // Empties the system so that the next version again starts with no projects.
        ASSERT_EQ(KWAV_OK, fixture.sys->unload());
    }
}
