// The KWB reader on written banks and on damaged ones.
#include <gtest/gtest.h>
#include "sound/kwavlo_kwb.h"
#include "kwb_writer.h"

using namespace KWAV;

namespace
{

// Builds one small bank of four sounds, opens it and compares fields and data with what went in,
// then spoils copies of it and checks the result code that open gives. put32, put64 or a plain
// byte store overwrite one field at an absolute byte offset, and the damage table supplies offset,
// width, value and expected result. KwbMemoryInput gets a pointer into a byte vector, so the
// vector has to outlive the input and the reader and must not be resized while they are in use.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    // The lowest byte goes first whatever the host's byte order: 0x04000001 is stored as 01 00 00
    // 04. The vector must already reach at + 4, because operator[] does not grow it.
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put64(std::vector<uint8_t> &b, size_t at, uint64_t v)
{
    for (int i = 0; i < 8; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The damage table depends on these numbers. Sound 0 has 100 frames, a loop from 20 to 80 and two
// sync points, so 101 is just past its length, 90 is a loop start behind the loop end, and 3 is
// one sync point too many.
std::vector<uint8_t> sampleBank()
{
    KwbWriter w;
    w.setCheckValue(0x1122334455667788ull);
    w.setBankFlags(KWB_BANK_STREAM);
    int a = w.addPcm16(kwbTestSignal16(100, 2, 1), 2, 44100, "stereo");
    w.sound(a).syncPoints = {{10, "first"}, {90, "second"}};
    w.sound(a).loopStart = 20;
    w.sound(a).loopEnd = 80;
    w.sound(a).volume = 0.5f;
    w.sound(a).priority = 7;
    w.addFloat(std::vector<float>(50, 0.25f), 1, 22050, "");
    w.addPcm8(std::vector<uint8_t>(30, 200), 1, 8000, "eight");
    // 40 values over 2 channels make 20 frames; -4000000 fits a signed 24-bit sample, whose lowest
    // value is -8388608.
    w.addPcm24(std::vector<int32_t>(40, -4000000), 2, 96000, "wide");
    return w.build();
}

// Input and reader end with the call, so only the result code gets out. Tests that look at entries
// keep a reader of their own.
KWAV_RESULT openBytes(const std::vector<uint8_t> &b)
{
    KwbMemoryInput in(b.data(), b.size());
    KwbReader r;
    return r.open(&in);
}

} // namespace

TEST(KwbReader, ReadsWhatTheWriterWrote)
{
    std::vector<uint8_t> b = sampleBank();
    KwbMemoryInput in(b.data(), b.size());
    KwbReader r;
    ASSERT_EQ(KWAV_OK, r.open(&in));
    EXPECT_EQ(0x1122334455667788ull, r.header().checkValue);
    EXPECT_EQ(KWB_BANK_STREAM, r.header().bankFlags);
    ASSERT_EQ(4u, r.count());
    const KwbEntry &e = r.entry(0);
    EXPECT_EQ(KWB_FORMAT_PCM16, e.format);
    EXPECT_EQ(2, e.channels);
    EXPECT_EQ(44100u, e.rate);
    EXPECT_EQ(100u, e.length);
    EXPECT_EQ(20u, e.loopStart);
    EXPECT_EQ(80u, e.loopEnd);
    EXPECT_FLOAT_EQ(0.5f, e.volume);
    EXPECT_EQ(7, e.priority);
    EXPECT_STREQ("stereo", r.name(e.nameOffset));
    ASSERT_EQ(2u, e.syncCount);
    EXPECT_EQ(90u, r.syncPoints(0)[1].frame);
    EXPECT_STREQ("second", r.name(r.syncPoints(0)[1].nameOffset));
    // No loop points stored: the whole sound; no name: "".
    EXPECT_EQ(0u, r.entry(1).loopStart);
    EXPECT_EQ(50u, r.entry(1).loopEnd);
    EXPECT_STREQ("", r.name(r.entry(1).nameOffset));
    // The data reads back byte for byte.
    std::vector<int16_t> sig = kwbTestSignal16(100, 2, 1);
    std::vector<int16_t> got(200);
    // Offsets and sizes count bytes within one sound: 100 frames of 2 channels at 2 bytes are 400.
    ASSERT_EQ(KWAV_OK, r.readData(0, 0, got.data(), 400));
    EXPECT_EQ(sig, got);
    // The offset 399 is still inside the sound but 399 + 2 = 401 is one byte past its 400, so the
    // read is refused rather than shortened.
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, r.readData(0, 399, got.data(), 2));
    // Four sounds allow the indices 0 to 3. The list {1, 4} shows that one wrong index refuses the
    // list even beside a good one.
    const int good[] = {0, 3}, bad[] = {1, 4}, negative[] = {-1};
    EXPECT_EQ(KWAV_OK, r.checkInclusion(good, 2));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, r.checkInclusion(bad, 2));
    EXPECT_EQ(KWAV_ERR_BAD_ARGUMENT, r.checkInclusion(negative, 1));
}

TEST(KwbReader, WriterDerivesACheckValueFromTheContents)
{
    KwbWriter a, b;
    a.addPcm16(kwbTestSignal16(64, 1, 1), 1, 48000);
    // The two writers differ only in the last argument of the test signal, so the check value has
    // to depend on the samples and not just on sizes and formats.
    b.addPcm16(kwbTestSignal16(64, 1, 2), 1, 48000);
    std::vector<uint8_t> ba = a.build(), bb = b.build();
    KwbMemoryInput ia(ba.data(), ba.size()), ib(bb.data(), bb.size());
    KwbReader ra, rb;
    ASSERT_EQ(KWAV_OK, ra.open(&ia));
    ASSERT_EQ(KWAV_OK, rb.open(&ib));
    EXPECT_NE(0u, ra.header().checkValue);
    EXPECT_NE(ra.header().checkValue, rb.header().checkValue);
    // The same contents give the same value.
    std::vector<uint8_t> again = a.build();
    // The whole banks are compared, so a second build from the same writer must repeat every byte
    // and the first build must not change what the writer holds.
    EXPECT_EQ(ba, again);
}

// Every prefix of a bank is refused with a format or data error.
TEST(KwbReader, TruncatedBanksAreRefused)
{
    std::vector<uint8_t> b = sampleBank();
    // n = 0 tries an empty input, and the loop stops one byte short of the intact bank, so even a
    // single missing byte must be noticed.
    for (size_t n = 0; n < b.size(); n++)
    {
        std::vector<uint8_t> part(b.begin(), b.begin() + long(n));
        KWAV_RESULT r = openBytes(part);
        ASSERT_TRUE(r == KWAV_ERR_BAD_DATA || r == KWAV_ERR_UNKNOWN_FORMAT) << "prefix " << n << " gave " << r;
    }
}

struct Damage
{
    const char *what;
    size_t at;        // byte offset; entries start at KWB_HEADER_SIZE
    // A width of 1 is used as well, by the magic, format and channel cases; IsRefused stores a
    // single byte for any width other than 8 or 4.
    int width;        // 4 or 8
    uint64_t value;
    KWAV_RESULT expect;
};

class KwbReaderDamage : public ::testing::TestWithParam<Damage>
{
};

// Each case damages a freshly built bank, so one damage never hides behind another.
TEST_P(KwbReaderDamage, IsRefused)
{
    const Damage &d = GetParam();
    std::vector<uint8_t> b = sampleBank();
    if (d.width == 8) put64(b, d.at, d.value);
    else if (d.width == 4) put32(b, d.at, uint32_t(d.value));
    else b[d.at] = uint8_t(d.value);
    EXPECT_EQ(d.expect, openBytes(b)) << d.what;
}

// Byte offsets of the first and second table entries, which hold as long as the writer puts the
// table directly behind the header.
const size_t E0 = KWB_HEADER_SIZE;
const size_t E1 = KWB_HEADER_SIZE + KWB_ENTRY_SIZE;

// Several values are chosen to slip past 32-bit arithmetic: 0x80000000 frames times 2 channels is
// 0 in 32 bits, and sync index 0xFFFFFFFF plus 2 points is 1. The sync point case counts on the
// sync table following the four entries. 0x7FC00000 is the bit pattern of a float NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, KwbReaderDamage,
    ::testing::Values(
        Damage{"magic", 0, 1, 'X', KWAV_ERR_UNKNOWN_FORMAT},
        Damage{"version", KWB_HDR_VERSION, 4, 2, KWAV_ERR_UNKNOWN_FORMAT},
        Damage{"header size too small", KWB_HDR_SIZE, 4, 12, KWAV_ERR_BAD_DATA},
        Damage{"header size past the end", KWB_HDR_SIZE, 4, 0xFFFFFFF0u, KWAV_ERR_BAD_DATA},
        Damage{"count overflows the table", KWB_HDR_COUNT, 4, 0xFFFFFFFFu, KWAV_ERR_BAD_DATA},
        Damage{"count times entry size wraps 32 bits", KWB_HDR_COUNT, 4, 0x04000001u, KWAV_ERR_BAD_DATA},
        Damage{"sync count overflows", KWB_HDR_SYNCCOUNT, 4, 0x20000000u, KWAV_ERR_BAD_DATA},
        Damage{"table offset past the end", KWB_HDR_TABLE, 8, 0xFFFFFFFFFFFFFF00ull, KWAV_ERR_BAD_DATA},
        Damage{"names past the end", KWB_HDR_NAMES, 8, 1u << 30, KWAV_ERR_BAD_DATA},
        Damage{"names size past the end", KWB_HDR_NAMESSIZE, 8, ~0ull, KWAV_ERR_BAD_DATA},
        Damage{"sync table past the end", KWB_HDR_SYNCS, 8, 1ull << 40, KWAV_ERR_BAD_DATA},
        Damage{"data area past the end", KWB_HDR_DATASIZE, 8, 1ull << 33, KWAV_ERR_BAD_DATA},
        Damage{"unknown format", E0 + KWB_ENT_FORMAT, 1, 9, KWAV_ERR_UNKNOWN_FORMAT},
        Damage{"no channels", E0 + KWB_ENT_CHANNELS, 1, 0, KWAV_ERR_BAD_DATA},
        Damage{"rate 0", E0 + KWB_ENT_RATE, 4, 0, KWAV_ERR_BAD_DATA},
        Damage{"length larger than the data", E0 + KWB_ENT_LENGTH, 4, 101, KWAV_ERR_BAD_DATA},
        Damage{"length times channels wraps", E0 + KWB_ENT_LENGTH, 4, 0x80000000u, KWAV_ERR_BAD_DATA},
        Damage{"data offset past the area", E0 + KWB_ENT_DATAOFFSET, 8, 0xFFFFFFFFFFFFFFF0ull, KWAV_ERR_BAD_DATA},
        Damage{"data offset plus size past the area", E1 + KWB_ENT_DATAOFFSET, 8, 1u << 20, KWAV_ERR_BAD_DATA},
        Damage{"loop end past the length", E0 + KWB_ENT_LOOPEND, 4, 101, KWAV_ERR_BAD_DATA},
        Damage{"loop start after loop end", E0 + KWB_ENT_LOOPSTART, 4, 90, KWAV_ERR_BAD_DATA},
        Damage{"name past the name table", E0 + KWB_ENT_NAME, 4, 0x7FFFFFFFu, KWAV_ERR_BAD_DATA},
        Damage{"sync range wraps 32 bits", E0 + KWB_ENT_SYNCFIRST, 4, 0xFFFFFFFFu, KWAV_ERR_BAD_DATA},
        Damage{"more syncs than the table", E0 + KWB_ENT_SYNCCOUNT, 4, 3, KWAV_ERR_BAD_DATA},
        Damage{"sync point after the end", KWB_HEADER_SIZE + 4 * KWB_ENTRY_SIZE, 4, 101, KWAV_ERR_BAD_DATA},
        Damage{"volume not a number", E0 + KWB_ENT_VOLUME, 4, 0x7FC00000u, KWAV_ERR_BAD_DATA}));

// A name table without a final terminator is cut at its end.
TEST(KwbReader, NamesAreTerminatedAtTheTableEnd)
{
    KwbWriter w;
    w.addPcm16(kwbTestSignal16(10, 1, 0), 1, 48000, "abc");
    std::vector<uint8_t> b = w.build();
    uint64_t namesAt = 0;
    // Each byte is widened before the shift, since a uint8_t would only promote to int, which
    // cannot be shifted by up to 56 bits.
    for (int i = 0; i < 8; i++) namesAt |= uint64_t(b[KWB_HDR_NAMES + size_t(i)]) << (8 * i);
    // "abc" is the only name and stands at the start of the table, so its zero is the byte at
    // index 3.
    b[size_t(namesAt) + 3] = 'd'; // overwrite the terminator
    KwbMemoryInput in(b.data(), b.size());
    KwbReader r;
    ASSERT_EQ(KWAV_OK, r.open(&in));
    EXPECT_STREQ("abcd", r.name(r.entry(0).nameOffset));
}
