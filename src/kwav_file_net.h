/* NetFile: a file streamed from a web server over HTTP/1.1 (one GET; up to
 * 16 redirects; one retry with another user agent after 403), including
 * internet radio servers: "ICY" status lines, "icy-"/"ice-" headers published
 * as tags, and in-band title blocks removed from the audio and published as
 * the "ARTIST", "TITLE" and "StreamUrl" tags. Chunked bodies are joined.
 * It cannot seek backwards; a forward seek reads and drops.
 *
 *     NetFile file;
 *     file.init(settings, 0, 0);
 *     file.open("http://radio.example:8000/live", 0, false, nullptr);
 *     file.read(buffer, 1, 4096, &got);   // audio bytes only
 *     Metadata *tags; file.getMetadata(&tags);
 *
 * Security: credentials of the address ("user:password@host") go only to
 * that host and port, Base64 encoded in an "Authorization: Basic" header;
 * a redirect to another host or port drops them. They never reach the
 * debug log. "https" addresses are refused (80) rather than fetched in the
 * clear, as are addresses with control characters or blanks (37).
 *
 * Every length a server sends is bounded: header and chunk lines, the number
 * of header lines, numbers that do not fit 32 bits; bad framing answers 19.
 *
 * Threads: one thread uses a file at a time; cancel may come from another
 * thread and makes a blocked read return. */
#ifndef KWAV_FILE_NET_H
#define KWAV_FILE_NET_H

#include <atomic>
#include <mutex>
#include <stdint.h>
#include "kwav_file.h"
#include "kwav_metadata.h"

namespace KWAV
{

/* One connection of a network file. The default comes from the socket
 * layer; tests and fuzzers install a connector that serves bytes held in
 * memory. */
class NetStream
{
public:
    virtual KWAV_RESULT write(const void *data, unsigned int length) = 0;
    /* Exactly length bytes, with the result codes of KWAV_OS_Net_Read. */
    virtual KWAV_RESULT read(void *buffer, unsigned int length, unsigned int *read) = 0;
    /* Any thread: a blocked read returns, later reads fail. */
    virtual void abort() = 0;
    /* Closes the connection and frees the stream. */
    virtual void release() = 0;

protected:
    ~NetStream() {}
};

typedef KWAV_RESULT (*NetConnectFunction)(const char *host, uint16_t port, NetStream **stream, void *userdata);
/* Null restores the socket layer. Process-wide: set it before opening. */
void NetFile_SetConnector(NetConnectFunction connect, void *userdata);

/* Server kinds, by the first header that told. */
constexpr int NET_SERVER_UNKNOWN   = -1;
constexpr int NET_SERVER_HTTP      = 1;
constexpr int NET_SERVER_SHOUTCAST = 2;
constexpr int NET_SERVER_ICECAST   = 3;
/* Stream formats. */
constexpr unsigned int NET_FORMAT_NONE = 0;
constexpr unsigned int NET_FORMAT_OGG  = 3;
constexpr unsigned int NET_FORMAT_MP3  = 4; /* also every SHOUTcast-style stream */

/* Room for the largest title block (255 x 16 bytes) and a terminator. */
constexpr unsigned int NET_METADATA_SIZE = 4081;

class NetFile : public File
{
public:
    NetFile();
    ~NetFile() override;

    using File::init;
    /* Starts the socket layer (only the first time does anything). */
    static KWAV_RESULT init();
    static KWAV_RESULT shutDown();

    KWAV_RESULT getMemoryUsedImpl(MemoryTracker *tracker) override;
    KWAV_RESULT getMemoryUsed(MemoryTracker *tracker) override;
    /* 37 without an out pointer. */
    KWAV_RESULT getMetadata(Metadata **metadata) override;

    KWAV_RESULT reallyOpen(const void *name, unsigned int *filesize) override;
    KWAV_RESULT reallyClose() override;
    KWAV_RESULT reallyRead(void *buffer, unsigned int size, unsigned int *bytesread) override;
    KWAV_RESULT reallySeek(unsigned int position) override;
    KWAV_RESULT reallyCancel() override;

    /* The request and response loop; host and path are updated by
     * redirects. */
    KWAV_RESULT openHTTP(const char *url, char *host, char *path, const char *credentials, uint16_t port,
                         unsigned int *length);
    /* MMS is not served: 80. */
    KWAV_RESULT openMMS();

    int getServerKind() const { return mServerKind; }
    unsigned int getStatus() const { return mStatus; }
    unsigned int getStreamFormat() const { return mStreamFormat; }
    unsigned int getMetadataInterval() const { return mMetadataInterval; }

private:
    KWAV_RESULT connect(const char *host, uint16_t port);
    void        closeStream();
    KWAV_RESULT readLine(char *buffer, unsigned int size, unsigned int *length, bool *complete);
    /* The line reader's source while an open runs: the stream, within the
     * open's overall deadline. */
    static KWAV_RESULT readWithinDeadline(void *file, void *buffer, unsigned int length, unsigned int *read);
    bool pastDeadline() const;
    KWAV_RESULT sendRequest(char *work, const char *target, const char *host, const char *agent,
                            const char *credentials, const char *proxycredentials);
    KWAV_RESULT readHeaders(char *work, const char *url, unsigned int *length);
    KWAV_RESULT headerLine(const char *line, unsigned int *length);
    KWAV_RESULT readLocation(char *work, char *host, uint16_t *port, char *path);
    KWAV_RESULT readBody(void *buffer, unsigned int size, unsigned int *got);
    KWAV_RESULT nextChunk();
    KWAV_RESULT metadataBlock();
    KWAV_RESULT addSpanTag(const char *name, const char *text, unsigned int length);
    void        reset();

    std::mutex        mStreamLock; /* the stream pointer between the reader and a cancel */
    NetStream        *mStream;
    int32_t           mServerKind;
    uint32_t          mPosition;
    uint32_t          mStatus;
    uint32_t          mMetadataInterval;
    uint32_t          mBytesToMetadata;
    char             *mMetadataBuffer;
    uint32_t          mStreamFormat;
    Metadata          mTags;
    bool              mChunked;
    uint32_t          mChunkBytesLeft;
    bool              mLastChunk;
    uint32_t          mContentLength;
    bool              mNetTracked;
    /* An open as a whole may take this many milliseconds from mOpenStart
     * (0 outside an open), however the server spaces out its bytes. */
    unsigned int      mOpenLimit = 0;
    unsigned int      mOpenStart = 0;
};

} // namespace KWAV

#endif
