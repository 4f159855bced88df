// kwav-make-demo: writes the demo project demo.kwe and its sample bank
// demo.kwb into a folder, with the project-file and bank writers of the tests.
// The project "demo" has the group "sfx" with four events:
//   tone   a looping 440 Hz oscillator that fades in and out, in the centre
//   blips  660 Hz blips of 80 ms from the bank, spawned every 250 ms
//   chime  a decaying 880 Hz bell from the bank, once, panned left
//   hum    a 220 Hz hum from the bank, looping, panned right
//   drive  a complex event: its parameter "speed" (0..1) crossfades the hum
//          layer into a tone layer whose low-pass filter opens with it
//
// and a short composition of two themes from bank samples (120 quarter
// notes a minute, 4/4, one bar a segment):
//   cue "calm"   theme "calm": a major arpeggio and its answer, in turn
//   cue "tense"  theme "tense": a minor arpeggio over a low pulse
// The calm theme turns tense at the next bar once the music parameter
// "intensity" is above 0.5:
//
//     kwav-play demo.kwe --cue calm --music-param intensity=1
//
//     kwav-make-demo [FOLDER]      (default: the current folder)
#include "kwb_writer.h"
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"
#include "kwe_writer_music.h"
#include "kwe_writer_simple.h"

#include <math.h>
#include <algorithm>
#include <stdio.h>

#include <string>
#include <vector>

using namespace KweTest;

namespace
{

const uint32_t VERSION = 0x450000;
const uint32_t RATE = 48000;
const uint32_t CHIME_MS = 1200;
const uint32_t HUM_MS = 1000; // a whole number of periods, so the loop is seamless
// A blip is a short sample: an oscillator entry plays until its event stops,
// so spawned copies of one would pile up into a steady tone.
const uint32_t BLIP_MS = 80;

// A bell: the partial and two inharmonic overtones, decaying together.
std::vector<float> chime()
{
    uint32_t frames = RATE * CHIME_MS / 1000;
    std::vector<float> out(frames);
    for (uint32_t i = 0; i < frames; i++)
    {
        double t = (double)i / RATE;
        double s = sin(2 * M_PI * 880 * t) + 0.4 * sin(2 * M_PI * 880 * 2.76 * t) + 0.2 * sin(2 * M_PI * 880 * 5.4 * t);
        out[i] = (float)(0.5 * s * exp(-3.0 * t));
    }
    return out;
}

std::vector<float> hum()
{
    uint32_t frames = RATE * HUM_MS / 1000;
    std::vector<float> out(frames);
    for (uint32_t i = 0; i < frames; i++)
    {
        double t = (double)i / RATE;
        out[i] = (float)(0.4 * sin(2 * M_PI * 220 * t) + 0.15 * sin(2 * M_PI * 330 * t));
    }
    return out;
}

// A 660 Hz blip with 5 ms ramps at either end, so that it starts and ends
// without a click.
std::vector<float> blip()
{
    uint32_t frames = RATE * BLIP_MS / 1000, ramp = RATE / 200;
    std::vector<float> out(frames);
    for (uint32_t i = 0; i < frames; i++)
    {
        double edge = std::min(1.0, std::min((double)i, (double)(frames - 1 - i)) / ramp);
        out[i] = (float)(0.5 * edge * sin(2 * M_PI * 660 * (double)i / RATE));
    }
    return out;
}

// One bar of music: four notes of half a second (frequencies in Hz), each
// plucked and decaying, over an optional low pulse on every beat.
std::vector<float> bar(const std::vector<double> &notes, double pulseHz)
{
    const uint32_t note = RATE / 2;
    std::vector<float> out(note * (uint32_t)notes.size());
    for (size_t n = 0; n < notes.size(); n++)
    {
        for (uint32_t i = 0; i < note; i++)
        {
            double t = (double)i / RATE;
            double attack = std::min(1.0, t / 0.005), release = std::min(1.0, (double)(note - 1 - i) / (RATE * 0.005));
            double s = 0.35 * sin(2 * M_PI * notes[n] * t) * exp(-4.0 * t);
            if (pulseHz > 0)
                s += 0.25 * sin(2 * M_PI * pulseHz * t) * exp(-8.0 * t);
            out[n * note + i] = (float)(attack * release * s);
        }
    }
    return out;
}

bool writeBank(const std::string &path)
{
    KWAV::KwbWriter w;
    w.addFloat(chime(), 1, RATE, "chime");
    w.addFloat(hum(), 1, RATE, "hum");
    w.addFloat(blip(), 1, RATE, "blip");
    w.addFloat(bar({261.63, 329.63, 392.00, 523.25}, 0), 1, RATE, "calm1");
    w.addFloat(bar({392.00, 329.63, 293.66, 261.63}, 0), 1, RATE, "calm2");
    w.addFloat(bar({220.00, 261.63, 329.63, 261.63}, 110.0), 1, RATE, "tense1");
    return w.writeFile(path);
}

MusicSegmentDesc musicSegment(uint32_t id, uint32_t theme, uint32_t subsound)
{
    MusicSegmentDesc s;
    s.id = id;
    s.theme = theme;
    s.length = 2.0f; // one bar at 120
    s.steps = 0x11;
    s.samples = {{"demo", subsound}};
    return s;
}

// Cues 1 "calm" and 2 "tense"; themes 100 calm (segments 200, 201) and 101
// tense (210); parameter 10 "intensity".
MusicDesc composition()
{
    MusicDesc m;
    m.cues = {{1, "calm"}, {2, "tense"}};
    m.parameters = {10};
    m.parameterNameList = {{10, "intensity"}};
    MusicSceneDesc scene;
    scene.cueThemes = {{1, 100}, {2, 101}};
    m.scenes = {scene};
    MusicThemeDesc calm, tense;
    calm.id = 100;
    calm.entries = {200};
    calm.transitionStyle = 1;
    calm.syncStyle = 1;
    tense.id = 101;
    tense.entries = {210};
    tense.transitionStyle = 1;
    tense.syncStyle = 1;
    m.themes = {calm, tense};
    m.segments = {musicSegment(200, 100, 3), musicSegment(201, 100, 4), musicSegment(210, 101, 5)};
    MusicConditionDesc intense = MusicConditionDesc::parameter(1, 10, 0.5f);
    MusicConditionDesc always = MusicConditionDesc::always();
    // From either calm bar: to the tense bar when intense, else on to the
    // other calm bar; the tense bar repeats.
    m.links = {musicLink(300, 210, 4, intense), musicLink(301, 201, 4, always), musicLink(302, 210, 4, intense),
               musicLink(303, 200, 4, always), musicLink(304, 210, 4, always)};
    m.linkLists = {{200, {300, 301}}, {201, {302, 303}}, {210, {304}}};
    return m;
}

WaveEntryDesc oscillator(float hz)
{
    WaveEntryDesc e;
    e.type = 1;
    e.frequency = hz;
    return e;
}

WaveEntryDesc bankSample(uint32_t subsound, uint32_t lengthMs)
{
    WaveEntryDesc e;
    e.type = 0;
    e.bankIndex = 0;
    e.subsound = subsound;
    e.secondValue = lengthMs;
    return e;
}

SoundDefDesc soundDef(const char *name, uint32_t block, const WaveEntryDesc &entry)
{
    SoundDefDesc d;
    d.name = name;
    d.propertyBlock = block;
    d.entries = {entry};
    return d;
}

// An event of one sound: `soundFlags` 0x1 plays it once, 0 loops it.
TemplateDesc event(const char *name, uint32_t nameIndex, uint16_t soundDef, uint32_t soundFlags, float volume,
                   float left, float right)
{
    EventTemplateDesc t(name);
    t.nameIndex = nameIndex;
    t.definitionFlags = 0x10; // simple
    t.volume = volume;
    t.speakerLevels[0] = left;
    t.speakerLevels[1] = right;
    SimpleBodyDesc body;
    body.sound.soundDefIndex = soundDef;
    body.sound.flags = soundFlags;
    t.body = encodeSimpleBody(body, VERSION);
    return encodeTemplate(t, VERSION);
}

// Two software layers on "speed": the hum fades out as the tone (an
// oscillator) fades in, and the tone's low-pass cutoff rises from 200 Hz
// to the top of its range on the frequency scale.
ComplexBodyDesc driveBody()
{
    ComplexBodyDesc b;
    b.parameters = {ParameterDesc("speed", 0.0f, 1.0f)};
    const std::vector<EnvelopePointDesc> up = {{0.0f, 0.0f, 2}, {1.0f, 1.0f, 2}};
    const std::vector<EnvelopePointDesc> down = {{0.0f, 1.0f, 2}, {1.0f, 0.0f, 2}};
    LayerDesc hum;
    hum.flags = 0x2;
    hum.parameter = 0;
    SoundRecordDesc humSound;
    humSound.soundDefIndex = 3;
    hum.sounds = {humSound};
    hum.envelopes = {EnvelopeDesc::ofKind(0x8, 0, down)};
    LayerDesc tone;
    tone.flags = 0x2;
    tone.parameter = 0;
    SoundRecordDesc toneSound;
    toneSound.soundDefIndex = 4;
    tone.sounds = {toneSound};
    EnvelopeDesc cutoff = EnvelopeDesc::ofEffect("KWAV Lowpass", 0, 0, {{0.0f, 0.4f, 2}, {1.0f, 1.0f, 2}});
    cutoff.logScale = 1;
    tone.envelopes = {EnvelopeDesc::ofKind(0x8, 0, up), cutoff};
    b.layers = {hum, tone};
    return b;
}

ProjectDesc project()
{
    ProjectDesc p;
    p.container = Container::Riff;
    p.version = VERSION;
    p.name = "demo";
    BankDesc bank;
    bank.flags = 0x100; // loaded into memory with the project
    bank.name = "demo";
    p.banks = {bank};
    PropertyBlockDesc steady;
    steady.volumeMin = steady.volumeMax = 1.0f;
    PropertyBlockDesc spawning = steady;
    spawning.spawnMin = spawning.spawnMax = 250;
    spawning.maxSpawned = 3;
    p.propertyBlocks = {steady, spawning};
    p.soundDefs = {soundDef("tone", 0, oscillator(440.0f)), soundDef("blip", 1, bankSample(2, BLIP_MS)),
                   soundDef("chime", 0, bankSample(0, CHIME_MS)), soundDef("hum", 0, bankSample(1, HUM_MS)),
                   soundDef("bright", 0, oscillator(880.0f))};
    p.strings = {"tone", "blips", "chime", "hum", "drive"};

    GroupDesc g("sfx");
    EventTemplateDesc t("tone");
    t.nameIndex = 0;
    t.definitionFlags = 0x10;
    t.volume = 0.5f;
    t.fadeIn = 500;
    t.fadeOut = 500;
    SimpleBodyDesc body;
    body.sound.soundDefIndex = 0;
    t.body = encodeSimpleBody(body, VERSION);
    g.events.push_back(encodeTemplate(t, VERSION));
    g.events.push_back(event("blips", 1, 1, 0x1, 0.3f, 1.0f, 1.0f));
    g.events.push_back(event("chime", 2, 2, 0x1, 0.8f, 1.0f, 0.2f));
    g.events.push_back(event("hum", 3, 3, 0x0, 0.5f, 0.2f, 1.0f));
    EventTemplateDesc drive("drive");
    drive.nameIndex = 4;
    drive.definitionFlags = 0x8;
    drive.volume = 0.5f;
    ComplexBodyDesc driveDesc = driveBody();
    drive.body = encodeComplexBody(driveDesc, VERSION, p);
    g.events.push_back(encodeTemplate(drive, VERSION));
    p.groups = {g};
    p.objectCounts = complexObjectCounts({driveDesc}, VERSION, 4);

    p.music = {writeMusic(composition(), VERSION)};
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    std::string folder = argc > 1 ? argv[1] : ".";
    if (folder.empty() || folder.back() != '/')
        folder += "/";
    std::vector<uint8_t> bytes = writeProject(project());
    if (!writeFile(folder + "demo.kwe", bytes))
    {
        fprintf(stderr, "kwav-make-demo: cannot write %sdemo.kwe\n", folder.c_str());
        return 1;
    }
    if (!writeBank(folder + "demo.kwb"))
    {
        fprintf(stderr, "kwav-make-demo: cannot write %sdemo.kwb\n", folder.c_str());
        return 1;
    }
    printf("wrote %sdemo.kwe (%zu bytes) and %sdemo.kwb: events demo/sfx/tone, demo/sfx/blips, demo/sfx/chime, "
           "demo/sfx/hum, demo/sfx/drive (parameter speed); music cues calm and tense, music parameter "
           "intensity\n",
           folder.c_str(), bytes.size(), folder.c_str());
    return 0;
}
