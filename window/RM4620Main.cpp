// RM4620: the bench console on a plain serial port.
#include "link/serial/SerialBinding.h"
#include "window/ProgramStart.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv, BuildKind::Serial, MakeSerialBinding);
}
