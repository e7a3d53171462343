// The serial ports the kernel lists under /sys/class/tty. Both builds offer
// these names, and the monitored build counts them ten times a second, so the
// listing reads only directory entries, one link and one small attribute per
// port: asking udev for every tty, as Qt Serial Port does, took about 20 ms
// and some eight thousand system calls at each start of the program.
#pragma once

#include <string>
#include <vector>

// Where the kernel lists its ttys, one directory each.
inline constexpr char kTtyClassDir[] = "/sys/class/tty";

// Whether the device-less ttys that are serial links all the same are named:
// Bluetooth RFCOMM ("rfcomm0" to "rfcomm255"), the tty0tty null modem
// ("tnt0") and the USB gadget serial function ("ttyGS0"). Qt Serial Port
// names them; the monitored build's device monitor leaves them out, so that
// a Bluetooth link coming or going is not taken for an adapter lost.
enum class DevicelessLinks { Leave, Name };

// Every tty backed by a device, less the on-board UART slots with no UART
// behind them (type 0), and the device-less serial links if asked. Names
// only, in directory order; a missing or unreadable directory lists nothing.
std::vector<std::string> SysfsSerialPortNames(DevicelessLinks links,
                                              const std::string& classDir = kTtyClassDir);
