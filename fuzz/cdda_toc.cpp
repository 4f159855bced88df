// Feeds a CD drive's answers from the input: the full and the formatted
// table of contents, then the byte shift of every sector read. The layer and
// CddaFile must neither crash nor read or write out of bounds, and every
// track's length must come out whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cdda_scripted_drive.h"
#include "kwav_file_cdda.h"
#include "kwav_os.h"
#include "kwav_os_cdda.h"

namespace
{


unsigned int gNow = 100000;
unsigned int fakeClock(void *) { return gNow; }
void fakeSleep(unsigned int ms, void *) { gNow += ms; }

std::vector<uint8_t> take(const uint8_t *&data, size_t &size, size_t n)
{
    if (n > size)
        n = size;
    std::vector<uint8_t> out(data, data + n);
    data += n;
    size -= n;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    cddatest::ScriptedTransport transport;
    transport.drives.push_back(cddatest::audioDrive({0}, 20000));
    cddatest::ScriptedDrive &drive = transport.drive(0);
    size_t fullBytes = (size_t(data[0]) << 8 | data[1]) % 2049;
    size_t shortBytes = (size_t(data[2]) << 8 | data[3]) % 2049;
    data += 4;
    size -= 4;
    drive.fullToc = take(data, size, fullBytes);
    drive.shortToc = take(data, size, shortBytes);
    /* An empty answer stands for a failing command. */
    std::vector<uint8_t> shifts = take(data, size, 64);
    if (!shifts.empty())
        drive.shift = [shifts](int n, uint32_t, uint32_t) { return (int(shifts[size_t(n) % shifts.size()]) - 128) * 4; };
    bool jitter = !shifts.empty() && (shifts[0] & 1);

    KWAV_OS_Time_SetMsClock(fakeClock, nullptr);
    KWAV_OS_Time_SetSleep(fakeSleep, nullptr);
    KWAV_OS_CDDA_SetTransport(&transport);
    {
        KWAV::CddaFile file;
        file.init(false, jitter);
        file.File::init(nullptr, 0, 0);
        if (file.open("C:", 0, false, nullptr) == KWAV_OK) {
            int tracks = 0;
            file.getNumTracks(&tracks);
            if (tracks > 100)
                __builtin_trap();
            std::vector<uint8_t> buffer(30000);
            for (int t = 0; t < tracks && t < 4; t++) {
                unsigned int length = 0;
                if (file.openTrack(unsigned(t)) != KWAV_OK || file.getSize(&length) != KWAV_OK)
                    continue;
                unsigned int total = 0, got = 0;
                for (int reads = 0; reads < 8; reads++) {
                    KWAV_RESULT r = file.read(buffer.data(), 1, unsigned(buffer.size()), &got);
                    total += got;
                    if (r != KWAV_OK)
                        break;
                }
                if (total > length)
                    __builtin_trap();
            }
            KWAV::Metadata *tags = nullptr;
            file.getMetadata(&tags);
            file.close();
        }
    }
    KWAV::CddaFile::shutDown();
    KWAV_OS_CDDA_SetTransport(nullptr);
    return 0;
}
