#pragma once
// The socket error numbers the suite classifies network failures by (10060
// timed out, 10061 refused, 11001 host not found, 11004 valid name without an
// address, ...), made from what the resolver, the system and libcurl report.

#include <QtCore/QString>

namespace zb::http {

inline constexpr int WsaeConnAborted = 10053;
inline constexpr int WsaeConnReset = 10054;
inline constexpr int WsaeTimedOut = 10060;
inline constexpr int WsaeConnRefused = 10061;
inline constexpr int WsaHostNotFound = 11001;
inline constexpr int WsaTryAgain = 11002;
inline constexpr int WsaNoRecovery = 11003;
inline constexpr int WsaNoData = 11004;

// errno of a failed socket call.
int socketErrorFromErrno(int error);
// getaddrinfo()/getnameinfo() result.
int socketErrorFromResolver(int gaiError, int savedErrno);
// A failed transfer: libcurl's code and the system error it saw (0 when none).
int socketErrorFromCurl(int curlCode, long osErrno);
// The standard English text of a socket error number.
QString SocketErrorText(int error);

} // namespace zb::http
