/*
 * Parses the operator's text into a host and port, and writes them back as text. Parsing goes from
 * left to right in stages: scheme, port after the last colon, then the host, whose form decides
 * which check it gets. The first stage that fails sets the error text and ends the parse; success
 * leaves that text untouched.
 */
#include "link/tcp/TcpAddress.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kScheme = "tcp://";
constexpr std::size_t kMaxHostName = 253;
constexpr std::size_t kMaxLabel = 63;

bool IsLabelChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
}

// A DNS name: dot-separated labels of letters, digits and inner hyphens.
bool IsHostName(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostName) return false;
  std::size_t start = 0;
  // The <= lets a trailing dot be seen: "a." leaves start at 2, equal to the size, and the empty
  // last label is refused.
  while (start <= host.size()) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), IsLabelChar))
      return false;
    start = dot + 1;
  }
  return true;
}

// Digits that look like an IPv4 address must be one; "1.2.3" is no host name.
bool IsAllDigitsAndDots(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) {
    return c == '.' || std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

bool IsAddressOf(int family, const std::string& host) {
  unsigned char buffer[16];
  return ::inet_pton(family, host.c_str(), buffer) == 1;
}

std::optional<int> PortOf(std::string_view text) {
  // Five characters at most keep the sum at 99999 or less, so it can't overflow; leading zeros
  // pass, "00080" being 80.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

bool StartsWithSchemeIgnoringCase(std::string_view text) {
  if (text.size() < kScheme.size()) return false;
  // The length check above must come first, as this reads six characters of text.
  return std::equal(kScheme.begin(), kScheme.end(), text.begin(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

std::string TcpAddress::HostPort() const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string TcpAddress::Text() const {
  return std::string(kScheme) + HostPort();
}

bool IsTcpAddressText(std::string_view text) {
  return StartsWithSchemeIgnoringCase(text);
}

std::optional<TcpAddress> ParseTcpAddress(std::string_view text, std::string& error) {
  if (!StartsWithSchemeIgnoringCase(text)) {
    error = "网络地址以 tcp:// 开头";
    return std::nullopt;
  }
  const std::string_view rest = text.substr(kScheme.size());
  // The last colon is taken because an IPv6 host has its own: "[::1]:80" splits into "[::1]" and
  // "80".
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    error = "地址缺少端口：tcp://主机:端口";
    return std::nullopt;
  }
  std::string_view host = rest.substr(0, colon);
  const std::optional<int> port = PortOf(rest.substr(colon + 1));
  if (!port) {
    error = "端口须是 1 到 65535 之间的数";
    return std::nullopt;
  }
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  const std::string name(host);
  // Only brackets admit IPv6: a bare "::1" fails as a host name on its colons. An empty host
  // counts as all digits and dots, then fails as IPv4.
  const bool valid = bracketed                  ? IsAddressOf(AF_INET6, name)
                     : IsAllDigitsAndDots(name) ? IsAddressOf(AF_INET, name)
                                                : IsHostName(name);
  if (!valid) {
    error = "'" + name + "' 不是主机名或 IP 地址";
    return std::nullopt;
  }
  return TcpAddress{name, *port};
}
