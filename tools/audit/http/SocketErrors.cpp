/*
 * Translates failures reported by system calls, the resolver and libcurl into one set of
 * Winsock-style numbers, and those numbers into English text. The resolver and libcurl mappings
 * hand over to the errno mapping where a system error is at hand and says more than their own
 * code. Zero means success throughout, and a failure without an entry of its own still gets a
 * nonzero number.
 */
#include "tools/audit/http/SocketErrors.h"

#include <curl/curl.h>

#include <cerrno>
#include <netdb.h>

namespace zb::http {

int socketErrorFromErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EMSGSIZE: return 10040;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return WsaeConnAborted;
    case ECONNRESET: return WsaeConnReset;
    // Writing to a connection whose other end is gone counts as a reset, so callers see one number
    // for both.
    case EPIPE: return WsaeConnReset;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return WsaeTimedOut;
    case ECONNREFUSED: return WsaeConnRefused;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // An errno with no counterpart in the table, such as ENOENT, is reported as an aborted
    // connection and so cannot pass for success.
    default: return WsaeConnAborted;
    }
}

// savedErrno matters only for EAI_SYSTEM. It has to be taken right after the failed lookup,
// because later calls may overwrite errno.
int socketErrorFromResolver(int gaiError, int savedErrno)
{
    switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return WsaHostNotFound;
#ifdef EAI_NODATA
    // Not every netdb.h defines this code or the next, hence the guards. Both mean that the name
    // is known but has no address of the wanted kind.
    case EAI_NODATA: return WsaNoData;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WsaNoData;
#endif
    case EAI_AGAIN: return WsaTryAgain;
    case EAI_FAIL: return WsaNoRecovery;
    // The resolver's own code says only "see errno"; when that is 0 there is nothing to translate
    // and the lookup counts as a permanent failure.
    case EAI_SYSTEM: return savedErrno ? socketErrorFromErrno(savedErrno) : WsaNoRecovery;
    default: return WsaNoRecovery;
    }
}

int socketErrorFromCurl(int curlCode, long osErrno)
{
    switch (curlCode) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    // libcurl does not tell a temporary lookup failure from an unknown name, so WsaTryAgain is not
    // produced on this path.
    case CURLE_COULDNT_RESOLVE_PROXY: return WsaHostNotFound;
    // The timeout is libcurl's own verdict, so osErrno is ignored even when it is set.
    case CURLE_OPERATION_TIMEDOUT: return WsaeTimedOut;
    case CURLE_COULDNT_CONNECT:
        // The system error is more exact: ENETUNREACH gives 10051 here, and only a failed
        // connection without an errno is assumed to be refused.
        return osErrno ? socketErrorFromErrno(static_cast<int>(osErrno)) : WsaeConnRefused;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return osErrno ? socketErrorFromErrno(static_cast<int>(osErrno)) : WsaeConnReset;
    // the peer closed the connection before the answer was whole
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return WsaeConnReset;
    default: return osErrno ? socketErrorFromErrno(static_cast<int>(osErrno)) : WsaeConnAborted;
    }
}

// Covers each number the three mappings can return. A number newly added to one of them needs a
// case here too, or it reads "Unknown Error".
QString SocketErrorText(int error)
{
    switch (error) {
    case 0: return QStringLiteral("No Error");
    case 10004: return QStringLiteral("Interrupted system call");
    case 10009: return QStringLiteral("Bad file number");
    case 10013: return QStringLiteral("Permission denied");
    case 10014: return QStringLiteral("Bad address");
    case 10022: return QStringLiteral("Invalid argument");
    case 10024: return QStringLiteral("Too many open files");
    case 10035: return QStringLiteral("Operation would block");
    case 10036: return QStringLiteral("Operation now in progress");
    case 10037: return QStringLiteral("Operation already in progress");
    case 10038: return QStringLiteral("Socket operation on non-socket");
    case 10040: return QStringLiteral("Message too long");
    case 10048: return QStringLiteral("Address already in use");
    case 10049: return QStringLiteral("Address not available");
    case 10050: return QStringLiteral("Network is down");
    case 10051: return QStringLiteral("Network is unreachable");
    case 10052: return QStringLiteral("Net connection reset");
    case 10053: return QStringLiteral("Software caused connection abort");
    case 10054: return QStringLiteral("Connection reset by peer");
    case 10055: return QStringLiteral("No buffer space available");
    case 10056: return QStringLiteral("Socket is already connected");
    case 10057: return QStringLiteral("Socket is not connected");
    case 10058: return QStringLiteral("Can't send after socket shutdown");
    case 10060: return QStringLiteral("Connection timed out");
    case 10061: return QStringLiteral("Connection refused");
    case 10064: return QStringLiteral("Host is down");
    case 10065: return QStringLiteral("No route to host");
    case 11001: return QStringLiteral("Host not found");
    case 11002: return QStringLiteral("Non-authoritative host not found");
    case 11003: return QStringLiteral("Non-recoverable error");
    case 11004: return QStringLiteral("Valid name, no data record of requested type");
    default: return QStringLiteral("Unknown Error");
    }
}

} // namespace zb::http
