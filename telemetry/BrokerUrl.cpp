/*
 * Turns the text of a broker address into a BrokerUrl and back. ParseBrokerUrl cuts the text from
 * the left: the scheme, then the authority up to the first '/', then the rest as topic prefix. The
 * first check that fails stores its message through Fail and ends the parse; on success `error` is
 * left as it was. ToString joins the parts again and writes the port even when it is the scheme's
 * default.
 */
#include "telemetry/BrokerUrl.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr uint16_t kMqttPort = 1883;
constexpr uint16_t kMqttsPort = 8883;

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsIPv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

std::optional<BrokerUrl> Fail(std::string& error, std::string text) {
  error = std::move(text);
  return std::nullopt;
}

}  // namespace

bool IsTopicLevel(std::string_view name) {
  // The length 4 is given because the set itself holds a NUL: a view made from the bare literal
  // would end before it.
  return !name.empty() &&
         name.find_first_of(std::string_view("/+#\0", 4)) == std::string_view::npos;
}

std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text, std::string& error) {
  BrokerUrl url;
  std::string_view rest = text;
  if (rest.starts_with("mqtt://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("mqtts://")) {
    url.tls = true;
    rest.remove_prefix(8);
  } else {
    return Fail(error, "代理地址须以 mqtt:// 或 mqtts:// 开头");
  }
  // Without a slash, npos makes the authority the whole rest and the path empty.
  // "host:1884/plant/a/" gives the authority "host:1884" and the path "plant/a/".
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path =
      slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);

  if (authority.find('@') != std::string_view::npos)
    return Fail(error, "代理地址中不能含用户名或密码；请用 --mqtt-user 和 --mqtt-password-file");
  std::string_view portText;
  if (authority.starts_with('[')) {
    // Brackets keep an IPv6 address's own colons apart from the port's. For "[::1]:8883" `close`
    // is 4, so the host is the 3 characters from index 1 and ":8883" is left over.
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return Fail(error, "代理地址中的 '[' 没有闭合");
    url.host = std::string(authority.substr(1, close - 1));
    if (url.host.empty() || !std::all_of(url.host.begin(), url.host.end(), IsIPv6Char))
      return Fail(error, "代理地址中的 IPv6 地址无效");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return Fail(error, "代理地址中 ']' 之后有多余的文字");
      portText = after.substr(1);
      if (portText.empty()) return Fail(error, "代理地址中的端口为空");
    }
  } else {
    // The first colon ends the host, so an IPv6 address without brackets fails: "a::1" gives the
    // port text ":1", which is no number.
    const std::size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = authority.substr(colon + 1);
      if (portText.empty()) return Fail(error, "代理地址中的端口为空");
    }
    // all_of holds for an empty host too, which is why a missing name gets its own message further
    // down.
    if (!std::all_of(url.host.begin(), url.host.end(), IsHostChar))
      return Fail(error, "代理地址中的主机名 '" + url.host + "' 无效");
  }
  if (url.host.empty()) return Fail(error, "代理地址中没有主机名");

  url.port = url.tls ? kMqttsPort : kMqttPort;
  if (!portText.empty()) {
    unsigned port = 0;
    const auto [end, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that is not a digit, so `end` must reach the end of
    // the text or "1883x" would pass. The range is checked before the narrowing, where 65536 would
    // become 0.
    if (ec != std::errc{} || end != portText.data() + portText.size() || port == 0 || port > 65535)
      return Fail(error,
                  "代理地址中的端口 '" + std::string(portText) + "' 无效（须为 1 到 65535）");
    url.port = static_cast<uint16_t>(port);
  }

  if (path.find_first_of("?#") != std::string_view::npos)
    return Fail(error, "代理地址中不能含查询或片段（'?'、'#'）");
  if (path.find('+') != std::string_view::npos)
    return Fail(error, "代理地址中的主题前缀不能含 '+'");
  if (path.find('\0') != std::string_view::npos)
    return Fail(error, "代理地址中的主题前缀不能含 NUL 字符");
  while (path.ends_with('/')) path.remove_suffix(1);
  // Trailing slashes are gone by now, so Topics can join with a single '/'; a path of slashes
  // alone leaves the prefix empty.
  url.prefix = std::string(path);
  return url;
}

std::string ToString(const BrokerUrl& url) {
  // IsHostChar refuses ':', so in a parsed URL a colon in the host means an IPv6 address, which
  // needs its brackets back.
  const bool ipv6 = url.host.find(':') != std::string::npos;
  std::string text = url.tls ? "mqtts://" : "mqtt://";
  text += ipv6 ? "[" + url.host + "]" : url.host;
  text += ":" + std::to_string(url.port);
  if (!url.prefix.empty()) text += "/" + url.prefix;
  return text;
}
