#pragma once
// The one table that turns what Linux and libcurl report into the Windows
// numbers the suite classifies network failures by (sessions, reports and
// messages keep them): socket errors 10004..11004, with their usual English
// texts; and the usual texts of common HRESULTs.

#include <QtCore/QString>

#include <cstdint>

namespace zb::platform {

inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

// errno of a failed socket call: 0 for 0; an errno without a socket meaning
// counts as an aborted connection (10053).
int socketErrorFromErrno(int error);
// A getaddrinfo()/getnameinfo() result (savedErrno: errno right after the
// call, for EAI_SYSTEM): unknown name 11001, a name without addresses 11004,
// a temporary failure 11002, others 11003.
int socketErrorFromResolver(int gaiError, int savedErrno = 0);
// A finished libcurl transfer: its CURLcode and the system error it saw
// (CURLINFO_OS_ERRNO, 0 when none). 0 for CURLE_OK.
int socketErrorFromCurl(int curlCode, long osErrno = 0);
// "Connection timed out" for 10060 ...; "Unknown Error" for other numbers.
QString socketErrorText(int error);

// "Class not registered" for 0x80040154 ...; "Error 0x8004ABCD" for a code
// without a text of its own.
QString hresultText(std::int32_t hr);

} // namespace zb::platform
