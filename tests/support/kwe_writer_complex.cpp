// See kwe_writer_complex.h.
#include "kwe_writer_complex.h"
#include "kwe_writer_body.h"

namespace KweTest
{

namespace
{

// What tools before 0x270000 wrote in place of a kind bit.
const char *kindName(uint32_t kind)
{
    // A single bit has to match exactly, so 0, 0x2000 or a combination such as 0x18 gives null and
    // envelope() falls back to the effect name.
    switch (kind)
    {
    case 0x8: return "Volume";
    case 0x10: return "Pitch";
    case 0x20: return "Pan";
    case 0x40: return "Time offset";
    case 0x80: return "Surround pan";
    case 0x100: return "Speaker spread";
    case 0x200: return "Reverb Level";
    case 0x400: return "3D Pan Level";
    case 0x800: return "Reverb Balance";
    case 0x1000: return "Spawn Intensity";
    default: return nullptr;
    }
}

// One writer serves one body. layer() and parameter() append to the shared out in call order, and
// envelope() takes the layer as well because a parent is looked up among its siblings.
struct ComplexWriter
{
    ByteWriter &out;
    uint32_t version;
    // This must be the project the body ends up in, since from 0x410000 the body holds indices
    // into its point list and string table.
    ProjectDesc &project;
    const ComplexBodyDesc &body;

    bool from(uint32_t v) const { return version >= v; }

    void envelope(const LayerDesc &layer, const EnvelopeDesc &e)
    {
        if (!from(0x270000))
        {
            out.name(e.name);
            // The override wins. Otherwise the index is looked up in the same layer, and -1 or an
            // index past the end leaves the name empty, which becomes a zero word. In
            // exampleComplexBody() resonance has parent 0 and writes "cutoff".
            std::string parent = e.parentNameOverride;
            if (parent.empty() && e.parent >= 0 && e.parent < (int32_t)layer.envelopes.size())
                parent = layer.envelopes[e.parent].name;
            if (parent.empty())
                out.u32(0);
            else
                out.name(parent);
        }
        else
            out.i32(e.parent);
        // Below 0x270000 a known kind beats the effect name. Kind 0x10 writes "Pitch" at 0x260000;
        // at 0x270000 an envelope from ofKind() writes a zero word here and is told apart by the
        // kind word below.
        const char *old = from(0x270000) ? nullptr : kindName(e.kind);
        std::string dsp = old ? old : e.effect;
        if (dsp.empty())
            out.u32(0);
        else
            out.name(dsp);
        out.i32(e.effectParameter);
        // From 0x260000 up to 0x270000 the kind goes out twice, as a name and as bits. A muted
        // volume envelope gives 0x8 | 0x1 = 0x9.
        if (from(0x260000))
            out.u32(e.kind | e.muted);
        if (from(0x390000))
            out.u32(e.extraFlags);
        // The override changes the count alone: with 5 set and two points given, the count reads 5
        // and two points follow.
        out.u32(e.pointCountOverride >= 0 ? (uint32_t)e.pointCountOverride : (uint32_t)e.points.size());
        for (const EnvelopePointDesc &p : e.points)
        {
            if (from(0x410000))
            {
                // The index is taken before the push, so it is the slot the point is about to
                // fill: with 12 points already stored, this writes 12. Bodies encoded later carry
                // on from there, so reordering the list would break indices already written.
                out.u32((uint32_t)project.envelopePoints.size());
                project.envelopePoints.push_back(p);
                continue;
            }
            out.f32(p.x);
            out.f32(p.y);
            if (from(0xd0000))
                out.u32(p.shape);
        }
        out.i32(e.parameter);
        if (from(0x1a0000))
            out.u32(e.logScale);
    }

    void layer(const LayerDesc &l)
    {
        if (!from(0x270000))
            out.name(l.name);
        // The old form keeps one flag as a 32-bit 0 or 1: flags 0x3 write 1 here, and 3 in the
        // 16-bit form.
        if (!from(0x1d0000))
            out.u32((l.flags & 0x2) ? 1 : 0);
        else
            out.u16(l.flags);
        if (from(0x250000))
            out.u16((uint16_t)l.priority);
        if (!from(0x270000))
        {
            // An index outside the body's parameters has no name to give and becomes a zero word.
            // The newer form does no such check: it writes -1 as 0xFFFF and other indices as they
            // are.
            if (l.parameter < 0 || l.parameter >= (int32_t)body.parameters.size())
                out.u32(0);
            else
                out.name(body.parameters[l.parameter].name);
        }
        else
            out.u16(l.parameter < 0 ? 0xFFFF : (uint16_t)l.parameter);
        if (!from(0x1d0000))
        {
            out.u32((uint32_t)l.sounds.size());
            out.u32((uint32_t)l.envelopes.size());
        }
        else
        {
            // The casts keep the low 16 bits, so a layer must stay below 65536 sounds and
            // envelopes here.
            out.u16((uint16_t)l.sounds.size());
            out.u16((uint16_t)l.envelopes.size());
        }
        for (const SoundRecordDesc &s : l.sounds)
            writeSoundRecord(out, s, version);
        for (const EnvelopeDesc &e : l.envelopes)
            envelope(l, e);
    }

    void parameter(const ParameterDesc &p, int32_t index)
    {
        if (!from(0x410000))
            out.name(p.name);
        else
            out.u32(internString(project.strings, p.name));
        if (!from(0x120000))
        {
            out.u32(0);
            out.u32(0);
        }
        out.f32(p.velocity);
        out.f32(p.rangeMin);
        out.f32(p.rangeMax);
        if (!from(0x100000))
        {
            out.u32(p.flags & 0x1);
            // The first flag found in the order hold, stop, loop decides, and 3 means none of
            // them. The example's rpm has flags 0x9 and writes 1 for primary, then 2 for loop.
            if (from(0xb0000))
                out.u32((p.flags & 0x2) ? 0 : (p.flags & 0x4) ? 1 : (p.flags & 0x8) ? 2 : 3);
        }
        else
            out.u32(p.flags);
        if (from(0x120000))
            out.f32(p.seekSpeed);
        // Any count from 0 up replaces the real one, so a test can make it disagree with the
        // envelopes.
        out.u32(p.envelopeCount >= 0 ? (uint32_t)p.envelopeCount : envelopesFollowing(body, index));
        if (from(0xc0000))
        {
            out.u32((uint32_t)p.sustainPoints.size());
            for (float s : p.sustainPoints)
                out.f32(s);
        }
    }
};

} // namespace

EnvelopeDesc EnvelopeDesc::ofKind(uint32_t kind, int32_t parameter, const std::vector<EnvelopePointDesc> &points)
{
    EnvelopeDesc e;
    e.kind = kind;
    e.parameter = parameter;
    e.points = points;
    return e;
}

// kind stays 0, so kindName() finds nothing and the effect name is written at every version.
EnvelopeDesc EnvelopeDesc::ofEffect(const std::string &effect, int32_t effectParameter, int32_t parameter,
                                    const std::vector<EnvelopePointDesc> &points)
{
    EnvelopeDesc e;
    e.effect = effect;
    e.effectParameter = effectParameter;
    e.parameter = parameter;
    e.points = points;
    return e;
}

uint32_t envelopesFollowing(const ComplexBodyDesc &body, int32_t index)
{
    uint32_t n = 0;
    // All layers are searched, whatever parameter controls them. In the example body parameter 0
    // is followed by volume, spread and cutoff, which gives 3.
    for (const LayerDesc &l : body.layers)
        for (const EnvelopeDesc &e : l.envelopes)
            n += e.parameter == index ? 1 : 0;
    return n;
}

std::vector<uint8_t> encodeComplexBody(const ComplexBodyDesc &body, uint32_t version, ProjectDesc &project)
{
    ByteWriter out;
    // The writer holds out by reference, so the counts written here and the records it appends
    // share one buffer in order. Encoding the same body twice into one project from 0x410000
    // appends its points twice.
    ComplexWriter w{out, version, project, body};
    out.u32((uint32_t)body.layers.size());
    for (const LayerDesc &l : body.layers)
        w.layer(l);
    out.u32((uint32_t)body.parameters.size());
    for (size_t i = 0; i < body.parameters.size(); i++)
        w.parameter(body.parameters[i], (int32_t)i);
    out.u32((uint32_t)body.properties.size());
    for (const UserPropertyDesc &p : body.properties)
        writeUserProperty(out, p);
    return out.take();
}

std::vector<ObjectCount> complexObjectCounts(const std::vector<ComplexBodyDesc> &bodies, uint32_t version,
                                             uint32_t simpleEvents)
{
    // A simple event counts as one sound and adds no layer, so sounds starts at simpleEvents.
    int32_t parameters = 0, envelopes = 0, points = 0, sounds = (int32_t)simpleEvents, layers = 0;
    for (const ComplexBodyDesc &b : bodies)
    {
        parameters += (int32_t)b.parameters.size();
        for (const LayerDesc &l : b.layers)
        {
            layers++;
            sounds += (int32_t)l.sounds.size();
            envelopes += (int32_t)l.envelopes.size();
            // The real points are counted; pointCountOverride has no effect on the table.
            for (const EnvelopeDesc &e : l.envelopes)
                points += (int32_t)e.points.size();
        }
    }
    (void)version;
    // Each pair is an object kind and its count. One example body gives 1 template, 3 parameters,
    // 6 envelopes, 16 points (9 + 7), 3 sounds and 2 layers.
    return {{0, 1}, {10, (int32_t)(bodies.size() + simpleEvents)}, {5, parameters}, {6, envelopes},
            {7, points}, {8, sounds}, {9, layers}};
}

SoundRecordDesc toneSoundRecord(float start, float length)
{
    SoundRecordDesc s;
    s.soundDefName = "tone";
    // Index 0 fits complexEventsProject(), where "tone" is the first and sole definition; a
    // project with another order needs another index.
    s.soundDefIndex = 0;
    s.start = start;
    s.length = length;
    return s;
}

static std::vector<EnvelopePointDesc> ramp(uint32_t shape)
{
    return {{0.0f, 0.0f, 2}, {0.5f, 0.75f, shape}, {1.0f, 1.0f, 2}};
}

ComplexBodyDesc exampleComplexBody()
{
    ComplexBodyDesc b;
    ParameterDesc rpm("rpm", 0.0f, 8000.0f);
    rpm.velocity = 0.5f;
    rpm.flags = 0x1 | 0x8; // primary, loop
    rpm.seekSpeed = 2.0f;
    // parameter() writes these unclamped, including -0.2, which is below the range minimum.
    rpm.sustainPoints = {0.25f, 1.5f, -0.2f};
    ParameterDesc load("load", -1.0f, 1.0f);
    load.flags = 0x2; // hold
    ParameterDesc distance("(distance)", 0.0f, 100.0f);
    b.parameters = {rpm, load, distance};

    LayerDesc engine;
    engine.name = "engine";
    engine.flags = 0x2;
    engine.priority = 5;
    engine.parameter = 0;
    engine.sounds = {toneSoundRecord(0.0f, 0.5f), toneSoundRecord(0.5f, 0.5f)};
    engine.sounds[1].chained = 1;
    engine.envelopes = {EnvelopeDesc::ofKind(0x8, 0, ramp(2)), EnvelopeDesc::ofKind(0x10, 1, ramp(1)),
                        EnvelopeDesc::ofKind(0x100, 0, ramp(4))};
    engine.envelopes[0].name = "volume";
    engine.envelopes[1].name = "pitch";
    engine.envelopes[2].name = "spread";

    LayerDesc filter;
    filter.name = "filter";
    filter.parameter = 1;
    filter.sounds = {toneSoundRecord(0.25f, 0.75f)};
    EnvelopeDesc cutoff = EnvelopeDesc::ofEffect("KWAV Lowpass", 0, 0, ramp(8));
    cutoff.name = "cutoff";
    cutoff.logScale = 1;
    EnvelopeDesc resonance = EnvelopeDesc::ofEffect("KWAV Lowpass", 1, 1, {{0.0f, 0.5f, 2}});
    resonance.name = "resonance";
    // This is a position in filter.envelopes, so cutoff has to stay first in the list below.
    resonance.parent = 0;
    EnvelopeDesc spawn = EnvelopeDesc::ofKind(0x1000, 2, ramp(2));
    spawn.name = "spawn";
    filter.envelopes = {cutoff, resonance, spawn};
    b.layers = {engine, filter};
    b.properties = {UserPropertyDesc::integer("weight", 7), UserPropertyDesc::string("tag", "boss")};
    return b;
}

ProjectDesc complexEventsProject(const std::vector<ComplexBodyDesc> &bodies, uint32_t version,
                                 const std::string &eventPrefix)
{
    ProjectDesc p;
    p.container = version >= 0x410000 ? Container::Riff : Container::Legacy;
    p.version = version;
    p.name = "game";
    if (version >= 0x2e0000)
        p.propertyBlocks = {PropertyBlockDesc()};
    SoundDefDesc tone;
    tone.name = "tone";
    WaveEntryDesc osc;
    osc.type = 1;
    tone.entries = {osc};
    p.soundDefs = {tone};
    GroupDesc g("sfx");
    for (size_t i = 0; i < bodies.size(); i++)
    {
        // One body gives "event", two give "event0" and "event1".
        std::string name = bodies.size() == 1 ? eventPrefix : eventPrefix + std::to_string(i);
        EventTemplateDesc t(name);
        t.definitionFlags = 0x8;
        t.maxPlaybacks = 4;
        if (version >= 0x410000)
            t.nameIndex = internString(p.strings, name);
        // This may add points and strings to p, so p must be the project that is returned.
        t.body = encodeComplexBody(bodies[i], version, p);
        g.events.push_back(encodeTemplate(t, version));
    }
    p.groups = {g};
    // The table starts at 0x400000, before the container changes at 0x410000, so a legacy project
    // can carry it too.
    if (version >= 0x400000)
        p.objectCounts = complexObjectCounts(bodies, version);
    return p;
}

} // namespace KweTest
