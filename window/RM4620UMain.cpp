// RM4620U: the bench console on an RS-485 adapter, with device monitoring.
#include "link/monitored/MonitoredBinding.h"
#include "window/ProgramStart.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv, BuildKind::Monitored, MakeMonitoredBinding);
}
