/*
 * Plays CD drives from memory: a transport takes SCSI commands and answers them from ScriptedDrive
 * records, which hold the tables of contents, the disc size and counters of faults still to come.
 * The audio is computed from the byte position alone, so what a read returns and what
 * referenceBytes expects agree without a stored disc. audioDrive builds a drive, openDrive turns
 * its index into a handle, and execute first uses up the scripted faults and then answers the
 * command. Opens, closes, reads and commands are noted in the record for tests to check.
 * AllocationFailures stands apart: it swaps the global memory callbacks to make allocations fail.
 */
#include "cdda_scripted_drive.h"

#include <string.h>

#include "kwav_memory.h"
#include "kwav_os.h"

namespace cddatest
{

namespace
{

// A handle is the drive's index plus this base, so drive 2 has handle 1002. The other methods
// subtract it to find the drive, so they must be given handles that came from openDrive.
const int64_t HANDLE_BASE = 1000;

// Mixes the sample number so that neighbours get unrelated values; a read that is off by a few
// samples then does not look like the right one. The arithmetic is unsigned and wraps, so negative
// numbers, before the start of the disc, have values too.
uint32_t sampleValue(int64_t sample)
{
    uint64_t x = uint64_t(sample) * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    return uint32_t(x);
}

// Minute, second and frame in plain binary, with 75 frames to a second and 4500 to a minute: 4650
// gives 1, 2, 0.
void putMsf(uint8_t *p, uint32_t frames)
{
    p[0] = uint8_t(frames / 4500);
    p[1] = uint8_t((frames % 4500) / 75);
    p[2] = uint8_t(frames % 75);
}

// Allocations that may still succeed: -1 means no limit, 0 means the next one fails.
int gAllocsLeft = -1;
KWAV::KWAV_MEMORY_ALLOC_CALLBACK   gOldAlloc;
KWAV::KWAV_MEMORY_REALLOC_CALLBACK gOldRealloc;
KWAV::KWAV_MEMORY_FREE_CALLBACK    gOldFree;

// After failAfter(2) two allocations succeed while the counter goes from 2 to 0; from then on each
// one fails until the counter is set again.
void *failingAlloc(unsigned int size, unsigned int type, const char *)
{
    if (gAllocsLeft == 0)
        return nullptr;
    if (gAllocsLeft > 0)
        gAllocsLeft--;
    return KWAV_OS_Memory_Alloc(size, type);
}
// Neither counts nor fails, so only fresh allocations are limited.
void *failingRealloc(void *p, unsigned int size, unsigned int type, const char *)
{
    return KWAV_OS_Memory_Realloc(p, size, type);
}
void failingFree(void *p, unsigned int type, const char *) { KWAV_OS_Memory_Free(p, type); }

} // namespace

// The old callbacks are kept in globals, so only one such object may exist at a time: a second
// would save the failing callbacks as the old ones. Nothing fails until failAfter is called.
AllocationFailures::AllocationFailures()
{
    KWAV::MemPool *pool = KWAV::Memory_GetPool();
    gOldAlloc = pool->mAllocCallback;
    gOldRealloc = pool->mReallocCallback;
    gOldFree = pool->mFreeCallback;
    gAllocsLeft = -1;
    pool->setCallbacks(failingAlloc, failingRealloc, failingFree);
}

AllocationFailures::~AllocationFailures()
{
    KWAV::Memory_GetPool()->setCallbacks(gOldAlloc, gOldRealloc, gOldFree);
    gAllocsLeft = -1;
}

void AllocationFailures::failAfter(int goodAllocations) { gAllocsLeft = goodAllocations; }

uint8_t discByte(int64_t position)
{
    // Division in C++ rounds towards zero, so negative positions are moved down first. Position -1
    // gives sample -1 and byte 3 within it, where plain division would give sample 0.
    int64_t sample = position >= 0 ? position / 4 : (position - 3) / 4;
    int64_t within = position - sample * 4;
    return uint8_t(sampleValue(sample) >> (8 * within));
}

// What an exact read of these sectors must return, for comparison with data that was read with
// shifts or errors.
std::vector<uint8_t> referenceBytes(uint32_t first, uint32_t count)
{
    std::vector<uint8_t> out(size_t(count) * KWAV_CDDA_SECTOR_BYTES);
    int64_t base = int64_t(first) * KWAV_CDDA_SECTOR_BYTES;
    for (size_t i = 0; i < out.size(); i++)
        out[i] = discByte(base + int64_t(i));
    return out;
}

std::vector<uint8_t> rawDescriptor(uint8_t session, uint8_t adrControl, uint8_t point, uint32_t frames)
{
    std::vector<uint8_t> d(11, 0);
    d[0] = session;
    d[1] = adrControl;
    d[3] = point;
    putMsf(&d[8], frames);
    return d;
}

std::vector<uint8_t> withHeader(const std::vector<uint8_t> &descriptors)
{
    std::vector<uint8_t> out(descriptors.size() + 4);
    // The length field does not count its own two bytes but does count the two after it: one
    // descriptor of 11 bytes gives 13 in a block of 15.
    uint32_t length = uint32_t(descriptors.size()) + 2;
    out[0] = uint8_t(length >> 8);
    out[1] = uint8_t(length);
    out[2] = 1;
    out[3] = 1;
    // An empty vector may return a null data pointer, which memcpy must not be given.
    if (!descriptors.empty())
        memcpy(out.data() + 4, descriptors.data(), descriptors.size());
    return out;
}

// One session for each lead-out, numbered from 1. Track numbers are positions in the whole list,
// so they run on from one session to the next.
std::vector<uint8_t> rawToc(const std::vector<TrackSpec> &tracks, const std::vector<uint32_t> &leadouts)
{
    std::vector<uint8_t> all;
    auto add = [&all](const std::vector<uint8_t> &d) { all.insert(all.end(), d.begin(), d.end()); };
    for (size_t s = 0; s < leadouts.size(); s++) {
        uint8_t session = uint8_t(s + 1);
        uint8_t first = 0, last = 0;
        for (size_t t = 0; t < tracks.size(); t++) {
            if (tracks[t].session != session)
                continue;
            if (!first)
                first = uint8_t(t + 1);
            last = uint8_t(t + 1);
        }
        // 4500 frames are one minute, so the multiplication puts the track number in the minute
        // byte and leaves second and frame at 0.
        add(rawDescriptor(session, 0x10, 0xA0, uint32_t(first) * 4500));   /* PMIN = first track */
        add(rawDescriptor(session, 0x10, 0xA1, uint32_t(last) * 4500));    /* PMIN = last track */
        // Addresses in minutes, seconds and frames start two seconds before sector 0, hence the
        // 150 frames added here and to the track starts.
        add(rawDescriptor(session, 0x10, 0xA2, leadouts[s] + 150));
        for (size_t t = 0; t < tracks.size(); t++) {
            if (tracks[t].session != session)
                continue;
            add(rawDescriptor(session, uint8_t(0x10 | (tracks[t].data ? 4 : 0)), uint8_t(t + 1),
                              tracks[t].start + 150));
        }
    }
    return withHeader(all);
}

// The same tracks in the short form: sector addresses with the high byte first, without the 150
// frames, and the lead-out as track 0xAA.
std::vector<uint8_t> formattedToc(const std::vector<TrackSpec> &tracks, uint32_t leadout)
{
    std::vector<uint8_t> all;
    auto add = [&all](uint8_t control, uint8_t number, uint32_t lba) {
        uint8_t d[8] = {0, uint8_t(0x10 | control), number, 0, uint8_t(lba >> 24), uint8_t(lba >> 16),
                        uint8_t(lba >> 8), uint8_t(lba)};
        all.insert(all.end(), d, d + 8);
    };
    for (size_t t = 0; t < tracks.size(); t++)
        add(tracks[t].data ? 4 : 0, uint8_t(t + 1), tracks[t].start);
    add(0, 0xAA, leadout);
    return withHeader(all);
}

ScriptedDrive audioDrive(const std::vector<uint32_t> &starts, uint32_t leadout, const char *vendor,
                         const char *product, const char *revision)
{
    ScriptedDrive d;
    d.inquiry[0] = 5;   /* CD-ROM */
    // The three names are fields of 8, 16 and 4 bytes padded with spaces. strnlen cuts longer
    // names and keeps the terminating zero out.
    memset(d.inquiry + 8, ' ', 28);
    memcpy(d.inquiry + 8, vendor, strnlen(vendor, 8));
    memcpy(d.inquiry + 16, product, strnlen(product, 16));
    memcpy(d.inquiry + 32, revision, strnlen(revision, 4));
    std::vector<TrackSpec> tracks;
    for (uint32_t s : starts)
        tracks.push_back({s, false, 1});
    d.fullToc = rawToc(tracks, {leadout});
    d.shortToc = formattedToc(tracks, leadout);
    d.sectors = leadout;
    return d;
}

bool ScriptedTransport::openDrive(uint32_t drive, bool writeAccess, int64_t *handle)
{
    if (drive >= drives.size())
        return false;
    ScriptedDrive &d = drives[drive];
    // A refused open is not counted and leaves the handle unwritten.
    if (!d.present || (writeAccess && d.refusesWrite))
        return false;
    d.opens++;
    d.openHandles++;
    *handle = HANDLE_BASE + drive;
    return true;
}

void ScriptedTransport::closeDrive(int64_t handle)
{
    ScriptedDrive &d = drives[size_t(handle - HANDLE_BASE)];
    d.closes++;
    d.openHandles--;
}

bool ScriptedTransport::getAddress(int64_t handle, uint32_t *port, uint32_t *path, uint32_t *target,
                                   uint32_t *lun)
{
    const ScriptedDrive &d = drives[size_t(handle - HANDLE_BASE)];
    if (!d.hasAddress)
        return false;
    *port = d.port;
    *path = d.path;
    *target = d.target;
    *lun = d.lun;
    return true;
}

// Returns OK because the transport did its part; the failure is in the SCSI status and the sense
// data, key in byte 2 and additional code in byte 12. A drive with garbageSense sends those bytes
// instead.
KWAV::CddaTransport::Result ScriptedTransport::fail(ScriptedDrive &d, KWAV::CddaCommand *c, uint8_t key,
                                                    uint8_t asc)
{
    c->scsiStatus = 2;   /* CHECK CONDITION */
    if (c->sense && c->senseLength) {
        uint8_t sense[32] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, 0};
        const uint8_t *from = sense;
        size_t n = sizeof(sense);
        if (!d.garbageSense.empty()) {
            from = d.garbageSense.data();
            n = d.garbageSense.size();
        }
        memcpy(c->sense, from, n < c->senseLength ? n : c->senseLength);
    }
    return OK;
}

KWAV::CddaTransport::Result ScriptedTransport::readToc(ScriptedDrive &d, KWAV::CddaCommand *c)
{
    const std::vector<uint8_t> &toc = c->cdb[2] == 2 ? d.fullToc : d.shortToc;
    if (toc.empty())
        return fail(d, c, 0x05, 0x24);
    // The answer is cut to the length asked for and to the buffer, but its header still gives the
    // full length, so a short first request can learn the size.
    uint32_t allocation = (uint32_t(c->cdb[7]) << 8) | c->cdb[8];
    size_t n = toc.size();
    if (n > allocation) n = allocation;
    if (n > c->bufferLength) n = c->bufferLength;
    memcpy(c->buffer, toc.data(), n);
    c->scsiStatus = 0;
    return OK;
}

KWAV::CddaTransport::Result ScriptedTransport::readCd(ScriptedDrive &d, KWAV::CddaCommand *c)
{
    uint32_t lba = (uint32_t(c->cdb[2]) << 24) | (uint32_t(c->cdb[3]) << 16) | (uint32_t(c->cdb[4]) << 8) |
                   c->cdb[5];
    uint32_t count = (uint32_t(c->cdb[6]) << 16) | (uint32_t(c->cdb[7]) << 8) | c->cdb[8];
    // The number of this read from 0, counted before any failure, so retries get numbers of their
    // own and fill or shift can act differently on each.
    int n = d.reads++;
    d.readStarts.push_back(lba);
    if (d.readFailures > 0) {
        d.readFailures--;
        return fail(d, c, 0x03, 0x11);   /* unrecovered read error */
    }
    // The sum is made in 64 bits so that an address near the top of the range cannot wrap round to
    // a valid one.
    if (uint64_t(lba) + count > d.sectors || c->cdb[9] != 0xF8 ||
        uint64_t(count) * KWAV_CDDA_SECTOR_BYTES > c->bufferLength)
        return fail(d, c, 0x05, 0x21);   /* address out of range */
    if (d.fill) {
        d.fill(n, lba, count, c->buffer);
        c->scsiStatus = 0;
        return OK;
    }
    // A shift in bytes moves the data away from the address asked for; with 0 the result equals
    // referenceBytes(lba, count).
    int64_t shift = d.shift ? d.shift(n, lba, count) : 0;
    int64_t base = int64_t(lba) * KWAV_CDDA_SECTOR_BYTES + shift;
    for (uint32_t i = 0; i < count * KWAV_CDDA_SECTOR_BYTES; i++)
        c->buffer[i] = discByte(base + i);
    c->scsiStatus = 0;
    return OK;
}

KWAV::CddaTransport::Result ScriptedTransport::execute(int64_t handle, KWAV::CddaCommand *c)
{
    ScriptedDrive &d = drives[size_t(handle - HANDLE_BASE)];
    d.commands.emplace_back(c->cdb, c->cdb + c->cdbLength);
    uint8_t op = c->cdb[0];
    // Answered before the faults, so identifying a drive does not use any of them up.
    if (op == 0x12) {
        d.inquiries++;
        uint32_t n = c->bufferLength < 36 ? c->bufferLength : 36;
        memset(c->buffer, 0, c->bufferLength);
        memcpy(c->buffer, d.inquiry, n);
        c->scsiStatus = 0;
        return OK;
    }
    // One fault per command, in this order. With mediaChangedResults 1 and timeouts 2, the first
    // command gets MEDIA_CHANGED, the next two TIMEOUT, and the fourth is carried out.
    if (d.mediaChangedResults > 0) {
        d.mediaChangedResults--;
        return MEDIA_CHANGED;
    }
    if (d.badHandleResults > 0) {
        d.badHandleResults--;
        return BAD_HANDLE;
    }
    if (d.timeouts > 0) {
        d.timeouts--;
        return TIMEOUT;
    }
    if (d.unitAttentions > 0) {
        d.unitAttentions--;
        return fail(d, c, 0x06, 0x28);
    }
    switch (op) {
    case 0x00:
        if (!d.ready)
            return fail(d, c, 0x02, 0x3A);   /* medium not present */
        c->scsiStatus = 0;
        return OK;
    case 0x43:
        if (!d.ready)
            return fail(d, c, 0x02, 0x3A);
        return readToc(d, c);
    case 0xBE:
        return readCd(d, c);
    case 0xBB:
        d.speedCommands++;
        // The speed is noted even if the command then fails, so a test can see what was asked for.
        d.lastSpeedKbps = (uint32_t(c->cdb[2]) << 8) | c->cdb[3];
        if (d.speedFails)
            return fail(d, c, 0x05, 0x24);
        c->scsiStatus = 0;
        return OK;
    case 0x1E:
        c->scsiStatus = 0;
        return OK;
    default:
        return fail(d, c, 0x05, 0x20);   /* invalid command */
    }
}

} // namespace cddatest
