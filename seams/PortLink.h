// The port link: the one seam between the bench logic and the way each build
// reaches the serial line. The serial build (RM4620) and the monitored build
// (RM4620U) implement it; tests implement it with scripted or pty-backed links.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "seams/Clock.h"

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
  // Places up to `count` bytes into `dest`, waiting for them until `deadline`
  // at the latest (a deadline already passed takes what has arrived), and
  // returns how many it placed: fewer than `count` means the deadline passed.
  // The bytes of `dest` beyond those keep their previous content.
  virtual std::size_t Read(void* dest, std::size_t count, Clock::TimePoint deadline) = 0;
  // The longest a reply of `count` bytes may take with the line as set: twice
  // its time on the line plus the instrument's turn-round, at most a second.
  virtual std::chrono::milliseconds ReadBound(std::size_t count) const = 0;
  // The port's name as the log shows it.
  virtual std::string PortName() const = 0;
  // Discards everything pending in the driver's input and output queues.
  virtual void ClearDeviceBuffers() = 0;
};
