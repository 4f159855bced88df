// Category ducking measured as rendered gain: a looping 600 Hz bed in
// category "bgm" under queues whose lines play in the muted category
// "voice". Each update renders one block; the bed's level in it, against a
// block before any ducking, is the category's gain at that update.
#include "queue_fixture.h"

#include "project/kwav_eventcategoryi.h"

#include <math.h>

using namespace KWAV;
using namespace QueueTest;

namespace
{

class Ducking : public QueueWorld
{
protected:
    void SetUp() override
    {
        QueueWorld::SetUp();
        ASSERT_EQ(category("voice")->setMute(true), KWAV_OK);
        ASSERT_EQ(f.sys->getEvent("game/amb/bed", 0, &bed), KWAV_OK);
        ASSERT_EQ(bed->start(), KWAV_OK);
        run(4);
        std::vector<float> x = left();
        reference = level(x, 3, BED_HZ);
        ASSERT_GT(reference, 0.2);
        clearOutput();
    }
    // The bed's gain in each block rendered since the last clear.
    std::vector<double> gains()
    {
        std::vector<float> x = left();
        std::vector<double> g;
        for (size_t b = 0; (b + 1) * BLOCK <= x.size(); b++)
            g.push_back(level(x, b, BED_HZ) / reference);
        return g;
    }
    // Updates of ms each until the queue has said HEAD_DONE (at most 100);
    // the number of updates.
    int runUntilDone(unsigned int ms)
    {
        size_t before = told.size();
        for (int i = 1; i <= 100; i++)
        {
            run(1, ms);
            for (size_t k = before; k < told.size(); k++)
                if (told[k].type == KWAV_EVENTQUEUE_CALLBACKTYPE_HEAD_DONE)
                    return i;
        }
        return -1;
    }
    EventCategoryI *bgm() { return EventCategoryI::fromPublic(category("bgm")); }

    Event *bed = nullptr;
    double reference = 0.0;
};

void expectGains(const std::vector<double> &got, size_t from, const std::vector<double> &want, const char *what)
{
    for (size_t i = 0; i < want.size(); i++)
    {
        ASSERT_LT(from + i, got.size()) << what;
        EXPECT_NEAR(got[from + i], want[i], 0.01) << what << ": update " << from + i;
    }
}

} // namespace

TEST_F(Ducking, TheCategoryFallsOverTheDuckTimeHoldsAndRisesOverTheUnduckTimeAfterTheEntry)
{
    EventQueue *q = newQueue();
    listen(q);
    ASSERT_EQ(q->includeDuckingCategory(category("bgm"), 0.2f, 1.0f, 1000, 2000), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    int done = runUntilDone(250);
    ASSERT_GT(done, 10) << "the line plays 200 ms of audio, 20 blocks";
    run(9, 250);
    std::vector<double> g = gains();
    ASSERT_EQ(g.size(), (size_t)done + 9);
    // Started in the first update: its ramp sets 1.0 at once, then 250 ms
    // steps of a 1000 ms duck.
    expectGains(g, 0, { 1.0, 0.8, 0.6, 0.4, 0.2, 0.2 }, "down");
    for (int i = 5; i < done - 1; i++)
        EXPECT_NEAR(g[(size_t)i], 0.2, 0.01) << "held while the line plays, update " << i;
    // The update that saw the end starts the 2000 ms ramp up at 0.2.
    expectGains(g, (size_t)done - 1, { 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.0 }, "up");
    float volume = 0.0f;
    EXPECT_EQ(category("bgm")->getVolume(&volume), KWAV_OK);
    EXPECT_EQ(volume, 1.0f) << "ducking leaves the category's own volume alone";
}

TEST_F(Ducking, AReversalMidRampCarriesOnFromTheLevelReached)
{
    // A 10 s duck in steps of 250 ms falls 0.02 a step; the line ends long
    // before it is down, and the 1 s unduck rises 0.2 a step from there.
    EventQueue *q = newQueue();
    listen(q);
    ASSERT_EQ(q->includeDuckingCategory(category("bgm"), 0.2f, 1.0f, 10000, 1000), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    int done = runUntilDone(250);
    ASSERT_GT(done, 10);
    run(6, 250);
    std::vector<double> g = gains();
    for (int i = 0; i < done; i++)
        EXPECT_NEAR(g[(size_t)i], 1.0 - 0.02 * i, 0.01) << "down, update " << i;
    double turned = g[(size_t)done - 1];
    EXPECT_GT(turned, 0.4);
    for (int i = 1; done - 1 + i < (int)g.size(); i++)
        EXPECT_NEAR(g[(size_t)(done - 1 + i)], std::min(1.0, turned + 0.2 * i), 0.01) << "up, step " << i;
}

TEST_F(Ducking, ADuckTimeOfZeroDucksInTheUpdateThatStartsTheEntry)
{
    EventQueue *q = newQueue();
    listen(q);
    ASSERT_EQ(q->includeDuckingCategory(category("bgm"), 0.2f, 1.0f, 0, 0), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    int done = runUntilDone(10);
    run(2);
    std::vector<double> g = gains();
    for (int i = 0; i < done - 1; i++)
        EXPECT_NEAR(g[(size_t)i], 0.2, 0.01) << "update " << i;
    expectGains(g, (size_t)done - 1, { 1.0, 1.0, 1.0 }, "back in the update that saw the end");
}

TEST_F(Ducking, SeveralQueuesDuckOneCategoryToTheLowestOfTheirLevels)
{
    // Queue A ducks to 0.2 and starts first; B ducks to 0.5 and starts 100 ms
    // later. A's end leaves B's 0.5; B's end gives the host's volume back.
    ASSERT_EQ(category("bgm")->setVolume(0.5f), KWAV_OK);
    EventQueue *a = newQueue(), *b = newQueue();
    ASSERT_EQ(a->includeDuckingCategory(category("bgm"), 0.2f, 1.0f, 0, 0), KWAV_OK);
    ASSERT_EQ(b->includeDuckingCategory(category("bgm"), 0.5f, 1.0f, 0, 0), KWAV_OK);
    EventQueueEntry *later = entryOf("game/dialogue/b");
    ASSERT_EQ(later->setDelayTime(100), KWAV_OK);
    ASSERT_EQ(a->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    ASSERT_EQ(b->add(later, true), KWAV_OK);
    std::vector<float> levels;
    for (int i = 0; i < 45; i++)
    {
        run(1);
        levels.push_back(bgm()->getDuckLevel());
    }
    std::vector<double> g = gains();
    // The host's 0.5 under every duck level.
    for (size_t i = 0; i < g.size(); i++)
        EXPECT_NEAR(g[i], 0.5 * levels[i], 0.01) << "update " << i;
    EXPECT_NEAR(levels[5], 0.2f, 1e-6);
    EXPECT_NEAR(levels[15], 0.2f, 1e-6) << "both duck: the lower wins";
    bool sawB = false;
    for (size_t i = 15; i < levels.size(); i++)
        sawB |= fabsf(levels[i] - 0.5f) < 1e-6f;
    EXPECT_TRUE(sawB) << "A ended while B still played";
    EXPECT_NEAR(levels.back(), 1.0f, 1e-6);
    EXPECT_NEAR(g.back(), 0.5, 0.01) << "the host's volume again";
    float volume = 0.0f;
    EXPECT_EQ(category("bgm")->getVolume(&volume), KWAV_OK);
    EXPECT_EQ(volume, 0.5f);
}

TEST_F(Ducking, AQueueReleasedWhileDuckingLeavesTheCategoryRestored)
{
    EventQueue *q = newQueue();
    ASSERT_EQ(q->includeDuckingCategory(category("bgm"), 0.2f, 1.0f, 0, 0), KWAV_OK);
    EventQueueEntry *e = entryOf("game/dialogue/a");
    ASSERT_EQ(q->add(e, true), KWAV_OK);
    run(5);
    Event *real = nullptr;
    ASSERT_EQ(e->getRealEvent(&real), KWAV_OK);
    ASSERT_EQ(q->release(), KWAV_OK);
    unsigned int state = 0;
    ASSERT_EQ(real->getState(&state), KWAV_OK);
    EXPECT_FALSE(state & KWAV_EVENT_STATE_PLAYING) << "its playing entry stops";
    run(3);
    std::vector<double> g = gains();
    expectGains(g, 0, { 0.2, 0.2, 0.2, 0.2, 0.2, 1.0, 1.0, 1.0 }, "released");
}

TEST_F(Ducking, ClearingAPlayingQueueTurnsItsCategoriesBackUp)
{
    EventQueue *q = newQueue();
    ASSERT_EQ(q->includeDuckingCategory(category("bgm"), 0.2f, 1.0f, 0, 500), KWAV_OK);
    ASSERT_EQ(q->add(entryOf("game/dialogue/a"), true), KWAV_OK);
    run(3, 250);
    ASSERT_EQ(q->clear(true), KWAV_OK);
    run(3, 250);
    std::vector<double> g = gains();
    expectGains(g, 0, { 0.2, 0.2, 0.2, 0.6, 1.0, 1.0 }, "cleared");
}
