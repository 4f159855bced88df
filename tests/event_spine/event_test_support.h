// Helpers of the event-spine tests: a capture of the debug log.
#ifndef EVENT_TEST_SUPPORT_H
#define EVENT_TEST_SUPPORT_H

#include "kwav_eventbase.h"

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
    void clear() { mLines.clear(); }

private:
    static void sink(const char *line);
    std::vector<std::string> mLines;
};

} // namespace EventTest

#endif
