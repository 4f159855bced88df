// Wave files as sounds: in memory they are one plain sound, as a stream a
// stream of one subsound; damaged ones are refused.
#include <gtest/gtest.h>
#include "sound_fixture.h"
#include "sound/kwavlo_kwb.h"

using namespace KWAV;
using namespace SoundTest;

namespace
{

// Writes the low byte first, as wave files store numbers: 0x00100003 becomes 03 00 10 00. The four
// bytes must already exist, since the vector is not grown.
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// mkstemp writes the final name over the X characters, so the array is returned after the call.
// The caller removes the file.
std::string writeTemp(const std::vector<uint8_t> &bytes)
{
    char tmpl[] = "/tmp/kwavwaveXXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0)
    {
        (void)!write(fd, bytes.data(), bytes.size());
        close(fd);
    }
    return tmpl;
}

} // namespace

TEST(SoundWave, PlaysAsASoundAndAsAStreamWithItsLoopAndCues)
{
    std::vector<int16_t> sig = kwbTestSignal16(3000, 1, 7);
    // The cues are given out of order, position 2000 before 1000, so that the check below can see
    // the sorting.
    std::vector<uint8_t> wave = kwbTestWave16(sig, 1, 48000, 500, 2500, {{9, 2000}, {4, 1000}});
    std::string path = writeTemp(wave);
    KWAVTest::RenderSystem rs;
    Sound *s = nullptr, *st = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createSound(path.c_str(), KWAV_CREATESAMPLE, nullptr, &s));
    KWAV_SOUND_TYPE type;
    KWAV_SOUND_FORMAT format;
    s->getFormat(&type, &format, nullptr, nullptr);
    EXPECT_EQ(KWAV_SOUND_TYPE_WAV, type);
    EXPECT_EQ(KWAV_SOUND_FORMAT_PCM16, format);
    // Zero is the expected answer, so the variable starts at a value that would fail if nothing
    // were written.
    int n = -1;
    s->getNumSubSounds(&n);
    EXPECT_EQ(0, n);
    unsigned a = 0, b = 0;
    s->getLoopPoints(&a, &b, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(500u, a);
    EXPECT_EQ(2500u, b);
    int syncs = 0;
    s->getNumSyncPoints(&syncs);
    ASSERT_EQ(2, syncs);
    KWAV_SYNCPOINT *p = nullptr;
    char name[32];
    unsigned off = 0;
    s->getSyncPoint(0, &p);
    s->getSyncPointInfo(p, name, 32, &off, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(1000u, off) << "cue points come sorted by position";
    EXPECT_STREQ("cue4", name);

    ASSERT_EQ(KWAV_OK, rs.system()->createStream(path.c_str(), 0, nullptr, &st));
    std::vector<float> want, got;
    Channel *ch = nullptr;
    rs.clear();
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, s, false, &ch));
    // Renders 480 frames beyond the 3000 of the signal, so what follows the end is compared as
    // well.
    want = renderLeft(rs, 3480);
    rs.clear();
    ASSERT_EQ(KWAV_OK, rs.system()->playSound(KWAV_CHANNEL_FREE, st, false, &ch));
    got = renderLeft(rs, 3480);
    EXPECT_EQ(want, got);
    // Comparing the two renders alone would pass if both were silent; this ties them to the source
    // at 30 points.
    for (size_t i = 0; i < 3000; i += 101) ASSERT_NEAR(sig[i] / 32768.0f * 0.70710678f, want[i], 1e-6) << i;
    s->release();
    st->release();
    std::remove(path.c_str());
}

TEST(SoundWave, DamagedWaveFilesAreRefused)
{
    std::vector<uint8_t> good = kwbTestWave16(kwbTestSignal16(100, 2, 1), 2, 44100);
    // The offsets are those of a plain wave header. A 32-bit write at 20 or 32 covers two 16-bit
    // fields: 0x00020003 sets format tag 3, floating point, with two channels, and 0x00100003 sets
    // a block align of 3 with 16 bits.
    struct Case
    {
        const char *what;
        size_t at;
        uint32_t value;
        KWAV_RESULT expect;
    } cases[] = {
        {"chunk size past the end", 16, 0x7FFFFFF0u, KWAV_ERR_BAD_DATA},
        {"block align that does not match", 32, 0x00100003u, KWAV_ERR_BAD_DATA},
        {"8-bit samples as floats", 20, 0x00020003u, KWAV_ERR_UNKNOWN_FORMAT},
        {"no channels", 20, 0x00000001u, KWAV_ERR_BAD_DATA},
        {"data size past the end", 40, 0xFFFFFF00u, KWAV_ERR_BAD_DATA},
    };
    KWAVTest::RenderSystem rs;
    for (const Case &c : cases)
    {
        std::vector<uint8_t> b = good;
        put32(b, c.at, c.value);
        KWAV_RESULT r = KWAV_OK;
        Sound *s = createFromMemory(rs.system(), b, KWAV_CREATESAMPLE, nullptr, &r);
        EXPECT_EQ(c.expect, r) << c.what;
        EXPECT_EQ(nullptr, s);
    }
    // Every prefix is refused or, once the data chunk is whole, plays.
    for (size_t n = 12; n < good.size(); n += 7)
    {
        // These prefixes go straight to the reader. They start at 12 bytes, the length of the RIFF
        // header, and stay shorter than the whole file, so a refusal is expected each time.
        std::vector<uint8_t> part(good.begin(), good.begin() + long(n));
        KwbMemoryInput in(part.data(), part.size());
        KwbReader r;
        KWAV_RESULT res = r.open(&in);
        EXPECT_TRUE(res == KWAV_ERR_BAD_DATA || res == KWAV_ERR_UNKNOWN_FORMAT) << n;
    }
}
