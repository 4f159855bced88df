// Writes the seed files of the body fuzz target into a folder: projects of
// complex events (read by their own reader under the target's hook) beside
// simple events with the hook's minimal body, at the gates of the complex
// body in both layouts.
#include "kwe_writer.h"
#include "kwe_writer_body.h"
#include "kwe_writer_complex.h"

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
    printf("%d seeds written to %s\n", written, folder.c_str());
    return 0;
}
