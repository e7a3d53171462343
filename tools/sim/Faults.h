// Line faults the simulator can inject into the replies of a slave, so that
// every way a real bench misbehaves can be reproduced on a desk.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class FaultMode : uint8_t {
  Silent,      // no reply at all
  Late,        // reply delayed by arg ms
  Truncate,    // only the first arg bytes of the reply
  BadCrc,      // CRC-16 spoiled
  WrongAddr,   // reply carries another slave's address (CRC made to match)
  Exception,   // Modbus exception reply with code arg
  ZeroRatios,  // PT and CT served as 0 for the first arg ratio requests
  Garbage,     // arg noise bytes before the reply
  Drop,        // line closed, unanswered, at the request after the first arg
};

inline constexpr uint32_t kAllRequests = UINT32_MAX;

// One --fault option: SLAVE:MODE[:ARG][@FIRST[-LAST]]. Slave 0 stands for
// every slave ("*"). FIRST and LAST count the slave's requests from 1.
struct FaultRule {
  int slave = 0;
  FaultMode mode = FaultMode::Silent;
  int arg = 0;
  uint32_t first = 1;
  uint32_t last = kAllRequests;
};

// Parses one rule; on failure returns nothing and says why in `error`.
std::optional<FaultRule> ParseFaultRule(std::string_view text, std::string& error);

// What happens to one reply.
struct ReplyFaults {
  bool silent = false;
  int lateMs = 0;
  std::optional<std::size_t> truncateTo;
  bool badCrc = false;
  bool wrongAddr = false;
  std::optional<uint8_t> exception;
  bool zeroRatios = false;
  int garbageBytes = 0;
  bool drop = false;  // close the line instead of answering

  bool Any() const;
  std::string Describe() const;  // "none", or the modes joined by "+"
};

// Position of one request in the stream the simulator has seen.
struct RequestPlace {
  int slave;
  uint32_t slaveIndex;    // 1-based, this slave's requests
  uint32_t overallIndex;  // 1-based, all answered slaves' requests
  bool readsRatios;       // asks for register 2 or 3
};

class FaultPlan {
 public:
  FaultPlan(std::vector<FaultRule> rules, double randomRate, uint64_t seed);

  ReplyFaults Decide(const RequestPlace& place);

  // Applies the frame-level faults to a finished reply frame.
  std::vector<uint8_t> Apply(const ReplyFaults& faults, std::vector<uint8_t> frame);

 private:
  void ApplyRule(const FaultRule& rule, const RequestPlace& place, ReplyFaults& out);
  void AddRandomFault(ReplyFaults& out);

  std::vector<FaultRule> rules_;
  double randomRate_;
  std::mt19937_64 rng_;
  std::vector<uint32_t> ratioRequestsSeen_;  // per slave 0..255
};

}  // namespace sim
