// Loading and freeing the event data of a group whose events have a
// playback stand-in, and the audibility rules of the category limit.
#include "body_fixture.h"
#include "fake_impl.h"

#include "project/kwav_eventcategoryi.h"
#include "event/kwav_eventi.h"

using namespace KWAV;
using namespace KweTest;
using LookupTest::FakeImpl;

class EventData : public BodyTest::BodyFixture
{
};

TEST_F(EventData, ResourcesChooseStreamsOrSamplesAndFreeingReleasesInstances)
{
    ProjectDesc p = legacy(0x400000);
    EventTemplateDesc t("e");
    t.body = BodyTest::testBody();
    // The limit is also the number of instance slots, which the loops below walk.
    t.maxPlaybacks = 3;
    GroupDesc g("g");
    g.events = {encodeTemplate(t, 0x400000)};
    p.groups = {g};
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    EventGroupI *group = this->group(project, "g");
    EventI *templ = event(project, "g", "e");
    FakeImpl *fake = FakeImpl::install(templ);
    // Loading samples creates all three instances but asks for no streams.
    ASSERT_EQ(KWAV_OK, group->loadEventData(KWAV_EVENT_RESOURCE_SAMPLES, 0));
    EXPECT_EQ(0u, fake->streamLoads);
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_NE(nullptr, templ->getInstances()[i]) << i;
    // The mode bit given to the group ends up as a flag on the template.
    ASSERT_EQ(KWAV_OK, group->loadEventData(KWAV_EVENT_RESOURCE_STREAMS, KWAV_EVENT_MODE_HOST_CHANNEL_GROUP));
    EXPECT_EQ(1u, fake->streamLoads);
    EXPECT_TRUE(templ->getFlags() & KWAV_EVENTFLAG_HOST_CHANNEL_GROUP);
    // Freeing releases the instances and clears their slots, but the template stays and the group
    // still reports its data as ready.
    ASSERT_EQ(KWAV_OK, group->freeEventData(nullptr, false));
    for (uint32_t i = 0; i < 3; i++)
        EXPECT_EQ(nullptr, templ->getInstances()[i]) << i;
    unsigned int state = 0;
    EXPECT_EQ(KWAV_OK, group->getState(&state));
    EXPECT_EQ((unsigned)KWAV_EVENT_STATE_DATA_READY, state);
    // A failing stream reservation is returned and what was made stays.
    fake->streamResult = KWAV_ERR_NO_STREAM_INSTANCE;
    EXPECT_EQ(KWAV_ERR_NO_STREAM_INSTANCE, group->loadEventData(KWAV_EVENT_RESOURCE_STREAMS_AND_SAMPLES, 0));
    EXPECT_NE(nullptr, templ->getInstances()[0]);
    ASSERT_EQ(KWAV_OK, project->release());
}

namespace
{

// An instance put into the playing state by hand: linked into the project's playing list and
// counted in its category, with a chosen audibility and start time.
struct Audible
{
    Audible(EventProjectI *project, EventCategoryI *category, float audibility, double startMs)
    {
        EXPECT_EQ(KWAV_OK, gEventSystem->createEvent(EVENT_RECORDS_FOR_INSTANCE, KWAV_EVENTDEF_SIMPLE, nullptr, &event));
        FakeImpl::install(event)->audibility = audibility;
        event->mCategory = category;
        // The clock is fixed point with whole milliseconds above bit 32, so a start of 2 ms is
        // stored as 2 * 2^32.
        event->mStartClock = (uint64_t)(startMs * 4294967296.0);
        event->setFlags(KWAV_EVENTFLAG_PLAYING);
        // The node gets its event before it is linked, since a walk of the list reads it from
        // there.
        event->getPlayingNode()->setData(event);
        event->getPlayingNode()->addBefore(project->getPlayingHead());
        category->addPlayback(1);
    }
    // Must run before the project is released, which is why the test keeps its instances in inner
    // blocks.
    ~Audible() { event->release(nullptr, true, true); }
    bool playing() const { return event->getFlags() & KWAV_EVENTFLAG_PLAYING; }
    EventI *event = nullptr;
};

} // namespace

TEST_F(EventData, CategoryLimitByAudibility)
{
    ProjectDesc p = legacy(0x400000);
    CategoryDesc quiet("quiet"), louder("louder");
    quiet.maxPlaybacks = louder.maxPlaybacks = 3;
    // With code 2 the quietest instance is stopped. With code 4 one is stopped only if it is
    // quieter than the new event, which is refused otherwise.
    quiet.behaviour = 2;
    louder.behaviour = 4;
    p.master.children = {quiet, louder};
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    EventCategoryI *q = fixture.es->mMasterCategory->findChild("quiet");
    EventCategoryI *l = fixture.es->mMasterCategory->findChild("louder");
    {
        // Four instances against a limit of 3. The lowest audibility, 0.2, is shared by b and c,
        // and b started first at 2 ms, so b has to go.
        Audible a(project, q, 0.5f, 1), b(project, q, 0.2f, 2), c(project, q, 0.2f, 3), n(project, q, 0.9f, 4);
        ASSERT_EQ(KWAV_OK, q->stealForMaxPlaybacks(n.event));
        EXPECT_FALSE(b.playing()) << "ties go to the earlier instance";
        EXPECT_TRUE(c.playing());
    }
    {
        Audible a(project, l, 0.5f, 1), b(project, l, 0.4f, 2), c(project, l, 0.6f, 3);
        Audible softer(project, l, 0.3f, 4);
        softer.event->stop(true);
        l->addPlayback(1); // the new event is not counted until it starts
        // At 0.3 the new event is below 0.5, 0.4 and 0.6, so there is nothing quieter to stop.
        EXPECT_EQ(KWAV_ERR_MAXPLAYBACKS_REFUSED, l->stealForMaxPlaybacks(softer.event));
        EXPECT_TRUE(b.playing());
        Audible loud(project, l, 0.45f, 5);
        loud.event->stop(true);
        l->addPlayback(1);
        // At 0.45 only b, with 0.4, is quieter than the new event; a and c are louder and out of
        // reach.
        ASSERT_EQ(KWAV_OK, l->stealForMaxPlaybacks(loud.event));
        EXPECT_FALSE(b.playing()) << "the quietest of those quieter than the new event";
        EXPECT_TRUE(a.playing());
    }
    ASSERT_EQ(KWAV_OK, project->release());
}
