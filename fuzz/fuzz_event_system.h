// Shared by the fuzz targets that drive the event system: a silent system on
// the non-real-time output, and a load from memory.
#ifndef KWAV_FUZZ_EVENT_SYSTEM_H
#define KWAV_FUZZ_EVENT_SYSTEM_H

#include "kwav.hpp"
#include "kwav_event.hpp"
#include "kwav_log.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

// A new initialised event system; the process stops when one cannot be made.
inline KWAV::EventSystem *fuzzCreateEventSystem(unsigned int eventFlags)
{
    KWAV_Debug_SetLevel(0);
    KWAV::EventSystem *s = nullptr;
    if (KWAV::EventSystem_Create(&s) != KWAV_OK)
        abort();
    KWAV::System *low = nullptr;
    s->getSystemObject(&low);
    low->setOutput(KWAV_OUTPUTTYPE_NOSOUND_NRT);
    if (s->init(32, 0, nullptr, eventFlags) != KWAV_OK)
        abort();
    return s;
}

// Loads the bytes as a project file held in memory. They are copied into a
// block of their own size first, so a read past the end meets the sanitizer.
inline KWAV_RESULT fuzzLoadFromMemory(KWAV::EventSystem *sys, const uint8_t *data, size_t size,
                                      KWAV::EventProject **project)
{
    std::vector<uint8_t> copy(data, data + size);
    KWAV_EVENT_LOADINFO info;
    memset(&info, 0, sizeof(info));
    info.size = sizeof(info);
    info.memorylength = (unsigned int)size;
    return sys->load((const char *)copy.data(), &info, project);
}

#endif
