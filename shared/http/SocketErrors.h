#pragma once
// The socket error numbers the client reports (10060 timed out, 10061
// refused, 11001 host not found, 11004 a name without an address, ...), as
// the platform's error table makes them from resolver, system and libcurl
// errors.

#include "platform/errors/ErrorTable.h"

namespace zb::http {

inline constexpr int WsaeConnAborted = zb::platform::WSAECONNABORTED;
inline constexpr int WsaeConnReset = zb::platform::WSAECONNRESET;
inline constexpr int WsaeTimedOut = zb::platform::WSAETIMEDOUT;
inline constexpr int WsaeConnRefused = zb::platform::WSAECONNREFUSED;
inline constexpr int WsaHostNotFound = zb::platform::WSAHOST_NOT_FOUND;
inline constexpr int WsaNoData = zb::platform::WSANO_DATA;

using zb::platform::socketErrorFromCurl;
using zb::platform::socketErrorFromErrno;
using zb::platform::socketErrorFromResolver;

} // namespace zb::http

// The standard English text of a socket error number.
inline QString SocketErrorText(int Error) { return zb::platform::socketErrorText(Error); }
