// The record of what the simulator sent: one JSON object a line, flushed at
// once, so that tests can compare what a master shows with what it was given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/sim/Instruments.h"

namespace sim {

struct TruthEntry {
  ReadRequest request;
  Served served;
  std::string fault;          // "none" or the injected modes
  std::vector<uint8_t> sent;  // the bytes that went on the line
};

class TruthLog {
 public:
  ~TruthLog();
  bool Open(const std::string& path);
  void Write(const TruthEntry& entry);

 private:
  std::FILE* file_ = nullptr;
};

std::string ToJson(const TruthEntry& entry, double epochSeconds, const std::string& localTime);

}  // namespace sim
