/*
 * Filters the entries of a tty class directory down to serial port names without opening a port.
 * An entry with a device link stays unless its type reads 0; one without stays if the caller asked
 * for device-less links and its name fits.
 */
#include "link/SystemPorts.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Serial-core ports report their UART type; 0 means the slot has no UART.
bool HasNoUart(const fs::path& ttyDir) {
  std::ifstream typeFile(ttyDir / "type");
  int type = -1;
  // A missing or unreadable type file fails the extraction, so the port is kept.
  return typeFile >> type && type == 0;
}

bool IsRfcomm(std::string_view name) {
  constexpr std::string_view kStem = "rfcomm";
  if (!name.starts_with(kStem)) return false;
  const std::string_view number = name.substr(kStem.size());
  // Three digits at most keep std::stoi within range: "rfcomm1000" is dropped here, "rfcomm256" by
  // the comparison below.
  if (number.empty() || number.size() > 3) return false;
  if (!std::all_of(number.begin(), number.end(),
                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
    return false;
  return std::stoi(std::string(number)) <= 255;
}

bool IsDevicelessSerialLink(std::string_view name) {
  return IsRfcomm(name) || name.starts_with("tnt") || name.starts_with("ttyGS");
}

bool IsSerialPort(const fs::path& ttyDir, DevicelessLinks links, std::error_code& error) {
  // The link itself is enough; following it would cost a path walk per tty.
  if (!fs::exists(fs::symlink_status(ttyDir / "device", error)))
    return links == DevicelessLinks::Name && IsDevicelessSerialLink(ttyDir.filename().string());
  return !HasNoUart(ttyDir);
}

}  // namespace

std::vector<std::string> SysfsSerialPortNames(DevicelessLinks links, const std::string& classDir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(classDir, error)) {
    if (IsSerialPort(entry.path(), links, error)) names.push_back(entry.path().filename().string());
  }
  return names;
}
