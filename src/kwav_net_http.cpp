/* HTTP text helpers and the net settings. */
#include "kwav_net_http.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <strings.h>

#include "kwav_debug.h"
#include "kwav_memory.h"
#include "kwav_string.h"

#define KWAV_SOURCE "kwav_net_http"

namespace
{

// The position of a character is the 6-bit value it stands for, so the order must not change.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of n bytes; false when the text and its terminator need more than size.
bool encodeBase64(const unsigned char *in, size_t n, char *out, size_t size)
{
    // Each started group of three bytes gives four characters, plus the terminator: 4 bytes need
    // (4 + 2) / 3 * 4 + 1 = 9. The check comes before the first write, so a refused call leaves
    // out untouched.
    size_t needed = (n + 2) / 3 * 4 + 1;
    if (needed > size)
        return false;
    char *o = out;
    for (size_t i = 0; i < n; i += 3)
    {
        // Three bytes form one 24-bit number that is cut into four 6-bit indexes. Missing bytes
        // count as zero and their characters become '='. The single byte "a" (0x61) gives the
        // indexes 24 and 16, hence "YQ==".
        unsigned int v = (unsigned int)in[i] << 16;
        if (i + 1 < n)
            v |= (unsigned int)in[i + 1] << 8;
        if (i + 2 < n)
            v |= in[i + 2];
        *o++ = kBase64[(v >> 18) & 63];
        *o++ = kBase64[(v >> 12) & 63];
        *o++ = i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        *o++ = i + 2 < n ? kBase64[v & 63] : '=';
    }
    *o = 0;
    return true;
}

// Net_ParseUrl and Net_ResolveLocation cut these off the end before they call hasUnsafe, so a line
// ending left on an address is tolerated while a blank inside it is refused.
bool isTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Control characters and blanks would let an address split the request line
// or add headers of its own.
bool isUnsafe(char c) { return (unsigned char)c <= 0x20 || c == 0x7F; }

// Bytes from 0x80 up pass, thanks to the cast in isUnsafe: as signed characters they would be
// negative and count as control characters.
bool hasUnsafe(const char *text, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (isUnsafe(text[i]))
            return true;
    return false;
}

bool startsNoCase(const char *text, const char *prefix)
{
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Copies a span into a buffer; false when span and terminator do not fit.
bool copySpan(char *out, unsigned int size, const char *text, size_t length)
{
    // Equal lengths are refused too, as the terminator needs a byte: a buffer of 8 takes at most 7
    // characters.
    if (length >= size)
        return false;
    std::memcpy(out, text, length);
    out[length] = 0;
    return true;
}

// Length of a scheme at the start of text ("http", "ftp" ...): letters, then
// letters, digits, '+', '-', '.', then ':'. 0 when text has none.
size_t schemeLength(const char *text)
{
    size_t i = 0;
    if (!((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
        return 0;
    while (text[i] && text[i] != ':' && text[i] != '/')
    {
        char c = text[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '+' || c == '-' || c == '.';
        if (!ok)
            return 0;
        i++;
    }
    return text[i] == ':' ? i : 0;
}

// The span of a quoted value after key in the block: up to the quote that
// closes it ("';"), else up to the first ';' or the end, less a closing quote.
bool findQuoted(const char *block, size_t length, const char *key, const char **value, unsigned int *valueLength)
{
    size_t keyLength = std::strlen(key);
    // Written as a sum because length - keyLength would wrap around for a block shorter than the
    // key.
    for (size_t i = 0; i + keyLength <= length; i++)
    {
        if (std::memcmp(block + i, key, keyLength) != 0)
            continue;
        size_t start = i + keyLength, end = start;
        size_t semicolon = length;
        bool closed = false;
        for (end = start; end < length; end++)
        {
            // A quote alone does not end the value, so titles may hold apostrophes:
            // "StreamTitle='It's';" yields "It's".
            if (block[end] == '\'' && end + 1 < length && block[end + 1] == ';')
            {
                closed = true;
                break;
            }
            if (block[end] == ';' && semicolon == length)
                semicolon = end;
        }
        if (!closed)
        {
            // Without a closing "';" the first ';' bounds the value, and "StreamTitle='Song'" at
            // the end of the block still yields "Song" without its quote. The value points into
            // the block and is not terminated.
            end = semicolon;
            if (end > start && block[end - 1] == '\'')
                end--;
        }
        *value = block + start;
        *valueLength = (unsigned int)(end - start);
        return true;
    }
    return false;
}

// ---- Net settings -----------------------------------------------------------

struct ProxySetting
{
    char    *display;     // the setting without its password
    char    *host;
    char    *credentials; // Base64 of "user:password", or null
    uint16_t port;
};
// The setting is read by opens on other threads: it is swapped and copied
// under the lock, never freed while an open reads it.
std::mutex gProxyLock;
// A null host means that no proxy is set; Net_CopyProxySetting tests just that. The strings belong
// to this setting and are freed through clearProxy once another has replaced it.
ProxySetting gProxy = {nullptr, nullptr, nullptr, 0};
// A single value that needs no lock: being atomic, it can be set while other threads read it.
std::atomic<unsigned int> gTimeout{5000};

void freeSecret(char *&secret)
{
    if (secret)
    {
        // Base64 is readable by anyone, so the text is overwritten before its memory goes back to
        // the pool.
        KWAV::Net_Wipe(secret, KWAV_String_Length(secret));
        KWAV_Memory_Free(secret);
        secret = nullptr;
    }
}

// Works on a half-built setting too. The pointers are nulled because KWAV_Net_SetProxy installs
// the cleared setting after a failure; otherwise gProxy would hold freed memory.
void clearProxy(ProxySetting &proxy)
{
    KWAV_Memory_Free(proxy.display);
    KWAV_Memory_Free(proxy.host);
    freeSecret(proxy.credentials);
    proxy.display = nullptr;
    proxy.host = nullptr;
    proxy.port = 0;
}

// Puts `fresh` in place of the setting and frees the one it replaces.
void installProxy(ProxySetting fresh)
{
    {
        std::lock_guard<std::mutex> hold(gProxyLock);
        // After the swap, fresh holds the old setting. Readers copy under the same lock and keep
        // no pointers, so the old strings can be freed once the lock is released. The strings
        // passed in now belong to gProxy, and the caller must not free them.
        std::swap(fresh, gProxy);
    }
    clearProxy(fresh);
}

char *duplicateSpan(const char *text, size_t length)
{
    char *copy = static_cast<char *>(KWAV_Memory_Alloc(length + 1));
    if (copy)
    {
        std::memcpy(copy, text, length);
        copy[length] = 0;
    }
    return copy;
}

// "host[:port]" into the setting; 37 for a bad port or an empty host.
KWAV_RESULT parseProxyHost(ProxySetting &proxy, const char *text, size_t length)
{
    // The first colon splits the text: "proxy:8080" gives a host of 5 characters and port 8080,
    // while "proxy:" keeps the default port.
    const char *colon = static_cast<const char *>(std::memchr(text, ':', length));
    size_t hostLength = colon ? (size_t)(colon - text) : length;
    if (hostLength == 0 || hostLength >= KWAV::NET_HOST_SIZE)
        return KWAV_ERR_BAD_ARGUMENT;
    // The port is checked before the host is allocated, so a refused port leaves nothing to free.
    uint32_t port = KWAV::NET_DEFAULT_PORT;
    if (colon && colon + 1 < text + length)
    {
        char digits[8];
        // More than 7 characters after the colon are refused by the copy. The range check must
        // come before the cast to 16 bits, which would turn 65616 into 80.
        if (!copySpan(digits, sizeof(digits), colon + 1, text + length - colon - 1) ||
            !KWAV::Net_ParseDecimal(digits, &port) || port == 0 || port > 65535)
            return KWAV_ERR_BAD_ARGUMENT;
    }
    proxy.host = duplicateSpan(text, hostLength);
    if (!proxy.host)
        return KWAV_ERR_OUT_OF_MEMORY;
    proxy.port = (uint16_t)port;
    return KWAV_OK;
}

} // namespace

extern "C" {

// A buffer that is too small gives the same result as a bad argument, and nothing is written to
// it.
KWAV_RESULT KWAV_Net_EncodeBase64(const char *text, char *out, int size)
{
    if (!text || !out || size <= 0)
        return KWAV_ERR_BAD_ARGUMENT;
    return encodeBase64(reinterpret_cast<const unsigned char *>(text), std::strlen(text), out, (size_t)size)
               ? KWAV_OK
               : KWAV_ERR_BAD_ARGUMENT;
}

// Splits a status line such as "HTTP/1.1 200 OK" or "ICY 200 OK". The line is changed: its first
// blank becomes a terminator and stays one even when the line is then refused. The version is 0
// for HTTP/1.0, 1 for HTTP/1.1 and 2 for ICY; version and status are written only on success.
KWAV_RESULT KWAV_Net_ParseHTTPStatus(char *line, int length, int *version, int *status)
{
    if (!line || !version || !status || length <= 0)
        return KWAV_ERR_BAD_ARGUMENT;
    // The line need not be terminated within length; the search goes no further than the first
    // zero byte or length.
    size_t n = strnlen(line, (size_t)length);
    char *blank = static_cast<char *>(std::memchr(line, ' ', n));
    if (!blank)
        return KWAV_ERR_BAD_ARGUMENT;
    *blank = 0;
    int v;
    if (std::strcmp(line, "HTTP/1.0") == 0)
        v = 0;
    else if (std::strcmp(line, "HTTP/1.1") == 0)
        v = 1;
    else if (std::strcmp(line, "ICY") == 0)
        v = 2;
    else
        return KWAV_ERR_BAD_ARGUMENT;
    // The code is three digits, ended by a blank or by the end of the line:
    // servers that send no reason phrase are common.
    const char *code = blank + 1;
    const char *end = line + n;
    // Makes sure that the three digits lie within the line before they are read. For "ICY 200", n
    // is 7 and code starts at 4, which leaves exactly 3.
    if (end - code < 3)
        return KWAV_ERR_BAD_ARGUMENT;
    int value = 0;
    for (int i = 0; i < 3; i++)
    {
        if (code[i] < '0' || code[i] > '9')
            return KWAV_ERR_BAD_ARGUMENT;
        value = value * 10 + (code[i] - '0');
    }
    // Refuses a fourth digit, as in "HTTP/1.1 2000". A carriage return right after the code is
    // refused as well, so the line must come without its ending.
    if (code + 3 < end && code[3] != ' ')
        return KWAV_ERR_BAD_ARGUMENT;
    *version = v;
    *status = value;
    return KWAV_OK;
}

// Takes "[user:password@]host[:port]" and builds the whole setting aside before installing it, so
// another thread sees either the old setting or the new one, never a mixture.
KWAV_RESULT KWAV_Net_SetProxy(const char *proxy)
{
    // A setting refused leaves no proxy, as an empty one does.
    ProxySetting fresh = {nullptr, nullptr, nullptr, 0};
    if (!proxy || !*proxy)
    {
        installProxy(fresh);
        return KWAV_OK;
    }
    size_t length = std::strlen(proxy);
    if (length > KWAV::NET_URL_MAX || hasUnsafe(proxy, length))
    {
        installProxy(fresh);
        return KWAV_ERR_BAD_ARGUMENT;
    }

    // The last '@' is the separator, so that a password may hold one: "user:p@ss@host:80" has the
    // host part "host:80".
    const char *at = std::strrchr(proxy, '@');
    const char *hostPart = at ? at + 1 : proxy;
    KWAV_RESULT result = parseProxyHost(fresh, hostPart, proxy + length - hostPart);
    if (result == KWAV_OK && at)
    {
        // The whole text before the '@' is encoded, password included. This stack copy is wiped on
        // success and failure alike, since only the pool copy in fresh.credentials is meant to
        // last.
        char encoded[KWAV::NET_CREDENTIALS_SIZE];
        if (!encodeBase64(reinterpret_cast<const unsigned char *>(proxy), (size_t)(at - proxy), encoded,
                          sizeof(encoded)))
            result = KWAV_ERR_BAD_ARGUMENT;
        else if (!(fresh.credentials = KWAV_String_Duplicate(encoded)))
            result = KWAV_ERR_OUT_OF_MEMORY;
        KWAV::Net_Wipe(encoded, sizeof(encoded));
    }
    if (result == KWAV_OK)
    {
        // Only the user name of the credentials is kept in the text form.
        const char *colon = at ? static_cast<const char *>(std::memchr(proxy, ':', at - proxy)) : nullptr;
        // The user name ends at the first colon, or at the '@' when there is no password.
        // "user:p@ss@host:80" gives 4, and the display text becomes "user@host:80".
        size_t userLength = at ? (size_t)((colon ? colon : at) - proxy) : 0;
        size_t hostLength = proxy + length - hostPart;
        // The two added bytes are for the '@' and the terminator; without credentials the first of
        // them stays unused.
        fresh.display = static_cast<char *>(KWAV_Memory_Alloc(userLength + 1 + hostLength + 1));
        if (!fresh.display)
            result = KWAV_ERR_OUT_OF_MEMORY;
        else
        {
            char *d = fresh.display;
            if (at)
            {
                std::memcpy(d, proxy, userLength);
                d += userLength;
                *d++ = '@';
            }
            std::memcpy(d, hostPart, hostLength);
            d[hostLength] = 0;
        }
    }
    // Frees whatever parts were made before the failure. The emptied setting is then installed,
    // which also removes the earlier proxy.
    if (result != KWAV_OK)
        clearProxy(fresh);
    installProxy(fresh);
    return result;
}

// Gives the text without the password, cut to size - 1 characters, or an empty string when no
// proxy is set. A missing buffer is not an error.
KWAV_RESULT KWAV_Net_GetProxy(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return KWAV_OK;
    // Held through the copy, because installProxy may free the text as soon as it can swap the
    // setting out.
    std::lock_guard<std::mutex> hold(gProxyLock);
    const char *text = gProxy.display ? gProxy.display : "";
    size_t n = strnlen(text, (size_t)size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return KWAV_OK;
}

KWAV_RESULT KWAV_Net_SetTimeout(unsigned int ms)
{
    gTimeout = ms;
    return KWAV_OK;
}

KWAV_RESULT KWAV_Net_GetTimeout(unsigned int *ms)
{
    if (!ms)
        return KWAV_ERR_BAD_ARGUMENT;
    *ms = gTimeout;
    return KWAV_OK;
}

} // extern "C"

namespace KWAV
{

void Net_Wipe(void *buffer, unsigned int size)
{
    if (buffer)
        explicit_bzero(buffer, size);
}

void Net_RedactUrl(const char *url, char *out, unsigned int size)
{
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (!url)
        return;
    const char *scheme = std::strstr(url, "://");
    if (!scheme)
        scheme = std::strstr(url, ":\\\\");
    // Both separators, with slashes or with backslashes, are three characters long.
    const char *authority = scheme ? scheme + 3 : nullptr;
    const char *at = nullptr;
    // Stops at the first '/', so an '@' in the path is kept, and takes the last '@' before it, so
    // a password that holds one is removed whole.
    if (authority)
        for (const char *p = authority; *p && *p != '/'; p++)
            if (*p == '@')
                at = p;
    size_t head = at ? (size_t)(authority - url) : 0;
    const char *tail = at ? at + 1 : url;
    // The head is limited to size - 1, so that size - 1 - n below cannot wrap around.
    size_t n = head < size - 1 ? head : size - 1;
    std::memcpy(out, url, n);
    size_t m = strnlen(tail, size - 1 - n);
    std::memcpy(out + n, tail, m);
    out[n + m] = 0;
}

// Gives the caller a copy of its own, so it can go on without the lock while the setting is
// replaced. The fields are cleared first: on false, or for a proxy without credentials, the
// strings are empty and not left over.
bool Net_CopyProxySetting(NetProxyCopy *copy)
{
    copy->host[0] = 0;
    copy->credentials[0] = 0;
    copy->port = 0;
    std::lock_guard<std::mutex> hold(gProxyLock);
    if (!gProxy.host)
        return false;
    // Both were bounded when the setting was made.
    copySpan(copy->host, sizeof(copy->host), gProxy.host, std::strlen(gProxy.host));
    if (gProxy.credentials)
        copySpan(copy->credentials, sizeof(copy->credentials), gProxy.credentials, std::strlen(gProxy.credentials));
    copy->port = gProxy.port;
    return true;
}

KWAV_RESULT Net_ParseUrl(const char *url, char *host, unsigned int hostsize, char *credentials,
                         unsigned int credsize, uint16_t *port, bool *hasport, char *path,
                         unsigned int pathsize, bool *mms)
{
    if (!url || !host || !hostsize || !port || !path || !pathsize)
        return KWAV_ERR_BAD_ARGUMENT;
    size_t end = std::strlen(url);
    while (end > 0 && isTrailingSpace(url[end - 1]))
        end--;
    if (hasUnsafe(url, end))
        return KWAV_ERR_BAD_ARGUMENT;

    bool isMms = false;
    size_t p;
    if (startsNoCase(url, "http://") || startsNoCase(url, "http:\\\\"))
        p = 7;
    else if (startsNoCase(url, "https://") || startsNoCase(url, "https:\\\\"))
        return KWAV_ERR_NOT_ALLOWED;
    else if (startsNoCase(url, "mms://") || startsNoCase(url, "mms:\\\\"))
        p = 6, isMms = true;
    else
        return KWAV_ERR_BAD_ARGUMENT;
    if (p > end)
        return KWAV_ERR_BAD_ARGUMENT;

    // The user information ends at the last '@' before the path, so that a
    // password may hold one.
    const char *slash = static_cast<const char *>(std::memchr(url + p, '/', end - p));
    size_t authorityEnd = slash ? (size_t)(slash - url) : end;
    // authorityEnd stands for "no '@' found", a position that the loop never stores.
    size_t at = authorityEnd;
    for (size_t i = p; i < authorityEnd; i++)
        if (url[i] == '@')
            at = i;
    // Cleared before the search, so an address without user information gives an empty string. A
    // caller that passes null has the user information skipped.
    if (credentials && credsize)
        credentials[0] = 0;
    if (at < authorityEnd)
    {
        if (credentials && credsize &&
            !encodeBase64(reinterpret_cast<const unsigned char *>(url + p), at - p, credentials, credsize))
            return KWAV_ERR_BAD_ARGUMENT;
        p = at + 1;
    }

    size_t hostEnd = p;
    while (hostEnd < authorityEnd && url[hostEnd] != ':')
        hostEnd++;
    // An empty host is accepted here; Net_ResolveLocation relies on that and then keeps the
    // current host.
    if (!copySpan(host, hostsize, url + p, hostEnd - p))
        return KWAV_ERR_BAD_ARGUMENT;

    uint32_t number = NET_DEFAULT_PORT;
    bool named = false;
    // A colon with nothing behind it, as in "host:/x", keeps the default port and does not count
    // as a named port.
    if (hostEnd < authorityEnd && hostEnd + 1 < authorityEnd)
    {
        char digits[8];
        if (!copySpan(digits, sizeof(digits), url + hostEnd + 1, authorityEnd - hostEnd - 1) ||
            !Net_ParseDecimal(digits, &number) || number == 0 || number > 65535)
            return KWAV_ERR_BAD_ARGUMENT;
        named = true;
    }

    // The path runs to the end of the address and so includes a query. Without a path, "/" is
    // used, as a request needs one.
    if (authorityEnd < end)
    {
        if (!copySpan(path, pathsize, url + authorityEnd, end - authorityEnd))
            return KWAV_ERR_BAD_ARGUMENT;
    }
    else if (!copySpan(path, pathsize, "/", 1))
        return KWAV_ERR_BAD_ARGUMENT;

    *port = (uint16_t)number;
    if (hasport)
        *hasport = named;
    if (mms)
        *mms = isMms;
    return KWAV_OK;
}

// Applies a redirect target to the current host, port and path. path is input as well as output,
// since a relative target builds on it. host and path must have room for NET_HOST_SIZE and
// NET_PATH_SIZE bytes, because the final copies are not bounded. All three stay unchanged unless
// the result is KWAV_OK.
KWAV_RESULT Net_ResolveLocation(const char *location, char *host, uint16_t *port, char *path)
{
    if (!location || !host || !port || !path)
        return KWAV_ERR_BAD_ARGUMENT;
    size_t end = std::strlen(location);
    while (end > 0 && isTrailingSpace(location[end - 1]))
        end--;
    if (end == 0)
        return KWAV_ERR_WEB_REQUEST_FAILED;
    if (hasUnsafe(location, end))
        return KWAV_ERR_BAD_ARGUMENT;

    char newHost[NET_HOST_SIZE];
    char newPath[NET_PATH_SIZE];
    uint16_t newPort = NET_DEFAULT_PORT;
    size_t scheme = schemeLength(location);
    // A target that starts with "//" names a host as well, so it must be told apart here from a
    // plain "/path", which keeps the current host.
    bool absolute = scheme > 0 || (end >= 2 && location[0] == '/' && location[1] == '/');
    if (absolute)
    {
        if (scheme == 5 && startsNoCase(location, "https"))
            return KWAV_ERR_NOT_ALLOWED;
        // Other schemes end here, including the mms that Net_ParseUrl would accept.
        if (scheme > 0 && !(scheme == 4 && startsNoCase(location, "http")))
            return KWAV_ERR_WEB_REQUEST_FAILED;
        // "//host/path" is an address without its scheme.
        char full[NET_URL_MAX + 8];
        int n = std::snprintf(full, sizeof(full), "%s%.*s", scheme ? "" : "http:", (int)end, location);
        // A target that does not fit is refused; a shortened one would lead to a different
        // address.
        if (n < 0 || (size_t)n >= sizeof(full))
            return KWAV_ERR_BAD_ARGUMENT;
        KWAV_RESULT result = Net_ParseUrl(full, newHost, sizeof(newHost), nullptr, 0, &newPort, nullptr,
                                          newPath, sizeof(newPath), nullptr);
        if (result != KWAV_OK)
            return result;
        if (newHost[0])
        {
            std::strcpy(host, newHost);
            *port = newPort;
        }
        std::strcpy(path, newPath);
        return KWAV_OK;
    }

    if (location[0] == '/')
    {
        if (!copySpan(newPath, sizeof(newPath), location, end))
            return KWAV_ERR_BAD_ARGUMENT;
    }
    else
    {
        // Relative to the directory of the current path (its query dropped).
        // A current path without any "/" stands for the root: "/" is put
        // in front, and counted.
        size_t base = std::strcspn(path, "?#");
        // Walks back to just after the last '/'. With path "/a/b.mp3?q=1" and location "c.mp3",
        // base goes from 8 to 3 and the result is "/a/c.mp3". Segments such as ".." are appended
        // as they stand.
        while (base > 0 && path[base - 1] != '/')
            base--;
        // Counts the "/" that is put in front when base is 0. Equality is refused because the
        // terminator needs the last byte.
        if ((base ? base : 1) + end >= sizeof(newPath))
            return KWAV_ERR_BAD_ARGUMENT;
        if (base == 0)
            newPath[base++] = '/';
        else
            std::memcpy(newPath, path, base);
        std::memcpy(newPath + base, location, end);
        newPath[base + end] = 0;
    }
    std::strcpy(path, newPath);
    return KWAV_OK;
}

// Host and path are joined as they are, so the path must bring its leading '/'. The default port
// is left out. On false the text did not fit, and out must not be used.
bool Net_FormatAbsoluteUrl(char *out, unsigned int size, const char *host, uint16_t port, const char *path)
{
    int n = port == NET_DEFAULT_PORT ? std::snprintf(out, size, "http://%s%s", host, path)
                                     : std::snprintf(out, size, "http://%s:%u%s", host, (unsigned int)port, path);
    return n >= 0 && (unsigned int)n < size;
}

bool Net_MatchHeader(const char *line, const char *name, const char **value)
{
    size_t n = std::strlen(name);
    // The colon test keeps a name from matching a longer one that starts with it. Reading line[n]
    // is within the string, since the first n characters have just matched.
    if (strncasecmp(line, name, n) != 0 || line[n] != ':')
        return false;
    if (value)
        *value = KWAV_String_SkipWhitespace(line + n + 1);
    return true;
}

// Accepts digits followed only by blanks or tabs; leading blanks, signs and an empty text give
// false. value is written only on success.
bool Net_ParseDecimal(const char *text, uint32_t *value)
{
    uint64_t v = 0;
    const char *p = text;
    while (*p >= '0' && *p <= '9')
    {
        v = v * 10 + (uint64_t)(*p - '0');
        // Checked after each digit, so v is at most 32 bits wide before the next multiplication
        // and the 64-bit sum cannot overflow, however long the text: 4294967295 passes, 4294967296
        // does not.
        if (v > 0xFFFFFFFFull)
            return false;
        p++;
    }
    if (p == text)
        return false;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p)
        return false;
    *value = (uint32_t)v;
    return true;
}

// Reads the hexadecimal size line of a chunk: "1A;name=x" gives 26. What follows a ';' is a chunk
// extension and is ignored. A carriage return is refused, so the line must come without its
// ending.
bool Net_ParseChunkSize(const char *text, uint32_t *value)
{
    const char *p = text;
    while (*p == ' ' || *p == '\t')
        p++;
    const char *digits = p;
    uint64_t v = 0;
    for (;; p++)
    {
        int d;
        if (*p >= '0' && *p <= '9')
            d = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            d = *p - 'A' + 10;
        else
            break;
        v = v * 16 + (uint64_t)d;
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // At least one digit is required, so an empty line is not taken for a size of 0, which in HTTP
    // marks the last chunk.
    if (p == digits)
        return false;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p && *p != ';')
        return false;
    *value = (uint32_t)v;
    return true;
}

// Fills out with pointers into block, not terminated, which are good only as long as the block is.
// Fields that are not found stay null and zero.
void Net_ParseStreamTitle(const char *block, unsigned int length, NetStreamTitle *out)
{
    std::memset(out, 0, sizeof(*out));
    if (!block)
        return;
    // Zero bytes that pad the block end the search.
    size_t n = strnlen(block, length);
    const char *value;
    unsigned int valueLength;
    if (findQuoted(block, n, "StreamTitle='", &value, &valueLength))
    {
        out->hasTitle = true;
        // Until a separator is found the whole value counts as the artist, and title stays null.
        out->artist = value;
        out->artistLength = valueLength;
        for (unsigned int i = 0; i + 3 <= valueLength; i++)
        {
            // The first " - " splits the value: "A - B - C" gives the artist "A" and the title "B
            // - C". For "A - B", i is 1, so the title starts at 4 and is 1 long.
            if (std::memcmp(value + i, " - ", 3) == 0)
            {
                out->artistLength = i;
                out->title = value + i + 3;
                out->titleLength = valueLength - i - 3;
                break;
            }
        }
    }
    if (findQuoted(block, n, "StreamUrl='", &value, &valueLength))
    {
        out->hasUrl = true;
        out->url = value;
        out->urlLength = valueLength;
    }
}

// Meant for a status that the caller has already decided to treat as a failure: there is no
// success case, and even 200 gives KWAV_ERR_WEB_REQUEST_FAILED.
KWAV_RESULT Net_StatusResult(unsigned int status)
{
    switch (status)
    {
    case 401:
    case 403: return KWAV_ERR_WEB_ACCESS_DENIED;
    case 404: return KWAV_ERR_NOT_FOUND;
    case 407: return KWAV_ERR_WEB_PROXY_AUTH_REQUIRED;
    case 408: return KWAV_ERR_WEB_REQUEST_TIMEOUT;
    // Only 500 to 505 count as server failures; 506 and above fall back to the general error.
    default: return status >= 500 && status <= 505 ? KWAV_ERR_WEB_SERVER_FAILURE : KWAV_ERR_WEB_REQUEST_FAILED;
    }
}

} // namespace KWAV
