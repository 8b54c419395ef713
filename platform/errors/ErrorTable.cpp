/*
 * Translates errno values, getaddrinfo results and libcurl codes into Winsock numbers, and turns
 * those numbers and HRESULTs into English text. The resolver and curl translations pass a system
 * error they carry on to the errno translation, so its choices show through in both. The functions
 * are plain lookups that share no changing state and need no order of calls. Zero means success
 * throughout, and each lookup ends in a fallback, so an unknown code still gets an answer.
 */
#include "platform/errors/ErrorTable.h"

#include <curl/curl.h>

#include <cerrno>
#include <netdb.h>

namespace zb::platform {

// A nonzero errno never comes back as 0, because the default is a Winsock number too;
// socketErrorFromCurl relies on this when it reads 0 as "no system error". Several errno values
// share a result, so the errno cannot be recovered from it.
int socketErrorFromErrno(int error)
{
    switch (error) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    // The limit of the process (EMFILE) and that of the whole system (ENFILE) give the same
    // number.
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    // On Linux EAGAIN has the same value as EWOULDBLOCK and so lands here; a case of its own would
    // be a duplicate label and fail to compile.
    case EWOULDBLOCK: return WSAEWOULDBLOCK;
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    // Linux reports a write to a connection the peer has closed as EPIPE, so it counts as a reset
    // like ECONNRESET.
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    default: return WSAECONNABORTED;
    }
}

// savedErrno is looked at only for EAI_SYSTEM; with any other result it has no effect.
int socketErrorFromResolver(int gaiError, int savedErrno)
{
    switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    // This code and EAI_ADDRFAMILY are extensions that not every C library setup defines, hence
    // the #ifdef around each case.
    case EAI_NODATA: return WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return WSANO_DATA;
#endif
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_MEMORY: return WSAENOBUFS;
    // The resolver points to errno here: with savedErrno ETIMEDOUT the answer is 10060, while with
    // 0 there is nothing to translate and it is 11003.
    case EAI_SYSTEM: return savedErrno ? socketErrorFromErrno(savedErrno) : WSANO_RECOVERY;
    default: return WSANO_RECOVERY;
    }
}

// The curl code decides first. The system error refines only the connect, send and receive
// failures and the codes without a case; elsewhere the curl code is already specific enough to fix
// the answer.
int socketErrorFromCurl(int curlCode, long osErrno)
{
    // Stays 0 only when curl saw no system error. An errno without a case still counts: EIO
    // becomes 10053, which then wins over the fallback of the curl code.
    const int fromOs = osErrno ? socketErrorFromErrno(int(osErrno)) : 0;
    switch (curlCode) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return WSAHOST_NOT_FOUND;
    case CURLE_OPERATION_TIMEDOUT: return WSAETIMEDOUT;
    // With EHOSTUNREACH from the system the answer is 10065; without a system error it is 10061.
    case CURLE_COULDNT_CONNECT: return fromOs ? fromOs : WSAECONNREFUSED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return fromOs ? fromOs : WSAECONNRESET;
    // The peer closed the connection before the answer was whole.
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return WSAECONNRESET;
    case CURLE_URL_MALFORMAT: return WSAEINVAL;
    case CURLE_UNSUPPORTED_PROTOCOL: return WSAEPROTONOSUPPORT;
    case CURLE_OUT_OF_MEMORY: return WSAENOBUFS;
    case CURLE_ABORTED_BY_CALLBACK: return WSAECONNABORTED;
    default: return fromOs ? fromOs : WSAECONNABORTED;
    }
}

// Has a text for each WSA constant of the header, so a constant added there needs a case here or
// it reads as "Unknown Error".
QString socketErrorText(int error)
{
    switch (error) {
    case 0: return QStringLiteral("No Error");
    case WSAEINTR: return QStringLiteral("Interrupted system call");
    case WSAEBADF: return QStringLiteral("Bad file number");
    case WSAEACCES: return QStringLiteral("Permission denied");
    case WSAEFAULT: return QStringLiteral("Bad address");
    case WSAEINVAL: return QStringLiteral("Invalid argument");
    case WSAEMFILE: return QStringLiteral("Too many open files");
    case WSAEWOULDBLOCK: return QStringLiteral("Operation would block");
    case WSAEINPROGRESS: return QStringLiteral("Operation now in progress");
    case WSAEALREADY: return QStringLiteral("Operation already in progress");
    case WSAENOTSOCK: return QStringLiteral("Socket operation on non-socket");
    case WSAEDESTADDRREQ: return QStringLiteral("Destination address required");
    case WSAEMSGSIZE: return QStringLiteral("Message too long");
    case WSAEPROTOTYPE: return QStringLiteral("Protocol wrong type for socket");
    case WSAENOPROTOOPT: return QStringLiteral("Protocol not available");
    case WSAEPROTONOSUPPORT: return QStringLiteral("Protocol not supported");
    case WSAESOCKTNOSUPPORT: return QStringLiteral("Socket type not supported");
    case WSAEOPNOTSUPP: return QStringLiteral("Operation not supported on socket");
    case WSAEAFNOSUPPORT: return QStringLiteral("Address family not supported by protocol family");
    case WSAEADDRINUSE: return QStringLiteral("Address already in use");
    case WSAEADDRNOTAVAIL: return QStringLiteral("Address not available");
    case WSAENETDOWN: return QStringLiteral("Network is down");
    case WSAENETUNREACH: return QStringLiteral("Network is unreachable");
    case WSAENETRESET: return QStringLiteral("Net connection reset");
    case WSAECONNABORTED: return QStringLiteral("Software caused connection abort");
    case WSAECONNRESET: return QStringLiteral("Connection reset by peer");
    case WSAENOBUFS: return QStringLiteral("No buffer space available");
    case WSAEISCONN: return QStringLiteral("Socket is already connected");
    case WSAENOTCONN: return QStringLiteral("Socket is not connected");
    case WSAESHUTDOWN: return QStringLiteral("Can't send after socket shutdown");
    case WSAETIMEDOUT: return QStringLiteral("Connection timed out");
    case WSAECONNREFUSED: return QStringLiteral("Connection refused");
    case WSAENAMETOOLONG: return QStringLiteral("File name too long");
    case WSAEHOSTDOWN: return QStringLiteral("Host is down");
    case WSAEHOSTUNREACH: return QStringLiteral("No route to host");
    // None of the translations above returns this number; the text serves callers that got it
    // elsewhere.
    case WSASYSNOTREADY: return QStringLiteral("Network subsystem is unavailable");
    case WSAHOST_NOT_FOUND: return QStringLiteral("Host not found");
    case WSATRY_AGAIN: return QStringLiteral("Non-authoritative host not found");
    case WSANO_RECOVERY: return QStringLiteral("Non-recoverable error");
    case WSANO_DATA: return QStringLiteral("Valid name, no data record of requested type");
    default: return QStringLiteral("Unknown Error");
    }
}

// Searches the table from the top and falls back to the code in hexadecimal, so the result is
// never empty.
QString hresultText(std::int32_t hr)
{
    static const struct
    {
        // Unsigned, because codes with the top bit set do not fit a signed 32-bit value. The
        // argument is cast the same way before comparing: -2147221164 becomes 0x80040154 and finds
        // "Class not registered".
        std::uint32_t code;
        const char *text;
    } texts[] = {
        {0x00000000u, "The operation completed successfully"},
        {0x80004001u, "Not implemented"},
        {0x80004002u, "No such interface supported"},
        {0x80004003u, "Invalid pointer"},
        {0x80004004u, "Operation aborted"},
        {0x80004005u, "Unspecified error"},
        {0x8000FFFFu, "Catastrophic failure"},
        {0x80070005u, "Access is denied"},
        {0x80070006u, "The handle is invalid"},
        {0x8007000Eu, "Not enough memory to complete this operation"},
        {0x80070057u, "The parameter is incorrect"},
        {0x80040110u, "Class does not support aggregation"},
        {0x80040111u, "Class factory cannot supply the requested class"},
        {0x80040150u, "Could not read key from registry"},
        {0x80040151u, "Could not write key to registry"},
        {0x80040154u, "Class not registered"},
        {0x800401E3u, "Operation unavailable"},
        {0x800401F0u, "CoInitialize has not been called"},
        {0x800401F3u, "Invalid class string"},
        {0x800401F9u, "Error in the module's entry points"},
        {0x80040200u, "No connection for this cookie"},
        {0x80040201u, "Advise limit reached"},
        {0x80040202u, "The sink does not support the event interface"},
        {0x80020003u, "Member not found"},
        {0x80020005u, "Type mismatch"},
        {0x80020006u, "Unknown name"},
        {0x80020009u, "Exception occurred"},
        {0x80080005u, "Server execution failed"},
    };
    for (const auto &t : texts)
        if (t.code == std::uint32_t(hr))
            return QString::fromLatin1(t.text);
    // Only the digits are put in upper case and padded to eight, so the "0x" stays as it is: 1
    // gives "Error 0x00000001". The unsigned cast keeps a negative code from printing with a minus
    // sign.
    return QStringLiteral("Error 0x")
           + QString::number(std::uint32_t(hr), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

} // namespace zb::platform
