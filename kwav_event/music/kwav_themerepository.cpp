/* The theme repository and its "thms" reader. */
#include "music/kwav_themerepository.h"

#include "music/kwav_corefactory.h"

namespace KWAV
{

/* Files before this version have no crossfade length (2000 ms is used). */
static const uint32_t VERSION_THEME_CROSSFADE = 0x350000;

KWAV_MUSIC_REPOSITORY_ACCESS(ThemeRepository, CoreThemeRepository)

KWAV_RESULT CoreThemeRepository::close()
{
    return mTable.close([](CoreTheme &e) { e.release(); });
}

KWAV_RESULT CoreThemeRepository::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, true, KWAV_EVENT_MEMBITS_MUSICSYSTEM, sizeof(*this));
    return mTable.memory(tracker, [tracker](CoreTheme &t) { return t.getMemoryUsed(tracker); });
}

// Reads the fixed part of a theme in file order: the id, three style bytes, the timeout and, in
// newer files, the crossfade length.
static KWAV_RESULT readThemeFields(File *file, uint32_t version, uint32_t *id, ThemeFields *fields)
{
    uint8_t startMode = 0, transitionStyle = 0, syncStyle = 0;
    KWAV_RESULT result = file->readU32(id);
    if (result == KWAV_OK)
        result = file->readU8(&startMode);
    if (result == KWAV_OK)
        result = file->readU8(&transitionStyle);
    if (result == KWAV_OK)
        result = file->readU8(&syncStyle);
    if (result == KWAV_OK)
        result = file->readU32(&fields->timeout);
    // The field is left alone for older files, so fields must come in with its default already
    // set.
    if (result == KWAV_OK && version >= VERSION_THEME_CROSSFADE)
        result = file->readU32(&fields->crossfadeLength);
    // These are copied even after a failed read; readOne() then returns the error without using
    // fields.
    fields->startMode = startMode;
    fields->transitionStyle = transitionStyle;
    fields->syncStyle = syncStyle;
    return result;
}

// Reads the fields, the stop ids, the entry ids and one condition for each entry, and fills the
// theme only when all of that has succeeded. An error before that leaves the theme untouched.
KWAV_RESULT CoreThemeRepository::readOne(CoreTheme *theme, File *file, uint32_t version)
{
    KWAV_RESULT result = musicExpectChunk(file, version, musicId("thm "));
    if (result == KWAV_OK)
        result = musicExpectChunk(file, version, musicId("thmd"));
    uint32_t id = 0;
    ThemeFields fields;
    if (result == KWAV_OK)
        result = readThemeFields(file, version, &id, &fields);
    uint16_t stopCount = 0, entryCount = 0;
    uint32_t *stops = nullptr, *entries = nullptr;
    if (result == KWAV_OK)
        result = file->readU16(&stopCount);
    if (result == KWAV_OK)
        result = musicReadIds(file, stopCount, &stops, "CoreThemeRepository::read");
    // The guard takes the array before the result is tested, so every later return frees it. The
    // entry ids below are handled the same way.
    AutoCleanup<uint32_t> stopGuard(stops);
    if (result == KWAV_OK)
        result = file->readU16(&entryCount);
    if (result == KWAV_OK)
        result = musicReadIds(file, entryCount, &entries, "CoreThemeRepository::read");
    AutoCleanup<uint32_t> entryGuard(entries);
    /* Each entry's condition is a chunk of at least its header. */
    if (result == KWAV_OK)
        result = musicCheckCount(file, entryCount, 8, "CoreThemeRepository::read");
    if (result != KWAV_OK)
        return result;
    // With no entries a null array is accepted; both counts are 16-bit, so there are at most 65535
    // conditions.
    Condition *conditions = CoreTheme::createConditions(entryCount);
    if (entryCount && !conditions)
        return KWAV_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; result == KWAV_OK && i < entryCount; i++)
    {
        ChunkHeader header;
        // This consumes the chunk header, so it is passed on to readConditionChunk(). Condition i
        // belongs to entry i.
        result = musicExpectChunk(file, version, musicId("cond"), &header);
        if (result == KWAV_OK)
            result = readConditionChunk(&conditions[i], header, file, version);
    }
    if (result != KWAV_OK)
    {
        // The conditions have no guard and are destroyed by hand, including those not yet read.
        CoreTheme::destroyConditions(conditions, entryCount);
        return result;
    }
    // Nothing after this can fail: the guards let go of both id arrays, and the theme takes them
    // over with the conditions.
    theme->init(id, fields, entryCount, entryGuard.releasePtr(), conditions, stopCount, stopGuard.releasePtr());
    return KWAV_OK;
}

KWAV_RESULT CoreThemeRepository::read(const ChunkHeader &, File *file, uint32_t version)
{
    // The old themes go first, so a failed read does not bring them back.
    KWAV_RESULT result = close();
    if (result != KWAV_OK)
        return result;
    /* A theme is at least its two headers, 15 field bytes and two counts. */
    return musicReadEntities(mTable, file, version, musicId("thmh"), 35, "CoreThemeRepository::read",
                             [&](CoreTheme *theme) { return readOne(theme, file, version); });
}

} // namespace KWAV
