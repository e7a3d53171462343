#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/SystemPorts.h"
#include "link/monitored/DeviceList.h"
#include "tests/link/FakeTtyClass.h"

namespace {

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(SysfsEnumerator, ListsDeviceBackedTtysAndSkipsEmptyUartSlots) {
  FakeTtyClass tty;
  tty.Add("tty1", false);  // a virtual console
  tty.Add("console", false);
  tty.Add("ttyS0", true, "4");  // an on-board 16550A
  tty.Add("ttyS1", true, "0");  // a UART slot with nothing behind it
  tty.Add("ttyUSB0", true);     // USB adapters have no UART type
  tty.Add("ttyACM0", true);

  SysfsSerialPortEnumerator enumerator(tty.ClassDir());
  EXPECT_EQ(Sorted(enumerator.ListPorts()),
            (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0"}));
}

// Some serial links have no device behind their tty in sysfs. The serial
// build lists them by name, as Qt Serial Port does, and nothing else without
// a device. The device monitor counts ports and leaves them all out: a
// Bluetooth link released while the adapter polls is no adapter lost.
TEST(SysfsEnumerator, NamesDevicelessSerialLinksOnlyWhenAsked) {
  const struct {
    const char* name;
    bool listed;
  } cases[] = {
      {"rfcomm0", true},  {"rfcomm255", true}, {"rfcomm256", false}, {"rfcomm", false},
      {"rfcommX", false}, {"rfcomm1x", false}, {"tnt0", true},       {"ttyGS0", true},
      {"ttyS4", false},   {"tty1", false},     {"ptmx", false},      {"rfcomm0001", false},
  };
  FakeTtyClass tty;
  tty.Add("ttyUSB0", true);
  std::vector<std::string> expected{"ttyUSB0"};
  for (const auto& c : cases) {
    tty.Add(c.name, false);
    if (c.listed) expected.emplace_back(c.name);
  }
  EXPECT_EQ(Sorted(SysfsSerialPortNames(DevicelessLinks::Name, tty.ClassDir())), Sorted(expected));
  SysfsSerialPortEnumerator monitor(tty.ClassDir());
  EXPECT_EQ(monitor.ListPorts(), std::vector<std::string>{"ttyUSB0"});
}

TEST(SysfsEnumerator, AMissingClassDirectoryListsNothing) {
  SysfsSerialPortEnumerator enumerator("/nonexistent/class/tty");
  EXPECT_TRUE(enumerator.ListPorts().empty());
}
