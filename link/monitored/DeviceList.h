// The serial ports the system lists, as the monitored build keeps them: one
// list for the port (its device selector follows it) and one that only counts,
// so a disappearing adapter can be noticed without touching the open port.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/SystemPorts.h"
#include "seams/DeviceCounter.h"

// Where the names come from; tests add and remove devices through a fake.
class SerialPortEnumerator {
 public:
  virtual ~SerialPortEnumerator() = default;
  // Port names as the system lists them ("ttyUSB0"), in any order.
  virtual std::vector<std::string> ListPorts() = 0;
};

// The system's serial ports as Qt Serial Port finds them: it asks udev about
// every tty and probes every on-board UART, some 20 ms a call here.
class QtSerialPortEnumerator : public SerialPortEnumerator {
 public:
  std::vector<std::string> ListPorts() override;
};

// The serial ports the kernel lists (link/SystemPorts.h), cheap enough for the
// device monitor to ask ten times a second. Device-less serial links are left
// out: the monitor counts ports, and a Bluetooth link released is no adapter
// lost.
class SysfsSerialPortEnumerator : public SerialPortEnumerator {
 public:
  explicit SysfsSerialPortEnumerator(std::string classDir = kTtyClassDir);
  std::vector<std::string> ListPorts() override;

 private:
  std::string classDir_;
};

// Operators read "ttyS2" before "ttyS10": names sort by their letters, then by
// their trailing number as a number, so the order is stable across reloads.
bool NaturalPortLess(std::string_view a, std::string_view b);

class DeviceList {
 public:
  // Replaces the list: blank and repeated names dropped, natural order.
  void Reload(std::vector<std::string> names);
  int Count() const { return static_cast<int>(names_.size()); }
  const std::vector<std::string>& Names() const { return names_; }
  // Position of `name`, or -1 when it is not listed.
  int IndexOf(std::string_view name) const;

 private:
  std::vector<std::string> names_;
};

// The counting-only instance: never opened, it re-reads the list on request.
class DeviceCountMonitor : public DeviceCounter {
 public:
  explicit DeviceCountMonitor(SerialPortEnumerator& enumerator) : enumerator_(enumerator) {}
  int UpdateAndCount() override;
  int DeviceCount() const { return list_.Count(); }
  // Whether the last count listed `name`.
  bool Lists(std::string_view name) const override { return list_.IndexOf(name) >= 0; }

 private:
  SerialPortEnumerator& enumerator_;
  DeviceList list_;
};
