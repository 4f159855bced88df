#include "kwav_file_cdda.h"

#include <string.h>

#include "kwav_debug.h"
#include "kwav_memory.h"
#include "kwav_os.h"

#define KWAV_SOURCE "kwav_file_cdda"

namespace KWAV
{

namespace
{

const uint32_t SECTOR = KWAV_CDDA_SECTOR_BYTES;

/* A CD name handed over as 16-bit text, narrowed for the device lookup. */
void narrowName(const char16_t *wide, char *out, size_t size)
{
    size_t i = 0;
    for (; i + 1 < size && wide[i]; i++)
        out[i] = wide[i] < 0x80 ? char(wide[i]) : '?';
    out[i] = 0;
}

} // namespace

CddaFile::CddaFile() { mDeviceKind = KWAV_FILE_DEVICE_CDDA; }

/* The tags go with mTags, whose destructor releases them. */
CddaFile::~CddaFile() { reallyClose(); }

unsigned int CddaFile::now() const
{
    unsigned int ms = 0;
    KWAV_OS_Time_GetMs(&ms);
    return ms;
}

KWAV_RESULT CddaFile::init(bool forceAspi, bool jitterCorrection)
{
    mJitterCorrection = jitterCorrection;
    /* File::shutDown takes the CD layer down with the other file services. */
    File_AddShutDownHook(&CddaFile::shutDown);
    return KWAV_OS_CDDA_Init(forceAspi);
}

KWAV_RESULT CddaFile::shutDown() { return KWAV_OS_CDDA_Shutdown(); }

KWAV_RESULT CddaFile::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, false, 256, sizeof(*this));
    return File::getMemoryUsedImpl(tracker);
}

KWAV_RESULT CddaFile::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mTracked, tracker, [this](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT CddaFile::getNumTracks(int *count)
{
    if (!count || !mDevice)
        return KWAV_ERR_BAD_ARGUMENT;
    int tracks = int(mDevice->toc.count) - 1;
    *count = tracks > 0 ? tracks : 0;
    return KWAV_OK;
}

KWAV_RESULT CddaFile::getTrackLength(unsigned int track, unsigned int *length)
{
    if (!length || !mDevice || int64_t(track) >= int64_t(mDevice->toc.count) - 1)
        return KWAV_ERR_BAD_ARGUMENT;
    uint64_t bytes = uint64_t(mDevice->toc.length[track]) * SECTOR;
    if (bytes > 0xFFFFFFFFu)
        return KWAV_ERR_CDDA_READ_FAILED;
    *length = unsigned(bytes);
    return KWAV_OK;
}

/* Nothing read, nothing to match: the state after open, seek and track
 * selection. */
void CddaFile::resetReadState()
{
    mReadPosition = nullptr;
    mBytesLeft = 0;
    mJitterReset = true;
    mSeekSkip = 0;
    if (mReadBuffer)
        memset(mReadBuffer, 0, size_t(SECTORS_PER_READ) * SECTOR);
}

KWAV_RESULT CddaFile::reallyOpen(const void *name, unsigned int *filesize)
{
    /* An open without a close in between gives the old drive and buffers back. */
    reallyClose();
    mTrackStart = mCurrentSector = mSectorsLeft = mBytesToTrackEnd = 0;
    mSectorsPerRead = SECTORS_PER_READ;
    mOverlap = OVERLAP;
    mTocPublished = false;
    resetReadState();
    if (!name || !filesize)
        return KWAV_ERR_BAD_ARGUMENT;

    char narrow[KWAV_FILE_NAME_LEN];
    const char *device = static_cast<const char *>(name);
    if (hasFlag(KWAV_FILE_UNICODE)) {
        narrowName(static_cast<const char16_t *>(name), narrow, sizeof(narrow));
        device = narrow;
    }
    KWAV_RESULT result = KWAV_OS_CDDA_OpenDevice(device, &mDevice);
    if (result != KWAV_OK)
        return result;

    if (!KWAV_OS_CDDA_TestUnitReady(mDevice))
        result = KWAV_ERR_CDDA_NOT_READY;
    else if (KWAV_OS_CDDA_ReadTocRaw(mDevice, &mDevice->toc) != KWAV_OK)
        result = KWAV_OS_CDDA_ReadToc(mDevice, &mDevice->toc);
    if (result == KWAV_OK) {
        mReadBuffer = static_cast<uint8_t *>(KWAV_Memory_Calloc(size_t(SECTORS_PER_READ) * SECTOR));
        if (mJitterCorrection)
            mJitterBuffer = static_cast<uint8_t *>(KWAV_Memory_Calloc(SECTOR));
        if (!mReadBuffer || (mJitterCorrection && !mJitterBuffer))
            result = KWAV_ERR_OUT_OF_MEMORY;
    }
    int tracks = 0;
    if (result == KWAV_OK && (getNumTracks(&tracks) != KWAV_OK || tracks < 1))
        result = KWAV_ERR_CDDA_NO_TRACKS;
    unsigned int first = 0;
    if (result == KWAV_OK)
        result = getTrackLength(0, &first);
    if (result != KWAV_OK) {
        reallyClose();   /* gives the device's open count back */
        return result;
    }

    /* A placeholder until a track is opened; kept below the open-ended
     * length marker when eight times the first track does not fit. */
    uint64_t placeholder = uint64_t(first) * 8;
    *filesize = placeholder < KWAV_FILE_OPEN_ENDED ? unsigned(placeholder) : KWAV_FILE_OPEN_ENDED - 1;
    /* The published count leaves the lead-out out. */
    if (mDevice->tocTag.count)
        mDevice->tocTag.count--;
    return KWAV_OK;
}

KWAV_RESULT CddaFile::reallyClose()
{
    KWAV_RESULT result = KWAV_OK;
    if (mDevice) {
        result = KWAV_OS_CDDA_CloseDevice(mDevice);
        mDevice = nullptr;
    }
    KWAV_Memory_Free(mReadBuffer);
    KWAV_Memory_Free(mJitterBuffer);
    mReadBuffer = mJitterBuffer = nullptr;
    mReadPosition = nullptr;
    mBytesLeft = 0;
    return result;
}

KWAV_RESULT CddaFile::openTrack(unsigned int track)
{
    unsigned int bytes = 0;
    KWAV_RESULT result = getTrackLength(track, &bytes);
    if (result != KWAV_OK)
        return result;
    /* The file now is the track: the base's position and buffer start
     * afresh (after any fill in progress), so that no byte of the previous
     * track is served, and its window is the track's. */
    resetPosition();
    mTrackStart = mCurrentSector = mDevice->toc.start[track];
    mSectorsLeft = mDevice->toc.length[track];
    resetReadState();
    mBytesToTrackEnd = bytes;
    mLength = bytes;
    mFullLength = bytes;
    mFileSize = bytes;
    mStartOffset = 0;

    unsigned int start = now();
    if (start - mLastReadTime <= IDLE_BEFORE_SPIN_UP)
        return KWAV_OK;
    /* An idle drive has spun down; reading the first sector for a while
     * brings it up to speed before the audio is wanted. */
    KWAV_OS_CDDA_SetSpeed(mDevice, SPIN_UP_SPEED);
    do {
        KWAV_OS_CDDA_ReadSectors(mDevice, mReadBuffer, mTrackStart, 1);
        KWAV_OS_Time_Sleep(SPIN_UP_INTERVAL);
    } while (now() - start < SPIN_UP_TIME);
    mLastReadTime = now();
    return KWAV_OK;
}

KWAV_RESULT CddaFile::readWithRetries(unsigned int sectors)
{
    for (unsigned int attempt = 0; attempt < READ_ATTEMPTS; attempt++) {
        KWAV_RESULT result = KWAV_OS_CDDA_ReadSectors(mDevice, mReadBuffer, mCurrentSector, sectors);
        mLastReadTime = now();
        if (result == KWAV_OK)
            return KWAV_OK;
        KWAV_OS_Time_Sleep(1);
    }
    KWAV_LOG(KWAV_LOG_ERROR, "CddaFile::reallyRead", "reading %d sectors at %d failed %d times\n",
             int(sectors), int(mCurrentSector), int(READ_ATTEMPTS));
    return KWAV_ERR_CDDA_READ_FAILED;
}

KWAV_RESULT CddaFile::reallyRead(void *buffer, unsigned int size, unsigned int *bytesread)
{
    if (!mDevice || !bytesread || (!buffer && size))
        return KWAV_ERR_BAD_ARGUMENT;
    *bytesread = 0;
    uint8_t *out = static_cast<uint8_t *>(buffer);
    while (size > 0) {
        if (mBytesLeft == 0) {
            unsigned int n = mSectorsLeft < mSectorsPerRead ? mSectorsLeft : mSectorsPerRead;
            if (n == 0)
                return KWAV_ERR_END_OF_FILE;
            KWAV_RESULT result = readWithRetries(n);
            if (result != KWAV_OK)
                return result;
            if (mJitterCorrection) {
                correctJitter(n);
            } else {
                mCurrentSector += n;
                mSectorsLeft -= n;
                mReadPosition = mReadBuffer;
                mBytesLeft = n * SECTOR;
            }
            /* A seek into the middle of a sector starts at its byte. */
            uint32_t skip = mSeekSkip < mBytesLeft ? mSeekSkip : mBytesLeft;
            mReadPosition += skip;
            mBytesLeft -= skip;
            mSeekSkip = 0;
            continue;
        }
        /* A drive that wandered late hands over bytes past the track's end. */
        if (mBytesToTrackEnd == 0)
            return KWAV_ERR_END_OF_FILE;
        unsigned int n = mBytesLeft < size ? mBytesLeft : size;
        if (n > mBytesToTrackEnd)
            n = mBytesToTrackEnd;
        memcpy(out, mReadPosition, n);
        out += n;
        *bytesread += n;
        mReadPosition += n;
        mBytesLeft -= n;
        mBytesToTrackEnd -= n;
        size -= n;
    }
    return KWAV_OK;
}

/* Where the previous read's last sector lies in the buffer just read, as a
 * byte offset; the search starts where it lies when the drive did not
 * wander and moves outwards a sample (4 bytes) at a time. */
uint32_t CddaFile::findOverlap(unsigned int sectors) const
{
    const uint32_t backoff = mOverlap / 2 + 1;
    const int64_t expected = int64_t(backoff - 1) * SECTOR;
    const int64_t last = int64_t(sectors - 1) * SECTOR;   /* the sector must fit whole */
    const int64_t radius = int64_t(mOverlap - 1) * SECTOR / 2;
    uint32_t head;
    memcpy(&head, mJitterBuffer, sizeof(head));
    auto matches = [&](int64_t offset) {
        if (offset < 0 || offset > last)
            return false;
        const uint8_t *at = mReadBuffer + offset;
        return memcmp(at, &head, sizeof(head)) == 0 && memcmp(at, mJitterBuffer, SECTOR) == 0;
    };
    for (int64_t k = 0; k < radius; k += 4) {
        if (matches(expected + k))
            return uint32_t(expected + k + SECTOR);
        if (k && matches(expected - k))
            return uint32_t(expected - k + SECTOR);
    }
    /* No match (a drive far off, or audio that repeats exactly): take the
     * data where it would lie without jitter rather than repeat it. */
    return backoff * SECTOR;
}

void CddaFile::correctJitter(unsigned int sectors)
{
    const uint32_t backoff = mOverlap / 2 + 1;
    uint32_t skip = 0;
    /* Every read but the first after a reset began backoff sectors before
     * the end of the one before it. */
    if (!mJitterReset)
        skip = findOverlap(sectors);
    if (skip > sectors * SECTOR)
        skip = sectors * SECTOR;

    /* While more of the track follows, the next read starts backoff sectors
     * before the end of this one, so that the two overlap. */
    uint32_t advance = (sectors < mSectorsLeft && sectors > backoff) ? sectors - backoff : sectors;
    mCurrentSector += advance;
    mSectorsLeft -= advance;
    mReadPosition = mReadBuffer + skip;
    mBytesLeft = sectors * SECTOR - skip;
    memcpy(mJitterBuffer, mReadBuffer + size_t(sectors - 1) * SECTOR, SECTOR);
    mJitterReset = false;
}

KWAV_RESULT CddaFile::reallySeek(unsigned int position)
{
    if (!mDevice)
        return KWAV_ERR_BAD_ARGUMENT;
    uint32_t sector = position / SECTOR;
    uint32_t total = mCurrentSector - mTrackStart + mSectorsLeft;
    if (sector >= total)
        return KWAV_ERR_BAD_ARGUMENT;
    mCurrentSector = mTrackStart + sector;
    mSectorsLeft = total - sector;
    resetReadState();
    mSeekSkip = position % SECTOR;
    mBytesToTrackEnd = total * SECTOR - position;
    return KWAV_OK;
}

KWAV_RESULT CddaFile::getMetadata(Metadata **metadata)
{
    if (!mDevice || !metadata)
        return KWAV_ERR_BAD_ARGUMENT;
    if (mTocPublished)
        return KWAV_ERR_NO_SUCH_TAG;
    KWAV_RESULT result = mTags.addTag(TOC_TAG_TYPE, "CDTOC", &mDevice->tocTag, sizeof(mDevice->tocTag),
                                      TOC_DATA_TYPE, true);
    if (result != KWAV_OK)
        return result;
    mTocPublished = true;
    *metadata = &mTags;
    return KWAV_OK;
}

} // namespace KWAV
