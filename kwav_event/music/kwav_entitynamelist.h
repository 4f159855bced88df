/* The names of the cues or parameters of the composition, as the host
 * lists them: entries {name, id} in file order, all names in one string
 * block owned through the first entry's name. The entries are the records
 * the music iterators hand to the host. */
#ifndef KWAV_ENTITYNAMELIST_H
#define KWAV_ENTITYNAMELIST_H

#include "system/kwav_eventbase.h"
#include "kwav_file.h"

#include <stdint.h>

namespace KWAV
{

struct EntityNameEntry
{
    const char *name;
    uint32_t id;
};

class EntityNameList
{
public:
    EntityNameList() : count(0), entries(nullptr) {}
    /* Frees the block and the entries; the list is empty afterwards. */
    void release();
    /* Whether the pointer is exactly one of the entries. */
    bool contains(const EntityNameEntry *entry) const;
    /* The first entry from `from` on whose name is name (byte compare);
     * with a null name `from` itself when it lies inside the list. */
    const EntityNameEntry *findFrom(const EntityNameEntry *from, const char *name) const;
    const EntityNameEntry *first() const { return count ? entries : nullptr; }

    uint32_t count;
    EntityNameEntry *entries;
};

/* The payload of "entl": uint16 count, uint16 block size, count ids, the
 * block of count NUL-ended names. A block whose names run past its end is
 * bad data (19). On failure the list is left empty. */
KWAV_RESULT readEntityNameList(EntityNameList *out, File *file);

} // namespace KWAV

#endif
