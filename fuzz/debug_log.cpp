// Drives the debug log with arbitrary sequences of levels, modes, ring sizes,
// messages and flushes; the log must neither crash nor write out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "kwav_debug.h"
#include "kwav_os.h"

namespace
{

// Turns the input into a small program: one byte picks one of six operations, the bytes after it
// supply the arguments, and the loop runs until no input is left. Log output is discarded, and
// time stands still in gNow until an operation moves it on.
void discard(const char *, void *) {}
unsigned int gNow = 0;
unsigned int fakeClock(void *) { return gNow; }

struct Input
{
    const uint8_t *data;
    size_t         size;
    // Gives 0 once the input has run out, so an operation cut short still gets all its arguments.
    uint8_t byte() { return size ? (--size, *data++) : 0; }
    std::string text(size_t n)
    {
        if (n > size)
            n = size;
        std::string t(reinterpret_cast<const char *>(data), n);
        data += n;
        size -= n;
        return t;
    }
    // High byte first; missing bytes count as 0, so a lone last byte 01 gives 0x01000000.
    uint32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool once = [] {
        KWAV_OS_Debug_SetOutput(discard, nullptr);
        KWAV_OS_Time_SetMsClock(fakeClock, nullptr);
        unsigned int level;
        KWAV_Debug_GetLevel(&level); // makes the global block known
        return true;
    }();
    (void)once;
    KWAV::Debug_ResetState();
    KWAV_Debug_SetLevel(0xFFFFFFFFu);
    KWAV_Debug_SetMode(KWAV_LOG_MODE_DEBUGGER, KWAV_LOG_BUFFER_SIZE);

    Input in{data, size};
    // Ends for every input, because choosing the operation takes at least one byte.
    while (in.size)
    {
        switch (in.byte() % 6)
        {
        case 0:
            KWAV_Debug_SetLevel(in.word());
            break;
        case 1:
        {
            unsigned int mode = in.byte() % 3 == 0 ? 0 : 2; // never the file modes
            KWAV_Debug_SetMode(mode, in.word() % 4096);
            break;
        }
        case 2:
            gNow += in.word() % 100000;
            break;
        case 3:
            KWAV::Debug_FlushBuffer();
            break;
        case 4:
            KWAV::Debug_AddIndent(int(in.byte()) - 128);
            break;
        default:
        {
            // Arguments are read in separate statements because C++ leaves the evaluation order
            // within a call open.
            std::string text = in.text(in.byte() * 2u);
            std::string name = in.text(in.byte() % 48u);
            unsigned int flags = in.word();
            int line = int(in.word());
            // The text goes through "%s", so percent signs in it are not taken as conversions.
            KWAV::Debug_Log(flags, text.c_str(), line, name.c_str(), "%s", text.c_str());
            break;
        }
        }
    }
    return 0;
}
