/* The readers of a chunked KWE project file, built on the RIFF framework:
 * the format chunk, and inside the project list the object count table
 * (which creates the project), the body, the envelope points, the string
 * table and the languages. One ReaderTree holds every reader of a load and
 * lives in the loading call's frame. */
#ifndef KWAV_KWEREADER_H
#define KWAV_KWEREADER_H

#include "load/kwav_riff.h"
#include "system/kwav_simplemempool.h"

#include <stdint.h>

struct KWAV_EVENT_LOADINFO;

namespace KWAV
{

class EventProjectI;
class EventSystemI;

/* File versions the readers accept. */
static const uint32_t KWE_OLDEST_VERSION = 0x70000;
static const uint32_t KWE_NEWEST_VERSION = 0x450000;
static const uint32_t KWE_OLDEST_RIFF_VERSION = 0x410000;
/* Entries of a file's object count table. */
static const int KWE_OBJECT_TYPES = 33;

/* Pools are sized from the file before the data that fills them is read:
 * 19 when a size is far beyond what a file of this length could fill. */
KWAV_RESULT checkPoolBudget(File *file, uint64_t bytes, const char *what);
/* A little-endian float32. */
KWAV_RESULT readFloat(File *file, float *value);
/* Reads the table (entry count, then {type, count} pairs) into counts. */
KWAV_RESULT readObjectCountTable(File *file, uint32_t *counts);
/* Turns file counts into the typed pool's limits; the legacy layout counts
 * three further kinds of byte data. */
void fillPoolCounts(const uint32_t *counts, bool legacy, TypedPoolCount *slots);

/* What the readers of one load share. */
class ReaderState
{
public:
    ReaderState(EventSystemI *system, const KWAV_EVENT_LOADINFO *info) : mSystem(system), mLoadInfo(info) {}
    /* A project that a failed load leaves behind is released here, after
     * its stored indices have been cleared. */
    ~ReaderState();

    KWAV_RESULT createProject(TypedPoolCount *slots);
    EventProjectI *getProject() const { return mProject; }
    EventProjectI *releaseProject()
    {
        EventProjectI *project = mProject;
        mProject = nullptr;
        return project;
    }
    EventSystemI *getSystem() const { return mSystem; }
    const KWAV_EVENT_LOADINFO *getLoadInfo() const { return mLoadInfo; }

private:
    EventSystemI *mSystem;
    const KWAV_EVENT_LOADINFO *mLoadInfo;
    EventProjectI *mProject = nullptr;
};

class FormatInfoReader : public RIFF::AtomicChunkReader
{
public:
    bool canRead(const RIFF::ChunkInfo &info) override { return info.id == RIFF::fourCC("FMT "); }
    KWAV_RESULT read(File *file, const RIFF::ChunkInfo &info) override;
    uint32_t getVersion() const { return mVersion; }

private:
    uint32_t mVersion = 0;
};

/* Readers that fill the project of the shared state. */
class ProjectChunkReader : public RIFF::AtomicChunkReader
{
public:
    ProjectChunkReader(uint32_t id, ReaderState *state) : mId(id), mState(state) {}
    bool canRead(const RIFF::ChunkInfo &info) override { return info.id == mId; }

protected:
    /* 19 while no project exists: only the object count table makes one. */
    KWAV_RESULT project(EventProjectI **out) const;
    uint32_t mId;
    ReaderState *mState;
};

class ObjectCountTableReader : public ProjectChunkReader
{
public:
    explicit ObjectCountTableReader(ReaderState *state) : ProjectChunkReader(RIFF::fourCC("OBCT"), state) {}
    KWAV_RESULT read(File *file, const RIFF::ChunkInfo &info) override;
    /* The typed pool refers to these until allocation ends. */
    TypedPoolCount mSlots[EVENTDATA_TYPE_COUNT] = {};
};

class LegacyDataReader : public ProjectChunkReader
{
public:
    LegacyDataReader(ReaderState *state, const char *name, uint32_t version)
        : ProjectChunkReader(RIFF::fourCC("LGCY"), state), mName(name), mVersion(version) {}
    KWAV_RESULT read(File *file, const RIFF::ChunkInfo &info) override;

private:
    const char *mName;
    uint32_t mVersion;
    bool mDone = false;
};

class EnvelopePointsReader : public ProjectChunkReader
{
public:
    explicit EnvelopePointsReader(ReaderState *state) : ProjectChunkReader(RIFF::fourCC("EPRP"), state) {}
    KWAV_RESULT read(File *file, const RIFF::ChunkInfo &info) override;
};

class StringReader : public ProjectChunkReader
{
public:
    explicit StringReader(ReaderState *state) : ProjectChunkReader(RIFF::fourCC("STRR"), state) {}
    KWAV_RESULT read(File *file, const RIFF::ChunkInfo &info) override;
};

class LanguageReader : public ProjectChunkReader
{
public:
    explicit LanguageReader(ReaderState *state) : ProjectChunkReader(RIFF::fourCC("LANG"), state) {}
    KWAV_RESULT read(File *file, const RIFF::ChunkInfo &info) override;
};

/* The root of the tree: hands its one child every chunk the child takes. */
class KWEReader : public RIFF::ChunkReader
{
public:
    void setChild(RIFF::ChunkReader *child) { mChild = child; }
    bool canRead(const RIFF::ChunkInfo &) override { return false; }
    KWAV_RESULT getChildReader(const RIFF::ChunkInfo &info, RIFF::ChunkReader **reader) override;
    KWAV_RESULT read(File *, const RIFF::ChunkInfo &) override { return KWAV_ERR_INCONSISTENT; }
    KWAV_RESULT finish() override { return KWAV_OK; }

private:
    RIFF::ChunkReader *mChild = nullptr;
};

/* Everything one chunked load needs, on the loading call's stack. */
class ReaderTree
{
public:
    ReaderTree(EventSystemI *system, const char *name, const KWAV_EVENT_LOADINFO *info, uint32_t version);
    KWAV_RESULT connect();

    /* Declared first so that it is destroyed last, after every reader that
     * could point at its project. */
    ReaderState mState;
    KWEReader mRoot;
    RIFF::ListChunkReader mList;
    RIFF::SimpleListLayout mLayout;
    ObjectCountTableReader mCounts;
    LegacyDataReader mBody;
    EnvelopePointsReader mPoints;
    StringReader mStrings;
    LanguageReader mLanguages;
};

} // namespace KWAV

#endif
