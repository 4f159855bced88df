/* Reading a CD track through CddaFile: without jitter correction, with it on
 * a drive that keeps in step (the overlap matches at once), and with it on
 * audio made so that no overlap ever matches and every compare runs the
 * whole sector (the worst case of the search). */
#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

#include "kwav_file_cdda.h"
#include "kwav_os.h"
#include "kwav_os_cdda.h"

namespace
{

const uint32_t S = KWAV_CDDA_SECTOR_BYTES;
const uint32_t TRACK_SECTORS = 26 * 40;

/* One drive with one audio track; READ CD fills sectors with a pattern. */
class BenchDrive : public KWAV::CddaTransport
{
public:
    bool worstCase = false;

    uint32_t findDrives() override { return 1; }
    bool openDrive(uint32_t, bool, int64_t *handle) override
    {
        *handle = 1;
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
        if (c->cdb[0] == 0x43 && c->cdb[2] == 0)
            return toc(c);
        if (c->cdb[0] == 0x43) {
            c->scsiStatus = 2;   /* only the formatted table */
            return OK;
        }
        if (c->cdb[0] == 0xBE)
            return read(c);
        return OK;
    }

private:
    uint32_t mReads = 0;

    Result toc(KWAV::CddaCommand *c)
    {
        const uint8_t data[] = {0, 18, 1, 1, 0, 0x10, 1, 0, 0, 0, 0, 0,
                                0, 0x10, 0xAA, 0, 0, 0, uint8_t(TRACK_SECTORS >> 8), uint8_t(TRACK_SECTORS)};
        memcpy(c->buffer, data, sizeof(data));
        return OK;
    }
    Result read(KWAV::CddaCommand *c)
    {
        uint32_t lba = (uint32_t(c->cdb[4]) << 8) | c->cdb[5];
        uint32_t count = c->cdb[8];
        mReads++;
        if (worstCase) {
            /* Silence but for the read's last sample, which differs from
             * read to read: every compare runs to the end of the sector and
             * the overlap never matches. */
            memset(c->buffer, 0, size_t(count) * S);
            memcpy(c->buffer + size_t(count) * S - 4, &mReads, 4);
            return OK;
        }
        for (uint32_t i = 0; i < count * S / 4; i++) {
            uint32_t v = (lba * S / 4 + i) * 2654435761u;
            memcpy(c->buffer + i * 4, &v, 4);
        }
        return OK;
    }
};

unsigned int fakeMs(void *) { static unsigned int t = 0; return ++t; }
void noSleep(unsigned int, void *) {}

void readTrack(benchmark::State &state, bool jitter, bool worstCase)
{
    BenchDrive drive;
    drive.worstCase = worstCase;
    KWAV_OS_Time_SetMsClock(fakeMs, nullptr);
    KWAV_OS_Time_SetSleep(noSleep, nullptr);
    KWAV_OS_CDDA_SetTransport(&drive);
    {
        KWAV::CddaFile file;
        file.init(false, jitter);
        file.File::init(nullptr, 0, 0);
        if (file.open("C:", 0, false, nullptr) != KWAV_OK) {
            state.SkipWithError("open failed");
        } else {
            std::vector<uint8_t> buffer(64 * 1024);
            for (auto _ : state) {
                file.openTrack(0);
                unsigned int got = 0;
                while (file.read(buffer.data(), 1, unsigned(buffer.size()), &got) == KWAV_OK) {
                }
                benchmark::DoNotOptimize(buffer.data());
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * TRACK_SECTORS * S);
            file.close();
        }
    }
    KWAV::CddaFile::shutDown();
    KWAV_OS_CDDA_SetTransport(nullptr);
    KWAV_OS_Time_SetMsClock(nullptr, nullptr);
    KWAV_OS_Time_SetSleep(nullptr, nullptr);
}

void BM_CddaRead_Plain(benchmark::State &state) { readTrack(state, false, false); }
void BM_CddaRead_JitterInStep(benchmark::State &state) { readTrack(state, true, false); }
void BM_CddaRead_JitterNoMatch(benchmark::State &state) { readTrack(state, true, true); }

} // namespace

BENCHMARK(BM_CddaRead_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CddaRead_JitterInStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CddaRead_JitterNoMatch)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
