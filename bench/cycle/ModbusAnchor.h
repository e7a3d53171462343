// A bare Modbus RTU master on libmodbus: the same four requests as a poll
// cycle, with the same fixed waits, so that the program's processor time can
// be read against what the protocol itself costs on this machine.
#pragma once

#include <string>

struct AnchorFigures {
  bool ok = false;
  int accepted = 0;         // replies libmodbus took as valid
  double cpuPerCycle = 0;   // ms of this thread's processor time per cycle
  double wallPerCycle = 0;  // ms
  double medianCycle = 0;   // ms, as the program's cycles are reported
  double switchesPerCycle = 0;
  double faultsPerCycle = 0;
  double residentMb = 0;
  double inSleepsPerCycle = 0;
  double systemPerCycle = 0;  // the part of cpuPerCycle spent in the kernel
};

// Runs `cycles` poll cycles on the terminal `pty` (9600 8N1) on the calling thread.
AnchorFigures RunModbusAnchor(const std::string& pty, int cycles);
