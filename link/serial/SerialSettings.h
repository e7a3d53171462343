// The line settings of the serial build's port, as the window's design fixes
// them until the operator changes them.
#pragma once

#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <string>

#include "link/SystemPorts.h"

struct SerialSettings {
  // "Custom" in the baud-rate choices stands for this rate.
  static constexpr qint32 kCustomBaudRate = 9600;

  QString portName = QStringLiteral("ttyS0");  // the design's first port
  qint32 baudRate = 9600;                      // used unless baudRateIsCustom
  bool baudRateIsCustom = false;
  QSerialPort::DataBits dataBits = QSerialPort::Data8;
  QSerialPort::Parity parity = QSerialPort::NoParity;
  QSerialPort::StopBits stopBits = QSerialPort::OneStop;
  QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;

  qint32 EffectiveBaudRate() const { return baudRateIsCustom ? kCustomBaudRate : baudRate; }
  // "Custom" or the rate in digits, as the selectors show it.
  QString BaudRateName() const;

  friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

// The sixteen baud-rate choices of the selector and the setup dialog.
const QStringList& BaudRateChoices();

// The serial ports the kernel lists (link/SystemPorts.h), by name, sorted as
// text.
QStringList SystemPortNames(const std::string& classDir = kTtyClassDir);
