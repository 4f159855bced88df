/* The transport of the CD-audio layer on Linux: SCSI commands through the
 * SG_IO pass-through of the CD devices /dev/sr0, /dev/sr1, ... */
#include "kwav_os_cdda.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace KWAV
{
namespace
{

// Carries SCSI commands to the CD drives through the kernel's SG_IO ioctl. A scan of /dev collects
// and orders the device numbers; opening turns an index into that list into a file descriptor,
// which then serves as the handle for the address query, the commands and the close. The scan
// therefore has to run before a drive can be opened, and a new scan may give an index to another
// drive. One object, shared by the whole process, holds the list.
const uint32_t MAX_DRIVES = 24;           /* C: to Z: */
const uint32_t MAX_SEEN = 256;
const unsigned DID_TIME_OUT = 0x03;       /* host status of a command that timed out */
const unsigned DRIVER_TIMEOUT = 0x06;

class SgioTransport : public CddaTransport
{
public:
    uint32_t findDrives() override
    {
        // Cleared first, so that a /dev that cannot be read leaves no drives from an earlier scan.
        mCount = 0;
        DIR *dir = opendir("/dev");
        if (!dir)
            return 0;
        int found[MAX_SEEN];
        uint32_t seen = 0;
        while (struct dirent *entry = readdir(dir)) {
            int number = deviceNumber(entry->d_name);
            if (number >= 0 && seen < MAX_SEEN)
                found[seen++] = number;
        }
        closedir(dir);
        /* Letters follow the device numbers: sr0 before sr1 before sr10. */
        qsort(found, seen, sizeof(found[0]),
              [](const void *a, const void *b) { return *(const int *)a - *(const int *)b; });
        // Cut after the sort, so that of the numbers collected the lowest are kept.
        mCount = seen < MAX_DRIVES ? seen : MAX_DRIVES;
        memcpy(mNumbers, found, mCount * sizeof(found[0]));
        return mCount;
    }

    bool openDrive(uint32_t drive, bool writeAccess, int64_t *handle) override
    {
        // An index counts within the latest scan; before the first one mCount is 0 and every index
        // is refused.
        if (drive >= mCount)
            return false;
        char path[32];
        snprintf(path, sizeof(path), "/dev/sr%d", mNumbers[drive]);
        /* Non-blocking, so that a drive without a disc still opens. */
        int fd = open(path, (writeAccess ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        *handle = fd;
        return true;
    }

    void closeDrive(int64_t handle) override
    {
        if (handle >= 0)
            close(int(handle));
    }

    bool getAddress(int64_t handle, uint32_t *port, uint32_t *path, uint32_t *target,
                    uint32_t *lun) override
    {
        struct sg_scsi_id id;
        memset(&id, 0, sizeof(id));
        if (ioctl(int(handle), SG_GET_SCSI_ID, &id) == 0) {
            *port = uint32_t(id.host_no);
            *path = uint32_t(id.channel);
            *target = uint32_t(id.scsi_id);
            *lun = uint32_t(id.lun);
            return true;
        }
        /* The CD driver answers the older query: target, LUN, channel and
         * host packed into one word, the host in full asked apart. */
        struct { int32_t packed; int32_t hostUnique; } idlun = {0, 0};
        // For example 0x02010003 unpacks to target 3, LUN 0, channel 1 and host 2. The packed host
        // has only 8 bits, so it is used only when the bus-number query fails.
        if (ioctl(int(handle), SCSI_IOCTL_GET_IDLUN, &idlun) < 0)
            return false;
        int host = 0;
        *port = ioctl(int(handle), SCSI_IOCTL_GET_BUS_NUMBER, &host) == 0 ? uint32_t(host)
                                                                           : uint32_t(idlun.packed >> 24) & 0xFF;
        *path = uint32_t(idlun.packed >> 16) & 0xFF;
        *target = uint32_t(idlun.packed) & 0xFF;
        *lun = uint32_t(idlun.packed >> 8) & 0xFF;
        return true;
    }

    Result execute(int64_t handle, CddaCommand *command) override
    {
        sg_io_hdr_t io;
        memset(&io, 0, sizeof(io));
        io.interface_id = 'S';
        io.dxfer_direction = command->direction == CddaCommand::IN    ? SG_DXFER_FROM_DEV
                             : command->direction == CddaCommand::OUT ? SG_DXFER_TO_DEV
                                                                      : SG_DXFER_NONE;
        if (!command->buffer || !command->bufferLength)
            io.dxfer_direction = SG_DXFER_NONE;
        io.cmd_len = uint8_t(command->cdbLength);
        io.cmdp = const_cast<unsigned char *>(command->cdb);
        io.dxfer_len = command->bufferLength;
        io.dxferp = command->buffer;
        // The header field is one byte wide: a length of 300 would wrap to 44 without the cut.
        io.mx_sb_len = uint8_t(command->senseLength > 255 ? 255 : command->senseLength);
        io.sbp = command->sense;
        io.timeout = command->timeoutMs;
        // A negative answer means the ioctl itself failed and there is no SCSI status: scsiStatus
        // is left as it was, here and on a timeout.
        if (ioctl(int(handle), SG_IO, &io) < 0) {
            if (errno == ENOMEDIUM)
                return MEDIA_CHANGED;
            if (errno == EBADF || errno == ENODEV || errno == ENXIO)
                return BAD_HANDLE;
            return FAILED;
        }
        if (io.host_status == DID_TIME_OUT || (io.driver_status & 0x0F) == DRIVER_TIMEOUT)
            return TIMEOUT;
        command->scsiStatus = io.status;
        // A good status with a host error is not a success. A check condition (status 2) still
        // answers OK, so the caller has to look at scsiStatus and the sense bytes.
        if (io.status == 0 && io.host_status != 0)
            return FAILED;
        return OK;
    }

private:
    /* The number of a name "sr<digits>", or -1. */
    static int deviceNumber(const char *name)
    {
        if (name[0] != 's' || name[1] != 'r' || !name[2])
            return -1;
        int number = 0;
        for (const char *p = name + 2; *p; p++) {
            // The bound is tested before the multiplication, so number reaches at most 1000009 and
            // cannot overflow; nor can the subtraction in the sort.
            if (*p < '0' || *p > '9' || number > 100000)
                return -1;
            number = number * 10 + (*p - '0');
        }
        return number;
    }

    // Device numbers in letter order; only the first mCount entries are in use.
    int      mNumbers[MAX_DRIVES] = {};
    uint32_t mCount = 0;
};

} // namespace

CddaTransport *Cdda_GetSystemTransport()
{
    static SgioTransport transport;
    return &transport;
}

} // namespace KWAV
