// Writes the seed files of the event-body fuzz target into a folder: the
// writer's projects in both layouts whose events carry the minimal body that
// target reads (a u32 count of bytes, then those bytes), around the gates of
// groups, templates, categories, property blocks and wave entries.
#include "kwe_writer_body.h"
#include "seed_folder.h"

using namespace KweTest;

namespace
{

// The body the target's reader skips: a count, then that many bytes.
std::vector<uint8_t> skippedBody(uint32_t bytes)
{
    std::vector<uint8_t> body = {uint8_t(bytes), uint8_t(bytes >> 8), uint8_t(bytes >> 16), uint8_t(bytes >> 24)};
    for (uint32_t i = 0; i < bytes; ++i)
        body.push_back(uint8_t(0x41 + i));
    return body;
}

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
    return seedMain(argc, argv, [](SeedFolder &seeds) {
        for (uint32_t v : {0x100000u, 0x170000u, 0x220000u, 0x2e0000u, 0x340000u, 0x400000u})
            seeds.put(projectWithBodies(Container::Legacy, v));
        for (uint32_t v : {0x410000u, 0x440000u, 0x450000u})
            seeds.put(projectWithBodies(Container::Riff, v));
    });
}
