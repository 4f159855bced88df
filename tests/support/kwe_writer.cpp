// KWE project-file writer for tests; see kwe_writer.h.
#include "kwe_writer.h"

#include <stdio.h>
#include <string.h>

namespace KweTest
{

// Turns a ProjectDesc into the bytes of a project file. writeProject picks the container, and
// writeBody walks the description through BodyWriter, which checks the version before each gated
// field, so one description serves many versions. Writing the body also grows the string table,
// because names are interned on the way. Where object counts or the string table are needed, the
// body therefore goes into its own buffer first, and those parts are made from it afterwards, even
// if they stand earlier in the file.
void ByteWriter::u16(uint16_t v)
{
    u8((uint8_t)v);
    u8((uint8_t)(v >> 8));
}

// Shifting keeps the output little-endian on any host: 0x00450000 is written as 00 00 45 00.
void ByteWriter::u32(uint32_t v)
{
    for (int i = 0; i < 4; i++)
        u8((uint8_t)(v >> (8 * i)));
}

void ByteWriter::u64(uint64_t v)
{
    u32((uint32_t)v);
    u32((uint32_t)(v >> 32));
}

// Writes the bit pattern, not a converted number: 1.0f becomes 0x3f800000, stored as 00 00 80 3f.
void ByteWriter::f32(float v)
{
    uint32_t bits;
    memcpy(&bits, &v, 4);
    u32(bits);
}

void ByteWriter::fourcc(const char *id)
{
    for (int i = 0; i < 4; i++)
        u8((uint8_t)id[i]);
}

// The length counts the NUL, so "tone" is written with length 5, and an empty text still takes
// five bytes: length 1 and the NUL.
void ByteWriter::name(const std::string &text)
{
    u32((uint32_t)text.size() + 1);
    raw(text.c_str(), text.size() + 1);
}

void ByteWriter::raw(const void *data, size_t size)
{
    const uint8_t *p = (const uint8_t *)data;
    mBytes.insert(mBytes.end(), p, p + size);
}

// Overwrites in place and does not grow the buffer, so the four bytes at this offset must already
// have been written.
void ByteWriter::patchU32(size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        mBytes[at + i] = (uint8_t)(v >> (8 * i));
}

UserPropertyDesc UserPropertyDesc::integer(const std::string &n, int32_t v)
{
    UserPropertyDesc d;
    d.name = n;
    d.type = 0;
    d.bits = (uint32_t)v;
    return d;
}

UserPropertyDesc UserPropertyDesc::real(const std::string &n, float v)
{
    UserPropertyDesc d;
    d.name = n;
    d.type = 1;
    memcpy(&d.bits, &v, 4);
    return d;
}

UserPropertyDesc UserPropertyDesc::string(const std::string &n, const std::string &v)
{
    UserPropertyDesc d;
    d.name = n;
    d.type = 2;
    d.text = v;
    return d;
}

static uint32_t floatBits(float v)
{
    uint32_t bits;
    memcpy(&bits, &v, 4);
    return bits;
}

ReverbDesc::ReverbDesc(const std::string &n) : name(n)
{
    static const float floats[20] = {0, 0, 1.0f, 0, 0, 0, 1.0f, 1.0f, 1.0f, 0, 0.007f, 0, 0.011f, 0.25f, 0.0f,
                                     5000.0f, 250.0f, 0.0f, 0.0f, 0};
    // The array holds raw bits of mixed types. All twenty are filled as floats first, then the
    // integer ones are overwritten, so the zeros at those places in the table are only
    // placeholders.
    for (int k = 0; k < 20; k++)
        properties[k] = floatBits(floats[k]);
    setInt(0, 0);
    setInt(1, -1);
    setInt(3, -10000);
    setInt(4, -10000);
    setInt(5, 0);
    setInt(9, -2602);
    setInt(11, 200);
    setInt(19, 0x33f);
}

void ReverbDesc::setFloat(int k, float v)
{
    properties[k] = floatBits(v);
}

// Strings are only ever appended, so an index already written to the body stays valid. With "a"
// and "b" present, "b" returns 1 and "c" is added as 2.
uint32_t internString(std::vector<std::string> &strings, const std::string &text)
{
    for (size_t i = 0; i < strings.size(); i++)
        if (strings[i] == text)
            return (uint32_t)i;
    strings.push_back(text);
    return (uint32_t)strings.size() - 1;
}

void writeNameOrIndex(ByteWriter &out, uint32_t version, std::vector<std::string> &strings,
                      const std::string &name, int64_t index)
{
    // An index given by the description is written unchecked, and the name is then not added to
    // the table.
    if (version < 0x410000)
        out.name(name);
    else
        out.u32(index >= 0 ? (uint32_t)index : internString(strings, name));
}

void writeUserProperty(ByteWriter &out, const UserPropertyDesc &p)
{
    out.name(p.name);
    out.u32(p.type);
    // Integer and float share a branch because bits already holds the raw four bytes; an unlisted
    // type ends after its type word.
    if (p.type == 0 || p.type == 1)
        out.u32(p.bits);
    else if (p.type == 2)
        out.name(p.text);
}

/* ---- body records -------------------------------------------------------------- */

namespace
{

// Holds references to the output and the string table, so both must outlive it. Its methods append
// in file order, and calling them in another order would also change the interned indices.
struct BodyWriter
{
    ByteWriter &out;
    uint32_t version;
    std::vector<std::string> &strings;

    bool from(uint32_t v) const { return version >= v; }

    uint32_t intern(const std::string &text) { return internString(strings, text); }
    void nameOrIndex(const std::string &name, int64_t index)
    {
        writeNameOrIndex(out, version, strings, name, index);
    }

    void bank(const BankDesc &b, uint32_t languages)
    {
        out.u32(b.flags);
        if (from(0x140000))
            out.u32(b.maxStreams);
        // Below 0x410000 writeBody passes one language, so versions from 0x3d0000 up to there
        // carry a single check value and no suffix. A missing suffix still interns the empty
        // string.
        for (uint32_t i = 0; i < languages; i++)
        {
            if (from(0x3d0000))
                out.u64(i < b.checkValues.size() ? b.checkValues[i] : 0);
            if (from(0x410000))
                out.u32(intern(i < b.suffixes.size() ? b.suffixes[i] : std::string()));
        }
        out.name(b.name);
    }

    void category(const CategoryDesc &c)
    {
        out.name(c.name);
        out.f32(c.volume);
        out.f32(c.pitch);
        if (from(0x290000))
        {
            out.u32(c.maxPlaybacks);
            out.u32(c.behaviour);
        }
        // Depth first: each child is written complete with its own subtree before the next sibling
        // begins.
        out.u32((uint32_t)c.children.size());
        for (const CategoryDesc &child : c.children)
            category(child);
    }

    void userProperty(const UserPropertyDesc &p) { writeUserProperty(out, p); }

    void group(const GroupDesc &g)
    {
        nameOrIndex(g.name, g.nameIndex);
        if (from(0x170000))
        {
            out.u32((uint32_t)g.properties.size());
            for (const UserPropertyDesc &p : g.properties)
                userProperty(p);
        }
        // Both counts come before either list, and all subgroups, with everything below them,
        // precede this group's own events.
        out.u32((uint32_t)g.subgroups.size());
        out.u32((uint32_t)g.events.size());
        for (const GroupDesc &sub : g.subgroups)
            group(sub);
        for (const TemplateDesc &t : g.events)
        {
            // The callback adds its names to the same table as the body. Encoded bytes are copied
            // as they are, so they must have been made for this version.
            if (t.write)
                t.write(out, version, strings);
            else
                out.raw(t.encoded);
        }
    }

    void properties(const PropertyBlockDesc &p)
    {
        out.u32(p.playMode);
        // Versions from 0x220000 up to 0x260000 store one float here in place of the two integers,
        // so the record is four bytes shorter there.
        if (from(0x260000) || !from(0x220000))
        {
            out.i32(p.spawnMin);
            out.i32(p.spawnMax);
        }
        else
            out.f32(p.spawnIntensity);
        out.i32(p.maxSpawned);
        out.f32(p.volume);
        if (from(0x1b0000))
            out.u32(p.volumeKind);
        out.f32(p.volumeMin);
        out.f32(p.volumeMax);
        if (from(0x1b0000))
            out.f32(p.volumeLowerBound);
        out.f32(p.pitch);
        if (from(0x1b0000))
            out.u32(p.pitchKind);
        out.f32(p.pitchMin);
        out.f32(p.pitchMax);
        if (from(0x1b0000))
            out.f32(p.pitchSpread);
        if (from(0x3c0000))
            out.u32(p.pitchRecalc);
        // The minimum joined later than the maximum: from 0x2a0000 to below 0x440000 the maximum
        // stands alone, and after that the minimum goes in front of it.
        if (from(0x440000))
            out.f32(p.positionMin);
        if (from(0x2a0000))
            out.f32(p.positionMax);
        if (from(0x3e0000))
        {
            out.u16(p.startOffsetMin);
            out.u16(p.startOffsetMax);
        }
        if (from(0x3f0000))
            out.u16(p.maxSpawns);
    }

    void waveEntry(const WaveEntryDesc &w)
    {
        out.u32(w.type);
        if (from(0xe0000))
            out.u32(w.weight);
        if (w.type == 0)
        {
            out.name(w.waveName);
            // The bank is referred to by index once names moved into the string table, and by
            // inline name before that.
            if (from(0x410000))
                out.u32(w.bankIndex);
            else
                out.name(w.bankName);
            out.u32(w.subsound);
            if (from(0x80000))
                out.u32(w.secondValue);
        }
        else if (w.type == 1)
        {
            out.u32(w.oscillatorType);
            out.f32(w.frequency);
        }
    }

    void soundDef(const SoundDefDesc &s)
    {
        nameOrIndex(s.name, s.nameIndex);
        // writeBody writes the shared block list under this same gate; the two must change
        // together, or the index would refer to a list that is not in the file.
        if (from(0x2e0000))
            out.i32(s.propertyBlock);
        else
            properties(s.inlineProperties);
        out.u32((uint32_t)s.entries.size());
        for (const WaveEntryDesc &w : s.entries)
            waveEntry(w);
    }

    void reverb(const ReverbDesc &r)
    {
        // Lists the record in file order: a number from 0 up is an index into properties, -1 an
        // unused word, and -2 the place of the two early copies. That makes 31 words before
        // 0x1c0000 and 33 from there on.
        static const int fields[] = {3, 4, -1, 6, 7, 9, 10, 11, 12, 17, 18, 15, -2, 0, 1, -1, 2, 5, 8,
                                     -1, -1, -1, -1, -1, -1, -1, -1, 13, 14, -1, 16, 19};
        out.name(r.name);
        for (int field : fields)
        {
            if (field == -2)
            {
                if (from(0x1c0000))
                {
                    out.u32(r.earlyFive);
                    out.u32(r.earlySixteen);
                }
            }
            else
                out.u32(field >= 0 ? r.properties[field] : r.unused);
        }
    }

    void musicChunk(const MusicChunkDesc &m)
    {
        // The size includes the size word and the id, so 12 payload bytes give 20. An override
        // changes only this word, not the bytes that follow.
        out.u32(m.sizeOverride >= 0 ? (uint32_t)m.sizeOverride : (uint32_t)(m.payload.size() + 8));
        char id[4];
        memcpy(id, m.id.c_str(), 4);
        // Swapping the outer and inner pairs reverses the id, so "comp" is stored as "pmoc".
        if (!from(0x300000))
            for (int i = 0; i < 2; i++)
                std::swap(id[i], id[3 - i]);
        out.raw(id, 4);
        out.raw(m.payload);
    }
};

} // namespace

static uint32_t bodyLanguages(const ProjectDesc &p)
{
    // An explicit count is used even when it differs from the language list, zero included.
    if (p.bodyLanguageCount >= 0)
        return (uint32_t)p.bodyLanguageCount;
    return p.languages.empty() ? 1 : (uint32_t)p.languages.size();
}

void writeBody(ByteWriter &out, const ProjectDesc &p, uint32_t version, std::vector<std::string> &strings)
{
    BodyWriter w{out, version, strings};
    if (w.from(0x190000))
        out.name(p.name);
    out.u32((uint32_t)p.banks.size());
    // Before 0x410000 the body holds no language count, and each bank is written for exactly one.
    uint32_t languages = w.from(0x410000) ? bodyLanguages(p) : 1;
    if (w.from(0x410000))
        out.u32(languages);
    for (const BankDesc &b : p.banks)
        w.bank(b, languages);
    w.category(p.master);
    out.u32((uint32_t)p.groups.size());
    for (const GroupDesc &g : p.groups)
        w.group(g);
    if (w.from(0x2e0000))
    {
        out.u32((uint32_t)p.propertyBlocks.size());
        for (const PropertyBlockDesc &b : p.propertyBlocks)
            w.properties(b);
    }
    out.u32((uint32_t)p.soundDefs.size());
    for (const SoundDefDesc &s : p.soundDefs)
        w.soundDef(s);
    if (w.from(0x150000))
    {
        out.i32((int32_t)p.reverbs.size());
        for (const ReverbDesc &r : p.reverbs)
            w.reverb(r);
    }
    if (w.from(0x2f0000))
    {
        // With no music given, a default chunk is written: id "comp", no payload, size 8.
        if (p.music.empty())
            w.musicChunk(MusicChunkDesc());
        for (const MusicChunkDesc &m : p.music)
            w.musicChunk(m);
    }
}

std::vector<uint8_t> stringTable(const std::vector<std::string> &strings)
{
    ByteWriter out;
    out.u32((uint32_t)strings.size());
    // Offsets count from the start of the text that follows the offset list, NULs included. For
    // "ab" and "c" they are 0 and 3, and the table takes 4 + 8 + 5 = 17 bytes.
    uint32_t offset = 0;
    for (const std::string &s : strings)
    {
        out.u32(offset);
        offset += (uint32_t)s.size() + 1;
    }
    for (const std::string &s : strings)
        out.raw(s.c_str(), s.size() + 1);
    return out.take();
}

/* ---- containers ------------------------------------------------------------------ */

static void countTemplates(const GroupDesc &g, int32_t *simple, int32_t *complex, int32_t *sounds)
{
    // Adds to the counters without resetting them, so that the recursion and several top-level
    // groups can share one total; the caller starts them at zero.
    for (const TemplateDesc &t : g.events)
    {
        (t.simple ? *simple : *complex) += 1;
        *sounds += (int32_t)t.sounds;
    }
    for (const GroupDesc &sub : g.subgroups)
        countTemplates(sub, simple, complex, sounds);
}

/* The table the design tool writes: every object type the file holds, with
 * its count; the byte data is bounded by the bytes of the body and of the
 * string table that it is copied from. */
static std::vector<ObjectCount> countedObjects(const ProjectDesc &p, size_t bodyBytes,
                                               const std::vector<std::string> &strings)
{
    int32_t simple = 0, complex = 0, sounds = 0;
    for (const GroupDesc &g : p.groups)
        countTemplates(g, &simple, &complex, &sounds);
    // The strings must be the table as it stands after the body was written, or the interned names
    // would be left out of the sum.
    size_t bytes = bodyBytes;
    for (const std::string &s : strings)
        bytes += s.size() + 1;
    return {{0, 1}, {8, sounds}, {10, simple}, {11, complex}, {19, (int32_t)bytes}};
}

static void objectCounts(ByteWriter &out, const ProjectDesc &p, size_t bodyBytes,
                         const std::vector<std::string> &strings)
{
    // Given counts are written as they are. With none given and countObjects off, the table is
    // just a zero count.
    std::vector<ObjectCount> counts = p.objectCounts;
    if (counts.empty() && p.countObjects)
        counts = countedObjects(p, bodyBytes, strings);
    out.u32((uint32_t)counts.size());
    for (const ObjectCount &c : counts)
    {
        out.i32(c.type);
        out.i32(c.count);
    }
}

static void chunk(ByteWriter &out, const char *id, const std::vector<uint8_t> &payload)
{
    out.fourcc(id);
    out.u32((uint32_t)payload.size());
    out.raw(payload);
    // Pads to an even length, but the size word leaves the pad out: 5 payload bytes give size 5
    // and six bytes after it.
    if (payload.size() & 1)
        out.u8(0);
}

static std::vector<uint8_t> projectChunk(const ProjectDesc &p, const std::string &id,
                                         const std::vector<uint8_t> &body, const std::vector<std::string> &strings)
{
    // An id that matches no branch gives an empty payload, and the caller still writes a chunk
    // header of size 0 for it.
    ByteWriter out;
    if (id == "OBCT")
        objectCounts(out, p, body.size(), strings);
    else if (id == "LGCY")
    {
        out.u32(0);
        out.u32(p.soundDefPoolSize);
        out.raw(body);
    }
    else if (id == "EPRP")
    {
        out.i32((int32_t)p.envelopePoints.size());
        for (const EnvelopePointDesc &e : p.envelopePoints)
        {
            out.f32(e.x);
            out.f32(e.y);
            out.u32(e.shape);
        }
    }
    else if (id == "STRR")
        out.raw(stringTable(strings));
    else if (id == "LANG")
    {
        out.u32((uint32_t)p.languages.size());
        for (const std::string &l : p.languages)
            out.name(l);
        out.u32(p.defaultLanguage);
    }
    return out.take();
}

std::vector<uint8_t> writeProject(const ProjectDesc &p)
{
    ByteWriter out;
    // Works on a copy, so the description stays unchanged and its own strings keep the first
    // indices.
    std::vector<std::string> strings = p.strings;
    if (p.container == Container::Legacy)
    {
        out.fourcc("KWE1");
        out.u32(p.version);
        if (p.version >= 0x2e0000)
            out.u32(p.poolWordA);
        if (p.version >= 0x320000)
            out.u32(p.soundDefPoolSize);
        // Without a count table nothing ahead of the body depends on it, so it can go straight to
        // the output.
        if (p.version < 0x400000)
        {
            writeBody(out, p, p.version, strings);
            return out.take();
        }
        // The counts precede the body in the file but need its size and the grown string table,
        // hence the separate buffer.
        ByteWriter body;
        writeBody(body, p, p.version, strings);
        objectCounts(out, p, body.bytes().size(), strings);
        out.raw(body.bytes());
        return out.take();
    }
    // Written before the chunk loop, so the counts and strings are complete whatever chunkOrder
    // says.
    ByteWriter body;
    writeBody(body, p, p.version, strings);
    ByteWriter list;
    list.fourcc("PROJ");
    for (const std::string &id : p.chunkOrder)
        chunk(list, id.c_str(), projectChunk(p, id, body.bytes(), strings));
    for (const RawChunk &c : p.extraChunks)
        chunk(list, c.id.c_str(), c.payload);
    out.fourcc("RIFF");
    // Placeholder for the file size, which is patched in at offset 4 once everything is written.
    out.u32(0);
    out.fourcc("KWE ");
    out.fourcc("FMT ");
    out.u32(4);
    // The override changes this word alone; the body's gates still follow p.version.
    out.u32(p.formatVersionOverride >= 0 ? (uint32_t)p.formatVersionOverride : p.version);
    chunk(out, "LIST", list.bytes());
    // The size leaves out the "RIFF" id and the size word itself, 8 bytes together.
    out.patchU32(4, (uint32_t)out.size() - 8);
    return out.take();
}

bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered bytes may only reach the disk then.
    return fclose(f) == 0 && ok;
}

ProjectDesc manyEventsProject(uint32_t count, const TemplateDesc &event)
{
    ProjectDesc p;
    p.name = "many";
    // A count of 250 gives three groups of 100, 100 and 50 events; 0 gives none.
    for (uint32_t i = 0; i < count; i += 100)
    {
        GroupDesc g;
        g.name = "group" + std::to_string(i / 100);
        for (uint32_t k = i; k < count && k < i + 100; k++)
            g.events.push_back(event);
        p.groups.push_back(g);
    }
    // Counts set here replace the derived ones, so the table lists only the project and count
    // objects of type 10.
    p.objectCounts = {{0, 1}, {10, (int32_t)count}};
    return p;
}

} // namespace KweTest
