// A bare Modbus RTU master on libmodbus: the same four requests as a poll
// cycle, with the same fixed waits, so that the program's processor time can
// be read against what the protocol itself costs on this machine.
#pragma once

#include <string>

#include "bench/common/Figures.h"

struct AnchorFigures {
  bool ok = false;
  int accepted = 0;             // replies libmodbus took as valid
  figures::Usage perCycle;      // of this thread
  double inSleepsPerCycle = 0;  // ms of perCycle.cpuMs spent inside the sleeps
  double wallPerCycle = 0;      // ms
  double medianCycle = 0;       // ms, as the program's cycles are reported
};

// Runs `cycles` poll cycles on the terminal `pty` (9600 8N1) on the calling thread.
AnchorFigures RunModbusAnchor(const std::string& pty, int cycles);
