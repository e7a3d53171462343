/*
 * Gathers port names from Qt or from sysfs and keeps them in a cleaned, ordered list. An
 * enumerator supplies raw names, and DeviceList::Reload drops blanks, sorts with NaturalPortLess
 * and removes repeats. DeviceCountMonitor runs both steps on request and reports the resulting
 * size.
 */
#include "link/monitored/DeviceList.h"

#include <QSerialPortInfo>
#include <algorithm>
#include <cctype>
#include <tuple>

#include "link/SystemPorts.h"

namespace {

struct NameParts {
  std::string_view stem;    // everything before the trailing digits
  std::string_view digits;  // trailing digits without leading zeros
  bool hasNumber = false;
};

NameParts SplitName(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  // "ttyS007" splits into "ttyS" and "7"; one digit always stays, so "ttyS00" gives "0" and not an
  // empty number.
  NameParts parts{name.substr(0, end), name.substr(end), end < name.size()};
  while (parts.digits.size() > 1 && parts.digits.front() == '0') parts.digits.remove_prefix(1);
  return parts;
}

// Numbers of any length compare by magnitude: shorter is smaller, then digit by digit.
int CompareNumbers(std::string_view a, std::string_view b) {
  // Comparing lengths first works because SplitName has stripped leading zeros: "9" is shorter
  // than "10" and so smaller. Nothing is converted, so long numbers cannot overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

}  // namespace

std::vector<std::string> QtSerialPortEnumerator::ListPorts() {
  std::vector<std::string> names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
    names.push_back(info.portName().toStdString());
  return names;
}

SysfsSerialPortEnumerator::SysfsSerialPortEnumerator(std::string classDir)
    : classDir_(std::move(classDir)) {}

std::vector<std::string> SysfsSerialPortEnumerator::ListPorts() {
  return SysfsSerialPortNames(DevicelessLinks::Leave, classDir_);
}

bool NaturalPortLess(std::string_view a, std::string_view b) {
  const NameParts pa = SplitName(a);
  const NameParts pb = SplitName(b);
  // The stem decides first, so "ttyACM3" comes before "ttyUSB0" whatever the numbers.
  if (const int c = pa.stem.compare(pb.stem); c != 0) return c < 0;
  // With equal stems, the name without a number goes first: "ttyS" before "ttyS0".
  if (pa.hasNumber != pb.hasNumber) return !pa.hasNumber;
  if (const int c = CompareNumbers(pa.digits, pb.digits); c != 0) return c < 0;
  return a < b;  // "ttyS01" and "ttyS1" still get a fixed order
}

void DeviceList::Reload(std::vector<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return n.empty(); });
  std::sort(names.begin(), names.end(), NaturalPortLess);
  // std::unique removes neighbours only, so the sort must come first; the comparator ties
  // identical names alone, which puts repeats side by side.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  names_ = std::move(names);
}

int DeviceList::IndexOf(std::string_view name) const {
  const auto it = std::find(names_.begin(), names_.end(), name);
  return it == names_.end() ? -1 : static_cast<int>(it - names_.begin());
}

int DeviceCountMonitor::UpdateAndCount() {
  list_.Reload(enumerator_.ListPorts());
  // Counts the cleaned list, so blank or repeated names from the enumerator do not raise the
  // number.
  return list_.Count();
}
