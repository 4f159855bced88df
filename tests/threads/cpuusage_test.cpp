// CpuUsageStamp under an injected microsecond clock: exact shares,
// smoothing, nested pauses.
#include <gtest/gtest.h>

#include "kwav_cpuusage.h"

using namespace KWAV;

namespace
{

unsigned int readClock(void *us) { return *static_cast<unsigned int *>(us); }

class Stamp : public ::testing::Test
{
protected:
    unsigned int now = 0;
    CpuUsageStamp stamp;
    void SetUp() override { stamp.setClock(readClock, &now); }
    float usage()
    {
        float u = -1;
        EXPECT_EQ(KWAV_OK, stamp.getCPUUsage(&u));
        return u;
    }
    // One pass: in at `in`, out at `out`.
    void pass(unsigned int in, unsigned int out, unsigned int smoothing)
    {
        now = in;
        stamp.stampIn();
        now = out;
        stamp.stampOut(smoothing);
    }
};

TEST_F(Stamp, WithoutSmoothingUsageIsTheBusyShareOfTheLastInterval)
{
    pass(1000, 1250, 0);                 // first interval: 0 .. 1250
    EXPECT_FLOAT_EQ(100.0f * 250 / 1250, usage());
    pass(2000, 2100, 0);                 // 1250 .. 2100
    EXPECT_FLOAT_EQ(100.0f * 100 / 850, usage());
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, stamp.getCPUUsage(nullptr));
}

TEST_F(Stamp, SmoothingWeighsTheHistory)
{
    pass(0, 100, 50);   // interval 100: acc 100, scaled 50; busy 100*100/50 = 200 -> usage 100
    EXPECT_FLOAT_EQ(100.0f, usage());
    pass(150, 175, 50); // interval 75: acc 125, scaled 62.5; busy 200*0.5 + 25*100/62.5 = 140 -> 70
    EXPECT_FLOAT_EQ(70.0f, usage());
}

TEST_F(Stamp, PausesNestAndDoNotCountAsBusy)
{
    now = 0;
    stamp.stampOut(0);   // the start of the first interval
    now = 100;
    stamp.stampIn();
    now = 200;
    stamp.setPaused(true);
    now = 250;
    stamp.setPaused(true);
    now = 300;
    stamp.setPaused(false);
    now = 400;
    stamp.setPaused(false); // one pause, 200 .. 400
    now = 500;
    stamp.setPaused(false); // unmatched: ignored
    now = 600;
    stamp.stampOut(0);
    EXPECT_FLOAT_EQ(100.0f * (500 - 200) / 600, usage());
}

TEST_F(Stamp, DegenerateIntervalsStayFinite)
{
    pass(10, 10, 0);        // no time at all
    EXPECT_FLOAT_EQ(0.0f, usage());
    pass(20, 30, 100);      // a history weight of 100 % is taken as 99 %
    float u = usage();
    EXPECT_TRUE(u == u && u < 1e30f);
    stamp.setPaused(true);  // outside a stamp: nothing happens
    pass(40, 60, 0);
    EXPECT_FLOAT_EQ(100.0f * 20 / 30, usage());
}

} // namespace
