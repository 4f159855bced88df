/* Net settings of the low-level library and the two HTTP text helpers that
 * come with them.
 *
 * The settings are process-wide and taken without a lock: set them before
 * network files are opened. */
#ifndef KWAV_NET_H
#define KWAV_NET_H
/* The library's interface: exported although the libraries are built
 * with hidden visibility. */
#pragma GCC visibility push(default)

#include "kwav_errors.h"

#ifdef __cplusplus
extern "C" {
#endif

/* "user:password@host:port", "host:port" or "host" (port 80 when none);
 * an empty string or null leaves no proxy. Credentials are kept only in
 * their Base64 form. 43 out of memory; 37 a setting with control
 * characters or blanks, or parts that are too long. */
KWAV_RESULT KWAV_Net_SetProxy(const char *proxy);
/* The setting without its password ("user@host:port"), cut to size - 1
 * characters; an empty string without a proxy. Null or size 0: nothing. */
KWAV_RESULT KWAV_Net_GetProxy(char *buffer, int size);
/* Milliseconds that a name lookup, a connect and a wait for the next bytes
 * of a connection may take (5000 at start). */
KWAV_RESULT KWAV_Net_SetTimeout(unsigned int ms);
KWAV_RESULT KWAV_Net_GetTimeout(unsigned int *ms);

/* Splits an HTTP status line in place: version 0 "HTTP/1.0", 1 "HTTP/1.1",
 * 2 "ICY", then the decimal status. The first word is terminated in the
 * line. 37 for another protocol, a missing or malformed status. */
KWAV_RESULT KWAV_Net_ParseHTTPStatus(char *line, int length, int *version, int *status);
/* Base64 (RFC 4648, with '=' padding) of the string, terminated. 37 for null
 * arguments or when the output and its terminator need more than size. */
KWAV_RESULT KWAV_Net_EncodeBase64(const char *text, char *out, int size);

#ifdef __cplusplus
}
#endif

#pragma GCC visibility pop
#endif
