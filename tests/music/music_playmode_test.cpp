// Play modes by the sequences they produce, on the event system's
// generator with fixed seeds: each chain of instances continues its state,
// global modes count across chains.
#include "music/kwav_coresamplecontainerinstance.h"
#include "music/kwav_musicsegment.h"
#include "music/kwav_playmode.h"
#include "music/kwav_samplecontainer.h"
#include "system/kwav_eventrandom.h"
#include "event_test_support.h"

#include <gtest/gtest.h>
#include <vector>

using namespace KWAV;

namespace
{

// The generator as the system defines it, for the expected sequences.
struct Lcg
{
    uint32_t state;
    int next()
    {
        // The unsigned state wraps modulo 2^32. From seed 1 it becomes 2745024, whose bits from 16
        // up give 41.
        state = state * 214013u + 2531011u;
        return (int)((state >> 16) & 0x7FFF);
    }
};

std::vector<uint32_t> referenceShuffle(Lcg &g, int n)
{
    std::vector<uint32_t> order(n);
    for (int i = 0; i < n; i++)
        order[i] = i;
    // The partner is drawn below i, never i itself, so each step moves an entry. An order of n
    // entries uses n - 1 draws; for n = 2 the one draw is taken modulo 1 and the result is always
    // {1, 0}.
    for (int i = n - 1; i >= 1; i--)
        std::swap(order[i], order[g.next() % i]);
    return order;
}

// A container of count samples without banks and a play mode.
struct Container
{
    Container(uint32_t type, uint32_t count)
    {
        EXPECT_EQ(KWAV_OK, CoreSampleContainer::create(&container));
        PlayMode *mode = nullptr;
        EXPECT_EQ(KWAV_OK, PlayMode::create(type, count, &mode));
        // The container takes over the mode and the samples; a test releases only the container.
        // With a count of 0 no sample array is made.
        container->init(mode, count, count ? CoreSampleContainer::createSamples(count) : nullptr);
    }
    ~Container() { container->release(); }
    CoreSampleContainer *container = nullptr;
};

// One player: each new instance continues the previous one's state.
struct Chain
{
    explicit Chain(SampleContainer *c) : container(c) {}
    ~Chain()
    {
        if (last)
            last->release(nullptr);
    }
    int32_t next()
    {
        SampleContainerInstance *instance = nullptr;
        // The first instance gets no state and starts afresh. Later ones get the state of `last`,
        // which therefore has to live until this call returns and is released only afterwards.
        EXPECT_EQ(KWAV_OK, container->createInstance(&instance, last ? last->getPlayModeState() : nullptr));
        if (last)
            last->release(nullptr);
        last = instance;
        // The instance plays the sample its state picks (-1: none).
        int32_t index = (int32_t)instance->getPlayModeState()->getIndex();
        if (index >= 0)
        {
            EXPECT_EQ((uint32_t)index, static_cast<CoreSampleContainerInstance *>(instance)->getSampleIndex());
        }
        return index;
    }
    std::vector<int32_t> take(int n)
    {
        std::vector<int32_t> out;
        for (int i = 0; i < n; i++)
            out.push_back(next());
        return out;
    }
    // Not owned: the container must outlive the chain, so tests declare it first and it is
    // destroyed last.
    SampleContainer *container;
    SampleContainerInstance *last = nullptr;
};

// Compares the bytes in use before and after each test. Containers and chains are locals of the
// test body, so their destructors have run by the time TearDown() looks, and anything they failed
// to free shows up as a difference.
class PlayMode_ : public ::testing::Test
{
protected:
    void SetUp() override { before = EventTest::bytesInUse(); }
    void TearDown() override { EXPECT_EQ(before, EventTest::bytesInUse()); }
    long before = 0;
};

} // namespace

TEST_F(PlayMode_, SequentialContinuesInOnePlayerAndRestartsAfterAnotherSegment)
{
    Container c(PLAYMODE_SEQUENTIAL, 3);
    {
        // The inner scope ends this player after index 0. A new chain on the same container starts
        // at 0 again, not at 1, because the position belongs to the chain's state.
        Chain player(c.container);
        EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0}), player.take(7));
    }
    Chain again(c.container);
    EXPECT_EQ((std::vector<int32_t>{0, 1}), again.take(2));
}

TEST_F(PlayMode_, RandomModesFollowTheGenerator)
{
    for (uint32_t seed : {1u, 12345u, 0xDEADBEEFu})
    {
        SCOPED_TRACE(seed);
        {
            Container c(PLAYMODE_RANDOM, 5);
            eventRandSeed(seed);
            Lcg g{seed};
            std::vector<int32_t> expected;
            for (int i = 0; i < 12; i++)
                expected.push_back(g.next() % 5);
            Chain player(c.container);
            EXPECT_EQ(expected, player.take(12));
        }
        for (uint32_t type : {(uint32_t)PLAYMODE_RANDOM_NOREPEAT, (uint32_t)PLAYMODE_RANDOM_NOREPEAT_GLOBAL})
        {
            eventRandSeed(seed);
            Container c(type, 4);
            Lcg g{seed};
            std::vector<int32_t> expected;
            int32_t previous = -1;
            for (int i = 0; i < 20; i++)
            {
                int32_t r = g.next() % 4;
                // A repeat moves on to the next index without a second draw, which keeps later
                // draws in step: after 3, another 3 becomes 0. The starting value -1 matches no
                // draw, so the first one stands.
                if (r == previous)
                    r = (r + 1) % 4;
                expected.push_back(previous = r);
            }
            Chain player(c.container);
            std::vector<int32_t> got = player.take(20);
            EXPECT_EQ(expected, got) << type;
            for (size_t i = 1; i < got.size(); i++)
                EXPECT_NE(got[i - 1], got[i]);
        }
    }
}

TEST_F(PlayMode_, ShuffledWalksAnOrderAndReshufflesAfterTheLast)
{
    for (uint32_t type : {(uint32_t)PLAYMODE_SHUFFLED, (uint32_t)PLAYMODE_SHUFFLE_GLOBAL})
    {
        SCOPED_TRACE(type);
        // Seeded before the container is made, so that an order drawn during its creation also
        // comes from this seed.
        eventRandSeed(99);
        Container c(type, 4);
        Lcg g{99};
        std::vector<int32_t> expected;
        // Each round shuffles from the identity order again, not from the previous result, and
        // takes three draws for four entries.
        for (int round = 0; round < 3; round++)
            for (uint32_t i : referenceShuffle(g, 4))
                expected.push_back((int32_t)i);
        Chain player(c.container);
        std::vector<int32_t> got = player.take(12);
        EXPECT_EQ(expected, got);
        // A single cycle: nothing stays in its place.
        for (int i = 0; i < 4; i++)
            EXPECT_NE(i, got[i]);
    }
    // No seed is needed here: two entries have just one possible order, {1, 0}, whatever is drawn.
    Container two(PLAYMODE_SHUFFLED, 2);
    Chain player(two.container);
    EXPECT_EQ((std::vector<int32_t>{1, 0, 1, 0, 1, 0}), player.take(6));
}

TEST_F(PlayMode_, GlobalModesCountAcrossPlayers)
{
    Container c(PLAYMODE_SEQUENTIAL_GLOBAL, 3);
    // The two players draw on one counter in turn, so a receives 0, 2, 1, 0 and b receives 1, 0,
    // 2, 1.
    Chain a(c.container), b(c.container);
    std::vector<int32_t> got;
    for (int i = 0; i < 4; i++)
    {
        got.push_back(a.next());
        got.push_back(b.next());
    }
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 0, 1, 2, 0, 1}), got);
    // The per-chain mode would give each player its own run.
    Container own(PLAYMODE_SEQUENTIAL, 3);
    Chain x(own.container), y(own.container);
    EXPECT_EQ(0, x.next());
    EXPECT_EQ(0, y.next());
    // Still 1, although y has played in between: x continues from its own state.
    EXPECT_EQ(1, x.next());
    // Resetting the segment's play mode restarts the global sequence.
    CoreSegment segment;
    SegmentFields fields;
    PlayMode *mode = nullptr;
    ASSERT_EQ(KWAV_OK, PlayMode::create(PLAYMODE_SEQUENTIAL_GLOBAL, 3, &mode));
    ASSERT_EQ(KWAV_OK, segment.init(1, fields, mode, 3, CoreSampleContainer::createSamples(3)));
    {
        // Both chains live in this scope so that their instances are gone before the segment is
        // released.
        Chain p(segment.getSampleContainer());
        EXPECT_EQ((std::vector<int32_t>{0, 1}), p.take(2));
        // Two samples have been played, so without the reset the next player would get 2.
        EXPECT_EQ(KWAV_OK, segment.resetPlayMode());
        Chain q(segment.getSampleContainer());
        EXPECT_EQ(0, q.next());
    }
    EXPECT_EQ(KWAV_OK, segment.release());
}

TEST_F(PlayMode_, OneSampleAlwaysPlaysTheFirstAndNoSamplesPlayNothing)
{
    for (uint32_t type = 0; type < PLAYMODE_TYPE_COUNT; type++)
    {
        SCOPED_TRACE(type);
        {
            // A single sample has to repeat even in the modes that otherwise avoid it.
            Container one(type, 1);
            Chain player(one.container);
            EXPECT_EQ((std::vector<int32_t>{0, 0, 0, 0}), player.take(4));
        }
        Container none(type, 0);
        Chain player(none.container);
        // The second instance is made from the state of the first, so a state without samples must
        // also be accepted as a predecessor.
        EXPECT_EQ((std::vector<int32_t>{-1, -1}), player.take(2));
        EXPECT_EQ(-1, player.last->getPlayModeState()->getType());
        EXPECT_EQ(nullptr, static_cast<CoreSampleContainerInstance *>(player.last)->getSoundBank());
    }
}

TEST_F(PlayMode_, AStateThatNoLongerFitsIsReplacedAfterOneAdvance)
{
    // Both containers are sequential and differ only in their counts, 3 and 2, so a matching type
    // is not enough to keep a state.
    Container sequential(PLAYMODE_SEQUENTIAL, 3), shuffled(PLAYMODE_SEQUENTIAL, 2);
    Chain player(sequential.container);
    EXPECT_EQ(0, player.next());
    EXPECT_EQ(1, player.next());
    // The same play-mode type with another count: a fresh state.
    PlayModeState *old = player.last->getPlayModeState();
    SampleContainerInstance *other = nullptr;
    ASSERT_EQ(KWAV_OK, shuffled.container->createInstance(&other, old));
    EXPECT_EQ(2u, old->getIndex()); // advanced once all the same
    EXPECT_NE(old, other->getPlayModeState());
    // The old state moves from 1 to 2, while the new one starts at 0 instead of taking over that
    // position.
    EXPECT_EQ(0u, other->getPlayModeState()->getIndex());
    other->release(nullptr);
}

TEST_F(PlayMode_, ModesAreMadeForTypesZeroToSix)
{
    PlayMode *mode = nullptr;
    EXPECT_EQ(KWAV_ERR_INCONSISTENT, PlayMode::create(7, 3, &mode));
    // A refused type leaves the caller's pointer as it was.
    EXPECT_EQ(nullptr, mode);
    PlayMode *a = nullptr, *b = nullptr;
    ASSERT_EQ(KWAV_OK, PlayMode::create(PLAYMODE_RANDOM, 3, &a));
    // The counts 3 and 9 give the same object, so this mode cannot hold anything that depends on
    // the count.
    ASSERT_EQ(KWAV_OK, PlayMode::create(PLAYMODE_RANDOM, 9, &b));
    EXPECT_EQ(a, b); // shared
    ASSERT_EQ(KWAV_OK, PlayMode::create(PLAYMODE_SHUFFLE_GLOBAL, 5, &a));
    // A global shuffle keeps its order in the mode itself, so the clone has to be a separate
    // object with its own copy.
    ASSERT_EQ(KWAV_OK, a->clone(&b));
    EXPECT_NE(a, b);
    EXPECT_EQ(PLAYMODE_SHUFFLE_GLOBAL, (int)b->getType());
    PlayModeState *sa = nullptr, *sb = nullptr;
    ASSERT_EQ(KWAV_OK, a->createState(5, &sa));
    ASSERT_EQ(KWAV_OK, b->createState(5, &sb));
    EXPECT_EQ(sa->getIndex(), sb->getIndex()); // the same order was copied
    a->release();
    b->release();
}
