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

// Upper bound on the time one retry read of the ratios may take before it gives up.
inline constexpr int kRatioRetryBudget = 2000;
// Time an 8-byte request takes on the line at 9600 baud, rounded up.
inline constexpr int kRequestSendTime = 10;
// Attempts of one retry read: each costs its wait plus the send time.
inline constexpr int kRatioRetryAttempts =
    kRatioRetryBudget / (kWaitBeforeReadRatios + kRequestSendTime);
static_assert(kRatioRetryAttempts >= 1);

inline constexpr int kRefreshInterval = 900;  // automatic refresh timer
inline constexpr int kMonitorInterval = 100;  // device monitor timer (monitored build)

}  // namespace Timing
