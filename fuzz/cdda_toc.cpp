// Feeds a CD drive's answers from the input: the full and the formatted
// table of contents, then the byte shift of every sector read. The layer and
// CddaFile must neither crash nor read or write out of bounds, and every
// track's length must come out whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kwav_file_cdda.h"
#include "kwav_os.h"
#include "kwav_os_cdda.h"

namespace
{

const uint32_t S = KWAV_CDDA_SECTOR_BYTES;

unsigned int gNow = 100000;
unsigned int fakeClock(void *) { return gNow; }
void fakeSleep(unsigned int ms, void *) { gNow += ms; }

class FuzzDrive : public KWAV::CddaTransport
{
public:
    std::vector<uint8_t> fullToc, shortToc, shifts;
    size_t nextShift = 0;

    uint32_t findDrives() override { return 1; }
    bool openDrive(uint32_t, bool, int64_t *handle) override
    {
        *handle = 7;
        return true;
    }
    void closeDrive(int64_t) override {}
    bool getAddress(int64_t, uint32_t *p, uint32_t *b, uint32_t *t, uint32_t *l) override
    {
        *p = *b = *t = *l = 0;
        return true;
    }
    Result execute(int64_t, KWAV::CddaCommand *c) override
    {
        c->scsiStatus = 0;
        if (c->cdb[0] == 0x43) {
            const std::vector<uint8_t> &toc = c->cdb[2] == 2 ? fullToc : shortToc;
            size_t n = toc.size() < c->bufferLength ? toc.size() : c->bufferLength;
            memcpy(c->buffer, toc.data(), n);
        } else if (c->cdb[0] == 0xBE) {
            /* Sectors far out are refused, so that huge lengths stay cheap. */
            uint32_t lba = (uint32_t(c->cdb[2]) << 24) | (uint32_t(c->cdb[3]) << 16) |
                           (uint32_t(c->cdb[4]) << 8) | c->cdb[5];
            if (lba > 20000 || c->bufferLength > 26 * S) {
                c->scsiStatus = 2;
                return OK;
            }
            int shift = 0;
            if (!shifts.empty())
                shift = (int(shifts[nextShift++ % shifts.size()]) - 128) * 4;
            for (uint32_t i = 0; i < c->bufferLength; i++)
                c->buffer[i] = uint8_t(((int64_t(lba) * S + i + shift) / 4) * 2654435761u >> 24);
        }
        return OK;
    }
};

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
    FuzzDrive drive;
    size_t fullBytes = (size_t(data[0]) << 8 | data[1]) % 2049;
    size_t shortBytes = (size_t(data[2]) << 8 | data[3]) % 2049;
    data += 4;
    size -= 4;
    drive.fullToc = take(data, size, fullBytes);
    drive.shortToc = take(data, size, shortBytes);
    drive.shifts = take(data, size, 64);

    KWAV_OS_Time_SetMsClock(fakeClock, nullptr);
    KWAV_OS_Time_SetSleep(fakeSleep, nullptr);
    KWAV_OS_CDDA_SetTransport(&drive);
    {
        KWAV::CddaFile file;
        file.init(false, !drive.shifts.empty() && (drive.shifts[0] & 1));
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
