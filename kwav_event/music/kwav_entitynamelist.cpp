/* Entity name lists and their reader. */
#include "music/kwav_entitynamelist.h"

#include "music/kwav_musicchunk.h"
#include "load/kwav_recordreader.h"

#include <stdint.h>
#include <string.h>

namespace KWAV
{

// Reads a list of names with ids from a chunk payload and looks entries up by address or by name.
// readEntityNameList() builds entries and string block in local holders and gives them to the list
// only when every name has been checked, so a failure leaves the list empty. The class has no
// destructor and copies share its pointers: release() has to be called explicitly, on one copy,
// after which the others dangle.
static const char *SOURCE = "kwav_entitynamelist";

void EntityNameList::release()
{
    // The string block goes first, because its address is stored inside the entries.
    if (entries)
    {
        /* The block is owned through the first name. */
        if (count && entries[0].name)
            evFree(const_cast<char *>(entries[0].name), SOURCE, __LINE__);
        evFree(entries, SOURCE, __LINE__);
    }
    entries = nullptr;
    count = 0;
}

bool EntityNameList::contains(const EntityNameEntry *entry) const
{
    if (!entry || !entries)
        return false;
    // Comparing as integers lets a foreign pointer be tested without reading through it. With
    // 16-byte entries, a pointer 24 bytes in is inside the range but refused, as 24 % 16 is 8.
    uintptr_t at = (uintptr_t)entry, start = (uintptr_t)entries;
    uintptr_t end = start + (uintptr_t)count * sizeof(EntityNameEntry);
    return at >= start && at < end && (at - start) % sizeof(EntityNameEntry) == 0;
}

const EntityNameEntry *EntityNameList::findFrom(const EntityNameEntry *from, const char *name) const
{
    if (!entries || !from)
        return nullptr;
    uintptr_t at = (uintptr_t)from, start = (uintptr_t)entries;
    uintptr_t end = start + (uintptr_t)count * sizeof(EntityNameEntry);
    if (at < start || at >= end || (at - start) % sizeof(EntityNameEntry))
        return nullptr;
    for (size_t i = (at - start) / sizeof(EntityNameEntry); i < count; i++)
        if (!name || strcmp(entries[i].name, name) == 0)
            return &entries[i];
    return nullptr;
}

KWAV_RESULT readEntityNameList(EntityNameList *out, File *file)
{
    out->release();
    uint16_t count = 0, blockSize = 0;
    KWAV_RESULT result = file->readU16(&count);
    if (result == KWAV_OK)
        result = file->readU16(&blockSize);
    if (result == KWAV_OK)
        result = musicCheckCount(file, (uint64_t)count * 4 + blockSize, 1, "readEntityNameList");
    if (result != KWAV_OK)
        return result;
    // Even an empty name takes one byte for its NUL, so entries without a block cannot be right.
    if (count && !blockSize)
        return KWAV_ERR_BAD_DATA;
    AutoCleanup<EntityNameEntry> entries(count ? (EntityNameEntry *)evCalloc(count * (unsigned int)sizeof(EntityNameEntry),
                                                                            SOURCE, __LINE__)
                                               : nullptr);
    AutoCleanup<char> block(blockSize ? (char *)evCalloc(blockSize, SOURCE, __LINE__) : nullptr);
    if ((count && !entries.get()) || (blockSize && !block.get()))
        return KWAV_ERR_OUT_OF_MEMORY;
    for (uint32_t i = 0; i < count; i++)
    {
        result = file->readU32(&entries.get()[i].id);
        if (result != KWAV_OK)
            return result;
    }
    if (blockSize)
    {
        result = recordReadBytes(file, block.get(), blockSize);
        if (result != KWAV_OK)
            return result;
    }
    /* Each name starts after the NUL of the one before and must end inside
     * the block. */
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; i++)
    {
        // For a 5-byte block "ab", NUL, "c", NUL the names start at 0 and 3 and the next start is
        // 5. A third name would find at equal to blockSize and be refused before memchr runs.
        const char *name = block.get() + at;
        const void *nul = at < blockSize ? memchr(name, 0, blockSize - at) : nullptr;
        if (!nul)
        {
            evLog(2, SOURCE, __LINE__, "readEntityNameList", "name %u of %u does not end inside its %u-byte block\n", i,
                  (unsigned)count, (unsigned)blockSize);
            return KWAV_ERR_BAD_DATA;
        }
        entries.get()[i].name = name;
        at += (uint32_t)((const char *)nul - name) + 1;
    }
    // Nothing after this point can fail, so ownership can pass from the local holders to the list.
    out->count = count;
    out->entries = entries.releasePtr();
    /* With entries the block is owned through the first name; a list of no
     * entries keeps no block. */
    if (count)
        block.releasePtr();
    return KWAV_OK;
}

} // namespace KWAV
