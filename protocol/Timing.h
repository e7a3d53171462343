// Every fixed wait and timer interval of the bench program, in milliseconds.
// The waits do not follow the baud rate: they are sized for 9600 baud.
#pragma once

namespace Timing {

// Wait between sending a request and reading its reply.
inline constexpr int kWaitBeforeReadU3AC = 100;
inline constexpr int kWaitBeforeReadI3AC = 100;
inline constexpr int kWaitBeforeRead1AC = 60;
inline constexpr int kWaitBeforeReadUDC = 50;
inline constexpr int kWaitBeforeReadRatios = 50;       // retry read, each attempt
inline constexpr int kWaitBeforeReadRatiosSingle = 0;  // monitored build's single read

inline constexpr int kBetweenInstruments = 100;  // between two transactions of a poll cycle
inline constexpr int kBetweenRatioReads = 100;   // between the two ratio reads of a connect

// Upper bound on the time one retry read of the ratios may take before it
// gives up; each attempt's waits are cut to what is left of it.
inline constexpr int kRatioRetryBudget = 1000;
// Time an 8-byte request takes on the line at 9600 baud, rounded up.
inline constexpr int kRequestSendTime = 10;
// Attempts of one retry read: as many as fit the budget when each costs its
// wait plus the send time (a read that waits ends earlier, at the budget).
inline constexpr int kRatioRetryAttempts =
    kRatioRetryBudget / (kWaitBeforeReadRatios + kRequestSendTime);
static_assert(kRatioRetryAttempts >= 1);

// The window may go this long without handling its events while the logic
// blocks (a connect, a poll cycle); a blocked window longer than this looks
// hung to the operator.
inline constexpr int kFreezeLimit = 2500;

// A read that waits for a whole reply (the monitored build) waits twice the
// reply's time on the line plus the instrument's turn-round, at most a second.
inline constexpr int kTurnaround = 100;
inline constexpr int kLongestRead = 1000;

// Bits one character takes on the line, counted in halves so that 1.5 stop
// bits stay exact: start bit, data bits, parity bit, stop bits.
constexpr int HalfBitsPerCharacter(int dataBits, bool parity, int halfStopBits) {
  return 2 * (1 + dataBits + (parity ? 1 : 0)) + halfStopBits;
}

// The bound of a read of `count` bytes in whole milliseconds, rounded up.
constexpr int ReadBound(int baudRate, int halfBitsPerCharacter, long long count) {
  const long long baud = baudRate > 0 ? baudRate : 1;
  // Twice the wire time in microseconds: 2 * count * bits * 1e6 / baud.
  const long long twiceWireUs = count * halfBitsPerCharacter * 1'000'000LL / baud;
  const long long boundUs = twiceWireUs + kTurnaround * 1000LL;
  const long long boundMs = (boundUs + 999) / 1000;
  return boundMs < kLongestRead ? static_cast<int>(boundMs) : kLongestRead;
}

// What one transaction of a poll cycle may block at most: its longest wait
// before the read, the longest read, and the pause before the next one. The
// logic hands the window its events whenever the next step could pass
// kFreezeLimit, so one step must fit on its own, at every baud rate.
inline constexpr int kLongestTransaction = kWaitBeforeReadU3AC + kLongestRead + kBetweenInstruments;
static_assert(kLongestTransaction <= kFreezeLimit);
// A connect reads the ratios without handling events: the serial build two
// retry reads, the monitored build a single read (one longest read) and a
// retry read, with the pause between them. Each retry read ends at its budget.
static_assert(2 * kRatioRetryBudget + kBetweenRatioReads + 2 * kRequestSendTime <= kFreezeLimit);
static_assert(kWaitBeforeReadRatiosSingle + kLongestRead + kBetweenRatioReads + kRatioRetryBudget +
                  2 * kRequestSendTime <=
              kFreezeLimit);

inline constexpr int kRefreshInterval = 900;  // automatic refresh timer
inline constexpr int kMonitorInterval = 100;  // device monitor timer (monitored build)

}  // namespace Timing
