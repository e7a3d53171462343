/*
 * Sends one link's calls to the serial port or the TCP connection, by a flag that Select sets from
 * the form of the name.
 */
#include "app/RM4620/LineChoice.h"

std::optional<std::string> LineChoice::NameError(const QString& name) {
  const std::string text = name.toStdString();
  std::string error;
  if (!IsTcpAddressText(text) || ParseTcpAddress(text, error)) return std::nullopt;
  return "网络地址 '" + text + "' 无效：" + error + "。";
}

void LineChoice::Select(const QString& name) {
  // Throws before any member changes, and guarantees that the address parsed below exists.
  if (const auto error = NameError(name)) throw PortError(*error);
  const std::string text = name.toStdString();
  tcpSelected_ = IsTcpAddressText(text);
  std::string unused;
  if (tcpSelected_) tcp_.SetAddress(*ParseTcpAddress(text, unused));
}

PortLink& LineChoice::Active() const {
  if (tcpSelected_) return tcp_;
  return serial_;
}

const LineProbe& LineChoice::Probe() const {
  if (tcpSelected_) return tcp_;
  return serial_;
}
