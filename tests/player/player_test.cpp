// The command-line player end to end: a project and a bank written by the
// fixture writers into a temporary folder, played by kwav-play into a WAV
// file, and the file measured; its failures end it with the result code as
// the exit status and the code's name on standard error.
#include "kwavlo_analysis.h"
#include "kwb_writer.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"
#include "kwav_errors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace KweTest;
using namespace KWAVTest;

namespace
{

const int RATE = 48000;
const uint32_t VERSION = 0x450000;
const uint32_t TICK_MS = 300;
const size_t BLOCK = 480; // the player's update block

struct Outcome
{
    int status = -1; // the exit status, or -1 when the program did not exit
    std::string out, err;
};

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Wav
{
    int format = 0, channels = 0, rate = 0, bits = 0;
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

uint32_t le32(const std::string &b, size_t at)
{
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

uint16_t le16(const std::string &b, size_t at)
{
    return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8);
}

// Reads a float stereo WAV file chunk by chunk; false when it is not one.
bool readWav(const std::string &path, Wav *wav)
{
    std::string b = slurp(path);
    if (b.size() < 12 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "WAVE"))
        return false;
    for (size_t at = 12; at + 8 <= b.size();)
    {
        std::string id = b.substr(at, 4);
        size_t size = le32(b, at + 4), body = at + 8;
        if (body + size > b.size())
            return false;
        if (id == "fmt " && size >= 16)
        {
            wav->format = le16(b, body);
            wav->channels = le16(b, body + 2);
            wav->rate = (int)le32(b, body + 4);
            wav->bits = le16(b, body + 14);
        }
        else if (id == "data" && wav->channels == 2 && wav->bits == 32)
        {
            size_t frames = size / 8;
            const float *f = reinterpret_cast<const float *>(b.data() + body);
            for (size_t i = 0; i < frames; i++)
            {
                float l, r;
                memcpy(&l, f + 2 * i, 4);
                memcpy(&r, f + 2 * i + 1, 4);
                wav->left.push_back(l);
                wav->right.push_back(r);
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// A project "game" with the group "sfx": "beep", a looping 440 Hz oscillator,
// and "tick", a one-shot 1 kHz bank sample of TICK_MS panned fully left.
std::vector<uint8_t> gameProject()
{
    ProjectDesc p;
    p.version = VERSION;
    p.name = "game";
    BankDesc bank;
    bank.flags = 0x100; // loaded into memory
    bank.name = "game";
    p.banks = {bank};
    PropertyBlockDesc block;
    block.volumeMin = block.volumeMax = 1.0f;
    p.propertyBlocks = {block};
    SoundDefDesc beep, tick;
    beep.name = "beep";
    WaveEntryDesc osc;
    osc.type = 1;
    osc.frequency = 440.0f;
    beep.entries = {osc};
    tick.name = "tick";
    WaveEntryDesc sample;
    sample.type = 0;
    sample.bankIndex = 0;
    sample.subsound = 0;
    sample.secondValue = TICK_MS;
    tick.entries = {sample};
    p.soundDefs = {beep, tick};
    p.strings = {"beep", "tick"};
    GroupDesc g("sfx");
    for (uint16_t i = 0; i < 2; i++)
    {
        EventTemplateDesc t(p.strings[i]);
        t.nameIndex = i;
        t.definitionFlags = 0x10;
        t.volume = 0.5f;
        if (i == 1)
            t.speakerLevels[1] = 0.0f;
        SimpleBodyDesc body;
        body.sound.soundDefIndex = i;
        body.sound.flags = i == 1 ? 0x1 : 0x0;
        t.body = encodeSimpleBody(body, VERSION);
        g.events.push_back(encodeTemplate(t, VERSION));
    }
    p.groups = {g};
    return writeProject(p);
}

bool writeGameBank(const std::string &path)
{
    KWAV::KwbWriter w;
    std::vector<float> samples(RATE * TICK_MS / 1000);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = 0.5f * (float)sin(2 * M_PI * 1000.0 * (double)i / RATE);
    w.addFloat(samples, 1, RATE, "tick");
    return w.writeFile(path);
}

class Player : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kwavplayerXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_TRUE(writeFile(folder + "/game.kwe", gameProject()));
        ASSERT_TRUE(writeGameBank(folder + "/game.kwb"));
        wav = folder + "/out.wav";
    }
    void TearDown() override
    {
        for (const char *name : {"game.kwe", "game.kwb", "out.wav", "demo.kwe", "demo.kwb", "stdout", "stderr"})
            remove((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }

    Outcome run(const char *program, const std::vector<std::string> &args)
    {
        std::string out = folder + "/stdout", err = folder + "/stderr";
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = o >= 0 && e >= 0 ? spawn(program, args, o, e) : -1;
        close(o);
        close(e);
        Outcome r;
        r.status = exitStatus(pid);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }
    Outcome play(const std::vector<std::string> &args) { return run(KWAV_PLAY_BIN, args); }

    // Runs the player with its standard output on a pipe and interrupts it
    // as Ctrl-C would once its first progress line has come.
    Outcome playInterrupted(const std::vector<std::string> &args)
    {
        Outcome r;
        int ends[2];
        if (pipe(ends) != 0)
            return r;
        pid_t pid = spawn(KWAV_PLAY_BIN, args, ends[1], 2);
        close(ends[1]);
        char c;
        bool interrupted = false;
        while (read(ends[0], &c, 1) == 1)
        {
            r.out += c;
            if (c == '\n' && !interrupted && pid > 0)
                interrupted = kill(pid, SIGINT) == 0;
        }
        close(ends[0]);
        r.status = exitStatus(pid);
        return r;
    }

    static pid_t spawn(const char *program, const std::vector<std::string> &args, int out, int err)
    {
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        if (dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        std::vector<char *> argv{const_cast<char *>(program)};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program, argv.data());
        _exit(127);
    }

    // The exit status, or -1 when the program did not exit by itself.
    static int exitStatus(pid_t pid)
    {
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            return WEXITSTATUS(status);
        return -1;
    }

    std::string folder, wav;
};

TEST_F(Player, OscillatorEventPlaysItsToneForTheGivenSeconds)
{
    Outcome r = play({folder + "/game.kwe", "game/sfx/beep", "--wav", wav, "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 of 1 playing: beep"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrote " + wav), std::string::npos) << r.out;

    Wav w;
    ASSERT_TRUE(readWav(wav, &w));
    EXPECT_EQ(w.format, 3);
    EXPECT_EQ(w.rate, RATE);
    // One second of updates, and at most the closing update after it.
    EXPECT_GE(w.frames(), (size_t)RATE);
    EXPECT_LE(w.frames(), (size_t)RATE + 2 * BLOCK);
    size_t from = RATE / 4, count = RATE / 2;
    EXPECT_GT(rms(w.left, from, count), 0.05);
    EXPECT_NEAR(zeroCrossingFrequency(w.left, RATE, from, count), 440.0, 4.0);
    EXPECT_GT(goertzelAmplitude(w.left, 440.0, RATE, from, count),
              20 * goertzelAmplitude(w.left, 660.0, RATE, from, count));
    EXPECT_NEAR(rms(w.left, from, count), rms(w.right, from, count), 1e-3); // the centre
}

TEST_F(Player, OneShotSampleEndsThePlayerByItselfOnItsPannedSide)
{
    Outcome r = play({folder + "/game.kwe", "game/sfx/tick", "--wav", wav});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("0 of 1 playing"), std::string::npos) << r.out;

    Wav w;
    ASSERT_TRUE(readWav(wav, &w));
    size_t tick = RATE * TICK_MS / 1000;
    // The player stopped soon after the sample ended, not at a time limit.
    EXPECT_GE(w.frames(), tick);
    EXPECT_LT(w.frames(), tick + (size_t)RATE / 5);
    long first = firstAbove(w.left, 0.01f), last = lastAbove(w.left, 0.01f);
    ASSERT_GE(first, 0);
    EXPECT_NEAR((double)(last - first), (double)tick, RATE / 100.0);
    EXPECT_NEAR(zeroCrossingFrequency(w.left, RATE, (size_t)first, tick / 2), 1000.0, 10.0);
    EXPECT_LT(peak(w.right, 0, w.frames()), 1e-4f);
}

TEST_F(Player, ARampedParameterCrossfadesTheDemosComplexEvent)
{
    Outcome made = run(KWAV_MAKE_DEMO_BIN, {folder});
    ASSERT_EQ(made.status, 0) << made.err;
    Outcome r = play({folder + "/demo.kwe", "demo/sfx/drive", "--param", "speed=0:1:2", "--wav", wav, "--seconds", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    Wav w;
    ASSERT_TRUE(readWav(wav, &w));
    // The hum (220 Hz) gives way to the tone (880 Hz) as speed rises.
    size_t count = RATE / 10;
    double humEarly = goertzelAmplitude(w.left, 220.0, RATE, RATE / 10, count);
    double humLate = goertzelAmplitude(w.left, 220.0, RATE, RATE * 19 / 10 - count, count);
    double toneEarly = goertzelAmplitude(w.left, 880.0, RATE, RATE / 10, count);
    double toneLate = goertzelAmplitude(w.left, 880.0, RATE, RATE * 19 / 10 - count, count);
    EXPECT_GT(humEarly, 4 * humLate) << humEarly << " " << humLate;
    EXPECT_GT(toneLate, 4 * toneEarly) << toneEarly << " " << toneLate;
    // A value the event has no parameter for is left alone.
    Outcome other = play({folder + "/demo.kwe", "demo/sfx/drive", "--param", "gear=3", "--wav", wav, "--seconds", "0.1"});
    EXPECT_EQ(other.status, 0) << other.err;
}

TEST_F(Player, DemoProjectWrittenByTheDemoWriterPlaysEveryEvent)
{
    Outcome made = run(KWAV_MAKE_DEMO_BIN, {folder});
    ASSERT_EQ(made.status, 0) << made.err;
    Outcome r = play({folder + "/demo.kwe", "demo/sfx/tone", "demo/sfx/blips", "demo/sfx/chime", "demo/sfx/hum", "--wav",
                  wav, "--seconds", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("4 of 4 playing: tone blips chime hum"), std::string::npos) << r.out;

    Wav w;
    ASSERT_TRUE(readWav(wav, &w));
    size_t from = RATE, count = RATE / 2; // after the tone's fade-in and the chime's attack
    // The tone (440 Hz) is heard, the hum (220 Hz) louder on the right.
    EXPECT_GT(goertzelAmplitude(w.left, 440.0, RATE, from, count), 0.02);
    EXPECT_GT(goertzelAmplitude(w.right, 220.0, RATE, from, count),
              2 * goertzelAmplitude(w.left, 220.0, RATE, from, count));
    // The chime (880 Hz) rings on the left while it lasts.
    EXPECT_GT(goertzelAmplitude(w.left, 880.0, RATE, RATE / 10, RATE / 2),
              2 * goertzelAmplitude(w.right, 880.0, RATE, RATE / 10, RATE / 2));
    // The blips (660 Hz) are blips: loud while one sounds, gone between two,
    // every 250 ms, rather than copies that pile up into a steady tone.
    double loudest = 0, quietest = 1;
    for (size_t at = RATE; at < RATE + RATE / 4; at += RATE / 100)
    {
        double a = goertzelAmplitude(w.left, 660.0, RATE, at, RATE / 100);
        loudest = std::max(loudest, a);
        quietest = std::min(quietest, a);
    }
    EXPECT_GT(loudest, 4 * quietest) << loudest << " " << quietest;
    // Nothing is over full scale.
    EXPECT_LE(peak(w.left, 0, w.frames()), 1.0f);
    EXPECT_LE(peak(w.right, 0, w.frames()), 1.0f);
    // At the end of the play time the events stop with their fade-out: the
    // render goes on past 2 s and ends in silence, not in a click.
    EXPECT_GT(w.frames(), (size_t)RATE * 2 + RATE / 10);
    EXPECT_LT(peak(w.left, w.frames() - BLOCK, BLOCK), 0.01f);
    EXPECT_LT(peak(w.right, w.frames() - BLOCK, BLOCK), 0.01f);
}

// The demo's composition through --cue: the calm theme's first bar (C
// major, 261.63 Hz first) starts at once; with the intensity parameter up
// the second bar is the tense theme (its 110 Hz pulse); without it the calm
// answer follows and no pulse sounds. A cue nobody defined fails by name.
TEST_F(Player, DemoMusicPlaysThroughACueAndAMusicParameterPicksTheTheme)
{
    Outcome made = run(KWAV_MAKE_DEMO_BIN, {folder});
    ASSERT_EQ(made.status, 0) << made.err;
    struct Case
    {
        const char *param;
        bool tense;
    } cases[] = {{"intensity=1", true}, {"intensity=0", false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.param);
        Outcome r = play({folder + "/demo.kwe", "--cue", "calm", "--music-param", c.param, "--wav", wav, "--seconds",
                          "5"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("1 of 1 playing: music"), std::string::npos) << r.out;
        Wav w;
        ASSERT_TRUE(readWav(wav, &w));
        EXPECT_GT(goertzelAmplitude(w.left, 261.63, RATE, RATE / 50, RATE / 4), 0.02);
        double pulse = goertzelAmplitude(w.left, 110.0, RATE, 2 * RATE + RATE / 50, RATE / 10);
        if (c.tense)
            EXPECT_GT(pulse, 0.02);
        else
            EXPECT_LT(pulse, 0.005);
    }
    Outcome missing = play({folder + "/demo.kwe", "--cue", "loud", "--wav", wav, "--seconds", "1"});
    EXPECT_EQ(missing.status, (int)KWAV_ERR_NO_SUCH_MUSIC_ITEM);
    EXPECT_NE(missing.err.find("finding the cue loud"), std::string::npos) << missing.err;
    Outcome bad = play({folder + "/demo.kwe", "--cue", "calm", "--music-param", "intensity", "--wav", wav});
    EXPECT_EQ(bad.status, 2);
}

// A run that fails leaves an existing WAV file as it was; a missing bank is
// named; an event named twice plays and counts once; --help explains every
// option; --log shows why a project was refused.
TEST_F(Player, FailedRunsKeepTheWavFileAndSayWhatIsMissing)
{
    ASSERT_TRUE(writeFile(wav, std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    Outcome unknown = play({folder + "/game.kwe", "game/sfx/none", "--wav", wav});
    EXPECT_EQ(unknown.status, KWAV_ERR_NO_SUCH_ITEM) << unknown.err;
    EXPECT_EQ(slurp(wav), "keep");

    ASSERT_EQ(rename((folder + "/game.kwb").c_str(), (folder + "/demo.kwb").c_str()), 0);
    Outcome noBank = play({folder + "/game.kwe", "game/sfx/tick", "--wav", wav});
    EXPECT_NE(noBank.status, 0);
    EXPECT_NE(noBank.err.find("sample bank " + folder + "/game.kwb is missing"), std::string::npos) << noBank.err;
    EXPECT_EQ(slurp(wav), "keep");

    std::vector<uint8_t> cut = gameProject();
    cut.resize(cut.size() / 2);
    ASSERT_TRUE(writeFile(folder + "/demo.kwe", cut));
    Outcome refused = play({folder + "/demo.kwe", "game/sfx/beep", "--wav", wav, "--log", "error"});
    EXPECT_EQ(refused.status, KWAV_ERR_BAD_DATA) << refused.err;
    EXPECT_NE(refused.err.find("demo.kwe refused at byte"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("cut off"), std::string::npos) << refused.err;
    Outcome quiet = play({folder + "/demo.kwe", "game/sfx/beep", "--wav", wav});
    EXPECT_EQ(quiet.err.find("refused at byte"), std::string::npos) << quiet.err;
    setenv("KWAV_PLAY_LOG", "error", 1);
    Outcome byVariable = play({folder + "/demo.kwe", "game/sfx/beep", "--wav", wav});
    unsetenv("KWAV_PLAY_LOG");
    EXPECT_NE(byVariable.err.find("demo.kwe refused at byte"), std::string::npos) << byVariable.err;

    Outcome help = play({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *option : {"--wav FILE", "--seconds N", "--log LEVEL", "--help", "KWAV_PLAY_LOG"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option << "\n" << help.out;
}

TEST_F(Player, EventNamedTwiceCountsOnceAndTheMinuteCapSaysSo)
{
    Outcome twice = play({folder + "/game.kwe", "game/sfx/beep", "game/sfx/beep", "--wav", wav, "--seconds", "1"});
    ASSERT_EQ(twice.status, 0) << twice.err;
    EXPECT_NE(twice.out.find("1 of 1 playing: beep"), std::string::npos) << twice.out;
    EXPECT_EQ(twice.out.find("limit"), std::string::npos) << twice.out;
    // A looping event rendered without --seconds.
    Outcome capped = play({folder + "/game.kwe", "game/sfx/beep", "--wav", wav});
    ASSERT_EQ(capped.status, 0) << capped.err;
    EXPECT_NE(capped.out.find("stopped at the 60 s limit"), std::string::npos) << capped.out;
}

TEST_F(Player, InterruptStopsALoopingEventAndClosesTheFile)
{
    // An hour renders for seconds even in a fast build: the interrupt comes long before.
    Outcome r = playInterrupted({folder + "/game.kwe", "game/sfx/beep", "--wav", wav, "--seconds", "3600"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("interrupted"), std::string::npos) << r.out;
    Wav w;
    ASSERT_TRUE(readWav(wav, &w)); // the header counts what was written
    EXPECT_GE(w.frames(), (size_t)RATE);
    EXPECT_LT(w.frames(), (size_t)RATE * 60);
    EXPECT_NEAR(zeroCrossingFrequency(w.left, RATE, RATE / 4, RATE / 2), 440.0, 4.0);
}

struct FailureCase
{
    const char *what;
    std::vector<std::string> args; // "@" stands for the temporary folder
    int status;
    const char *message;
};

TEST_F(Player, FailuresEndWithTheirCodeAndName)
{
    const FailureCase cases[] = {
        {"missing project", {"@/none.kwe", "game/sfx/beep", "--wav", "@/out.wav"}, KWAV_ERR_NOT_FOUND,
         KWAV_ErrorName(KWAV_ERR_NOT_FOUND)},
        {"not a project", {"@/game.kwb", "game/sfx/beep", "--wav", "@/out.wav"}, KWAV_ERR_UNKNOWN_FORMAT,
         KWAV_ErrorName(KWAV_ERR_UNKNOWN_FORMAT)},
        {"unknown event", {"@/game.kwe", "game/sfx/none", "--wav", "@/out.wav"}, KWAV_ERR_NO_SUCH_ITEM,
         KWAV_ErrorName(KWAV_ERR_NO_SUCH_ITEM)},
        {"unwritable WAV file", {"@/game.kwe", "game/sfx/beep", "--wav", "@/no/such/dir.wav"},
         KWAV_ERR_UNWANTED_ACCESS, "cannot write the WAV file"},
        {"no event path", {"@/game.kwe"}, 2, "usage: kwav-play"},
        {"bad seconds", {"@/game.kwe", "game/sfx/beep", "--seconds", "soon"}, 2, "usage: kwav-play"},
        {"unknown option", {"@/game.kwe", "game/sfx/beep", "--loud"}, 2, "usage: kwav-play"},
        {"param without value", {"@/game.kwe", "game/sfx/beep", "--param", "speed"}, 2, "usage: kwav-play"},
        {"param not a number", {"@/game.kwe", "game/sfx/beep", "--param", "speed=fast"}, 2, "usage: kwav-play"},
        {"ramp without time", {"@/game.kwe", "game/sfx/beep", "--param", "speed=0:1"}, 2, "usage: kwav-play"},
        {"ramp of no time", {"@/game.kwe", "game/sfx/beep", "--param", "speed=0:1:0"}, 2, "usage: kwav-play"},
    };
    for (const FailureCase &c : cases)
    {
        std::vector<std::string> args;
        for (std::string a : c.args)
            args.push_back(a[0] == '@' ? folder + a.substr(1) : a);
        Outcome r = play(args);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        if (c.status != 2)
        {
            EXPECT_NE(r.err.find(std::to_string(c.status) + " "), std::string::npos) << c.what << ": " << r.err;
        }
    }
}

} // namespace
