// The plug-in table of a system: the built-in units first, then the units
// registered or loaded from files. Handles (index + 1) never change once
// given out; the table only grows.
#ifndef KWAVLO_PLUGINS_H
#define KWAVLO_PLUGINS_H

#include "kwav.h"
#include "core/kwavlo_dspunit.h"

namespace KWAV
{

struct PluginEntry
{
    KWAV_PLUGINTYPE      type;
    char                 name[32];
    unsigned int         version;
    KWAV_DSP_TYPE        dspType;      // built-in units
    bool                 user;         // from a description
    KWAV_DSP_DESCRIPTION description;  // copy of the host's or the plug-in's
    DSPParamDesc         params[DSPUnit::MAX_PARAMETERS];
    char                 paramNames[DSPUnit::MAX_PARAMETERS][16];
    char                 paramLabels[DSPUnit::MAX_PARAMETERS][16];
    char                 paramText[DSPUnit::MAX_PARAMETERS][128];
    void                *library;      // the shared object, when loaded from a file
    unsigned int         priority;
};

class PluginTable
{
public:
    enum { MAX_ENTRIES = 1024 };
    ~PluginTable() { release(); }

    int                count(KWAV_PLUGINTYPE type) const;
    KWAV_RESULT        handleAt(KWAV_PLUGINTYPE type, int index, unsigned int *handle) const;
    const PluginEntry *entry(unsigned int handle) const;
    // Copies and checks the description (19 when it is not usable).
    KWAV_RESULT        add(const KWAV_DSP_DESCRIPTION *description, void *library, unsigned int priority,
                           unsigned int *handle);
    KWAV_RESULT        load(const char *filename, unsigned int priority, unsigned int *handle);
    void               release();
    unsigned int       byteSize() const;

private:
    PluginEntry **mUser = nullptr;
    int           mNumUser = 0;
    int           mCapacity = 0;
};

} // namespace KWAV

#endif
