// Event template records for the project-file writer: every field of the
// record under its version gate, the event body given as bytes (each event
// implementation writes its own), then the category entries.
//
//     KweTest::EventTemplateDesc t("shot");
//     t.categories = {"weapons"};
//     group.events.push_back(KweTest::encodeTemplate(t, 0x400000));
//
// From 0x410000 the name is an index: give nameIndex (and put the name into
// ProjectDesc::strings at that index).
#ifndef KWE_WRITER_BODY_H
#define KWE_WRITER_BODY_H

#include "kwe_writer.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace KweTest
{

struct EventTemplateDesc
{
    explicit EventTemplateDesc(const std::string &n = "event") : name(n) {}
    uint32_t definitionFlags = 8;        // from 0x340000
    std::string name;                    // before 0x410000
    uint32_t nameIndex = 0;              // from 0x410000
    uint32_t guid[4] = {0, 0, 0, 0};     // from 0x3a0000: Data1, Data2 | Data3 << 16, Data4 (8 bytes)
    float volume = 1.0f;
    float pitch = 0.0f;
    float pitchRandomization = 0.0f;     // from 0x1b0000
    float volumeRandomization = 0.0f;    // from 0x200000
    uint32_t priority = 128;             // from 0xa0000
    uint32_t maxPlaybacks = 1;
    uint32_t stealPriority = 10000;      // from 0x380000
    uint32_t mode = 0;
    float minDistance = 1.0f, maxDistance = 10000.0f;
    uint32_t distanceFilter = 0;         // from 0x450000
    float distanceFilterCentre = 1500.0f;// from 0x450000
    uint32_t musicFlag = 0;              // before 0xf0000
    uint32_t flags = 0;                  // from 0xf0000
    float speakerLevels[8] = {1, 1, 0, 0, 0, 0, 0, 0}; // from 0x90000
    float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f; // from 0x90000
    uint32_t behaviour = 0;              // from 0xb0000
    float doppler = 1.0f;                // from 0xb0000
    float reverbDry = 0.0f;              // from 0x1c0000
    float reverbWet = 0.0f;              // from 0xb0000
    float spread = 0.0f;                 // from 0x120000
    uint32_t fadeIn = 0, fadeOut = 0;    // from 0x130000
    float spawnIntensity = 1.0f;         // from 0x2b0000
    float spawnIntensityRandomization = 0.0f; // from 0x2d0000
    float panLevel3D = 1.0f;             // from 0x160000
    uint32_t positionRandomMin = 0;      // from 0x440000
    uint32_t positionRandomMax = 0;      // from 0x280000
    std::vector<uint8_t> body;           // the event implementation's bytes
    std::vector<std::string> categories; // paths below master; empty: master with a warning
};

// The record at a version, as a TemplateDesc for GroupDesc::events.
TemplateDesc encodeTemplate(const EventTemplateDesc &event, uint32_t version);

} // namespace KweTest

#endif
