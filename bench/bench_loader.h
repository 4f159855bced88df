// The event system that the load benchmarks load projects into: silent,
// non-real-time, quiet log; and the load info of a project in memory.
#ifndef BENCH_LOADER_H
#define BENCH_LOADER_H

#include "kwav.hpp"
#include "kwav_event.hpp"
#include "kwav_log.h"

#include <stdint.h>
#include <vector>

struct BenchEventSystem
{
    BenchEventSystem()
    {
        KWAV_Debug_SetLevel(0);
        KWAV::EventSystem_Create(&sys);
        KWAV::System *low = nullptr;
        sys->getSystemObject(&low);
        low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
        sys->init(32, 0, nullptr, 0);
    }
    ~BenchEventSystem() { sys->release(); }

    static KWAV_EVENT_LOADINFO memoryInfo(const std::vector<uint8_t> &bytes)
    {
        KWAV_EVENT_LOADINFO info = {};
        info.size = sizeof(info);
        info.memorylength = (unsigned int)bytes.size();
        return info;
    }

    KWAV::EventSystem *sys = nullptr;
};

#endif
