// The port link: the one seam between the bench logic and the way each build
// reaches the serial line. The serial build (RM4620) and the monitored build
// (RM4620U) implement it; tests implement it with scripted or pty-backed links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// A failure the link raises (open, write, read, ...). It ends the running
// operator command; the window shows its text in a message box.
class PortError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PortLink {
 public:
  virtual ~PortLink() = default;

  virtual bool IsOpen() const = 0;
  // Opens the configured port; does nothing when already open. Throws PortError.
  virtual void Open() = 0;
  // Closes the port; does nothing when not open. Throws PortError.
  virtual void Close() = 0;
  // Writes one block. The serial build waits for completion up to a bound;
  // the monitored build only starts the transfer.
  virtual void Write(const uint8_t* data, std::size_t count) = 0;
  // Reads up to `count` bytes into `dest` and returns how many it placed; the
  // bytes of `dest` beyond those keep their previous content. The serial build
  // returns at once with what has arrived; the monitored build waits for all
  // `count` bytes up to its bound.
  virtual std::size_t Read(void* dest, std::size_t count) = 0;
  // The port's name as the log shows it.
  virtual std::string PortName() const = 0;
  // Shows the port's settings dialog; returns when the operator closes it.
  virtual void ShowSettingsDialog() = 0;
  // Discards everything pending in the driver's input and output queues.
  virtual void ClearDeviceBuffers() = 0;
};
