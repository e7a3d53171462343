/*
 * Turns serial driver ioctls into plain results: 0 or an errno for RS-485, a counter snapshot or
 * nothing for line errors, and flags from comparing two snapshots.
 */
#include "link/monitored/LineControl.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

uint32_t CommErrorFlagsBetween(const LineErrorCounters& before, const LineErrorCounters& after) {
  uint32_t flags = 0;
  // Testing for inequality still catches a counter that wrapped round. Parity going from 3 to 4
  // and brk from 0 to 2 gives 4 | 16 = 20.
  if (after.bufferOverrun != before.bufferOverrun) flags |= CommErrorFlag::kInputOverflow;
  if (after.overrun != before.overrun) flags |= CommErrorFlag::kOverrun;
  if (after.parity != before.parity) flags |= CommErrorFlag::kParity;
  if (after.frame != before.frame) flags |= CommErrorFlag::kFraming;
  if (after.brk != before.brk) flags |= CommErrorFlag::kBreak;
  return flags;
}

int KernelLineControl::SetRs485(int fd, bool enabled) {
  serial_rs485 config{};
  // Switching off sends the zeroed struct, with no flag set and zero delays.
  if (enabled) config.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
  return ::ioctl(fd, TIOCSRS485, &config) == 0 ? 0 : errno;
}

std::optional<LineErrorCounters> KernelLineControl::ErrorCounters(int fd) {
  serial_icounter_struct counts{};
  if (::ioctl(fd, TIOCGICOUNT, &counts) != 0) return std::nullopt;
  return LineErrorCounters{
      .bufferOverrun = static_cast<uint32_t>(counts.buf_overrun),
      .overrun = static_cast<uint32_t>(counts.overrun),
      .parity = static_cast<uint32_t>(counts.parity),
      .frame = static_cast<uint32_t>(counts.frame),
      .brk = static_cast<uint32_t>(counts.brk),
  };
}
