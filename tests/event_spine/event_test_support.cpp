/*
 * Supplies the hooks through which tests watch and steer the KWAV library. Debug text travels from
 * the library to a static sink, which finds its capture through the user pointer and stores the
 * line under a mutex that the searches take too. Allocation failures come from replacement pool
 * callbacks, installed once and steered by a shared countdown. The clock and system helpers work
 * through construction and destruction, so a test that uses several declares first the one that
 * has to live longest.
 */
#include "event_test_support.h"

#include "kwav_log.h"

namespace EventTest
{

LogCapture::LogCapture()
{
    // Read the old level before overwriting it, or the destructor would have nothing to put back.
    KWAV_Debug_GetLevel(&mOldLevel);
    KWAV_Debug_SetLevel(KWAV_LOG_INFO | KWAV_LOG_ERROR | KWAV_LOG_TRACE | KWAV_LOG_MEMORY);
    KWAV_OS_Debug_SetOutput(&LogCapture::sink, this);
}

LogCapture::~LogCapture()
{
    KWAV_OS_Debug_SetOutput(nullptr, nullptr);
    KWAV_Debug_SetLevel(mOldLevel);
}

void LogCapture::sink(const char *text, void *self)
{
    LogCapture                 *capture = static_cast<LogCapture *>(self);
    std::lock_guard<std::mutex> hold(capture->mLock);
    capture->mLines.push_back(text);
}

bool LogCapture::contains(const std::string &text) const
{
    return count(text) > 0;
}

size_t LogCapture::count(const std::string &text) const
{
    std::lock_guard<std::mutex> hold(mLock);
    size_t                      n = 0;
    for (const std::string &line : mLines)
        if (line.find(text) != std::string::npos)
            n++;
    return n;
}

size_t LogCapture::indexOf(const std::string &text) const
{
    std::lock_guard<std::mutex> hold(mLock);
    for (size_t i = 0; i < mLines.size(); i++)
        if (mLines[i].find(text) != std::string::npos)
            return i;
    return (size_t)-1;
}

} // namespace EventTest

#include "kwav.hpp"

#include <stdlib.h>

namespace EventTest
{

static int gCountdown = -1;

static void *failingAlloc(unsigned int size, unsigned int, const char *)
{
    // Traced with n = 2: two calls take the counter to 1 and then 0, and the third returns null
    // and sets it to -1. One arming gives one failure; later calls go through to malloc.
    if (gCountdown == 0)
    {
        gCountdown = -1;
        return nullptr;
    }
    if (gCountdown > 0)
        gCountdown--;
    return malloc(size);
}

static void *failingRealloc(void *ptr, unsigned int size, unsigned int, const char *)
{
    return realloc(ptr, size);
}

static void plainFree(void *ptr, unsigned int, const char *)
{
    free(ptr);
}

void failAllocation(int n)
{
    static bool installed = false;
    if (!installed)
    {
        // Malloc-backed callbacks behave as the default ones, so blocks made
        // before and after the switch are freed alike.
        KWAV::Memory_GetPool()->setCallbacks(failingAlloc, failingRealloc, plainFree);
        installed = true;
    }
    gCountdown = n;
}

long bytesInUse()
{
    return (long)KWAV::Memory_GetPool()->getCurrentPrimary();
}

TestClock::TestClock()
{
    KWAV_OS_Time_SetMsClock(&TestClock::read, this);
}

TestClock::~TestClock()
{
    KWAV_OS_Time_SetMsClock(nullptr, nullptr);
}

unsigned int TestClock::read(void *self)
{
    return static_cast<TestClock *>(self)->now;
}

SystemFixture::SystemFixture()
{
    if (KWAV::EventSystem_Create(&sys) == KWAV_OK)
    {
        es = KWAV::EventSystemI::fromPublic(sys);
        KWAV::System *low = nullptr;
        sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
    }
}

SystemFixture::~SystemFixture()
{
    // Asks the global, not sys: once a test has released the system the global is null, while sys
    // still holds the old pointer.
    if (KWAV::gEventSystem)
        KWAV::gEventSystem->release();
}

KWAV_RESULT SystemFixture::init(unsigned int eventflags, int maxchannels)
{
    return sys->init(maxchannels, 0, nullptr, eventflags);
}

} // namespace EventTest
