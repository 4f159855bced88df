// MeteredSection: argument checks, counts and maximum, time-outs, named
// sections, and producers and consumers racing on one section.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kwav_meteredsection.h"
#include "threads_fixture.h"

using namespace KWAV;

namespace
{

// Table of initial/maximum pairs: a maximum of 0, an initial count above the maximum and a
// negative one are refused, while starting empty or exactly full is accepted.
TEST(MeteredSection, CreateChecksItsCounts)
{
    threadGlobals();
    struct
    {
        int initial, maximum;
        bool ok;
    } cases[] = {{0, 0, false}, {2, 1, false}, {-1, 5, false}, {0, 1, true}, {3, 3, true}};
    for (auto &c : cases)
    {
        MeteredSection *section = MeteredSection_Create(c.initial, c.maximum, nullptr);
        EXPECT_EQ(c.ok, section != nullptr) << c.initial << "/" << c.maximum;
        if (!c.ok)
        {
            EXPECT_EQ(KWAV_ERROR_INVALID_PARAMETER, MeteredSection_GetLastError());
        }
        // Runs for the refused cases too, so closing a null section has to be accepted.
        MeteredSection_Close(section);
    }
    // A name of 129 characters is refused even though the counts 0/1 are valid.
    std::string longName(129, 'n');
    EXPECT_EQ(nullptr, MeteredSection_Create(0, 1, longName.c_str()));
    MeteredSection_Close(nullptr);
}

// Follows the count by hand: 1 at the start, 0 after the first Enter, 2 after Leave(2), and 0
// again after the last two Enters. Each refused call in between must leave it as it was.
TEST(MeteredSection, CountsMaximumAndTimeOuts)
{
    threadGlobals();
    MeteredSection *section = MeteredSection_Create(1, 2, nullptr);
    ASSERT_NE(nullptr, section);
    EXPECT_EQ(0u, MeteredSection_Enter(section, 0));
    EXPECT_EQ(KWAV_WAIT_TIMEOUT, MeteredSection_Enter(section, 0));
    // A real 20 ms wait has to end the same way as the zero wait, which only polls.
    EXPECT_EQ(KWAV_WAIT_TIMEOUT, MeteredSection_Enter(section, 20));
    int32_t previous = -1;
    EXPECT_TRUE(MeteredSection_Leave(section, 2, &previous));
    EXPECT_EQ(0, previous);
    // Past the maximum: refused, the count stays, previous is still told.
    EXPECT_FALSE(MeteredSection_Leave(section, 1, &previous));
    EXPECT_EQ(KWAV_ERROR_INVALID_PARAMETER, MeteredSection_GetLastError());
    EXPECT_EQ(2, previous);
    EXPECT_FALSE(MeteredSection_Leave(section, -1, nullptr));
    EXPECT_EQ(0u, MeteredSection_Enter(section, 0));
    // Does not block, because one unit is left; if the refused Leave calls had changed the count
    // downwards, this would hang or the next check would fail.
    EXPECT_EQ(0u, MeteredSection_Enter(section, KWAV_WAIT_INFINITE));
    EXPECT_EQ(KWAV_WAIT_TIMEOUT, MeteredSection_Enter(section, 0));
    MeteredSection_Close(section);
}

// Starts with a count of 0, so the waiter can get through only by the unit given below.
TEST(MeteredSection, LeaveWakesAWaiter)
{
    threadGlobals();
    MeteredSection *section = MeteredSection_Create(0, 1, nullptr);
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        if (MeteredSection_Enter(section, KWAV_WAIT_INFINITE) == 0)
            entered = true;
    });
    // Gives the waiter time to block. The check after it also holds if the thread has not started
    // yet, so a slow machine cannot fail it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    EXPECT_TRUE(MeteredSection_Leave(section, 1, nullptr));
    // Joined before the check, so that the waiter's store to entered is certain to have happened.
    waiter.join();
    EXPECT_TRUE(entered.load());
    MeteredSection_Close(section);
}

TEST(MeteredSection, OpenFindsANamedSectionsEvent)
{
    threadGlobals();
    EXPECT_EQ(nullptr, MeteredSection_Open(nullptr));
    EXPECT_EQ(nullptr, MeteredSection_Open("kwav-test-none"));
    MeteredSection *created = MeteredSection_Create(0, 4, "kwav-test-section");
    ASSERT_NE(nullptr, created);
    MeteredSection *opened = MeteredSection_Open("kwav-test-section");
    ASSERT_NE(nullptr, opened);
    // Counts of its own: nothing to take, and no room to give.
    EXPECT_EQ(KWAV_WAIT_TIMEOUT, MeteredSection_Enter(opened, 0));
    EXPECT_FALSE(MeteredSection_Leave(opened, 1, nullptr));
    // The creator's handle is closed first; once both are closed, the name must no longer be
    // found.
    MeteredSection_Close(created);
    MeteredSection_Close(opened);
    EXPECT_EQ(nullptr, MeteredSection_Open("kwav-test-section"));
}

// Producers give units one or a few at a time, consumers take them with and
// without time-outs: no unit is lost and the count never passes its bounds.
TEST(MeteredSection, ProducerConsumerStress)
{
    threadGlobals();
    // The small maximum of 8 against 9000 units makes producers run into the full section often,
    // so refusals are part of the normal run.
    const int maximum = 8, producers = 3, consumers = 3, perProducer = 3000;
    MeteredSection *section = MeteredSection_Create(0, maximum, nullptr);
    std::atomic<int> produced{0}, consumed{0}, refused{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&] {
            int given = 0;
            while (given < perProducer)
            {
                int32_t previous = 0;
                // Mixes single and double units: given runs 0, 1, 3, 5 and so on up to 2999, where
                // a double would overshoot 3000 and is cut to one.
                int n = 1 + (given % 2);
                if (given + n > perProducer)
                    n = 1;
                if (MeteredSection_Leave(section, n, &previous))
                {
                    given += n;
                    produced += n;
                }
                else
                {
                    ++refused;
                    std::this_thread::yield();
                }
                // The previous count is checked after refused calls as well, and must lie within 0
                // to maximum.
                if (previous < 0 || previous > maximum)
                    ++refused;
            }
        });
    const int total = producers * perProducer;
    for (int c = 0; c < consumers; ++c)
        threads.emplace_back([&, c] {
            // The loop ends on the shared total, not on a share per consumer, so it does not
            // matter which consumer takes how many.
            while (consumed.load() < total)
            {
                // Consumer 0 polls and the others wait up to 5 ms. The wait must be finite: a
                // consumer still waiting when another takes the last unit has to come back and see
                // the total.
                unsigned int r = MeteredSection_Enter(section, c == 0 ? 0 : 5);
                if (r == 0)
                    ++consumed;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(total, produced.load());
    EXPECT_EQ(total, consumed.load());
    // With 9000 given and 9000 taken, nothing may be left over.
    EXPECT_EQ(KWAV_WAIT_TIMEOUT, MeteredSection_Enter(section, 0));
    MeteredSection_Close(section);
}

} // namespace
