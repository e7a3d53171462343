#include <gtest/gtest.h>
#include <unistd.h>

#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <string>

#include "link/serial/SerialSettings.h"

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
  namespace fs = std::filesystem;
  const fs::path root = fs::temp_directory_path() / ("rm4620-ports-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "devices");
  for (const char* name : {"ttyUSB0", "rfcomm0", "tty1"})
    fs::create_directories(root / "class" / name);
  fs::create_directory_symlink(root / "devices", root / "class" / "ttyUSB0" / "device");
  EXPECT_EQ(SystemPortNames((root / "class").string()), (QStringList{"rfcomm0", "ttyUSB0"}));
  fs::remove_all(root);
}
