// kwav-make-demo: writes demo.kwe, a project "demo" with the group "sfx":
// "tone", a looping 440 Hz tone that fades in and out, and "blips", 660 Hz
// blips spawned every 250 ms, three at a time.
//
//     kwav-make-demo [FILE]      (default demo.kwe)
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_simple.h"

#include <stdio.h>

using namespace KweTest;

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "demo.kwe";
    const uint32_t version = 0x450000;
    ProjectDesc p;
    p.container = Container::Riff;
    p.version = version;
    p.name = "demo";
    PropertyBlockDesc steady;
    steady.volumeMin = steady.volumeMax = 1.0f;
    PropertyBlockDesc spawning = steady;
    spawning.spawnMin = spawning.spawnMax = 250;
    spawning.maxSpawned = 3;
    p.propertyBlocks = {steady, spawning};
    SoundDefDesc tone, blip;
    tone.name = "tone";
    tone.propertyBlock = 0;
    blip.name = "blip";
    blip.propertyBlock = 1;
    WaveEntryDesc osc;
    osc.type = 1;
    osc.frequency = 440.0f;
    tone.entries = {osc};
    osc.frequency = 660.0f;
    blip.entries = {osc};
    p.soundDefs = {tone, blip};
    p.strings = {"tone", "blips"};

    GroupDesc g("sfx");
    EventTemplateDesc t("tone");
    t.nameIndex = 0;
    t.definitionFlags = 0x10;
    t.volume = 0.5f;
    t.fadeIn = 500;
    t.fadeOut = 500;
    SimpleBodyDesc body;
    body.sound.soundDefIndex = 0;
    t.body = encodeSimpleBody(body, version);
    g.events.push_back(encodeTemplate(t, version));

    EventTemplateDesc b("blips");
    b.nameIndex = 1;
    b.definitionFlags = 0x10;
    b.volume = 0.3f;
    body.sound.soundDefIndex = 1;
    body.sound.flags = 0x1; // one-shot copies
    b.body = encodeSimpleBody(body, version);
    g.events.push_back(encodeTemplate(b, version));
    p.groups = {g};

    std::vector<uint8_t> bytes = writeProject(p);
    FILE *f = fopen(path, "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    {
        fprintf(stderr, "kwav-make-demo: cannot write %s\n", path);
        if (f)
            fclose(f);
        return 1;
    }
    fclose(f);
    printf("wrote %s (%zu bytes): events demo/sfx/tone and demo/sfx/blips\n", path, bytes.size());
    return 0;
}
