// Byte sources for the bank reader: a window of another source (a bank that
// starts inside a larger file or block), a descrambling wrapper for banks
// stored with a key, and a file on disk.
#ifndef KWAVLO_KWB_INPUT_H
#define KWAVLO_KWB_INPUT_H

#include <atomic>
#include "core/kwavlo_kwb.h"

namespace KWAV
{

// The bytes [offset, end) of another source, which it owns.
class KwbWindowInput : public KwbInput
{
public:
    KwbWindowInput(KwbInput *inner, uint64_t offset);
    ~KwbWindowInput() override;
    uint64_t size() const override;
    KWAV_RESULT readAt(uint64_t offset, void *dst, uint32_t bytes) override;
private:
    KwbInput *mInner;
    uint64_t mOffset;
};

// Descrambles every byte as bitreverse(stored) XOR key[pos % keylen], the
// scheme of the file classes (pos counts from the start of the inner source).
class KwbKeyInput : public KwbInput
{
public:
    KwbKeyInput(KwbInput *inner, const char *key);
    ~KwbKeyInput() override;
    uint64_t size() const override { return mInner->size(); }
    KWAV_RESULT readAt(uint64_t offset, void *dst, uint32_t bytes) override;
private:
    KwbInput *mInner;
    unsigned char mKey[32];
    unsigned mKeyLength;
};

// A disk file read with positioned reads; cancel() makes reads fail (21).
class KwbDiskInput : public KwbInput
{
public:
    // 23 when the file does not exist, 21 when it cannot be opened.
    static KWAV_RESULT open(const char *path, KwbDiskInput **input);
    ~KwbDiskInput() override;
    uint64_t size() const override { return mSize; }
    KWAV_RESULT readAt(uint64_t offset, void *dst, uint32_t bytes) override;
    void cancel() { mCancel.store(true); }
private:
    KwbDiskInput(int fd, uint64_t size) : mFd(fd), mSize(size) {}
    int mFd;
    uint64_t mSize;
    std::atomic<bool> mCancel{false};
};

} // namespace KWAV

#endif
