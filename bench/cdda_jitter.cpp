/* Reading a CD track through CddaFile: without jitter correction, with it on
 * a drive that keeps in step (the overlap matches at once), and with it on
 * audio made so that no overlap ever matches and every compare runs the
 * whole sector (the worst case of the search). */
#include <benchmark/benchmark.h>

#include <string.h>
#include <vector>

#include "cdda_scripted_drive.h"
#include "kwav_file_cdda.h"
#include "kwav_os.h"
#include "kwav_os_cdda.h"

namespace
{

const uint32_t S = KWAV_CDDA_SECTOR_BYTES;
const uint32_t TRACK_SECTORS = 26 * 40;

/* Silence but for each read's last sample, which differs from read to read:
 * every compare of the overlap search runs to the end of the sector and
 * none matches. */
void worstCaseFill(int n, uint32_t, uint32_t count, uint8_t *out)
{
    memset(out, 0, size_t(count) * S);
    memcpy(out + size_t(count) * S - 4, &n, 4);
}

unsigned int fakeMs(void *) { static unsigned int t = 0; return ++t; }
void noSleep(unsigned int, void *) {}

/* Audio of distinct samples, cheap to make, read in step. */
void inStepFill(int, uint32_t lba, uint32_t count, uint8_t *out)
{
    uint32_t first = lba * (S / 4);
    for (uint32_t i = 0; i < count * (S / 4); i++) {
        uint32_t v = first + i;
        memcpy(out + size_t(i) * 4, &v, 4);
    }
}

void readTrack(benchmark::State &state, bool jitter, bool worstCase)
{
    cddatest::ScriptedTransport drive;
    drive.drives.push_back(cddatest::audioDrive({0}, TRACK_SECTORS));
    drive.drive(0).fill = worstCase ? worstCaseFill : inStepFill;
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
