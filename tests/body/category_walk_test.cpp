// The category walks over the instances of its events: the pause walk runs
// only at the first pause and the last resume, and stopAllEvents stops every
// playing instance below the category.
#include "body_fixture.h"

#include "project/kwav_eventcategoryi.h"
#include "event/kwav_eventi.h"

using namespace KWAV;

namespace
{

const uint64_t SENTINEL = 0x123456789ull;

// A template of a category with two instances that play without an
// implementation (so that stopping only keeps the books).
struct TemplateWithInstances
{
    explicit TemplateWithInstances(EventCategoryI *category)
    {
        EXPECT_EQ(KWAV_OK, gEventSystem->createEvent(EVENT_RECORDS_FOR_TEMPLATE, KWAV_EVENTDEF_COMPLEX, nullptr, &t));
        EXPECT_EQ(KWAV_OK, t->setNumInstances(2));
        t->setCategory(category);
        for (int i = 0; i < 2; i++)
        {
            EventI *e = nullptr;
            EXPECT_EQ(KWAV_OK, gEventSystem->createEvent(EVENT_RECORDS_FOR_INSTANCE, KWAV_EVENTDEF_COMPLEX, nullptr, &e));
            impls[i] = e->getEventImpl();
            e->setEventImpl(nullptr);
            e->setFlags(KWAV_EVENTFLAG_PLAYING);
            e->mCategory = category; // as an instance takes it from its template
            category->addPlayback(1);
            t->getInstances()[i] = e;
            instances[i] = e;
        }
    }
    ~TemplateWithInstances()
    {
        for (int i = 0; i < 2; i++)
        {
            instances[i]->stop(true);
            instances[i]->setEventImpl(impls[i]);
            t->getInstances()[i] = nullptr;
            instances[i]->release(nullptr, true, true);
        }
        t->release(nullptr, true, true);
    }
    void mark()
    {
        for (EventI *e : instances)
            e->setLastClock(SENTINEL);
    }
    bool walked() const { return instances[0]->mLastClock != SENTINEL && instances[1]->mLastClock != SENTINEL; }
    EventI *t = nullptr;
    EventI *instances[2] = {};
    EventImpl *impls[2] = {};
};

} // namespace

class CategoryWalks : public BodyTest::BodyFixture
{
};

TEST_F(CategoryWalks, PauseWalkRunsAtTheFirstPauseAndTheLastResume)
{
    KweTest::ProjectDesc p = legacy(0x400000);
    KweTest::CategoryDesc parent("parent");
    parent.children = {KweTest::CategoryDesc("child")};
    p.master.children = {parent};
    EventProjectI *project = loadProject(p);
    ASSERT_NE(nullptr, project);
    EventCategoryI *parentCategory = fixture.es->mMasterCategory->findChild("parent");
    EventCategoryI *child = parentCategory->findChild("child");
    {
        TemplateWithInstances events(child);
        events.mark();
        ASSERT_EQ(KWAV_OK, parentCategory->setPaused(true)); // child's count 0 -> 1
        EXPECT_TRUE(events.walked());
        events.mark();
        ASSERT_EQ(KWAV_OK, child->setPaused(true)); // 1 -> 2: no walk
        EXPECT_FALSE(events.walked());
        ASSERT_EQ(KWAV_OK, parentCategory->setPaused(false)); // 2 -> 1: resume walk
        EXPECT_TRUE(events.walked());
        EXPECT_EQ(1u, child->getPauseCount());

        ASSERT_EQ(KWAV_OK, parentCategory->stopAllEvents());
        EXPECT_FALSE(events.instances[0]->getFlags() & KWAV_EVENTFLAG_PLAYING);
        EXPECT_FALSE(events.instances[1]->getFlags() & KWAV_EVENTFLAG_PLAYING);
        EXPECT_EQ(0, child->getPlaybackCount());
        int count = 0;
        child->getNumEvents(&count);
        EXPECT_EQ(1, count);
        Event *handle = nullptr;
        ASSERT_EQ(KWAV_OK, child->getEventByIndex(0, KWAV_EVENT_MODE_TEMPLATE_ONLY, &handle));
        EXPECT_NE(nullptr, handle);
    }
    int count = -1;
    child->getNumEvents(&count);
    EXPECT_EQ(0, count);
    ASSERT_EQ(KWAV_OK, project->release());
}
