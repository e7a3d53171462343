// The simulator's serving loop: frames requests, answers them as the bench's
// instruments would, injects the configured faults and paces the replies
// like a real line.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <vector>

#include "tools/sim/Faults.h"
#include "tools/sim/Instruments.h"
#include "tools/sim/Line.h"
#include "tools/sim/Options.h"
#include "tools/sim/RtuFramer.h"
#include "tools/sim/TruthLog.h"

namespace sim {

enum class ServeEnd : uint8_t { Stopped, Dropped, LineLost };

// The reply frame to a read (registers) or its exception reply.
std::vector<uint8_t> BuildReplyFrame(const ReadRequest& request, const Served& served);

class Server {
 public:
  using Clock = std::chrono::steady_clock;

  Server(const SimOptions& options, uint64_t seed, Line& line, TruthLog& truth);

  // Serves a new line from now on (the next master of a TCP port); what
  // the bench and its faults have counted goes on.
  void UseLine(Line& line) {
    line_ = &line;
    framer_ = RtuFramer{};
  }

  // Serves until `stop` is raised (wakeFd becomes readable then), the line
  // goes, or a drop fault closes it.
  ServeEnd Run(const volatile std::sig_atomic_t& stop, int wakeFd);

 private:
  bool Answer(const std::vector<uint8_t>& request, Clock::time_point receivedAt);
  bool Send(const std::vector<uint8_t>& bytes, Clock::time_point firstByteAt);
  bool SleepUntil(Clock::time_point deadline);
  Clock::duration ByteTime() const;

  const SimOptions& options_;
  Line* line_;
  TruthLog& truth_;
  Bench bench_;
  FaultPlan faults_;
  RtuFramer framer_;
  std::vector<uint32_t> requestsPerSlave_;
  uint32_t requestsOverall_ = 0;
  const volatile std::sig_atomic_t* stop_ = nullptr;
  bool dropRequested_ = false;
};

}  // namespace sim
