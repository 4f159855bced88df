/* The socket layer: TCP streams over BSD sockets for the network file (and
 * whoever else needs a plain connection).
 *
 * Connect bounds both the host-name lookup (52) and the connection itself
 * (50) by the net time-out (KWAV_Net_SetTimeout, 5000 ms at start). A
 * connected socket blocks in reads and writes; a read waits at most the
 * time-out for the next bytes (a peer that goes silent gives 53), and
 * KWAV_OS_Net_Abort from another thread makes a blocked read return.
 *
 * Sends never raise SIGPIPE. Only IPv4 is served. "localhost" is the
 * loopback address without any lookup, so it works with no name service.
 *
 *     KWAV_OS_SOCKET s;
 *     if (KWAV_OS_Net_Connect("example.org", 80, &s) == KWAV_OK) {
 *         KWAV_OS_Net_Write(s, request, length, &written);
 *         KWAV_OS_Net_ReadLine(s, line, sizeof(line));
 *         KWAV_OS_Net_Close(s);
 *     } */
#ifndef KWAV_OS_NET_H
#define KWAV_OS_NET_H
/* Part of the runtime in libkwavlo that the live-update library uses too:
 * exported although the libraries are built with hidden visibility. */
#pragma GCC visibility push(default)

#include <stdint.h>
#include "kwav_errors.h"

/* A socket descriptor; KWAV_OS_INVALID_SOCKET (all bits set) means none. */
typedef int KWAV_OS_SOCKET;
#define KWAV_OS_INVALID_SOCKET (-1)

/* Starts the layer once (later calls answer 0 at once). Shutdown stops it
 * whatever the number of inits, and answers 0 when it was not started; call
 * it only when no connect is in progress. */
KWAV_RESULT  KWAV_OS_Net_Init();
KWAV_RESULT  KWAV_OS_Net_Shutdown();
/* Bytes the layer holds from the memory pool while started (its lock). */
unsigned int KWAV_OS_Net_GetMemoryUsed();

/* host: a dotted IPv4 address or a name. The out socket is invalid after a
 * failure: 43 no socket, 52 the lookup failed or took longer than the
 * time-out, 50 the peer refused or did not answer within the time-out,
 * 37 bad arguments. */
KWAV_RESULT KWAV_OS_Net_Connect(const char *host, uint16_t port, KWAV_OS_SOCKET *sock);

/* A non-blocking listening socket (backlog 3) on every local address, or on
 * the given dotted address (ListenOn with "127.0.0.1" serves only this
 * machine; null means every address). Port 0 picks a free port: read it
 * back with GetLocalPort. 43 no socket, 51 any other failure. */
KWAV_RESULT KWAV_OS_Net_Listen(uint16_t port, KWAV_OS_SOCKET *sock);
KWAV_RESULT KWAV_OS_Net_ListenOn(const char *address, uint16_t port, KWAV_OS_SOCKET *sock);
KWAV_RESULT KWAV_OS_Net_GetLocalPort(KWAV_OS_SOCKET sock, uint16_t *port);
/* One waiting connection: 53 when none waits, 51 on errors. AcceptFrom also
 * gives the peer's IPv4 address in network byte order (may be null). */
KWAV_RESULT KWAV_OS_Net_Accept(KWAV_OS_SOCKET listensock, KWAV_OS_SOCKET *sock);
KWAV_RESULT KWAV_OS_Net_AcceptFrom(KWAV_OS_SOCKET listensock, KWAV_OS_SOCKET *sock, uint32_t *peer);

/* Closes the socket; an invalid one is ignored. Answers 0. */
KWAV_RESULT KWAV_OS_Net_Close(KWAV_OS_SOCKET sock);
/* Any thread: ends both directions of the connection so that a read or a
 * write blocked on it returns at once. The descriptor stays allocated (its
 * number cannot be reused under the blocked call) until Close. */
KWAV_RESULT KWAV_OS_Net_Abort(KWAV_OS_SOCKET sock);

/* Sends the whole length. 51 invalid socket or error, 53 would block;
 * written (may be null) holds what went out. */
KWAV_RESULT KWAV_OS_Net_Write(KWAV_OS_SOCKET sock, const void *data, unsigned int length,
                              unsigned int *written);
/* Receives exactly length bytes. 22 when the peer closed first (read holds
 * what came), 53 would block or no bytes within the time-out, 51 invalid
 * socket or error, 37 null buffer or length 0. */
KWAV_RESULT KWAV_OS_Net_Read(KWAV_OS_SOCKET sock, void *buffer, unsigned int length,
                             unsigned int *read);

/* One text line, read one byte at a time: a line feed ends it, carriage
 * returns are dropped, at most size - 1 characters are stored (the rest of a
 * longer line stays for the next call) and the line is always terminated.
 * 0 also when the connection ended; 53 at once when a read would block;
 * 51 invalid socket; 37 null buffer or size 0. */
KWAV_RESULT KWAV_OS_Net_ReadLine(KWAV_OS_SOCKET sock, char *buffer, unsigned int size);

/* The line reader over any exact-length byte reader with the result codes of
 * KWAV_OS_Net_Read, so that other byte sources read lines the same way. */
typedef KWAV_RESULT (*KWAV_OS_NET_READFUNC)(void *source, void *buffer, unsigned int length,
                                            unsigned int *read);
typedef struct KWAV_OS_NET_LINE
{
    unsigned int length;   /* characters stored */
    bool         complete; /* a line feed ended the line */
    KWAV_RESULT  ended;    /* 0, or the read result that ended the line early */
} KWAV_OS_NET_LINE;
KWAV_RESULT KWAV_OS_Net_ReadLineFrom(KWAV_OS_NET_READFUNC read, void *source, char *buffer,
                                     unsigned int size, KWAV_OS_NET_LINE *line);

/* Name lookup: called on a helper thread with the host name; stores the
 * IPv4 address in network byte order and answers 0, or any failure (52).
 * Connect waits for it at most the time-out; a lookup that answers later is
 * dropped safely. Null restores the system's resolver. */
typedef KWAV_RESULT (*KWAV_OS_NET_RESOLVER)(const char *host, uint32_t *address, void *userdata);
void KWAV_OS_Net_SetResolver(KWAV_OS_NET_RESOLVER resolver, void *userdata);

#pragma GCC visibility pop
#endif
