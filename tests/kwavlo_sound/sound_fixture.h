// Shared helpers of the sound tests: banks written by the test writer and a
// render system that plays them.
#ifndef SOUND_FIXTURE_H
#define SOUND_FIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "kwav.hpp"
#include "kwb_writer.h"
#include "kwavlo_render.h"
#include "api/kwavlo_sound.h"

namespace SoundTest
{

inline KWAV_CREATESOUNDEXINFO exinfoFor(const std::vector<uint8_t> &bank)
{
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.length = unsigned(bank.size());
    ex.suggestedsoundtype = KWAV_SOUND_TYPE_KWB;
    return ex;
}

// A create record that primes a stream at `subsound`, `seek` units in.
inline KWAV_CREATESOUNDEXINFO streamExinfo(int subsound, unsigned seek = 0, KWAV_TIMEUNIT unit = KWAV_TIMEUNIT_MS)
{
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.initialsubsound = subsound;
    ex.initialseekposition = seek;
    ex.initialseekpostype = unit;
    return ex;
}

// Memory and stream sounds of one bank file, for comparing the two.
inline void openBoth(KWAV::System *sys, const std::string &path, KWAV_MODE mode, KWAV_CREATESOUNDEXINFO *ex,
                     KWAV::Sound **memory, KWAV::Sound **stream)
{
    ASSERT_EQ(KWAV_OK, sys->createSound(path.c_str(), KWAV_CREATESAMPLE | mode, nullptr, memory));
    ASSERT_EQ(KWAV_OK, sys->createStream(path.c_str(), mode, ex, stream));
}

// Five mono 16-bit subsounds of distinct content, lengths 1000 + 300 i frames.
inline KWAV::KwbWriter fiveSoundBank()
{
    KWAV::KwbWriter w;
    for (int i = 0; i < 5; i++)
    {
        w.addPcm16(KWAV::kwbTestSignal16(1000 + 300 * uint32_t(i), 1, uint32_t(i)), 1, 48000,
                   "sound" + std::to_string(i));
    }
    return w;
}

inline KWAV::Sound *createFromMemory(KWAV::System *sys, const std::vector<uint8_t> &bank, KWAV_MODE mode,
                                     KWAV_CREATESOUNDEXINFO *ex, KWAV_RESULT *result = nullptr)
{
    KWAV_CREATESOUNDEXINFO local = exinfoFor(bank);
    if (!ex) ex = &local;
    ex->length = unsigned(bank.size());
    KWAV::Sound *s = nullptr;
    KWAV_RESULT r = sys->createSound(reinterpret_cast<const char *>(bank.data()), mode | KWAV_OPENMEMORY, ex, &s);
    if (result) *result = r;
    return s;
}

// A temporary bank file that removes itself.
struct TempBank
{
    std::string path;
    explicit TempBank(const KWAV::KwbWriter &w, const std::string &name = "bank")
    {
        char tmpl[] = "/tmp/kwbtestXXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        path = std::string(tmpl) + "_" + name + ".kwb";
        std::remove(tmpl);
        w.writeFile(path);
    }
    ~TempBank() { std::remove(path.c_str()); }
};

// Left channel of `frames` frames rendered while `ch` plays (fixture cleared first).
inline std::vector<float> renderLeft(KWAVTest::RenderSystem &rs, uint64_t frames)
{
    rs.renderTo(frames);
    std::vector<float> l = rs.channel(0);
    l.resize(size_t(frames));
    return l;
}

} // namespace SoundTest

#endif
