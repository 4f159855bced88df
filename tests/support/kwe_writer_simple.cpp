// See kwe_writer_simple.h.
#include "kwe_writer_simple.h"

namespace KweTest
{

// The order of the calls is the record's layout, and a gated field is left out entirely, not
// zero-filled. At version 0x260000, for example, the record has the name, chained, loopCount,
// autoPitchAtZero, both ignored words and the fade types.
void writeSoundRecord(ByteWriter &out, const SoundRecordDesc &s, uint32_t version)
{
    if (version < 0x270000)
        out.name(s.soundDefName);
    else
        out.u16(s.soundDefIndex);
    out.f32(s.start);
    out.f32(s.length);
    if (version >= 0x1e0000)
        out.u32(s.chained);
    out.u32(s.flags);
    if (version >= 0x1f0000)
        out.i32(s.loopCount);
    out.u32(s.autoPitch);
    out.f32(s.autoPitchReference);
    if (version >= 0x240000)
        out.f32(s.autoPitchAtZero);
    out.f32(s.frequencyOffset);
    if (version < 0x340000)
    {
        out.u32(s.ignored[0]);
        out.u32(s.ignored[1]);
    }
    out.f32(s.volume);
    out.f32(s.fadeIn);
    out.f32(s.fadeOut);
    if (version >= 0x180000)
    {
        out.u32(s.fadeInType);
        out.u32(s.fadeOutType);
    }
}

// The flags word goes first and has no version gate; the same version must reach the sound record.
std::vector<uint8_t> encodeSimpleBody(const SimpleBodyDesc &body, uint32_t version)
{
    ByteWriter out;
    out.u32(body.implFlags);
    writeSoundRecord(out, body.sound, version);
    return out.take();
}

} // namespace KweTest
