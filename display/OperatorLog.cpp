/*
 * Composes the log lines that carry a name and appends lines to any LogStore, with or without a
 * cap.
 */
#include "display/OperatorLog.h"

#include <iterator>

namespace LogText {
std::string_view InstrumentName(std::size_t index) {
  constexpr std::string_view kNames[] = {"三相调压输出", "三相调流输出", "单相调压输出",
                                         "直流调压输出"};
  return index < std::size(kNames) ? kNames[index] : std::string_view{};
}
std::string InstrumentStale(std::string_view name) {
  return std::string(name) + " 数据过时";
}
std::string InstrumentLiveAgain(std::string_view name) {
  return std::string(name) + " 恢复实时";
}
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
  // Tested before appending, so 1000 lines still grow to 1001; the next call clears the store and
  // leaves just its own line.
  if (store.LineCount() > kLogCap) store.Clear();
  store.AppendLine(text);
}
