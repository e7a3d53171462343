/*
 * Turns each served request into one line of JSON and appends it to a file. Write reads the clock
 * once and passes both forms of that time to ToJson, which builds the text without touching the
 * file. Until Open has succeeded, Write does nothing, so callers need not check whether a log was
 * asked for.
 */
#include "tools/sim/TruthLog.h"

#include <chrono>
#include <ctime>

namespace sim {
namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    // High digit first, always two per byte: 0x0A gives "0a".
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

std::string LocalIsoTime(std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  // Zone offsets are whole seconds, so the milliseconds since the epoch also fit the local time;
  // 42 is written as ".042".
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  char withMs[48];
  std::snprintf(withMs, sizeof withMs, "%s.%03d", text, static_cast<int>(ms.count()));
  return withMs;
}

}  // namespace

std::string ToJson(const TruthEntry& e, double epochSeconds, const std::string& localTime) {
  char head[256];
  std::snprintf(head, sizeof head,
                "{\"time\":\"%s\",\"t\":%.3f,\"slave\":%d,\"function\":%d,\"start\":%d,"
                "\"count\":%d,\"exception\":%d,\"registers\":[",
                localTime.c_str(), epochSeconds, e.request.slave, e.request.function,
                e.request.start, e.request.count, static_cast<int>(e.served.exception));
  // The registers are appended to a string, not to `head`, because their number varies; 5 and 7
  // give [5,7], none gives [].
  std::string json = head;
  for (std::size_t i = 0; i < e.served.registers.size(); ++i) {
    if (i > 0) json += ',';
    json += std::to_string(e.served.registers[i]);
  }
  json += "],\"fault\":\"" + e.fault + "\",\"sent\":\"" + Hex(e.sent) + "\"}";
  return json;
}

TruthLog::~TruthLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool TruthLog::Open(const std::string& path) {
  // Append mode keeps the lines of earlier runs.
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void TruthLog::Write(const TruthEntry& entry) {
  if (file_ == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  const double epoch = std::chrono::duration<double>(now.time_since_epoch()).count();
  std::fprintf(file_, "%s\n", ToJson(entry, epoch, LocalIsoTime(now)).c_str());
  std::fflush(file_);
}

}  // namespace sim
