// Command line of rm4620-sim.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "tools/sim/Faults.h"
#include "tools/sim/Instruments.h"

namespace sim {

struct SimOptions {
  std::string device;          // serve on this serial device instead of a new pseudo-terminal
  std::string link;            // symbolic link to the pseudo-terminal, removed on exit
  std::optional<int> tcpPort;  // serve on 127.0.0.1:PORT instead (0: a free port)
  int baud = 9600;
  int turnaroundMs = 5;
  bool pace = true;  // send bytes at the wire rate of the baud rate
  std::array<Ratios, 2> ratios{};
  std::optional<uint64_t> seed;
  std::vector<FaultRule> faults;
  double faultRate = 0;
  std::string truthFile;
  bool verbose = false;
};

struct HelpRequested {  // --help or --version: print `text`, exit 0
  std::string text;
};

struct OptionError {
  std::string message;
};

using ParseResult = std::variant<SimOptions, HelpRequested, OptionError>;

ParseResult ParseOptions(const std::vector<std::string>& args);

std::string UsageText();

}  // namespace sim
