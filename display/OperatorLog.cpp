#include "display/OperatorLog.h"

namespace LogText {
std::string PortOpened(std::string_view portName) {
  return std::string(portName) + " 端口已打开";
}
std::string PortClosed(std::string_view portName) {
  return std::string(portName) + " 端口已关闭";
}
}  // namespace LogText

void AppendLog(LogStore& store, std::string_view text) {
  store.AppendLine(text);
}

void AppendLogCapped(LogStore& store, std::string_view text) {
  if (store.LineCount() > kLogCap) store.Clear();
  store.AppendLine(text);
}
