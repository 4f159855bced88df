// Simple event bodies for the project-file writer: the implementation's
// flags word and the sound record, each field under its version gate.
//
//     KweTest::EventTemplateDesc t("beep");
//     t.definitionFlags = 0x10;
//     t.body = KweTest::encodeSimpleBody(KweTest::SimpleBodyDesc(), version);
#ifndef KWE_WRITER_SIMPLE_H
#define KWE_WRITER_SIMPLE_H

#include "kwe_writer.h"

#include <stdint.h>
#include <string>
#include <vector>

namespace KweTest
{

struct SoundRecordDesc
{
    std::string soundDefName = "sound"; // before 0x270000
    uint16_t soundDefIndex = 0;         // from 0x270000
    float start = 0.0f, length = 1.0f;
    uint32_t chained = 0;               // from 0x1e0000
    uint32_t flags = 0;                 // 0x2 play-out loop, else 0x1 one-shot, else looping; 0x200 from 0x310000
    int32_t loopCount = -1;             // from 0x1f0000
    uint32_t autoPitch = 0;
    float autoPitchReference = -1.0f;
    float autoPitchAtZero = 0.0f;       // from 0x240000
    float frequencyOffset = 0.0f;
    uint32_t ignored[2] = {0, 0};       // before 0x340000
    float volume = 1.0f, fadeIn = 0.0f, fadeOut = 0.0f;
    uint32_t fadeInType = 2, fadeOutType = 2; // from 0x180000
};

struct SimpleBodyDesc
{
    uint32_t implFlags = 1; // 0x1: software, starts on the DSP clock
    SoundRecordDesc sound;
};

void writeSoundRecord(ByteWriter &out, const SoundRecordDesc &sound, uint32_t version);
std::vector<uint8_t> encodeSimpleBody(const SimpleBodyDesc &body, uint32_t version);

} // namespace KweTest

#endif
