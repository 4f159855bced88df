// Music sections for the project-file writer, from readable descriptions:
// the composition chunk "comp" and every chunk inside it, each field under
// its version gate, ids byte-reversed before 0x300000.
//
//     KweTest::MusicDesc m = KweTest::minimalMusic();   // one of everything
//     m.segments[0].samples[0].bank = "music";          // a bank of the project
//     project.music = {KweTest::writeMusic(m, project.version)};
//
// Bad data is described too: countOverride replaces the count of a header
// chunk ("sgmh", "lnkh", ...), extra chunks go where the readers skip them,
// and writeMusic's bytes can be cut or resized by the caller.
#ifndef KWE_WRITER_MUSIC_H
#define KWE_WRITER_MUSIC_H

#include "kwe_writer.h"

#include <map>
#include <stdint.h>
#include <string>
#include <vector>

namespace KweTest
{

struct MusicConditionDesc
{
    enum Kind
    {
        None,      // a "cond" chunk of size 8: no condition (true)
        Parameter, // "cprm"
        State,     // "cms "
        Constant,  // "cc  "
        Unknown    // an inner chunk of another id (refused)
    };
    Kind kind = None;
    uint8_t op = 0, negate = 0;
    uint32_t parameterId = 0;
    float value1 = 0.0f, value2 = 0.0f;
    uint8_t stateKind = 0;
    uint32_t themeId = 0, cueId = 0;
    uint8_t constant = 1;

    static MusicConditionDesc parameter(uint8_t op, uint32_t id, float v1, float v2 = 0.0f, uint8_t negate = 0);
    static MusicConditionDesc state(uint8_t kind, uint32_t theme, uint32_t cue);
    static MusicConditionDesc always(uint8_t value = 1);
};

struct MusicNameDesc
{
    uint32_t id;
    std::string name;
};

struct MusicSceneDesc
{
    uint32_t id = 1;
    std::vector<std::pair<uint32_t, uint32_t>> cueThemes; // {cue id, theme id}
};

struct MusicThemeDesc
{
    uint32_t id = 100;
    uint8_t startMode = 0, transitionStyle = 0, syncStyle = 0;
    uint32_t timeout = 0;
    uint32_t crossfadeLength = 2000;        // from 0x350000
    std::vector<uint32_t> stops;
    std::vector<uint32_t> entries;
    std::vector<MusicConditionDesc> conditions; // one per entry; missing ones: None
};

struct MusicSampleDesc
{
    std::string bank;        // empty: no bank (length 0)
    uint32_t subsound = 0;
    bool nameWithoutNul = false; // the name's bytes without their NUL
};

struct MusicSegmentDesc
{
    uint32_t id = 200;
    uint32_t theme = 100;
    uint32_t timeline = 0;   // from 0x350000
    uint8_t upper = 4, lower = 4;
    float bpm = 120.0f, length = 2.0f;
    uint32_t steps = 0x11;
    uint8_t playMode = 0;    // from 0x330000
    std::vector<MusicSampleDesc> samples; // before 0x330000 exactly the first one is written
};

struct MusicLinkDesc
{
    uint32_t id = 300;
    uint32_t endSegment = 201;
    uint32_t transition = 2; // from 0x3b0000
    MusicConditionDesc condition;
};

// A link to a segment at a transition type (4 at the end, 2 at a bar, 1 at
// a step), taken when the condition holds.
MusicLinkDesc musicLink(uint32_t id, uint32_t endSegment, uint32_t transition,
                        const MusicConditionDesc &condition = MusicConditionDesc::always());

struct MusicLinkListDesc
{
    uint32_t segment = 200;
    std::vector<uint32_t> links;
};

struct MusicSampleFileDesc
{
    uint32_t segment, sample, string;
};

struct MusicDesc
{
    bool settings = true;
    float volume = 1.0f, reverb = 1.0f;
    bool cuesChunk = true;
    bool cueNames = true;                  // an "entl" inside "cues"
    std::vector<MusicNameDesc> cues;
    bool parametersChunk = true;
    std::vector<uint32_t> parameters;
    bool parameterNames = true;
    std::vector<MusicNameDesc> parameterNameList;
    std::vector<MusicSceneDesc> scenes;
    std::vector<MusicThemeDesc> themes;
    std::vector<uint32_t> timelines;
    std::vector<MusicSegmentDesc> segments;
    bool sampleFiles = false;              // an "smpf" after the segments
    std::vector<std::string> sampleFileStrings;
    std::vector<MusicSampleFileDesc> sampleFileMap;
    std::vector<MusicLinkDesc> links;
    std::vector<MusicLinkListDesc> linkLists;
    // Chunks the readers pass over: inside "comp", "cues", after the
    // "prmd" and after the "sgmd" chunks.
    std::vector<RawChunk> extraInComposition, extraInCues, extraInParameters, extraInSegments;
    // A header chunk's count written in place of the real one.
    std::map<std::string, uint32_t> countOverride;
};

// The "comp" chunk of a description at a file version.
MusicChunkDesc writeMusic(const MusicDesc &music, uint32_t version);
// One chunk's bytes: size, id (reversed before 0x300000), payload.
std::vector<uint8_t> musicChunk(const std::string &id, const std::vector<uint8_t> &payload, uint32_t version);

// Cue 1 "go", parameter 10 "intensity", scene 1 {cue 1 -> theme 100},
// theme 100 entering at segment 200, timeline 7, segments 200 and 201 (4/4,
// 120, 2 s, steps 0x11, one sample each of bank "music"), link 300 from 200
// to 201 at the bar when parameter 10 > 0.5.
MusicDesc minimalMusic();
// A composition of n segments, themes and links (link i: segment i % n to
// (i + 1) % n), samples without banks; for benchmarks and fuzz seeds.
MusicDesc largeMusic(uint32_t segments, uint32_t themes, uint32_t links);

} // namespace KweTest

#endif
