// Counts the serial devices the system lists (RM4620U's nrCommMonitor): the
// logic counts at connect, the device monitor on every device event.
#pragma once

#include <string_view>

class DeviceCounter {
 public:
  virtual ~DeviceCounter() = default;
  virtual int UpdateAndCount() = 0;  // re-reads the list, returns DeviceCount
  // Whether the last count listed the device `name`.
  virtual bool Lists(std::string_view name) const = 0;
};
