/*
 * Numbers DSP units in one sequence, a constant array of built-in ones followed by a growing array
 * of user entries, so that a handle is a position plus one. A description, whether registered
 * directly or obtained from a loaded library, is checked and copied into an entry of its own, and
 * its handle is given out. Lookups turn a handle back into an entry, or find the handle of the nth
 * entry of a type. Entries and their libraries are freed together at release, not one by one. No
 * lock is taken here, so callers must keep changes and lookups apart.
 */
#include "api/kwavlo_plugins.h"
#include <cstdio>
#include <cstring>
#include "core/kwavlo_platform.h"
#include "kwav_os.h"

namespace KWAV
{

namespace
{

PluginEntry builtin(KWAV_DSP_TYPE type, const char *name)
{
    PluginEntry e;
    // Zeroing leaves user false and library null, and supplies the end of the name, since strncpy
    // below never writes the last byte.
    std::memset(&e, 0, sizeof(e));
    e.type = KWAV_PLUGINTYPE_DSP;
    std::strncpy(e.name, name, sizeof(e.name) - 1);
    e.version = 0x00010000;
    e.dspType = type;
    return e;
}

// Built-in units, in a fixed order: later ones are only ever appended.
const PluginEntry kBuiltins[] = {
    builtin(KWAV_DSP_TYPE_OSCILLATOR, "KWAV Oscillator"),
    builtin(KWAV_DSP_TYPE_LOWPASS, "KWAV Lowpass"),
    builtin(KWAV_DSP_TYPE_BANDPASS, "KWAV Bandpass"),
    builtin(KWAV_DSP_TYPE_HIGHPASS, "KWAV Highpass"),
    builtin(KWAV_DSP_TYPE_PARAMEQ, "KWAV ParamEQ"),
    builtin(KWAV_DSP_TYPE_REVERB, "KWAV Reverb"),
    builtin(KWAV_DSP_TYPE_LOWSHELF, "KWAV LowShelf"),
    builtin(KWAV_DSP_TYPE_HIGHSHELF, "KWAV HighShelf"),
    builtin(KWAV_DSP_TYPE_ECHO, "KWAV Echo"),
    builtin(KWAV_DSP_TYPE_DISTORTION, "KWAV Distortion"),
    builtin(KWAV_DSP_TYPE_GAIN, "KWAV Gain"),
    builtin(KWAV_DSP_TYPE_CHORUS, "KWAV Chorus"),
    builtin(KWAV_DSP_TYPE_FLANGE, "KWAV Flange"),
    builtin(KWAV_DSP_TYPE_COMPRESSOR, "KWAV Compressor"),
};
const int kNumBuiltins = sizeof(kBuiltins) / sizeof(kBuiltins[0]);

} // namespace

// Both built-in and added entries are stored as KWAV_PLUGINTYPE_DSP, so another type counts 0.
int PluginTable::count(KWAV_PLUGINTYPE type) const
{
    int n = 0;
    for (int i = 0; i < kNumBuiltins; i++)
        n += kBuiltins[i].type == type;
    for (int i = 0; i < mNumUser; i++)
        n += mUser[i]->type == type;
    return n;
}

KWAV_RESULT PluginTable::handleAt(KWAV_PLUGINTYPE type, int index, unsigned int *handle) const
{
    if (!handle || index < 0)
        return KWAV_ERR_BAD_ARGUMENT;
    // The index goes down only at entries of the wanted type, because && skips the decrement for
    // others. With 14 built-in units, index 14 reaches 0 after handle 14 and matches at handle 15,
    // the first user unit.
    for (unsigned int h = 1; h <= static_cast<unsigned int>(kNumBuiltins + mNumUser); h++)
        if (entry(h)->type == type && index-- == 0)
        {
            *handle = h;
            return KWAV_OK;
        }
    return KWAV_ERR_BAD_ARGUMENT;
}

const PluginEntry *PluginTable::entry(unsigned int handle) const
{
    if (handle == 0)
        return nullptr;
    if (handle <= static_cast<unsigned int>(kNumBuiltins))
        return &kBuiltins[handle - 1];
    // With 14 built-in units, handle 15 gives 0, the first user entry. A handle past the last one
    // gives null.
    const unsigned int u = handle - 1 - kNumBuiltins;
    return u < static_cast<unsigned int>(mNumUser) ? mUser[u] : nullptr;
}

// On success the table owns the library and frees it in release(). On failure nothing is
// registered and the library stays with the caller.
KWAV_RESULT PluginTable::add(const KWAV_DSP_DESCRIPTION *d, void *library, unsigned int priority,
                             unsigned int *handle)
{
    if (!d || !handle)
        return KWAV_ERR_BAD_ARGUMENT;
    // The parameter count is bounded because the entry's arrays have a fixed size. A null
    // paramdesc is fine when there are no parameters. strnlen accepts a name that fills its field
    // without an end; the copy below ends it.
    if (!d->read || d->numparameters < 0 || d->numparameters > DSPUnit::MAX_PARAMETERS ||
        (d->numparameters > 0 && !d->paramdesc) || d->channels < 0 || d->channels > 8 ||
        strnlen(d->name, sizeof(d->name)) == 0)
    {
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "System::registerDSP", "the description is not usable\n");
        return KWAV_ERR_BAD_DATA;
    }
    for (int i = 0; i < d->numparameters; i++)
        if (!(d->paramdesc[i].min <= d->paramdesc[i].max))
            return KWAV_ERR_BAD_DATA;
    if (mNumUser == mCapacity)
    {
        if (mCapacity >= MAX_ENTRIES)
            return KWAV_ERR_LIMIT_REACHED;
        // Capacity runs 8, 16, 32 and so on and lands exactly on MAX_ENTRIES, 1024. Only the array
        // of pointers moves; the entries stay where they are, so pointers from entry() survive
        // growth.
        const int     cap = mCapacity ? mCapacity * 2 : 8;
        PluginEntry **grown = static_cast<PluginEntry **>(KWAVLO_ALLOC(sizeof(PluginEntry *) * cap, KWAVLO_MEMTYPE_PLUGIN));
        if (!grown)
            return KWAV_ERR_OUT_OF_MEMORY;
        if (mUser)
            std::memcpy(grown, mUser, sizeof(PluginEntry *) * mNumUser);
        KWAVLO_FREE(mUser);
        mUser = grown;
        mCapacity = cap;
    }
    PluginEntry *e = static_cast<PluginEntry *>(KWAVLO_ALLOC(sizeof(PluginEntry), KWAVLO_MEMTYPE_PLUGIN));
    if (!e)
        return KWAV_ERR_OUT_OF_MEMORY;
    e->type = KWAV_PLUGINTYPE_DSP;
    std::memcpy(e->name, d->name, sizeof(e->name));
    e->name[sizeof(e->name) - 1] = 0;
    e->version = d->version;
    e->dspType = KWAV_DSP_TYPE_UNKNOWN;
    e->user = true;
    e->description = *d;
    e->description.paramdesc = nullptr; // our copy below is the one in use
    // The texts are copied (and end), whatever the description's memory does.
    for (int i = 0; i < d->numparameters; i++)
    {
        const KWAV_DSP_PARAMETERDESC &p = d->paramdesc[i];
        e->params[i].min = p.min;
        e->params[i].max = p.max;
        // The default is brought into range: with bounds 0 and 1, a default of 3 becomes 1.
        e->params[i].defaultValue = p.defaultval < p.min ? p.min : (p.defaultval > p.max ? p.max : p.defaultval);
        std::memcpy(e->paramNames[i], p.name, sizeof(e->paramNames[i]));
        e->paramNames[i][15] = 0;
        std::memcpy(e->paramLabels[i], p.label, sizeof(e->paramLabels[i]));
        e->paramLabels[i][15] = 0;
        std::strncpy(e->paramText[i], p.description ? p.description : "", sizeof(e->paramText[i]) - 1);
        e->paramText[i][sizeof(e->paramText[i]) - 1] = 0;
        // These point into the entry itself, so an entry must not be copied or moved once filled.
        e->params[i].name = e->paramNames[i];
        e->params[i].label = e->paramLabels[i];
        e->params[i].description = e->paramText[i];
    }
    e->library = library;
    e->priority = priority;
    mUser[mNumUser++] = e;
    *handle = static_cast<unsigned int>(kNumBuiltins + mNumUser);
    return KWAV_OK;
}

KWAV_RESULT PluginTable::load(const char *filename, unsigned int priority, unsigned int *handle)
{
    if (!filename || !handle)
        return KWAV_ERR_BAD_ARGUMENT;
    KWAV_OS_LIBRARY lib = nullptr;
    KWAV_RESULT loaded = KWAV_OS_Library_LoadTrusted(filename, &lib);
    if (loaded != KWAV_OK)
    {
        if (loaded == KWAV_ERR_UNKNOWN_FORMAT)
            KWAVLO_LOG(KWAVLO_LOG_ERROR, "System::loadPlugin", "%s is not a plug-in\n", filename);
        return loaded;
    }
    void *getter = nullptr;
    // From here on each failure frees the library again before returning.
    if (KWAV_OS_Library_GetProcAddress(lib, KWAVLO_DSP_DESCRIPTION_GETTER, &getter) != KWAV_OK || !getter)
    {
        KWAV_OS_Library_Free(lib);
        KWAVLO_LOG(KWAVLO_LOG_ERROR, "System::loadPlugin", "%s exports no unit\n", filename);
        return KWAV_ERR_UNKNOWN_FORMAT;
    }
    const KWAV_DSP_DESCRIPTION *d = reinterpret_cast<KWAVLO_GETDSPDESCRIPTION>(getter)();
    // The description belongs to the library, and add() copies it. The copied callbacks are still
    // code in that library, so it has to stay loaded as long as the entry is in use.
    KWAV_RESULT r = d ? add(d, lib, priority, handle) : KWAV_ERR_BAD_DATA;
    if (r != KWAV_OK)
        KWAV_OS_Library_Free(lib);
    return r;
}

// Units that run a plug-in's callbacks must be gone before this, as it unloads their code. The
// fields are reset at the end because the destructor calls this again after an explicit release.
void PluginTable::release()
{
    for (int i = 0; i < mNumUser; i++)
    {
        if (mUser[i]->library)
            KWAV_OS_Library_Free(mUser[i]->library);
        KWAVLO_FREE(mUser[i]);
    }
    KWAVLO_FREE(mUser);
    mUser = nullptr;
    mNumUser = mCapacity = 0;
}

// Counts the pointer array by capacity and the entries by number: 9 user units make 16 pointers
// and 9 entries. Memory of the loaded libraries is not included.
unsigned int PluginTable::byteSize() const
{
    return static_cast<unsigned int>(sizeof(PluginEntry *) * mCapacity + sizeof(PluginEntry) * mNumUser);
}

} // namespace KWAV
