// What one simple-event instance costs: its memory report against the memory
// pool's own counters while idle and while playing, and the budget an
// instance may take.
#include "play_fixture.h"

#include "system/kwav_simplemempool.h"
#include "kwav_memory.h"

#include <cstdio>

using namespace KWAV;
using namespace PlayTest;

namespace
{

class InstanceMemory : public PlayFixture
{
protected:
    // A template with one instance slot (whose array is the template's) and
    // the pool's figures before the instance is made.
    void SetUp() override
    {
        PlayFixture::SetUp();
        makeTemplate(false, 440.0f, 0);
        ASSERT_EQ(tmpl->setNumInstances(1), KWAV_OK);
        bytesBefore = EventTest::bytesInUse();
        allocsBefore = Memory_GetPool()->getAllocCount();
    }
    unsigned int reported(EventI *event)
    {
        unsigned int used = 0;
        EXPECT_EQ(event->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &used, nullptr), KWAV_OK);
        return used;
    }
    long bytesBefore = 0;
    unsigned int allocsBefore = 0;
};

TEST_F(InstanceMemory, TheReportCountsEveryByteTheInstanceHoldsIdleAndPlaying)
{
    ASSERT_EQ(group.createInstances(tmpl), KWAV_OK);
    EventI *event = instance(0);
    long idle = EventTest::bytesInUse() - bytesBefore;
    unsigned int idleAllocs = Memory_GetPool()->getAllocCount() - allocsBefore;
    EXPECT_EQ((long)reported(event), idle);

    // A first play warms the mixer (its buffers are made on first use);
    // the second play shows what playing adds to the instance alone.
    ASSERT_EQ(event->start(), KWAV_OK);
    run(2);
    ASSERT_EQ(event->stop(true), KWAV_OK);
    long warm = EventTest::bytesInUse();
    unsigned int allocsWarm = Memory_GetPool()->getAllocCount();
    EXPECT_EQ((long)reported(event), idle);

    ASSERT_EQ(event->start(), KWAV_OK);
    run(1);
    run(1);
    ASSERT_TRUE(event->getFlags() & KWAV_EVENTFLAG_PLAYING);
    long playing = idle + EventTest::bytesInUse() - warm;
    EXPECT_EQ((long)reported(event), playing);
    std::printf("instance: idle %ld bytes in %u allocations, playing %ld bytes (+%u allocations)\n", idle,
                idleAllocs, playing, Memory_GetPool()->getAllocCount() - allocsWarm);

    // Stopped, it holds what it held idle.
    ASSERT_EQ(event->stop(true), KWAV_OK);
    EXPECT_EQ(EventTest::bytesInUse(), warm);
    EXPECT_EQ((long)reported(event), idle);
}

} // namespace
