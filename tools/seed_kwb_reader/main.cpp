// Writes a few small banks of every stored format into the folder given, as
// seeds for the KWB reader's fuzz target.
#include <cstdio>
#include <string>
#include "sound/kwavlo_kwb.h"
#include "kwb_writer.h"

using namespace KWAV;

int main(int argc, char **argv)
{
    // Exit status 2 marks a wrong argument count, apart from the 1 returned when a seed can't be
    // written.
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: seed_kwb_reader DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    KwbWriter a;
    int s = a.addPcm16(kwbTestSignal16(64, 2, 1), 2, 48000, "stereo");
    a.sound(s).syncPoints = {{8, "a"}, {60, "b"}};
    a.sound(s).loopStart = 4;
    a.sound(s).loopEnd = 32;
    a.addFloat(std::vector<float>(16, 0.5f), 1, 22050, "float");
    a.addPcm8(std::vector<uint8_t>(16, 100), 1, 8000, "eight");
    // 24 values over 3 channels come to 8 per channel, so the count must stay a multiple of 3.
    a.addPcm24(std::vector<int32_t>(24, -1000), 3, 96000, "wide");
    KwbWriter b;
    b.setBankFlags(KWB_BANK_STREAM);
    b.addPcm16(kwbTestSignal16(32, 1, 2), 1, 44100);
    b.addImaAdpcm(kwbTestSignal16(40, 2, 4), 2, 22050, 17);
    KwbWriter empty;
    std::vector<uint8_t> wave = kwbTestWave16(kwbTestSignal16(40, 2, 3), 2, 44100, 5, 30, {{1, 10}, {2, 20}});
    // fopen creates no folders, so DIR must already exist.
    FILE *f = std::fopen((dir + "/wave.wav").c_str(), "wb");
    // With an item size of 1, fwrite returns bytes, so a short write compares unequal; a null f
    // skips the call.
    bool wrote = f && std::fwrite(wave.data(), 1, wave.size(), f) == wave.size();
    if (f) std::fclose(f);
    // The && chain stops at the first failure, leaving later banks unwritten.
    bool ok = wrote && a.writeFile(dir + "/four.kwb") && b.writeFile(dir + "/stream.kwb") && empty.writeFile(dir + "/empty.kwb");
    return ok ? 0 : 1;
}
