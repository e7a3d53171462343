#include "link/monitored/PortSettings.h"

#include <algorithm>
#include <cmath>

#include "link/PortRead.h"

namespace {

double StopBitCount(QSerialPort::StopBits stopBits) {
  switch (stopBits) {
    case QSerialPort::OneAndHalfStop:
      return 1.5;
    case QSerialPort::TwoStop:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

double BitsPerCharacter(const PortSettings& settings) {
  const double parityBits = settings.parity == QSerialPort::NoParity ? 0 : 1;
  return 1 + static_cast<double>(settings.dataBits) + parityBits + StopBitCount(settings.stopBits);
}

std::chrono::milliseconds ReadBound(const PortSettings& settings, std::size_t count) {
  return ReadBoundOf(settings.baudRate, settings.dataBits, settings.parity, settings.stopBits,
                     count);
}
