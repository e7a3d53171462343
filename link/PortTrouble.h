// What stands between the operator and a port, in words that say what to do:
// the second line of a port's error message. A port in use names the
// program that holds it, as far as the system tells (its lock file, or the
// processes' open descriptors).
#pragma once

#include <QString>
#include <optional>
#include <string>

enum class PortTrouble {
  NoDevice,      // no device of that name
  InUse,         // another program holds it
  NoPermission,  // the user may not open it
  Gone,          // it went away while open
};

// The kind of trouble behind a system error number, when it is one of them.
std::optional<PortTrouble> PortTroubleOf(int systemCode);

struct PortHolder {
  qint64 pid = 0;
  QString program;  // the process's name, empty when unknown
};

// The device a port's name stands for, symbolic links resolved: the path
// the port is opened and locked by, whatever name the operator gave. A name
// that leads nowhere stays as it is.
QString DeviceOf(const QString& path);

// Another live process that holds the device at `path` (links resolved):
// the owner named in its lock file, else one with the device open.
std::optional<PortHolder> FindPortHolder(const QString& path);

// One line in Chinese: the cause and the remedy. `path` is the device.
std::string PortTroubleLine(PortTrouble trouble, const QString& path);
