#include "sound/kwavlo_kwb_file.h"
#include "sound/kwavlo_soundmem.h"
#include "kwav_file.h"
#include "kwav_fileslot.h"
#include "kwav_file_disk.h"
#include "kwav_file_memory.h"
#include "kwav_file_user.h"

namespace KWAV
{

namespace
{

// A file kind that remembers a cancel: the file base clears its own flag at
// the next read, but a load must stop and fail for good.
template <class F> class CancellableFile : public F
{
public:
    KWAV_RESULT reallyCancel() override
    {
        mCancelled.store(true, std::memory_order_release);
        return F::reallyCancel();
    }
    std::atomic<bool> mCancelled{false};
};

template <class F>
KWAV_RESULT openKind(const FileSettings *settings, unsigned int blockSize, const void *name, unsigned int length,
                     unsigned int startOffset, const char *key, File **file, const std::atomic<bool> **cancelled)
{
    CancellableFile<F> *f = kwavloNew<CancellableFile<F>>(SOUNDMEM_OBJECT);
    if (!f) return KWAV_ERR_OUT_OF_MEMORY;
    KWAV_RESULT r = f->init(settings, 0, blockSize);
    if (r == KWAV_OK) r = f->open(name, length, false, key && key[0] ? key : nullptr);
    if (r != KWAV_OK)
    {
        kwavloDelete(f);
        return r;
    }
    if (startOffset) f->setStartOffset(startOffset);
    *file = f;
    *cancelled = &f->mCancelled;
    return KWAV_OK;
}

} // namespace

KWAV_RESULT KwbFileInput::open(Kind kind, const FileSettings *settings, const void *name_or_data, unsigned int length,
                               unsigned int startOffset, const char *key, KwbFileInput **input)
{
    *input = nullptr;
    File *file = nullptr;
    const std::atomic<bool> *cancelled = nullptr;
    KWAV_RESULT r;
    /* Disk and memory banks are read unbuffered: the loader and the stream
     * ring are the buffers. Host files keep the block size they were given. */
    switch (kind)
    {
    case FROM_MEMORY:
        r = openKind<MemoryFile>(settings, 0, name_or_data, length, startOffset, key, &file, &cancelled);
        break;
    case FROM_HOST:
        r = openKind<UserFile>(settings, settings ? settings->blockSize : 2048, name_or_data, 0, startOffset, key,
                               &file, &cancelled);
        break;
    default:
        r = openKind<DiskFile>(settings, 0, name_or_data, 0, startOffset, key, &file, &cancelled);
        break;
    }
    if (r != KWAV_OK)
    {
        return r == KWAV_ERR_NOT_FOUND || r == KWAV_ERR_OUT_OF_MEMORY ? r : KWAV_ERR_SOUND_OPEN_FAILED;
    }
    unsigned int size = 0;
    file->getSize(&size);
    /* Positions are passed to the file as signed 32-bit seeks. */
    if (size > 0x7FFFFFFFu) size = 0x7FFFFFFFu;
    KwbFileInput *in = kwavloNew<KwbFileInput>(SOUNDMEM_OBJECT, file, cancelled, uint64_t(size));
    if (!in)
    {
        file->close();
        kwavloDelete(file);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    *input = in;
    return KWAV_OK;
}

KwbFileInput::~KwbFileInput()
{
    mFile->close();
    kwavloDelete(mFile);
}

KWAV_RESULT KwbFileInput::readAt(uint64_t offset, void *dst, uint32_t bytes)
{
    if (mCancelled->load(std::memory_order_acquire))
    {
        return KWAV_ERR_SOUND_OPEN_FAILED;
    }
    if (offset > mSize || bytes > mSize - offset)
    {
        return KWAV_ERR_BAD_DATA;
    }
    KWAV_RESULT r = mFile->seek(int(offset), 0);
    if (r != KWAV_OK) return r;
    unsigned int got = 0;
    r = mFile->read(dst, 1, bytes, &got);
    if (mCancelled->load(std::memory_order_acquire))
    {
        return KWAV_ERR_SOUND_OPEN_FAILED;
    }
    if (got != bytes)
    {
        return r == KWAV_OK || r == KWAV_ERR_END_OF_FILE ? KWAV_ERR_BAD_DATA : r;
    }
    return KWAV_OK;
}

void kwbPublishFile(File **slot, File *file)
{
    /* Under the slot lock that a canceller on another thread also takes: it
     * sees the file still open, or no file at all, never one being closed. */
    if (file)
        FileSlot_Publish(slot, file);
    else
        FileSlot_Clear(slot);
}

} // namespace KWAV
