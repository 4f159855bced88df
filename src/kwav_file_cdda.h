/* CddaFile: the file kind that reads the digital audio of an audio CD.
 *
 * The file is opened on a CD drive ("D:", an address "hh:hh:hh:hh" or a
 * device description, see kwav_os_cdda.h) instead of a path; it reads whole
 * raw sectors of 2352 bytes (16-bit stereo at 44.1 kHz), optionally corrects
 * read jitter by matching overlapping reads, and publishes the disc's table
 * of contents as the "CDTOC" tag. One track is read at a time:
 *
 *     CddaFile file;
 *     file.init(false, true);          // brings the CD layer up; jitter correction on
 *     file.File::init(nullptr, 0, 0);
 *     file.open("D:", 0, false, nullptr);
 *     int tracks;  file.getNumTracks(&tracks);
 *     file.openTrack(0);               // the file's length becomes the track's
 *     file.read(buffer, 1, size, &got);
 *     file.close();
 *     CddaFile::shutDown();            // after the last CD file is closed
 *
 * Until a track is opened, the file's length is a placeholder (eight times
 * the first track's length). A drive idle for more than 5 seconds is spun up
 * (about a second, on the millisecond clock and sleep of the OS layer) when a
 * track is opened. */
#ifndef KWAV_FILE_CDDA_H
#define KWAV_FILE_CDDA_H

#include <stdint.h>
#include "kwav_file.h"
#include "kwav_metadata.h"
#include "kwav_os_cdda.h"

namespace KWAV
{

class CddaFile : public File
{
public:
    /* Tag of the table of contents: the device's 1204-byte tag record. */
    static constexpr unsigned int TOC_TAG_TYPE = 9;
    static constexpr unsigned int TOC_DATA_TYPE = 7;
    static constexpr unsigned int SECTORS_PER_READ = 26;
    static constexpr unsigned int OVERLAP = 7;            /* jitter search window, sectors */
    static constexpr unsigned int READ_ATTEMPTS = 10;
    static constexpr unsigned int IDLE_BEFORE_SPIN_UP = 5000;
    static constexpr unsigned int SPIN_UP_TIME = 1000;
    static constexpr unsigned int SPIN_UP_INTERVAL = 20;
    static constexpr int SPIN_UP_SPEED = 4;

    CddaFile();
    ~CddaFile() override;
    using File::init;

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker) override;
    /* The tags with "CDTOC" the first time; 76 afterwards. */
    KWAV_RESULT getMetadata(Metadata **metadata) override;

    KWAV_RESULT reallyOpen(const void *name, unsigned int *filesize) override;
    KWAV_RESULT reallyClose() override;
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *bytesread) override;
    KWAV_RESULT reallySeek(unsigned int position) override;

    /* Stores the jitter flag and brings the CD layer up. */
    KWAV_RESULT init(bool forceAspi, bool jitterCorrection);
    static KWAV_RESULT shutDown();

    /* Tracks without the lead-out (data tracks of the device's table are
     * left out). 37 without an out pointer or an open drive. */
    KWAV_RESULT getNumTracks(int *count);
    /* Track from 0; bytes. 37 for a bad track, out pointer or no drive; 9
     * for a length past 4 GiB (a damaged table). */
    KWAV_RESULT getTrackLength(unsigned int track, unsigned int *length);
    /* Makes a track current: the file's length becomes the track's and its
     * position its start. 37 for a bad track or no drive. */
    KWAV_RESULT openTrack(unsigned int track);

    KWAV_CDDA_DEVICE *getDevice() const { return mDevice; }

private:
    KWAV_RESULT readWithRetries(unsigned int sectors);
    void        correctJitter(unsigned int sectors);
    uint32_t    findOverlap(unsigned int sectors) const;
    void        resetReadState();
    unsigned int now() const;

    KWAV_CDDA_DEVICE *mDevice = nullptr;
    uint8_t  *mReadBuffer = nullptr;
    uint8_t  *mReadPosition = nullptr;
    uint32_t  mBytesLeft = 0;
    uint32_t  mTrackStart = 0;
    uint32_t  mCurrentSector = 0;
    uint32_t  mSectorsPerRead = SECTORS_PER_READ;
    uint32_t  mSectorsLeft = 0;
    uint8_t  *mJitterBuffer = nullptr;
    uint32_t  mOverlap = OVERLAP;
    bool      mJitterReset = true;
    bool      mJitterCorrection = false;
    uint32_t  mLastReadTime = 0;
    bool      mTocPublished = false;
    /* Bytes of the first sector to pass over after a seek into its middle. */
    uint32_t  mSeekSkip = 0;
    /* Bytes up to the end of the track from the read position. */
    uint32_t  mBytesToTrackEnd = 0;
    Metadata  mTags;
};

} // namespace KWAV

#endif
