// Line settings of the monitored port and the bound on a blocking read.
#pragma once

#include <QSerialPort>
#include <chrono>
#include <cstddef>

struct PortSettings {
  qint32 baudRate = 9600;
  QSerialPort::DataBits dataBits = QSerialPort::Data8;
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QSerialPort::StopBits stopBits = QSerialPort::OneStop;
  bool rs485 = true;  // the bench line is a two-wire RS-485 bus

  bool operator==(const PortSettings&) const = default;
};

// How long a read of `count` bytes may wait: twice their time on the line plus
// 100 ms for the instrument to turn round, never more than a second, so a
// silent instrument cannot freeze the window for long.
std::chrono::milliseconds ReadBound(const PortSettings& settings, std::size_t count);
