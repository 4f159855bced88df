// Writes KWE project files for tests, from readable C++ descriptions: the
// legacy "KWE1" layout and the chunked "RIFF"/"KWE " layout, at any version
// inside their windows, every field with its version gate. Every project
// fixture of the tests is written here; no project file is kept in the tree.
//
//     KweTest::ProjectDesc p;            // an empty project, RIFF 0x450000
//     p.name = "level1";
//     p.reverbs.push_back(KweTest::ReverbDesc("Hall"));
//     std::vector<uint8_t> bytes = KweTest::writeProject(p);
//
// Names: below 0x410000 every group and sound-definition name is written
// inline; from 0x410000 it is an index into the string table, and the
// writer adds each name to the table itself (after ProjectDesc::strings)
// unless the description gives an index. Category names are always inline.
//
// To grow the writer with a new record: add its description next to the
// others, give ProjectDesc (or the owning description) a vector of it, and
// write it in writeBody at its place, each field under its gate.
#ifndef KWE_WRITER_H
#define KWE_WRITER_H

#include <functional>
#include <stdint.h>
#include <string>
#include <vector>

namespace KweTest
{

// Little-endian bytes with the shapes the format uses.
class ByteWriter
{
public:
    void u8(uint8_t v) { mBytes.push_back(v); }
    void u16(uint16_t v);
    void u32(uint32_t v);
    void i32(int32_t v) { u32((uint32_t)v); }
    void u64(uint64_t v);
    void f32(float v);
    // Four bytes in the order written ("RIFF" is R, I, F, F).
    void fourcc(const char *id);
    // uint32 length (the NUL included) and the bytes with their NUL.
    void name(const std::string &text);
    void raw(const std::vector<uint8_t> &bytes) { mBytes.insert(mBytes.end(), bytes.begin(), bytes.end()); }
    void raw(const void *data, size_t size);
    size_t size() const { return mBytes.size(); }
    void patchU32(size_t at, uint32_t v);
    const std::vector<uint8_t> &bytes() const { return mBytes; }
    std::vector<uint8_t> take() { return std::move(mBytes); }

private:
    std::vector<uint8_t> mBytes;
};

enum class Container
{
    Legacy, // "KWE1"
    Riff    // "RIFF" of form "KWE "
};

// One entry of the object count table: file object type and count.
struct ObjectCount
{
    int32_t type;
    int32_t count;
};

struct CategoryDesc
{
    explicit CategoryDesc(const std::string &n = std::string()) : name(n) {}
    std::string name;
    float volume = 1.0f;
    float pitch = 0.0f;
    uint32_t maxPlaybacks = 0;  // from 0x290000
    uint32_t behaviour = 0;     // from 0x290000
    std::vector<CategoryDesc> children;
};

struct BankDesc
{
    uint32_t flags = 0;
    uint32_t maxStreams = 10;            // from 0x140000
    // Per language of the body (from 0x3d0000 the check value, from 0x410000
    // the suffix); missing entries are 0 and "".
    std::vector<uint64_t> checkValues;
    std::vector<std::string> suffixes;
    std::string name = "bank";
};

struct UserPropertyDesc
{
    std::string name;
    uint32_t type = 0;       // 0 integer, 1 float, 2 string, others: nothing follows
    uint32_t bits = 0;       // types 0 and 1: the four bytes of the value
    std::string text;        // type 2

    static UserPropertyDesc integer(const std::string &n, int32_t v);
    static UserPropertyDesc real(const std::string &n, float v);
    static UserPropertyDesc string(const std::string &n, const std::string &v);
};

// A user property record: name, type, the value by type.
void writeUserProperty(ByteWriter &out, const UserPropertyDesc &p);

// The index of a string in the table being built, added when missing.
uint32_t internString(std::vector<std::string> &strings, const std::string &text);
// A name inline before 0x410000, else its index (given, or -1: interned).
void writeNameOrIndex(ByteWriter &out, uint32_t version, std::vector<std::string> &strings,
                      const std::string &name, int64_t index);

// An event template record: written by `write` when it is set (a writer of
// template records supplies it, at the file's version, adding its names to
// the string table), else the bytes of `encoded` as they stand.
struct TemplateDesc
{
    std::vector<uint8_t> encoded;
    // What the record holds, for the object count table: a simple or a
    // complex event, and its event sounds.
    bool simple = false;
    uint32_t sounds = 0;
    std::function<void(ByteWriter &out, uint32_t version, std::vector<std::string> &strings)> write;
};

struct GroupDesc
{
    explicit GroupDesc(const std::string &n = std::string()) : name(n) {}
    std::string name;
    int64_t nameIndex = -1;                   // from 0x410000; -1: the writer adds the name
    std::vector<UserPropertyDesc> properties; // from 0x170000
    std::vector<GroupDesc> subgroups;
    std::vector<TemplateDesc> events;
};

struct PropertyBlockDesc
{
    uint32_t playMode = 0;       // from 0x410000 the packed code, before it the legacy code 0..7
    int32_t spawnMin = 0, spawnMax = 0; // from 0x260000 and before 0x220000
    float spawnIntensity = 1.0f;        // from 0x220000 before 0x260000
    int32_t maxSpawned = 0;
    float volume = 1.0f;
    uint32_t volumeKind = 0;     // from 0x1b0000
    float volumeMin = 0.0f, volumeMax = 0.0f;
    float volumeLowerBound = 0.0f; // from 0x1b0000
    float pitch = 0.0f;
    uint32_t pitchKind = 0;      // from 0x1b0000
    float pitchMin = 0.0f, pitchMax = 0.0f;
    float pitchSpread = 0.0f;    // from 0x1b0000
    uint32_t pitchRecalc = 0;    // from 0x3c0000
    float positionMin = 0.0f;    // from 0x440000
    float positionMax = 0.0f;    // from 0x2a0000
    uint16_t startOffsetMin = 0, startOffsetMax = 0; // from 0x3e0000
    uint16_t maxSpawns = 0;      // from 0x3f0000
};

struct WaveEntryDesc
{
    uint32_t type = 2;           // 0 bank sample, 1 oscillator, 2 nothing, 3 programmer
    uint32_t weight = 100;       // from 0xe0000
    std::string waveName = "wave";         // type 0
    uint32_t bankIndex = 0;                // type 0, from 0x410000
    std::string bankName = "bank";         // type 0, before 0x410000
    uint32_t subsound = 0;                 // type 0
    uint32_t secondValue = 0;              // type 0, from 0x80000
    uint32_t oscillatorType = 0;           // type 1
    float frequency = 440.0f;              // type 1
};

struct SoundDefDesc
{
    std::string name = "sound";
    int64_t nameIndex = -1;       // from 0x410000; -1: the writer adds the name
    int32_t propertyBlock = 0;    // from 0x2e0000: index into ProjectDesc::propertyBlocks
    PropertyBlockDesc inlineProperties; // before 0x2e0000
    std::vector<WaveEntryDesc> entries;
};

struct ReverbDesc
{
    ReverbDesc() : ReverbDesc("reverb") {}
    explicit ReverbDesc(const std::string &n);
    std::string name;
    // The twenty 4-byte properties, as bits; the defaults of a preset.
    uint32_t properties[20];
    // Values written where the record keeps bytes it does not use, and the
    // early copies of properties 5 and 16 (from 0x1c0000).
    uint32_t unused = 0;
    uint32_t earlyFive = 0, earlySixteen = 0;
    void setInt(int k, int32_t v) { properties[k] = (uint32_t)v; }
    void setFloat(int k, float v);
};

// A music chunk header and its payload: size counts the 8 header bytes, the
// id is stored byte-reversed before 0x300000.
struct MusicChunkDesc
{
    std::string id = "comp";
    std::vector<uint8_t> payload;
    int64_t sizeOverride = -1;
};

struct EnvelopePointDesc
{
    float x = 0.0f, y = 0.0f;
    uint32_t shape = 1;
};

// A chunk of any id inside the project list, written as given.
struct RawChunk
{
    std::string id;
    std::vector<uint8_t> payload;
};

struct ProjectDesc
{
    Container container = Container::Riff;
    uint32_t version = 0x450000;
    std::string name = "project";   // from 0x190000

    // Legacy header: pool words from 0x2e0000 and 0x320000; the table from
    // 0x400000 (the chunked layout always has one).
    uint32_t poolWordA = 0;
    uint32_t soundDefPoolSize = 0;
    std::vector<ObjectCount> objectCounts;
    // With no counts given, the table lists what the file holds, as the
    // design tool writes it: the project, the templates of each kind, the
    // event sounds and the byte data.
    bool countObjects = true;

    // Body.
    int64_t bodyLanguageCount = -1;  // from 0x410000; -1: the number of languages, at least 1
    std::vector<BankDesc> banks;
    CategoryDesc master = CategoryDesc("master");
    std::vector<GroupDesc> groups;
    std::vector<PropertyBlockDesc> propertyBlocks;  // from 0x2e0000
    std::vector<SoundDefDesc> soundDefs;
    std::vector<ReverbDesc> reverbs;                // from 0x150000
    std::vector<MusicChunkDesc> music;              // from 0x2f0000; empty: an empty composition

    // Chunks of the chunked layout.
    std::vector<EnvelopePointDesc> envelopePoints;
    std::vector<std::string> strings;   // the first strings of the table
    std::vector<std::string> languages = {"default"};
    uint32_t defaultLanguage = 0;
    std::vector<RawChunk> extraChunks;  // after the standard chunks
    // Order of the chunks in the project list; a name left out is not
    // written ("OBCT" first is what the reader expects).
    std::vector<std::string> chunkOrder = {"OBCT", "LGCY", "EPRP", "STRR", "LANG"};
    int64_t formatVersionOverride = -1; // the "FMT " version; -1: version
};

// The whole file.
std::vector<uint8_t> writeProject(const ProjectDesc &project);
// The body alone, at a version; names above 0x410000 are added to strings.
void writeBody(ByteWriter &out, const ProjectDesc &project, uint32_t version, std::vector<std::string> &strings);
// The payload of a string table chunk.
std::vector<uint8_t> stringTable(const std::vector<std::string> &strings);
bool writeFile(const std::string &path, const std::vector<uint8_t> &bytes);

// A project with count event templates, spread over groups of 100, as a
// load benchmark and a large fuzz seed use it.
ProjectDesc manyEventsProject(uint32_t count, const TemplateDesc &event);

} // namespace KweTest

#endif
