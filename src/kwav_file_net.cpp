// NetFile: HTTP streams and internet radio.
#define KWAV_SOURCE "kwav_file_net"

#include "kwav_file_net.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "kwav_debug.h"
#include "kwav_memory.h"
#include "kwav_net.h"
#include "kwav_net_http.h"
#include "kwav_os.h"
#include "kwav_os_net.h"
#include "kwav_string.h"

namespace KWAV
{

namespace
{

const unsigned int kWorkSize = 8192;       // request and header lines
const unsigned int kChunkLineSize = 254;   // a chunk-size line: 253 characters
const unsigned int kMaxReadSize = 4096;    // bytes per device read
const unsigned int kSkipSize = 16384;      // bytes per step of a forward seek
const unsigned int kMaxRedirects = 16;
// A response may carry this many header lines before it is taken as hostile.
const unsigned int kMaxHeaderLines = 256;
// Marks a length the server has not given. While mContentLength holds it, reallyRead applies no
// end of its own and relies on the stream or the last chunk.
const unsigned int kNoLength = 0xFFFFFFFFu;
// An open as a whole (connects, redirects, status and header lines) may take
// this many times the receive time-out: a server that sends a byte every few
// seconds never lets a single receive time out.
const unsigned int kOpenDeadlineTimeouts = 6;

// The clock value is used only in differences, so its wrapping round at 32 bits does no harm to
// the deadline.
unsigned int nowMs()
{
    unsigned int ms = 0;
    KWAV_OS_Time_GetMs(&ms);
    return ms;
}

// ---- The socket layer's connections ------------------------------------------

class SocketStream final : public NetStream
{
public:
    // The object takes over the socket. It is built by placement new in memory from
    // KWAV_Memory_Alloc, so release, not delete, must end it.
    explicit SocketStream(KWAV_OS_SOCKET sock) : mSocket(sock) {}
    KWAV_RESULT write(const void *data, unsigned int length) override
    {
        return KWAV_OS_Net_Write(mSocket, data, length, nullptr);
    }
    KWAV_RESULT read(void *buffer, unsigned int length, unsigned int *read) override
    {
        return KWAV_OS_Net_Read(mSocket, buffer, length, read);
    }
    // The socket stays allocated after an abort; release still has to follow.
    void abort() override { KWAV_OS_Net_Abort(mSocket); }
    void release() override
    {
        // The order matters: the socket is closed while the member can still be read, then the
        // object is destroyed, and its memory goes last.
        KWAV_OS_Net_Close(mSocket);
        this->~SocketStream();
        KWAV_Memory_Free(this);
    }

private:
    KWAV_OS_SOCKET mSocket;
};

KWAV_RESULT socketConnect(const char *host, uint16_t port, NetStream **stream, void *)
{
    KWAV_OS_SOCKET sock;
    KWAV_RESULT result = KWAV_OS_Net_Connect(host, port, &sock);
    if (result != KWAV_OK)
        return result;
    void *memory = KWAV_Memory_Alloc(sizeof(SocketStream));
    if (!memory)
    {
        // No stream exists yet to own the socket, so it has to be closed here. The caller's
        // pointer is written only on success.
        KWAV_OS_Net_Close(sock);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    *stream = new (memory) SocketStream(sock);
    return KWAV_OK;
}

struct Connector
{
    NetConnectFunction function;
    void              *userdata;
};
// Guards both fields of gConnector together, so that a function is never paired with another one's
// userdata.
std::mutex gConnectorLock;
Connector  gConnector = {socketConnect, nullptr};

KWAV_RESULT streamRead(void *source, void *buffer, unsigned int length, unsigned int *read)
{
    // Fits a NetStream to the plain callback that KWAV_OS_Net_ReadLineFrom takes; source must be a
    // NetStream pointer.
    return static_cast<NetStream *>(source)->read(buffer, length, read);
}

// ---- Header tables -------------------------------------------------------------

const char *const kIcyTags[] = {"icy-br",  "icy-pub", "icy-notice1", "icy-notice2", "icy-name",
                                "icy-genre", "icy-url", "icy-irc",   "icy-icq",     "icy-aim"};
const char *const kIceTags[] = {"ice-bitrate", "ice-description", "ice-public", "ice-name",
                                "ice-genre",   "ice-url",         "ice-irc",    "ice-icq",
                                "ice-aim",     "ice-audio-info",  "ice-private"};

bool isRedirect(unsigned int status)
{
    // Other codes of the 300 range, such as 304 or 308, are not followed; openHTTP turns them into
    // a result through Net_StatusResult.
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307;
}

// Appends text to a request; false when it does not fit.
bool append(char *work, unsigned int *used, const char *text)
{
    size_t n = std::strlen(text);
    // Equality is refused too, because the terminating zero needs a byte. A text that does not fit
    // leaves the request as it was.
    if (*used + n >= kWorkSize)
        return false;
    std::memcpy(work + *used, text, n);
    *used += (unsigned int)n;
    work[*used] = 0;
    return true;
}

unsigned int formatFromUrl(const char *url)
{
    // Only the last four characters count, without regard to case: "/live.MP3" gives
    // NET_FORMAT_MP3, while "/live.mp3?id=1" gives NET_FORMAT_NONE.
    size_t n = std::strlen(url);
    if (n <= 4)
        return NET_FORMAT_NONE;
    if (strcasecmp(url + n - 4, ".ogg") == 0)
        return NET_FORMAT_OGG;
    if (strcasecmp(url + n - 4, ".mp3") == 0)
        return NET_FORMAT_MP3;
    return NET_FORMAT_NONE;
}

} // namespace

void NetFile_SetConnector(NetConnectFunction connect, void *userdata)
{
    std::lock_guard<std::mutex> hold(gConnectorLock);
    // A null function brings the built-in socket connection back, and the userdata is dropped with
    // it. Streams that are already open keep the connection they have.
    gConnector.function = connect ? connect : socketConnect;
    gConnector.userdata = connect ? userdata : nullptr;
}

// ---- Life cycle ------------------------------------------------------------------

NetFile::NetFile()
    : mStream(nullptr), mServerKind(NET_SERVER_UNKNOWN), mPosition(0), mStatus(0), mMetadataInterval(0),
      mBytesToMetadata(0), mMetadataBuffer(nullptr), mStreamFormat(NET_FORMAT_NONE), mChunked(false),
      mChunkBytesLeft(0), mLastChunk(false), mContentLength(kNoLength), mNetTracked(false)
{
    mDeviceKind = KWAV_FILE_DEVICE_NET;
    // Data from a connection cannot be fetched again, so the file is not marked seekable;
    // reallySeek can still move forward by reading and discarding.
    clearFlag(KWAV_FILE_SEEKABLE);
}

NetFile::~NetFile()
{
    closeStream();
    KWAV_Memory_Free(mMetadataBuffer);
    mMetadataBuffer = nullptr;
}

KWAV_RESULT NetFile::init()
{
    // The exchange lets exactly one caller register the hook, even when several threads open their
    // first stream together. The network layer's init below is still called for each open.
    static std::atomic<bool> hooked{false};
    if (!hooked.exchange(true))
        File_AddShutDownHook(NetFile::shutDown);
    return KWAV_OS_Net_Init();
}

KWAV_RESULT NetFile::shutDown() { return KWAV_OS_Net_Shutdown(); }

void NetFile::reset()
{
    // Only the state of one response is cleared. The stream, the tags and the metadata buffer are
    // left alone, so reallyOpen calls closeStream separately before this.
    mServerKind = NET_SERVER_UNKNOWN;
    mPosition = 0;
    mStatus = 0;
    mMetadataInterval = 0;
    mBytesToMetadata = 0;
    mStreamFormat = NET_FORMAT_NONE;
    mChunked = false;
    mChunkBytesLeft = 0;
    mLastChunk = false;
    mContentLength = kNoLength;
}

KWAV_RESULT NetFile::getMemoryUsedImpl(MemoryTracker *tracker)
{
    MemoryTracker::add(tracker, false, 256, sizeof(NetFile));
    return File::getMemoryUsedImpl(tracker);
}

KWAV_RESULT NetFile::getMemoryUsed(MemoryTracker *tracker)
{
    return MemoryTracker_Once(mNetTracked, tracker, [&](MemoryTracker *t) { return getMemoryUsedImpl(t); });
}

KWAV_RESULT NetFile::getMetadata(Metadata **metadata)
{
    if (!metadata)
        return KWAV_ERR_BAD_ARGUMENT;
    *metadata = &mTags;
    return KWAV_OK;
}

// ---- Connection ------------------------------------------------------------------

KWAV_RESULT NetFile::connect(const char *host, uint16_t port)
{
    // The setting is copied under the lock and called outside it, so a slow connect does not hold
    // up NetFile_SetConnector or other files that are opening.
    Connector connector;
    {
        std::lock_guard<std::mutex> hold(gConnectorLock);
        connector = gConnector;
    }
    NetStream *stream = nullptr;
    KWAV_RESULT result = connector.function(host, port, &stream, connector.userdata);
    if (result != KWAV_OK)
    {
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::openHTTP", "cannot connect to %s:%d (%d)\n", host,
                 (int)port, (int)result);
        return result;
    }
    // The stream is published under the lock because reallyCancel may look at it from another
    // thread. Any earlier stream must have been closed first, since the pointer is simply
    // overwritten.
    std::lock_guard<std::mutex> hold(mStreamLock);
    mStream = stream;
    return KWAV_OK;
}

void NetFile::closeStream()
{
    // The pointer is taken out under the lock and released after it. From then on reallyCancel
    // finds null and cannot abort a stream that is being freed, and a second call here does
    // nothing.
    NetStream *stream;
    {
        std::lock_guard<std::mutex> hold(mStreamLock);
        stream = mStream;
        mStream = nullptr;
    }
    if (stream)
        stream->release();
}

bool NetFile::pastDeadline() const
{
    // A limit of zero means no deadline. The unsigned subtraction stays right across a clock wrap:
    // from 0xFFFFFF00 to 0x100 is 0x200, or 512 ms.
    return mOpenLimit && nowMs() - mOpenStart >= mOpenLimit;
}

KWAV_RESULT NetFile::readWithinDeadline(void *file, void *buffer, unsigned int length, unsigned int *read)
{
    NetFile *self = static_cast<NetFile *>(file);
    // The test runs before every read that the line reader makes, so a line arriving in small
    // pieces is cut off in the middle once the time is used up.
    if (self->pastDeadline())
    {
        *read = 0;
        return KWAV_ERR_WEB_REQUEST_TIMEOUT;
    }
    return self->mStream->read(buffer, length, read);
}

KWAV_RESULT NetFile::readLine(char *buffer, unsigned int size, unsigned int *length, bool *complete)
{
    KWAV_OS_NET_LINE line;
    // The deadline applies while an open is under way. Afterwards mOpenLimit is zero, and the
    // chunk lines of the body are read straight from the stream.
    KWAV_RESULT result = mOpenLimit ? KWAV_OS_Net_ReadLineFrom(readWithinDeadline, this, buffer, size, &line)
                                    : KWAV_OS_Net_ReadLineFrom(streamRead, mStream, buffer, size, &line);
    *length = line.length;
    *complete = line.complete;
    // The last read may itself have run past the limit, so the time is tested again. A time-out
    // found here replaces the reader's own result, even a complete line.
    if (mOpenLimit && pastDeadline())
    {
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::openHTTP", "no complete answer within %u ms\n", mOpenLimit);
        return KWAV_ERR_WEB_REQUEST_TIMEOUT;
    }
    if (result != KWAV_OK)
        return result;
    // A full buffer without a line end means that the line is too long. A shorter incomplete line
    // means that the connection ended; that returns KWAV_OK with complete false, and each caller
    // decides what it means.
    if (!line.complete && line.length == size - 1)
    {
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::readLine", "line longer than %d characters\n",
                 (int)(size - 1));
        return KWAV_ERR_BAD_DATA;
    }
    return KWAV_OK;
}

// ---- Open ------------------------------------------------------------------------

KWAV_RESULT NetFile::reallyOpen(const void *name, unsigned int *filesize)
{
    KWAV_RESULT result = init();
    if (result != KWAV_OK)
        return result;
    // The length counts as unknown until a Content-Length header replaces it, so a stream without
    // that header reports this value.
    if (filesize)
        *filesize = kNoLength;
    if (!name)
        return KWAV_ERR_BAD_ARGUMENT;
    // A stream left from an earlier open is closed before the state is cleared, since connect
    // would otherwise overwrite its pointer and lose it.
    closeStream();
    reset();

    char url[NET_URL_MAX + 1];
    if (hasFlag(KWAV_FILE_UNICODE))
    {
        // An address is ASCII: dropping the high byte of a character would
        // turn it into another one ("@" or "/" among them).
        const char16_t *wide = static_cast<const char16_t *>(name);
        unsigned int i = 0;
        for (; i < 511 && wide[i]; i++)
        {
            if (wide[i] > 0x7F)
            {
                KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::reallyOpen",
                         "address has a character outside ASCII at %u\n", i);
                return KWAV_ERR_BAD_ARGUMENT;
            }
            url[i] = (char)wide[i];
        }
        url[i] = 0;
    }
    else
    {
        std::strncpy(url, static_cast<const char *>(name), NET_URL_MAX);
        // strncpy writes no terminating zero when the address fills the limit, so it is set here
        // in every case.
        url[NET_URL_MAX] = 0;
    }

    char host[NET_HOST_SIZE], path[NET_PATH_SIZE];
    char *credentials = static_cast<char *>(KWAV_Memory_Alloc(NET_CREDENTIALS_SIZE));
    if (!credentials)
        return KWAV_ERR_OUT_OF_MEMORY;
    uint16_t port = NET_DEFAULT_PORT;
    bool mms = false;
    result = Net_ParseUrl(url, host, sizeof(host), credentials, NET_CREDENTIALS_SIZE, &port, nullptr, path,
                          sizeof(path), &mms);
    // An address that parses but names no host cannot be connected to. An mms address is let
    // through to get openMMS's own result.
    if (result == KWAV_OK && !mms && !host[0])
        result = KWAV_ERR_BAD_ARGUMENT;
    if (result == KWAV_OK)
        result = mms ? openMMS() : openHTTP(url, host, path, credentials, port, filesize);
    // The credentials, and the address they may have been part of, are wiped on success and
    // failure alike; the heap block must be wiped before it is freed.
    Net_Wipe(credentials, NET_CREDENTIALS_SIZE);
    KWAV_Memory_Free(credentials);
    Net_Wipe(url, sizeof(url));
    if (result != KWAV_OK)
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::reallyOpen", "failed (%d)\n", (int)result);
    return result;
}

// Addresses of this kind are recognised but refused without opening a connection.
KWAV_RESULT NetFile::openMMS() { return KWAV_ERR_NOT_ALLOWED; }

KWAV_RESULT NetFile::sendRequest(char *work, const char *target, const char *host, const char *agent,
                                 const char *credentials, const char *proxycredentials)
{
    unsigned int used = 0;
    work[0] = 0;
    // The chain stops at the first part that does not fit, and fits stays false through the later
    // steps, so a truncated request is not sent.
    bool fits = append(work, &used, "GET ") && append(work, &used, target) &&
                append(work, &used, " HTTP/1.1\r\nHost: ") && append(work, &used, host) &&
                append(work, &used, "\r\nUser-Agent: ") && append(work, &used, agent) &&
                append(work, &used, "\r\nIcy-MetaData:1\r\n");
    if (fits && proxycredentials)
        fits = append(work, &used, "Proxy-Authorization: Basic ") && append(work, &used, proxycredentials) &&
               append(work, &used, "\r\n");
    if (fits && credentials)
        fits = append(work, &used, "Authorization: Basic ") && append(work, &used, credentials) &&
               append(work, &used, "\r\n");
    fits = fits && append(work, &used, "Connection: close\r\n\r\n");
    // Both optional headers are in place by now and the empty line has ended the request. A
    // request that did not fit becomes a bad-argument result instead of a write.
    KWAV_RESULT result = fits ? mStream->write(work, used) : KWAV_ERR_BAD_ARGUMENT;
    // The request held the credentials.
    Net_Wipe(work, kWorkSize);
    return result;
}

KWAV_RESULT NetFile::openHTTP(const char *url, char *host, char *path, const char *credentials, uint16_t port,
                              unsigned int *length)
{
    char *work = static_cast<char *>(KWAV_Memory_Alloc(kWorkSize));
    if (!work)
        return KWAV_ERR_OUT_OF_MEMORY;

    // Credentials belong to the host and port of the address they came with.
    char ownHost[NET_HOST_SIZE];
    std::strcpy(ownHost, host);
    uint16_t ownPort = port;
    // The setting as it is now: another thread may change it meanwhile.
    NetProxyCopy *proxySetting = static_cast<NetProxyCopy *>(KWAV_Memory_Alloc(sizeof(NetProxyCopy)));
    if (!proxySetting)
    {
        KWAV_Memory_Free(work);
        return KWAV_ERR_OUT_OF_MEMORY;
    }
    bool proxy = Net_CopyProxySetting(proxySetting);
    unsigned int timeout = 0;
    KWAV_Net_GetTimeout(&timeout);
    mOpenStart = nowMs();
    // The product is capped where it would overflow 32 bits. A time-out of 5000 ms gives the open
    // 30000 ms; a time-out of zero gives no deadline at all.
    mOpenLimit = timeout ? (timeout > 0xFFFFFFFFu / kOpenDeadlineTimeouts ? 0xFFFFFFFFu : timeout * kOpenDeadlineTimeouts)
                         : 0;
    const char *proxyHost = proxySetting->host;
    // An empty string means that the proxy needs no credentials. These pointers reach into
    // proxySetting, so the block must live until the loop has ended.
    const char *proxyCredentials = proxySetting->credentials[0] ? proxySetting->credentials : nullptr;
    uint16_t proxyPort = proxySetting->port;

    const char *agent = "KWAVLO/4.42.01";
    unsigned int redirects = 0;
    bool retried = false;
    KWAV_RESULT result = KWAV_OK;
    unsigned int status = 0;
    // One pass per request: at most 16 redirects and one retry.
    for (unsigned int pass = 0; pass <= kMaxRedirects + 1; pass++)
    {
        // Tested before each connection, so that a chain of quick redirects also uses up the one
        // time budget that was started before the loop.
        if (pastDeadline())
        {
            KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::openHTTP", "no answer within %u ms\n", mOpenLimit);
            result = KWAV_ERR_WEB_REQUEST_TIMEOUT;
            break;
        }
        KWAV_LOG(KWAV_LOG_NET, "NetFile::openHTTP", "GET http://%s:%d%s\n", host, (int)port, path);
        // Each request has a connection of its own, in line with the "Connection: close" it sends.
        // With a proxy the socket goes to the proxy, while host and port still name the real
        // server.
        result = proxy ? connect(proxyHost, proxyPort) : connect(host, port);
        if (result != KWAV_OK)
            break;
        char target[NET_URL_MAX + 16];
        const char *requestTarget = path;
        if (proxy)
        {
            // A proxy has to be told which server is meant, so it gets the absolute address as the
            // target; a direct request carries the path alone.
            if (!Net_FormatAbsoluteUrl(target, sizeof(target), host, port, path))
            {
                result = KWAV_ERR_BAD_ARGUMENT;
                break;
            }
            requestTarget = target;
        }
        // After a redirect from a:80 to b:80, or to a:8080, the credentials are withheld. If a
        // later redirect leads back to a:80 they are sent again.
        bool ownServer = port == ownPort && strcasecmp(host, ownHost) == 0;
        const char *sendCredentials = ownServer && credentials && credentials[0] ? credentials : nullptr;
        result = sendRequest(work, requestTarget, host, agent, sendCredentials, proxy ? proxyCredentials : nullptr);
        if (result != KWAV_OK)
            break;

        unsigned int lineLength = 0;
        bool complete = false;
        result = readLine(work, kWorkSize, &lineLength, &complete);
        // A receive that timed out is reported as a web time-out, the same result the overall
        // deadline gives.
        if (result == KWAV_ERR_NET_BLOCKED)
        {
            KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::openHTTP", "no answer within the time-out\n");
            result = KWAV_ERR_WEB_REQUEST_TIMEOUT;
        }
        if (result == KWAV_OK && !complete)
        {
            KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::openHTTP", "connection ended before a status line\n");
            result = KWAV_ERR_WEB_REQUEST_FAILED;
        }
        int version = 0, code = 0;
        // The work buffer now holds the status line in place of the request. The length passed
        // includes the terminating zero.
        if (result == KWAV_OK)
            result = KWAV_Net_ParseHTTPStatus(work, (int)lineLength + 1, &version, &code);
        if (result != KWAV_OK)
            break;
        // Kept outside the loop because the code after it uses the status to tell a stream to be
        // kept from one to be closed.
        status = (unsigned int)code;
        mStatus = status;
        KWAV_LOG(KWAV_LOG_NET, "NetFile::openHTTP", "status %d\n", code);

        if (status == 200 || status == 206)
        {
            result = readHeaders(work, url, length);
            // The exit for 200 and 206 further down returns without closing, so a failure in the
            // headers has to close the stream here.
            if (result != KWAV_OK)
                closeStream();
            break;
        }
        if (isRedirect(status))
        {
            // Sixteen redirects are followed and the seventeenth fails. With the first request and
            // the single retry that makes 18 passes at most, which is what the loop allows.
            if (redirects == kMaxRedirects)
            {
                result = KWAV_ERR_WEB_REQUEST_FAILED;
                break;
            }
            // The new host, port and path overwrite the old ones in place. The headers are read
            // from the current connection, so it can be closed only after this.
            result = readLocation(work, host, &port, path);
            if (result != KWAV_OK)
                break;
            redirects++;
            closeStream();
            continue;
        }
        // The flag allows one retry for the whole open; a second 403 falls through to
        // Net_StatusResult.
        if (status == 403 && !retried)
        {
            // Some radio servers answer only players they know.
            agent = "Winamp";
            retried = true;
            closeStream();
            continue;
        }
        result = Net_StatusResult(status);
        break;
    }
    // The deadline ends with the open. Left set, it would make line reads in a long-running
    // chunked body fail once the time had passed.
    mOpenLimit = 0;
    Net_Wipe(proxySetting, sizeof(NetProxyCopy));
    KWAV_Memory_Free(proxySetting);
    KWAV_Memory_Free(work);
    // For these two codes the stream stays open for reading, or has already been closed after a
    // header error.
    if (status == 200 || status == 206)
        return result;
    // A response without a usable body must not look like success, even if its status was
    // translated to KWAV_OK.
    if (result == KWAV_OK)
        result = KWAV_ERR_WEB_REQUEST_FAILED;
    closeStream();
    return result;
}

KWAV_RESULT NetFile::readLocation(char *work, char *host, uint16_t *port, char *path)
{
    for (unsigned int count = 0; count < kMaxHeaderLines; count++)
    {
        unsigned int length = 0;
        bool complete = false;
        KWAV_RESULT result = readLine(work, kWorkSize, &length, &complete);
        // Broken lines and time-outs keep their own result. Any other failure, or the empty line
        // that ends the headers, means that no new address was found.
        if (result == KWAV_ERR_BAD_DATA || result == KWAV_ERR_WEB_REQUEST_TIMEOUT)
            return result;
        if (result != KWAV_OK || length == 0)
            return KWAV_ERR_WEB_REQUEST_FAILED;
        const char *value;
        // The first Location header decides; the rest of the headers stay unread, because the
        // caller drops this connection.
        if (Net_MatchHeader(work, "Location", &value))
        {
            result = Net_ResolveLocation(value, host, port, path);
            if (result != KWAV_OK)
                KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::openHTTP", "redirect refused (%d)\n", (int)result);
            return result;
        }
        // An incomplete line is still examined above, but nothing can follow it once the
        // connection has ended.
        if (!complete)
            return KWAV_ERR_WEB_REQUEST_FAILED;
    }
    return KWAV_ERR_BAD_DATA;
}

KWAV_RESULT NetFile::headerLine(const char *line, unsigned int *length)
{
    const char *value;
    uint32_t number = 0;
    if (Net_MatchHeader(line, "Content-Length", &value))
    {
        // A length that is not a number fails the open, since reads would otherwise run to a wrong
        // end.
        if (!Net_ParseDecimal(value, &number))
            return KWAV_ERR_BAD_DATA;
        mContentLength = number;
        if (length)
            *length = number;
        // The first telling header fixes the server kind, here and in the branches below. If
        // Content-Length comes before icy-name the kind stays NET_SERVER_HTTP, though the icy tag
        // is still added.
        if (mServerKind == NET_SERVER_UNKNOWN)
            mServerKind = NET_SERVER_HTTP;
        return KWAV_OK;
    }
    if (Net_MatchHeader(line, "Transfer-Encoding", &value))
    {
        // The word may stand anywhere in the value and in any case, so "gzip, Chunked" also turns
        // on chunk handling in readBody.
        if (strcasestr(value, "chunked"))
        {
            mChunked = true;
            if (mServerKind == NET_SERVER_UNKNOWN)
                mServerKind = NET_SERVER_HTTP;
        }
        return KWAV_OK;
    }
    if (Net_MatchHeader(line, "icy-metaint", &value))
    {
        if (!Net_ParseDecimal(value, &number))
            return KWAV_ERR_BAD_DATA;
        // An interval of zero is the same as no header: reallyRead then takes no title blocks out
        // of the stream.
        mMetadataInterval = number;
        if (mServerKind == NET_SERVER_UNKNOWN)
            mServerKind = NET_SERVER_SHOUTCAST;
        return KWAV_OK;
    }
    // Radio servers describe themselves in headers that become tags; a line
    // is matched against both families.
    struct Family
    {
        const char *const *names;
        size_t             count;
        unsigned int       type;
        int                kind;
    };
    // Each family pairs its names with the tag type to store and the server kind it points to, so
    // one loop serves both.
    const Family families[] = {{kIcyTags, sizeof(kIcyTags) / sizeof(kIcyTags[0]), KWAV_TAGTYPE_SHOUTCAST,
                                NET_SERVER_SHOUTCAST},
                               {kIceTags, sizeof(kIceTags) / sizeof(kIceTags[0]), KWAV_TAGTYPE_ICECAST,
                                NET_SERVER_ICECAST}};
    for (const Family &family : families)
    {
        for (size_t i = 0; i < family.count; i++)
        {
            if (!Net_MatchHeader(line, family.names[i], &value))
                continue;
            if (mServerKind == NET_SERVER_UNKNOWN)
                mServerKind = family.kind;
            // The length counts the terminating zero as part of the string.
            KWAV_RESULT result = mTags.addTag(family.type, family.names[i], value, KWAV_String_Length(value) + 1,
                                              KWAV_TAGDATATYPE_STRING, false);
            if (result != KWAV_OK)
                return result;
        }
    }
    return KWAV_OK;
}

KWAV_RESULT NetFile::readHeaders(char *work, const char *url, unsigned int *length)
{
    unsigned int count = 0;
    for (;; count++)
    {
        // Tested before the read, so 256 lines are read at most, the closing empty line included.
        // A server that never ends its headers is stopped here.
        if (count == kMaxHeaderLines)
        {
            KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::openHTTP", "more than %d header lines\n",
                     (int)kMaxHeaderLines);
            return KWAV_ERR_BAD_DATA;
        }
        unsigned int lineLength = 0;
        bool complete = false;
        KWAV_RESULT result = readLine(work, kWorkSize, &lineLength, &complete);
        if (result == KWAV_ERR_BAD_DATA || result == KWAV_ERR_WEB_REQUEST_TIMEOUT)
            return result;
        // An empty line ends the headers; so does the end of the connection
        // (the body then has no bytes).
        if (result != KWAV_OK || lineLength == 0)
            break;
        result = headerLine(work, length);
        if (result != KWAV_OK)
            return result;
        // A last line cut off by the end of the connection has been handled like any other; after
        // it there is nothing more to read.
        if (!complete)
            break;
    }

    // Plain HTTP and Icecast servers are judged by the ending of the address. SHOUTcast servers,
    // and those that gave no hint of their kind, are taken to send MP3.
    if (mServerKind == NET_SERVER_HTTP || mServerKind == NET_SERVER_ICECAST)
        mStreamFormat = formatFromUrl(url);
    else
        mStreamFormat = NET_FORMAT_MP3;
    if (mMetadataInterval)
    {
        // The first title block comes after one full interval of audio, so the countdown starts at
        // the full value. A buffer left from an earlier open is used again.
        mBytesToMetadata = mMetadataInterval;
        if (!mMetadataBuffer)
            mMetadataBuffer = static_cast<char *>(KWAV_Memory_Calloc(NET_METADATA_SIZE));
        if (!mMetadataBuffer)
            return KWAV_ERR_OUT_OF_MEMORY;
    }
    KWAV_LOG(KWAV_LOG_NET, "NetFile::openHTTP", "server kind %d, format %d, metadata interval %d%s\n",
             (int)mServerKind, (int)mStreamFormat, (int)mMetadataInterval, mChunked ? ", chunked" : "");
    return KWAV_OK;
}

// ---- Body ------------------------------------------------------------------------

KWAV_RESULT NetFile::nextChunk()
{
    // Once the closing chunk has been seen, further reads report the end without touching the
    // connection, where a read might block.
    if (mLastChunk)
        return KWAV_ERR_END_OF_FILE;
    char line[kChunkLineSize];
    unsigned int length = 0;
    bool complete = false;
    KWAV_RESULT result = readLine(line, sizeof(line), &length, &complete);
    if (result != KWAV_OK)
        return result;
    if (!complete)
        return KWAV_ERR_END_OF_FILE; // the connection ended inside the body
    uint32_t size = 0;
    if (!Net_ParseChunkSize(line, &size))
    {
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "NetFile::reallyRead", "bad chunk size line\n");
        return KWAV_ERR_BAD_DATA;
    }
    if (size == 0)
    {
        // A size of zero marks the end of a chunked body. The flag keeps that knowledge for later
        // calls.
        mLastChunk = true;
        return KWAV_ERR_END_OF_FILE;
    }
    mChunkBytesLeft = size;
    return KWAV_OK;
}

// Exactly size bytes of the body, joined across chunks.
KWAV_RESULT NetFile::readBody(void *buffer, unsigned int size, unsigned int *got)
{
    uint8_t *dest = static_cast<uint8_t *>(buffer);
    *got = 0;
    while (*got < size)
    {
        // Each pass takes what is still wanted, limited to the current chunk. For 10 bytes with 4
        // left in the chunk it reads 4, passes the chunk's line end, reads the next size line and
        // takes the other 6.
        unsigned int take = size - *got;
        if (mChunked)
        {
            if (mChunkBytesLeft == 0)
            {
                KWAV_RESULT result = nextChunk();
                if (result != KWAV_OK)
                    return result;
            }
            if (take > mChunkBytesLeft)
                take = mChunkBytesLeft;
        }
        unsigned int n = 0;
        KWAV_RESULT result = mStream->read(dest + *got, take, &n);
        // A stream that reports more than it was asked for is refused before the count is used,
        // since it would push the total past size and wrap mChunkBytesLeft below zero.
        if (n > take)
            return KWAV_ERR_BAD_DATA;
        *got += n;
        if (mChunked)
        {
            // Reduced even when the read failed, so the chunk count stays in step with the bytes
            // taken.
            mChunkBytesLeft -= n;
            // The line end is taken as soon as the chunk is used up, so that nextChunk finds a
            // size line first. Any text before it means broken chunking, and a missing line end
            // means that the connection was lost.
            if (result == KWAV_OK && mChunkBytesLeft == 0)
            {
                // The line end that closes the chunk.
                char line[kChunkLineSize];
                unsigned int length = 0;
                bool complete = false;
                result = readLine(line, sizeof(line), &length, &complete);
                if (result == KWAV_OK && (!complete || length != 0))
                    result = complete ? KWAV_ERR_BAD_DATA : KWAV_ERR_END_OF_FILE;
            }
        }
        // The bytes received so far are already in the count, so the caller can use a partial
        // result along with the error.
        if (result != KWAV_OK)
            return result;
    }
    return KWAV_OK;
}

KWAV_RESULT NetFile::addSpanTag(const char *name, const char *text, unsigned int length)
{
    char value[NET_METADATA_SIZE];
    // The text is a span inside the title block without a zero of its own, so it is copied to be
    // terminated. A span that is too long is cut to leave that byte.
    if (length >= sizeof(value))
        length = sizeof(value) - 1;
    std::memcpy(value, text, length);
    value[length] = 0;
    return mTags.addTag(KWAV_TAGTYPE_SHOUTCAST, name, value, length + 1, KWAV_TAGDATATYPE_STRING, true);
}

// The title block that follows every interval of audio. It is always taken
// out of the stream, so that it never reaches the decoder as audio; only
// SHOUTcast-style streams have their titles read.
KWAV_RESULT NetFile::metadataBlock()
{
    uint8_t count = 0;
    unsigned int got = 0;
    // The block is read through readBody, because a chunk border may fall inside it. Its bytes do
    // not move mPosition, which counts only audio.
    KWAV_RESULT result = readBody(&count, 1, &got);
    if (result != KWAV_OK)
        return result;
    if (got != 1)
        return KWAV_ERR_NET_SOCKET_ERROR;
    // The first byte gives the length in units of 16: a value of 3 means 48 bytes follow, and 255
    // gives the largest block, 4080 bytes.
    unsigned int size = (unsigned int)count * 16;
    if (size == 0)
        return KWAV_OK; // no change of title
    // Clearing the whole buffer removes what a longer block left behind the new text.
    std::memset(mMetadataBuffer, 0, NET_METADATA_SIZE);
    result = readBody(mMetadataBuffer, size, &got);
    if (result != KWAV_OK)
        return result;
    // The test stands after the read on purpose: the block's bytes are out of the stream by now,
    // and only their contents are ignored.
    if (mStreamFormat != NET_FORMAT_MP3)
        return KWAV_OK;
    NetStreamTitle title;
    Net_ParseStreamTitle(mMetadataBuffer, size, &title);
    if (title.hasTitle)
    {
        // The artist is stored whenever the block has a title field, the title only when the
        // parser found one. A failed tag stops the later ones and becomes the result of the read.
        result = addSpanTag("ARTIST", title.artist, title.artistLength);
        if (result == KWAV_OK && title.title)
            result = addSpanTag("TITLE", title.title, title.titleLength);
    }
    if (result == KWAV_OK && title.hasUrl)
        result = addSpanTag("StreamUrl", title.url, title.urlLength);
    return result;
}

KWAV_RESULT NetFile::reallyRead(void *buffer, unsigned int size, unsigned int *bytesread)
{
    if (bytesread)
        *bytesread = 0;
    if (!buffer)
        return KWAV_ERR_BAD_ARGUMENT;
    if (!mStream)
        return KWAV_ERR_NET_SOCKET_ERROR;
    // With a known length the end is reported here, before the connection is asked for more and
    // might block.
    if (mContentLength != kNoLength && mPosition >= mContentLength)
        return KWAV_ERR_END_OF_FILE;
    if (size == 0)
        return KWAV_OK;
    // With a length of 10000 and position 9000, a request for 4096 becomes 1000. The test above
    // makes sure that the subtraction cannot go below zero.
    if (mContentLength != kNoLength && size > mContentLength - mPosition)
        size = mContentLength - mPosition;
    // A larger request is answered in part with KWAV_OK, so callers must go by *bytesread and ask
    // again for the rest.
    if (size > kMaxReadSize)
        size = kMaxReadSize;

    if (mMetadataInterval)
    {
        // A title block that is due comes before any audio. The countdown restarts only after the
        // whole block was read.
        if (mBytesToMetadata == 0)
        {
            KWAV_RESULT result = metadataBlock();
            if (result != KWAV_OK)
                return result;
            mBytesToMetadata = mMetadataInterval;
        }
        // A read stops at the next block so that no title bytes land in the buffer. With an
        // interval of 6000 the reads give 4096 and then 1904 bytes, and the block follows.
        if (size > mBytesToMetadata)
            size = mBytesToMetadata;
    }

    unsigned int got = 0;
    KWAV_RESULT result = readBody(buffer, size, &got);
    // Position and countdown advance by what arrived, even on an error; otherwise the next title
    // block would be looked for in the wrong place.
    mPosition += got;
    if (mMetadataInterval)
        mBytesToMetadata -= got;
    if (bytesread)
        *bytesread = got;
    return result;
}

KWAV_RESULT NetFile::reallySeek(unsigned int position)
{
    // What has been read is gone, so going back fails, while a seek to the current position
    // succeeds without reading.
    if (position < mPosition)
        return KWAV_ERR_SEEK_FAILED;
    if (position == mPosition)
        return KWAV_OK;
    void *scratch = KWAV_Memory_Alloc(kSkipSize);
    if (!scratch)
        return KWAV_ERR_OUT_OF_MEMORY;
    KWAV_RESULT result = KWAV_OK;
    while (mPosition < position)
    {
        unsigned int want = position - mPosition;
        if (want > kSkipSize)
            want = kSkipSize;
        unsigned int got = 0;
        // Reading through reallyRead keeps chunks, title blocks and mPosition right while
        // skipping; the position advances there. It may return less than was wanted, and the loop
        // then goes on.
        KWAV_RESULT r = reallyRead(scratch, want, &got);
        // An error that arrives with the last wanted bytes does not matter, since the target has
        // been reached. A read that gives nothing ends the loop, which would otherwise never
        // finish.
        if ((r != KWAV_OK && mPosition < position) || got == 0)
        {
            result = KWAV_ERR_SEEK_FAILED;
            break;
        }
    }
    KWAV_Memory_Free(scratch);
    return result;
}

KWAV_RESULT NetFile::reallyClose()
{
    // The stream goes first, then the title buffer, which readHeaders allocates again when the
    // next response has an interval. Closing twice is harmless, as both pointers are null by then.
    closeStream();
    KWAV_Memory_Free(mMetadataBuffer);
    mMetadataBuffer = nullptr;
    return KWAV_OK;
}

KWAV_RESULT NetFile::reallyCancel()
{
    // The connection is ended, not closed: a read blocked on it returns,
    // and its descriptor cannot be reused under that read. Close frees it.
    std::lock_guard<std::mutex> hold(mStreamLock);
    // The lock is held during the abort, so closeStream cannot take and release the stream at the
    // same moment. Without a stream there is nothing to cancel, and that counts as success.
    if (mStream)
        mStream->abort();
    return KWAV_OK;
}

} // namespace KWAV
