// Captures the debugger output for the length of a test.
#ifndef KWAV_TEST_OS_CAPTURE_H
#define KWAV_TEST_OS_CAPTURE_H

#include <string>
#include "kwav_debug.h"
#include "kwav_os.h"

// Routes debugger output into a string from construction to destruction: the constructor saves the
// log level before it sets its own, and the destructor removes the sink before it restores that
// level.
class OutputCapture
{
public:
    OutputCapture(unsigned int level = KWAV_LOG_INFO | KWAV_LOG_ERROR | KWAV_LOG_FILE)
    {
        KWAV_Debug_GetLevel(&mOldLevel);
        KWAV_Debug_SetLevel(level);
        KWAV_Debug_SetMode(KWAV_LOG_MODE_DEBUGGER, 0);
        KWAV::Debug_ResetState();
        // The sink gets this address back on each write, so the object must stay where it was
        // built.
        KWAV_OS_Debug_SetOutput(&OutputCapture::sink, this);
    }
    ~OutputCapture()
    {
        KWAV_OS_Debug_SetOutput(nullptr, nullptr);
        KWAV_Debug_SetLevel(mOldLevel);
        KWAV::Debug_ResetState();
    }
    const std::string &text() const { return mText; }
    void clear() { mText.clear(); }

private:
    static void sink(const char *text, void *self) { static_cast<OutputCapture *>(self)->mText += text; }
    std::string  mText;
    unsigned int mOldLevel = 0;
};

#endif
