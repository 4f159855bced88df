// Hosts that change queues from inside the queue callback, queues released
// with their entries playing, and the event system's memory report and
// unload with queues, entries and reverbs in place. The sanitizer build
// checks that nothing is freed twice or left behind.
#include "queue_fixture.h"

#include "event/kwav_eventqueueentryi.h"

using namespace KWAV;
using namespace QueueTest;

namespace
{

class QueueReentry : public QueueWorld
{
};

} // namespace

TEST_F(QueueReentry, AHostMayReleaseTheEntryItIsToldAbout)
{
    EventQueue *q = newQueue();
    listen(q);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/b"), true), KWAV_OK);
    // Every finished entry is released by the host in HEAD_DONE.
    int released = 0;
    struct Done
    {
        static KWAV_RESULT cb(KWAV_EVENTQUEUE_CALLBACKTYPE type, KWAV_EVENTQUEUE *, KWAV_EVENTQUEUEENTRY *entry,
                              void *self)
        {
            if (type == KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DONE)
            {
                reinterpret_cast<EventQueueEntry *>(entry)->release();
                ++*static_cast<int *>(self);
            }
            return KWAV_OK;
        }
    };
    ASSERT_EQ(q->setCallback(&Done::cb, &released), KWAV_OK);
    run(70);
    EXPECT_EQ(released, 2);
    std::vector<float> x = left();
    EXPECT_GT(onsetBlock(x, LINE_HZ[1]), lastBlock(x, LINE_HZ[0])) << "the second still plays after the first";

    // Timed-out entries: the host clears the whole queue from inside.
    listen(q);
    EventQueueEntry *a = entryOf("game/dialogue/a"), *b = entryOf("game/dialogue/b");
    a->setDelayTime(1000);
    a->setExpiryTime(20);
    b->setExpiryTime(20);
    ASSERT_EQ(q->add(a, true), KWAV_OK);
    ASSERT_EQ(q->add(b, true), KWAV_OK);
    told.clear();
    reactTo = KWAV_EVENTQUEUE_CALLBACKTYPE_ENTRY_TIMED_OUT;
    reaction = [](EventQueue *queue, EventQueueEntry *) { queue->clear(true); };
    run(3);
    EXPECT_EQ(toldTypes(), (std::vector<int>{ 3 })) << "the other was cleared with it";
    EventQueueEntry *first = a;
    ASSERT_EQ(q->findFirstEntry(&first), KWAV_OK);
    EXPECT_EQ(first, nullptr);
}

TEST_F(QueueReentry, AQueueReleasedInsideItsCallbackOrAnothersIsFreedAfterTheFrame)
{
    EventQueue *q = newQueue(), *other = newQueue();
    listen(q);
    ASSERT_EQ(q->includeDuckingCategory(category("bgm"), 0.2f, 1.0f, 0, 0), KWAV_OK);
    ASSERT_EQ(other->add(entryOf("game/dialogue/c"), true), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    run(2);
    ASSERT_EQ(q->add(entryOf("game/dialogue/b"), true), KWAV_OK);
    // While q's head is done, the host releases both queues.
    reactTo = KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DONE;
    reaction = [other](EventQueue *queue, EventQueueEntry *) {
        other->release();
        queue->release();
    };
    for (int i = 0; i < 40 && reactTo >= 0; i++)
        run(1);
    EXPECT_EQ(reactTo, -1);
    run(3);
    float volume = 0.0f;
    EXPECT_EQ(category("bgm")->getVolume(&volume), KWAV_OK);
    EXPECT_EQ(volume, 1.0f);
    std::vector<float> x = left();
    EXPECT_EQ(onsetBlock(x, LINE_HZ[1]), -1) << "the released queue started nothing more";
    // A queue released from HEAD_DUE, before its head starts.
    EventQueue *third = newQueue();
    listen(third);
    ASSERT_EQ(third->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    reactTo = KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DUE;
    reaction = [](EventQueue *queue, EventQueueEntry *) { queue->release(); };
    run(2);
    EXPECT_EQ(toldTypes().back(), 0);
}

TEST_F(QueueReentry, TheSystemReportCountsReverbsAndUnloadFreesQueuesEntriesAndReverbs)
{
    unsigned int empty = 0, with = 0;
    KWAV_MEMORY_USAGE_DETAILS details = {};
    ASSERT_EQ(f.sys->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &empty, nullptr), KWAV_OK);
    EventQueue *q = newQueue();
    EventReverb *r = nullptr;
    ASSERT_EQ(f.sys->createReverb(&r), KWAV_OK);
    ASSERT_EQ(q->includeDuckingCategory(category("bgm"), 0.2f, 1.0f, 0, 0), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    entryOf("game/dialogue/b"); // never queued nor released
    run(3);
    ASSERT_EQ(f.sys->getMemoryInfo(KWAV_MEMBITS_ALL, KWAV_EVENT_MEMBITS_ALL, &with, &details), KWAV_OK);
    EXPECT_GT(with, empty);
    EXPECT_GT(details.eventreverb, 0u);
    long held = EventTest::bytesInUse();
    ASSERT_EQ(f.sys->unload(), KWAV_OK);
    EXPECT_LT(EventTest::bytesInUse(), held);
    unsigned int after = 0;
    ASSERT_EQ(f.sys->getMemoryInfo(0, KWAV_EVENT_MEMBITS_EVENTREVERB, &after, nullptr), KWAV_OK);
    EXPECT_EQ(after, 0u);
    // The system goes on without them.
    run(2);
}
