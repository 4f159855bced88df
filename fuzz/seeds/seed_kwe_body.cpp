// Writes the seed files of the body fuzz target into a folder: projects of
// complex events (read by their own reader under the target's hook) beside
// simple events with the hook's minimal body, at the gates of the complex
// body in both layouts; and projects of simple events only, whose minimal
// bodies lead to every group, template and category record behind them.
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"

#include <stdio.h>
#include <string>
#include <vector>

using namespace KweTest;

namespace
{

// The minimal body the target's reader skips: a count, then that many bytes.
std::vector<uint8_t> skippedBody(uint32_t bytes)
{
    std::vector<uint8_t> body = {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
    for (uint32_t i = 0; i < bytes; ++i)
        body.push_back(uint8_t(0x41 + i));
    return body;
}

// Groups, templates, categories, property blocks and wave entries behind
// events with minimal bodies of several lengths.
ProjectDesc projectWithBodies(Container container, uint32_t version)
{
    ProjectDesc p;
    p.container = container;
    p.version = version;
    p.name = "bodies";
    BankDesc b;
    b.name = "bank";
    p.banks = {b};
    CategoryDesc weapons("weapons");
    weapons.children = {CategoryDesc("guns")};
    p.master.children = {CategoryDesc("music"), weapons};
    if (container == Container::Riff)
        p.strings = {"", "a", "b", "c"};
    GroupDesc g("g"), sub("sub");
    g.properties = {UserPropertyDesc::integer("i", 3)};
    EventTemplateDesc a("a"), bEvent("b"), c("c");
    a.body = skippedBody(0);
    bEvent.body = skippedBody(7);
    bEvent.categories = {"weapons/guns"};
    c.body = skippedBody(32);
    g.events = {encodeTemplate(a, version), encodeTemplate(bEvent, version)};
    sub.events = {encodeTemplate(c, version)};
    g.subgroups = {sub};
    p.groups = {g};
    p.propertyBlocks = {PropertyBlockDesc()};
    SoundDefDesc s;
    WaveEntryDesc sample;
    sample.type = 0;
    s.entries = {sample, WaveEntryDesc()};
    p.soundDefs = {s};
    return p;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    int written = 0;
    for (uint32_t v : {0x70000u, 0xb0000u, 0xd0000u, 0x100000u, 0x1a0000u, 0x250000u, 0x260000u, 0x270000u,
                       0x390000u, 0x400000u, 0x410000u, 0x450000u})
    {
        ProjectDesc p = complexEventsProject({exampleComplexBody()}, v);
        if (v >= 0x340000)
        {
            // A simple event whose body the target's reader skips.
            EventTemplateDesc t("skipped");
            t.definitionFlags = 0x10;
            if (v >= 0x410000)
                t.nameIndex = internString(p.strings, "skipped");
            t.body = {0, 0, 0, 0};
            p.groups[0].events.push_back(encodeTemplate(t, v));
            for (ObjectCount &c : p.objectCounts)
                c.count += c.type == 10 ? 1 : 0;
        }
        std::string path = folder + "/complex" + std::to_string(written++) + ".kwe";
        if (!writeFile(path, writeProject(p)))
            fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    for (uint32_t v : {0x100000u, 0x170000u, 0x220000u, 0x2e0000u, 0x340000u, 0x400000u, 0x410000u, 0x450000u})
    {
        std::string path = folder + "/bodies" + std::to_string(written++) + ".kwe";
        if (!writeFile(path, writeProject(projectWithBodies(v < 0x410000 ? Container::Legacy : Container::Riff, v))))
            fprintf(stderr, "cannot write %s\n", path.c_str());
    }
    printf("%d seeds written to %s\n", written, folder.c_str());
    return 0;
}
