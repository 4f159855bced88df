// Music sections for the project-file writer; see kwe_writer_music.h.
#include "kwe_writer_music.h"

#include <string.h>

namespace KweTest
{

MusicConditionDesc MusicConditionDesc::parameter(uint8_t op, uint32_t id, float v1, float v2, uint8_t negate)
{
    MusicConditionDesc c;
    c.kind = Parameter;
    c.op = op;
    c.parameterId = id;
    c.value1 = v1;
    c.value2 = v2;
    c.negate = negate;
    return c;
}

MusicConditionDesc MusicConditionDesc::state(uint8_t kind, uint32_t theme, uint32_t cue)
{
    MusicConditionDesc c;
    c.kind = State;
    c.stateKind = kind;
    c.themeId = theme;
    c.cueId = cue;
    return c;
}

// The byte is written as given, so despite the name always(0) stores a constant of 0.
MusicConditionDesc MusicConditionDesc::always(uint8_t value)
{
    MusicConditionDesc c;
    c.kind = Constant;
    c.constant = value;
    return c;
}

// Builds one chunk: a size, a four-character id and the payload. Nesting is done by passing
// finished chunks as the payload of the next one up.
std::vector<uint8_t> musicChunk(const std::string &id, const std::vector<uint8_t> &payload, uint32_t version)
{
    ByteWriter out;
    // The size counts its own 8-byte header, so a 6-byte payload gives 14.
    out.u32((uint32_t)payload.size() + 8);
    char text[4] = {' ', ' ', ' ', ' '};
    // A short id keeps its trailing spaces and a longer one is cut to four characters.
    memcpy(text, id.c_str(), id.size() < 4 ? id.size() : 4);
    // Older versions store the id reversed: swapping the outer and then the inner pair turns
    // "cond" into "dnoc".
    if (version < 0x300000)
        for (int i = 0; i < 2; i++)
            std::swap(text[i], text[3 - i]);
    out.raw(text, 4);
    out.raw(payload);
    return out.take();
}

namespace
{

// Builds the tree from the leaves up, because a chunk's size is known only once its payload is
// complete. Most methods return a finished chunk the caller appends raw; sample() and
// composition() return bare bytes without a header.
struct MusicWriter
{
    const MusicDesc &m;
    uint32_t version;

    std::vector<uint8_t> chunk(const std::string &id, const ByteWriter &payload) const
    {
        return musicChunk(id, payload.bytes(), version);
    }
    // An override replaces the number in the header while the records are still written in full:
    // "sgmh" set to 5 with two segments gives a count of 5 and two records. The cast wraps, so
    // 65536 would read as 0.
    uint16_t count(const std::string &header, size_t real) const
    {
        auto it = m.countOverride.find(header);
        return (uint16_t)(it != m.countOverride.end() ? it->second : real);
    }
    uint32_t count32(const std::string &header, size_t real) const
    {
        auto it = m.countOverride.find(header);
        return it != m.countOverride.end() ? it->second : (uint32_t)real;
    }
    // The payload goes out untouched, but size and id follow the version like those of any other
    // chunk.
    void raws(ByteWriter &out, const std::vector<RawChunk> &chunks) const
    {
        for (const RawChunk &c : chunks)
            out.raw(musicChunk(c.id, c.payload, version));
    }

    // Ids and names are matched by position: all ids come first, then one block of NUL-terminated
    // names. For {1, "go"} the count is 1, the block length 3 and the payload 2 + 2 + 4 + 3 = 11
    // bytes. Both lengths are 16-bit, so the block must stay below 65536 bytes.
    std::vector<uint8_t> names(const std::vector<MusicNameDesc> &list) const
    {
        ByteWriter out, block;
        for (const MusicNameDesc &n : list)
        {
            block.raw(n.name.data(), n.name.size());
            block.u8(0);
        }
        out.u16((uint16_t)list.size());
        out.u16((uint16_t)block.size());
        for (const MusicNameDesc &n : list)
            out.u32(n.id);
        out.raw(block.bytes());
        return chunk("entl", out);
    }

    // Wraps one typed chunk in a "cond" chunk. A parameter condition has 14 bytes of payload, so
    // the inner size is 22 and the outer 30.
    std::vector<uint8_t> condition(const MusicConditionDesc &c) const
    {
        ByteWriter inner;
        switch (c.kind)
        {
        // No condition is still a chunk, an empty one of size 8, so theme() and the links can
        // write one in every place.
        case MusicConditionDesc::None: return chunk("cond", inner);
        case MusicConditionDesc::Parameter:
            inner.u8(c.op);
            inner.u8(c.negate);
            inner.u32(c.parameterId);
            inner.f32(c.value1);
            inner.f32(c.value2);
            break;
        case MusicConditionDesc::State:
            inner.u8(c.stateKind);
            inner.u32(c.themeId);
            inner.u32(c.cueId);
            break;
        case MusicConditionDesc::Constant: inner.u8(c.constant); break;
        case MusicConditionDesc::Unknown: inner.u8(1); break;
        }
        // Indexed by the kind, so the order must follow the enum. The first entry is a filler, as
        // None has already returned.
        static const char *ids[] = {"", "cprm", "cms ", "cc  ", "cxyz"};
        ByteWriter out;
        out.raw(chunk(ids[c.kind], inner));
        return chunk("cond", out);
    }

    std::vector<uint8_t> sample(const MusicSampleDesc &s) const
    {
        ByteWriter out;
        if (s.bank.empty())
            out.u32(0);
        else
        {
            // The length includes the NUL when one is written: "music" gives 6, or 5 with
            // nameWithoutNul. An empty bank is a zero length with no bytes, and the subsound
            // follows in either case.
            out.u32((uint32_t)s.bank.size() + (s.nameWithoutNul ? 0 : 1));
            out.raw(s.bank.data(), s.bank.size());
            if (!s.nameWithoutNul)
                out.u8(0);
        }
        out.u32(s.subsound);
        return out.take();
    }

    std::vector<uint8_t> segment(const MusicSegmentDesc &s) const
    {
        ByteWriter out;
        out.u32(s.id);
        out.u32(s.theme);
        if (version >= 0x350000)
            out.u32(s.timeline);
        // Older versions hold exactly one sample, inline and without a chunk. Further samples are
        // dropped, and a segment with none gets a default one so that the fields after it stay in
        // place.
        if (version < 0x330000)
            out.raw(sample(s.samples.empty() ? MusicSampleDesc() : s.samples[0]));
        out.u8(s.upper);
        out.u8(s.lower);
        out.f32(s.bpm);
        out.f32(s.length);
        out.u32(s.steps);
        if (version >= 0x330000)
        {
            // Newer versions nest a list at the end of the segment: "smph" with the play mode and
            // count, then one "smp " per sample.
            ByteWriter smph, smps;
            smph.u8(s.playMode);
            smph.u32(count32("smph", s.samples.size()));
            smps.raw(chunk("smph", smph));
            for (const MusicSampleDesc &one : s.samples)
            {
                ByteWriter payload;
                payload.raw(sample(one));
                smps.raw(chunk("smp ", payload));
            }
            out.raw(chunk("smps", smps));
        }
        return chunk("sgmd", out);
    }

    std::vector<uint8_t> theme(const MusicThemeDesc &t) const
    {
        ByteWriter d;
        d.u32(t.id);
        d.u8(t.startMode);
        d.u8(t.transitionStyle);
        d.u8(t.syncStyle);
        d.u32(t.timeout);
        if (version >= 0x350000)
            d.u32(t.crossfadeLength);
        d.u16((uint16_t)t.stops.size());
        for (uint32_t id : t.stops)
            d.u32(id);
        d.u16((uint16_t)t.entries.size());
        for (uint32_t id : t.entries)
            d.u32(id);
        ByteWriter out;
        out.raw(chunk("thmd", d));
        // Conditions pair with entries by position. A missing one is written as an empty "cond" to
        // keep the pairing, and conditions beyond the last entry are ignored.
        for (size_t i = 0; i < t.entries.size(); i++)
            out.raw(condition(i < t.conditions.size() ? t.conditions[i] : MusicConditionDesc()));
        return chunk("thm ", out);
    }

    std::vector<uint8_t> sampleFiles() const
    {
        ByteWriter str, buffer, map, out;
        str.u32((uint32_t)m.sampleFileStrings.size());
        for (const std::string &s : m.sampleFileStrings)
        {
            // Each string is found by its offset in the buffer, taken before the string is added.
            // "a.wav" and "b.wav" get offsets 0 and 6, and the buffer size is 12.
            str.u32((uint32_t)buffer.size());
            buffer.raw(s.data(), s.size());
            buffer.u8(0);
        }
        str.u32((uint32_t)buffer.size());
        str.raw(buffer.bytes());
        map.u32((uint32_t)m.sampleFileMap.size());
        for (const MusicSampleFileDesc &f : m.sampleFileMap)
        {
            map.u32(f.segment);
            map.u32(f.sample);
            map.u32(f.string);
        }
        out.raw(chunk("str ", str));
        out.raw(chunk("smpm", map));
        return chunk("smpf", out);
    }

    // Settings, cues and parameters can be switched off to test their absence. Scenes, themes,
    // timelines, segments and links are written even when empty, as a header with count 0.
    std::vector<uint8_t> composition() const
    {
        ByteWriter comp;
        if (m.settings)
        {
            ByteWriter s;
            s.f32(m.volume);
            s.f32(m.reverb);
            comp.raw(chunk("sett", s));
        }
        raws(comp, m.extraInComposition);
        if (m.cuesChunk)
        {
            ByteWriter cues;
            raws(cues, m.extraInCues);
            if (m.cueNames)
                cues.raw(names(m.cues));
            comp.raw(chunk("cues", cues));
        }
        if (m.parametersChunk)
        {
            ByteWriter prms, h;
            // The number of "prmd" chunks follows the list, whatever count the header claims.
            h.u16(count("prmh", m.parameters.size()));
            prms.raw(chunk("prmh", h));
            for (uint32_t id : m.parameters)
            {
                ByteWriter d;
                d.u32(id);
                prms.raw(chunk("prmd", d));
            }
            // Extra chunks go between the parameter records and their names, so a reader has to
            // step over them to reach the "entl".
            raws(prms, m.extraInParameters);
            if (m.parameterNames)
                prms.raw(names(m.parameterNameList));
            comp.raw(chunk("prms", prms));
        }
        {
            ByteWriter scns, h;
            h.u16(count("scnh", m.scenes.size()));
            scns.raw(chunk("scnh", h));
            for (const MusicSceneDesc &s : m.scenes)
            {
                ByteWriter d;
                d.u32(s.id);
                // This inner count has no override; it is the real number of cue and theme pairs
                // that follow.
                d.u16((uint16_t)s.cueThemes.size());
                for (const auto &p : s.cueThemes)
                {
                    d.u32(p.first);
                    d.u32(p.second);
                }
                scns.raw(chunk("scnd", d));
            }
            comp.raw(chunk("scns", scns));
        }
        {
            ByteWriter thms, h;
            h.u16(count("thmh", m.themes.size()));
            thms.raw(chunk("thmh", h));
            for (const MusicThemeDesc &t : m.themes)
                thms.raw(theme(t));
            comp.raw(chunk("thms", thms));
        }
        {
            ByteWriter tlns, h;
            h.u16(count("tlnh", m.timelines.size()));
            tlns.raw(chunk("tlnh", h));
            for (uint32_t id : m.timelines)
            {
                ByteWriter d;
                d.u32(id);
                tlns.raw(chunk("tlnd", d));
            }
            comp.raw(chunk("tlns", tlns));
        }
        {
            ByteWriter sgms, h;
            h.u16(count("sgmh", m.segments.size()));
            sgms.raw(chunk("sgmh", h));
            for (const MusicSegmentDesc &s : m.segments)
                sgms.raw(segment(s));
            // Extra chunks and the sample file table come after the last segment and are not part
            // of the "sgmh" count.
            raws(sgms, m.extraInSegments);
            if (m.sampleFiles)
                sgms.raw(sampleFiles());
            comp.raw(chunk("sgms", sgms));
        }
        {
            // One chunk holds two lists: the links themselves, then for each listed segment the
            // ids of its links. Each list has its own count header, "lnkh" and "lfsh".
            ByteWriter lnks, h, lh;
            h.u16(count("lnkh", m.links.size()));
            lnks.raw(chunk("lnkh", h));
            for (const MusicLinkDesc &l : m.links)
            {
                ByteWriter d, one;
                d.u32(l.id);
                d.u32(l.endSegment);
                if (version >= 0x3b0000)
                    d.u32(l.transition);
                one.raw(chunk("lnkd", d));
                // The condition sits beside "lnkd" inside "lnk ", not within its payload.
                one.raw(condition(l.condition));
                lnks.raw(chunk("lnk ", one));
            }
            lh.u16(count("lfsh", m.linkLists.size()));
            lnks.raw(chunk("lfsh", lh));
            for (const MusicLinkListDesc &list : m.linkLists)
            {
                ByteWriter d;
                d.u32(list.segment);
                d.u16((uint16_t)list.links.size());
                for (uint32_t id : list.links)
                    d.u32(id);
                lnks.raw(chunk("lfsd", d));
            }
            comp.raw(chunk("lnks", lnks));
        }
        return comp.take();
    }
};

} // namespace

MusicChunkDesc writeMusic(const MusicDesc &music, uint32_t version)
{
    MusicChunkDesc comp;
    comp.id = "comp";
    // The payload is the bare sequence of child chunks; the "comp" id travels next to it and no
    // header is added here.
    comp.payload = MusicWriter{music, version}.composition();
    return comp;
}

MusicLinkDesc musicLink(uint32_t id, uint32_t endSegment, uint32_t transition, const MusicConditionDesc &condition)
{
    MusicLinkDesc l;
    l.id = id;
    l.endSegment = endSegment;
    l.transition = transition;
    l.condition = condition;
    return l;
}

// The ids tie the parts together: the theme enters at segment 200 and stops at 201, both segments
// are defined below, and the link condition tests parameter 10.
MusicDesc minimalMusic()
{
    MusicDesc m;
    m.volume = 0.75f;
    m.reverb = 0.5f;
    m.cues = {{1, "go"}};
    m.parameters = {10};
    m.parameterNameList = {{10, "intensity"}};
    MusicSceneDesc scene;
    // Pairs cue 1 with theme 100. The theme's id is not set here, so this relies on its default,
    // as link id 300 does further down.
    scene.cueThemes = {{1, 100}};
    m.scenes = {scene};
    MusicThemeDesc theme;
    theme.transitionStyle = 1;
    theme.syncStyle = 1;
    theme.crossfadeLength = 1500;
    theme.stops = {201};
    theme.entries = {200};
    theme.conditions = {MusicConditionDesc::always()};
    m.themes = {theme};
    m.timelines = {7};
    MusicSegmentDesc a, b;
    a.id = 200;
    a.timeline = 7;
    b.id = 201;
    b.steps = 0x01;
    a.samples = {{"music", 0}};
    // Both segments use the same bank and differ in subsound, which shows whether the number is
    // read.
    b.samples = {{"music", 1}};
    m.segments = {a, b};
    MusicLinkDesc link;
    link.condition = MusicConditionDesc::parameter(1, 10, 0.5f);
    m.links = {link};
    MusicLinkListDesc list;
    list.links = {300};
    m.linkLists = {list};
    return m;
}

// Segments and links are numbered from 1 and themes from 1000. segments must be at least 1 when
// there are themes or links, since it is used as a divisor, and counts above 65535 do not fit the
// 16-bit headers.
MusicDesc largeMusic(uint32_t segments, uint32_t themes, uint32_t links)
{
    MusicDesc m;
    m.cues = {{1, "go"}};
    m.parameters = {10};
    m.parameterNameList = {{10, "intensity"}};
    for (uint32_t t = 0; t < themes; t++)
    {
        MusicThemeDesc theme;
        theme.id = 1000 + t;
        // Entries wrap around the segments: with 3 segments, the theme at t = 4 enters at 1 + 4 %
        // 3 = 2.
        theme.entries = {1 + t % segments};
        theme.conditions = {MusicConditionDesc::parameter(2, 10, 0.5f)};
        m.themes.push_back(theme);
        MusicSceneDesc scene;
        scene.id = 1 + t;
        scene.cueThemes = {{1, theme.id}};
        m.scenes.push_back(scene);
    }
    for (uint32_t s = 0; s < segments; s++)
    {
        MusicSegmentDesc segment;
        segment.id = 1 + s;
        // With no themes the divisor becomes 1, and every segment names theme 1000 although none
        // is defined.
        segment.theme = 1000 + s % (themes ? themes : 1);
        segment.playMode = (uint8_t)(s % 7);
        // Two samples per segment exercise the sample list; below 0x330000 just the first is
        // written.
        segment.samples = {MusicSampleDesc(), MusicSampleDesc()};
        m.segments.push_back(segment);
    }
    // Every segment gets a list, even one that ends up with no links.
    std::vector<MusicLinkListDesc> lists(segments);
    for (uint32_t s = 0; s < segments; s++)
        lists[s].segment = 1 + s;
    for (uint32_t l = 0; l < links; l++)
    {
        MusicLinkDesc link;
        link.id = 1 + l;
        // Links form a ring: link l is listed under segment 1 + l % segments and ends at the next
        // one. With 3 segments, l = 2 leads from segment 3 back to 1, and a lone segment links to
        // itself.
        link.endSegment = 1 + (l + 1) % segments;
        link.condition = l % 2 ? MusicConditionDesc::always() : MusicConditionDesc::state(0, 1000, 0);
        m.links.push_back(link);
        // With 3 segments and 5 links, the first list receives ids 1 and 4.
        lists[l % segments].links.push_back(link.id);
    }
    m.linkLists = lists;
    return m;
}

} // namespace KweTest
