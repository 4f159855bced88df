// The byte source of banks and streams: a file of the core runtime (a disk
// file, a memory block, or the host's file callbacks), with the bank's window
// and scrambling key applied by the file itself.
#ifndef KWAVLO_KWB_FILE_H
#define KWAVLO_KWB_FILE_H

#include <atomic>
#include "sound/kwavlo_kwb.h"

namespace KWAV
{

class File;
struct FileSettings;

class KwbFileInput : public KwbInput
{
public:
    enum Kind
    {
        FROM_DISK,
        FROM_MEMORY,
        FROM_HOST
    };
    // name_or_data: a path, or the block of a memory bank (`length` bytes).
    // 23 when the file is missing, 21 when it cannot be opened, 43.
    static KWAV_RESULT open(Kind kind, const FileSettings *settings, const void *name_or_data, unsigned int length,
                            unsigned int startOffset, const char *key, KwbFileInput **input);
    ~KwbFileInput() override;
    uint64_t size() const override { return mSize; }
    // 21 once the file was cancelled (File::cancel on the file slot).
    KWAV_RESULT readAt(uint64_t offset, void *dst, uint32_t bytes) override;
    File *file() const { return mFile; }

    // Made by open().
    KwbFileInput(File *file, const std::atomic<bool> *cancelled, uint64_t size)
        : mFile(file), mCancelled(cancelled), mSize(size) {}

private:
    File *mFile;
    const std::atomic<bool> *mCancelled;
    uint64_t mSize;
};

// Publishes the file a load is reading to the caller's slot (so that another
// thread may cancel it), or clears it. The slot may be null.
void kwbPublishFile(File **slot, File *file);

} // namespace KWAV

#endif
