// The operator log: the catalogue of its lines and the two ways of appending.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace LogText {
inline constexpr std::string_view kU3ACRatiosRead = "三相调压变比已读";
inline constexpr std::string_view kI3ACRatiosRead = "三相调流变比已读";
inline constexpr std::string_view kU3ACUpdated = "三相调压输出已更新";
inline constexpr std::string_view kI3ACUpdated = "三相调流输出已更新";
inline constexpr std::string_view k1ACUpdated = "单相调压输出已更新";
inline constexpr std::string_view kUDCUpdated = "直流调压输出已更新";
inline constexpr std::string_view kPortNotOpen = "串口没打开！";
inline constexpr std::string_view kAutoRefreshStart = "开始  自动更新";
inline constexpr std::string_view kAutoRefreshStop = "自动更新  停止";
inline constexpr std::string_view kDeviceLost = "串口设备掉线！";
// Written when a bounded ratio read gives up without a valid reply.
inline constexpr std::string_view kU3ACRatiosFailed = "三相调压变比读取失败";
inline constexpr std::string_view kI3ACRatiosFailed = "三相调流变比读取失败";

// The instruments by slave order, as their columns are titled.
std::string_view InstrumentName(std::size_t index);
std::string InstrumentStale(std::string_view name);      // "%s 数据过时"
std::string InstrumentLiveAgain(std::string_view name);  // "%s 恢复实时"

std::string PortOpened(std::string_view portName);  // "%s 端口已打开"
std::string PortClosed(std::string_view portName);  // "%s 端口已关闭"
}  // namespace LogText

// Captions of the automatic refresh toggle.
namespace Caption {
inline constexpr std::string_view kAutoRefreshOff = "开始  自动更新";
inline constexpr std::string_view kAutoRefreshOn = "停止  自动更新";
}  // namespace Caption

// Where log lines are kept; the window's text box is one, a vector another.
class LogStore {
 public:
  virtual ~LogStore() = default;
  virtual int LineCount() const = 0;  // must be cheap: read on every capped append
  virtual void Clear() = 0;
  virtual void AppendLine(std::string_view text) = 0;
};

inline constexpr int kLogCap = 1000;

// Adds the line; never clears.
void AppendLog(LogStore& store, std::string_view text);
// Clears the store first when it holds more than kLogCap lines, then adds the line.
void AppendLogCapped(LogStore& store, std::string_view text);

class MemoryLogStore : public LogStore {
 public:
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  void Clear() override { lines_.clear(); }
  void AppendLine(std::string_view text) override { lines_.emplace_back(text); }
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};
