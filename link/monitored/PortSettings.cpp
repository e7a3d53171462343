/*
 * Passes the line settings to ReadBoundOf; rs485 plays no part in the bound.
 */
#include "link/monitored/PortSettings.h"

#include "link/PortRead.h"

std::chrono::milliseconds ReadBound(const PortSettings& settings, std::size_t count) {
  return ReadBoundOf(settings.baudRate, settings.dataBits, settings.parity, settings.stopBits,
                     count);
}
