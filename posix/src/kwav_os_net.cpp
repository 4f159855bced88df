/* The socket layer over BSD sockets. */
#include "kwav_os_net.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "kwav_debug.h"
#include "kwav_memory.h"
#include "kwav_net.h"
#include "kwav_os.h"

// Opens outgoing and listening TCP connections over IPv4 and moves bytes and text lines through
// them, turning errno values into KWAV_RESULT codes. A connect turns the host into an address,
// runs a bounded non-blocking connect, then hands back a blocking socket with send and receive
// time-outs. Host names that need a real lookup go to a detached helper thread through the current
// resolver, one at a time under a lock that exists only between Init and Shutdown. Dotted
// addresses, the loopback names and listening work without that lock. Sockets belong to the caller
// once returned; on failure they are closed here and the caller sees KWAV_OS_INVALID_SOCKET.
#define KWAV_SOURCE "kwav_os_net"

namespace
{

// ---- Layer state ------------------------------------------------------------

std::mutex               gStateMutex; // orders Init and Shutdown
bool                     gStarted = false;
KWAV_OS_CRITICALSECTION *gNetCrit = nullptr; // one host-name lookup at a time

// Longest host name handed to a lookup (the network file's host buffer).
const unsigned int kMaxHost = 1023;
// Rounds of the lookup wait: 10 ms each.
const unsigned int kPollMs = 10;

unsigned int netTimeout()
{
    // This value stands whenever the getter leaves ms unwritten, since its result is not checked.
    unsigned int ms = 5000;
    KWAV_Net_GetTimeout(&ms);
    return ms;
}

// ---- Resolver ---------------------------------------------------------------

KWAV_RESULT systemResolver(const char *host, uint32_t *address, void *)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    // Only IPv4 is asked for because the address is passed on as a single 32-bit value in network
    // byte order.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list)
        return KWAV_ERR_NET_NAME_LOOKUP;
    KWAV_RESULT result = KWAV_ERR_NET_NAME_LOOKUP;
    for (addrinfo *a = list; a; a = a->ai_next)
    {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in))
        {
            *address = reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr.s_addr;
            result = KWAV_OK;
            break;
        }
    }
    freeaddrinfo(list);
    return result;
}

struct Resolver
{
    KWAV_OS_NET_RESOLVER function;
    void                *userdata;
};
std::mutex gResolverMutex;
Resolver   gResolver = {systemResolver, nullptr};

// Returns a copy taken under the lock, so the function and its userdata always come from the same
// KWAV_OS_Net_SetResolver call. The lock is not held while the resolver runs.
Resolver currentResolver()
{
    std::lock_guard<std::mutex> hold(gResolverMutex);
    return gResolver;
}

// One lookup, shared by the connect that waits and the helper thread that
// resolves. Whoever lets go last frees it, so a helper that answers after the
// connect gave up writes only into memory that is still its own.
struct Lookup
{
    // Starts at 2, one for the waiting connect and one for the helper thread.
    std::atomic<int>         refs;
    // Guards result and address: they may be read only after this has been seen true.
    std::atomic<bool>        done;
    KWAV_RESULT              result;
    uint32_t                 address;
    Resolver                 resolver;
    // A private copy, because the caller's string may be gone while the helper is still resolving.
    char                     host[kMaxHost + 1];
};

void releaseLookup(Lookup *lookup)
{
    // fetch_sub returns the count before the decrement, so 1 means this was the last holder. The
    // acquire-release order makes the other side's writes finish before the memory is freed.
    if (lookup->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        // The object was built with placement new in KWAV memory, so it is destroyed by hand and
        // then given back to the same allocator; delete would not match.
        lookup->~Lookup();
        KWAV_Memory_Free(lookup);
    }
}

void *lookupThread(void *arg)
{
    Lookup *lookup = static_cast<Lookup *>(arg);
    uint32_t address = 0;
    KWAV_RESULT result = lookup->resolver.function(lookup->host, &address, lookup->resolver.userdata);
    lookup->address = address;
    lookup->result = result;
    // Must come after both stores above: the release pairs with the acquire load in waitForLookup,
    // so whoever sees done also sees the address and the result.
    lookup->done.store(true, std::memory_order_release);
    releaseLookup(lookup);
    return nullptr;
}

// Waits for the helper in 10 ms rounds until it answers or the time-out has
// passed. The rounds are counted too, so a clock that stands still cannot
// keep the wait going.
bool waitForLookup(Lookup *lookup, unsigned int timeout)
{
    unsigned int start = 0, now = 0;
    KWAV_OS_Time_GetMs(&start);
    // With a time-out of 5000 ms this allows 501 rounds. The extra one leaves the clock to decide
    // in the normal case and gives a time-out below 10 ms at least one sleep.
    unsigned int maxRounds = timeout / kPollMs + 1;
    for (unsigned int round = 0; !lookup->done.load(std::memory_order_acquire); round++)
    {
        KWAV_OS_Time_GetMs(&now);
        // The unsigned difference stays right when the millisecond counter wraps: start 0xFFFFFFF6
        // and now 4 give 14.
        if (now - start >= timeout || round >= maxRounds)
            return false;
        KWAV_OS_Time_Sleep(kPollMs);
    }
    return true;
}

// Runs one resolver call on a helper thread and gives up after the time-out, leaving the helper to
// finish alone. *address is written only if the helper answered in time.
KWAV_RESULT lookupHost(const char *host, uint32_t *address)
{
    // Looking one character past the limit tells a name that just fits from one that is too long:
    // 1023 characters pass, while 1024 or more count as 1024 and are refused.
    unsigned int length = (unsigned int)strnlen(host, kMaxHost + 1);
    if (length == 0 || length > kMaxHost)
        return KWAV_ERR_NET_NAME_LOOKUP;

    void *memory = KWAV_Memory_Calloc(sizeof(Lookup));
    if (!memory)
        return KWAV_ERR_OUT_OF_MEMORY;
    Lookup *lookup = new (memory) Lookup();
    // Both references are taken before the thread exists, since the helper may finish and release
    // its own before pthread_create returns.
    lookup->refs.store(2);
    lookup->done.store(false);
    lookup->result = KWAV_ERR_NET_NAME_LOOKUP;
    lookup->resolver = currentResolver();
    std::memcpy(lookup->host, host, length);
    lookup->host[length] = 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the helper, so it must be detached for its resources to be reclaimed when it
    // ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int failed = pthread_create(&thread, &attr, lookupThread, lookup);
    pthread_attr_destroy(&attr);
    if (failed)
    {
        // No helper was started to drop the second reference, so the count is set to 1 and the
        // release below frees the block.
        lookup->refs.store(1);
        releaseLookup(lookup);
        return KWAV_ERR_NET_NAME_LOOKUP;
    }

    KWAV_RESULT result = KWAV_ERR_NET_NAME_LOOKUP;
    if (waitForLookup(lookup, netTimeout()))
    {
        // Every resolver error becomes the one lookup error, whatever code a custom resolver
        // returns.
        result = lookup->result == KWAV_OK ? KWAV_OK : KWAV_ERR_NET_NAME_LOOKUP;
        *address = lookup->address;
    }
    else
    {
        KWAV_LOG(KWAV_LOG_NET | KWAV_LOG_ERROR, "KWAV_OS_Net_Connect", "name lookup timed out\n");
    }
    releaseLookup(lookup);
    return result;
}

// The loopback names answer without any lookup, as name services are told
// to treat them, so a machine with none still reaches itself.
bool isLocalhost(const char *host)
{
    return strcasecmp(host, "localhost") == 0 || strcasecmp(host, "localhost.") == 0;
}

// Tries the cheapest answer first: a numeric address, then the loopback names, then a real lookup.
// The address comes back in network byte order on each path.
KWAV_RESULT resolve(const char *host, uint32_t *address)
{
    in_addr dotted;
    if (inet_aton(host, &dotted))
    {
        *address = dotted.s_addr;
        return KWAV_OK;
    }
    if (isLocalhost(host))
    {
        *address = htonl(INADDR_LOOPBACK);
        return KWAV_OK;
    }
    if (!gNetCrit)
        return KWAV_ERR_NOT_INITIALISED;
    // Held for the whole lookup, so a second caller first waits for the running one; its own
    // time-out starts only once it is inside.
    KWAV_RESULT result = KWAV_OS_CriticalSection_Enter(gNetCrit);
    if (result != KWAV_OK)
        return result;
    result = lookupHost(host, address);
    KWAV_OS_CriticalSection_Leave(gNetCrit);
    return result;
}

// ---- Sockets ----------------------------------------------------------------

KWAV_RESULT newSocket(KWAV_OS_SOCKET *sock)
{
    *sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return *sock == KWAV_OS_INVALID_SOCKET ? KWAV_ERR_OUT_OF_MEMORY : KWAV_OK;
}

// Changes only O_NONBLOCK and keeps the other status flags, which is why they are read first.
bool setNonBlocking(KWAV_OS_SOCKET sock, bool on)
{
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0)
        return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(sock, F_SETFL, flags) == 0;
}

void setIoTimeout(KWAV_OS_SOCKET sock, unsigned int ms)
{
    timeval tv;
    // 5250 ms becomes 5 s and 250000 µs. Zero gives an empty timeval, which these options take as
    // no time-out at all.
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

// Waits until the connect started on a non-blocking socket has finished, at
// most timeout ms (poll serves descriptors of any number), then asks the
// socket whether it succeeded: a refused connect also becomes writable.
bool finishConnect(KWAV_OS_SOCKET sock, unsigned int timeout)
{
    unsigned int start = 0, now = 0;
    KWAV_OS_Time_GetMs(&start);
    // The attempt limit bounds the retries after interrupting signals even if the clock does not
    // advance.
    for (int attempt = 0; attempt < 1000; attempt++)
    {
        KWAV_OS_Time_GetMs(&now);
        unsigned int spent = now - start;
        // Checked before the subtraction below, which would otherwise wrap to a huge wait.
        // Equality passes, so a time-out of 0 still gets one immediate poll.
        if (spent > timeout)
            return false;
        pollfd p = {sock, POLLOUT, 0};
        // poll takes an int and treats negative values as endless, so longer waits are capped at
        // 0x7FFFFFFF.
        int n = poll(&p, 1, (int)(timeout - spent > 0x7FFFFFFFu ? 0x7FFFFFFF : timeout - spent));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        int error = 0;
        socklen_t len = sizeof(error);
        if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            return false;
        return error == 0;
    }
    return false;
}

// Must be called straight after the failing socket call, before anything else can change errno. An
// expired send or receive time-out also arrives as EAGAIN and so becomes KWAV_ERR_NET_BLOCKED.
KWAV_RESULT wouldBlockOr(KWAV_RESULT other)
{
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? KWAV_ERR_NET_BLOCKED : other;
}

KWAV_RESULT socketRead(void *source, void *buffer, unsigned int length, unsigned int *read)
{
    return KWAV_OS_Net_Read(*static_cast<KWAV_OS_SOCKET *>(source), buffer, length, read);
}

} // namespace

// ---- Start and stop ---------------------------------------------------------

KWAV_RESULT KWAV_OS_Net_Init()
{
    std::lock_guard<std::mutex> hold(gStateMutex);
    // Starts are not counted: however many Init calls came before, a single Shutdown ends the
    // layer.
    if (gStarted)
        return KWAV_OK;
    KWAV_RESULT result = KWAV_OS_CriticalSection_Create(&gNetCrit, 0);
    if (result != KWAV_OK)
    {
        gNetCrit = nullptr;
        return result;
    }
    gStarted = true;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Net_Shutdown()
{
    std::lock_guard<std::mutex> hold(gStateMutex);
    if (!gStarted)
        return KWAV_OK;
    KWAV_OS_CriticalSection_Free(gNetCrit, 0);
    gNetCrit = nullptr;
    gStarted = false;
    return KWAV_OK;
}

unsigned int KWAV_OS_Net_GetMemoryUsed()
{
    std::lock_guard<std::mutex> hold(gStateMutex);
    // The lock is one recursive mutex.
    return gStarted ? (unsigned int)sizeof(pthread_mutex_t) : 0;
}

// A null resolver restores the system one. Lookups already running keep the pair they copied, so
// the old userdata must stay valid until they have finished, even those whose connect timed out.
void KWAV_OS_Net_SetResolver(KWAV_OS_NET_RESOLVER resolver, void *userdata)
{
    std::lock_guard<std::mutex> hold(gResolverMutex);
    gResolver.function = resolver ? resolver : systemResolver;
    gResolver.userdata = resolver ? userdata : nullptr;
}

// ---- Connect ----------------------------------------------------------------

KWAV_RESULT KWAV_OS_Net_Connect(const char *host, uint16_t port, KWAV_OS_SOCKET *sock)
{
    if (!sock)
        return KWAV_ERR_BAD_ARGUMENT;
    *sock = KWAV_OS_INVALID_SOCKET;
    if (!host)
        return KWAV_ERR_BAD_ARGUMENT;
    // The lookup and the connect each get a full time-out, so at 5000 ms one call can take about
    // 10 s, plus any wait for another thread's lookup.
    unsigned int timeout = netTimeout();

    KWAV_OS_SOCKET s;
    if (newSocket(&s) != KWAV_OK)
        return KWAV_ERR_OUT_OF_MEMORY;

    uint32_t address = 0;
    KWAV_RESULT result = resolve(host, &address);
    if (result != KWAV_OK)
    {
        close(s);
        // Only these two codes pass through; other failures, such as not getting the lock, are
        // reported as a failed lookup.
        return (result == KWAV_ERR_OUT_OF_MEMORY || result == KWAV_ERR_NOT_INITIALISED) ? result
                                                                                  : KWAV_ERR_NET_NAME_LOOKUP;
    }

    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;

    // Non-blocking mode lets the wait be bounded by finishConnect. It is switched off again
    // afterwards, so that reads and writes block up to the socket time-outs.
    bool connected = setNonBlocking(s, true);
    if (connected && connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0)
        connected = errno == EINPROGRESS && finishConnect(s, timeout);
    if (!connected || !setNonBlocking(s, false))
    {
        close(s);
        return KWAV_ERR_NET_NO_CONNECTION;
    }
    setIoTimeout(s, timeout);
    *sock = s;
    return KWAV_OK;
}

// ---- Listen and accept ------------------------------------------------------

KWAV_RESULT KWAV_OS_Net_ListenOn(const char *address, uint16_t port, KWAV_OS_SOCKET *sock)
{
    if (!sock)
        return KWAV_ERR_BAD_ARGUMENT;
    *sock = KWAV_OS_INVALID_SOCKET;
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    // A null address keeps INADDR_ANY, which listens on all interfaces. Parsing comes before the
    // socket is made, so a bad address leaves nothing to close.
    if (address && !inet_aton(address, &sa.sin_addr))
        return KWAV_ERR_BAD_ARGUMENT;

    KWAV_OS_SOCKET s;
    if (newSocket(&s) != KWAV_OK)
        return KWAV_ERR_OUT_OF_MEMORY;
    int yes = 1;
    // Lets the port be bound again while old connections on it still linger in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    // The listener stays non-blocking, so an accept with nobody waiting returns
    // KWAV_ERR_NET_BLOCKED at once.
    if (!setNonBlocking(s, true) || bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
        listen(s, 3) != 0)
    {
        close(s);
        return KWAV_ERR_NET_SOCKET_ERROR;
    }
    *sock = s;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Net_Listen(uint16_t port, KWAV_OS_SOCKET *sock)
{
    return KWAV_OS_Net_ListenOn(nullptr, port, sock);
}

// Gives the port in host byte order; useful after listening on port 0, where the system picks a
// free one.
KWAV_RESULT KWAV_OS_Net_GetLocalPort(KWAV_OS_SOCKET sock, uint16_t *port)
{
    if (!port)
        return KWAV_ERR_BAD_ARGUMENT;
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    if (sock == KWAV_OS_INVALID_SOCKET || getsockname(sock, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return KWAV_ERR_NET_SOCKET_ERROR;
    *port = ntohs(sa.sin_port);
    return KWAV_OK;
}

// peer may be null; otherwise it receives the IPv4 address in network byte order, and only on
// success.
KWAV_RESULT KWAV_OS_Net_AcceptFrom(KWAV_OS_SOCKET listensock, KWAV_OS_SOCKET *sock, uint32_t *peer)
{
    if (!sock)
        return KWAV_ERR_BAD_ARGUMENT;
    *sock = KWAV_OS_INVALID_SOCKET;
    if (listensock == KWAV_OS_INVALID_SOCKET)
        return KWAV_ERR_NET_SOCKET_ERROR;
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    socklen_t len = sizeof(sa);
    int s;
    do
        s = accept4(listensock, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_CLOEXEC);
    while (s < 0 && errno == EINTR);
    if (s < 0)
        return wouldBlockOr(KWAV_ERR_NET_SOCKET_ERROR);
    if (peer)
        *peer = sa.sin_addr.s_addr;
    *sock = s;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Net_Accept(KWAV_OS_SOCKET listensock, KWAV_OS_SOCKET *sock)
{
    return KWAV_OS_Net_AcceptFrom(listensock, sock, nullptr);
}

// ---- Close, abort -----------------------------------------------------------

KWAV_RESULT KWAV_OS_Net_Close(KWAV_OS_SOCKET sock)
{
    if (sock != KWAV_OS_INVALID_SOCKET)
        close(sock);
    return KWAV_OK;
}

// Ends both directions but keeps the descriptor open, so KWAV_OS_Net_Close is still needed. A
// thread blocked in a read on this socket wakes up and sees the end of the stream.
KWAV_RESULT KWAV_OS_Net_Abort(KWAV_OS_SOCKET sock)
{
    if (sock != KWAV_OS_INVALID_SOCKET)
        shutdown(sock, SHUT_RDWR);
    return KWAV_OK;
}

// ---- Write, read ------------------------------------------------------------

KWAV_RESULT KWAV_OS_Net_Write(KWAV_OS_SOCKET sock, const void *data, unsigned int length,
                              unsigned int *written)
{
    if (written)
        *written = 0;
    if (sock == KWAV_OS_INVALID_SOCKET)
        return KWAV_ERR_NET_SOCKET_ERROR;
    if (!data && length)
        return KWAV_ERR_BAD_ARGUMENT;
    const char *p = static_cast<const char *>(data);
    unsigned int done = 0;
    // send may take only part of the data, so this repeats until all is out. If 600 of 1000 bytes
    // go and the next send times out, written is 600 and the result is KWAV_ERR_NET_BLOCKED; the
    // caller can go on from there.
    while (done < length)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would by default end the process.
        ssize_t n = send(sock, p + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            if (written)
                *written = done;
            // A return of 0 sets no errno, so only negative returns are examined for blocking.
            return n < 0 ? wouldBlockOr(KWAV_ERR_NET_SOCKET_ERROR) : KWAV_ERR_NET_SOCKET_ERROR;
        }
        done += (unsigned int)n;
    }
    if (written)
        *written = done;
    return KWAV_OK;
}

KWAV_RESULT KWAV_OS_Net_Read(KWAV_OS_SOCKET sock, void *buffer, unsigned int length, unsigned int *read)
{
    if (read)
        *read = 0;
    if (sock == KWAV_OS_INVALID_SOCKET)
        return KWAV_ERR_NET_SOCKET_ERROR;
    if (!buffer || length == 0)
        return KWAV_ERR_BAD_ARGUMENT;
    char *p = static_cast<char *>(buffer);
    unsigned int done = 0;
    KWAV_RESULT result = KWAV_OK;
    // Keeps receiving until the buffer is full, not just until some data came. If 100 bytes are
    // wanted and the peer closes after 40, read is 40 and the result is KWAV_ERR_END_OF_FILE, so
    // callers must look at the count even on an error.
    while (done < length)
    {
        ssize_t n = recv(sock, p + done, length - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
        {
            result = KWAV_ERR_END_OF_FILE;
            break;
        }
        if (n < 0)
        {
            result = wouldBlockOr(KWAV_ERR_NET_SOCKET_ERROR);
            break;
        }
        done += (unsigned int)n;
    }
    if (read)
        *read = done;
    return result;
}

// ---- Lines ------------------------------------------------------------------

KWAV_RESULT KWAV_OS_Net_ReadLineFrom(KWAV_OS_NET_READFUNC read, void *source, char *buffer,
                                     unsigned int size, KWAV_OS_NET_LINE *line)
{
    KWAV_OS_NET_LINE info = {0, false, KWAV_OK};
    // A size of 0 must be refused here, because size - 1 below would wrap to the largest unsigned
    // value.
    if (!buffer || size == 0 || !read)
        return KWAV_ERR_BAD_ARGUMENT;
    buffer[0] = 0;
    KWAV_RESULT result = KWAV_OK;
    // At most size - 1 characters are taken, so the rest of a longer line is
    // not lost: it stays in the connection.
    while (info.length < size - 1)
    {
        char c = 0;
        unsigned int got = 0;
        KWAV_RESULT r = read(source, &c, 1, &got);
        // Blocking is the one read failure also returned as the result. Characters taken so far
        // are in the buffer and gone from the source, so the caller has to keep them before trying
        // again.
        if (r == KWAV_ERR_NET_BLOCKED)
        {
            info.ended = r;
            result = r;
            break;
        }
        // Any other failure ends the line but still returns KWAV_OK with the text so far; only
        // info.ended tells. A read that succeeds without a byte counts as the end, so the loop
        // cannot spin.
        if (r != KWAV_OK || got != 1)
        {
            info.ended = r != KWAV_OK ? r : KWAV_ERR_END_OF_FILE;
            break;
        }
        if (c == '\n')
        {
            info.complete = true;
            break;
        }
        // Carriage returns are dropped wherever they stand and take no room in the buffer.
        if (c != '\r')
            buffer[info.length++] = c;
    }
    buffer[info.length] = 0;
    if (line)
        *line = info;
    return result;
}

KWAV_RESULT KWAV_OS_Net_ReadLine(KWAV_OS_SOCKET sock, char *buffer, unsigned int size)
{
    if (sock == KWAV_OS_INVALID_SOCKET)
        return KWAV_ERR_NET_SOCKET_ERROR;
    // The line details are not passed on, so an empty line and a closed connection both give
    // KWAV_OK and an empty string; callers that must tell them apart use KWAV_OS_Net_ReadLineFrom.
    return KWAV_OS_Net_ReadLineFrom(socketRead, &sock, buffer, size, nullptr);
}
