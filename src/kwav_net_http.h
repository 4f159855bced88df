/* The HTTP text of the network file: addresses, header lines, numbers that
 * servers send, and the in-band title blocks of radio streams. Pure
 * functions over strings, so that every one of them is exercised without a
 * connection.
 *
 * Everything that comes from a server is bounded here: numbers that do not
 * fit their field, or carry other characters, are refused (19) rather than
 * read as something else. */
#ifndef KWAV_NET_HTTP_H
#define KWAV_NET_HTTP_H

#include <stdint.h>
#include "kwav_errors.h"
#include "kwav_net.h"

namespace KWAV
{

/* Buffer sizes of the parts of an address. */
constexpr unsigned int NET_HOST_SIZE = 1024;
constexpr unsigned int NET_PATH_SIZE = 1024;
constexpr unsigned int NET_CREDENTIALS_SIZE = 4096;
constexpr unsigned int NET_URL_MAX = 1023;
constexpr uint16_t     NET_DEFAULT_PORT = 80;

/* Splits "scheme://[userinfo@]host[:port][path]"; the scheme is "http" or
 * "mms" (any case, "://" or ":\\"). The user information is stored Base64
 * encoded into credentials (may be null; empty when none). An empty host is
 * allowed here (a redirect to a path alone). hasport tells whether the
 * address named a port (80 otherwise); path becomes "/" when none is given.
 * Trailing blanks, tabs and line feeds of the address are ignored.
 * 37: another scheme, a control character or blank inside the address, a
 * bad port, a part too long for its buffer. 80: an "https" address, which
 * this client cannot serve securely and refuses rather than sending in the
 * clear. */
KWAV_RESULT Net_ParseUrl(const char *url, char *host, unsigned int hostsize, char *credentials,
                         unsigned int credsize, uint16_t *port, bool *hasport, char *path,
                         unsigned int pathsize, bool *mms);

/* The target of a redirect, from the current host, port and path and the
 * server's Location value: an absolute "http" address replaces all three
 * (port 80 unless it names one), "//host..." the host and port, "/path" the
 * path only, and any other text is taken relative to the directory of the
 * current path. host and path are updated in place (sizes as above).
 * 80 for an "https" location, 26 for another scheme or an empty one, 37 for
 * parts too long or bad characters. */
KWAV_RESULT Net_ResolveLocation(const char *location, char *host, uint16_t *port, char *path);

/* An absolute "http://host[:port]path" for a request through a proxy; never
 * carries credentials. false when it does not fit size. */
bool Net_FormatAbsoluteUrl(char *out, unsigned int size, const char *host, uint16_t port,
                           const char *path);

/* A header line "Name: value": true when the name (before the first ':') is
 * name, without regard to case; value then points at the text after the
 * colon with leading blanks, tabs and line feeds skipped. */
bool Net_MatchHeader(const char *line, const char *name, const char **value);

/* A whole decimal number of at most 32 bits (digits only, trailing blanks
 * allowed); false for anything else. */
bool Net_ParseDecimal(const char *text, uint32_t *value);
/* The size line of a chunk: hexadecimal digits (at most 32 bits, leading
 * zeros allowed), optionally followed by blanks and ";extensions". */
bool Net_ParseChunkSize(const char *text, uint32_t *value);

/* The stream title block "StreamTitle='artist - title';StreamUrl='...';".
 * Each part is a span into the block (null and 0 when absent); title is
 * set only when the title text holds " - ". */
struct NetStreamTitle
{
    const char  *artist;
    unsigned int artistLength;
    const char  *title;
    unsigned int titleLength;
    const char  *url;
    unsigned int urlLength;
    bool         hasTitle; /* a StreamTitle was present */
    bool         hasUrl;   /* a StreamUrl was present */
};
/* block need not be terminated: length bytes are looked at. */
void Net_ParseStreamTitle(const char *block, unsigned int length, NetStreamTitle *out);

/* The result for a final HTTP status (401/403 27, 404 23, 407 28, 408 30,
 * 500-505 29, any other 26). */
KWAV_RESULT Net_StatusResult(unsigned int status);

/* A copy of the proxy setting, taken under its lock so that another thread
 * may change the setting meanwhile. credentials is empty without any; the
 * holder wipes it after use. */
struct NetProxyCopy
{
    char     host[NET_HOST_SIZE];
    char     credentials[NET_CREDENTIALS_SIZE];
    uint16_t port;
};
/* False (and an empty copy) without a proxy. */
bool Net_CopyProxySetting(NetProxyCopy *copy);

/* The address with its user information left out, for logs and stored
 * names ("http://user:pw@host/x" gives "http://host/x"); other text is
 * copied as it is. Always terminated (cut to size - 1); size 0 writes
 * nothing. */
void Net_RedactUrl(const char *url, char *out, unsigned int size);

/* Wipes a buffer that held a secret (the compiler may not skip it). */
void Net_Wipe(void *buffer, unsigned int size);

} // namespace KWAV

#endif
