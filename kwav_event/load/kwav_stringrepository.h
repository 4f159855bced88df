/* StringRepository: a project's strings by index. A chunked project file
 * stores every name once in a string table and refers to it by index; the
 * table is kept as read (offsets first, then the text) and names of the
 * project point into it. */
#ifndef KWAV_STRINGREPOSITORY_H
#define KWAV_STRINGREPOSITORY_H

#include "system/kwav_eventbase.h"

#include <stdint.h>

namespace KWAV
{

class StringRepository
{
public:
    StringRepository() : mTableMode(false), mCount(0), mOffsets(nullptr), mText(nullptr), mBlock(nullptr) {}

    /* Set when the strings come from the file's table: names of the project
     * are then never freed one by one. */
    void setTableMode(bool on) { mTableMode = on; }
    bool isTableMode() const { return mTableMode; }
    /* Takes over a block of count offsets followed by blockSize - 4 * count
     * bytes of text: 37 for a count without a block or a block without a
     * count; 19 when the offsets do not fit the block, or an offset points
     * outside the text, or a string has no NUL inside it. */
    KWAV_RESULT init(uint32_t count, void *block, uint32_t blockSize);
    /* 37 unless the index is below the count and the slot is given. */
    KWAV_RESULT lookup(uint32_t index, const char **text) const;
    /* Frees the block. */
    KWAV_RESULT release();
    uint32_t getCount() const { return mCount; }

private:
    bool mTableMode;
    uint32_t mCount;
    const uint32_t *mOffsets;
    const char *mText;
    void *mBlock;
};

} // namespace KWAV

#endif
