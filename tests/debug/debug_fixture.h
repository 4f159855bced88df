// A debug-log fixture: the debugger output captured, a clock the test sets,
// and the log's state cleared around every test.
#ifndef KWAV_TEST_DEBUG_FIXTURE_H
#define KWAV_TEST_DEBUG_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kwav_debug.h"
#include "kwav_os.h"

class DebugLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KWAV_Debug_GetLevel(&mOldLevel);
        KWAV_Debug_GetMode(&mOldMode);
        KWAV::Debug_ResetState();
        KWAV_Debug_SetMode(KWAV_LOG_MODE_DEBUGGER, KWAV_LOG_BUFFER_SIZE);
        KWAV_OS_Debug_SetOutput(&DebugLog::sink, this);
        KWAV_OS_Time_SetMsClock(&DebugLog::clock, this);
    }
    void TearDown() override
    {
        KWAV_OS_Time_SetMsClock(nullptr, nullptr);
        KWAV_OS_Debug_SetOutput(nullptr, nullptr);
        KWAV_Debug_SetLevel(mOldLevel);
        KWAV_Debug_SetMode(mOldMode, KWAV_LOG_BUFFER_SIZE);
        KWAV::Debug_ResetState();
    }

    // The captured output split into the texts handed to the output.
    const std::string &text() const { return mText; }
    void clear() { mText.clear(); }

    unsigned int mNow = 1000;

private:
    static void sink(const char *t, void *self) { static_cast<DebugLog *>(self)->mText += t; }
    static unsigned int clock(void *self) { return static_cast<DebugLog *>(self)->mNow; }

    std::string  mText;
    unsigned int mOldLevel = 0;
    unsigned int mOldMode = 0;
};

#endif
