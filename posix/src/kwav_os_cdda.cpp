/* The CD-audio layer: device records, the SCSI command path, the table of
 * contents, sector reads and speed, over the built-in ASPI emulation. */
#include "kwav_os_cdda.h"

#include <string.h>
#include <stdio.h>

#include "kwav_debug.h"
#include "kwav_memory.h"
#include "kwav_string.h"
#include "kwav_os.h"
// Reaches CD drives through an emulated ASPI layer: callers work with device records, while a
// table indexed by drive letter holds the address and transport handle behind each record.
// KWAV_OS_CDDA_Init fills the drive table first and then makes a record for each drive found
// there, so the other calls find no devices until it has run. A command goes from IssueScsiCmd
// through SendAspiCommand to sptiExecute, which finds the drive by its address, opens it when
// needed and hands the bytes to the transport. All state sits in gCdda, and shutdown must release
// the records before the drive table, because freeing an open record still sends a command.
#define KWAV_SOURCE "kwav_os_cdda"

using KWAV::CddaCommand;
using KWAV::CddaTransport;

namespace
{

// The drive table is indexed by letter, 0 for A: to 25 for Z:. Entries 0 and 1 stay unused, which
// lets index 0 mean "no drive" in sptiFindDrive.
const uint32_t DRIVE_LETTERS     = 26;
const uint32_t FIRST_DRIVE_LETTER = 2;            /* the emulation hands out C: to Z: */
// Must differ from any handle a transport can return. Zero would not do as the mark, because
// sptiClose passes everything but this value on to the transport.
const int64_t  CLOSED            = -1;
const uint32_t TOC_BYTES         = 2048;
const uint32_t TOC_DATA_MAX      = TOC_BYTES - 4; /* descriptors after the 4-byte header */
// One less than a table's room, so that a lead-out entry fits behind the last track.
const uint32_t MAX_TRACKS        = KWAV_CDDA_MAX_TOC - 1;
const uint32_t PREGAP_FRAMES     = 150;           /* two seconds before logical block 0 */
// In frames, 75 to the second: 11250 is two and a half minutes.
const uint32_t SESSION_GAP       = 11250;         /* lead-out and lead-in between sessions */
const uint32_t EXECUTE_TIMEOUT   = 15000;
const uint32_t INQUIRY_TIMEOUT   = 2000;
const uint32_t MADE_UP_PORT      = 10;
const uint32_t MADE_UP_TARGET    = 10;

/* One drive that the emulation can reach, by drive letter. */
struct SptiDrive
{
    // The address commands are matched against: the transport's own, or a made-up one when it
    // cannot tell.
    uint32_t port, path, target, lun;
    // Index into the drive table, not a character: 2 stands for C:.
    uint32_t letter;
    // False while the drive could not be opened. sptiFindDrive skips such entries, so no command
    // reaches them.
    bool     used;
    int64_t  handle;
    // Read by sptiReadDriveInfo and handed out for later inquiry commands. It stays zero when the
    // drive did not answer.
    uint8_t  inquiry[36];
    // The transport's own number for the drive, counted from 0: the drive at C: is number 0, the
    // one at E: number 2.
    uint32_t transportDrive;
};

// State of the whole layer. sptiInitialised covers the drive table and initialised the device
// records as well; during KWAV_OS_CDDA_Init the first is already true while the second is still
// false.
struct CddaLayer
{
    bool              initialised;
    // The first count entries are filled, in drive-letter order, since Init visits the drives that
    // way. The array owns the records.
    KWAV_CDDA_DEVICE *devices[KWAV_CDDA_MAX_DEVICES];
    uint32_t          count;
    // Null stands for the system transport, see transport().
    CddaTransport    *transport;
    /* the emulation */
    bool              sptiInitialised;
    SptiDrive        *drives;
    // Distinct ports among the used drives, with port 0 counted whether or not a drive uses it.
    uint32_t          adapterCount;
    // Next logical unit for a made-up address.
    uint32_t          madeUpLun;
};

CddaLayer gCdda;

CddaTransport *transport()
{
    return gCdda.transport ? gCdda.transport : KWAV::Cdda_GetSystemTransport();
}

// Bytes are widened to unsigned before the shift. Left as int, a top byte of 0x80 or more shifted
// by 24 would run into the sign bit.
uint32_t readBE16(const uint8_t *p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t readBE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void writeBE16(uint8_t *p, uint32_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }

// The unit number sits in the top three bits of the command's second byte: unit 3 gives 0x60.
// Higher units lose their upper bits here, but the drive is picked by the full address in the
// request.
uint8_t lunBits(const KWAV_CDDA_DEVICE *device) { return uint8_t((device->lun & 7) << 5); }

/* ---- The emulation -------------------------------------------------------- */

bool sptiOpen(SptiDrive *drive)
{
    CddaTransport *t = transport();
    int64_t handle = CLOSED;
    /* Write access is needed for the pass-through of some drives; a drive
     * that refuses it still reads. */
    if (!t->openDrive(drive->transportDrive, true, &handle) &&
        !t->openDrive(drive->transportDrive, false, &handle))
        return false;
    drive->handle = handle;
    return true;
}

// May be called on an entry that is already closed, which lets shutdown run it over the whole
// table.
void sptiClose(SptiDrive *drive)
{
    if (drive->handle != CLOSED)
        transport()->closeDrive(drive->handle);
    drive->handle = CLOSED;
}

/* Fills a drive entry: inquiry data and address; the handle is closed again
 * and opened when a command needs it. */
void sptiReadDriveInfo(uint32_t letter, uint32_t transportDrive)
{
    SptiDrive *drive = &gCdda.drives[letter];
    // Cleared first, so that a drive that no longer opens drops out of the lookups. It is set
    // again once inquiry data and address are in place.
    drive->used = false;
    drive->transportDrive = transportDrive;
    if (!sptiOpen(drive))
        return;

    CddaTransport *t = transport();
    uint8_t data[192] = {0};
    uint8_t sense[24] = {0};
    const uint8_t cdb[6] = {0x12, 0, 0, 0, sizeof(data), 0};
    CddaCommand command = {cdb, sizeof(cdb), CddaCommand::IN, data, sizeof(data),
                           sense, sizeof(sense), INQUIRY_TIMEOUT, 0};
    // The result is not looked at: a drive that refuses the inquiry leaves zeros, which later
    // become an empty description, and is still usable.
    t->execute(drive->handle, &command);
    memcpy(drive->inquiry, data, sizeof(drive->inquiry));

    if (!t->getAddress(drive->handle, &drive->port, &drive->path, &drive->target, &drive->lun)) {
        // Two drives without an address become 10:0:10:0 and 10:0:10:1. The counter in the last
        // field keeps them apart; with equal addresses, a lookup would find just the first.
        drive->port = MADE_UP_PORT;
        drive->path = 0;
        drive->target = MADE_UP_TARGET;
        drive->lun = gCdda.madeUpLun++;
    }
    drive->used = true;
    drive->letter = letter;
    sptiClose(drive);
}

/* The letter index of the used drive at an address; 0 when none (the
 * emulation never hands out A:). */
uint32_t sptiFindDrive(uint32_t port, uint32_t path, uint32_t target, uint32_t lun)
{
    if (!gCdda.drives)
        return 0;
    for (uint32_t letter = FIRST_DRIVE_LETTER; letter < DRIVE_LETTERS; letter++) {
        const SptiDrive &d = gCdda.drives[letter];
        if (d.used && d.port == port && d.path == path && d.target == target && d.lun == lun)
            return letter;
    }
    return 0;
}

// Also the way out of a failed start: it copes with a missing table and with entries that were
// never opened. The transport chosen by the caller is kept.
void sptiShutdown()
{
    if (gCdda.drives) {
        for (uint32_t letter = FIRST_DRIVE_LETTER; letter < DRIVE_LETTERS; letter++)
            sptiClose(&gCdda.drives[letter]);
        KWAV_Memory_Free(gCdda.drives);
    }
    gCdda.drives = nullptr;
    gCdda.sptiInitialised = false;
    gCdda.adapterCount = 0;
    gCdda.madeUpLun = 0;
}

// Builds the drive table and counts the adapters. sptiInitialised is set last, so
// KWAV_CDDA_GetSupportInfo reports no support until everything is in place.
KWAV_RESULT sptiInit()
{
    if (gCdda.sptiInitialised)
        return KWAV_OK;
    gCdda.drives = static_cast<SptiDrive *>(KWAV_Memory_Calloc(sizeof(SptiDrive) * DRIVE_LETTERS));
    if (!gCdda.drives)
        return KWAV_ERR_OUT_OF_MEMORY;
    // A zeroed entry would look like one holding handle 0, which sptiClose would then close.
    for (uint32_t i = 0; i < DRIVE_LETTERS; i++)
        gCdda.drives[i].handle = CLOSED;
    gCdda.madeUpLun = 0;

    uint32_t found = transport()->findDrives();
    uint32_t used = 0;
    // Transport drive 0 becomes C:, drive 1 D: and so on. Drives past the 24th have no letter left
    // and are ignored. A drive that fails to open leaves its letter empty; later drives do not
    // move up.
    for (uint32_t i = 0; i < found && FIRST_DRIVE_LETTER + i < DRIVE_LETTERS; i++) {
        sptiReadDriveInfo(FIRST_DRIVE_LETTER + i, i);
        if (gCdda.drives[FIRST_DRIVE_LETTER + i].used)
            used++;
    }
    if (!used) {
        sptiShutdown();
        return KWAV_ERR_CDDA_NO_DRIVES;
    }

    /* One emulated host adapter per distinct port; port 0 always counts. */
    uint32_t adapters = 1;
    // A port counts at the first drive that has it. Drives on ports 0, 2, 2 and 5 give 1 + 1 + 0 +
    // 1 = 3 adapters; a single drive on port 2 gives 2.
    for (uint32_t a = FIRST_DRIVE_LETTER; a < DRIVE_LETTERS; a++) {
        const SptiDrive &d = gCdda.drives[a];
        if (!d.used || d.port == 0)
            continue;
        bool seen = false;
        for (uint32_t b = FIRST_DRIVE_LETTER; b < a && !seen; b++)
            seen = gCdda.drives[b].used && gCdda.drives[b].port == d.port;
        if (!seen)
            adapters++;
    }
    gCdda.adapterCount = adapters;
    gCdda.sptiInitialised = true;
    return KWAV_OK;
}

void sptiAdapterInquiry(KWAV_ASPI_REQUEST *request)
{
    // Filled in before the range check, so a caller that asked for an adapter that does not exist
    // still learns how many there are.
    request->adapterCount = uint8_t(gCdda.adapterCount);
    if (request->hostAdapter >= gCdda.adapterCount) {
        request->status = KWAV_ASPI_INVALID_HA;
        return;
    }
    request->scsiId = 7;
    // Both texts are exactly 16 characters and fill their fields without a terminating zero, so
    // they must not be read as C strings.
    memcpy(request->managerId, "KWAVASPI v1.0   ", 16);
    memcpy(request->adapterId, "SCSI Adapter    ", 16);
    // Replaces one of the padding spaces: adapter 2 reads "SCSI Adapter 2".
    request->adapterId[13] = char('0' + request->hostAdapter);
    memset(request->unique, 0, sizeof(request->unique));
    request->unique[3] = 8;               /* targets */
    // Bytes 4 to 7 hold the value with the lowest byte first, so a 1 in byte 6 is 1 << 16.
    request->unique[6] = 0x01;            /* maximum transfer 0x10000, little-endian */
    request->status = KWAV_ASPI_COMPLETED;
}

void sptiGetDeviceType(KWAV_ASPI_REQUEST *request)
{
    // The address alone decides, and the drive is not contacted. The request's host adapter is
    // compared with the drive's port number.
    if (sptiFindDrive(request->hostAdapter, request->bus, request->target, request->lun)) {
        request->deviceType = KWAV_ASPI_DTYPE_CDROM;
        request->status = KWAV_ASPI_COMPLETED;
    } else {
        request->deviceType = KWAV_ASPI_DTYPE_UNKNOWN;
        request->status = KWAV_ASPI_NO_DEVICE;
    }
}

/* A UNIT ATTENTION whose code says the medium may have changed. */
bool senseSaysMediaChanged(const uint8_t *sense)
{
    return (sense[2] & 0x0F) == 0x06 && sense[12] == 0x28;
}

// Carries one command to the drive and returns when it has ended, with the outcome in status,
// targetStatus and sense. The handle is left open for the next command; KWAV_OS_CDDA_CloseDevice
// or shutdown closes it.
void sptiExecute(KWAV_ASPI_REQUEST *request)
{
    uint32_t letter = sptiFindDrive(request->hostAdapter, request->bus, request->target, request->lun);
    if (!letter) {
        request->status = KWAV_ASPI_ERROR;
        return;
    }
    SptiDrive *drive = &gCdda.drives[letter];
    // At most 36 bytes are given, fewer when the caller's buffer is smaller. Neither the sense
    // bytes nor targetStatus are touched on this path.
    if (request->cdb[0] == 0x12) {
        /* Inquiry data was read at start-up; the drive is not asked again. */
        uint32_t n = request->bufferLength < 36 ? request->bufferLength : 36;
        if (request->buffer)
            memcpy(request->buffer, drive->inquiry, n);
        request->status = KWAV_ASPI_COMPLETED;
        return;
    }

    // When both data flags are set, IN wins; with neither, no data moves.
    CddaCommand::Direction direction = CddaCommand::NONE;
    if (request->flags & KWAV_ASPI_FLAG_DATA_IN)
        direction = CddaCommand::IN;
    else if (request->flags & KWAV_ASPI_FLAG_DATA_OUT)
        direction = CddaCommand::OUT;
    uint32_t senseLength = request->senseLength < KWAV_CDDA_SENSE_BYTES ? request->senseLength
                                                                         : KWAV_CDDA_SENSE_BYTES;

    /* A changed medium or a stale handle: the drive is looked at again and
     * the command sent once more. */
    for (int attempt = 0; attempt < 2; attempt++) {
        bool repeat = attempt > 0;
        // Opens the drive on first use and again after a close. On the second pass, used is false
        // when sptiReadDriveInfo could not open the drive again, and the command ends in an error.
        if (!drive->used || (drive->handle == CLOSED && !sptiOpen(drive))) {
            request->status = KWAV_ASPI_ERROR;
            request->targetStatus = KWAV_ASPI_ERROR;
            return;
        }
        // Cleared for each attempt, so that after a successful second try the caller does not see
        // the sense data of the first.
        memset(request->sense, 0, sizeof(request->sense));
        CddaCommand command = {request->cdb, request->cdbLength, direction, request->buffer,
                               request->bufferLength, request->sense, senseLength,
                               EXECUTE_TIMEOUT, 0};
        CddaTransport::Result r = transport()->execute(drive->handle, &command);
        // OK says that the drive answered, not that it accepted the command: a nonzero SCSI status
        // still counts as an error.
        if (r == CddaTransport::OK) {
            request->targetStatus = command.scsiStatus;
            if (command.scsiStatus == 0) {
                request->status = KWAV_ASPI_COMPLETED;
                return;
            }
            request->status = KWAV_ASPI_ERROR;
            // A second attempt never repeats, and other sense data go straight back to the caller.
            // Only a reported change of medium leads on to a fresh look at the drive.
            if (repeat || senseLength < KWAV_CDDA_SENSE_BYTES || !senseSaysMediaChanged(request->sense))
                return;
            sptiClose(drive);
        } else {
            request->status = r == CddaTransport::TIMEOUT ? KWAV_ASPI_ABORTED : KWAV_ASPI_ERROR;
            request->targetStatus = KWAV_ASPI_ERROR;
            // A timeout is final at once, so a drive that does not respond costs the caller one
            // waiting period and not two.
            if (repeat || (r != CddaTransport::MEDIA_CHANGED && r != CddaTransport::BAD_HANDLE))
                return;
            if (r == CddaTransport::BAD_HANDLE)
                drive->handle = CLOSED;   /* nothing left to close */
            else
                sptiClose(drive);
        }
        // Refreshes inquiry data and address under the same letter and leaves the drive closed, so
        // the next pass opens a new handle.
        sptiReadDriveInfo(letter, drive->transportDrive);
    }
}

// The command code picks the handler. An abort has no case of its own and ends as an error, like
// any unknown code.
uint8_t sptiSendCommand(KWAV_ASPI_REQUEST *request)
{
    if (!request)
        return KWAV_ASPI_ERROR;
    switch (request->command) {
    case KWAV_ASPI_CMD_HA_INQUIRY:      sptiAdapterInquiry(request); break;
    case KWAV_ASPI_CMD_GET_DEVICE_TYPE: sptiGetDeviceType(request); break;
    case KWAV_ASPI_CMD_EXECUTE:         sptiExecute(request); break;
    default:                            request->status = KWAV_ASPI_ERROR; break;
    }
    return request->status;
}

/* ---- Device records -------------------------------------------------------- */

void freeDevice(KWAV_CDDA_DEVICE *device)
{
    if (device->openCount)
        KWAV_CDDA_PreventMediumRemoval(device, false);
    KWAV_Memory_Free(device->driveName);
    KWAV_Memory_Free(device->address);
    KWAV_Memory_Free(device->description);
    device->driveName = device->address = device->description = nullptr;
    device->openCount = 0;
}

void releaseDevices()
{
    for (uint32_t i = 0; i < gCdda.count; i++) {
        freeDevice(gCdda.devices[i]);
        KWAV_Memory_Free(gCdda.devices[i]);
        gCdda.devices[i] = nullptr;
    }
    gCdda.count = 0;
}

/* ---- Table of contents ------------------------------------------------------ */

void clearTable(KWAV_CDDA_DEVICE *device, KWAV_CDDA_TOC *table)
{
    memset(table, 0, sizeof(*table));
    if (table == &device->toc)
        memset(&device->tocTag, 0, sizeof(device->tocTag));
}

/* Adds an absolute frame address to the device's tag record; entries past the
 * record's room are dropped. */
void addTagEntry(KWAV_CDDA_TOCTAG *tag, uint32_t frames)
{
    if (tag->count >= KWAV_CDDA_MAX_TOC)
        return;
    // 4500 frames make a minute and 75 a second: 10000 frames become 2 minutes, 13 seconds and 25
    // frames.
    tag->minutes[tag->count] = frames / 4500;
    tag->seconds[tag->count] = (frames % 4500) / 75;
    tag->frames[tag->count] = frames % 75;
    tag->count++;
}

// For h = 0 this reverses the split in addTagEntry: 2:13:25 gives 9000 + 975 + 25 = 10000.
uint32_t frameAddress(uint32_t h, uint32_t m, uint32_t s, uint32_t f)
{
    return h * 0x101400u + m * 4500u + s * 75u + f;
}

/* Clears the table, sends READ TOC in a format (2 full, 0 formatted) into a
 * 2048-byte buffer and gives the descriptor bytes the drive claims, limited
 * to what the buffer holds. 37 for null arguments, 8 when the command fails. */
KWAV_RESULT readTocCommand(KWAV_CDDA_DEVICE *device, KWAV_CDDA_TOC *table, uint8_t format, uint8_t *data,
                           uint32_t *claimed, uint32_t *inBuffer)
{
    if (!device || !table)
        return KWAV_ERR_BAD_ARGUMENT;
    // Cleared before the command is sent, so after a failure the caller holds an empty table and
    // not the one of an earlier disc.
    clearTable(device, table);
    uint8_t cdb[10] = {0x43, 0, format, 0, 0, 0, 1, 0, 0, 0};
    writeBE16(cdb + 7, TOC_BYTES);
    // Bytes the drive does not send then read as zero instead of as leftovers from the stack.
    memset(data, 0, TOC_BYTES);
    if (KWAV_CDDA_IssueScsiCmd(device, KWAV_ASPI_FLAG_DATA_IN, cdb, sizeof(cdb), data, TOC_BYTES) !=
        KWAV_ASPI_COMPLETED)
        return KWAV_ERR_CDDA_NOT_READY;
    // The length field does not count its own two bytes but does count the two header bytes behind
    // it, hence the 2 taken off. Three 8-byte descriptors arrive as length 26 and give 24.
    uint32_t length = readBE16(data);
    *claimed = length >= 2 ? length - 2 : 0;
    /* The drive tells how long its whole table is; only what fit into the
     * buffer is read. */
    *inBuffer = *claimed < TOC_DATA_MAX ? *claimed : TOC_DATA_MAX;
    return KWAV_OK;
}

/* The walk over the full table's descriptors. */
struct RawTocWalk
{
    KWAV_CDDA_DEVICE *device;
    KWAV_CDDA_TOC    *table;
    // True when the device's own table is filled. Data tracks are then left out of the table, and
    // the tag record is written too.
    bool              own;
    // The session being read and its track range; tracks outside the range are refused.
    uint32_t session, firstTrack, lastTrack;
    // leadout is the limit for track starts and can be pushed up by a track beyond it.
    // lastA2Leadout keeps what the disc itself stated and becomes the lead-out entry. lastStart is
    // the last accepted track's start. All are absolute frame addresses.
    uint32_t leadout, lastA2Leadout, maxLeadout, lastStart;
    bool     haveMaxLeadout;
};

#define RAW_LOG(...) KWAV_LOG(KWAV_LOG_DETAIL, "KWAV_OS_CDDA_ReadTocRaw", __VA_ARGS__)

// Logs a mismatch and nothing more: an entry with an unexpected session number is still used.
void rawCheckSession(const RawTocWalk &w, int entry, uint32_t session)
{
    if (session != w.session)
        RAW_LOG("entry %d  session = %d  should = %d\n", entry, int(session), int(w.session));
}

void rawCheckAdr(int entry, uint32_t adr, uint32_t should)
{
    if (adr != should)
        RAW_LOG("entry %d  adr = %d  should = %d\n", entry, int(adr), int(should));
}

// Adds one track. With starts at 150 and 15150 and the lead-out at 30150, the table gets starts 0
// and 15000 and a length of 15000 for both: the first from the distance to the next start, the
// last from the lead-out.
void rawTrack(RawTocWalk &w, int entry, const uint8_t *d)
{
    uint32_t session = d[0], point = d[3];
    rawCheckSession(w, entry, session);
    if (point < w.firstTrack || point > w.lastTrack) {
        RAW_LOG("entry %d  track number %d should be between %d and %d\n", entry, int(point),
                int(w.firstTrack), int(w.lastTrack));
        return;
    }
    uint32_t s = frameAddress(d[7], d[8], d[9], d[10]);
    // A track beyond the known lead-out moves the limit just past itself instead of being refused.
    // If it is the session's last track, its length becomes 1. A start equal to the lead-out is
    // refused below.
    if (w.leadout < s)
        w.leadout = s + 1;
    /* A track can start no earlier than logical block 0 (frame 150). */
    uint32_t floor = w.lastStart > PREGAP_FRAMES ? w.lastStart : PREGAP_FRAMES;
    // Keeps the starts from going backwards, so the subtractions below cannot wrap. Starting at
    // frame 150 or later also keeps s - PREGAP_FRAMES from going below zero.
    if (s < floor || s >= w.leadout) {
        RAW_LOG("entry %d  track start = %u < last_start (%u) or > leadout_start (%u)\n", entry, s,
                w.lastStart, w.leadout);
        return;
    }
    KWAV_CDDA_TOC *t = w.table;
    if (t->count >= MAX_TRACKS) {
        RAW_LOG("entry %d  more than %d tracks\n", entry, int(MAX_TRACKS));
        return;
    }
    w.lastStart = s;
    uint32_t i = t->count;
    t->control[i] = 0;
    t->trackNumber[i] = uint8_t(point);
    t->start[i] = s - PREGAP_FRAMES;
    t->length[i] = 0;
    // The first track of a session does not set the length of the one before it, since the gap
    // between sessions would be counted in. That track got its length from its own session's
    // lead-out.
    if (i > 0 && point != w.firstTrack && t->length[i - 1] == 0)
        t->length[i - 1] = t->start[i] - t->start[i - 1];
    if (point == w.lastTrack)
        t->length[i] = w.leadout - s;
    // The tag record takes absolute addresses, while the table holds logical blocks. It also
    // includes data tracks, so it can have more entries than the table.
    if (w.own)
        addTagEntry(&w.device->tocTag, s);
    bool dataTrack = (d[1] & 0x04) != 0;
    // A data track in the device's own table has filled the slot, but the count stays put, so the
    // next entry overwrites it. What remains is the end it gave to the track before it.
    if (!(dataTrack && w.own))
        t->count++;
}

// Sorts one 11-byte descriptor by its point byte: session facts update the walk, points in the
// default case are taken as track numbers. Implausible values are logged and skipped, so a single
// bad entry does not end the walk.
void rawDescriptor(RawTocWalk &w, int entry, const uint8_t *d)
{
    uint32_t session = d[0], adr = d[1] >> 4, tno = d[2], point = d[3];
    if (tno != 0)
        RAW_LOG("entry %d  toc_entry->tno = %d\n", entry, int(tno));
    switch (point) {
    case 0xA0:
        // The session may advance by one. The walk starts at 0, so a disc's first session, number
        // 1, passes the same test.
        if (session == w.session + 1)
            w.session = session;
        else
            rawCheckSession(w, entry, session);
        rawCheckAdr(entry, adr, 1);
        // A new session's first track must lie beyond all earlier ones: after tracks 1 to 10, a
        // second session starting at 11 passes, since 11 exceeds both 1 and 10.
        if (d[8] > w.firstTrack && d[8] > w.lastTrack)
            w.firstTrack = d[8];
        else
            RAW_LOG("entry %d  first track >= %d or %d\n", entry, int(w.firstTrack), int(w.lastTrack));
        break;
    case 0xA1:
        rawCheckSession(w, entry, session);
        rawCheckAdr(entry, adr, 1);
        if (d[8] >= w.firstTrack && d[8] > w.lastTrack)
            w.lastTrack = d[8];
        else
            RAW_LOG("entry %d  last track >= %d or %d\n", entry, int(w.firstTrack), int(w.lastTrack));
        break;
    case 0xA2: {
        rawCheckSession(w, entry, session);
        rawCheckAdr(entry, adr, 1);
        uint32_t start = frameAddress(d[7], d[8], d[9], d[10]);
        // Lead-outs must grow from session to session. A refused one leaves both values as they
        // were, so tracks are measured against the earlier limit.
        if (start <= w.leadout) {
            RAW_LOG("entry %d  leadout start = %d <= %d\n", entry, int(start), int(w.leadout));
        } else {
            w.leadout = start;
            w.lastA2Leadout = start;
        }
        break;
    }
    case 0xB0: {
        rawCheckSession(w, entry, session);
        rawCheckAdr(entry, adr, 5);
        uint32_t next = frameAddress(0, d[4], d[5], d[6]);
        // 6750 frames are 90 seconds. The distance is only logged and the value not kept.
        if (next < w.leadout + 6750)
            RAW_LOG("entry %d  next program area = %u < leadout_start + 6750 = %u\n", entry, next,
                    w.leadout + 6750);
        uint32_t maxLeadout = frameAddress(d[7], d[8], d[9], d[10]);
        // The first value is the reference for later sessions. It serves the log message alone and
        // does not touch the table.
        if (!w.haveMaxLeadout) {
            w.maxLeadout = maxLeadout;
            w.haveMaxLeadout = true;
        } else if (maxLeadout != w.maxLeadout) {
            RAW_LOG("entry %d  max leadout = %u != last max leadout = %u\n", entry, maxLeadout,
                    w.maxLeadout);
        }
        break;
    }
    case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xC0: case 0xC1:
        break;
    default:
        rawTrack(w, entry, d);
        break;
    }
}

} // namespace

/* ---- Transport ---------------------------------------------------------------- */

KWAV_RESULT KWAV_OS_CDDA_SetTransport(CddaTransport *t)
{
    // A handle belongs to the transport that opened it, so swapping transports with drives in the
    // table could close it through the wrong one. Null goes back to the system transport.
    if (gCdda.initialised || gCdda.sptiInitialised)
        return KWAV_ERR_BAD_ARGUMENT;
    gCdda.transport = t;
    return KWAV_OK;
}

/* ---- Life cycle ----------------------------------------------------------------- */

uint32_t KWAV_CDDA_GetSupportInfo()
{
    if (!gCdda.sptiInitialised)
        return 0xE800;
    return 0x100 | gCdda.adapterCount;
}

// Does nothing once it has succeeded. A failed start undoes its work, so a later call tries again
// from the beginning, for instance after a drive was attached.
KWAV_RESULT KWAV_OS_CDDA_Init(bool forceAspi)
{
    if (gCdda.initialised)
        return KWAV_OK;
    memset(gCdda.devices, 0, sizeof(gCdda.devices));
    gCdda.count = 0;

    /* No ASPI driver library exists on this platform: the emulation carries
     * every command. */
    if (forceAspi)
        return KWAV_ERR_CDDA_DRIVER_MISSING;
    KWAV_RESULT result = sptiInit();
    if (result != KWAV_OK)
        return result;
    if (((KWAV_CDDA_GetSupportInfo() >> 8) & 0xFF) != KWAV_ASPI_COMPLETED) {
        sptiShutdown();
        return KWAV_ERR_CDDA_DRIVER_FAILED;
    }

    /* Each drive the emulation reaches is asked for its type at its address,
     * in drive-letter order (host numbers of this platform have no bound, so
     * the drives are visited rather than every possible address). */
    for (uint32_t letter = FIRST_DRIVE_LETTER; letter < DRIVE_LETTERS; letter++) {
        const SptiDrive &d = gCdda.drives[letter];
        // Skips a drive whose address belongs to a lower letter: commands sent there would reach
        // that other drive, and it would be listed twice.
        if (!d.used || sptiFindDrive(d.port, d.path, d.target, d.lun) != letter)
            continue;
        KWAV_ASPI_REQUEST request;
        memset(&request, 0, sizeof(request));
        request.command = KWAV_ASPI_CMD_GET_DEVICE_TYPE;
        request.hostAdapter = d.port;
        request.bus = d.path;
        request.target = d.target;
        request.lun = d.lun;
        // The result of making a record is not checked: a drive whose record fails is left out,
        // and the count below decides whether the start succeeded.
        KWAV_CDDA_SendAspiCommand(&request, nullptr);
        if (request.status == KWAV_ASPI_COMPLETED &&
            (request.deviceType == KWAV_ASPI_DTYPE_CDROM || request.deviceType == KWAV_ASPI_DTYPE_WORM))
            KWAV_CDDA_InquiryCommand(d.port, d.path, d.target, d.lun);
    }

    if (!gCdda.count) {
        releaseDevices();
        sptiShutdown();
        return KWAV_ERR_CDDA_NO_DRIVES;
    }
    gCdda.initialised = true;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_CDDA_Shutdown()
{
    if (!gCdda.initialised)
        return KWAV_OK;
    // Must come before sptiShutdown: records still open send a command to release the medium, and
    // that looks up the drive table. Device pointers held by callers end here.
    releaseDevices();
    sptiShutdown();
    gCdda.initialised = false;
    return KWAV_OK;
}

bool KWAV_OS_CDDA_IsInitialised() { return gCdda.initialised; }

KWAV_RESULT KWAV_OS_CDDA_GetNumDevices(int *count)
{
    if (!count)
        return KWAV_ERR_BAD_ARGUMENT;
    *count = 0;
    // Starts the layer on first use, so asking for the number of devices needs no earlier Init. On
    // failure the count stays 0.
    KWAV_RESULT result = KWAV_OS_CDDA_Init(false);
    if (result != KWAV_OK)
        return result;
    *count = int(gCdda.count);
    return KWAV_OK;
}

// Cuts the text to fit and always terminates it: with length 3, "0a:00:0a:00" becomes "0a". A null
// output or a length below 1 skips the field, so callers can ask for just the texts they want; a
// missing text gives an empty string.
static void copyName(char *out, int length, const char *text)
{
    if (!out || length < 1)
        return;
    size_t n = text ? strlen(text) : 0;
    if (n > size_t(length - 1))
        n = size_t(length - 1);
    if (n)
        memcpy(out, text, n);
    out[n] = 0;
}

KWAV_RESULT KWAV_OS_CDDA_GetDeviceName(int index, char *driveName, int driveNameLength,
                                       char *address, int addressLength,
                                       char *description, int descriptionLength)
{
    // As in GetNumDevices, the first call may start the layer. The index is checked after that,
    // because the count is not known before.
    KWAV_RESULT result = KWAV_OS_CDDA_Init(false);
    if (result != KWAV_OK)
        return result;
    if (index < 0 || uint32_t(index) >= gCdda.count)
        return KWAV_ERR_BAD_ARGUMENT;
    const KWAV_CDDA_DEVICE *device = gCdda.devices[index];
    copyName(driveName, driveNameLength, device->driveName);
    copyName(address, addressLength, device->address);
    copyName(description, descriptionLength, device->description);
    return KWAV_OK;
}

/* ---- Names ---------------------------------------------------------------------------- */

namespace
{

/* Character i of an 8- or 16-bit name. */
unsigned nameChar(const void *name, bool unicode, int i)
{
    return unicode ? static_cast<const char16_t *>(name)[i] : static_cast<const unsigned char *>(name)[i];
}

bool isLetter(unsigned c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isHex(unsigned c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

bool KWAV_OS_CDDA_IsDriveLetter(const void *name, bool unicode)
{
    if (!name)
        return false;
    // Exactly a letter, a colon and the end: "D:" passes, "D:\" does not. The tests stop at the
    // first mismatch, so nothing past the terminator of a short name is read.
    return isLetter(nameChar(name, unicode, 0)) && nameChar(name, unicode, 1) == ':' &&
           nameChar(name, unicode, 2) == 0;
}

/* A drive letter, or an address as the device records give it: four fields
 * of hex digits (at least two each) separated by colons. */
bool KWAV_OS_CDDA_IsDevice(const void *name, bool unicode)
{
    if (!name)
        return false;
    if (KWAV_OS_CDDA_IsDriveLetter(name, unicode))
        return true;
    int i = 0;
    for (int field = 0; field < 4; field++) {
        int digits = 0;
        // Address fields are 32-bit values printed with at least two digits, so eight is the
        // longest. "0a:00:0a:00" passes; "a:00:0a:00" fails on its single digit, and a ninth digit
        // fails because a separator is expected there.
        while (isHex(nameChar(name, unicode, i)) && digits < 8) {
            i++;
            digits++;
        }
        if (digits < 2)
            return false;
        unsigned c = nameChar(name, unicode, i);
        if (field < 3) {
            if (c != ':')
                return false;
            i++;
        } else if (c != 0) {
            return false;
        }
    }
    return true;
}

/* ---- Devices ------------------------------------------------------------------------- */

KWAV_RESULT KWAV_OS_CDDA_FindDeviceByLetter(char letter, KWAV_CDDA_DEVICE **device)
{
    if (!device)
        return KWAV_ERR_BAD_ARGUMENT;
    *device = nullptr;
    if (!isLetter(uint8_t(letter)))
        return KWAV_ERR_CDDA_DRIVE_UNMATCHED;
    // Setting bit 0x20 makes the letter lower case, so 'D' and 'd' both give 3. This holds only
    // for letters, hence the test above.
    uint32_t index = uint32_t((letter | 0x20) - 'a');
    for (uint32_t i = 0; i < gCdda.count; i++) {
        /* Only a device that was given a letter can match one. */
        if (gCdda.devices[i]->driveName && gCdda.devices[i]->letter == index) {
            *device = gCdda.devices[i];
            return KWAV_OK;
        }
    }
    /* Every device of the emulation knows its letter, so nothing is left to
     * match through other means. */
    return KWAV_ERR_CDDA_DRIVE_UNMATCHED;
}

// Finds a record by drive name, address or description and counts the open. No drive handle is
// opened here; that happens with the first command. Unlike the listing calls it does not start the
// layer, so before Init it finds nothing.
KWAV_RESULT KWAV_OS_CDDA_OpenDevice(const char *name, KWAV_CDDA_DEVICE **device)
{
    if (!device)
        return KWAV_ERR_BAD_ARGUMENT;
    *device = nullptr;
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_CDDA_DEVICE *found = nullptr;
    if (!name[0])
        return KWAV_ERR_NOT_FOUND;   /* a drive without inquiry data has an empty description */
    // The first match in letter order wins, so of two identical drives with the same description
    // the lower letter is opened. Drive names match in any case, addresses and descriptions only
    // exactly.
    for (uint32_t i = 0; i < gCdda.count && !found; i++) {
        KWAV_CDDA_DEVICE *d = gCdda.devices[i];
        if ((d->driveName && !KWAV_String_CompareNoCase(d->driveName, name)) || (d->address && !strcmp(d->address, name)) ||
            (d->description && !strcmp(d->description, name)))
            found = d;
    }
    if (!found && KWAV_OS_CDDA_IsDriveLetter(name))
        KWAV_OS_CDDA_FindDeviceByLetter(name[0], &found);
    if (!found)
        return KWAV_ERR_NOT_FOUND;
    found->openCount++;
    *device = found;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_CDDA_CloseDevice(KWAV_CDDA_DEVICE *device)
{
    if (!device)
        return KWAV_ERR_BAD_ARGUMENT;
    // The handle is closed at once even if the device was opened several times; the next command
    // opens the drive again. The record itself lives on until shutdown.
    if (gCdda.drives && device->driveName && device->letter < DRIVE_LETTERS) {
        SptiDrive *drive = &gCdda.drives[device->letter];
        if (drive->used)
            sptiClose(drive);
    }
    // A surplus close must not wrap the count, since freeDevice takes any nonzero value for an
    // open device.
    if (device->openCount)
        device->openCount--;
    return KWAV_OK;
}

// Sends a command without data and reports whether it completed. A medium change reported by the
// drive is already retried in sptiExecute, so it does not by itself make a newly inserted disc
// look unready.
bool KWAV_OS_CDDA_TestUnitReady(KWAV_CDDA_DEVICE *device)
{
    if (!device)
        return false;
    const uint8_t cdb[6] = {0x00, lunBits(device), 0, 0, 0, 0};
    return KWAV_CDDA_IssueScsiCmd(device, KWAV_ASPI_FLAG_DATA_IN, cdb, sizeof(cdb), nullptr, 0) ==
           KWAV_ASPI_COMPLETED;
}

// Reads the full table with all sessions and ends it with the last lead-out stated by the disc.
// Fails with an empty table when the command fails or the size makes no sense.
KWAV_RESULT KWAV_OS_CDDA_ReadTocRaw(KWAV_CDDA_DEVICE *device, KWAV_CDDA_TOC *table)
{
    uint8_t data[TOC_BYTES];
    uint32_t claimed = 0, length = 0;
    KWAV_RESULT result = readTocCommand(device, table, 2, data, &claimed, &length);
    if (result == KWAV_ERR_CDDA_NOT_READY)
        KWAV_LOG(KWAV_LOG_DETAIL, "KWAV_OS_CDDA_ReadTocRaw", "SCSI cmd failed\n");
    if (result != KWAV_OK)
        return result;
    // 44 bytes are four descriptors: first track, last track, lead-out and one track. The test
    // uses the claimed size, because the 2044 bytes that fit are no multiple of 11 and a long but
    // valid table would fail.
    if (claimed < 44 || claimed % 11) {
        KWAV_LOG(KWAV_LOG_DETAIL, "KWAV_OS_CDDA_ReadTocRaw", "Wrong amount of data returned\n");
        return KWAV_ERR_CDDA_READ_FAILED;
    }

    RawTocWalk w;
    memset(&w, 0, sizeof(w));
    w.device = device;
    w.table = table;
    w.own = table == &device->toc;
    // Rounds down, so a descriptor cut off by the end of the buffer is not read: 2044 bytes give
    // 185 entries, with 9 bytes left over.
    uint32_t entries = length / 11;
    for (uint32_t e = 0; e < entries; e++)
        rawDescriptor(w, int(e), data + 4 + e * 11);

    // If the last track was a data track left out of the device's own table, this is the slot it
    // filled, so all four fields are written afresh.
    uint32_t i = table->count;   /* at most MAX_TRACKS: room for the lead-out is kept */
    table->control[i] = 0;
    table->trackNumber[i] = KWAV_CDDA_LEADOUT;
    table->start[i] = w.lastA2Leadout;
    table->length[i] = 0;
    table->count++;
    if (w.own)
        addTagEntry(&device->tocTag, w.lastA2Leadout);
    return KWAV_OK;
}

// Reads the plain table, in which starts are already logical blocks. Each entry ends the track
// before it, and the lead-out ends the walk. Entries that go backwards or do not fit are logged
// and skipped.
KWAV_RESULT KWAV_OS_CDDA_ReadToc(KWAV_CDDA_DEVICE *device, KWAV_CDDA_TOC *table)
{
    uint8_t data[TOC_BYTES];
    uint32_t claimed = 0, length = 0;
    KWAV_RESULT result = readTocCommand(device, table, 0, data, &claimed, &length);
    if (result != KWAV_OK)
        return result;
    bool own = table == &device->toc;
    uint32_t entries = length / 8;
    uint32_t lastStart = 0;
    for (uint32_t e = 0; e < entries; e++) {
        const uint8_t *d = data + 4 + e * 8;
        uint8_t control = d[1] & 0x0F;
        uint8_t number = d[2];
        // Starts are sent with the highest byte first, as logical block numbers rather than
        // minutes and seconds.
        uint32_t start = readBE32(d + 4);
        bool leadout = number == KWAV_CDDA_LEADOUT;
        if (start < lastStart) {
            KWAV_LOG(KWAV_LOG_DETAIL, "KWAV_OS_CDDA_ReadToc", "entry %d  track start = %u < last_start (%u)\n",
                     int(e), start, lastStart);
            continue;
        }
        /* Room is kept for the lead-out behind 99 tracks. */
        if (table->count >= (leadout ? KWAV_CDDA_MAX_TOC : MAX_TRACKS)) {
            KWAV_LOG(KWAV_LOG_DETAIL, "KWAV_OS_CDDA_ReadToc", "entry %d  more than %d tracks\n", int(e),
                     int(MAX_TRACKS));
            continue;
        }
        lastStart = start;
        uint32_t i = table->count;
        table->control[i] = control;
        table->trackNumber[i] = number;
        table->start[i] = start;
        table->length[i] = 0;
        // The length is set only once. When a data track was dropped from the device's own table,
        // the next entry lands in the same slot but leaves the length before it alone.
        if (i > 0 && table->length[i - 1] == 0) {
            // An audio track at 20000 followed by a data track at 50000 gets 30000 - 11250 = 18750
            // blocks. A distance of 11250 or less is kept whole, so the length does not wrap or
            // become zero.
            uint32_t span = start - table->start[i - 1];
            /* Before a data track lies the gap between sessions. */
            if ((control & 0x04) && span > SESSION_GAP)
                span -= SESSION_GAP;
            table->length[i - 1] = span;
        }
        if (own) {
            addTagEntry(&device->tocTag, start + PREGAP_FRAMES);
        } else if (leadout) {
            // Done after the last track's length is worked out, as the extra 150 frames would
            // otherwise be counted into it. The tracks' own starts stay logical.
            table->start[i] += PREGAP_FRAMES;
        }
        // Data tracks are not counted in the device's own table, so their slot is used again; a
        // caller's table keeps them with their control bits. A lead-out always counts, whatever
        // its control bits say.
        if (!((control & 0x04) && !leadout && own))
            table->count++;
        if (leadout)
            break;
    }
    return KWAV_OK;
}

// Reads count sectors in one command; there is no splitting into smaller reads, so the caller
// picks a size that the drive and transport can carry.
KWAV_RESULT KWAV_OS_CDDA_ReadSectors(KWAV_CDDA_DEVICE *device, void *buffer, uint32_t firstSector,
                                     uint32_t count)
{
    if (!device || !buffer)
        return KWAV_ERR_BAD_ARGUMENT;
    // Multiplied in 64 bits so that the product cannot wrap before it is tested. The count must
    // also fit the three bytes the command has for it.
    uint64_t bytes = uint64_t(count) * KWAV_CDDA_SECTOR_BYTES;
    if (bytes > 0xFFFFFFFFu || count > 0xFFFFFFu)
        return KWAV_ERR_BAD_ARGUMENT;
    // Zeroed first, so sectors the drive did not deliver hold zeros and not old data.
    memset(buffer, 0, size_t(bytes));
    uint8_t cdb[12] = {0xBE, lunBits(device), 0, 0, 0, 0, 0, 0, 0, 0xF8, 0, 0};
    cdb[2] = uint8_t(firstSector >> 24);
    cdb[3] = uint8_t(firstSector >> 16);
    cdb[4] = uint8_t(firstSector >> 8);
    cdb[5] = uint8_t(firstSector);
    cdb[6] = uint8_t(count >> 16);
    cdb[7] = uint8_t(count >> 8);
    cdb[8] = uint8_t(count);
    uint8_t status = KWAV_CDDA_IssueScsiCmd(device, KWAV_ASPI_FLAG_DATA_IN, cdb, sizeof(cdb),
                                            static_cast<uint8_t *>(buffer), uint32_t(bytes));
    return status == KWAV_ASPI_COMPLETED ? KWAV_OK : KWAV_ERR_CDDA_READ_FAILED;
}

KWAV_RESULT KWAV_OS_CDDA_SetSpeed(KWAV_CDDA_DEVICE *device, int speed)
{
    if (!device)
        return KWAV_ERR_BAD_ARGUMENT;
    // -1 selects the record's default speed. It is resolved before the range test, so the default
    // must pass that test too.
    if (speed == -1)
        speed = int(device->defaultSpeed);
    if (speed < 1)
        return KWAV_ERR_BAD_ARGUMENT;
    /* Kilobytes per second; past 16 bits the drive is asked for its fastest. */
    uint64_t kbps = uint64_t(speed) * 1764 / 10;
    if (kbps > 0xFFFF)
        kbps = 0xFFFF;
    uint8_t cdb[12] = {0xBB, lunBits(device), 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    writeBE16(cdb + 2, uint32_t(kbps));
    // A drive that refuses the command gives the same result code as a bad speed, so callers
    // cannot tell the two apart.
    uint8_t status = KWAV_CDDA_IssueScsiCmd(device, KWAV_ASPI_FLAG_DATA_OUT, cdb, sizeof(cdb), nullptr, 0);
    return status == KWAV_ASPI_COMPLETED ? KWAV_OK : KWAV_ERR_BAD_ARGUMENT;
}

/* ---- The SCSI command path --------------------------------------------------------- */

bool KWAV_CDDA_InquiryCommand(uint32_t hostAdapter, uint32_t bus, uint32_t target, uint32_t lun)
{
    uint8_t inquiry[36] = {0};
    const uint8_t cdb[6] = {0x12, uint8_t((lun & 7) << 5), 0, 0, sizeof(inquiry), 0};
    // Goes through the internal call because no record exists yet to take the address and sense
    // data from. sptiExecute answers from the inquiry bytes stored at start-up.
    if (KWAV_CDDA_IssueScsiCmd_Internal(nullptr, KWAV_ASPI_FLAG_DATA_IN, cdb, sizeof(cdb), inquiry,
                                        sizeof(inquiry), hostAdapter, bus, target, lun) != KWAV_ASPI_COMPLETED)
        return false;
    uint32_t letter = sptiFindDrive(hostAdapter, bus, target, lun);
    if (!letter) {
        KWAV_LOG(KWAV_LOG_DETAIL, "KWAV_CDDA_InquiryCommand", "Invalid drive letter\n");
        return false;
    }
    if (gCdda.count >= KWAV_CDDA_MAX_DEVICES)
        return false;
    KWAV_CDDA_DEVICE *device = static_cast<KWAV_CDDA_DEVICE *>(KWAV_Memory_Calloc(sizeof(KWAV_CDDA_DEVICE)));
    if (!device)
        return false;
    device->letter = letter;
    device->hostAdapter = hostAdapter;
    device->bus = bus;
    device->target = target;
    device->lun = lun;
    device->defaultSpeed = KWAV_CDDA_DEFAULT_SPEED;
    memcpy(device->inquiry, inquiry, sizeof(inquiry));

    char text[64];
    // The index turns back into a letter: 3 gives "D:". KWAV_OS_CDDA_OpenDevice compares against
    // this text.
    snprintf(text, sizeof(text), "%c:", char('A' + letter));
    device->driveName = KWAV_String_Duplicate(text);
    // The same form that KWAV_OS_CDDA_IsDevice accepts: port 10, path 0, target 10 and unit 0 give
    // "0a:00:0a:00". Four fields of up to eight digits fit the buffer.
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x", hostAdapter, bus, target, lun);
    device->address = KWAV_String_Duplicate(text);
    /* vendor (8), product (16), revision (4); a zero byte ends the text early */
    char description[8 + 1 + 16 + 1 + 4 + 1];
    memcpy(description, inquiry + 8, 8);
    description[8] = ' ';
    memcpy(description + 9, inquiry + 16, 16);
    description[25] = ' ';
    memcpy(description + 26, inquiry + 32, 4);
    description[30] = 0;
    device->description = KWAV_String_Duplicate(description);
    // The three texts are required, so a record in the list has them all. openCount is still 0
    // here, so freeDevice sends no command.
    if (!device->driveName || !device->address || !device->description) {
        freeDevice(device);
        KWAV_Memory_Free(device);
        return false;
    }
    // Added last, so the list never holds a half-built record.
    gCdda.devices[gCdda.count++] = device;
    return true;
}

uint8_t KWAV_CDDA_IssueScsiCmd(KWAV_CDDA_DEVICE *device, uint8_t flags, const uint8_t *cdb, uint8_t cdbLength,
                               uint8_t *buffer, uint32_t bufferLength)
{
    if (!device)
        return KWAV_ASPI_ABORTED;
    return KWAV_CDDA_IssueScsiCmd_Internal(device, flags, cdb, cdbLength, buffer, bufferLength,
                                           device->hostAdapter, device->bus, device->target, device->lun);
}

// Builds the request, sends it and copies the sense codes into the record. The address is passed
// separately, so that a drive can be asked before it has a record; device may then be null.
uint8_t KWAV_CDDA_IssueScsiCmd_Internal(KWAV_CDDA_DEVICE *device, uint8_t flags, const uint8_t *cdb,
                                        uint8_t cdbLength, uint8_t *buffer, uint32_t bufferLength,
                                        uint32_t hostAdapter, uint32_t bus, uint32_t target, uint32_t lun)
{
    KWAV_ASPI_REQUEST request;
    memset(&request, 0, sizeof(request));
    // A command block too long for the request is refused before anything is copied. The record's
    // sense codes keep their earlier values in that case.
    if (!cdb || cdbLength > sizeof(request.cdb))
        return KWAV_ASPI_ERROR;
    request.command = KWAV_ASPI_CMD_EXECUTE;
    request.hostAdapter = hostAdapter;
    request.flags = uint8_t(flags | KWAV_ASPI_FLAG_EVENT);
    request.bus = bus;
    request.target = target;
    request.lun = lun;
    request.bufferLength = bufferLength;
    request.buffer = buffer;
    request.senseLength = KWAV_CDDA_SENSE_BYTES;
    request.cdbLength = cdbLength;
    memcpy(request.cdb, cdb, cdbLength);

    uint8_t status = KWAV_CDDA_SendAspiCommand(&request, device);

    // Copied after successful commands as well, so the three codes always belong to the last
    // command sent for this device; zero means the drive reported nothing.
    if (device) {
        device->senseKey = request.sense[2] & 0x0F;
        device->senseCode = request.sense[12];
        device->senseQualifier = request.sense[13];
    }
    if (status != KWAV_ASPI_COMPLETED)
        KWAV_LOG(KWAV_LOG_DETAIL, "KWAV_CDDA_IssueScsiCmd_Internal",
                 "failed : status = %02x  SK = %02x  ASC = %02x  ASCQ = %02x\n", status,
                 request.sense[2] & 0x0F, request.sense[12], request.sense[13]);
    return status;
}

uint8_t KWAV_CDDA_SendAspiCommand(KWAV_ASPI_REQUEST *request, KWAV_CDDA_DEVICE *)
{
    /* Every device belongs to the emulation here. */
    return sptiSendCommand(request);
}

// The emulation finishes a command before it returns and answers an abort request with an error,
// so there is nothing in flight to stop and the result is false.
bool KWAV_CDDA_AbortCommand(KWAV_ASPI_REQUEST *request, uint32_t hostAdapter)
{
    KWAV_ASPI_REQUEST abort;
    memset(&abort, 0, sizeof(abort));
    abort.command = KWAV_ASPI_CMD_ABORT;
    abort.hostAdapter = hostAdapter;
    abort.toAbort = request;
    return KWAV_CDDA_SendAspiCommand(&abort, nullptr) == KWAV_ASPI_COMPLETED;
}

// Locks the medium in the drive or lets it out again; true when the drive accepted. freeDevice
// uses it to unlock a device that is still open at shutdown.
bool KWAV_CDDA_PreventMediumRemoval(KWAV_CDDA_DEVICE *device, bool prevent)
{
    if (!device)
        return false;
    const uint8_t cdb[6] = {0x1E, lunBits(device), 0, 0, uint8_t(prevent ? 1 : 0), 0};
    return KWAV_CDDA_IssueScsiCmd(device, KWAV_ASPI_FLAG_DATA_OUT, cdb, sizeof(cdb), nullptr, 0) ==
           KWAV_ASPI_COMPLETED;
}
