#include <gtest/gtest.h>
#include <unistd.h>

#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>

#include "link/serial/SerialSettings.h"
#include "tests/link/FakeTtyClass.h"

// The serial build offers the ports the kernel lists without asking udev. On
// this machine the names must be the ones Qt Serial Port finds through udev.
// Qt also leaves out an on-board UART it cannot open to probe, so the two
// agree only for a user who may open every port.
TEST(SystemPortNames, AreTheNamesQtSerialPortFinds) {
  if (geteuid() != 0) GTEST_SKIP() << "Qt leaves out the UARTs this user cannot open";
  QStringList qtNames;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) qtNames << info.portName();
  std::sort(qtNames.begin(), qtNames.end());
  EXPECT_EQ(SystemPortNames(), qtNames);
}

// The serial build offers the device-less serial links Qt Serial Port names,
// sorted with the rest.
TEST(SystemPortNames, IncludeTheDevicelessSerialLinks) {
  FakeTtyClass tty;
  tty.Add("ttyUSB0", true);
  tty.Add("rfcomm0", false);
  tty.Add("tty1", false);
  EXPECT_EQ(SystemPortNames(tty.ClassDir()), (QStringList{"rfcomm0", "ttyUSB0"}));
}
