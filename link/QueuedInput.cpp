/*
 * Sums Qt's buffer and the driver's FIONREAD count; a closed port gives 0, a failed query adds
 * nothing.
 */
#include "link/QueuedInput.h"

#include <sys/ioctl.h>

std::size_t QueuedInputOf(const QSerialPort& port) {
  if (!port.isOpen()) return 0;
  int pending = 0;
  if (::ioctl(port.handle(), FIONREAD, &pending) != 0 || pending < 0) pending = 0;
  return static_cast<std::size_t>(port.bytesAvailable()) + static_cast<std::size_t>(pending);
}
