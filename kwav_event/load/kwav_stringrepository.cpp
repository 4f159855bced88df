/* StringRepository; see kwav_stringrepository.h. */
#include "load/kwav_stringrepository.h"

#include <string.h>

namespace KWAV
{

KWAV_RESULT StringRepository::init(uint32_t count, void *block, uint32_t blockSize)
{
    if ((count > 0 && !block) || (count == 0 && block))
        return KWAV_ERR_BAD_ARGUMENT;
    if (count == 0)
        return KWAV_OK;
    /* Every string must lie inside the text and end there: the file is
     * outside input, and a lookup hands the string out as it stands. */
    uint64_t offsetBytes = (uint64_t)count * 4;
    if (offsetBytes > blockSize)
        return KWAV_ERR_BAD_DATA;
    const uint32_t *offsets = (const uint32_t *)block;
    const char *text = (const char *)block + offsetBytes;
    uint64_t textSize = blockSize - offsetBytes;
    for (uint32_t i = 0; i < count; i++)
    {
        uint32_t offset;
        memcpy(&offset, offsets + i, 4);
        if (offset >= textSize || !memchr(text + offset, 0, (size_t)(textSize - offset)))
            return KWAV_ERR_BAD_DATA;
    }
    /* A table read again replaces the earlier one. */
    release();
    mCount = count;
    mOffsets = offsets;
    mText = text;
    mBlock = block;
    return KWAV_OK;
}

KWAV_RESULT StringRepository::lookup(uint32_t index, const char **text) const
{
    if (index >= mCount || !text)
        return KWAV_ERR_BAD_ARGUMENT;
    uint32_t offset;
    memcpy(&offset, mOffsets + index, 4);
    *text = mText + offset;
    return KWAV_OK;
}

KWAV_RESULT StringRepository::release()
{
    if (mBlock)
        evFree(mBlock, KWAV_HERE);
    mBlock = nullptr;
    mOffsets = nullptr;
    mText = nullptr;
    mCount = 0;
    return KWAV_OK;
}

} // namespace KWAV
