// Where the readings go: mqtt://host[:port]/prefix or mqtts://host[:port]/prefix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct BrokerUrl {
  bool tls = false;
  std::string host;  // a name, an IPv4 address or an IPv6 address (without brackets)
  uint16_t port = 0;
  std::string prefix;  // topic levels in front of the bench id; may be empty, never ends in '/'
};

// The parsed URL, or nothing with `error` saying what is wrong. User names
// and passwords inside the URL are refused: they would show in the process
// list; the program takes them from --mqtt-user and --mqtt-password-file.
std::optional<BrokerUrl> ParseBrokerUrl(std::string_view text, std::string& error);

// A name usable as one topic level: not empty, no '/', '+', '#' or NUL.
bool IsTopicLevel(std::string_view name);

// "mqtt://host:port/prefix", for messages.
std::string ToString(const BrokerUrl& url);
