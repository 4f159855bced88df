/* CddaFile over the scripted transport: open and its failures, tracks, reads
 * and seeks within a track, read retries, jitter correction against the
 * reference stream, the spin-up wait under an injected clock, and the
 * "CDTOC" tag. */
#include <gtest/gtest.h>

#include <string.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kwav_file_cdda.h"
#include "kwav_memory.h"
#include "kwav_metadata.h"
#include "kwav_os.h"
#include "cdda_scripted_drive.h"

using namespace cddatest;
using KWAV::CddaFile;

namespace
{

const uint32_t S = KWAV_CDDA_SECTOR_BYTES;

/* Tracks of 100, 27, 28, 29 and 300 sectors: the short ones end in a read of
 * 1, 2 or 3 sectors after a whole read of 26. */
const std::vector<uint32_t> STARTS = {0, 100, 127, 155, 184};
const uint32_t LEADOUT = 484;

/* A millisecond clock that only sleeping moves. */
struct FakeClock
{
    unsigned int now = 100000;
    unsigned int slept = 0;
    static unsigned int read(void *self) { return static_cast<FakeClock *>(self)->now; }
    static void sleep(unsigned int ms, void *self)
    {
        static_cast<FakeClock *>(self)->now += ms;
        static_cast<FakeClock *>(self)->slept += ms;
    }
};

class CddaFileTest : public ::testing::Test
{
protected:
    ScriptedTransport transport;
    FakeClock clock;
    CddaFile file;

    void SetUp() override
    {
        transport.drives.push_back(audioDrive(STARTS, LEADOUT));
        ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_SetTransport(&transport));
        KWAV_OS_Time_SetMsClock(&FakeClock::read, &clock);
        KWAV_OS_Time_SetSleep(&FakeClock::sleep, &clock);
    }
    void TearDown() override
    {
        file.close();
        CddaFile::shutDown();
        KWAV_OS_CDDA_SetTransport(nullptr);
        KWAV_OS_Time_SetMsClock(nullptr, nullptr);
        KWAV_OS_Time_SetSleep(nullptr, nullptr);
    }
    ScriptedDrive &drive() { return transport.drive(0); }

    KWAV_RESULT open(bool jitter, unsigned int blockSize = 0, const char *name = "C:")
    {
        KWAV_RESULT result = file.init(false, jitter);
        if (result != KWAV_OK)
            return result;
        file.File::init(nullptr, 0, blockSize);
        return file.open(name, 0, false, nullptr);
    }

    /* Reads in pieces of chunk bytes until the file answers 22. */
    std::vector<uint8_t> readToEnd(unsigned int chunk)
    {
        std::vector<uint8_t> all, piece(chunk);
        for (int guard = 0; guard < 1000000; guard++) {
            unsigned int got = 0;
            KWAV_RESULT result = file.read(piece.data(), 1, chunk, &got);
            all.insert(all.end(), piece.begin(), piece.begin() + got);
            if (result == KWAV_ERR_END_OF_FILE)
                return all;
            EXPECT_EQ(KWAV_OK, result);
            if (result != KWAV_OK)
                return all;
        }
        ADD_FAILURE() << "no end of track";
        return all;
    }

    std::vector<uint8_t> track(uint32_t index)
    {
        uint32_t end = index + 1 < STARTS.size() ? STARTS[index + 1] : LEADOUT;
        return referenceBytes(STARTS[index], end - STARTS[index]);
    }
};

} // namespace

TEST_F(CddaFileTest, OpenFailures)
{
    /* No drive of that name. */
    EXPECT_EQ(KWAV_ERR_NOT_FOUND, open(false, 0, "E:"));

    /* No disc: not ready, and the device's open count is given back. */
    drive().ready = false;
    EXPECT_EQ(KWAV_ERR_CDDA_NOT_READY, open(false));
    KWAV_CDDA_DEVICE *device = nullptr;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_OpenDevice("C:", &device));
    EXPECT_EQ(1u, device->openCount);
    KWAV_OS_CDDA_CloseDevice(device);
    drive().ready = true;

    /* A table of contents that holds only the lead-out. */
    std::vector<uint8_t> empty;
    for (uint8_t point : {0xA0, 0xA1, 0xA2, 0xB1}) {
        std::vector<uint8_t> d = rawDescriptor(1, 0x10, point, point == 0xA2 ? 1000 : 4500);
        empty.insert(empty.end(), d.begin(), d.end());
    }
    drive().fullToc = withHeader(empty);
    drive().shortToc = withHeader({});
    EXPECT_EQ(KWAV_ERR_CDDA_NO_TRACKS, open(false));
    EXPECT_EQ(0u, device->openCount);

    /* Neither table can be read. */
    drive().fullToc.clear();
    drive().shortToc.clear();
    EXPECT_EQ(KWAV_ERR_CDDA_NOT_READY, open(false));
    EXPECT_EQ(0u, device->openCount);
}

TEST_F(CddaFileTest, OutOfMemoryAtOpenClosesTheDevice)
{
    ASSERT_EQ(KWAV_OK, file.init(false, true));
    unsigned int before = KWAV::Memory_GetPool()->getCurrentPrimary();
    AllocationFailures failures;
    for (int k = 0; k < 2; k++) {
        file.File::init(nullptr, 0, 0);
        failures.failAfter(k);
        EXPECT_EQ(KWAV_ERR_OUT_OF_MEMORY, file.open("C:", 0, false, nullptr)) << k;
        failures.failAfter(-1);
        EXPECT_EQ(0u, file.getDevice() ? 1u : 0u);
        EXPECT_EQ(before, KWAV::Memory_GetPool()->getCurrentPrimary());
    }
    KWAV_CDDA_DEVICE *device = nullptr;
    ASSERT_EQ(KWAV_OK, KWAV_OS_CDDA_OpenDevice("C:", &device));
    EXPECT_EQ(1u, device->openCount);
    KWAV_OS_CDDA_CloseDevice(device);
}

TEST_F(CddaFileTest, TracksAndTheirLengths)
{
    /* The full table fails: the formatted one serves. */
    drive().fullToc.clear();
    ASSERT_EQ(KWAV_OK, open(false));
    int tracks = 0;
    ASSERT_EQ(KWAV_OK, file.getNumTracks(&tracks));
    EXPECT_EQ(5, tracks);
    unsigned int size = 0;
    file.getSize(&size);
    EXPECT_EQ(8 * 100 * S, size);   /* the placeholder until a track is opened */

    for (uint32_t t = 0; t < STARTS.size(); t++) {
        unsigned int length = 0;
        ASSERT_EQ(KWAV_OK, file.getTrackLength(t, &length));
        EXPECT_EQ(track(t).size(), length);
    }
    unsigned int length = 0;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getTrackLength(5, &length));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getTrackLength(0, nullptr));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getNumTracks(nullptr));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.openTrack(5));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.openTrack(0xFFFFFFFFu));

    ASSERT_EQ(KWAV_OK, file.openTrack(2));
    file.getSize(&size);
    EXPECT_EQ(28 * S, size);

    file.close();
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getNumTracks(&tracks));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getTrackLength(0, &length));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.openTrack(0));
    unsigned int got = 0;
    uint8_t byte;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.reallyRead(&byte, 1, &got));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.reallySeek(0));
}

TEST_F(CddaFileTest, PlainReadsDeliverEachTrackAndStopAtItsEnd)
{
    struct Case { unsigned int blockSize, chunk; };
    const Case cases[] = {{0, 1000}, {0, 26 * S}, {0, 7}, {4096, 1000}, {2 * S, 5000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "block " << c.blockSize << " chunk " << c.chunk);
        ASSERT_EQ(KWAV_OK, open(false, c.blockSize));
        for (uint32_t t : {1u, 4u, 0u}) {
            ASSERT_EQ(KWAV_OK, file.openTrack(t));
            EXPECT_EQ(track(t), readToEnd(c.chunk)) << "track " << t;
        }
        file.close();
    }

    /* At the device level: a read larger than what is left delivers the
     * rest with 22, and the next delivers nothing. */
    ASSERT_EQ(KWAV_OK, open(false));
    ASSERT_EQ(KWAV_OK, file.openTrack(1));
    std::vector<uint8_t> all(40 * S);
    unsigned int got = 0;
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.reallyRead(all.data(), unsigned(all.size()), &got));
    EXPECT_EQ(27 * S, got);
    all.resize(got);
    EXPECT_EQ(track(1), all);
    EXPECT_EQ(KWAV_ERR_END_OF_FILE, file.reallyRead(all.data(), 10, &got));
    EXPECT_EQ(0u, got);
}

TEST_F(CddaFileTest, SeeksWithinTheTrack)
{
    ASSERT_EQ(KWAV_OK, open(false));
    ASSERT_EQ(KWAV_OK, file.openTrack(4));
    std::vector<uint8_t> reference = track(4);
    unsigned int got = 0;
    std::vector<uint8_t> piece(3000);
    for (unsigned int position : {2351u, 0u, 26u * S + 17u, unsigned(reference.size()) - 5u, 2352u}) {
        ASSERT_EQ(KWAV_OK, file.seek(int(position), 0));
        KWAV_RESULT result = file.read(piece.data(), 1, unsigned(piece.size()), &got);
        size_t expected = std::min(piece.size(), reference.size() - position);
        EXPECT_EQ(expected < piece.size() ? KWAV_ERR_END_OF_FILE : KWAV_OK, result) << position;
        ASSERT_EQ(expected, got) << position;
        EXPECT_EQ(0, memcmp(piece.data(), reference.data() + position, got)) << position;
    }
    /* 2351 is still within the track's first sector. */
    ASSERT_EQ(KWAV_OK, file.reallySeek(2351));
    ASSERT_EQ(KWAV_OK, file.reallyRead(piece.data(), 1, &got));
    EXPECT_EQ(STARTS[4], drive().readStarts.back());
    EXPECT_EQ(reference[2351], piece[0]);
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.reallySeek(unsigned(reference.size())));
    EXPECT_EQ(KWAV_OK, file.reallySeek(unsigned(reference.size()) - 1));
}

TEST_F(CddaFileTest, FailedReadsAreRetriedAndThenReported)
{
    ASSERT_EQ(KWAV_OK, open(false));
    ASSERT_EQ(KWAV_OK, file.openTrack(4));
    std::vector<uint8_t> reference = track(4);
    std::vector<uint8_t> piece(1000);
    unsigned int got = 0;

    drive().readFailures = 9;   /* the tenth attempt succeeds */
    ASSERT_EQ(KWAV_OK, file.reallyRead(piece.data(), 1000, &got));
    EXPECT_EQ(0, memcmp(piece.data(), reference.data(), 1000));

    /* Ten failures: 9, and the position stays, so a later read retries. */
    ASSERT_EQ(KWAV_OK, file.reallySeek(26 * S));
    drive().readFailures = 10;
    EXPECT_EQ(KWAV_ERR_CDDA_READ_FAILED, file.reallyRead(piece.data(), 1000, &got));
    EXPECT_EQ(0u, got);
    ASSERT_EQ(KWAV_OK, file.reallyRead(piece.data(), 1000, &got));
    EXPECT_EQ(0, memcmp(piece.data(), reference.data() + 26 * S, 1000));
}

/* The drive shifts each read by a chosen number of bytes (whole samples);
 * the first read after open or a seek sets the reference. */
TEST_F(CddaFileTest, JitterCorrectionDeliversTheReferenceStream)
{
    struct Pattern { const char *name; std::function<int(int)> shift; };
    uint32_t seed = 12345;
    std::vector<int> random(256);
    for (int &r : random) {
        seed = seed * 1103515245u + 12345u;
        r = int((seed >> 16) % 1001) * 4 - 2000;   /* -2000 .. +2000 bytes */
    }
    const Pattern patterns[] = {
        {"none", [](int) { return 0; }},
        {"constant late", [](int) { return 600; }},
        {"constant early", [](int) { return -600; }},
        {"alternating", [](int n) { return n % 2 ? 1200 : -800; }},
        {"random", [&random](int n) { return random[n % 256]; }},
        {"more than a sector", [](int n) { return n % 2 ? 2352 + 4 : -(2352 + 4); }},
    };
    for (const Pattern &p : patterns) {
        for (uint32_t t = 0; t < STARTS.size(); t++) {
            SCOPED_TRACE(testing::Message() << p.name << ", track " << t);
            ASSERT_EQ(KWAV_OK, open(true));
            ASSERT_EQ(KWAV_OK, file.openTrack(t));
            int first = drive().reads;
            uint32_t end = t + 1 < STARTS.size() ? STARTS[t + 1] : LEADOUT;
            /* The last read of the track comes in late or on time: a drive
             * that reads early there has nothing past the track to give. */
            drive().shift = [&p, first, end](int n, uint32_t lba, uint32_t count) {
                int s = n == first ? 0 : p.shift(n - first);
                return (lba + count == end && s < 0) ? -s : s;
            };
            EXPECT_EQ(track(t), readToEnd(4999));
            file.close();
        }
    }
}

/* One read far beyond the search window matches nothing: its data is taken
 * where it would lie without jitter, and the stream is back in step with
 * the next read instead of repeating the overlap. */
TEST_F(CddaFileTest, JitterWithoutAMatchKeepsTheStreamInStep)
{
    ASSERT_EQ(KWAV_OK, open(true));
    ASSERT_EQ(KWAV_OK, file.openTrack(4));
    int first = drive().reads;
    drive().shift = [first](int n, uint32_t, uint32_t) { return n - first == 3 ? int(4 * S + 8) : 0; };
    std::vector<uint8_t> reference = track(4);
    std::vector<uint8_t> got = readToEnd(10000);
    ASSERT_EQ(reference.size(), got.size());
    size_t tail = 200 * S;
    EXPECT_TRUE(std::equal(got.end() - tail, got.end(), reference.end() - tail));
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 60 * S, reference.begin()));
}

TEST_F(CddaFileTest, JitterCorrectionAfterSeeksAndShortRemainders)
{
    ASSERT_EQ(KWAV_OK, open(true));
    ASSERT_EQ(KWAV_OK, file.openTrack(4));
    std::vector<uint8_t> reference = track(4);
    int reset = 0;
    drive().shift = [&reset](int n, uint32_t, uint32_t) { return n == reset ? 0 : (n % 3) * 400; };
    /* Seeks that leave 1, 2, 3, 26, 27 and 29 sectors of the track. */
    for (uint32_t left : {1u, 2u, 3u, 26u, 27u, 29u, 300u}) {
        SCOPED_TRACE(left);
        uint32_t position = (300 - left) * S;
        reset = drive().reads;
        ASSERT_EQ(KWAV_OK, file.seek(int(position), 0));
        std::vector<uint8_t> expected(reference.begin() + position, reference.end());
        EXPECT_EQ(expected, readToEnd(3000));
    }
}

TEST_F(CddaFileTest, SpinUpAfterIdleUnderTheInjectedClock)
{
    ASSERT_EQ(KWAV_OK, open(false));
    /* Idle since forever: the drive is set to speed 4 and read for a second. */
    unsigned int before = clock.now;
    int reads = drive().reads;
    ASSERT_EQ(KWAV_OK, file.openTrack(1));
    EXPECT_EQ(1, drive().speedCommands);
    EXPECT_EQ(0x02C1u, drive().lastSpeedKbps);
    EXPECT_GE(clock.now - before, 1000u);
    EXPECT_LT(clock.now - before, 1100u);
    EXPECT_GT(drive().reads, reads);
    EXPECT_EQ(STARTS[1], drive().readStarts.back());

    /* Right after, and at exactly 5000 ms of idleness: no spin-up. */
    ASSERT_EQ(KWAV_OK, file.openTrack(2));
    clock.now += 5000;
    ASSERT_EQ(KWAV_OK, file.openTrack(2));
    EXPECT_EQ(1, drive().speedCommands);

    /* A read counts as activity; past 5000 ms without one it spins up again. */
    std::vector<uint8_t> piece(100);
    unsigned int got = 0;
    ASSERT_EQ(KWAV_OK, file.read(piece.data(), 1, 100, &got));
    clock.now += 5001;
    ASSERT_EQ(KWAV_OK, file.openTrack(3));
    EXPECT_EQ(2, drive().speedCommands);
    /* The track still reads from its start. */
    EXPECT_EQ(track(3), readToEnd(10000));

    /* A wrapped clock is still measured right. */
    clock.now = 2000;
    ASSERT_EQ(KWAV_OK, file.openTrack(3));
    EXPECT_EQ(3, drive().speedCommands);
}

TEST_F(CddaFileTest, TableOfContentsTagOnceThen76)
{
    KWAV::Metadata *tags = nullptr;
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getMetadata(&tags));
    ASSERT_EQ(KWAV_OK, open(false));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, file.getMetadata(nullptr));
    ASSERT_EQ(KWAV_OK, file.getMetadata(&tags));
    ASSERT_NE(nullptr, tags);
    KWAV::TagInfo info;
    ASSERT_EQ(KWAV_OK, tags->getTag("CDTOC", 0, &info));
    EXPECT_EQ(9u, info.type);
    EXPECT_EQ(7u, info.dataType);
    ASSERT_EQ(1204u, info.dataLength);
    KWAV_CDDA_TOCTAG record;
    memcpy(&record, info.data, sizeof(record));
    EXPECT_EQ(5u, record.count);               /* the tracks; the lead-out left out */
    EXPECT_EQ(0u, record.minutes[0]);
    EXPECT_EQ(2u, record.seconds[0]);
    EXPECT_EQ(0u, record.frames[0]);
    EXPECT_EQ((LEADOUT + 150) % 75, record.frames[5]);   /* the lead-out entry is still there */
    EXPECT_EQ(KWAV_ERR_NO_SUCH_TAG, file.getMetadata(&tags));
}

TEST_F(CddaFileTest, MixedModeDiscAndSixteenBitNames)
{
    std::vector<TrackSpec> tracks = {{0, true, 1}, {300, false, 1}, {400, false, 1}};
    drive().fullToc = rawToc(tracks, {LEADOUT});
    file.init(false, true);
    file.File::init(nullptr, 0, 0);
    ASSERT_EQ(KWAV_OK, file.open(u"c:", 0, true, nullptr));
    int count = 0;
    ASSERT_EQ(KWAV_OK, file.getNumTracks(&count));
    EXPECT_EQ(2, count);                      /* the data track is not a track to play */
    ASSERT_EQ(KWAV_OK, file.openTrack(0));
    EXPECT_EQ(referenceBytes(300, 100), readToEnd(8192));
    ASSERT_EQ(KWAV_OK, file.openTrack(1));
    EXPECT_EQ(referenceBytes(400, LEADOUT - 400), readToEnd(8192));
    KWAV::Metadata *tags = nullptr;
    KWAV::TagInfo info;
    ASSERT_EQ(KWAV_OK, file.getMetadata(&tags));
    ASSERT_EQ(KWAV_OK, tags->getTag("CDTOC", 0, &info));
    EXPECT_EQ(3u, reinterpret_cast<const KWAV_CDDA_TOCTAG *>(info.data)->count);
}

TEST_F(CddaFileTest, MemoryUsedCountsTheObject)
{
    ASSERT_EQ(KWAV_OK, open(true));
    KWAV::MemoryTracker tracker;
    ASSERT_EQ(KWAV_OK, file.getMemoryUsed(&tracker));
    EXPECT_GE(tracker.getCounter(8), sizeof(CddaFile));   /* low-level type 256 */
    unsigned int total = tracker.getTotal();
    ASSERT_EQ(KWAV_OK, file.getMemoryUsed(&tracker));   /* once per pass */
    EXPECT_EQ(total, tracker.getTotal());
    ASSERT_EQ(KWAV_OK, file.getMemoryUsed(nullptr));
}

TEST_F(CddaFileTest, OpeningAgainGivesTheFirstOpenBack)
{
    ASSERT_EQ(KWAV_OK, file.init(false, true));   /* the layer's own records stay */
    unsigned int before = KWAV::Memory_GetPool()->getCurrentPrimary();
    ASSERT_EQ(KWAV_OK, open(true));
    ASSERT_EQ(KWAV_OK, file.open("C:", 0, false, nullptr));
    EXPECT_EQ(1u, file.getDevice()->openCount);
    ASSERT_EQ(KWAV_OK, file.openTrack(1));
    EXPECT_EQ(track(1), readToEnd(5000));
    file.close();
    EXPECT_EQ(before, KWAV::Memory_GetPool()->getCurrentPrimary());
}

TEST_F(CddaFileTest, FileShutDownTakesTheCdLayerDown)
{
    ASSERT_EQ(KWAV_OK, file.init(false, false));
    EXPECT_TRUE(KWAV_OS_CDDA_IsInitialised());
    EXPECT_EQ(KWAV_OK, KWAV::File::shutDown());
    EXPECT_FALSE(KWAV_OS_CDDA_IsInitialised());
}
