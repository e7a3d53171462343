/*
 * Turns the kernel's netlink datagrams into DeviceEvents for a single handler. The constructor
 * opens a non-blocking socket and ties a notifier to it; when the socket turns readable,
 * DrainSocket empties it, parses what the kernel sent and calls the handler within the same loop.
 * Events that arrive while no handler is set are read and lost.
 */
#include "link/UeventSource.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

constexpr unsigned kKernelUeventGroup = 1;
constexpr std::string_view kSerialSubsystem = "tty";

// Returns a bound descriptor that the caller must close, or -1 with nothing left open.
int OpenUeventSocket() {
  const int fd =
      ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  if (fd < 0) return -1;
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = kKernelUeventGroup;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<DeviceEvent::Kind> KindOfAction(std::string_view action) {
  if (action == "add") return DeviceEvent::Kind::Added;
  if (action == "remove") return DeviceEvent::Kind::Removed;
  if (action.empty()) return std::nullopt;
  // Other actions, such as "change" or "bind", count as a change; a datagram without ACTION is
  // dropped by the caller.
  return DeviceEvent::Kind::Changed;
}

}  // namespace

std::optional<DeviceEvent> ParseKernelUevent(std::string_view datagram) {
  // The header "ACTION@DEVPATH" tells kernel messages apart from the udev
  // daemon's, which start with "libudev".
  const std::size_t headerEnd = datagram.find('\0');
  const std::string_view header = datagram.substr(0, headerEnd);
  if (headerEnd == std::string_view::npos || header.find('@') == std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view action;
  DeviceEvent event;
  std::size_t pos = headerEnd + 1;
  // Walks the NUL-separated fields; "ACTION=add", "SUBSYSTEM=tty", "DEVNAME=ttyUSB0" give Added,
  // "ttyUSB0" and "/dev/ttyUSB0". A last field without its NUL runs to the end of the datagram,
  // and fields without '=' are skipped.
  while (pos < datagram.size()) {
    std::size_t end = datagram.find('\0', pos);
    if (end == std::string_view::npos) end = datagram.size();
    const std::string_view field = datagram.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, eq);
    const std::string_view value = field.substr(eq + 1);
    if (key == "ACTION") action = value;
    if (key == "SUBSYSTEM") event.subsystem = value;
    if (key == "DEVNAME") event.devName = value;
  }
  const auto kind = KindOfAction(action);
  if (!kind || event.subsystem != kSerialSubsystem) return std::nullopt;
  event.kind = *kind;
  if (!event.devName.empty()) {
    // The node path must be built before the name loses its directories: "tts/0" gives
    // "/dev/tts/0" here and then the bare name "0".
    event.devNode = event.devName.front() == '/' ? event.devName : "/dev/" + event.devName;
    const std::size_t slash = event.devName.rfind('/');
    if (slash != std::string::npos) event.devName = event.devName.substr(slash + 1);
  }
  return event;
}

UeventSource::UeventSource() : fd_(OpenUeventSocket()) {
  if (fd_ < 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { DrainSocket(); });
}

UeventSource::~UeventSource() {
  // The notifier goes before the descriptor is closed, so Qt never watches a closed or reused
  // number.
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void UeventSource::SetHandler(Handler handler) {
  handler_ = std::move(handler);
}

void UeventSource::DrainSocket() {
  std::array<char, 8192> buffer{};
  for (;;) {
    sockaddr_nl sender{};
    socklen_t senderSize = sizeof sender;
    const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &senderSize);
    // ENOBUFS: the kernel dropped events on overrun; the queued ones still count.
    if (got < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
    // The socket does not block, so an empty queue ends the loop with an error instead of stalling
    // the event loop.
    if (got <= 0) return;  // drained
    // Only the kernel (port id 0) speaks for devices; anything else is ignored.
    if (sender.nl_pid != 0) continue;
    const auto event = ParseKernelUevent(std::string_view(buffer.data(), std::size_t(got)));
    if (event && handler_) handler_(*event);
  }
}
