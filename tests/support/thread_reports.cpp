/*
 * Puts a filter in the global system callback slot that counts thread-created reports whose name
 * fits a pattern. startThreadReports resets the shared state and saves the old callback, and
 * stopThreadReports puts it back, so the two calls must be paired and not nested. The mutex guards
 * the pattern and the last report; the count is atomic and read without it.
 */
#include "thread_reports.h"
#include <atomic>
#include <mutex>
#include <string>
#include "kwav_global.h"

namespace KWAVTest
{

namespace
{

std::mutex gLock;
std::string gPattern;
std::string gLastName;
void *gLastHandle = nullptr;
std::atomic<int> gCount{0};
KWAV_SYSTEM_CALLBACK gOld = nullptr;

bool matches(const std::string &name)
{
    // "work*" compares the first four characters, and "*" alone fits every name.
    if (!gPattern.empty() && gPattern.back() == '*')
    {
        return name.compare(0, gPattern.size() - 1, gPattern, 0, gPattern.size() - 1) == 0;
    }
    return name == gPattern;
}

KWAV_RESULT onSystemCallback(void *, KWAV_SYSTEM_CALLBACKTYPE type, void *handle, void *name)
{
    // Other callback types and nameless threads are not counted.
    if (type != KWAV_SYSTEM_CALLBACKTYPE_THREAD_CREATED || !name)
    {
        return KWAV_OK;
    }
    std::lock_guard<std::mutex> g(gLock);
    if (matches(static_cast<const char *>(name)))
    {
        gLastName = static_cast<const char *>(name);
        gLastHandle = handle;
        gCount++;
    }
    return KWAV_OK;
}

KWAV::Global *globals()
{
    KWAV::Global *global = nullptr;
    KWAV::SystemI::getGlobals(&global);
    return global;
}

} // namespace

void startThreadReports(const char *name)
{
    std::lock_guard<std::mutex> g(gLock);
    gPattern = name;
    gLastName.clear();
    gLastHandle = nullptr;
    gCount = 0;
    // Saved before the slot is overwritten, or stop would have nothing to restore.
    gOld = globals()->mSystemCallback;
    globals()->mSystemCallback = onSystemCallback;
}

int threadReports() { return gCount.load(); }

const char *lastThreadReportName()
{
    std::lock_guard<std::mutex> g(gLock);
    return gLastName.c_str();
}

void *lastThreadReportHandle()
{
    std::lock_guard<std::mutex> g(gLock);
    return gLastHandle;
}

void stopThreadReports()
{
    std::lock_guard<std::mutex> g(gLock);
    globals()->mSystemCallback = gOld;
}

} // namespace KWAVTest
