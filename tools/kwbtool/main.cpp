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

// The folder goes first, so a dot in a folder name is never taken for the extension. Only the last
// dot counts: "fx/door.open.wav" gives "door.open". A name whose only dot is its first character,
// such as ".wav", is kept whole, so that it does not become empty.
std::string baseName(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    std::string n = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = n.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
}

// The mixer plays at most 8 input channels: a bank entry with more would
// build but answer 38 (KWAV_ERR_SOUND_UNUSABLE) whenever it is played.
const int PLAYABLE_CHANNELS = 8;

// The stored format that keeps the source's precision.
uint8_t keepFormat(int sfformat)
{
    // The mask drops the container and leaves the sample encoding, so a 16-bit FLAC and a 16-bit
    // WAV are treated alike. Encodings without a case here, Vorbis among them, are stored as
    // float.
    switch (sfformat & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return KWB_FORMAT_PCM8;
    case SF_FORMAT_PCM_16: return KWB_FORMAT_PCM16;
    case SF_FORMAT_PCM_24: return KWB_FORMAT_PCM24;
    default: return KWB_FORMAT_FLOAT;
    }
}

const char *formatName(unsigned format)
{
    switch (format)
    {
    case KWB_FORMAT_PCM8: return "pcm8";
    case KWB_FORMAT_PCM16: return "pcm16";
    case KWB_FORMAT_PCM24: return "pcm24";
    case KWB_FORMAT_FLOAT: return "float";
    case KWB_FORMAT_IMAADPCM: return "adpcm";
    default: return "unknown format";
    }
}

// Samples are read as doubles whatever the source holds (libsndfile scales
// integer sources to -1..1 then, and reading float sources as integers would
// not be scaled at all) and quantised here, rounded to the nearest step and
// kept in range. An integer source stored at its own width comes back exactly.
template <typename T> std::vector<T> quantise(const std::vector<double> &x, double scale, double lo, double hi)
{
    std::vector<T> v(x.size());
    for (size_t i = 0; i < x.size(); i++)
    {
        // At scale 32768 an input of 0.5 gives 16384 and -1.0 gives -32768, but 1.0 gives 32768,
        // one step above the 16-bit range, and is held at 32767. The clamp has to come before the
        // cast, because converting an out-of-range double to an integer type is undefined.
        double q = std::nearbyint(x[i] * scale);
        v[i] = T(q < lo ? lo : q > hi ? hi : q);
    }
    return v;
}

// Takes interleaved samples and returns the writer's result, which readSound uses as the index of
// the new subsound.
int addSamples(KwbWriter &w, uint8_t fmt, const std::vector<double> &x, int channels, uint32_t rate,
               const std::string &name)
{
    switch (fmt)
    {
    case KWB_FORMAT_PCM16:
        return w.addPcm16(quantise<int16_t>(x, 32768.0, -32768.0, 32767.0), channels, rate, name);
    case KWB_FORMAT_IMAADPCM:
        return w.addImaAdpcm(quantise<int16_t>(x, 32768.0, -32768.0, 32767.0), channels, rate, 505, name);
    case KWB_FORMAT_PCM24:
        return w.addPcm24(quantise<int32_t>(x, 8388608.0, -8388608.0, 8388607.0), channels, rate, name);
    case KWB_FORMAT_PCM8:
    {
        // Eight-bit data is stored unsigned with its middle at 128, so it is quantised as signed
        // values first and then shifted: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
        std::vector<int16_t> s = quantise<int16_t>(x, 128.0, -128.0, 127.0);
        std::vector<uint8_t> b(s.size());
        for (size_t i = 0; i < s.size(); i++) b[i] = uint8_t(s[i] + 128);
        return w.addPcm8(b, channels, rate, name);
    }
    default:
        // Float is neither scaled nor clamped, so peaks beyond -1..1 survive.
        return w.addFloat(std::vector<float>(x.begin(), x.end()), channels, rate, name);
    }
}

// Returns false so that a caller can report and fail in one statement. The message holds because
// main returns on the first false, before it reaches writeFile.
bool refuse(const std::string &path, const char *why)
{
    std::fprintf(stderr, "kwbtool: %s: %s; no bank written\n", path.c_str(), why);
    return false;
}

// Any string not listed falls through to the source's own format. main has already turned away
// unknown names, so only "keep" gets that far.
uint8_t chosenFormat(const std::string &format, int sfformat)
{
    if (format == "pcm8") return KWB_FORMAT_PCM8;
    if (format == "pcm16") return KWB_FORMAT_PCM16;
    if (format == "pcm24") return KWB_FORMAT_PCM24;
    if (format == "float") return KWB_FORMAT_FLOAT;
    if (format == "adpcm") return KWB_FORMAT_IMAADPCM;
    return keepFormat(sfformat);
}

// Needs the file still open and the subsound already added, since cue positions are compared with
// its length.
void readMarkers(SNDFILE *f, const SF_INFO &info, KwbWriterSound &s)
{
    SF_INSTRUMENT inst;
    // Only the first loop is used, and only if it is not empty and lies within the audio: with
    // 1000 frames, 100..1000 is taken, while 100..1001 or 100..100 leaves the loop fields as they
    // were.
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
            // SF_CUES has room for 100 cue points, which bounds the index whatever count is
            // reported.
            for (uint32_t i = 0; i < all.cue_count && i < 100; i++)
            {
                uint32_t at = uint32_t(all.cue_points[i].sample_offset);
                // A cue exactly at the end is kept; one beyond it is dropped without failing the
                // file.
                if (at > s.length) continue;
                s.syncPoints.push_back({at, "cue" + std::to_string(all.cue_points[i].indx)});
            }
        }
    }
}

// Warns when a new subsound takes a name an earlier one has: a host that
// looks sounds up by name finds the first.
void warnSameName(KwbWriter &w, int index, const std::string &path)
{
    // Searching upwards makes the reported index the first holder of the name: with "hit" at 0, 1
    // and 2, both later ones are reported against 0. The subsound is kept all the same.
    for (int i = 0; i < index; i++)
    {
        if (w.sound(i).name == w.sound(index).name)
        {
            std::fprintf(stderr, "kwbtool: warning: %s is named \"%s\" like subsound %d; a lookup by name finds %d\n",
                         path.c_str(), w.sound(index).name.c_str(), i, i);
            return;
        }
    }
}

bool readSound(const std::string &path, const std::string &format, KwbWriter &w)
{
    SF_INFO info;
    // libsndfile expects the format field to be zero when it opens a file for reading.
    std::memset(&info, 0, sizeof(info));
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return refuse(path, sf_strerror(nullptr));
    const char *bad = nullptr;
    // These checks come before the sizes are cast and multiplied below, where a negative count
    // would turn into a huge one.
    if (info.frames == 0)
        bad = "holds no audio (0 frames)";
    else if (info.channels > PLAYABLE_CHANNELS)
        bad = "has more than 8 channels, which the mixer cannot play";
    else if (info.channels <= 0 || info.frames < 0 || info.frames > 0xFFFFFFF0ll)
        bad = "has no channels or is too long for a bank (4 G frames at most)";
    else if (info.samplerate <= 0 || uint32_t(info.samplerate) > KWB_MAX_RATE)
        bad = "has a sample rate a bank cannot hold";
    if (bad)
    {
        sf_close(f);
        return refuse(path, bad);
    }
    std::vector<double> x(size_t(info.frames) * size_t(info.channels));
    // The call counts frames, not single values, so a stereo file of 48000 frames fills 96000
    // doubles and returns 48000. A short read is refused before anything is added to the writer.
    bool ok = sf_readf_double(f, x.data(), info.frames) == info.frames;
    int index = -1;
    if (ok)
    {
        index = addSamples(w, chosenFormat(format, info.format), x, info.channels, uint32_t(info.samplerate),
                           baseName(path));
        readMarkers(f, info, w.sound(index));
    }
    sf_close(f);
    if (!ok)
        return refuse(path, "ends before the length its header gives (short read)");
    warnSameName(w, index, path);
    return true;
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
    // The input gets a pointer into the vector, so the vector must be complete by now: growing it
    // later could move its storage.
    KwbMemoryInput in(b.data(), b.size());
    KwbReader r;
    KWAV_RESULT res = r.open(&in);
    if (res != KWAV_OK)
    {
        std::fprintf(stderr, "kwbtool: %s is not a usable bank: %d %s\n", path, int(res), KWAV_ErrorName(res));
        return 1;
    }
    std::printf("bank %s: %u subsounds, flags 0x%x, check value 0x%016" PRIx64 "\n", path, r.count(),
                r.header().bankFlags, r.header().checkValue);
    for (uint32_t i = 0; i < r.count(); i++)
    {
        const KwbEntry &e = r.entry(i);
        std::string same;
        // The search stops at the first earlier match, since a filled string ends the loop.
        for (uint32_t j = 0; j < i && same.empty(); j++)
        {
            if (!std::strcmp(r.name(r.entry(j).nameOffset), r.name(e.nameOffset)))
                same = ", same name as subsound " + std::to_string(j);
        }
        std::printf("%4u %-24s %s, %u ch, %u Hz, %u frames, loop %u..%u, %u sync points%s\n", i,
                    r.name(e.nameOffset), formatName(e.format), e.channels, e.rate, e.length, e.loopStart,
                    e.loopEnd, e.syncCount, same.c_str());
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
        // Steps past the value it returns, so the loop does not read it again as an option or
        // input. It gives null when the option is the last argument.
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--list")
        {
            const char *p = next();
            // Listing ends the parse at once; arguments after the bank's name are not looked at.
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
            // Base 0 lets the prefix choose the number base: 0x10 is 16 and 010 is 8.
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
    // Inputs are read only after all arguments are parsed, so an option placed after a file name
    // still applies to that file. Their order on the command line is the order in which they are
    // added.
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
