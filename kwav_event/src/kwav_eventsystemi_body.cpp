/* The project body that both layouts of a KWE file share: the project's
 * name, its sample banks, the category tree, the event groups, the property
 * blocks and sound definitions, the reverb presets and the music chunks,
 * read field by field as the file version gates them; then the project
 * joins the event system.
 *
 * Each kind of record has one reader below. The records of banks,
 * categories below the master, groups with their events, property blocks,
 * sound definitions and music arrive with the project data model; until
 * then a body that holds such records answers 62 and says which reader is
 * missing, and a body without them loads completely. */
#include "kwav_eventsystemi.h"

#include "kwav_eventprojecti.h"
#include "kwav_file.h"
#include "kwav_kwereader.h"
#include "kwav_reverbdef.h"
#include "kwav_simplemempool.h"

#include <string.h>

namespace KWAV
{

static const char *SOURCE = "kwav_eventsystemi_body";

KWAV_RESULT bodyReaderNotBuilt(const char *records, uint32_t count)
{
    evLog(1, SOURCE, 100, "EventSystemI::loadBody", "body reader not built yet: %u %s\n", count, records);
    return KWAV_ERR_NOT_SUPPORTED;
}

KWAV_RESULT readBodyName(File *file, EventMemPool *pool, char **name)
{
    uint32_t length = 0;
    KWAV_RESULT result = file->readU32(&length);
    if (result != KWAV_OK)
        return result;
    /* The length comes from the file: it must be at least the terminator
     * and no more than the bytes that remain. */
    unsigned int size = 0, position = 0;
    result = file->getSize(&size);
    if (result == KWAV_OK)
        result = file->tell(&position);
    if (result != KWAV_OK)
        return result;
    if (length == 0 || length > size - (position < size ? position : size))
        return KWAV_ERR_BAD_DATA;
    char *text = (char *)poolCalloc(pool, length, SOURCE, 130);
    if (!text)
        return KWAV_ERR_OUT_OF_MEMORY;
    unsigned int got = 0;
    result = file->read(text, 1, length, &got);
    if (result == KWAV_OK && got != length)
        result = KWAV_ERR_END_OF_FILE;
    if (result != KWAV_OK)
    {
        poolFree(pool, text, SOURCE, 138);
        return result;
    }
    text[length - 1] = 0;
    *name = text;
    return KWAV_OK;
}

/* Before names were stored, a project was named after its file: the part
 * after the last '/', cut at its last '.'; a memory load has no name. */
static KWAV_RESULT nameFromFile(const char *fileName, bool fromMemory, EventMemPool *pool, char **name)
{
    const char *base = fromMemory ? "" : fileName;
    const char *slash = fromMemory ? nullptr : strrchr(fileName, '/');
    if (slash && slash != fileName)
        base = slash + 1;
    size_t length = strlen(base);
    char *text = (char *)poolCalloc(pool, (unsigned int)length + 1, SOURCE, 160);
    if (!text)
        return KWAV_ERR_OUT_OF_MEMORY;
    memcpy(text, base, length + 1);
    char *dot = strrchr(text, '.');
    if (dot && dot != text)
        *dot = 0;
    *name = text;
    return KWAV_OK;
}

/* ---- one reader per kind of record ------------------------------------------ */

static KWAV_RESULT readBanks(File *, uint32_t version, uint32_t count, EventProjectI *)
{
    (void)version;
    return count ? bodyReaderNotBuilt("sample bank records", count) : KWAV_OK;
}

/* The master record: its name is not used, its mixing values are the file's
 * proposal for the event system's master category. */
static KWAV_RESULT readCategoryTree(File *file, uint32_t version, const KWAV_EVENT_LOADINFO *)
{
    uint32_t length = 0, subcategories = 0, value = 0;
    KWAV_RESULT result = file->readU32(&length);
    if (result == KWAV_OK)
        result = file->seek((int)(length & 0x7FFFFFFF), 1);
    for (int i = 0; result == KWAV_OK && i < (version >= 0x290000 ? 4 : 2); i++)
        result = file->readU32(&value);
    if (result == KWAV_OK)
        result = file->readU32(&subcategories);
    if (result != KWAV_OK)
        return result;
    return subcategories ? bodyReaderNotBuilt("category records", subcategories) : KWAV_OK;
}

static KWAV_RESULT readGroups(File *, uint32_t, uint32_t count, EventProjectI *)
{
    return count ? bodyReaderNotBuilt("group records", count) : KWAV_OK;
}

static KWAV_RESULT readPropertyBlocks(File *, uint32_t, uint32_t count, EventProjectI *)
{
    return count ? bodyReaderNotBuilt("property block records", count) : KWAV_OK;
}

static KWAV_RESULT readSoundDefs(File *, uint32_t, uint32_t count, EventProjectI *)
{
    return count ? bodyReaderNotBuilt("sound definition records", count) : KWAV_OK;
}

/* Property k of a preset for each 4-byte value of a reverb record; -1 is a
 * value not used, -2 marks where the two values of files from 0x1c0000
 * sit (properties 5 and 16, read again further on). */
static const int gReverbFields[] = {3, 4, -1, 6, 7, 9, 10, 11, 12, 17, 18, 15, -2, 0, 1, -1, 2, 5, 8,
                                    -1, -1, -1, -1, -1, -1, -1, -1, 13, 14, -1, 16, 19};

static KWAV_RESULT readReverbValue(File *file, uint32_t *properties, int field)
{
    uint32_t value = 0;
    KWAV_RESULT result = file->readU32(&value);
    if (result == KWAV_OK && field >= 0)
        properties[field] = value;
    return result;
}

static KWAV_RESULT readReverbDef(File *file, uint32_t version, EventSystemI *system, EventProjectI *project)
{
    ReverbDef *definition = nullptr;
    KWAV_RESULT result = ReverbDef::create(&definition);
    if (result != KWAV_OK)
        return result;
    AutoCleanup<ReverbDef, AutoRelease> guard(definition);
    char *name = nullptr;
    result = readBodyName(file, nullptr, &name);
    if (result != KWAV_OK)
        return result;
    definition->setName(name);
    static_assert(sizeof(KWAV_REVERB_PROPERTIES) == 20 * 4, "twenty 4-byte properties");
    uint32_t properties[20];
    memcpy(properties, definition->getProperties(), sizeof(properties));
    for (int field : gReverbFields)
    {
        if (field == -2)
        {
            if (version >= 0x1c0000)
            {
                result = readReverbValue(file, properties, 5);
                if (result == KWAV_OK)
                    result = readReverbValue(file, properties, 16);
            }
        }
        else
            result = readReverbValue(file, properties, field);
        if (result != KWAV_OK)
            return result;
    }
    memcpy(definition->getProperties(), properties, sizeof(properties));
    definition->setProject(project);
    definition->addBefore(&system->mReverbDefs);
    guard.releasePtr();
    return KWAV_OK;
}

static KWAV_RESULT readReverbDefs(File *file, uint32_t version, EventSystemI *system, EventProjectI *project)
{
    int32_t count = 0;
    KWAV_RESULT result = file->readS32(&count);
    for (int32_t i = 0; result == KWAV_OK && i < count; i++)
        result = readReverbDef(file, version, system, project);
    return result;
}

/* A preset of a project replaces the older ones of the same name. This runs
 * once the load has succeeded, so that a failed load leaves the presets of
 * the other projects as they were. */
void EventSystemI::replaceOlderReverbDefs(EventProjectI *project)
{
    LinkedListNode *head = &mReverbDefs;
    for (LinkedListNode *n = head->getNext(); n != head; n = n->getNext())
    {
        ReverbDef *newer = static_cast<ReverbDef *>(n);
        if (newer->getProject() != project || !newer->getName())
            continue;
        LinkedListNode *o = head->getNext();
        while (o != n)
        {
            LinkedListNode *next = o->getNext();
            ReverbDef *older = static_cast<ReverbDef *>(o);
            if (older->getName() && evStrICmp(older->getName(), newer->getName()) == 0)
                older->release();
            o = next;
        }
    }
}

static uint32_t reverseId(uint32_t id)
{
    return (id >> 24) | ((id >> 8) & 0xFF00) | ((id << 8) & 0xFF0000) | (id << 24);
}

/* The music chunk sequence: at least one header is always read; a
 * composition without payload ends it. */
static KWAV_RESULT readMusicChunks(File *file, uint32_t version, EventSystemI *system)
{
    uint64_t compositionEnd = 0;
    uint32_t position = 0;
    do
    {
        uint32_t size = 0, id = 0;
        KWAV_RESULT result = file->readU32(&size);
        if (result == KWAV_OK)
            result = file->readU32(&id);
        if (result != KWAV_OK)
            return result;
        if (version < 0x300000)
            id = reverseId(id);
        if (size < 8)
            return KWAV_ERR_BAD_DATA;
        bool isComposition = id == RIFF::fourCC("comp"), isSettings = id == RIFF::fourCC("sett");
        if (system->mMusicDataLoaded && size != 8 && !isComposition && !isSettings)
        {
            evLog(1, SOURCE, 400, "EventSystemI::load",
                  "\n\nERROR: Music data already loaded! KWAV currently only supports loading one project "
                  "containing music data at a time.\n\n");
            return KWAV_ERR_NOT_ALLOWED;
        }
        result = file->tell(&position);
        if (result != KWAV_OK)
            return result;
        if (isComposition)
        {
            compositionEnd = (uint64_t)position + (size - 8);
            if (size != 8)
                return bodyReaderNotBuilt("music composition bytes", size - 8);
        }
        else if (isSettings || id == RIFF::fourCC("lnks") || id == RIFF::fourCC("cues") ||
                 id == RIFF::fourCC("prms") || id == RIFF::fourCC("scns") || id == RIFF::fourCC("thms") ||
                 id == RIFF::fourCC("tlns") || id == RIFF::fourCC("sgms"))
            return bodyReaderNotBuilt("music chunk bytes", size - 8);
        else
        {
            result = file->seek((int)((size - 8) & 0x7FFFFFFF), 1);
            if (result != KWAV_OK)
                return result;
        }
        result = file->tell(&position);
        if (result != KWAV_OK)
            return result;
    } while (position < compositionEnd);
    return KWAV_OK;
}

/* ---- the body ------------------------------------------------------------------ */

KWAV_RESULT EventSystemI::loadBody(File *file, const char *name, const KWAV_EVENT_LOADINFO *info,
                                   uint32_t version, uint32_t soundDefPoolSize, EventProjectI *project)
{
    mEventsInCurrentFile = 0;
    char *projectName = nullptr;
    KWAV_RESULT result = version >= 0x190000
                             ? readBodyName(file, project->getMemPool(), &projectName)
                             : nameFromFile(name, isLoadFromMemory(info), project->getMemPool(), &projectName);
    if (result != KWAV_OK)
        return result;
    project->setName(projectName);
    for (LinkedListNode *n = mProjects.getNext(); n != &mProjects; n = n->getNext())
    {
        const char *other = EventProjectI::fromNode(n)->getName();
        if (other && strcmp(other, projectName) == 0)
            return KWAV_ERR_ALREADY_LOADED;
    }

    uint32_t bankCount = 0, languageCount = 1;
    result = file->readU32(&bankCount);
    if (result == KWAV_OK && version >= 0x410000)
        result = file->readU32(&languageCount);
    if (result != KWAV_OK)
        return result;
    /* Banks hold one check value and one suffix per language. */
    if (languageCount > PROJECT_MAX_LANGUAGES)
        return KWAV_ERR_BAD_DATA;
    result = readBanks(file, version, bankCount, project);
    if (result == KWAV_OK)
        result = readCategoryTree(file, version, info);
    uint32_t runningCount = mEventTableCount, groupCount = 0;
    if (result == KWAV_OK)
        result = file->readU32(&groupCount);
    if (result == KWAV_OK)
        result = readGroups(file, version, groupCount, project);
    if (result != KWAV_OK)
        return result;
    if (soundDefPoolSize)
    {
        result = SimpleMemPool::create(soundDefPoolSize, &project->mDataPool);
        if (result != KWAV_OK)
            return result;
    }
    uint32_t count = 0;
    if (version >= 0x2e0000)
    {
        result = file->readU32(&count);
        if (result == KWAV_OK)
            result = readPropertyBlocks(file, version, count, project);
    }
    if (result == KWAV_OK)
        result = file->readU32(&count);
    if (result == KWAV_OK)
        result = readSoundDefs(file, version, count, project);
    if (result == KWAV_OK && version >= 0x150000)
        result = readReverbDefs(file, version, this, project);
    if (result == KWAV_OK)
        result = project->buildEventTable(mEventsInCurrentFile);
    if (result == KWAV_OK && version >= 0x2f0000)
        result = readMusicChunks(file, version, this);
    if (result != KWAV_OK)
        return result;

    mTotalEventCount += mEventsInCurrentFile;
    project->addBefore(&mProjects);
    result = rebuildEventTable(runningCount, mTotalEventCount);
    return result;
}

/* ---- after the body ------------------------------------------------------------ */

KWAV_RESULT EventSystemI::runLookupPass(EventProjectI *, bool)
{
    /* The stored indices of a project sit in its names, envelope point
     * references and bank references; the records that carry them arrive
     * with the body readers, and a project without them has none. */
    return KWAV_OK;
}

KWAV_RESULT EventSystemI::runFixupPass(EventProjectI *project, const char *, const KWAV_EVENT_LOADINFO *)
{
    return project->selectLanguage(mLanguage, &project->mCurrentLanguage);
}

} // namespace KWAV
