// RM4620U: the bench console on an RS-485 adapter, with device monitoring.
#include "app/ProgramStart.h"
#include "app/RM4620U/MonitoredBinding.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv, BuildKind::Monitored, MakeMonitoredBinding);
}
