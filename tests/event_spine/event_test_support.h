// Helpers of the event-spine tests: a capture of the debug log, allocation
// failures on demand, the bytes the memory pool holds, a test clock and an
// event system on a silent non-real-time output.
#ifndef EVENT_TEST_SUPPORT_H
#define EVENT_TEST_SUPPORT_H

#include <atomic>
#include "system/kwav_eventbase.h"

#include <mutex>
#include <string>
#include <vector>

namespace EventTest
{

// Collects every log line written while it exists.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    const std::vector<std::string> &lines() const { return mLines; }
    bool contains(const std::string &text) const;
    size_t count(const std::string &text) const;
    // Position of the first line holding the text; -1 when none does.
    size_t indexOf(const std::string &text) const;
    void clear()
    {
        std::lock_guard<std::mutex> hold(mLock);
        mLines.clear();
    }

private:
    static void sink(const char *text, void *self);
    // Loader and stream threads log too: lines come in from several threads.
    mutable std::mutex       mLock;
    std::vector<std::string> mLines;
    unsigned int mOldLevel = 0;
};

} // namespace EventTest



#include "kwav_event.hpp"
#include "system/kwav_eventsystemi.h"

namespace EventTest
{

// Makes the n-th allocation of the memory pool from now fail (0 = the next
// one); -1 stops failing.
void failAllocation(int n);
// Bytes the memory pool holds now.
long bytesInUse();

// A millisecond clock the test sets.
struct TestClock
{
    TestClock();
    ~TestClock();
    static unsigned int read(void *self);
    // Set by the test, read by the system's threads too.
    std::atomic<unsigned int> now{1000};
};

// Creates the event system with a non-real-time silent output; released at
// the end unless the test released it.
class SystemFixture
{
public:
    SystemFixture();
    ~SystemFixture();
    KWAV_RESULT init(unsigned int eventflags = 0, int maxchannels = 32);
    KWAV::EventSystem *sys = nullptr;
    KWAV::EventSystemI *es = nullptr;
};

} // namespace EventTest

#endif
