// Fuzz target of the KWB reader: any bytes either open as a bank whose every
// table entry, name and byte of data can be read and decoded, or are refused
// with a result code. Sample banks are also built into sounds from memory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "api/kwavlo_sound.h"
#include "sound/kwavlo_codec.h"
#include "sound/kwavlo_kwb.h"
#include "sound/kwavlo_soundmem.h"
#include "sound/kwavlo_stream.h"

using namespace KWAV;

// Sounds made without a system share one stream service for the whole run;
// it is taken down at exit, as a system's release would, so that the leak
// check sees it freed.
static void destroyStreamService()
{
    SoundService::destroy(nullptr);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool registered = atexit(&destroyStreamService) == 0;
    (void)registered;
    KwbMemoryInput in(data, size);
    KwbReader r;
    if (r.open(&in) != KWAV_OK)
    {
        return 0;
    }
    std::vector<uint8_t> buf;
    std::vector<float> out;
    for (uint32_t i = 0; i < r.count(); i++)
    {
        const KwbEntry &e = r.entry(i);
        (void)std::strlen(r.name(e.nameOffset));
        for (uint32_t k = 0; k < e.syncCount; k++) (void)std::strlen(r.name(r.syncPoints(i)[k].nameOffset));
        Codec *codec = codecCreate(e.format, e.channels, e.blockFrames, e.blockAlign);
        uint32_t bytes = e.dataSize < 65536 ? e.dataSize : 65536;
        // An entry without data has nothing to read (and an empty vector no
        // memory to read it into).
        buf.resize(bytes);
        if (bytes > 0 && r.readData(i, 0, buf.data(), bytes) == KWAV_OK && codec)
        {
            uint32_t units = bytes / codec->unitBytes();
            out.resize(size_t(units) * codec->unitFrames() * size_t(codec->channels()) + 1);
            codec->decode(buf.data(), units, out.data());
        }
        KWAVLO_DELETE(codec);
    }
    // The whole path of a memory bank sound, with an inclusion list.
    KWAV_CREATESOUNDEXINFO ex;
    std::memset(&ex, 0, sizeof(ex));
    ex.cbsize = sizeof(ex);
    ex.length = unsigned(size);
    const int list[] = {0, 2};
    ex.inclusionlist = list;
    ex.inclusionlistnum = r.count() > 2 ? 2 : 0;
    SoundI *s = nullptr;
    for (KWAV_MODE kind : {KWAV_CREATESAMPLE, KWAV_CREATECOMPRESSEDSAMPLE})
    {
        if (SoundI::create(nullptr, reinterpret_cast<const char *>(data), KWAV_OPENMEMORY | kind, 0,
                           KWAV_TIMEUNIT_RAWBYTES, &ex, nullptr, false, &s) != KWAV_OK)
        {
            continue;
        }
        unsigned used = 0;
        s->getMemoryInfo(0xFFFFFFFFu, 0, &used, nullptr);
        for (int i = 0; i < s->mNumSubs; i++)
        {
            VoiceSource src;
            if (!s->mSubs[i] || s->mSubs[i]->fillVoiceSource(&src) != KWAV_OK || !src.cursor) continue;
            out.resize(size_t(src.channels) * 512);
            src.cursor->seek(src.length / 3);
            src.cursor->read(out.data(), 512);
            src.cursor->release();
        }
        s->releaseImpl(false);
    }
    // The stream pipeline over the same bytes: prime every subsound and read
    // it through a cursor, with a small ring so that it refills many times.
    if (SoundI::create(nullptr, reinterpret_cast<const char *>(data), KWAV_OPENMEMORY | KWAV_CREATESTREAM, 256,
                       KWAV_TIMEUNIT_RAWBYTES, &ex, nullptr, false, &s) == KWAV_OK)
    {
        int n = 0;
        s->getNumSubSounds(&n);
        for (int i = 0; i < n && i < 8; i++)
        {
            Sound *sub = nullptr;
            s->getSubSound(i, &sub);
            if (SoundService *svc = SoundService::get(nullptr, false)) svc->update();
            VoiceSource src;
            if (!sub || SoundI::fromPublic(sub)->fillVoiceSource(&src) != KWAV_OK || !src.cursor) continue;
            out.resize(size_t(src.channels) * 512);
            for (int k = 0; k < 64; k++)
            {
                if (src.cursor->read(out.data(), 512) == 0) break;
            }
            src.cursor->seek(src.length / 2);
            src.cursor->read(out.data(), 512);
            src.cursor->release();
        }
        s->releaseImpl(false);
    }
    return 0;
}
