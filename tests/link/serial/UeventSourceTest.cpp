/*
 * Checks how kernel device events are parsed and how long the live event source keeps its socket.
 * The parser runs on datagrams built by hand, so those cases need no device and no permission. The
 * live test first asks the system directly whether listening is allowed, then compares the
 * process's descriptor count before, during and after the source's life.
 */
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <iterator>
#include <string>

#include "link/UeventSource.h"

namespace {

std::string Datagram(std::initializer_list<std::string_view> fields) {
  std::string out;
  for (auto f : fields) {
    out += f;
    // Each field ends in a NUL, the last one included, so two fields of 3 and 4 characters give 9
    // bytes.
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
  // A rejected datagram leaves the optional empty, so the fields below must not be read; in such
  // cases the kind and both names are placeholders that nothing compares.
  if (!c.delivered) return;
  EXPECT_EQ(event->kind, c.kind) << c.what;
  EXPECT_EQ(event->subsystem, "tty");
  EXPECT_EQ(event->devName, c.devName);
  EXPECT_EQ(event->devNode, c.devNode);
}

const char* kUsbPath = "remove@/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0/tty/ttyUSB0";

// The expected names follow DEVNAME: "pts/4" gives the node "/dev/pts/4" but only the last part,
// "4", as the name, and without a DEVNAME both are empty rather than a bare "/dev/".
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

// Open descriptors of this process.
int OpenDescriptors() {
  // The iterator's own descriptor on the directory is counted too; it adds the same to each call,
  // so only differences between counts mean anything.
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

// Whether the system lets this process listen to the kernel's device events,
// asked of it directly.
bool SystemLetsUsListen() {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  // Being refused the socket and being refused the bind both count as not allowed.
  if (fd < 0) return false;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;  // the kernel's uevent group
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// The live source listens exactly when the system lets this process listen,
// holds one socket for it while it lives and none once dropped, and never
// delivers a foreign event.
TEST(UeventSourceTest, HoldsItsSocketExactlyWhileItLives) {
  // The application keeps a reference to this variable, so it has to outlive it.
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  // Run once before the baseline, so that descriptors the event loop opens on first use are not
  // taken for the source's.
  QCoreApplication::processEvents();
  const bool allowed = SystemLetsUsListen();
  const int before = OpenDescriptors();
  {
    UeventSource source;
    source.SetHandler([](const DeviceEvent& e) { EXPECT_EQ(e.subsystem, "tty"); });
    QCoreApplication::processEvents();
    EXPECT_EQ(source.IsWatching(), allowed);
    // With a baseline of 10, this expects 11 where listening is allowed and 10 where it is not;
    // after the block it is 10 either way.
    EXPECT_EQ(OpenDescriptors(), before + (allowed ? 1 : 0));
  }
  EXPECT_EQ(OpenDescriptors(), before) << "the socket outlived its source";
}

}  // namespace
