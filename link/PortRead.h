// The read both builds' ports share: bytes from an open QSerialPort until the
// count is reached or the deadline passes, with the time taken from the clock.
#pragma once

#include <QSerialPort>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

#include "seams/Clock.h"

// Places up to `count` bytes into `dest` and returns how many. What the system
// already holds is taken in first without waiting; then, while bytes are
// missing and `deadline` has not passed, it waits on the port. `usable` is
// asked before every read: a port lost meanwhile ends it.
std::size_t ReadUntil(QSerialPort& port, const Clock& clock, char* dest, std::size_t count,
                      Clock::TimePoint deadline, const std::function<bool()>& usable);

// Waits on `port` until `deadline` as a sleep on `clock` would, taking what
// arrives into the port's buffer; returns when the buffer first held
// `count` bytes, if it did. A port that fails meanwhile (hung up) is no
// longer watched and the rest of the wait is slept.
std::optional<Clock::TimePoint> WaitNotingArrival(QSerialPort& port, Clock& clock,
                                                  std::size_t count, Clock::TimePoint deadline);

// The read bound of `count` bytes for the line format of `port`'s settings.
std::chrono::milliseconds ReadBoundOf(qint32 baudRate, QSerialPort::DataBits dataBits,
                                      QSerialPort::Parity parity, QSerialPort::StopBits stopBits,
                                      std::size_t count);
