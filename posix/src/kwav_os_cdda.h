/* The CD-audio layer: finds the CD drives of the machine, sends SCSI commands
 * to them, reads the table of contents and raw audio sectors and sets the
 * read speed.
 *
 * Commands are built as ASPI-style request blocks and carried by a built-in
 * emulation of that interface, which passes each command to the drive through
 * a transport. The real transport is Linux SG_IO on /dev/sr0, /dev/sr1, ...;
 * tests install a scripted one. There is no external ASPI driver on this
 * platform: forcing it answers KWAV_ERR_CDDA_DRIVER_MISSING.
 *
 * Drive letters: the drives found are given the letters C:, D:, E:, ... in
 * the order of their device numbers (/dev/sr0 is C:). A device is named by
 * its drive letter ("D:", any case), its address ("hh:hh:hh:hh", host
 * adapter, bus, target and LUN in hex, as KWAV_OS_CDDA_GetDeviceName gives
 * it) or its description (vendor, product and revision of its inquiry data).
 *
 * The layer state and the device records are process-wide and unguarded:
 * init, shut-down, open and close run on one thread at a time. */
#ifndef KWAV_OS_CDDA_H
#define KWAV_OS_CDDA_H

#include <stdint.h>
#include "kwav_errors.h"

#define KWAV_CDDA_MAX_DEVICES   8
#define KWAV_CDDA_MAX_TOC       100          /* 99 tracks and the lead-out */
#define KWAV_CDDA_SECTOR_BYTES  2352u
#define KWAV_CDDA_DEFAULT_SPEED 32u
#define KWAV_CDDA_LEADOUT       0xAA         /* track number of the lead-out entry */
#define KWAV_CDDA_SENSE_BYTES   14u

/* ASPI status values. */
#define KWAV_ASPI_PENDING       0x00
#define KWAV_ASPI_COMPLETED     0x01
#define KWAV_ASPI_ABORTED       0x02
#define KWAV_ASPI_ERROR         0x04
#define KWAV_ASPI_INVALID_HA    0x81
#define KWAV_ASPI_NO_DEVICE     0x82
#define KWAV_ASPI_NO_ADAPTERS   0xE8

/* Request-block commands. */
#define KWAV_ASPI_CMD_HA_INQUIRY     0
#define KWAV_ASPI_CMD_GET_DEVICE_TYPE 1
#define KWAV_ASPI_CMD_EXECUTE        2
#define KWAV_ASPI_CMD_ABORT          3

/* Request flags. */
#define KWAV_ASPI_FLAG_DATA_IN   0x08
#define KWAV_ASPI_FLAG_DATA_OUT  0x10
#define KWAV_ASPI_FLAG_EVENT     0x40

/* Device types. */
#define KWAV_ASPI_DTYPE_WORM     4
#define KWAV_ASPI_DTYPE_CDROM    5
#define KWAV_ASPI_DTYPE_UNKNOWN  0x1F

/* The table of contents as the layer keeps it: count entries in use, the
 * lead-out included. Track starts are logical block addresses. */
struct KWAV_CDDA_TOC
{
    uint32_t count;
    uint8_t  control[KWAV_CDDA_MAX_TOC];
    uint8_t  trackNumber[KWAV_CDDA_MAX_TOC];   /* KWAV_CDDA_LEADOUT for the lead-out */
    uint32_t start[KWAV_CDDA_MAX_TOC];
    uint32_t length[KWAV_CDDA_MAX_TOC];        /* in sectors */
};

/* The data of the "CDTOC" tag handed to the host: 1204 bytes, little-endian.
 * Each entry is the absolute start of a track (and after the last track, of
 * the lead-out) in minutes, seconds and frames of 75 per second. */
struct KWAV_CDDA_TOCTAG
{
    uint32_t count;
    uint32_t minutes[KWAV_CDDA_MAX_TOC];
    uint32_t seconds[KWAV_CDDA_MAX_TOC];
    uint32_t frames[KWAV_CDDA_MAX_TOC];
};
static_assert(sizeof(KWAV_CDDA_TOCTAG) == 1204, "the tag record is 1204 bytes");

/* One CD device; valid from KWAV_OS_CDDA_Init until KWAV_OS_CDDA_Shutdown. */
struct KWAV_CDDA_DEVICE
{
    char    *driveName;        /* "C:"; null for a device without a drive letter */
    char    *address;          /* "hh:hh:hh:hh" */
    char    *description;      /* vendor, blank, product, blank, revision */
    uint32_t letter;           /* 0 = A ... 25 = Z; only meaningful with a drive name */
    uint32_t hostAdapter, bus, target, lun;
    uint32_t openCount;
    uint32_t defaultSpeed;
    uint8_t  senseKey, senseCode, senseQualifier;   /* of the last command */
    KWAV_CDDA_TOC    toc;
    KWAV_CDDA_TOCTAG tocTag;
    uint8_t  inquiry[36];
};

/* An ASPI-style request block. One record serves every command; the fields
 * a command does not use stay zero. */
struct KWAV_ASPI_REQUEST
{
    uint8_t  command;
    uint8_t  status;
    uint8_t  flags;
    /* Host numbers of this platform have no 8-bit bound, so the address
     * fields are full words. */
    uint32_t hostAdapter, bus, target, lun;
    /* host-adapter inquiry */
    uint8_t  adapterCount;
    uint8_t  scsiId;
    char     managerId[16];
    char     adapterId[16];
    uint8_t  unique[16];
    /* get device type */
    uint8_t  deviceType;
    /* execute */
    uint32_t bufferLength;
    uint8_t *buffer;
    uint8_t  senseLength;
    uint8_t  cdbLength;
    uint8_t  hostStatus;
    uint8_t  targetStatus;
    uint8_t  cdb[16];
    uint8_t  sense[KWAV_CDDA_SENSE_BYTES];
    /* abort */
    KWAV_ASPI_REQUEST *toAbort;
};

namespace KWAV
{

/* One SCSI command handed to a transport. */
struct CddaCommand
{
    enum Direction { NONE, IN, OUT };
    const uint8_t *cdb;
    uint32_t       cdbLength;
    Direction      direction;
    uint8_t       *buffer;
    uint32_t       bufferLength;
    uint8_t       *sense;          /* the transport may write up to senseLength bytes */
    uint32_t       senseLength;
    uint32_t       timeoutMs;
    uint8_t        scsiStatus;     /* out: the SCSI status byte (0 good, 2 check condition) */
};

/* What stands between the layer and the drives. Drives are numbered from 0
 * in the order they get their letters; a handle is whatever the transport
 * hands out (never -1, which marks a closed drive). */
class CddaTransport
{
public:
    enum Result
    {
        OK,             /* the command reached the drive; scsiStatus holds its answer */
        MEDIA_CHANGED,  /* the medium went away or changed under an open handle */
        BAD_HANDLE,     /* the handle is no longer usable */
        TIMEOUT,        /* the drive gave no answer in time */
        FAILED          /* anything else */
    };
    virtual ~CddaTransport() {}
    /* Looks for the drives again and answers how many there are. */
    virtual uint32_t findDrives() = 0;
    virtual bool     openDrive(uint32_t drive, bool writeAccess, int64_t *handle) = 0;
    virtual void     closeDrive(int64_t handle) = 0;
    /* Host adapter (port), bus (path), target and LUN of an open drive. */
    virtual bool     getAddress(int64_t handle, uint32_t *port, uint32_t *path,
                                uint32_t *target, uint32_t *lun) = 0;
    virtual Result   execute(int64_t handle, CddaCommand *command) = 0;
};

/* The SG_IO transport over /dev/sr*. */
CddaTransport *Cdda_GetSystemTransport();

} // namespace KWAV

/* Installs the transport that carries every command (null: the SG_IO one).
 * Only while the layer is down; 37 otherwise. */
KWAV_RESULT KWAV_OS_CDDA_SetTransport(KWAV::CddaTransport *transport);

KWAV_RESULT KWAV_OS_CDDA_Init(bool forceAspi);
KWAV_RESULT KWAV_OS_CDDA_Shutdown();
bool        KWAV_OS_CDDA_IsInitialised();
KWAV_RESULT KWAV_OS_CDDA_GetNumDevices(int *count);
/* Copies each string whose buffer and length (at least 1) are given, cut to
 * length - 1 characters and terminated; a device without a drive letter gives
 * an empty drive name. */
KWAV_RESULT KWAV_OS_CDDA_GetDeviceName(int index, char *driveName, int driveNameLength,
                                       char *address, int addressLength,
                                       char *description, int descriptionLength);

/* Name tests. A name is 8-bit text, or 16-bit text when unicode is set; the
 * tests never read past the name's terminator. */
bool KWAV_OS_CDDA_IsDriveLetter(const void *name, bool unicode = false);
bool KWAV_OS_CDDA_IsDevice(const void *name, bool unicode = false);

KWAV_RESULT KWAV_OS_CDDA_OpenDevice(const char *name, KWAV_CDDA_DEVICE **device);
KWAV_RESULT KWAV_OS_CDDA_CloseDevice(KWAV_CDDA_DEVICE *device);
/* The device with a drive letter ('C' or 'c'), or 5 when none has it. */
KWAV_RESULT KWAV_OS_CDDA_FindDeviceByLetter(char letter, KWAV_CDDA_DEVICE **device);
bool        KWAV_OS_CDDA_TestUnitReady(KWAV_CDDA_DEVICE *device);
/* Read the table of contents into table; when table is the device's own, the
 * device's tag record is rebuilt too. 8 when the command fails, 9 when the
 * full table has a wrong size, 37 for null arguments. */
KWAV_RESULT KWAV_OS_CDDA_ReadTocRaw(KWAV_CDDA_DEVICE *device, KWAV_CDDA_TOC *table);
KWAV_RESULT KWAV_OS_CDDA_ReadToc(KWAV_CDDA_DEVICE *device, KWAV_CDDA_TOC *table);
/* Raw 2352-byte sectors; 0 or 9; 37 for a null device or buffer. */
KWAV_RESULT KWAV_OS_CDDA_ReadSectors(KWAV_CDDA_DEVICE *device, void *buffer,
                                     uint32_t firstSector, uint32_t count);
/* Speed as a multiple of the single speed; -1 is the device's default. */
KWAV_RESULT KWAV_OS_CDDA_SetSpeed(KWAV_CDDA_DEVICE *device, int speed);

/* The SCSI command path. */
bool    KWAV_CDDA_InquiryCommand(uint32_t hostAdapter, uint32_t bus, uint32_t target, uint32_t lun);
uint8_t KWAV_CDDA_IssueScsiCmd(KWAV_CDDA_DEVICE *device, uint8_t flags, const uint8_t *cdb,
                               uint8_t cdbLength, uint8_t *buffer, uint32_t bufferLength);
uint8_t KWAV_CDDA_IssueScsiCmd_Internal(KWAV_CDDA_DEVICE *device, uint8_t flags, const uint8_t *cdb,
                                        uint8_t cdbLength, uint8_t *buffer, uint32_t bufferLength,
                                        uint32_t hostAdapter, uint32_t bus, uint32_t target,
                                        uint32_t lun);
uint8_t KWAV_CDDA_SendAspiCommand(KWAV_ASPI_REQUEST *request, KWAV_CDDA_DEVICE *device);
bool    KWAV_CDDA_AbortCommand(KWAV_ASPI_REQUEST *request, uint32_t hostAdapter);
bool    KWAV_CDDA_PreventMediumRemoval(KWAV_CDDA_DEVICE *device, bool prevent);
/* The emulation's support information: 0x100 | adapter count, or 0xE800. */
uint32_t KWAV_CDDA_GetSupportInfo();

#endif
