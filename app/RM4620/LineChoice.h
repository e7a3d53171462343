// RM4620's line: the serial port, or a serial device server when the port's
// name is a tcp:// address. The logic holds this one link; it passes every
// call to the one the name selects.
#pragma once

#include <QString>

#include "link/serial/SerialComPort.h"
#include "link/tcp/TcpLink.h"
#include "seams/LineProbe.h"
#include "seams/PortLink.h"

class LineChoice : public PortLink, public LineProbe {
 public:
  LineChoice(SerialComPort& serial, TcpLink& tcp) : serial_(serial), tcp_(tcp) {}

  // Takes the link `name` selects; PortError for a tcp:// text that is no
  // valid address (nothing changes then). The links are not opened or closed.
  void Select(const QString& name);
  // What is wrong with `name` as a line's name, or nothing: a tcp:// text
  // must be a valid address, any other name is a serial port's.
  static std::optional<std::string> NameError(const QString& name);

  // PortLink
  bool IsOpen() const override { return Active().IsOpen(); }
  void Open() override { Active().Open(); }
  void Close() override { Active().Close(); }
  void Write(const uint8_t* data, std::size_t count) override { Active().Write(data, count); }
  std::size_t Read(void* dest, std::size_t count, Clock::TimePoint deadline) override {
    return Active().Read(dest, count, deadline);
  }
  std::chrono::milliseconds ReadBound(std::size_t count) const override {
    return Active().ReadBound(count);
  }
  std::string PortName() const override { return Active().PortName(); }
  void ClearDeviceBuffers() override { Active().ClearDeviceBuffers(); }

  // LineProbe
  std::optional<std::size_t> QueuedInput() const override { return Probe().QueuedInput(); }
  std::optional<Clock::TimePoint> LastArrival() const override { return Probe().LastArrival(); }
  std::optional<LineErrorTotals> LineErrors() const override { return Probe().LineErrors(); }
  std::optional<std::string> PeerAddress() const override { return Probe().PeerAddress(); }
  std::optional<std::string> LinkError() const override { return Probe().LinkError(); }
  WatchedWait WaitWatching(Clock::TimePoint deadline, std::size_t count) override {
    return tcpSelected_ ? tcp_.WaitWatching(deadline, count)
                        : serial_.WaitWatching(deadline, count);
  }

 private:
  PortLink& Active() const;
  const LineProbe& Probe() const;

  SerialComPort& serial_;
  TcpLink& tcp_;
  bool tcpSelected_ = false;
};
