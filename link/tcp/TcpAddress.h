// The address of a serial device server as the operator writes it:
// tcp://HOST:PORT, HOST a host name, a dotted IPv4 address or a bracketed
// IPv6 address, PORT 1 to 65535. Nothing else is taken: no user, no path,
// no query, no spaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TcpAddress {
  std::string host;  // without brackets
  int port = 0;

  // "tcp://host:port", brackets around an IPv6 host.
  std::string Text() const;
  // "host:port" as the diagnostics show the peer.
  std::string HostPort() const;
};

// True when `text` names a network address at all (it starts with "tcp://",
// in any case); such a text is then either a valid address or an error.
bool IsTcpAddressText(std::string_view text);

// The address in `text`, or nothing with the reason in `error`.
std::optional<TcpAddress> ParseTcpAddress(std::string_view text, std::string& error);
