/*
 * Implements byte sources that can be stacked: a window and a descrambler each own and delete the
 * source they wrap, and a disk file sits at the bottom. Reads carry their own offset, so no source
 * keeps a file position.
 */
#include "core/kwavlo_kwb_input.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KWAV
{

KwbWindowInput::KwbWindowInput(KwbInput *inner, uint64_t offset) : mInner(inner), mOffset(offset)
{
}

KwbWindowInput::~KwbWindowInput()
{
    delete mInner;
}

uint64_t KwbWindowInput::size() const
{
    uint64_t total = mInner->size();
    // A window that starts at or past the end is empty instead of wrapping to a huge size.
    return mOffset < total ? total - mOffset : 0;
}

KWAV_RESULT KwbWindowInput::readAt(uint64_t offset, void *dst, uint32_t bytes)
{
    // Compares against what is left after offset, because offset + bytes could overflow.
    if (offset > size() || bytes > size() - offset)
    {
        return KWAV_ERR_BAD_DATA;
    }
    return mInner->readAt(mOffset + offset, dst, bytes);
}

KwbKeyInput::KwbKeyInput(KwbInput *inner, const char *key) : mInner(inner), mKey(), mKeyLength(0)
{
    // Key bytes beyond the size of mKey are ignored.
    while (key[mKeyLength] && mKeyLength < sizeof(mKey))
    {
        mKey[mKeyLength] = static_cast<unsigned char>(key[mKeyLength]);
        mKeyLength++;
    }
}

KwbKeyInput::~KwbKeyInput()
{
    delete mInner;
}

KWAV_RESULT KwbKeyInput::readAt(uint64_t offset, void *dst, uint32_t bytes)
{
    KWAV_RESULT r = mInner->readAt(offset, dst, bytes);
    if (r != KWAV_OK || mKeyLength == 0)
    {
        return r;
    }
    unsigned char *p = static_cast<unsigned char *>(dst);
    for (uint32_t i = 0; i < bytes; i++)
    {
        unsigned char v = p[i], rev = 0;
        // Moves bit b to bit 7 - b, so 0xB0 becomes 0x0D.
        for (int b = 0; b < 8; b++) rev = static_cast<unsigned char>(rev | (((v >> b) & 1) << (7 - b)));
        // The key index follows the absolute position, so a read may start anywhere: with a 5-byte
        // key, offset 7 starts at key byte 2.
        p[i] = static_cast<unsigned char>(rev ^ mKey[(offset + i) % mKeyLength]);
    }
    return KWAV_OK;
}

KWAV_RESULT KwbDiskInput::open(const char *path, KwbDiskInput **input)
{
    *input = nullptr;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return errno == ENOENT || errno == ENOTDIR ? KWAV_ERR_NOT_FOUND : KWAV_ERR_SOUND_OPEN_FAILED;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return KWAV_ERR_SOUND_OPEN_FAILED;
    }
    *input = new KwbDiskInput(fd, uint64_t(st.st_size));
    return KWAV_OK;
}

KwbDiskInput::~KwbDiskInput()
{
    ::close(mFd);
}

KWAV_RESULT KwbDiskInput::readAt(uint64_t offset, void *dst, uint32_t bytes)
{
    if (offset > mSize || bytes > mSize - offset)
    {
        return KWAV_ERR_BAD_DATA;
    }
    char *p = static_cast<char *>(dst);
    while (bytes > 0)
    {
        // Checked before each pread, so a cancel also stops a read that arrives in pieces.
        if (mCancel.load())
        {
            return KWAV_ERR_SOUND_OPEN_FAILED;
        }
        ssize_t n = ::pread(mFd, p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size taken at open.
        if (n <= 0)
        {
            return KWAV_ERR_BAD_DATA;
        }
        p += n;
        offset += uint64_t(n);
        bytes -= uint32_t(n);
    }
    return KWAV_OK;
}

} // namespace KWAV
