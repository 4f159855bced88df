// Event template records; see kwe_writer_body.h.
#include "kwe_writer_body.h"

namespace KweTest
{

// Encodes one event template for version v into a TemplateDesc that holds finished bytes and no
// write callback, so the group writer copies them unchanged. The project must therefore be written
// at the same version. The fields follow file order, not the order of their gates, which is why
// later additions sit between older fields.
TemplateDesc encodeTemplate(const EventTemplateDesc &e, uint32_t v)
{
    ByteWriter out;
    if (v >= 0x340000)
        out.u32(e.definitionFlags);
    // There is no string table at hand, so the index is written as given and the name is not
    // interned.
    if (v >= 0x410000)
        out.u32(e.nameIndex);
    else
        out.name(e.name);
    if (v >= 0x3a0000)
    {
        out.u32(e.guid[0]);
        out.u32(e.guid[1]);
        out.u32(e.guid[2]);
        out.u32(e.guid[3]);
    }
    out.f32(e.volume);
    out.f32(e.pitch);
    if (v >= 0x1b0000)
        out.f32(e.pitchRandomization);
    if (v >= 0x200000)
        out.f32(e.volumeRandomization);
    if (v >= 0xa0000)
        out.u32(e.priority);
    out.u32(e.maxPlaybacks);
    if (v >= 0x380000)
        out.u32(e.stealPriority);
    out.u32(e.mode);
    out.f32(e.minDistance);
    out.f32(e.maxDistance);
    if (v >= 0x450000)
    {
        out.u32(e.distanceFilter);
        out.f32(e.distanceFilterCentre);
    }
    // One word in either case; only its source changes at 0xf0000.
    out.u32(v < 0xf0000 ? e.musicFlag : e.flags);
    if (v >= 0x90000)
    {
        for (float level : e.speakerLevels)
            out.f32(level);
        out.f32(e.coneInside);
        out.f32(e.coneOutside);
        out.f32(e.coneOutsideVolume);
        if (v >= 0xb0000)
        {
            out.u32(e.behaviour);
            out.f32(e.doppler);
            if (v >= 0x1c0000)
                out.f32(e.reverbDry);
            out.f32(e.reverbWet);
            if (v >= 0x120000)
                out.f32(e.spread);
            if (v >= 0x130000)
            {
                out.u32(e.fadeIn);
                out.u32(e.fadeOut);
            }
            if (v >= 0x2b0000)
                out.f32(e.spawnIntensity);
            if (v >= 0x2d0000)
                out.f32(e.spawnIntensityRandomization);
            if (v >= 0x160000)
                out.f32(e.panLevel3D);
            if (v >= 0x440000)
                out.u32(e.positionRandomMin);
            if (v >= 0x280000)
                out.u32(e.positionRandomMax);
        }
    }
    // Copied without any gate, so the caller must have encoded it for v already.
    out.raw(e.body);
    out.u32((uint32_t)e.categories.size());
    for (const std::string &c : e.categories)
        out.name(c);
    TemplateDesc t;
    t.encoded = out.take();
    // A simple event's body is its one sound.
    t.simple = (e.definitionFlags & 0x10) != 0;
    // A complex event reports 0 sounds here, whatever its body holds.
    t.sounds = t.simple && !e.body.empty() ? 1 : 0;
    return t;
}

} // namespace KweTest
