// Complex event bodies for the project-file writer: layers with their sound
// records and envelopes, parameter definitions and user properties, each
// field under its version gate.
//
//     KweTest::ComplexBodyDesc body;
//     body.parameters.push_back(KweTest::ParameterDesc("rpm", 0, 8000));
//     KweTest::LayerDesc layer;
//     layer.parameter = 0;
//     layer.sounds.push_back(KweTest::SoundRecordDesc());
//     layer.envelopes.push_back(KweTest::EnvelopeDesc::ofKind(0x8, 0, {{0, 0, 2}, {1, 1, 2}}));
//     body.layers.push_back(layer);
//     t.body = KweTest::encodeComplexBody(body, version, p);
//
// The description does not depend on the version: the writer gives what a
// version cannot hold the way a tool of that version did (envelope kinds as
// names below 0x270000, parents by name, layer parameters by name, loop
// modes before the flags word). From 0x410000 the points go to the project's
// point chunk and the parameter names to its string table.
#ifndef KWE_WRITER_COMPLEX_H
#define KWE_WRITER_COMPLEX_H

#include "kwe_writer.h"
#include "kwe_writer_simple.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace KweTest
{

struct EnvelopeDesc
{
    std::string name;            // before 0x270000: the parent is named by it
    int32_t parent = -1;         // index of an earlier envelope of the layer; -1 none
    uint32_t kind = 0;           // kind flags (0x8 volume .. 0x2000 occlusion, bits 16-31); 0: an effect
    std::string effect;          // registered name of the effect ("KWAV Lowpass") or "Speaker Level"
    int32_t effectParameter = 0; // the effect's parameter the envelope drives
    uint32_t extraFlags = 0;     // from 0x390000: 0xFF00 speaker levels
    uint32_t muted = 0;          // flag 0x1 of the kind word, from 0x260000
    std::vector<EnvelopePointDesc> points;
    int32_t parameter = 0;       // index of the parameter it follows
    uint32_t logScale = 0;       // from 0x1a0000

    // Raw overrides for bad input: a parent name that matches nothing, a
    // point count other than the points given.
    std::string parentNameOverride;
    int64_t pointCountOverride = -1;

    static EnvelopeDesc ofKind(uint32_t kind, int32_t parameter, const std::vector<EnvelopePointDesc> &points);
    static EnvelopeDesc ofEffect(const std::string &effect, int32_t effectParameter, int32_t parameter,
                                 const std::vector<EnvelopePointDesc> &points);
};

struct LayerDesc
{
    std::string name = "layer";  // before 0x270000
    uint16_t flags = 0;          // 0x1 no starts, 0x2 software, 0x8 skipped; before 0x1d0000 only 0x2
    int16_t priority = -1;       // from 0x250000
    int32_t parameter = -1;      // the controlling parameter; -1 none
    std::vector<SoundRecordDesc> sounds;
    std::vector<EnvelopeDesc> envelopes;
};

struct ParameterDesc
{
    ParameterDesc() {}
    ParameterDesc(const std::string &n, float lo, float hi) : name(n), rangeMin(lo), rangeMax(hi) {}
    std::string name = "parameter";
    float velocity = 0.0f;
    float rangeMin = 0.0f, rangeMax = 1.0f;
    uint32_t flags = 0;          // 0x1 primary, 0x2 hold, 0x4 stop event, 0x8 loop (one of the three before 0x100000)
    float seekSpeed = 0.0f;      // from 0x120000
    int64_t envelopeCount = -1;  // -1: the envelopes of the body that follow it
    std::vector<float> sustainPoints; // from 0xc0000
};

struct ComplexBodyDesc
{
    std::vector<LayerDesc> layers;
    std::vector<ParameterDesc> parameters;
    std::vector<UserPropertyDesc> properties;
};

// The body at a version; from 0x410000 its points are appended to
// project.envelopePoints and its names interned in project.strings.
std::vector<uint8_t> encodeComplexBody(const ComplexBodyDesc &body, uint32_t version, ProjectDesc &project);
// How many envelopes of the body follow parameter `index`.
uint32_t envelopesFollowing(const ComplexBodyDesc &body, int32_t index);
// The object count table a tool writes for a project of these complex
// bodies (one template each) and `simpleEvents` simple ones: the project,
// templates, parameters, envelopes, point references, sounds, layers.
std::vector<ObjectCount> complexObjectCounts(const std::vector<ComplexBodyDesc> &bodies, uint32_t version,
                                             uint32_t simpleEvents = 0);

// A sound record on the definition "tone" over a region of the layer's axis.
SoundRecordDesc toneSoundRecord(float start, float length);
// A body that uses every part of the record: three parameters (one
// primary, looping, with sustain points and a seek speed; one built in by
// name), a software layer of two sounds and three envelopes of kinds (every
// curve shape), a layer of two effect envelopes on "KWAV Lowpass" (parent
// and child) and a spawn intensity envelope, two user properties.
ComplexBodyDesc exampleComplexBody();
// A project "game" of one group "sfx" holding one template per body (named
// eventPrefix, or eventPrefix0.. for several) and an oscillator sound
// definition "tone", in the container of its version, with the object count
// table a tool writes where the container has one.
ProjectDesc complexEventsProject(const std::vector<ComplexBodyDesc> &bodies, uint32_t version,
                                 const std::string &eventPrefix = "event");

} // namespace KweTest

#endif
