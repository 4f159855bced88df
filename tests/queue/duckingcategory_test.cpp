// One ducking record on its own: the ramp's levels step by step, a ramp cut
// short and reversed, a zero ramp time (either side), idle records, levels
// outside 0..1, and the category forgetting records that outlive it.
#include "project/kwav_duckingcategory.h"
#include "project/kwav_eventcategoryi.h"

#include <gtest/gtest.h>

using namespace KWAV;

namespace
{

// Each Record ties one ducking record to a category of its own, with no queue, clock or audio
// behind it. A test starts a ramp with startDucking or startUnducking, then moves time by hand
// through step, which updates the record and reads back the level the category arrived at.
// Starting a ramp alone shows nothing in the category; step(0) makes it apply its starting level,
// and later steps move along it. The record is released in the destructor's body, while the
// category member still exists.
struct Record
{
    Record(float ducked, float unducked, unsigned int down, unsigned int up)
    {
        EXPECT_EQ(DuckingCategory::create(&record), KWAV_OK);
        EXPECT_EQ(record->init(&category, ducked, unducked, down, up), KWAV_OK);
    }
    ~Record()
    {
        if (record)
            record->release();
    }
    // The category's duck level after one step.
    float step(unsigned int ms)
    {
        EXPECT_EQ(record->update(ms), KWAV_OK);
        return category.getDuckLevel();
    }
    EventCategoryI category;
    DuckingCategory *record = nullptr;
};

} // namespace

TEST(DuckingCategory, RampsDownAndUpInLinearSteps)
{
    Record r(0.2f, 1.0f, 1000, 2000);
    EXPECT_EQ(r.record->getState(), (unsigned)DuckingCategory::STATE_IDLE);
    EXPECT_EQ(r.category.getDuckLevel(), 1.0f) << "an idle record weighs nothing";
    ASSERT_EQ(r.record->startDucking(), KWAV_OK);
    // A step of 0 ms applies the ramp's start without using any of its time. Each 250 ms after it
    // then takes a quarter of the 0.8 between the levels: 1.0, 0.8, 0.6, 0.4, 0.2.
    EXPECT_NEAR(r.step(0), 1.0f, 1e-6);
    EXPECT_NEAR(r.step(250), 0.8f, 1e-6);
    EXPECT_NEAR(r.step(250), 0.6f, 1e-6);
    EXPECT_NEAR(r.step(250), 0.4f, 1e-6);
    EXPECT_NEAR(r.step(250), 0.2f, 1e-6);
    EXPECT_EQ(r.record->getState(), (unsigned)DuckingCategory::STATE_DUCKED);
    ASSERT_EQ(r.record->startDucking(), KWAV_OK);
    EXPECT_EQ(r.record->getRemaining(), 0u) << "ducking again changes nothing";
    ASSERT_EQ(r.record->startUnducking(), KWAV_OK);
    EXPECT_NEAR(r.step(0), 0.2f, 1e-6);
    // The way up has its own length: 1000 of 2000 ms regains half of 0.8, so 0.2 becomes 0.6.
    EXPECT_NEAR(r.step(1000), 0.6f, 1e-6);
    EXPECT_NEAR(r.step(1000), 1.0f, 1e-6);
    EXPECT_EQ(r.record->getState(), (unsigned)DuckingCategory::STATE_IDLE);
    ASSERT_EQ(r.record->startUnducking(), KWAV_OK);
    EXPECT_EQ(r.record->getRemaining(), 0u) << "unducking an idle record changes nothing";
}

TEST(DuckingCategory, AReversedRampCarriesOnFromTheLevelReached)
{
    Record r(0.2f, 1.0f, 1000, 2000);
    r.record->startDucking();
    r.step(0);
    EXPECT_NEAR(r.step(250), 0.8f, 1e-6);
    ASSERT_EQ(r.record->startUnducking(), KWAV_OK);
    EXPECT_EQ(r.record->getRemaining(), 500u) << "(1 - 750/1000) x 2000";
    EXPECT_NEAR(r.step(0), 0.8f, 1e-6);
    EXPECT_NEAR(r.step(500), 1.0f, 1e-6);
    // And up into down: half way up a 2000 ms ramp, down over 1000.
    r.record->startDucking();
    // The record is idle again here, so this is a full duck to 0.2. The 1000 ms of unducking that
    // follow are half of 2000 and reach 0.6, and turning round there leaves half of the 1000 ms
    // duck, 500.
    r.step(0);
    r.step(1000);
    r.record->startUnducking();
    r.step(0);
    EXPECT_NEAR(r.step(1000), 0.6f, 1e-6);
    r.record->startDucking();
    EXPECT_EQ(r.record->getRemaining(), 500u);
    EXPECT_NEAR(r.step(0), 0.6f, 1e-6);
}

TEST(DuckingCategory, ZeroRampTimesJumpAndEndInTheNextStep)
{
    struct Case
    {
        unsigned int down, up;
    };
    // Both zero, then each side zero alone, so that a zero ramp is also reversed into a timed one
    // and the other way round.
    const Case cases[] = { { 0, 0 }, { 0, 1000 }, { 1000, 0 } };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.down);
        SCOPED_TRACE(c.up);
        Record r(0.2f, 1.0f, c.down, c.up);
        r.record->startDucking();
        float first = r.step(0);
        EXPECT_NEAR(first, c.down ? 1.0f : 0.2f, 1e-6);
        // A zero ramp is at its target after the first step but still counts as 1 ms long, so one
        // more step of 1 ms is needed to reach STATE_DUCKED.
        r.step(c.down ? c.down : 1);
        EXPECT_EQ(r.record->getState(), (unsigned)DuckingCategory::STATE_DUCKED);
        // Reversing a zero-length ramp starts the other one whole.
        r.record->startUnducking();
        EXPECT_NEAR(r.step(0), c.up ? 0.2f : 1.0f, 1e-6);
        r.record->startDucking();
        EXPECT_EQ(r.record->getRemaining(), c.down ? c.down : 1u);
    }
}

TEST(DuckingCategory, LevelsBeyondTheUnitRangeReachTheCategoryClamped)
{
    // The ramp runs from 1.5 to -0.5: its start reaches the category as 1, its middle, 1.5 - 2.0 x
    // 500/1000, as 0.5, and its end as 0.
    Record r(-0.5f, 1.5f, 1000, 1000);
    r.record->startDucking();
    EXPECT_EQ(r.step(0), 1.0f);
    EXPECT_NEAR(r.step(500), 0.5f, 1e-6);
    EXPECT_EQ(r.step(500), 0.0f);
    // The lower of two records applies.
    DuckingCategory *second = nullptr;
    ASSERT_EQ(DuckingCategory::create(&second), KWAV_OK);
    ASSERT_EQ(second->init(&r.category, 0.3f, 1.0f, 0, 0), KWAV_OK);
    second->startDucking();
    second->update(0);
    EXPECT_EQ(r.category.getDuckLevel(), 0.0f);
    r.record->startUnducking();
    // One step covers the whole way up, so this record stops weighing on the category and the
    // second's 0.3 is the lowest left. Releasing the second then gives back 1.0.
    r.step(1000);
    EXPECT_NEAR(r.category.getDuckLevel(), 0.3f, 1e-6);
    ASSERT_EQ(second->release(), KWAV_OK);
    EXPECT_EQ(r.category.getDuckLevel(), 1.0f);
}

TEST(DuckingCategory, InitRefusesLevelsOutOfOrderAndARecordForgetsAGoneCategory)
{
    EventCategoryI category;
    DuckingCategory *record = nullptr;
    ASSERT_EQ(DuckingCategory::create(&record), KWAV_OK);
    // Equal levels are refused too: the ducked level must lie below the unducked one. A refused
    // init leaves the record usable, as the valid init below shows.
    EXPECT_EQ(record->init(&category, 0.5f, 0.5f, 10, 10), KWAV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(record->init(nullptr, 0.2f, 1.0f, 10, 10), KWAV_ERR_BAD_ARGUMENT);
    ASSERT_EQ(record->init(&category, 0.2f, 1.0f, 0, 0), KWAV_OK);
    record->startDucking();
    record->update(0);
    EXPECT_NEAR(category.getDuckLevel(), 0.2f, 1e-6);
    // Detaching must take the record's 0.2 out of the category at once, not at its next update.
    // The record still has to be released afterwards.
    record->detachCategory();
    EXPECT_EQ(category.getDuckLevel(), 1.0f);
    EXPECT_EQ(record->update(5), KWAV_OK) << "a record without its category steps harmlessly";
    EXPECT_EQ(record->release(), KWAV_OK);
}
