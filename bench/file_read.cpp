// Reading a 64 MiB file in 2 KiB reads: through File (buffered and
// unbuffered disk files) against read(2) of the same sizes, in one run, with
// the ratio of their times printed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "kwav_file_disk.h"
#include "kwav_global.h"

namespace
{

// Writes one temporary file and times reading it whole: each iteration opens it, reads to the end
// and closes it. The plain system call loop gives the base time; the two File benchmarks share
// readThroughFile and differ only in the block size passed to init. The file has to exist before
// the benchmarks run, as they find it through gPath, and it is removed after the ratios are
// printed. Both read loops compare their byte total with kFileSize, so an incomplete read is
// reported as an error and not as a fast result.
const size_t kFileSize = 64u << 20;
const unsigned int kReadSize = 2048;
std::string gPath;

void makeFile()
{
    const char *base = getenv("TMPDIR");
    std::string dir = std::string(base && *base ? base : "/tmp") + "/kwavbenchXXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer.
    if (!mkdtemp(&dir[0]))
        abort();
    gPath = dir + "/read.bin";
    std::vector<uint8_t> chunk(1 << 20);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = uint8_t(i * 31 + 7);
    FILE *f = fopen(gPath.c_str(), "wb");
    // The 1 MiB chunk divides the file size, so 64 writes end exactly at kFileSize. A chunk that
    // did not divide it would overshoot and fail the readers' total check.
    for (size_t done = 0; done < kFileSize; done += chunk.size())
        fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
}

void removeFile()
{
    // The file goes first, since rmdir only removes an empty directory.
    unlink(gPath.c_str());
    rmdir(gPath.substr(0, gPath.rfind('/')).c_str());
}

void BM_ReadSyscall(benchmark::State &state)
{
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state)
    {
        int fd = open(gPath.c_str(), O_RDONLY | O_CLOEXEC);
        size_t total = 0;
        ssize_t n;
        // End of file (0) and an error (-1) both end the loop; the total check below tells them
        // apart.
        while ((n = read(fd, buffer.data(), kReadSize)) > 0)
            total += (size_t)n;
        close(fd);
        benchmark::DoNotOptimize(total);
        if (total != kFileSize)
            state.SkipWithError("short file");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
}

void readThroughFile(benchmark::State &state, unsigned int blockSize)
{
    std::vector<uint8_t> buffer(kReadSize);
    for (auto _ : state)
    {
        KWAV::DiskFile file;
        file.init(nullptr, 0, blockSize);
        if (file.open(gPath.c_str(), 0, false, nullptr) != KWAV_OK)
        {
            state.SkipWithError("open failed");
            break;
        }
        size_t total = 0;
        unsigned int got = 0;
        KWAV_RESULT result = KWAV_OK;
        while (result == KWAV_OK)
        {
            result = file.read(buffer.data(), 1, kReadSize, &got);
            // The count is added before the result is tested, so bytes delivered along with a
            // final code other than KWAV_OK still count.
            total += got;
        }
        file.close();
        benchmark::DoNotOptimize(total);
        if (total != kFileSize)
            state.SkipWithError("short file");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
}

void BM_FileBuffered(benchmark::State &state) { readThroughFile(state, 2048); }
void BM_FileUnbuffered(benchmark::State &state) { readThroughFile(state, 0); }

// The minimum time becomes part of the benchmark's name, and main looks up the base by that full
// name, so a change here needs the same change there.
BENCHMARK(BM_ReadSyscall)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FileBuffered)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FileUnbuffered)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the time per iteration of every run, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.iterations)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    KWAV::Global *global = nullptr;
    KWAV::SystemI::getGlobals(&global);
    makeFile();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // If a filter left the base benchmark out, the lookup inserts 0 and the base > 0 test drops
    // the ratios.
    double base = reporter.times["BM_ReadSyscall/min_time:1.000"];
    for (const auto &entry : reporter.times)
        if (base > 0 && entry.first.find("BM_File") == 0)
            printf("%-32s %.3fx read(2) of 2 KiB (aim: within 1.30x)\n", entry.first.c_str(), entry.second / base);
    removeFile();
    return 0;
}
