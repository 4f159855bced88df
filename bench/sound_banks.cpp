// What sounds cost: opening a bank and decoding it into memory, IMA ADPCM
// decoding, and reading a stream through its ring buffer.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "api/kwavlo_sound.h"
#include "sound/kwavlo_codec.h"
#include "sound/kwavlo_soundmem.h"
#include "sound/kwavlo_stream.h"
#include "kwb_writer.h"

using namespace KWAV;

namespace
{

// Eight seconds of 48 kHz mono signal in each of four subsounds.
const std::vector<uint8_t> &bank(bool adpcm)
{
    static std::vector<uint8_t> pcm, ima;
    std::vector<uint8_t> &b = adpcm ? ima : pcm;
    // Each bank is built on first request and kept for the whole run. Callers fetch it before
    // their timing loop, so encoding is not measured, and the returned reference stays valid
    // because the vectors are static.
    if (b.empty())
    {
        KwbWriter w;
        for (uint32_t i = 0; i < 4; i++)
        {
            std::vector<int16_t> s = kwbTestSignal16(8 * 48000, 1, i);
            if (adpcm) w.addImaAdpcm(s, 1, 48000);
            else w.addPcm16(s, 1, 48000);
        }
        b = w.build();
    }
    return b;
}

KWAV_CREATESOUNDEXINFO exinfo(const std::vector<uint8_t> &b)
{
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    // An open from memory passes a bare pointer in place of a file name, so the size of the image
    // has to travel here.
    ex.length = unsigned(b.size());
    return ex;
}

void openBank(benchmark::State &state, bool adpcm)
{
    const std::vector<uint8_t> &b = bank(adpcm);
    KWAV_CREATESOUNDEXINFO ex = exinfo(b);
    for (auto _ : state)
    {
        SoundI *s = nullptr;
        SoundI::create(nullptr, reinterpret_cast<const char *>(b.data()), KWAV_OPENMEMORY | KWAV_CREATESAMPLE, 0,
                       KWAV_TIMEUNIT_RAWBYTES, &ex, nullptr, false, &s);
        benchmark::DoNotOptimize(s);
        // The release is timed along with the open, and it keeps the decoded banks from piling up
        // over the iterations.
        s->releaseImpl(false);
    }
    // All four subsounds count: 4 * 384,000 = 1,536,000 samples per iteration.
    state.SetItemsProcessed(state.iterations() * 4 * 8 * 48000);
}

void BM_OpenPcm16Bank(benchmark::State &state) { openBank(state, false); }
void BM_OpenAdpcmBankDecodingAtLoad(benchmark::State &state) { openBank(state, true); }

// A channel reading a stream of the bank, 1024 frames at a time.
void readStream(benchmark::State &state, bool adpcm, KWAV_MODE kind)
{
    const std::vector<uint8_t> &b = bank(adpcm);
    KWAV_CREATESOUNDEXINFO ex = exinfo(b);
    SoundI *s = nullptr;
    // The sound is opened once, outside the timing; the loop measures only reading. The 16384 is
    // in raw bytes, as the unit argument says, which for 16-bit mono is 8192 frames.
    SoundI::create(nullptr, reinterpret_cast<const char *>(b.data()), KWAV_OPENMEMORY | kind, 16384,
                   KWAV_TIMEUNIT_RAWBYTES, &ex, nullptr, false, &s);
    std::vector<float> out(1024);
    SoundI *sub = s->mSubs[0];
    for (auto _ : state)
    {
        VoiceSource src;
        // The previous iteration read the stream to its end, so it has to go back before a new
        // cursor is taken. The flags of both the parent and the subsound are cleared first, then
        // pass is called on this thread after the request, which puts the refill inside the
        // timing. A sound without a stream skips this.
        if (s->mStream)
        {
            /* A re-prime at the start, as getSubSound asks for one. */
            s->clearFlagBits(KWAV_SOUNDFLAG_REPRIME);
            sub->clearFlagBits(KWAV_SOUNDFLAG_REPRIME);
            s->mStream->requestPrime(0, 0);
            s->mStream->pass();
        }
        if (sub->fillVoiceSource(&src) != KWAV_OK || !src.cursor)
        {
            state.SkipWithError("no cursor");
            break;
        }
        uint32_t n;
        do
        {
            n = src.cursor->read(out.data(), 1024);
        } while (n == 1024);
        src.cursor->release();
    }
    // Only subsound 0 is read, hence 8 seconds here and not the 32 of the whole bank.
    state.SetItemsProcessed(state.iterations() * 8 * 48000);
    s->releaseImpl(false);
}

void BM_StreamPcm16(benchmark::State &state) { readStream(state, false, KWAV_CREATESTREAM); }
void BM_StreamAdpcm(benchmark::State &state) { readStream(state, true, KWAV_CREATESTREAM); }
void BM_CompressedAdpcmInMemory(benchmark::State &state) { readStream(state, true, KWAV_CREATECOMPRESSEDSAMPLE); }

} // namespace

BENCHMARK(BM_OpenPcm16Bank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAdpcmBankDecodingAtLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamPcm16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamAdpcm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressedAdpcmInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
