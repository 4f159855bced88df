// kwbtool builds banks from WAV, FLAC and Ogg files: the bank holds the
// samples, loop points and cue points of its sources.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <cmath>
#include <cstdlib>
#include <sys/wait.h>
#include "sound_fixture.h"
#include "sound/kwavlo_kwb.h"
#include "kwavlo_analysis.h"

#ifdef KWBTOOL_PATH

using namespace KWAV;
using namespace SoundTest;

namespace
{

bool writeSource(const std::string &path, int format, int channels, const std::vector<float> &x, bool markers)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    info.samplerate = 44100;
    info.channels = channels;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    if (markers)
    {
        SF_CUES cues;
        std::memset(&cues, 0, sizeof(cues));
        cues.cue_count = 1;
        cues.cue_points[0].indx = 7;
        cues.cue_points[0].sample_offset = 300;
        sf_command(f, SFC_SET_CUE, &cues, sizeof(cues));
        SF_INSTRUMENT inst;
        std::memset(&inst, 0, sizeof(inst));
        inst.loop_count = 1;
        inst.loops[0].mode = SF_LOOP_FORWARD;
        inst.loops[0].start = 100;
        inst.loops[0].end = 900;
        sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof(inst));
    }
    bool ok = sf_writef_float(f, x.data(), sf_count_t(x.size() / size_t(channels))) == sf_count_t(x.size() / size_t(channels));
    sf_close(f);
    return ok;
}

} // namespace

TEST(Kwbtool, BuildsABankFromWavFlacAndOgg)
{
    std::string dir = "/tmp/kwbtool_test_" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("mkdir -p " + dir).c_str()));
    std::vector<float> x(2000);
    for (size_t i = 0; i < x.size(); i++) x[i] = float(0.5 * std::sin(2 * M_PI * 441.0 * double(i / 2) / 44100.0));
    ASSERT_TRUE(writeSource(dir + "/drum.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, x, true));
    ASSERT_TRUE(writeSource(dir + "/pad.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, x, false));
    ASSERT_TRUE(writeSource(dir + "/voice.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, x, false));
    std::string bank = dir + "/out.kwb";
    std::string cmd = std::string(KWBTOOL_PATH) + " --stream --check 0x1234 -o " + bank + " " + dir + "/drum.wav " +
                      dir + "/pad.flac " + dir + "/voice.ogg > /dev/null";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    EXPECT_NE(0, std::system((std::string(KWBTOOL_PATH) + " -o " + dir + "/x.kwb " + dir + "/missing.wav 2> /dev/null").c_str()));

    KWAVTest::RenderSystem rs;
    Sound *s = nullptr;
    ASSERT_EQ(KWAV_OK, rs.system()->createSound(bank.c_str(), KWAV_CREATESAMPLE, nullptr, &s));
    uint64_t check = 0;
    SoundI::fromPublic(s)->getCheckValue(&check);
    EXPECT_EQ(0x1234u, check);
    int n = 0;
    s->getNumSubSounds(&n);
    ASSERT_EQ(3, n);
    Sound *drum = nullptr, *pad = nullptr, *voice = nullptr;
    s->getSubSound(0, &drum);
    s->getSubSound(1, &pad);
    s->getSubSound(2, &voice);
    char name[64];
    drum->getName(name, 64);
    EXPECT_STREQ("drum", name);
    KWAV_SOUND_FORMAT f;
    int ch = 0, bits = 0;
    drum->getFormat(nullptr, &f, &ch, &bits);
    EXPECT_EQ(KWAV_SOUND_FORMAT_PCM16, f);
    EXPECT_EQ(2, ch);
    pad->getFormat(nullptr, &f, &ch, &bits);
    EXPECT_EQ(KWAV_SOUND_FORMAT_PCM24, f);
    voice->getFormat(nullptr, &f, nullptr, nullptr);
    EXPECT_EQ(KWAV_SOUND_FORMAT_PCMFLOAT, f);
    unsigned a = 0, b = 0, len = 0;
    drum->getLoopPoints(&a, &b, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(100u, a);
    EXPECT_EQ(900u, b);
    drum->getLength(&len, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(1000u, len);
    int syncs = 0;
    drum->getNumSyncPoints(&syncs);
    ASSERT_EQ(1, syncs);
    KWAV_SYNCPOINT *p = nullptr;
    drum->getSyncPoint(0, &p);
    unsigned off = 0;
    drum->getSyncPointInfo(p, name, 64, &off, KWAV_TIMEUNIT_PCM);
    EXPECT_EQ(300u, off);
    EXPECT_STREQ("cue7", name);
    // The 24-bit FLAC keeps the samples to within its precision.
    void *data = nullptr, *d2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    ASSERT_EQ(KWAV_OK, pad->lock(0, 2000 * 4, &data, &d2, &l1, &l2));
    const float *v = static_cast<const float *>(data);
    for (size_t i = 0; i < 2000; i += 37) ASSERT_NEAR(x[i], v[i], 1e-6) << i;
    ASSERT_EQ(KWAV_OK, drum->lock(0, 4000, &data, &d2, &l1, &l2));
    const int16_t *d = static_cast<const int16_t *>(data);
    for (size_t i = 0; i < 2000; i += 37) ASSERT_NEAR(x[i], d[i] / 32768.0f, 1.0 / 32768) << i;
    s->release();
    // The same sources compressed: every subsound becomes IMA ADPCM.
    ASSERT_EQ(0, std::system((std::string(KWBTOOL_PATH) + " --format adpcm -o " + bank + " " + dir + "/drum.wav " +
                              dir + "/pad.flac > /dev/null").c_str()));
    ASSERT_EQ(KWAV_OK, rs.system()->createSound(bank.c_str(), KWAV_CREATESAMPLE, nullptr, &s));
    s->getSubSound(1, &pad);
    pad->getFormat(nullptr, &f, nullptr, &bits);
    EXPECT_EQ(KWAV_SOUND_FORMAT_IMAADPCM, f);
    ASSERT_EQ(KWAV_OK, pad->lock(0, 4000, &data, &d2, &l1, &l2));
    d = static_cast<const int16_t *>(data);
    for (size_t i = 0; i < 2000; i += 37) ASSERT_NEAR(x[i], d[i] / 32768.0f, 0.02) << i;
    s->release();
    std::system(("rm -rf " + dir).c_str());
}


namespace
{

struct ToolRun
{
    int status;
    std::string err, out;
};

std::string slurp(const std::string &path)
{
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb"))
    {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Runs kwbtool with the arguments; stdout and stderr are kept.
ToolRun kwbtool(const std::string &dir, const std::string &args)
{
    std::string cmd = std::string(KWBTOOL_PATH) + " " + args + " > " + dir + "/out.txt 2> " + dir + "/err.txt";
    int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp(dir + "/err.txt"), slurp(dir + "/out.txt")};
}

struct ToolDir
{
    std::string path = "/tmp/kwbtool_cases_" + std::to_string(getpid());
    ToolDir() { EXPECT_EQ(0, std::system(("mkdir -p " + path).c_str())); }
    ~ToolDir() { std::system(("rm -rf " + path).c_str()); }
};

std::vector<float> sine(size_t frames, int channels, double amplitude)
{
    std::vector<float> x(frames * size_t(channels));
    for (size_t i = 0; i < x.size(); i++)
        x[i] = float(amplitude * std::sin(2 * M_PI * 441.0 * double(i / size_t(channels)) / 44100.0));
    return x;
}

// The peak of a bank's subsound as the mixer plays it (mono, centre).
float playedPeak(const std::string &bank, int index)
{
    KWAVTest::RenderSystem rs(32, 480, 44100);
    Sound *s = nullptr, *sub = nullptr;
    if (rs.system()->createSound(bank.c_str(), KWAV_CREATESAMPLE, nullptr, &s) != KWAV_OK)
        return -1;
    s->getSubSound(index, &sub);
    Channel *c = nullptr;
    rs.system()->playSound(KWAV_CHANNEL_FREE, sub, false, &c);
    rs.renderTo(4410);
    float p = KWAVTest::peak(rs.channel(0), 0, rs.frames());
    s->release();
    return p;
}

} // namespace

// A 32-bit float source stored as integers or ADPCM keeps its level: it is
// read as float and quantised, not read as integers libsndfile leaves
// unscaled. Every format holds the half-scale sine to within its step.
TEST(Kwbtool, FloatSourceKeepsItsLevelInEveryFormat)
{
    ToolDir d;
    ASSERT_TRUE(writeSource(d.path + "/f.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, sine(4410, 1, 0.5), false));
    const char *formats[] = {"keep", "pcm8", "pcm16", "pcm24", "adpcm", "float"};
    for (const char *fmt : formats)
    {
        ToolRun r = kwbtool(d.path, std::string("--format ") + fmt + " -o " + d.path + "/b.kwb " + d.path + "/f.wav");
        ASSERT_EQ(0, r.status) << fmt << ": " << r.err;
        float p = playedPeak(d.path + "/b.kwb", 0);
        // A centred mono voice is heard at the pan law's share on each side.
        EXPECT_GT(p, 0.30f) << fmt;
        EXPECT_LT(p, 0.40f) << fmt;
    }
}

// Builds a one-sound bank of `samples` (written as `sfformat`) in `format`
// and returns the stored format and the first bytes of its data.
bool firstStoredBytes(const ToolDir &d, int sfformat, const std::vector<float> &samples, const char *format,
                      uint8_t *storedFormat, uint8_t *bytes, uint32_t count)
{
    if (!writeSource(d.path + "/s.wav", SF_FORMAT_WAV | sfformat, 1, samples, false) ||
        kwbtool(d.path, std::string("--format ") + format + " -o " + d.path + "/b.kwb " + d.path + "/s.wav").status)
        return false;
    std::string bank = slurp(d.path + "/b.kwb");
    KwbMemoryInput in(reinterpret_cast<const uint8_t *>(bank.data()), bank.size());
    KwbReader reader;
    if (reader.open(&in) != KWAV_OK)
        return false;
    *storedFormat = reader.entry(0).format;
    return reader.readData(0, 0, bytes, count) == KWAV_OK;
}

// pcm8 and pcm24 round to the nearest step rather than truncate: a sample
// three quarters of a step above or below zero is one step away.
TEST(Kwbtool, Pcm8AndPcm24RoundToTheNearestStep)
{
    ToolDir d;
    uint8_t format = 0;
    // 16-bit values 0x00C0 (0.75 of a pcm8 step) and -0x00C0.
    std::vector<float> x(400);
    for (size_t i = 0; i < x.size(); i++) x[i] = (i % 2 ? -192.0f : 192.0f) / 32768.0f;
    uint8_t bytes[2] = {};
    ASSERT_TRUE(firstStoredBytes(d, SF_FORMAT_PCM_16, x, "pcm8", &format, bytes, 2));
    ASSERT_EQ(KWB_FORMAT_PCM8, format);
    EXPECT_EQ(129, bytes[0]); // +0.75 step rounds up to +1
    EXPECT_EQ(127, bytes[1]); // -0.75 step rounds down to -1

    // A float source between two pcm24 steps: 100.75 steps becomes 101.
    for (size_t i = 0; i < x.size(); i++) x[i] = (i % 2 ? -100.75f : 100.75f) / 8388608.0f;
    uint8_t wide[6] = {};
    ASSERT_TRUE(firstStoredBytes(d, SF_FORMAT_FLOAT, x, "pcm24", &format, wide, 6));
    ASSERT_EQ(KWB_FORMAT_PCM24, format);
    int32_t first = int32_t(uint32_t(wide[0]) << 8 | uint32_t(wide[1]) << 16 | uint32_t(wide[2]) << 24) >> 8;
    int32_t second = int32_t(uint32_t(wide[3]) << 8 | uint32_t(wide[4]) << 16 | uint32_t(wide[5]) << 24) >> 8;
    EXPECT_EQ(101, first);
    EXPECT_EQ(-101, second);
}

// Inputs a bank cannot play are refused at build time, by name, and one bad
// input among good ones writes no bank at all.
TEST(Kwbtool, RefusesUnplayableInputsByNameAndWritesNoPartialBank)
{
    ToolDir d;
    ASSERT_TRUE(writeSource(d.path + "/ok.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, sine(441, 1, 0.5), false));
    ASSERT_TRUE(writeSource(d.path + "/nine.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 9, sine(441, 9, 0.5), false));
    ASSERT_TRUE(writeSource(d.path + "/eight.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8, sine(441, 8, 0.5), false));
    ASSERT_TRUE(writeSource(d.path + "/empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, {}, false));
    ASSERT_EQ(0, std::system(("printf 'RIFF....WAVEjunk' > " + d.path + "/broken.wav").c_str()));
    struct Case
    {
        const char *file, *says;
    } cases[] = {
        {"nine.wav", "more than 8 channels"},
        {"empty.wav", "no audio (0 frames)"},
        {"broken.wav", "broken.wav"},
        {"missing.wav", "missing.wav"},
    };
    for (const Case &c : cases)
    {
        std::string bank = d.path + "/b.kwb";
        std::remove(bank.c_str());
        ToolRun r = kwbtool(d.path, "-o " + bank + " " + d.path + "/ok.wav " + d.path + "/" + c.file + " " + d.path +
                                        "/eight.wav");
        EXPECT_NE(0, r.status) << c.file;
        EXPECT_NE(std::string::npos, r.err.find(c.says)) << c.file << ": " << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.file)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("no bank written")) << r.err;
        EXPECT_TRUE(slurp(bank).empty()) << c.file << ": a partial bank was written";
    }
    EXPECT_EQ(0, kwbtool(d.path, "-o " + d.path + "/b.kwb " + d.path + "/eight.wav").status);
}

// The listing names formats in words and marks subsounds that share a name;
// a file that is no bank is refused with the result's name.
TEST(Kwbtool, ListingNamesFormatsAndMarksSharedNames)
{
    ToolDir d;
    ASSERT_EQ(0, std::system(("mkdir -p " + d.path + "/a " + d.path + "/b").c_str()));
    ASSERT_TRUE(writeSource(d.path + "/a/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, sine(441, 1, 0.5), false));
    ASSERT_TRUE(writeSource(d.path + "/b/hit.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1, sine(441, 1, 0.5), false));
    ToolRun built = kwbtool(d.path, "-o " + d.path + "/b.kwb " + d.path + "/a/hit.wav " + d.path + "/b/hit.flac");
    ASSERT_EQ(0, built.status) << built.err;
    EXPECT_NE(std::string::npos, built.err.find("like subsound 0")) << built.err;
    ToolRun r = kwbtool(d.path, "--list " + d.path + "/b.kwb");
    ASSERT_EQ(0, r.status);
    EXPECT_NE(std::string::npos, r.out.find("pcm16, 1 ch")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("pcm24, 1 ch")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("same name as subsound 0")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("format ")) << r.out;
    ASSERT_EQ(0, std::system(("echo 'not a bank' > " + d.path + "/text.kwb").c_str()));
    ToolRun bad = kwbtool(d.path, "--list " + d.path + "/text.kwb");
    EXPECT_NE(0, bad.status);
    EXPECT_NE(std::string::npos, bad.err.find("KWAV_ERR_")) << bad.err;
}

#endif
