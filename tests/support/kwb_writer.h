// Builds KWB sample banks from readable descriptions: the test fixtures and
// the kwbtool command write banks with it. The layout is the one described in
// kwavlo/core/kwavlo_kwb.h, whose constants it uses.
#ifndef KWB_WRITER_H
#define KWB_WRITER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KWAV
{

struct KwbWriterSound
{
    uint8_t format = 1;          // KwbFormat
    uint8_t channels = 1;
    uint32_t rate = 48000;
    uint32_t length = 0;         // frames
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;        // 0, 0 = the whole sound
    uint16_t blockFrames = 0;    // IMA ADPCM only
    uint16_t blockAlign = 0;
    float volume = 1.0f;
    uint16_t priority = 128;
    std::string name;
    std::vector<uint8_t> data;   // stored bytes, exactly as in the file
    std::vector<std::pair<uint32_t, std::string>> syncPoints; // frame, name
};

class KwbWriter
{
public:
    void setBankFlags(uint32_t flags) { mFlags = flags; }
    // 0 (the default) derives the value from the contents.
    void setCheckValue(uint64_t value) { mCheck = value; }
    // Scrambles the whole file as the file classes expect for this key.
    void setKey(const std::string &key) { mKey = key; }

    // Each returns the index of the new subsound.
    int add(const KwbWriterSound &sound);
    int addPcm16(const std::vector<int16_t> &samples, int channels, uint32_t rate, const std::string &name = "");
    int addFloat(const std::vector<float> &samples, int channels, uint32_t rate, const std::string &name = "");
    int addPcm8(const std::vector<uint8_t> &samples, int channels, uint32_t rate, const std::string &name = "");
    int addPcm24(const std::vector<int32_t> &samples, int channels, uint32_t rate, const std::string &name = "");
    // Encodes 16-bit samples as IMA ADPCM in blocks of `blockFrames` frames
    // (1 + a multiple of 8).
    int addImaAdpcm(const std::vector<int16_t> &samples, int channels, uint32_t rate, uint16_t blockFrames = 505,
                    const std::string &name = "");
    KwbWriterSound &sound(int index) { return mSounds[size_t(index)]; }
    size_t count() const { return mSounds.size(); }

    std::vector<uint8_t> build() const;
    bool writeFile(const std::string &path) const;

private:
    uint32_t mFlags = 0x100;
    uint64_t mCheck = 0;
    std::string mKey;
    std::vector<KwbWriterSound> mSounds;
};

// A RIFF WAVE file of 16-bit samples, with a sampler loop (end exclusive;
// 0, 0 for none) and cue points (id, frame) when given.
std::vector<uint8_t> kwbTestWave16(const std::vector<int16_t> &samples, int channels, uint32_t rate,
                                   uint32_t loopStart = 0, uint32_t loopEnd = 0,
                                   const std::vector<std::pair<uint32_t, uint32_t>> &cues = {});

// Test signals: a deterministic 16-bit ramp/sine mix, distinct per seed, so
// that two sounds never share samples.
std::vector<int16_t> kwbTestSignal16(uint32_t frames, int channels, uint32_t seed);

} // namespace KWAV

#endif
