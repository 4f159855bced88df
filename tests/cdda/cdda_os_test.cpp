/* The CD-audio layer over a scripted transport: drive discovery, names,
 * open and close, the command path with its media-change retry, the table
 * of contents in both forms, sector reads and speed, and bad device data. */
#include <gtest/gtest.h>

#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "../os/os_capture.h"
#include "kwav_memory.h"
#include "kwav_os_cdda.h"
#include "cdda_scripted_drive.h"

using namespace cddatest;

namespace
{

// Each test fills transport.drives first and starts the layer afterwards, because the drives are
// looked up during Init. The fixture puts the scripted transport in place before the test body and
// compares the memory pool before and after, so every test that uses it is also a leak test.
class CddaLayer : public ::testing::Test
{
protected:
    ScriptedTransport transport;
    // Bytes in use in the pool before the layer has allocated anything for this test; TearDown
    // expects the same figure again.
    unsigned int poolBefore = 0;

    void SetUp() override
    {
        poolBefore = KWAV::Memory_GetPool()->getCurrentPrimary();
        // The transport can be changed only while the layer is down. ASSERT is used here because a
        // failure in SetUp keeps the test body from running against the wrong transport.
        ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_SetTransport(&transport));
    }
    void TearDown() override
    {
        // Shutdown has to come first: SetTransport is refused while the layer is up, and the layer
        // would then keep a pointer to a transport that is destroyed with the fixture. It also has
        // to precede the pool comparison, and it may be called when the test has already shut down
        // or never came up.
        KWAV_OS_CDDA_Shutdown();
        KWAV_OS_CDDA_SetTransport(nullptr);
        /* the device records, their strings and the drive table are freed */
        EXPECT_EQ(poolBefore, KWAV::Memory_GetPool()->getCurrentPrimary());
    }
    // Starts the layer and opens its first drive, so the test must have added a drive beforehand.
    // It uses EXPECT because the fatal ASSERT macros cannot be used in a function that returns a
    // value; on failure the pointer can stay null, which is why callers check it with ASSERT_NE.
    KWAV_CDDA_DEVICE *openFirst()
    {
        KWAV_CDDA_DEVICE *device = nullptr;
        EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_Init(false));
        EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_OpenDevice("C:", &device));
        return device;
    }
};

// Fetches one of the three names of a device: which is 0 for the drive letter, 1 for the address
// and 2 for the description. The other two outputs stay null, so each call also shows that a
// caller may leave out what it does not want. The length must not exceed the 64 bytes of the
// buffer.
std::string deviceString(int index, int which, int length = 64)
{
    char buffer[64] = {};
    char *out[3] = {nullptr, nullptr, nullptr};
    out[which] = buffer;
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_GetDeviceName(index, out[0], length, out[1], length, out[2], length));
    return buffer;
}

} // namespace

TEST_F(CddaLayer, NoDrivesAndNoDriver)
{
    // Starts at -1 so that the 0 expected below proves that the failing call wrote the count.
    int count = -1;
    EXPECT_EQ(KWAV_ERR_CDDA_NO_DRIVES, KWAV_OS_CDDA_Init(false));
    EXPECT_FALSE(KWAV_OS_CDDA_IsInitialised());
    EXPECT_EQ(KWAV_ERR_CDDA_NO_DRIVES, KWAV_OS_CDDA_GetNumDevices(&count));
    EXPECT_EQ(0, count);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_GetNumDevices(nullptr));

    /* A drive that does not open is no drive. */
    transport.drives.push_back(audioDrive({0}, 1000));
    transport.drive(0).present = false;
    // Init can be tried again after a failure without a Shutdown in between.
    EXPECT_EQ(KWAV_ERR_CDDA_NO_DRIVES, KWAV_OS_CDDA_Init(false));

    /* There is no ASPI driver library to force, with or without drives. */
    transport.drive(0).present = true;
    // The drive opens again at this point, so the error comes from the forced driver and not from
    // a lack of drives.
    EXPECT_EQ(KWAV_ERR_CDDA_DRIVER_MISSING, KWAV_OS_CDDA_Init(true));
    EXPECT_FALSE(KWAV_OS_CDDA_IsInitialised());
    // The low byte holds the adapter count, which is 0 while the layer is down; compare 0x103 with
    // three adapters in the discovery test.
    EXPECT_EQ(0xE800u, KWAV_CDDA_GetSupportInfo());
}

TEST_F(CddaLayer, RealMachineWithoutDrivesReportsNone)
{
    /* The SG_IO transport on a machine without /dev/sr* finds nothing. */
    KWAV_OS_CDDA_SetTransport(nullptr);
    // The outcome depends on the machine, so the test asks the system transport first and skips
    // itself where real drives would make the expectation wrong.
    if (KWAV::Cdda_GetSystemTransport()->findDrives() != 0)
        GTEST_SKIP() << "this machine has CD drives";
    EXPECT_EQ(KWAV_ERR_CDDA_NO_DRIVES, KWAV_OS_CDDA_Init(false));
}

TEST_F(CddaLayer, DrivesGetLettersAddressesAndDescriptions)
{
    transport.drives.push_back(audioDrive({0}, 1000, "VENDOR", "FIRST DRIVE", "1.0"));
    transport.drives.push_back(audioDrive({0}, 1000, "OTHER", "SECOND", "2.5"));
    transport.drives.push_back(audioDrive({0}, 1000));
    transport.drive(0).port = 1;
    transport.drive(0).target = 3;
    transport.drive(1).hasAddress = false;     /* gets a made-up address */
    transport.drive(1).refusesWrite = true;    /* opens read-only */
    transport.drive(2).present = false;        /* skipped */

    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_Init(false));
    int count = 0;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_GetNumDevices(&count));
    // Three drives are scripted but the third does not open, so two devices remain, numbered 0 and
    // 1.
    ASSERT_EQ(2, count);
    EXPECT_EQ("C:", deviceString(0, 0));
    // The address is four two-digit hexadecimal fields; port 1 lands in the first and target 3 in
    // the third.
    EXPECT_EQ("01:00:03:00", deviceString(0, 1));
    // The fields keep the fixed widths of the inquiry data: 8 characters of vendor, 16 of product
    // and 4 of revision, padded with spaces and joined by one space each. That makes 8 + 1 + 16 +
    // 1 + 4 = 30 characters, including the trailing space.
    EXPECT_EQ("VENDOR   FIRST DRIVE      1.0 ", deviceString(0, 2));
    EXPECT_EQ("D:", deviceString(1, 0));
    // The fields are hexadecimal, so 0a is port 10, the one counted among the adapters further
    // down.
    EXPECT_EQ("0a:00:0a:00", deviceString(1, 1));
    EXPECT_EQ("OTHER    SECOND           2.5 ", deviceString(1, 2));
    EXPECT_EQ("VEN", deviceString(0, 2, 4));    /* cut to length - 1 */
    // Index 2 is one past the last device. The index is checked even when no output is wanted.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_GetDeviceName(2, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_GetDeviceName(-1, nullptr, 0, nullptr, 0, nullptr, 0));

    /* Ports 1 and 10 and the port 0 that always counts: three adapters. */
    EXPECT_EQ(0x103u, KWAV_CDDA_GetSupportInfo());
    KWAV_ASPI_REQUEST request = {};
    request.command = KWAV_ASPI_CMD_HA_INQUIRY;
    request.hostAdapter = 1;
    EXPECT_EQ(KWAV_ASPI_COMPLETED, KWAV_CDDA_SendAspiCommand(&request, nullptr));
    // The identification fields are 16 bytes padded with spaces, so they are compared as raw
    // memory over the full width and not as terminated strings.
    EXPECT_EQ(0, memcmp(request.managerId, "KWAVASPI v1.0   ", 16));
    EXPECT_EQ(0, memcmp(request.adapterId, "SCSI Adapter 1  ", 16));
    EXPECT_EQ(8, request.unique[3]);
    EXPECT_EQ(3, request.adapterCount);
    // With three adapters the valid numbers are 0 to 2, which makes 3 the first one refused.
    request.hostAdapter = 3;
    EXPECT_EQ(KWAV_ASPI_INVALID_HA, KWAV_CDDA_SendAspiCommand(&request, nullptr));
    // An unknown command gets the general error, not the invalid-adapter status, even though the
    // adapter number is still out of range.
    request.command = 9;
    EXPECT_EQ(KWAV_ASPI_ERROR, KWAV_CDDA_SendAspiCommand(&request, nullptr));
    EXPECT_EQ(KWAV_ASPI_ERROR, KWAV_CDDA_SendAspiCommand(nullptr, nullptr));

    /* Start-up leaves no drive handle open. */
    EXPECT_EQ(0, transport.drive(0).openHandles);
    EXPECT_EQ(0, transport.drive(1).openHandles);
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_Init(false));   /* already up */
}

TEST_F(CddaLayer, InquiryIsAnsweredFromTheStoredData)
{
    transport.drives.push_back(audioDrive({0}, 1000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    // Start-up has already made its own inquiries, so only a change from this count would show
    // that the command reached the drive.
    int asked = transport.drive(0).inquiries;
    uint8_t data[36] = {};
    // A standard INQUIRY: opcode 0x12, with the allocation length of 36 bytes in byte 4.
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    EXPECT_EQ(KWAV_ASPI_COMPLETED, KWAV_CDDA_IssueScsiCmd(device, KWAV_ASPI_FLAG_DATA_IN, cdb, 6, data, 36));
    EXPECT_EQ(asked, transport.drive(0).inquiries);
    EXPECT_EQ(0, memcmp(data, transport.drive(0).inquiry, 36));
    // A null device is reported as an aborted command, since this function answers with an ASPI
    // status and not with a KWAV_RESULT.
    EXPECT_EQ(KWAV_ASPI_ABORTED, KWAV_CDDA_IssueScsiCmd(nullptr, 0, cdb, 6, data, 36));
}

TEST_F(CddaLayer, OpenByLetterAddressOrDescription)
{
    transport.drives.push_back(audioDrive({0}, 1000, "VENDOR", "FIRST DRIVE", "1.0"));
    transport.drives.push_back(audioDrive({0}, 1000));
    // Gives the second drive an address of its own, 00:00:01:00, so that opening by address can
    // tell the two apart.
    transport.drive(1).target = 1;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_Init(false));

    KWAV_CDDA_DEVICE *c = nullptr, *d = nullptr, *again = nullptr;
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_OpenDevice("c:", &c));
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_OpenDevice("00:00:01:00", &d));
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_OpenDevice("VENDOR   FIRST DRIVE      1.0 ", &again));
    ASSERT_NE(nullptr, c);
    // Opening by letter and by description leads to the same record, whose open count goes to 2;
    // there is one record per drive, not one per open.
    EXPECT_EQ(c, again);
    EXPECT_NE(c, d);
    EXPECT_EQ(2u, c->openCount);
    EXPECT_STREQ("D:", d->driveName);

    /* Names that match nothing, "A:" included (no device has that letter). */
    KWAV_CDDA_DEVICE *none = c;
    // The lower-case description shows that descriptions are matched with case, while the letter
    // "c:" above was accepted in lower case.
    for (const char *name : {"E:", "A:", "00:00:05:00", "vendor   first drive      1.0 ", ""}) {
        EXPECT_EQ(KWAV_ERR_NOT_FOUND, KWAV_OS_CDDA_OpenDevice(name, &none)) << name;
        EXPECT_EQ(nullptr, none);
    }
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_OpenDevice("C:", nullptr));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_OpenDevice(nullptr, &none));
    // The lookup by letter has its own error code for a letter without a device, different from
    // the KWAV_ERR_NOT_FOUND that opening "A:" gives.
    EXPECT_EQ(KWAV_ERR_CDDA_DRIVE_UNMATCHED, KWAV_OS_CDDA_FindDeviceByLetter('A', &none));
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_FindDeviceByLetter('d', &none));
    EXPECT_EQ(d, none);

    /* A command opens the drive's handle; close gives it back. */
    EXPECT_TRUE(KWAV_OS_CDDA_TestUnitReady(c));
    // The device was opened twice by name, yet the drive has one handle, and it was opened by the
    // command rather than by OpenDevice.
    EXPECT_EQ(1, transport.drive(0).openHandles);
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_CloseDevice(c));
    // The handle is closed although the count only drops from 2 to 1. A remaining user loses
    // nothing, because the next command opens a handle again.
    EXPECT_EQ(0, transport.drive(0).openHandles);
    EXPECT_EQ(1u, c->openCount);
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_CloseDevice(c));
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_CloseDevice(c));   /* never below 0 */
    // The record can still be read at a count of 0: it belongs to the layer and lives until
    // Shutdown, not until the last close.
    EXPECT_EQ(0u, c->openCount);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_CloseDevice(nullptr));
}

// Needs no fixture, since checking the form of a name involves neither a transport nor a started
// layer.
TEST(CddaNames, DriveLettersAndAddresses)
{
    struct Case { const char *name; bool letter; bool device; };
    // Every name that is a drive letter is also a device name, while an address is a device name
    // only. An extra digit in the first field is accepted (100:02:03:04), a missing one is not
    // (1:02:03:04), and neither is a fourth colon at the end.
    const Case cases[] = {
        {"C:", true, true},          {"z:", true, true},        {"C", false, false},
        {"C:\\", false, false},      {"1:", false, false},      {"", false, false},
        {":", false, false},         {"01:02:03:04", false, true}, {"0a:ff:10:00", false, true},
        {"100:02:03:04", false, true}, {"01:02:03", false, false}, {"1:02:03:04", false, false},
        {"01:02:03:0g", false, false}, {"01:02:03:04:", false, false}, {"01-02-03-04", false, false},
    };
    for (const Case &c : cases) {
        /* exact-size copies, so that a test reading past the name is caught */
        std::unique_ptr<char[]> narrow(new char[strlen(c.name) + 1]);
        memcpy(narrow.get(), c.name, strlen(c.name) + 1);
        EXPECT_EQ(c.letter, KWAV_OS_CDDA_IsDriveLetter(narrow.get())) << c.name;
        EXPECT_EQ(c.device, KWAV_OS_CDDA_IsDevice(narrow.get())) << c.name;
        size_t n = strlen(c.name);
        std::unique_ptr<char16_t[]> wide(new char16_t[n + 1]);
        // The loop runs to n inclusive so that the terminator is copied too. The cast to uint8_t
        // keeps a negative char from being sign-extended into a different 16-bit character.
        for (size_t i = 0; i <= n; i++)
            wide[i] = char16_t(uint8_t(c.name[i]));
        // The flag tells the function that the pointer leads to 16-bit characters; the answers
        // must be the same as for the narrow form.
        EXPECT_EQ(c.letter, KWAV_OS_CDDA_IsDriveLetter(wide.get(), true)) << c.name;
        EXPECT_EQ(c.device, KWAV_OS_CDDA_IsDevice(wide.get(), true)) << c.name;
    }
    EXPECT_FALSE(KWAV_OS_CDDA_IsDriveLetter(nullptr));
    EXPECT_FALSE(KWAV_OS_CDDA_IsDevice(nullptr));
}

TEST_F(CddaLayer, TestUnitReadyAndTheMediaChangeRetry)
{
    transport.drives.push_back(audioDrive({0}, 1000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    // The reference stays valid because no drive is added to the vector after this point.
    ScriptedDrive &drive = transport.drive(0);
    EXPECT_TRUE(KWAV_OS_CDDA_TestUnitReady(device));

    /* No disc: CHECK CONDITION, sense NOT READY / medium not present. */
    drive.ready = false;
    EXPECT_FALSE(KWAV_OS_CDDA_TestUnitReady(device));
    EXPECT_EQ(0x02, device->senseKey);
    EXPECT_EQ(0x3A, device->senseCode);
    drive.ready = true;

    /* The medium changed: the drive is looked at again (a new inquiry) and
     * the command repeated once. */
    struct Case { int unitAttentions, mediaChanged, badHandle; bool ready; };
    // One such answer is used up by the first try, so the repeat succeeds. Two defeat the repeat
    // as well. The last case mixes two kinds, 1 unit attention and 1 media change, and still
    // fails, because all kinds share a single retry.
    const Case cases[] = {{1, 0, 0, true}, {2, 0, 0, false}, {0, 1, 0, true}, {0, 2, 0, false},
                          {0, 0, 1, true}, {1, 1, 0, false}};
    for (const Case &c : cases) {
        drive.unitAttentions = c.unitAttentions;
        drive.mediaChangedResults = c.mediaChanged;
        drive.badHandleResults = c.badHandle;
        int inquiries = drive.inquiries;
        EXPECT_EQ(c.ready, KWAV_OS_CDDA_TestUnitReady(device))
            << c.unitAttentions << " " << c.mediaChanged << " " << c.badHandle;
        // One new inquiry is made per call, also in the cases where the repeated command fails.
        EXPECT_EQ(inquiries + 1, drive.inquiries);
        // Clears anything a case left unused, so that the next call shows the device working again
        // and the following case starts from a known state.
        drive.unitAttentions = drive.mediaChangedResults = drive.badHandleResults = 0;
        EXPECT_TRUE(KWAV_OS_CDDA_TestUnitReady(device));
    }
    /* A stale handle is not closed again; every other one was. */
    KWAV_OS_CDDA_CloseDevice(device);
    // The difference of 1 comes from the single case with a bad handle. The handle must be closed
    // before this comparison, or the one still open would be counted as well.
    EXPECT_EQ(drive.opens - 1, drive.closes);

    /* A command that times out is reported as aborted. */
    drive.timeouts = 1;
    // All zeros is TEST UNIT READY, which moves no data, hence the null buffer and zero length.
    const uint8_t cdb[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(KWAV_ASPI_ABORTED, KWAV_CDDA_IssueScsiCmd(device, KWAV_ASPI_FLAG_DATA_IN, cdb, 6, nullptr, 0));
}

TEST_F(CddaLayer, GarbageSenseIsKeptToItsFields)
{
    transport.drives.push_back(audioDrive({0}, 1000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    ScriptedDrive &drive = transport.drive(0);
    drive.garbageSense.assign(64, 0xFF);      /* longer than the sense area, every bit set */
    drive.ready = false;
    EXPECT_FALSE(KWAV_OS_CDDA_TestUnitReady(device));
    // The sense key is the low four bits of its byte, so 0xFF becomes 0x0F; the code and qualifier
    // are whole bytes and keep 0xFF.
    EXPECT_EQ(0x0F, device->senseKey);
    EXPECT_EQ(0xFF, device->senseCode);
    EXPECT_EQ(0xFF, device->senseQualifier);

    /* Sense that always claims a changed medium is retried only once. */
    drive.garbageSense.assign(14, 0);
    drive.garbageSense[2] = 0x06;
    drive.garbageSense[12] = 0x28;
    size_t before = drive.commands.size();
    EXPECT_FALSE(KWAV_OS_CDDA_TestUnitReady(device));
    EXPECT_EQ(before + 3, drive.commands.size());   /* two tries and one new inquiry */
}

/* ---- Table of contents ---------------------------------------------------------- */

TEST_F(CddaLayer, FullTableOfAnAudioDisc)
{
    // The list gives the track starts and the second argument the lead-out, in frames counted from
    // the start of the program area. The disc addresses are 150 frames higher.
    transport.drives.push_back(audioDrive({0, 1000, 25000}, 40000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadTocRaw(device, &device->toc));
    const KWAV_CDDA_TOC &t = device->toc;
    // Three tracks plus the lead-out, which takes an entry of its own at the end.
    ASSERT_EQ(4u, t.count);
    EXPECT_EQ(0u, t.start[0]);
    EXPECT_EQ(1000u, t.start[1]);
    EXPECT_EQ(25000u, t.start[2]);
    EXPECT_EQ(1000u, t.length[0]);
    EXPECT_EQ(24000u, t.length[1]);
    // A length is the distance to the next start; for the last track that is the lead-out, 40000 -
    // 25000. The 150 frames must be taken from both ends or from neither, or this length would be
    // off by 150.
    EXPECT_EQ(15000u, t.length[2]);
    EXPECT_EQ(3, t.trackNumber[2]);
    EXPECT_EQ(KWAV_CDDA_LEADOUT, t.trackNumber[3]);
    EXPECT_EQ(40150u, t.start[3]);   /* the lead-out keeps its frame address */

    /* The tag record: absolute minutes, seconds and frames. */
    const KWAV_CDDA_TOCTAG &tag = device->tocTag;
    ASSERT_EQ(4u, tag.count);
    EXPECT_EQ(0u, tag.minutes[0]);
    // Track 1 starts at frame 150 in absolute terms, which is 2 seconds at 75 frames per second.
    // One minute is 60 * 75 = 4500 frames, the divisor used below.
    EXPECT_EQ(2u, tag.seconds[0]);
    EXPECT_EQ(0u, tag.frames[0]);
    EXPECT_EQ(1150u / 4500, tag.minutes[1]);
    EXPECT_EQ(15u, tag.seconds[1]);          /* 1150 = 15 s 25 frames */
    EXPECT_EQ(25u, tag.frames[1]);
    EXPECT_EQ(40150u / 4500, tag.minutes[3]);

    /* Into a table of its own: the tag record is not touched. */
    KWAV_CDDA_TOC scratch;
    // The tag record is written only when the table passed in is the device's own, so a copy taken
    // here must still match after reading into scratch.
    KWAV_CDDA_TOCTAG before = device->tocTag;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadTocRaw(device, &scratch));
    EXPECT_EQ(4u, scratch.count);
    EXPECT_EQ(0, memcmp(&before, &device->tocTag, sizeof(before)));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_ReadTocRaw(nullptr, &scratch));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_ReadTocRaw(device, nullptr));
}

TEST_F(CddaLayer, MixedModeAndSeveralSessions)
{
    /* Mixed mode: track 1 is data. The table lists the audio tracks only,
     * the tag record every track and the lead-out. */
    ScriptedDrive mixed = audioDrive({}, 0);
    // Each entry gives the start, whether the track is data, and its session.
    std::vector<TrackSpec> mixedTracks = {{0, true, 1}, {5000, false, 1}, {9000, false, 1}};
    // The full table takes one lead-out per session, the formatted one just the final lead-out of
    // the disc. That is why the two forms can disagree on where the last audio track of the
    // enhanced disc ends.
    mixed.fullToc = rawToc(mixedTracks, {20000});
    mixed.shortToc = formattedToc(mixedTracks, 20000);
    /* Enhanced disc: two audio tracks, then a data session. */
    ScriptedDrive enhanced = audioDrive({}, 0);
    std::vector<TrackSpec> enhancedTracks = {{0, false, 1}, {3000, false, 1}, {20000, true, 2}};
    enhanced.fullToc = rawToc(enhancedTracks, {8600, 30000});
    enhanced.shortToc = formattedToc(enhancedTracks, 30000);
    // Keeps the two drives at different addresses.
    enhanced.target = 1;
    transport.drives = {mixed, enhanced};
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_Init(false));
    KWAV_CDDA_DEVICE *c = nullptr, *d = nullptr;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_OpenDevice("C:", &c));
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_OpenDevice("D:", &d));

    // Both readers must give the same tables for the same disc, apart from the one length chosen
    // by form below.
    for (int form = 0; form < 2; form++) {
        SCOPED_TRACE(form ? "formatted" : "full");
        auto read = [form](KWAV_CDDA_DEVICE *dev) {
            return form ? KWAV_OS_CDDA_ReadToc(dev, &dev->toc) : KWAV_OS_CDDA_ReadTocRaw(dev, &dev->toc);
        };
        ASSERT_EQ(KWAV_OK, read(c));
        ASSERT_EQ(3u, c->toc.count);
        // The data track is left out of the table but the audio tracks keep their numbers, so an
        // index is not a track number minus one: entry 0 is track 2.
        EXPECT_EQ(2, c->toc.trackNumber[0]);
        EXPECT_EQ(5000u, c->toc.start[0]);
        EXPECT_EQ(4000u, c->toc.length[0]);
        EXPECT_EQ(11000u, c->toc.length[1]);
        EXPECT_EQ(KWAV_CDDA_LEADOUT, c->toc.trackNumber[2]);
        EXPECT_EQ(4u, c->tocTag.count);
        // The first entry here is the data track at frame 0, or 2 seconds in absolute time, which
        // confirms that data tracks are in the tag record.
        EXPECT_EQ(2u, c->tocTag.seconds[0]);

        ASSERT_EQ(KWAV_OK, read(d));
        ASSERT_EQ(3u, d->toc.count);
        EXPECT_EQ(3000u, d->toc.length[0]);
        /* The last audio track ends at its session's lead-out (full table)
         * or before the gap between the sessions (formatted table). */
        EXPECT_EQ(form ? 20000u - 3000u - 11250u : 5600u, d->toc.length[1]);
        EXPECT_EQ(KWAV_CDDA_LEADOUT, d->toc.trackNumber[2]);
        EXPECT_EQ(4u, d->tocTag.count);
    }
}

TEST_F(CddaLayer, FormattedTable)
{
    transport.drives.push_back(audioDrive({0, 1000, 25000}, 40000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadToc(device, &device->toc));
    ASSERT_EQ(4u, device->toc.count);
    EXPECT_EQ(24000u, device->toc.length[1]);
    EXPECT_EQ(15000u, device->toc.length[2]);
    // The device's own table has its lead-out without the 150 frames here, unlike the same entry
    // read by ReadTocRaw. Code that uses the lead-out's start must know which reader filled the
    // table.
    EXPECT_EQ(40000u, device->toc.start[3]);
    EXPECT_EQ(4u, device->tocTag.count);
    EXPECT_EQ(2u, device->tocTag.seconds[0]);

    KWAV_CDDA_TOC scratch;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadToc(device, &scratch));
    EXPECT_EQ(40150u, scratch.start[3]);    /* another table's lead-out gets the 150 frames */

    /* A data track closer than the gap between sessions: its audio track
     * keeps the whole span instead of wrapping below zero. */
    transport.drive(0).shortToc = formattedToc({{0, false, 1}, {5000, true, 2}}, 9000);
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadToc(device, &device->toc));
    ASSERT_EQ(2u, device->toc.count);
    EXPECT_EQ(5000u, device->toc.length[0]);

    /* No descriptors at all. */
    transport.drive(0).shortToc = withHeader({});
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadToc(device, &device->toc));
    EXPECT_EQ(0u, device->toc.count);
}

TEST_F(CddaLayer, FailedTableCommandsAndWrongSizes)
{
    transport.drives.push_back(audioDrive({0, 1000}, 4000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    // Created after the device is opened, so that it sees the messages of the table reads and not
    // those of start-up.
    OutputCapture log(KWAV_LOG_DETAIL);

    transport.drive(0).ready = false;
    // A command that fails is reported as not ready, while an answer of the wrong size, tested
    // below, is a read failure.
    EXPECT_EQ(KWAV_ERR_CDDA_NOT_READY, KWAV_OS_CDDA_ReadTocRaw(device, &device->toc));
    EXPECT_NE(std::string::npos, log.text().find("SCSI cmd failed\n"));
    EXPECT_EQ(KWAV_ERR_CDDA_NOT_READY, KWAV_OS_CDDA_ReadToc(device, &device->toc));
    transport.drive(0).ready = true;

    /* Lengths below four descriptors or not whole descriptors. */
    std::vector<uint8_t> four;
    for (int i = 0; i < 4; i++) {
        // Four descriptors with the points 0xA0 to 0xA3, which name no track; the size check
        // accepts them as they are.
        std::vector<uint8_t> d = rawDescriptor(1, 0x10, uint8_t(0xA0 + i), 4500);
        four.insert(four.end(), d.begin(), d.end());
    }
    // The field bytes is the descriptor data actually supplied, and extra is added to the length
    // field to make it disagree with that data.
    struct Case { size_t bytes; int extra; KWAV_RESULT result; };
    const Case cases[] = {{33, 0, KWAV_ERR_CDDA_READ_FAILED}, {44, 1, KWAV_ERR_CDDA_READ_FAILED},
                          {44, -1, KWAV_ERR_CDDA_READ_FAILED}, {0, -2, KWAV_ERR_CDDA_READ_FAILED},
                          {44, 0, KWAV_OK}};
    for (const Case &c : cases) {
        std::vector<uint8_t> toc = withHeader(std::vector<uint8_t>(four.begin(), four.begin() + c.bytes));
        // The length field counts what follows it: the two session bytes and the descriptors. So
        // 44 bytes give 46 when correct, 47 or 45 when off by one, and {0, -2} gives a length of
        // 0, which is even less than the two session bytes.
        uint32_t length = uint32_t(c.bytes + 2 + c.extra);
        toc[0] = uint8_t(length >> 8);
        toc[1] = uint8_t(length);
        transport.drive(0).fullToc = toc;
        // Without this a message from an earlier case would satisfy the check below.
        log.clear();
        EXPECT_EQ(c.result, KWAV_OS_CDDA_ReadTocRaw(device, &device->toc)) << c.bytes << " " << c.extra;
        EXPECT_EQ(c.result != KWAV_OK, log.text().find("Wrong amount of data returned\n") != std::string::npos);
    }
}

TEST_F(CddaLayer, InconsistentEntriesAreLoggedAndSkipped)
{
    transport.drives.push_back(audioDrive({0}, 4000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    OutputCapture log(KWAV_LOG_DETAIL);

    std::vector<uint8_t> all;
    auto add = [&all](const std::vector<uint8_t> &d) { all.insert(all.end(), d.begin(), d.end()); };
    // Points 0xA0 and 0xA1 carry the first and last track number in the minutes field. A minute is
    // 4500 frames, so 1 * 4500 stands for track 1 and 4 * 4500 for track 4; 0xA2 is the lead-out.
    add(rawDescriptor(1, 0x10, 0xA0, 1 * 4500));
    add(rawDescriptor(1, 0x10, 0xA1, 4 * 4500));
    add(rawDescriptor(1, 0x10, 0xA2, 50150));
    add(rawDescriptor(1, 0x10, 1, 150));
    add(rawDescriptor(1, 0x10, 2, 20150));
    add(rawDescriptor(1, 0x10, 3, 10150));     /* starts before track 2: skipped */
    add(rawDescriptor(1, 0x10, 7, 30150));     /* outside tracks 1..4: skipped */
    add(rawDescriptor(2, 0x10, 4, 40150));     /* wrong session: logged, kept */
    std::vector<uint8_t> tno = rawDescriptor(1, 0x30, 0xB1, 0);
    tno[2] = 9;                                /* TNO not 0, wrong ADR: logged */
    add(tno);
    transport.drive(0).fullToc = withHeader(all);

    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadTocRaw(device, &device->toc));
    const KWAV_CDDA_TOC &t = device->toc;
    ASSERT_EQ(4u, t.count);
    EXPECT_EQ(1, t.trackNumber[0]);
    EXPECT_EQ(2, t.trackNumber[1]);
    EXPECT_EQ(4, t.trackNumber[2]);
    EXPECT_EQ(40000u, t.start[2]);
    // The raw starts are 150, 20150, 40150 and 50150. The lengths 20000, 20000 and 10000 are their
    // differences, so the skipped track 3 does not cut track 2 short.
    EXPECT_EQ(20000u, t.length[0]);
    EXPECT_EQ(20000u, t.length[1]);
    EXPECT_EQ(10000u, t.length[2]);
    const std::string &text = log.text();
    // Entries are numbered from 0 and include the three points before the tracks, so track 3 is
    // entry 5. Its start is compared with that of the last track kept, in absolute frames.
    EXPECT_NE(std::string::npos, text.find("entry 5  track start = 10150 < last_start (20150) or > leadout_start (50150)\n"));
    EXPECT_NE(std::string::npos, text.find("entry 6  track number 7 should be between 1 and 4\n"));
    EXPECT_NE(std::string::npos, text.find("entry 7  session = 2  should = 1\n"));
    EXPECT_NE(std::string::npos, text.find("entry 8  toc_entry->tno = 9\n"));
    EXPECT_NE(std::string::npos, text.find("KWAV_OS_CDDA_ReadTocRaw"));
}

TEST_F(CddaLayer, HostileTablesStayInsideTheirArrays)
{
    transport.drives.push_back(audioDrive({0}, 4000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);

    /* 185 track descriptors with rising starts, a length field claiming far
     * more than the 2048 bytes asked for, and a first..last range of 1..255. */
    std::vector<uint8_t> all;
    auto add = [&all](const std::vector<uint8_t> &d) { all.insert(all.end(), d.begin(), d.end()); };
    add(rawDescriptor(1, 0x10, 0xA0, 1 * 4500));
    add(rawDescriptor(1, 0x10, 0xA1, 255 * 4500));
    add(rawDescriptor(1, 0x10, 0xA2, 99 * 4500));
    // Fills the 2044 bytes after the header: with the three points above it makes 185 descriptors,
    // 2035 bytes. The starts rise and stay below the lead-out and the numbers stay within 1 to 99,
    // so no entry is dropped for its values and only the array bounds can stop the walk.
    for (int i = 0; all.size() + 11 <= 2044; i++)
        add(rawDescriptor(1, 0x10, uint8_t(1 + i % 99), 150 + uint32_t(i) * 100));
    std::vector<uint8_t> toc = withHeader(all);
    toc[0] = 0xFF;                             /* claims 65533 bytes (65535 - 2 = 11 * 5957 + 6) */
    toc[1] = 0xFF;
    transport.drive(0).fullToc = toc;
    EXPECT_EQ(KWAV_ERR_CDDA_READ_FAILED, KWAV_OS_CDDA_ReadTocRaw(device, &device->toc));

    // Claims 55000 bytes of descriptors, which passes the size check that stopped 65533. Now the
    // walk itself has to end at the data asked for and at the table's capacity.
    uint32_t claimed = 11 * 5000 + 2;          /* a whole number of descriptors */
    toc[0] = uint8_t(claimed >> 8);
    toc[1] = uint8_t(claimed);
    transport.drive(0).fullToc = toc;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadTocRaw(device, &device->toc));
    EXPECT_EQ(100u, device->toc.count);        /* 99 tracks and the lead-out */
    EXPECT_EQ(KWAV_CDDA_LEADOUT, device->toc.trackNumber[99]);
    EXPECT_EQ(100u, device->tocTag.count);

    /* The formatted table: 255 descriptors of rising starts. */
    std::vector<uint8_t> entries;
    // 255 descriptors of 8 bytes and the header come to 2044 bytes. The highest start is 2540, so
    // two address bytes are enough. Track numbers repeat after 99.
    for (int i = 0; i < 255; i++) {
        uint32_t start = uint32_t(i) * 10;
        uint8_t d[8] = {0, 0x10, uint8_t(1 + i % 99), 0, 0, 0, uint8_t(start >> 8), uint8_t(start)};
        entries.insert(entries.end(), d, d + 8);
    }
    std::vector<uint8_t> shortToc = withHeader(entries);
    shortToc[0] = shortToc[1] = 0xFF;
    transport.drive(0).shortToc = shortToc;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadToc(device, &device->toc));
    // No descriptor here is a lead-out, so the table holds 99 tracks and nothing after them.
    EXPECT_EQ(99u, device->toc.count);
    EXPECT_LE(device->tocTag.count, 100u);

    /* Descending starts in the formatted table are skipped, so no length
     * wraps around. */
    std::vector<TrackSpec> tracks = {{0, false, 1}, {9000, false, 1}, {5000, false, 1}};
    transport.drive(0).shortToc = formattedToc(tracks, 20000);
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadToc(device, &device->toc));
    ASSERT_EQ(3u, device->toc.count);
    EXPECT_EQ(9000u, device->toc.length[0]);
    // The third track is dropped, so track 2 runs on to the lead-out: 20000 - 9000. The count of 3
    // is two tracks and the lead-out.
    EXPECT_EQ(11000u, device->toc.length[1]);
}

/* ---- Sectors and speed ----------------------------------------------------------- */

TEST_F(CddaLayer, SectorReads)
{
    transport.drives.push_back(audioDrive({0}, 4000));
    // A unit number other than 0 makes its place in the command visible: it goes in the top three
    // bits of byte 1, and 1 << 5 is the 0x20 expected below.
    transport.drive(0).lun = 1;
    transport.drive(0).sectors = 0x20000;
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    // The filler makes any byte that the read leaves untouched show up in the comparison.
    std::vector<uint8_t> buffer(3 * KWAV_CDDA_SECTOR_BYTES, 0xEE);
    // The three low bytes of the sector number all differ, so a wrong byte order would be noticed.
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_ReadSectors(device, buffer.data(), 0x012345, 3));
    EXPECT_EQ(referenceBytes(0x012345, 3), buffer);
    const std::vector<uint8_t> &cdb = transport.drive(0).commands.back();
    // READ CD has the sector number in bytes 2 to 5 and the sector count in bytes 6 to 8, both
    // with the high byte first.
    const std::vector<uint8_t> expected = {0xBE, 0x20, 0, 0x01, 0x23, 0x45, 0, 0, 3, 0xF8, 0, 0};
    EXPECT_EQ(expected, cdb);

    /* A failed read answers 9 and leaves zeros. */
    transport.drive(0).readFailures = 1;
    EXPECT_EQ(KWAV_ERR_CDDA_READ_FAILED, KWAV_OS_CDDA_ReadSectors(device, buffer.data(), 0, 3));
    EXPECT_EQ(std::vector<uint8_t>(buffer.size(), 0), buffer);
    // Sector 0x1FFFF is the last one, so a read of two runs one past the end of the disc.
    EXPECT_EQ(KWAV_ERR_CDDA_READ_FAILED, KWAV_OS_CDDA_ReadSectors(device, buffer.data(), 0x1FFFF, 2));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_ReadSectors(nullptr, buffer.data(), 0, 1));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_ReadSectors(device, nullptr, 0, 1));
    // The command has three bytes for the count, so 0xFFFFFF is the most it can carry; 0x1000000
    // would be cut to 0.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_ReadSectors(device, buffer.data(), 0, 0x1000000));
}

TEST_F(CddaLayer, Speed)
{
    transport.drives.push_back(audioDrive({0}, 4000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    ScriptedDrive &drive = transport.drive(0);
    struct Case { int speed; KWAV_RESULT result; uint32_t kbps; };
    // Single speed is 176.4 kB/s, rounded down after multiplying: 4 gives 705 (0x02C1) and not 4 *
    // 176 = 704. Speed -1 gives the rate of speed 32, 5644. A speed of 1000 would need 176400 and
    // is held to 0xFFFF, the most that two bytes can carry.
    const Case cases[] = {{4, KWAV_OK, 0x02C1}, {-1, KWAV_OK, 5644}, {1, KWAV_OK, 176},
                          {1000, KWAV_OK, 0xFFFF}, {0, KWAV_ERR_BAD_ARGUMENT, 0}, {-2, KWAV_ERR_BAD_ARGUMENT, 0}};
    for (const Case &c : cases) {
        // Reset so that the 0 expected for a refused speed proves that no command was sent.
        drive.lastSpeedKbps = 0;
        EXPECT_EQ(c.result, KWAV_OS_CDDA_SetSpeed(device, c.speed)) << c.speed;
        EXPECT_EQ(c.kbps, drive.lastSpeedKbps) << c.speed;
    }
    // The refused speeds send nothing, so this is still the command for speed 1000. Bytes 4 and 5
    // are the write speed, set to the maximum.
    const std::vector<uint8_t> &cdb = drive.commands.back();
    EXPECT_EQ(0xBB, cdb[0]);
    EXPECT_EQ(0xFF, cdb[4]);
    EXPECT_EQ(0xFF, cdb[5]);
    drive.speedFails = true;
    // A drive that rejects the command gives the same error as a speed out of range; a caller
    // cannot tell them apart.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_SetSpeed(device, 4));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_SetSpeed(nullptr, 4));
}

TEST_F(CddaLayer, ShutdownAllowsRemovalOfOpenDevicesAndCanRestart)
{
    transport.drives.push_back(audioDrive({0}, 4000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    EXPECT_TRUE(KWAV_CDDA_PreventMediumRemoval(device, true));
    // The device is still open and its removal still blocked at this point. Shutdown also frees
    // the record, so device must not be used after this line.
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_Shutdown());
    const std::vector<uint8_t> &last = transport.drive(0).commands.back();
    // Opcode 0x1E is PREVENT ALLOW MEDIUM REMOVAL, and 0 in byte 4 allows it. It has to be sent
    // while the handle is still open, or the disc would stay locked in the drive.
    EXPECT_EQ(0x1E, last[0]);
    EXPECT_EQ(0, last[4]);
    EXPECT_EQ(0, transport.drive(0).openHandles);
    EXPECT_FALSE(KWAV_OS_CDDA_IsInitialised());
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_Shutdown());
    // The transport set by the fixture outlives a Shutdown, so a restart finds the same drive
    // again.
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_Init(false));
    int count = 0;
    EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_GetNumDevices(&count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, KWAV_OS_CDDA_SetTransport(&transport));   /* not while up */
}

TEST_F(CddaLayer, OutOfMemoryAtEveryStepOfInit)
{
    transport.drives.push_back(audioDrive({0}, 1000));
    transport.drives.push_back(audioDrive({0}, 1000));
    transport.drive(1).target = 1;
    KWAV::MemPool *pool = KWAV::Memory_GetPool();
    AllocationFailures failures;
    int count = 0;
    // Each round lets Init get one allocation further before memory runs out. The range must be
    // long enough for the last round to succeed completely; if Init comes to need more
    // allocations, the limit of 12 has to grow with it.
    for (int k = 0; k < 12; k++) {
        failures.failAfter(k);
        KWAV_RESULT result = KWAV_OS_CDDA_Init(false);
        // Turns the failures off again before the checks and the Shutdown run.
        failures.failAfter(-1);
        // Different results are right for different k: a drive that cannot get its memory may be
        // left out, which can end in success with fewer drives or in no drives at all.
        EXPECT_TRUE(result == KWAV_OK || result == KWAV_ERR_CDDA_NO_DRIVES || result == KWAV_ERR_OUT_OF_MEMORY)
            << k << " " << result;
        if (result == KWAV_OK) {
            EXPECT_EQ(KWAV_OK, KWAV_OS_CDDA_GetNumDevices(&count));
        }
        // Called after failed starts too; whatever a half-finished Init has allocated must be gone
        // by the pool check.
        KWAV_OS_CDDA_Shutdown();
        EXPECT_EQ(poolBefore, pool->getCurrentPrimary()) << k;
    }
    // Holds the count from the last round that succeeded.
    EXPECT_EQ(2, count);   /* enough allocations let both drives in */
}

/* Random answers to READ TOC: whatever the length fields and descriptors
 * say, the parsers stay inside the 2048 bytes and the 100-entry tables
 * (the sanitizer builds watch), and every table they leave is whole. */
TEST_F(CddaLayer, RandomTablesOfContents)
{
    transport.drives.push_back(audioDrive({0}, 1000));
    KWAV_CDDA_DEVICE *device = openFirst();
    ASSERT_NE(nullptr, device);
    // A fixed seed lets a failing round be repeated.
    uint32_t seed = 99;
    auto next = [&seed]() {
        // A linear congruential generator that relies on unsigned wrap-around. The top byte is
        // returned because the low bits of such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        return uint8_t(seed >> 24);
    };
    for (int round = 0; round < 600; round++) {
        std::vector<uint8_t> toc(2048);
        for (uint8_t &b : toc)
            b = next();
        /* Mostly plausible shapes, so that the walk gets deep. */
        for (size_t at = 4; at + 11 <= toc.size(); at += 11) {
            // Every third round keeps its descriptors entirely random.
            if (round % 3 == 0)
                break;
            toc[at] = uint8_t(1 + next() % 2);
            // Sets the ADR half to 1 or 5 and leaves bit 2 random, the bit that marks a data
            // track.
            toc[at + 1] = uint8_t((next() % 2 ? 0x10 : 0x50) | (next() & 4));
            // Odd rounds get track numbers from 0 to 99, so 0 turns up as an invalid one; even
            // rounds get just the points 0xA0 to 0xA2.
            toc[at + 3] = uint8_t(round % 2 ? next() % 100 : 0xA0 + next() % 3);
            toc[at + 7] = 0;
        }
        // Every fourth round has a random length that mostly fails the size check. The others
        // claim 4 to 193 whole descriptors, which pass it; 193 * 11 = 2123 bytes is more than the
        // 2044 after the header, so some of them reach past the data.
        uint32_t length = round % 4 == 0 ? uint32_t(next()) << 8 | next() : 11 * (4 + next() % 190) + 2;
        toc[0] = uint8_t(length >> 8);
        toc[1] = uint8_t(length);
        transport.drive(0).fullToc = toc;
        // The formatted reader gets the same bytes although it steps in units of 8 and not 11, so
        // its fields fall on unrelated values.
        transport.drive(0).shortToc = toc;
        for (int form = 0; form < 2; form++) {
            KWAV_RESULT r = form ? KWAV_OS_CDDA_ReadToc(device, &device->toc)
                                 : KWAV_OS_CDDA_ReadTocRaw(device, &device->toc);
            ASSERT_TRUE(r == KWAV_OK || r == KWAV_ERR_CDDA_READ_FAILED) << round;
            // The counts are checked after a refused answer as well, since a failure must not
            // leave the tables out of range either.
            ASSERT_LE(device->toc.count, 100u);
            ASSERT_LE(device->tocTag.count, 100u);
        }
    }
}
