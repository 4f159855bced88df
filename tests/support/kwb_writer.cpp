/*
 * Builds sound bank images and small WAVE files in memory for tests. The add functions turn
 * samples into little-endian or ADPCM bytes and append them to mSounds; build then lays out
 * header, entries, sync points, names and sample data, fills in the check value and, if a key is
 * set, scrambles the whole image. writeFile saves what build returns. The WAVE builder shares the
 * byte helpers but not the writer's state, and the signal generator supplies repeatable input
 * samples.
 */
#include "kwb_writer.h"
#include "sound/kwavlo_codec_adpcm.h"
#include "sound/kwavlo_kwb.h"
#include <cmath>
#include <cstdio>
#include <cstring>

namespace KWAV
{

namespace
{

// Writes the low byte first whatever the host's byte order, and drops the bits above 16. The
// vector must already reach past the field, since nothing here grows it.
void put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Bit i moves to bit 7 - i, so 0x13 becomes 0xC8. Applying it twice gives the original byte back.
uint8_t bitReverse(uint8_t v)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; i++) r = uint8_t(r | (((v >> i) & 1) << (7 - i)));
    return r;
}

uint64_t fnv1a(const std::vector<uint8_t> &b)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t c : b)
    {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Zero is replaced by 1, so a computed check value is never 0.
    return h ? h : 1;
}

} // namespace

// The returned index is also the sound's position in the entry table, as build keeps the order of
// adding.
int KwbWriter::add(const KwbWriterSound &sound)
{
    mSounds.push_back(sound);
    return int(mSounds.size() - 1);
}

namespace
{

KwbWriterSound describe(uint8_t format, int channels, uint32_t rate, size_t samples, const std::string &name)
{
    KwbWriterSound s;
    s.format = format;
    s.channels = uint8_t(channels);
    s.rate = rate;
    // The length counts frames, not samples: 6 samples in 2 channels make 3 frames. The channel
    // count must not be 0.
    s.length = uint32_t(samples / size_t(channels));
    s.name = name;
    s.data.resize(samples * kwbBytesPerSample(format));
    return s;
}

} // namespace

int KwbWriter::addPcm16(const std::vector<int16_t> &samples, int channels, uint32_t rate, const std::string &name)
{
    KwbWriterSound s = describe(KWB_FORMAT_PCM16, channels, rate, samples.size(), name);
    for (size_t i = 0; i < samples.size(); i++) put16(s.data, 2 * i, uint16_t(samples[i]));
    return add(s);
}

int KwbWriter::addFloat(const std::vector<float> &samples, int channels, uint32_t rate, const std::string &name)
{
    KwbWriterSound s = describe(KWB_FORMAT_FLOAT, channels, rate, samples.size(), name);
    for (size_t i = 0; i < samples.size(); i++)
    {
        uint32_t u;
        // Copies the float's bit pattern, so the exact value is stored without a conversion.
        std::memcpy(&u, &samples[i], 4);
        put32(s.data, 4 * i, u);
    }
    return add(s);
}

int KwbWriter::addPcm8(const std::vector<uint8_t> &samples, int channels, uint32_t rate, const std::string &name)
{
    KwbWriterSound s = describe(KWB_FORMAT_PCM8, channels, rate, samples.size(), name);
    s.data = samples;
    return add(s);
}

int KwbWriter::addPcm24(const std::vector<int32_t> &samples, int channels, uint32_t rate, const std::string &name)
{
    KwbWriterSound s = describe(KWB_FORMAT_PCM24, channels, rate, samples.size(), name);
    for (size_t i = 0; i < samples.size(); i++)
    {
        // The low 24 bits are stored and the top byte is dropped, so -2 becomes FE FF FF. Values
        // must fit in 24 signed bits to survive.
        uint32_t v = uint32_t(samples[i]);
        s.data[3 * i] = uint8_t(v);
        s.data[3 * i + 1] = uint8_t(v >> 8);
        s.data[3 * i + 2] = uint8_t(v >> 16);
    }
    return add(s);
}

int KwbWriter::addImaAdpcm(const std::vector<int16_t> &samples, int channels, uint32_t rate, uint16_t blockFrames,
                           const std::string &name)
{
    KwbWriterSound s;
    s.format = KWB_FORMAT_IMAADPCM;
    s.channels = uint8_t(channels);
    s.rate = rate;
    s.length = uint32_t(samples.size() / size_t(channels));
    s.name = name;
    s.blockFrames = blockFrames;
    // Each channel has a 4-byte header holding its first sample, then half a byte per further
    // frame: 2 channels of 65 frames take 2 * (4 + 32) = 72 bytes. Codes are written eight frames
    // at a time, so blockFrames must be one more than a multiple of 8.
    s.blockAlign = uint16_t(channels * (4 + (blockFrames - 1) / 2));
    // Rounded up, so 100 frames in blocks of 65 need two blocks. Past the end the lambda below
    // supplies zeros, which fill up the last one.
    size_t blocks = (s.length + blockFrames - 1) / blockFrames;
    s.data.assign(blocks * s.blockAlign, 0);
    auto at = [&](size_t frame, int c) -> int {
        return frame < s.length ? samples[frame * size_t(channels) + size_t(c)] : 0;
    };
    // The step index of each channel carries on from block to block, while the predictor restarts
    // from the block's first sample. Both are written to the block header, so a block can be
    // decoded without the one before it.
    std::vector<int> index(size_t(channels), 0);
    for (size_t b = 0; b < blocks; b++)
    {
        uint8_t *block = &s.data[b * s.blockAlign];
        size_t first = b * blockFrames;
        for (int c = 0; c < channels; c++)
        {
            int predictor = at(first, c);
            block[4 * c] = uint8_t(predictor);
            block[4 * c + 1] = uint8_t(uint16_t(predictor) >> 8);
            block[4 * c + 2] = uint8_t(index[size_t(c)]);
            // The channels alternate in groups of 4 bytes, each holding 8 frames. In stereo, the
            // second channel's codes start at byte 12 and continue at byte 20.
            uint8_t *p = block + 4 * channels + 4 * c;
            for (uint32_t f = 1; f < blockFrames; f += 8, p += 4 * channels)
            {
                for (uint32_t k = 0; k < 8; k++)
                {
                    int diff = at(first + f + k, c) - predictor;
                    uint8_t code = 0;
                    if (diff < 0)
                    {
                        code = 8;
                        diff = -diff;
                    }
                    int step = imaAdpcmStepSize(index[size_t(c)]);
                    // Bit 8 is the sign; bits 4, 2 and 1 stand for the step, its half and its
                    // quarter. With a step of 16, a difference of 21 takes the 4, leaves 5, skips
                    // the 8 and takes the quarter, giving code 5.
                    if (diff >= step) { code |= 4; diff -= step; }
                    step >>= 1;
                    if (diff >= step) { code |= 2; diff -= step; }
                    step >>= 1;
                    if (diff >= step) code |= 1;
                    // Moves predictor and index on from the chosen code, so the next difference is
                    // taken from the decoded value and not from the original sample. Otherwise the
                    // rounding errors would add up.
                    imaAdpcmStep(code, predictor, index[size_t(c)]);
                    // The earlier frame of each pair goes into the low half of the byte. The OR
                    // relies on the data having been zeroed.
                    p[k / 2] = uint8_t(p[k / 2] | ((k & 1) ? code << 4 : code));
                }
            }
        }
    }
    return add(s);
}

std::vector<uint8_t> KwbWriter::build() const
{
    // Names first, so that every entry can point into the table.
    std::vector<uint8_t> names;
    // Returns an offset into the name table. "ab" followed by "c" gives 0 and 3 because of the
    // closing zero byte; an empty name takes no space. Equal names are stored again each time.
    auto addName = [&names](const std::string &n) -> uint32_t {
        if (n.empty()) return KWB_NO_NAME;
        uint32_t at = uint32_t(names.size());
        names.insert(names.end(), n.begin(), n.end());
        names.push_back(0);
        return at;
    };
    size_t n = mSounds.size();
    std::vector<uint32_t> nameAt(n), syncFirst(n);
    std::vector<std::pair<uint32_t, uint32_t>> syncs;
    for (size_t i = 0; i < n; i++)
    {
        nameAt[i] = addName(mSounds[i].name);
        // All sounds share one sync table. The points of a sound lie next to each other in it, so
        // its entry needs only the first index and a count.
        syncFirst[i] = uint32_t(syncs.size());
        for (const auto &p : mSounds[i].syncPoints) syncs.push_back({p.first, addName(p.second)});
    }
    uint64_t table = KWB_HEADER_SIZE;
    uint64_t syncAt = table + uint64_t(n) * KWB_ENTRY_SIZE;
    uint64_t namesAt = syncAt + syncs.size() * KWB_SYNC_SIZE;
    uint64_t dataAt = namesAt + names.size();
    // Rounds up to a multiple of 16, so 100 becomes 112.
    dataAt = (dataAt + 15) & ~uint64_t(15);
    uint64_t dataSize = 0;
    std::vector<uint64_t> dataOff(n);
    for (size_t i = 0; i < n; i++)
    {
        // Offsets count from the start of the data section, not of the image. Each sound is padded
        // to 16 bytes, so 20 bytes occupy 32, but its entry records the unpadded size.
        dataOff[i] = dataSize;
        dataSize += (mSounds[i].data.size() + 15) & ~size_t(15);
    }

    // Starts out zeroed, so padding and fields not written below are 0 and equal input gives equal
    // bytes.
    std::vector<uint8_t> b(size_t(dataAt + dataSize), 0);
    std::memcpy(b.data(), KWB_MAGIC, 4);
    put32(b, KWB_HDR_VERSION, KWB_VERSION);
    put32(b, KWB_HDR_SIZE, KWB_HEADER_SIZE);
    put32(b, KWB_HDR_FLAGS, mFlags);
    put32(b, KWB_HDR_COUNT, uint32_t(n));
    put32(b, KWB_HDR_SYNCCOUNT, uint32_t(syncs.size()));
    put64(b, KWB_HDR_TABLE, table);
    put64(b, KWB_HDR_NAMES, namesAt);
    put64(b, KWB_HDR_NAMESSIZE, names.size());
    put64(b, KWB_HDR_SYNCS, syncAt);
    put64(b, KWB_HDR_DATA, dataAt);
    put64(b, KWB_HDR_DATASIZE, dataSize);
    for (size_t i = 0; i < n; i++)
    {
        const KwbWriterSound &s = mSounds[i];
        size_t e = size_t(table + i * KWB_ENTRY_SIZE);
        b[e + KWB_ENT_FORMAT] = s.format;
        b[e + KWB_ENT_CHANNELS] = s.channels;
        put32(b, e + KWB_ENT_RATE, s.rate);
        put32(b, e + KWB_ENT_LENGTH, s.length);
        put32(b, e + KWB_ENT_LOOPSTART, s.loopStart);
        put32(b, e + KWB_ENT_LOOPEND, s.loopEnd);
        put32(b, e + KWB_ENT_DATASIZE, uint32_t(s.data.size()));
        put64(b, e + KWB_ENT_DATAOFFSET, dataOff[i]);
        put16(b, e + KWB_ENT_BLOCKFRAMES, s.blockFrames);
        put16(b, e + KWB_ENT_BLOCKALIGN, s.blockAlign);
        uint32_t vol;
        std::memcpy(&vol, &s.volume, 4);
        put32(b, e + KWB_ENT_VOLUME, vol);
        put16(b, e + KWB_ENT_PRIORITY, s.priority);
        put32(b, e + KWB_ENT_NAME, nameAt[i]);
        put32(b, e + KWB_ENT_SYNCFIRST, syncFirst[i]);
        put32(b, e + KWB_ENT_SYNCCOUNT, uint32_t(s.syncPoints.size()));
        if (!s.data.empty()) std::memcpy(&b[size_t(dataAt + dataOff[i])], s.data.data(), s.data.size());
    }
    for (size_t i = 0; i < syncs.size(); i++)
    {
        put32(b, size_t(syncAt + i * KWB_SYNC_SIZE), syncs[i].first);
        put32(b, size_t(syncAt + i * KWB_SYNC_SIZE + 4), syncs[i].second);
    }
    if (!names.empty()) std::memcpy(&b[size_t(namesAt)], names.data(), names.size());
    // Has to follow all other writes: the value covers the whole image, with its own field still
    // zero and before any scrambling. A nonzero mCheck is stored as it is instead.
    put64(b, KWB_HDR_CHECK, mCheck ? mCheck : fnv1a(b));

    if (!mKey.empty())
    {
        size_t len = mKey.size() > 32 ? 32 : mKey.size();
        // Covers the header too. Each byte is XORed with the repeating key, of which at most 32
        // characters count, and then mirrored: 0x00 with key byte 0x01 becomes 0x80. Undoing it
        // takes the reverse order, mirroring first.
        for (size_t i = 0; i < b.size(); i++) b[i] = bitReverse(uint8_t(b[i] ^ uint8_t(mKey[i % len])));
    }
    return b;
}

bool KwbWriter::writeFile(const std::string &path) const
{
    std::vector<uint8_t> b = build();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose comes first in the expression so that the file is closed even after a short write. It
    // also flushes, so a full disk may show up only here.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

std::vector<uint8_t> kwbTestWave16(const std::vector<int16_t> &samples, int channels, uint32_t rate,
                                   uint32_t loopStart, uint32_t loopEnd,
                                   const std::vector<std::pair<uint32_t, uint32_t>> &cues)
{
    std::vector<uint8_t> b;
    // Appends one chunk. The size field leaves out both the 8-byte header and the zero byte that
    // keeps the next chunk on an even offset.
    auto chunk = [&b](const char *id, const std::vector<uint8_t> &body) {
        size_t at = b.size();
        b.resize(at + 8);
        std::memcpy(&b[at], id, 4);
        put32(b, at + 4, uint32_t(body.size()));
        b.insert(b.end(), body.begin(), body.end());
        if (body.size() & 1) b.push_back(0);
    };
    b.resize(12);
    std::memcpy(&b[0], "RIFF", 4);
    std::memcpy(&b[8], "WAVE", 4);
    std::vector<uint8_t> fmt(16);
    put16(fmt, 0, 1);
    put16(fmt, 2, uint32_t(channels));
    put32(fmt, 4, rate);
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
    put32(fmt, 8, rate * uint32_t(channels) * 2);
    put16(fmt, 12, uint32_t(channels) * 2);
    put16(fmt, 14, 16);
    chunk("fmt ", fmt);
    if (!cues.empty())
    {
        std::vector<uint8_t> c(4 + 24 * cues.size());
        put32(c, 0, uint32_t(cues.size()));
        for (size_t i = 0; i < cues.size(); i++)
        {
            put32(c, 4 + 24 * i, cues[i].first);
            // Each cue is an identifier and a frame. The frame is written both as the position and
            // as the sample offset within the data chunk; the chunk and block starts between them
            // stay 0.
            put32(c, 4 + 24 * i + 4, cues[i].second);
            std::memcpy(&c[4 + 24 * i + 8], "data", 4);
            put32(c, 4 + 24 * i + 20, cues[i].second);
        }
        chunk("cue ", c);
    }
    if (loopEnd > loopStart)
    {
        std::vector<uint8_t> l(36 + 24);
        put32(l, 28, 1);
        put32(l, 36 + 8, loopStart);
        // The chunk names the last frame played, while loopEnd is exclusive: a loop from 0 to 100
        // is stored as 0 and 99. An empty or reversed range writes no loop at all.
        put32(l, 36 + 12, loopEnd - 1);
        chunk("smpl", l);
    }
    std::vector<uint8_t> data(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) put16(data, 2 * i, uint16_t(samples[i]));
    chunk("data", data);
    // Filled in last, when all chunks are in place. The size leaves out the first 8 bytes.
    put32(b, 4, uint32_t(b.size() - 8));
    return b;
}

std::vector<int16_t> kwbTestSignal16(uint32_t frames, int channels, uint32_t seed)
{
    std::vector<int16_t> v(size_t(frames) * size_t(channels));
    double f = 200.0 + 37.0 * seed;
    for (uint32_t i = 0; i < frames; i++)
    {
        for (int c = 0; c < channels; c++)
        {
            // Channel c gets c + 1 times the base frequency, so swapped channels show: seed 1
            // gives 237 and 474 Hz at 48 kHz. The small ramp also depends on seed and channel. It
            // adds at most 0.096 to the 0.6 of the sine, so the 16-bit range is never exceeded.
            double s = 0.6 * std::sin(2.0 * M_PI * f * (c + 1) * i / 48000.0) + 0.001 * ((i * 7 + seed * 13 + c) % 97);
            v[size_t(i) * size_t(channels) + size_t(c)] = int16_t(std::lround(s * 32767.0));
        }
    }
    return v;
}

} // namespace KWAV
