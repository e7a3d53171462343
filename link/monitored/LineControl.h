// What the monitored port asks of the serial driver beyond plain reads and
// writes: RS-485 direction control and the line-error counters. Many drivers
// (and every pseudo-terminal) support neither, so both may be refused.
#pragma once

#include <cstdint>
#include <optional>

// Running totals the driver keeps since the port was opened.
struct LineErrorCounters {
  uint32_t bufferOverrun = 0;  // the driver's input queue overflowed
  uint32_t overrun = 0;        // the UART's receive register was overwritten
  uint32_t parity = 0;
  uint32_t frame = 0;
  uint32_t brk = 0;
};

// The line-error flags a comm-error notification carries, as the operator's
// tools have always named them.
namespace CommErrorFlag {
inline constexpr uint32_t kInputOverflow = 1;
inline constexpr uint32_t kOverrun = 2;
inline constexpr uint32_t kParity = 4;
inline constexpr uint32_t kFraming = 8;
inline constexpr uint32_t kBreak = 16;
}  // namespace CommErrorFlag

// The flags of every counter that grew from `before` to `after`; 0 when none did.
uint32_t CommErrorFlagsBetween(const LineErrorCounters& before, const LineErrorCounters& after);

class LineControl {
 public:
  virtual ~LineControl() = default;
  // Switches RS-485 direction control (RTS raised while sending) on or off.
  // Returns 0 or the errno of the refusal.
  virtual int SetRs485(int fd, bool enabled) = 0;
  // The driver's counters, or nothing when it keeps none.
  virtual std::optional<LineErrorCounters> ErrorCounters(int fd) = 0;
};

// Linux serial drivers: TIOCSRS485 and TIOCGICOUNT.
class KernelLineControl : public LineControl {
 public:
  int SetRs485(int fd, bool enabled) override;
  std::optional<LineErrorCounters> ErrorCounters(int fd) override;
};
