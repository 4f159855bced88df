// Feeds arbitrary server responses to the network file: every connection it
// makes reads on from where the previous one stopped, so one input can hold
// a chain of redirects and retries before the final answer. The file must
// answer a code for anything (never crash, hang or read out of bounds) and
// deliver at most the bytes it was sent.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "kwav_file_net.h"
#include "kwav_log.h"
#include "kwav_net_http.h"
#include "kwav_os.h"

namespace
{

void discard(const char *, void *) {}

struct Replay
{
    const uint8_t *data;
    size_t         size;
    size_t         position;
};
Replay gReplay;

class ReplayStream final : public KWAV::NetStream
{
public:
    KWAV_RESULT write(const void *, unsigned int) override { return KWAV_OK; }
    KWAV_RESULT read(void *buffer, unsigned int length, unsigned int *read) override
    {
        size_t left = gReplay.size - gReplay.position;
        size_t n = mAborted ? 0 : (length < left ? length : left);
        std::memcpy(buffer, gReplay.data + gReplay.position, n);
        gReplay.position += n;
        *read = (unsigned int)n;
        return n < length ? KWAV_ERR_END_OF_FILE : KWAV_OK;
    }
    void abort() override { mAborted = true; }
    void release() override { delete this; }

private:
    bool mAborted = false;
};

KWAV_RESULT replayConnect(const char *, uint16_t, KWAV::NetStream **stream, void *)
{
    *stream = new ReplayStream();
    return KWAV_OK;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KWAV_Debug_SetLevel(0);
    KWAV_OS_Debug_SetOutput(discard, nullptr);
    KWAV::NetFile_SetConnector(replayConnect, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the address and the size of the reads.
    uint8_t control = data[0];
    gReplay = {data + 1, size - 1, 0};
    static const char *const addresses[] = {"http://radio.example/live", "http://u:p@radio.example:8000/a.mp3",
                                            "http://radio.example/b.ogg", "http://radio.example/dir/x?y"};
    KWAV::NetFile file;
    file.init(nullptr, 0, 0);
    if (file.open(addresses[control & 3], 0, false, nullptr) == KWAV_OK)
    {
        static uint8_t buffer[9000];
        unsigned int steps[] = {1, 7, 4096, 9000};
        unsigned int step = steps[(control >> 2) & 3];
        size_t delivered = 0;
        for (;;)
        {
            unsigned int got = 0;
            KWAV_RESULT r = (control & 0x10) && delivered == 0 ? file.reallySeek(100) : KWAV_OK;
            if (r == KWAV_OK)
                r = file.reallyRead(buffer, step, &got);
            delivered += got;
            if (got > step || delivered > size)
                __builtin_trap();
            if (r != KWAV_OK)
                break;
        }
        KWAV::Metadata *tags = nullptr;
        file.getMetadata(&tags);
        file.close();
    }

    // The text helpers on the same bytes.
    char text[1100];
    size_t n = size - 1 < sizeof(text) - 1 ? size - 1 : sizeof(text) - 1;
    std::memcpy(text, data + 1, n);
    text[n] = 0;
    KWAV::NetStreamTitle title;
    KWAV::Net_ParseStreamTitle(text, (unsigned int)n, &title);
    char host[KWAV::NET_HOST_SIZE] = "radio.example", path[KWAV::NET_PATH_SIZE] = "/dir/a.mp3";
    uint16_t port = 8000;
    KWAV::Net_ResolveLocation(text, host, &port, path);
    int version, status;
    KWAV_Net_ParseHTTPStatus(text, (int)n + 1, &version, &status);
    return 0;
}
