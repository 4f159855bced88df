// Lookups over projects loaded from written project files: projects, the
// group tree below them, reverb presets, and the codes of misses, as a host
// sees them after load.
#include "event_test_support.h"
#include "project/kwav_eventgroupi.h"
#include "system/kwav_eventsystemi.h"
#include "kwe_writer.h"

#include <gtest/gtest.h>

using namespace KWAV;

namespace
{

// Builds the tree bottom up because push_back copies: a subgroup added to cars after cars has gone
// into vehicles would be missing from the project. The result has two top-level groups, Vehicles
// (Cars with Engines below it, then Boats) and Ambience, and no events.
KweTest::ProjectDesc levelProject(const std::string &name, const std::string &preset)
{
    KweTest::ProjectDesc p;
    p.name = name;
    KweTest::GroupDesc vehicles("Vehicles");
    KweTest::GroupDesc cars("Cars");
    cars.subgroups.push_back(KweTest::GroupDesc("Engines"));
    vehicles.subgroups.push_back(cars);
    vehicles.subgroups.push_back(KweTest::GroupDesc("Boats"));
    p.groups.push_back(vehicles);
    p.groups.push_back(KweTest::GroupDesc("Ambience"));
    KweTest::ReverbDesc reverb(preset);
    // The value that the preset test reads back as the instance property, -1000.
    reverb.setInt(0, -1000);
    p.reverbs.push_back(reverb);
    return p;
}

// Loads two projects with the same group tree, so a lookup that ignored the project part of a path
// would show up. Only the project and preset names differ.
class Loaded : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(f.init(), KWAV_OK);
        sys = f.sys;
        for (auto &desc : { levelProject("Level1", "Cave"), levelProject("Level2", "Hangar") })
        {
            // The bytes live for one pass of the loop, so every test runs on projects whose source
            // buffer is already gone.
            std::vector<uint8_t> bytes = KweTest::writeProject(desc);
            KWAV_EVENT_LOADINFO info = {};
            info.size = sizeof(info);
            // The first argument of load is the data itself here, not a file name, and binary data
            // has no terminator, so its length has to be given.
            info.memorylength = (unsigned int)bytes.size();
            ASSERT_EQ(sys->load((const char *)bytes.data(), &info, nullptr), KWAV_OK);
        }
    }
    EventTest::SystemFixture f;
    EventSystem *sys = nullptr;
};

TEST_F(Loaded, ProjectsAndGroupsAreFoundThroughTheSystem)
{
    int n = 0;
    ASSERT_EQ(sys->getNumProjects(&n), KWAV_OK);
    EXPECT_EQ(n, 2);
    EventProject *byName = nullptr, *byIndex = nullptr;
    // Load order gives the position: Level1 is 0 and Level2 is 1, so the name in other case and
    // index 1 must meet at one project.
    ASSERT_EQ(sys->getProject("level2", &byName), KWAV_OK);
    ASSERT_EQ(sys->getProjectByIndex(1, &byIndex), KWAV_OK);
    EXPECT_EQ(byName, byIndex);

    EventGroup *group = nullptr;
    ASSERT_EQ(sys->getGroup("LEVEL1/vehicles/cars/ENGINES", false, &group), KWAV_OK);
    char *name = nullptr;
    int index = -1;
    ASSERT_EQ(group->getInfo(&index, &name), KWAV_OK);
    // The name comes back as the project spells it, not as the path did.
    EXPECT_STREQ(name, "Engines");
    EventProject *parent = nullptr;
    ASSERT_EQ(group->getParentProject(&parent), KWAV_OK);
    EventProject *level1 = nullptr;
    ASSERT_EQ(sys->getProject("Level1", &level1), KWAV_OK);
    EXPECT_EQ(parent, level1);

    // The same tree in the other project is another group.
    EventGroup *other = nullptr;
    ASSERT_EQ(sys->getGroup("Level2/Vehicles/Cars/Engines", false, &other), KWAV_OK);
    EXPECT_NE(other, group);

    // The code depends on where the path breaks: an unknown project and an unknown group below the
    // top level are bad arguments, while an unknown top-level group is no such item.
    EXPECT_EQ(sys->getGroup("Level3/Vehicles", false, &group), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(sys->getGroup("Level1/Planes", false, &group), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(sys->getGroup("Level1/Vehicles/Planes", false, &group), KWAV_ERR_BAD_ARGUMENT);
    Event *event = nullptr;
    EXPECT_EQ(sys->getEvent("Level3/Vehicles/Cars/Horn", 0, &event), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(sys->getEvent("Level1/Vehicles/Cars/Horn", 0, &event), KWAV_ERR_NO_SUCH_ITEM);
    // Ambience exists, but as a group; the last part of an event path is looked up as an event,
    // with no group before it here.
    EXPECT_EQ(sys->getEvent("Level1/Ambience", 0, &event), KWAV_ERR_NO_SUCH_ITEM);
    EXPECT_EQ(sys->getNumEvents(&n), KWAV_OK);
    // n still held 2 from the project count, so the 0 was written by this call.
    EXPECT_EQ(n, 0);
}

TEST_F(Loaded, BrowsingByPositionReachesEveryGroup)
{
    // Walks project, top-level groups and subgroups by index, collecting
    // the names in tree order.
    std::vector<std::string> seen;
    int projects = 0;
    ASSERT_EQ(sys->getNumProjects(&projects), KWAV_OK);
    for (int p = 0; p < projects; p++)
    {
        EventProject *project = nullptr;
        ASSERT_EQ(sys->getProjectByIndex(p, &project), KWAV_OK);
        int groups = 0;
        ASSERT_EQ(project->getNumGroups(&groups), KWAV_OK);
        std::vector<EventGroup *> pending;
        // Pushed last to first, since the stack pops from its end. Vehicles is popped first and
        // pushes Boats, then Cars; Cars is popped next and pushes Engines, so Engines comes before
        // Boats and Ambience comes last.
        for (int g = groups - 1; g >= 0; g--)
        {
            EventGroup *group = nullptr;
            ASSERT_EQ(project->getGroupByIndex(g, false, &group), KWAV_OK);
            pending.push_back(group);
        }
        while (!pending.empty())
        {
            EventGroup *group = pending.back();
            pending.pop_back();
            char *name = nullptr;
            ASSERT_EQ(group->getInfo(nullptr, &name), KWAV_OK);
            seen.push_back(name);
            int subgroups = 0;
            ASSERT_EQ(group->getNumGroups(&subgroups), KWAV_OK);
            for (int g = subgroups - 1; g >= 0; g--)
            {
                EventGroup *sub = nullptr;
                ASSERT_EQ(group->getGroupByIndex(g, false, &sub), KWAV_OK);
                pending.push_back(sub);
            }
        }
    }
    const std::vector<std::string> expected = { "Vehicles", "Cars", "Engines", "Boats", "Ambience",
                                                "Vehicles", "Cars", "Engines", "Boats", "Ambience" };
    EXPECT_EQ(seen, expected);
    EventCategory *category = nullptr;
    // Index -1 is a valid position beside the counted ones from 0 up.
    EXPECT_EQ(sys->getCategoryByIndex(-1, &category), KWAV_OK);
    int categories = 0;
    ASSERT_EQ(sys->getNumCategories(&categories), KWAV_OK);
    for (int c = 0; c < categories; c++)
        EXPECT_EQ(sys->getCategoryByIndex(c, &category), KWAV_OK);
    EXPECT_EQ(sys->getCategoryByIndex(categories, &category), KWAV_ERR_NO_SUCH_ITEM);
    // category held the result of an earlier successful call, so null shows that a miss clears it.
    EXPECT_EQ(category, nullptr);
}

TEST_F(Loaded, PresetsOfEveryProjectAnswerByNameAndPosition)
{
    int n = 0;
    ASSERT_EQ(sys->getNumReverbPresets(&n), KWAV_OK);
    EXPECT_EQ(n, 2);
    KWAV_REVERB_PROPERTIES props = {};
    int index = -1;
    ASSERT_EQ(sys->getReverbPreset("HANGAR", &props, &index), KWAV_OK);
    EXPECT_EQ(props.instance, -1000);
    char *name = nullptr;
    // The index found by name is fed back in, so both lookups have to number the presets alike
    // across projects.
    ASSERT_EQ(sys->getReverbPresetByIndex(index, &props, &name), KWAV_OK);
    EXPECT_STREQ(name, "Hangar");
    EXPECT_EQ(sys->getReverbPreset("Hall", &props, &index), KWAV_ERR_BAD_ARGUMENT);

    // Once the projects are gone, so are their presets and groups.
    ASSERT_EQ(sys->unload(), KWAV_OK);
    // An empty system still counts successfully, giving 0, while lookups by path or position fail.
    EXPECT_EQ(sys->getNumReverbPresets(&n), KWAV_OK);
    EXPECT_EQ(n, 0);
    EventGroup *group = nullptr;
    EXPECT_EQ(sys->getGroup("Level1/Vehicles", false, &group), KWAV_ERR_BAD_ARGUMENT);
    EventProject *project = nullptr;
    EXPECT_EQ(sys->getProjectByIndex(0, &project), KWAV_ERR_BAD_ARGUMENT);
}

} // namespace
