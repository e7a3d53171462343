// Serial device arrivals and removals, as the kernel announces them. Both
// builds react to them; tests raise them through a fake source.
#pragma once

#include <functional>
#include <string>

struct DeviceEvent {
  enum class Kind { Added, Removed, Changed };
  Kind kind = Kind::Changed;
  std::string subsystem;  // "tty" for serial ports
  std::string devName;    // e.g. "ttyUSB0"
  std::string devNode;    // e.g. "/dev/ttyUSB0", empty when unknown
};

class DeviceEventSource {
 public:
  using Handler = std::function<void(const DeviceEvent&)>;
  virtual ~DeviceEventSource() = default;
  // The handler runs on the window's thread, from its event loop.
  virtual void SetHandler(Handler handler) = 0;
};

// A source that tests drive by hand.
class ManualDeviceEventSource : public DeviceEventSource {
 public:
  void SetHandler(Handler handler) override { handler_ = std::move(handler); }
  void Raise(const DeviceEvent& event) {
    if (handler_) handler_(event);
  }

 private:
  Handler handler_;
};
