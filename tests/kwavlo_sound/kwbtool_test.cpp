// kwbtool builds banks from WAV, FLAC and Ogg files: the bank holds the
// samples, loop points and cue points of its sources.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <cmath>
#include <cstdlib>
#include "sound_fixture.h"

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

#endif
