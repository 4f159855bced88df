// Queued lines heard: they play one after another in queue order (onsets
// measured on the rendered output), a crossfade time changes nothing, an
// interrupt cuts the head short, and a paused queue pauses its line.
#include "queue_fixture.h"

using namespace KWAV;
using namespace QueueTest;

namespace
{

class QueuePlay : public QueueWorld
{
};

const unsigned int LINE_BLOCKS = LINE_MS / 10;

} // namespace

TEST_F(QueuePlay, QueuedLinesPlayOneAfterAnotherInPriorityOrder)
{
    // Added as a (128), b (200), c (128): heard b, a, c, each whole and each
    // only after the one before has ended. A crossfade on c changes nothing.
    EventQueue *q = newQueue();
    EventQueueEntry *c = entryOf("game/dialogue/c", 128);
    ASSERT_EQ(c->setCrossfadeTime(1000), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a", 128), true), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/b", 200), true), KWAV_OK);
    ASSERT_EQ(q->add(c, true), KWAV_OK);
    run(90);
    std::vector<float> x = left();
    ASSERT_EQ(x.size(), 90 * BLOCK) << "one block an update";
    const int order[3] = { 1, 0, 2 };
    long previousEnd = -1;
    for (int k = 0; k < 3; k++)
    {
        double hz = LINE_HZ[order[k]];
        long on = onsetBlock(x, hz), off = lastBlock(x, hz);
        SCOPED_TRACE(hz);
        ASSERT_GE(on, 0);
        EXPECT_GT(on, previousEnd) << "no overlap with the line before";
        EXPECT_NEAR((double)(off - on + 1), (double)LINE_BLOCKS, 1.0) << "the whole line";
        if (previousEnd >= 0)
        {
            EXPECT_LE(on - previousEnd, 5) << "the next starts soon after the end";
        }
        previousEnd = off;
    }
    EventQueueEntry *left = reinterpret_cast<EventQueueEntry *>(this);
    ASSERT_EQ(q->findFirstEntry(&left), KWAV_OK);
    EXPECT_EQ(left, nullptr) << "every entry done and removed";
}

TEST_F(QueuePlay, AnInterruptStopsTheHeadAndPlaysNext)
{
    EventQueue *q = newQueue();
    listen(q);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/c"), true), KWAV_OK);
    run(5);
    EventQueueEntry *cut = entryOf("game/dialogue/b");
    ASSERT_EQ(cut->setInterrupt(true), KWAV_OK);
    ASSERT_EQ(q->add(cut, true), KWAV_OK);
    run(60);
    std::vector<float> x = left();
    long aOff = lastBlock(x, LINE_HZ[0]), bOn = onsetBlock(x, LINE_HZ[1]), cOn = onsetBlock(x, LINE_HZ[2]);
    EXPECT_LT(aOff, 10) << "a cut short after 5 of its 20 blocks";
    ASSERT_GE(bOn, 0);
    EXPECT_GT(bOn, aOff);
    EXPECT_GT(cOn, lastBlock(x, LINE_HZ[1])) << "then the rest of the queue";
    // The head's done before the interrupt's due.
    std::vector<int> t = toldTypes();
    EXPECT_EQ(std::vector<int>(t.begin(), t.begin() + 5), (std::vector<int>{ 0, 1, 2, 0, 1 }));
}

TEST_F(QueuePlay, APausedQueuePausesItsLine)
{
    EventQueue *q = newQueue();
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    run(8);
    ASSERT_EQ(q->setPaused(true), KWAV_OK);
    run(20);
    ASSERT_EQ(q->setPaused(false), KWAV_OK);
    run(30);
    std::vector<float> x = left();
    long on = onsetBlock(x, LINE_HZ[0]), off = lastBlock(x, LINE_HZ[0]);
    ASSERT_GE(on, 0);
    for (long b = 10; b < 27; b++)
        EXPECT_LT(level(x, (size_t)b, LINE_HZ[0]), 0.01) << "paused, block " << b;
    EXPECT_NEAR((double)(off - on + 1), (double)(LINE_BLOCKS + 20), 2.0) << "the whole line, 20 blocks later";
}
