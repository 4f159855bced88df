// The folder a seed program writes its project files into, numbered.
#ifndef KWAV_FUZZ_SEED_FOLDER_H
#define KWAV_FUZZ_SEED_FOLDER_H

#include "kwe_writer.h"

#include <stdio.h>
#include <string>

struct SeedFolder
{
    std::string folder;
    int written = 0;
    void put(const KweTest::ProjectDesc &p)
    {
        std::string path = folder + "/seed" + std::to_string(written++) + ".kwe";
        if (!KweTest::writeFile(path, KweTest::writeProject(p)))
            fprintf(stderr, "cannot write %s\n", path.c_str());
    }
};

// main() of a seed program: `write` fills the folder named on the command line.
template <typename Write> int seedMain(int argc, char **argv, Write write)
{
    if (argc < 2)
    {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    SeedFolder seeds{argv[1]};
    write(seeds);
    printf("%d seeds written to %s\n", seeds.written, seeds.folder.c_str());
    return 0;
}

#endif
