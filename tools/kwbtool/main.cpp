// kwbtool: builds a KWB sample bank from audio files, or lists one.
//
//   kwbtool -o bank.kwb [--stream|--sample|--compressed] [--check VALUE]
//           [--key KEY] [--format keep|pcm8|pcm16|pcm24|float|adpcm] FILE...
//   kwbtool --list bank.kwb
//
// Every input (WAV, FLAC, Ogg Vorbis: whatever libsndfile reads) becomes one
// subsound, named after the file without its folder and extension. Its
// instrument loop becomes the loop points and its cue points the sync points.
#include <sndfile.h>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "sound/kwavlo_kwb.h"
#include "kwb_writer.h"

using namespace KWAV;

namespace
{

int usage()
{
    std::fprintf(stderr,
                 "usage: kwbtool -o bank.kwb [--stream|--sample|--compressed] [--check VALUE] [--key KEY]\n"
                 "               [--format keep|pcm8|pcm16|pcm24|float|adpcm] FILE...\n"
                 "       kwbtool --list bank.kwb\n");
    return 2;
}

std::string baseName(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    std::string n = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = n.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
}

// The stored format that keeps the source's precision.
uint8_t keepFormat(int sfformat)
{
    switch (sfformat & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return KWB_FORMAT_PCM8;
    case SF_FORMAT_PCM_16: return KWB_FORMAT_PCM16;
    case SF_FORMAT_PCM_24: return KWB_FORMAT_PCM24;
    default: return KWB_FORMAT_FLOAT;
    }
}

bool readSound(const std::string &path, const std::string &format, KwbWriter &w)
{
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
    {
        std::fprintf(stderr, "kwbtool: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    if (info.channels <= 0 || info.channels > int(KWB_MAX_CHANNELS) || info.frames <= 0 ||
        info.frames > 0xFFFFFFF0ll || info.samplerate <= 0 || uint32_t(info.samplerate) > KWB_MAX_RATE)
    {
        std::fprintf(stderr, "kwbtool: %s: unsupported channels, rate or length\n", path.c_str());
        sf_close(f);
        return false;
    }
    uint8_t fmt = keepFormat(info.format);
    if (format == "pcm8") fmt = KWB_FORMAT_PCM8;
    else if (format == "pcm16") fmt = KWB_FORMAT_PCM16;
    else if (format == "pcm24") fmt = KWB_FORMAT_PCM24;
    else if (format == "float") fmt = KWB_FORMAT_FLOAT;
    size_t samples = size_t(info.frames) * size_t(info.channels);
    std::string name = baseName(path);
    int index;
    bool ok;
    if (format == "adpcm") fmt = KWB_FORMAT_IMAADPCM;
    if (fmt == KWB_FORMAT_PCM16 || fmt == KWB_FORMAT_IMAADPCM)
    {
        std::vector<int16_t> v(samples);
        ok = sf_readf_short(f, v.data(), info.frames) == info.frames;
        index = fmt == KWB_FORMAT_IMAADPCM ? w.addImaAdpcm(v, info.channels, uint32_t(info.samplerate), 505, name)
                                           : w.addPcm16(v, info.channels, uint32_t(info.samplerate), name);
    }
    else if (fmt == KWB_FORMAT_PCM8 || fmt == KWB_FORMAT_PCM24)
    {
        std::vector<int> v(samples);
        ok = sf_readf_int(f, v.data(), info.frames) == info.frames;
        if (fmt == KWB_FORMAT_PCM8)
        {
            std::vector<uint8_t> b(samples);
            for (size_t i = 0; i < samples; i++) b[i] = uint8_t((v[i] >> 24) + 128);
            index = w.addPcm8(b, info.channels, uint32_t(info.samplerate), name);
        }
        else
        {
            std::vector<int32_t> b(samples);
            for (size_t i = 0; i < samples; i++) b[i] = v[i] >> 8;
            index = w.addPcm24(b, info.channels, uint32_t(info.samplerate), name);
        }
    }
    else
    {
        std::vector<float> v(samples);
        ok = sf_readf_float(f, v.data(), info.frames) == info.frames;
        index = w.addFloat(v, info.channels, uint32_t(info.samplerate), name);
    }
    KwbWriterSound &s = w.sound(index);
    SF_INSTRUMENT inst;
    if (sf_command(f, SFC_GET_INSTRUMENT, &inst, sizeof(inst)) == SF_TRUE && inst.loop_count > 0 &&
        inst.loops[0].end > inst.loops[0].start && inst.loops[0].end <= unsigned(info.frames))
    {
        s.loopStart = inst.loops[0].start;
        s.loopEnd = inst.loops[0].end;
    }
    uint32_t cues = 0;
    if (sf_command(f, SFC_GET_CUE_COUNT, &cues, sizeof(cues)) == SF_TRUE && cues > 0)
    {
        SF_CUES all;
        if (sf_command(f, SFC_GET_CUE, &all, sizeof(all)) == SF_TRUE)
        {
            for (uint32_t i = 0; i < all.cue_count && i < 100; i++)
            {
                uint32_t at = uint32_t(all.cue_points[i].sample_offset);
                if (at > s.length) continue;
                s.syncPoints.push_back({at, "cue" + std::to_string(all.cue_points[i].indx)});
            }
        }
    }
    sf_close(f);
    if (!ok) std::fprintf(stderr, "kwbtool: %s: short read\n", path.c_str());
    return ok;
}

int list(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
    {
        std::fprintf(stderr, "kwbtool: cannot open %s\n", path);
        return 1;
    }
    std::vector<uint8_t> b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    KwbMemoryInput in(b.data(), b.size());
    KwbReader r;
    KWAV_RESULT res = r.open(&in);
    if (res != KWAV_OK)
    {
        std::fprintf(stderr, "kwbtool: %s is not a usable bank (%d)\n", path, int(res));
        return 1;
    }
    std::printf("bank %s: %u subsounds, flags 0x%x, check value 0x%016" PRIx64 "\n", path, r.count(),
                r.header().bankFlags, r.header().checkValue);
    for (uint32_t i = 0; i < r.count(); i++)
    {
        const KwbEntry &e = r.entry(i);
        std::printf("%4u %-24s format %u, %u ch, %u Hz, %u frames, loop %u..%u, %u sync points\n", i,
                    r.name(e.nameOffset), e.format, e.channels, e.rate, e.length, e.loopStart, e.loopEnd,
                    e.syncCount);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string out, format = "keep";
    std::vector<std::string> inputs;
    KwbWriter w;
    for (int i = 1; i < argc; i++)
    {
        std::string a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--list")
        {
            const char *p = next();
            return p ? list(p) : usage();
        }
        else if (a == "-o")
        {
            const char *p = next();
            if (!p) return usage();
            out = p;
        }
        else if (a == "--stream") w.setBankFlags(KWB_BANK_STREAM);
        else if (a == "--sample") w.setBankFlags(KWB_BANK_SAMPLE);
        else if (a == "--compressed") w.setBankFlags(KWB_BANK_COMPRESSED);
        else if (a == "--check")
        {
            const char *p = next();
            if (!p) return usage();
            w.setCheckValue(std::strtoull(p, nullptr, 0));
        }
        else if (a == "--key")
        {
            const char *p = next();
            if (!p) return usage();
            w.setKey(p);
        }
        else if (a == "--format")
        {
            const char *p = next();
            if (!p) return usage();
            format = p;
            if (format != "keep" && format != "pcm8" && format != "pcm16" && format != "pcm24" && format != "float" &&
                format != "adpcm")
                return usage();
        }
        else if (!a.empty() && a[0] == '-') return usage();
        else inputs.push_back(a);
    }
    if (out.empty() || inputs.empty()) return usage();
    for (const std::string &in : inputs)
    {
        if (!readSound(in, format, w)) return 1;
    }
    if (!w.writeFile(out))
    {
        std::fprintf(stderr, "kwbtool: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("kwbtool: wrote %s with %zu subsounds\n", out.c_str(), w.count());
    return 0;
}
