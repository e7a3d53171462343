// RM4620: the bench console on a plain serial port.
#include "app/ProgramStart.h"
#include "app/RM4620/SerialBinding.h"

int main(int argc, char** argv) {
  return RunProgram(argc, argv, BuildKind::Serial, MakeSerialBinding);
}
