#include "kwav_fileslot.h"
#include "kwav_file.h"

#include <mutex>

namespace KWAV
{

/* One lock for every slot: publishing, clearing and cancelling are a few
 * instructions each and happen once per file open, close or cancel pass. */
static std::mutex &slotLock()
{
    static std::mutex lock;
    return lock;
}

void FileSlot_Publish(File **slot, File *file)
{
    if (!slot)
        return;
    std::lock_guard<std::mutex> guard(slotLock());
    *slot = file;
}

void FileSlot_Clear(File **slot)
{
    if (!slot)
        return;
    std::lock_guard<std::mutex> guard(slotLock());
    *slot = nullptr;
}

KWAV_RESULT FileSlot_Cancel(File **slot)
{
    if (!slot)
        return KWAV_OK;
    std::lock_guard<std::mutex> guard(slotLock());
    return *slot ? (*slot)->cancel() : KWAV_OK;
}

File *FileSlot_Peek(File **slot)
{
    if (!slot)
        return nullptr;
    std::lock_guard<std::mutex> guard(slotLock());
    return *slot;
}

} // namespace KWAV
