#include "event_test_support.h"

namespace EventTest
{

static LogCapture *gCapture = nullptr;

LogCapture::LogCapture()
{
    gCapture = this;
    KWAV::evInterimSetLogSink(&LogCapture::sink);
}

LogCapture::~LogCapture()
{
    KWAV::evInterimSetLogSink(nullptr);
    gCapture = nullptr;
}

void LogCapture::sink(const char *line)
{
    if (gCapture)
        gCapture->mLines.push_back(line);
}

bool LogCapture::contains(const std::string &text) const
{
    return count(text) > 0;
}

size_t LogCapture::count(const std::string &text) const
{
    size_t n = 0;
    for (const std::string &line : mLines)
        if (line.find(text) != std::string::npos)
            n++;
    return n;
}

} // namespace EventTest
