/*
 * Gives the baud rate and the serial ports the texts a selector shows, with the rates fixed here
 * and the ports read from the system.
 */
#include "link/serial/SerialSettings.h"

#include <algorithm>

#include "link/SystemPorts.h"

QString SerialSettings::BaudRateName() const {
  return baudRateIsCustom ? QStringLiteral("Custom") : QString::number(baudRate);
}

const QStringList& BaudRateChoices() {
  static const QStringList choices{"Custom", "110",    "300",    "600",   "1200",  "2400",
                                   "4800",   "9600",   "14400",  "19200", "38400", "56000",
                                   "57600",  "115200", "128000", "256000"};
  return choices;
}

QStringList SystemPortNames(const std::string& classDir) {
  QStringList names;
  for (const std::string& name : SysfsSerialPortNames(DevicelessLinks::Name, classDir))
    names << QString::fromStdString(name);
  // Text order compares character by character, so ttyS10 comes before ttyS2.
  std::sort(names.begin(), names.end());
  return names;
}
