#include "link/monitored/PortSettings.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTurnaroundMs = 100;
constexpr double kLongestReadMs = 1000;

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
  const double baud = std::max<qint32>(settings.baudRate, 1);
  const double wireMs = static_cast<double>(count) * BitsPerCharacter(settings) * 1000.0 / baud;
  const double boundMs = std::min(2 * wireMs + kTurnaroundMs, kLongestReadMs);
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(boundMs)));
}
