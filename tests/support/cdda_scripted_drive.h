/* A scripted CD transport for the tests, benchmarks and fuzz targets: drives that answer INQUIRY, TEST
 * UNIT READY, READ TOC (full and formatted), READ CD, SET CD SPEED and
 * PREVENT ALLOW MEDIUM REMOVAL with chosen data, sense codes and failures,
 * and record every command they are sent. */
#ifndef TESTS_SUPPORT_CDDA_SCRIPTED_DRIVE_H
#define TESTS_SUPPORT_CDDA_SCRIPTED_DRIVE_H

#include <stdint.h>
#include <functional>
#include <vector>

#include "kwav_os_cdda.h"

namespace cddatest
{

/* The audio of the scripted discs: every 4-byte sample at absolute byte
 * position p (p = sector * 2352 + offset) has its own value, so that a
 * repeated or lost sample can be seen. */
uint8_t discByte(int64_t position);
/* The bytes of sectors [first, first + count) as a perfect drive reads them. */
std::vector<uint8_t> referenceBytes(uint32_t first, uint32_t count);

struct TrackSpec
{
    uint32_t start;     /* logical block address */
    bool     data;      /* a data track */
    uint8_t  session;   /* 1, 2, ... */
};

/* A full table of contents (READ TOC format 2) as a drive returns it: per
 * session A0, A1, A2 and the tracks; leadouts holds each session's lead-out
 * as a logical block address. */
std::vector<uint8_t> rawToc(const std::vector<TrackSpec> &tracks, const std::vector<uint32_t> &leadouts);
/* A formatted table of contents (format 0): the tracks, then the lead-out. */
std::vector<uint8_t> formattedToc(const std::vector<TrackSpec> &tracks, uint32_t leadout);
/* One 11-byte descriptor of the full table. */
std::vector<uint8_t> rawDescriptor(uint8_t session, uint8_t adrControl, uint8_t point, uint32_t frames);
/* Puts the 4-byte header in front of descriptors (length field = bytes + 2). */
std::vector<uint8_t> withHeader(const std::vector<uint8_t> &descriptors);

struct ScriptedDrive
{
    /* Presence and identity */
    bool     present = true;
    bool     refusesWrite = false;
    bool     hasAddress = true;
    uint32_t port = 0, path = 0, target = 0, lun = 0;
    uint8_t  inquiry[36] = {};

    /* The disc */
    bool                 ready = true;
    std::vector<uint8_t> fullToc;        /* empty: the command fails */
    std::vector<uint8_t> shortToc;       /* empty: the command fails */
    uint32_t             sectors = 0;    /* readable sectors; reads past it fail */

    /* Scripted trouble */
    int unitAttentions = 0;              /* commands answered with UNIT ATTENTION 28h first */
    int mediaChangedResults = 0;         /* transport results MEDIA_CHANGED first */
    int badHandleResults = 0;            /* transport results BAD_HANDLE first */
    int timeouts = 0;                    /* commands that time out first */
    int readFailures = 0;                /* READ CD commands that fail first */
    bool speedFails = false;
    std::vector<uint8_t> garbageSense;   /* when set, every failure carries these sense bytes */
    /* bytes by which READ CD number n (from 0) of this drive is shifted */
    std::function<int(int n, uint32_t lba, uint32_t count)> shift;
    /* when set, fills the sectors of READ CD number n in place of the disc's audio */
    std::function<void(int n, uint32_t lba, uint32_t count, uint8_t *out)> fill;

    /* What happened */
    std::vector<std::vector<uint8_t>> commands;   /* every CDB */
    int      opens = 0, closes = 0, inquiries = 0, reads = 0, speedCommands = 0;
    uint32_t lastSpeedKbps = 0;
    std::vector<uint32_t> readStarts;
    int      openHandles = 0;
};

class ScriptedTransport : public KWAV::CddaTransport
{
public:
    std::vector<ScriptedDrive> drives;

    ScriptedDrive &drive(uint32_t i) { return drives[i]; }

    uint32_t findDrives() override { return uint32_t(drives.size()); }
    bool     openDrive(uint32_t drive, bool writeAccess, int64_t *handle) override;
    void     closeDrive(int64_t handle) override;
    bool     getAddress(int64_t handle, uint32_t *port, uint32_t *path, uint32_t *target,
                        uint32_t *lun) override;
    Result   execute(int64_t handle, KWAV::CddaCommand *command) override;

private:
    Result fail(ScriptedDrive &d, KWAV::CddaCommand *c, uint8_t key, uint8_t asc);
    Result readCd(ScriptedDrive &d, KWAV::CddaCommand *c);
    Result readToc(ScriptedDrive &d, KWAV::CddaCommand *c);
};

/* Makes the memory pool fail an allocation after a number of good ones for
 * as long as it lives (-1: none fails). */
class AllocationFailures
{
public:
    AllocationFailures();
    ~AllocationFailures();
    void failAfter(int goodAllocations);
};

/* A drive with a plain audio disc of the given tracks (starts as logical
 * block addresses) ending at leadout. */
ScriptedDrive audioDrive(const std::vector<uint32_t> &starts, uint32_t leadout,
                         const char *vendor = "KWAVTEST", const char *product = "SCRIPTED DRIVE",
                         const char *revision = "1.00");

} // namespace cddatest

#endif
