// Serial device arrivals and removals straight from the kernel: a netlink
// socket on the kernel's uevent group, so it works without a udev daemon.
// Only events of the "tty" subsystem are delivered, on the thread that
// created the source, from its event loop.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "link/DeviceEvents.h"

class QSocketNotifier;

class UeventSource : public DeviceEventSource {
 public:
  UeventSource();
  ~UeventSource() override;
  UeventSource(const UeventSource&) = delete;
  UeventSource& operator=(const UeventSource&) = delete;

  void SetHandler(Handler handler) override;
  // False when the system refused the socket; the source then stays silent.
  bool IsWatching() const { return fd_ >= 0; }

 private:
  void DrainSocket();

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  Handler handler_;
};

// One kernel uevent datagram ("ACTION@DEVPATH\0KEY=VALUE\0...") as a device
// event; nothing for other subsystems, udev daemon messages and malformed data.
std::optional<DeviceEvent> ParseKernelUevent(std::string_view datagram);
