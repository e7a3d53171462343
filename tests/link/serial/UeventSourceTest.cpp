#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

#include "link/UeventSource.h"

namespace {

std::string Datagram(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (auto f : fields) {
    out += f;
    out += '\0';
  }
  return out;
}

struct ParseCase {
  const char* what;
  std::string datagram;
  bool delivered;
  DeviceEvent::Kind kind;
  const char* devName;
  const char* devNode;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << c.what;
}

class ParseKernelUeventTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseKernelUeventTest, DeliversOnlySerialDeviceEvents) {
  const ParseCase& c = GetParam();
  const auto event = ParseKernelUevent(c.datagram);
  ASSERT_EQ(event.has_value(), c.delivered) << c.what;
  if (!c.delivered) return;
  EXPECT_EQ(event->kind, c.kind) << c.what;
  EXPECT_EQ(event->subsystem, "tty");
  EXPECT_EQ(event->devName, c.devName);
  EXPECT_EQ(event->devNode, c.devNode);
}

const char* kUsbPath = "remove@/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0";

INSTANTIATE_TEST_SUITE_P(
    Datagrams, ParseKernelUeventTest,
    ::testing::Values(
        ParseCase{"removal",
                  Datagram({kUsbPath, "ACTION=remove", "SUBSYSTEM=tty", "DEVNAME=ttyUSB0"}), true,
                  DeviceEvent::Kind::Removed, "ttyUSB0", "/dev/ttyUSB0"},
        ParseCase{"arrival",
                  Datagram({"add@/x/ttyACM1", "ACTION=add", "DEVNAME=ttyACM1", "SUBSYSTEM=tty"}),
                  true, DeviceEvent::Kind::Added, "ttyACM1", "/dev/ttyACM1"},
        ParseCase{"bind is a change", Datagram({"bind@/x", "ACTION=bind", "SUBSYSTEM=tty"}), true,
                  DeviceEvent::Kind::Changed, "", ""},
        ParseCase{"nested device name",
                  Datagram({"remove@/x", "ACTION=remove", "SUBSYSTEM=tty", "DEVNAME=pts/4"}), true,
                  DeviceEvent::Kind::Removed, "4", "/dev/pts/4"},
        ParseCase{
            "other subsystem",
            Datagram({"remove@/x", "ACTION=remove", "SUBSYSTEM=usb", "DEVNAME=bus/usb/001/002"}),
            false,
            {},
            "",
            ""},
        ParseCase{"udev daemon message",
                  Datagram({"libudev", "ACTION=remove", "SUBSYSTEM=tty"}),
                  false,
                  {},
                  "",
                  ""},
        ParseCase{"no action", Datagram({"remove@/x", "SUBSYSTEM=tty"}), false, {}, "", ""},
        ParseCase{"empty", std::string(), false, {}, "", ""},
        ParseCase{"unterminated last field",
                  std::string("remove@/x\0ACTION=remove\0SUBSYSTEM=tty", 38), true,
                  DeviceEvent::Kind::Removed, "", ""}));

// Creating and dropping the live source must work whether or not the system
// lets this process listen to the kernel; it must never deliver foreign events.
TEST(UeventSourceTest, StartsAndStopsCleanly) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  int delivered = 0;
  {
    UeventSource source;
    source.SetHandler([&](const DeviceEvent& e) {
      EXPECT_EQ(e.subsystem, "tty");
      ++delivered;
    });
    QCoreApplication::processEvents();
  }
  SUCCEED() << delivered << " live events";
}

}  // namespace
