/*
 * Moves bytes from a port into the caller's buffer, or just times their arrival, against a
 * deadline on the given clock. ReadUntil alternates reads with waits for the time left;
 * WaitNotingArrival waits in the same way but leaves the bytes in the port's buffer. ReadBoundOf
 * converts a line format to half bits for Timing::ReadBound.
 */
#include "link/PortRead.h"

#include "protocol/Timing.h"

std::size_t ReadUntil(QSerialPort& port, const Clock& clock, char* dest, std::size_t count,
                      Clock::TimePoint deadline, const std::function<bool()>& usable) {
  std::size_t placed = 0;
  if (port.bytesAvailable() < static_cast<qint64>(count)) port.waitForReadyRead(0);
  while (usable()) {
    const qint64 got = port.read(dest + placed, static_cast<qint64>(count - placed));
    if (got > 0) placed += static_cast<std::size_t>(got);
    if (placed == count) break;
    const std::chrono::milliseconds left = clock.Remaining(deadline);
    // A wait that ends without data has used up the time that was left.
    if (left.count() <= 0 || !port.waitForReadyRead(static_cast<int>(left.count()))) {
      // The wait may have outlived the port, so it is asked about again before one last read for
      // late bytes; the result can still be short of `count`.
      if (usable()) {
        const qint64 last = port.read(dest + placed, static_cast<qint64>(count - placed));
        if (last > 0) placed += static_cast<std::size_t>(last);
      }
      break;
    }
  }
  return placed;
}

std::optional<Clock::TimePoint> WaitNotingArrival(QSerialPort& port, Clock& clock,
                                                  std::size_t count, Clock::TimePoint deadline) {
  std::optional<Clock::TimePoint> complete;
  const auto note = [&] {
    if (!complete && port.bytesAvailable() >= static_cast<qint64>(count)) complete = clock.Now();
  };
  // Bytes buffered before the wait count as complete at once; the loop below still runs on to the
  // deadline.
  note();
  for (auto left = clock.Remaining(deadline); left.count() > 0; left = clock.Remaining(deadline)) {
    if (!port.waitForReadyRead(static_cast<int>(left.count()))) {
      // A time-out has used up the wait; a failure returns early and is
      // slept out, never spun on.
      clock.Sleep(clock.Remaining(deadline));
      break;
    }
    note();
  }
  return complete;
}

namespace {

// Counting in halves keeps one and a half stop bits a whole number: 3, against 2 for one and 4 for
// two.
int HalfStopBits(QSerialPort::StopBits stopBits) {
  switch (stopBits) {
    case QSerialPort::OneAndHalfStop:
      return 3;
    case QSerialPort::TwoStop:
      return 4;
    default:
      return 2;
  }
}

}  // namespace

std::chrono::milliseconds ReadBoundOf(qint32 baudRate, QSerialPort::DataBits dataBits,
                                      QSerialPort::Parity parity, QSerialPort::StopBits stopBits,
                                      std::size_t count) {
  const int halfBits = Timing::HalfBitsPerCharacter(
      static_cast<int>(dataBits), parity != QSerialPort::NoParity, HalfStopBits(stopBits));
  return std::chrono::milliseconds(
      Timing::ReadBound(baudRate, halfBits, static_cast<long long>(count)));
}
