// Writes the seed files of the project-load fuzz target into a folder: the
// writer's projects in both layouts at versions around every gate.
#include "kwe_writer.h"
#include "kwe_tone_project.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"
#include "kwe_writer_simple.h"
#include "kwe_writer_music.h"

#include <stdio.h>
#include <string>

using namespace KweTest;

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    int written = 0;
    auto put = [&](const ProjectDesc &p) {
        std::string path = folder + "/seed" + std::to_string(written++) + ".kwe";
        if (!writeFile(path, writeProject(p)))
            fprintf(stderr, "cannot write %s\n", path.c_str());
    };
    const uint32_t legacyVersions[] = {0x70000, 0x80000, 0x150000, 0x190000, 0x1c0000, 0x290000,
                                       0x2e0000, 0x2f0000, 0x300000, 0x320000, 0x400000, 0x40ffff};
    for (uint32_t v : legacyVersions)
    {
        ProjectDesc p;
        p.container = Container::Legacy;
        p.version = v;
        p.reverbs = {ReverbDesc("Hall")};
        p.objectCounts = {{0, 1}, {19, 64}};
        put(p);
    }
    for (uint32_t v : {0x410000u, 0x440000u, 0x450000u})
    {
        ProjectDesc p;
        p.version = v;
        p.reverbs = {ReverbDesc("Hall"), ReverbDesc("Cave")};
        p.objectCounts = {{0, 1}, {19, 64}, {40, 1}};
        p.envelopePoints = {{0, 0, 1}, {1, 1, 2}};
        p.strings = {"", "name"};
        p.languages = {"en", "de"};
        p.defaultLanguage = 1;
        p.extraChunks = {{"ODDS", {1, 2, 3}}};
        put(p);
        // Records whose readers the body brings, so that the fuzzer reaches
        // them once they exist.
        p.banks = {BankDesc()};
        p.master.children = {CategoryDesc("music"), CategoryDesc("weapons")};
        p.groups = {GroupDesc("g")};
        p.propertyBlocks = {PropertyBlockDesc()};
        SoundDefDesc s;
        s.entries = {WaveEntryDesc()};
        p.soundDefs = {s};
        put(p);
    }
    // Legacy bodies with every kind of record the body reads, at the gates
    // of the groups, the property blocks and the wave entries.
    for (uint32_t v : {0x100000u, 0x170000u, 0x220000u, 0x2e0000u, 0x400000u})
    {
        ProjectDesc p;
        p.container = Container::Legacy;
        p.version = v;
        p.name = "rich";
        BankDesc b;
        b.name = "bank";
        p.banks = {b};
        CategoryDesc weapons("weapons");
        weapons.maxPlaybacks = 2;
        weapons.behaviour = 1;
        weapons.children = {CategoryDesc("guns")};
        p.master.children = {CategoryDesc("music"), weapons};
        GroupDesc g("g"), sub("sub");
        g.properties = {UserPropertyDesc::integer("i", 3), UserPropertyDesc::string("s", "text")};
        // A template whose body is four zero bytes: the body target skips it.
        EventTemplateDesc t("e");
        t.body = {0, 0, 0, 0};
        t.categories = {"weapons/guns"};
        sub.events = {encodeTemplate(t, v)};
        g.subgroups = {sub};
        p.groups = {g};
        p.propertyBlocks = {PropertyBlockDesc()};
        SoundDefDesc s;
        WaveEntryDesc sample;
        sample.type = 0;
        WaveEntryDesc oscillator;
        oscillator.type = 1;
        s.entries = {sample, oscillator, WaveEntryDesc()};
        p.soundDefs = {s};
        put(p);
    }
    // Simple events with real bodies, from the first version with definition
    // flags on: the body reader, the sound record at its gates and the
    // binding to sound definitions by name and by index.
    for (uint32_t v : {0x340000u, 0x3a0000u, 0x400000u, 0x410000u, 0x450000u})
    {
        ProjectDesc p = toneProject(v < 0x410000 ? Container::Legacy : Container::Riff, v);
        p.soundDefs.push_back(toneDef("hum", 110.0f));
        p.master.children = {CategoryDesc("weapons")};
        if (v >= 0x410000)
            p.strings = {"", "beep", "hum"};
        GroupDesc g("sfx"), sub("ui");
        EventTemplateDesc beep("beep"), hum("hum");
        beep.nameIndex = 1;
        hum.nameIndex = 2;
        beep.definitionFlags = hum.definitionFlags = 0x10;
        beep.maxPlaybacks = 2;
        beep.behaviour = 3;
        hum.categories = {"weapons"};
        SimpleBodyDesc looping, oneShot;
        oneShot.sound.flags = 0x1;
        oneShot.sound.soundDefName = "hum";
        oneShot.sound.soundDefIndex = 1;
        oneShot.sound.loopCount = 2;
        oneShot.sound.fadeIn = 0.05f;
        oneShot.sound.fadeOut = 0.1f;
        beep.body = encodeSimpleBody(looping, v);
        hum.body = encodeSimpleBody(oneShot, v);
        g.events = {encodeTemplate(beep, v)};
        sub.events = {encodeTemplate(hum, v)};
        g.subgroups = {sub};
        p.groups = {g};
        put(p);
    }
    // Complex events with layers, envelopes (every curve shape, effects by
    // their registered names), parameters and user properties at the gates
    // of the complex body, in both layouts.
    for (uint32_t v : {0x70000u, 0xc0000u, 0x120000u, 0x1d0000u, 0x260000u, 0x270000u, 0x390000u, 0x400000u,
                       0x410000u, 0x450000u})
    {
        ComplexBodyDesc small;
        small.parameters = {ParameterDesc("p", 0.0f, 1.0f)};
        LayerDesc l;
        l.parameter = 0;
        l.envelopes = {EnvelopeDesc::ofKind(0x8, 0, {{0, 0, 2}, {1, 1, 4}})};
        small.layers = {l};
        put(complexEventsProject({exampleComplexBody(), small}, v));
    }
    printf("%d seeds written to %s\n", written, folder.c_str());
    // Music sections at every gate of the music chunks (reversed ids, the
    // legacy sample, crossfade and timeline, link transitions), with the
    // banks their samples name, and a larger composition.
    for (uint32_t v : {0x2f0000u, 0x300000u, 0x330000u, 0x350000u, 0x3b0000u, 0x400000u, 0x450000u})
    {
        ProjectDesc p;
        p.container = v < 0x410000 ? Container::Legacy : Container::Riff;
        p.version = v;
        p.name = "music";
        BankDesc resident, stream;
        resident.name = "music";
        resident.flags = 0x100;
        stream.name = "other";
        stream.flags = 0x80;
        p.banks = {resident, stream};
        MusicDesc m = minimalMusic();
        m.segments[0].samples.push_back({"other", 2});
        m.sampleFiles = true;
        m.sampleFileStrings = {"a.wav", "b.wav"};
        m.sampleFileMap = {{200, 0, 1}, {201, 0, 0}};
        m.extraInComposition = {{"junk", {1, 2, 3}}};
        p.music = {writeMusic(m, v)};
        put(p);
        if (v == 0x450000)
        {
            p.music = {writeMusic(largeMusic(20, 3, 40), v)};
            put(p);
        }
    }
    return 0;
}
