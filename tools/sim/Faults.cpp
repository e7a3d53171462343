/*
 * Turns fault options into rules, decides from them which faults hit a given request, and damages
 * the finished reply frame accordingly. ParseFaultRule builds the rules that a FaultPlan is
 * constructed with. For each request Decide comes first and merges matching rules, plus perhaps
 * one random fault, into a ReplyFaults; Apply then alters the frame. Apply does not act on the
 * delay, exception code or zeroed ratios, which stay in ReplyFaults for the caller. Both draw from
 * one seeded generator, so repeating a run needs the same calls in the same order.
 */
#include "tools/sim/Faults.h"

#include <array>
#include <charconv>

#include "protocol/UnitUtils.h"
#include "tools/sim/RtuFramer.h"

namespace sim {
namespace {

struct ModeInfo {
  FaultMode mode;
  std::string_view name;
  bool takesArg;
  int defaultArg;
};

// The default argument applies when the option gives none, so "late" means 200 ms. A mode without
// takesArg rejects an argument.
constexpr std::array<ModeInfo, 9> kModes{{
    {FaultMode::Silent, "silent", false, 0},
    {FaultMode::Late, "late", true, 200},
    {FaultMode::Truncate, "truncate", true, 3},
    {FaultMode::BadCrc, "badcrc", false, 0},
    {FaultMode::WrongAddr, "wrongaddr", false, 0},
    {FaultMode::Exception, "exception", true, 4},
    {FaultMode::ZeroRatios, "zeroratios", true, 1},
    {FaultMode::Garbage, "garbage", true, 4},
    {FaultMode::Drop, "drop", true, 10},
}};

const ModeInfo* FindMode(std::string_view name) {
  for (const ModeInfo& m : kModes)
    if (m.name == name) return &m;
  return nullptr;
}

// The whole text must be a number: "12x", " 12" and an empty text yield nothing, while a minus
// sign is accepted, so callers check the range.
std::optional<long> ParseNumber(std::string_view text) {
  long value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc{} || ptr != end || text.empty()) return std::nullopt;
  return value;
}

bool ParseSlave(std::string_view text, int& slave) {
  if (text == "*") {
    // 0 is free to mean every slave because a typed "0" is rejected below.
    slave = 0;
    return true;
  }
  const auto n = ParseNumber(text);
  if (!n || *n < 1 || *n > 247) return false;
  slave = static_cast<int>(*n);
  return true;
}

// "5" gives the window 5 to 5, "5-" gives 5 to kAllRequests, and "5-8" gives 5 to 8.
bool ParseWindow(std::string_view text, FaultRule& rule) {
  const auto dash = text.find('-');
  const auto first = ParseNumber(text.substr(0, dash));
  if (!first || *first < 1) return false;
  rule.first = static_cast<uint32_t>(*first);
  rule.last = rule.first;
  if (dash == std::string_view::npos) return true;
  if (dash + 1 == text.size()) {
    rule.last = kAllRequests;
    return true;
  }
  const auto last = ParseNumber(text.substr(dash + 1));
  if (!last || *last < *first) return false;
  rule.last = static_cast<uint32_t>(*last);
  return true;
}

void RewriteCrc(std::vector<uint8_t>& frame) {
  // Too short to hold a body and a CRC; such a frame keeps its bytes as they are.
  if (frame.size() < 4) return;
  frame.resize(frame.size() - 2);
  AppendCRC16(frame);
}

}  // namespace

// Splits from the outside in: "2:late:300@5-8" first loses its window 5-8, then slave 2, then the
// mode and its argument 300. The error text is prepared up front and cleared only on success.
std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string& error) {
  FaultRule rule;
  error = "bad fault '" + std::string(text) + "': ";
  const auto at = text.find('@');
  if (at != std::string_view::npos && !ParseWindow(text.substr(at + 1), rule)) {
    error += "the request window must read @FIRST, @FIRST- or @FIRST-LAST";
    return std::nullopt;
  }
  const std::string_view body = text.substr(0, at);
  const auto colon = body.find(':');
  if (colon == std::string_view::npos || !ParseSlave(body.substr(0, colon), rule.slave)) {
    error += "expected SLAVE:MODE[:ARG] with SLAVE 1-247 or *";
    return std::nullopt;
  }
  const std::string_view rest = body.substr(colon + 1);
  const auto argColon = rest.find(':');
  const ModeInfo* mode = FindMode(rest.substr(0, argColon));
  if (mode == nullptr) {
    error +=
        "unknown mode (silent, late, truncate, badcrc, wrongaddr, exception, "
        "zeroratios, garbage, drop)";
    return std::nullopt;
  }
  rule.mode = mode->mode;
  rule.arg = mode->defaultArg;
  if (argColon != std::string_view::npos) {
    const auto arg = ParseNumber(rest.substr(argColon + 1));
    if (!mode->takesArg || !arg || *arg < 0 || *arg > 100000) {
      error += mode->takesArg ? "the argument must be a number 0-100000" : "takes no argument";
      return std::nullopt;
    }
    rule.arg = static_cast<int>(*arg);
  }
  error.clear();
  return rule;
}

// The optionals count by presence, so truncation to 0 bytes is a fault, while a delay of 0 ms is
// not.
bool ReplyFaults::Any() const {
  return silent || lateMs > 0 || truncateTo || badCrc || wrongAddr || exception || zeroRatios ||
         garbageBytes > 0 || drop;
}

std::string ReplyFaults::Describe() const {
  std::string text;
  auto add = [&text](std::string_view part) {
    if (!text.empty()) text += '+';
    text += part;
  };
  if (silent) add("silent");
  if (lateMs > 0) add("late:" + std::to_string(lateMs));
  if (truncateTo) add("truncate:" + std::to_string(*truncateTo));
  if (badCrc) add("badcrc");
  if (wrongAddr) add("wrongaddr");
  if (exception) add("exception:" + std::to_string(*exception));
  if (zeroRatios) add("zeroratios");
  if (garbageBytes > 0) add("garbage:" + std::to_string(garbageBytes));
  if (drop) add("drop");
  return text.empty() ? "none" : text;
}

FaultPlan::FaultPlan(std::vector<FaultRule> rules, double randomRate, uint64_t seed)
    : rules_(std::move(rules)), randomRate_(randomRate), rng_(seed), ratioRequestsSeen_(256, 0) {}

ReplyFaults FaultPlan::Decide(const RequestPlace& place) {
  ReplyFaults out;
  // Counted before the rules run, so the current request is included: with zeroratios:1 the first
  // ratio request sees 1 and is zeroed, the second sees 2 and is not.
  if (place.readsRatios) ++ratioRequestsSeen_[static_cast<std::size_t>(place.slave) & 0xFF];
  for (const FaultRule& rule : rules_) ApplyRule(rule, place, out);
  // A rate of 0 skips the draw and leaves the generator untouched.
  if (randomRate_ > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < randomRate_)
    AddRandomFault(out);
  return out;
}

// Rules accumulate in their given order: delays and noise bytes add up, whereas a later truncate
// or exception replaces an earlier one. Drop and ZeroRatios return before the window test, so a
// request window has no effect on them.
void FaultPlan::ApplyRule(const FaultRule& rule, const RequestPlace& place, ReplyFaults& out) {
  if (rule.slave != 0 && rule.slave != place.slave) return;
  if (rule.mode == FaultMode::Drop) {
    const uint32_t count = rule.slave == 0 ? place.overallIndex : place.slaveIndex;
    // With drop:10 requests 1 to 10 pass and the 11th closes the line.
    if (count > static_cast<uint32_t>(rule.arg)) out.drop = true;
    return;
  }
  if (rule.mode == FaultMode::ZeroRatios) {
    const uint32_t seen = ratioRequestsSeen_[static_cast<std::size_t>(place.slave) & 0xFF];
    if (place.readsRatios && seen <= static_cast<uint32_t>(rule.arg)) out.zeroRatios = true;
    return;
  }
  if (place.slaveIndex < rule.first || place.slaveIndex > rule.last) return;
  switch (rule.mode) {
    case FaultMode::Silent:
      out.silent = true;
      break;
    case FaultMode::Late:
      out.lateMs += rule.arg;
      break;
    case FaultMode::Truncate:
      out.truncateTo = static_cast<std::size_t>(rule.arg);
      break;
    case FaultMode::BadCrc:
      out.badCrc = true;
      break;
    case FaultMode::WrongAddr:
      out.wrongAddr = true;
      break;
    case FaultMode::Exception:
      out.exception = static_cast<uint8_t>(rule.arg);
      break;
    case FaultMode::Garbage:
      out.garbageBytes += rule.arg;
      break;
    case FaultMode::ZeroRatios:
    case FaultMode::Drop:
      break;
  }
}

// Picks one of seven faults with equal chance; Drop and ZeroRatios are never picked. It merges
// like a rule, so a random truncation replaces one set by a rule.
void FaultPlan::AddRandomFault(ReplyFaults& out) {
  auto pick = [this](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng_);
  };
  switch (pick(0, 6)) {
    case 0:
      out.silent = true;
      break;
    case 1:
      out.lateMs += pick(100, 400);
      break;
    case 2:
      out.truncateTo = static_cast<std::size_t>(pick(1, 8));
      break;
    case 3:
      out.badCrc = true;
      break;
    case 4:
      out.wrongAddr = true;
      break;
    case 5:
      out.exception = 4;
      break;
    default:
      out.garbageBytes += pick(1, 8);
      break;
  }
}

std::vector<uint8_t> FaultPlan::Apply(const ReplyFaults& faults, std::vector<uint8_t> frame) {
  if (faults.silent || faults.drop) return {};
  if (faults.wrongAddr && !frame.empty()) {
    // Maps 1, 2, 3, 4 to 2, 3, 4, 1, so the address stays among the bench's slaves but is never
    // the original.
    frame[0] = static_cast<uint8_t>(frame[0] % 4 + 1);
    RewriteCrc(frame);
  }
  // Must follow the address change, whose CRC rewrite would undo the damage. XOR with a nonzero
  // value always changes the byte.
  if (faults.badCrc && frame.size() >= 2) frame[frame.size() - 1] ^= 0x5A;
  // Only shortens; a limit at or above the frame's length leaves it whole.
  if (faults.truncateTo && *faults.truncateTo < frame.size()) frame.resize(*faults.truncateTo);
  // Noise goes in after truncation, so its bytes don't count towards the truncated length.
  if (faults.garbageBytes > 0) {
    std::vector<uint8_t> noise(static_cast<std::size_t>(faults.garbageBytes));
    std::uniform_int_distribution<int> byte(0, 255);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(byte(rng_));
    // Noise that began with the slave's own address would read as the start of its reply.
    if (!frame.empty() && noise[0] == frame[0]) noise[0] ^= 0x80;
    frame.insert(frame.begin(), noise.begin(), noise.end());
  }
  return frame;
}

}  // namespace sim
