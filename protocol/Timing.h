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
// gives up. A connect runs two of them back to back without handling window
// events, so two budgets plus the pause between them must stay well under
// 2.5 s of frozen window.
inline constexpr int kRatioRetryBudget = 1000;
// Time an 8-byte request takes on the line at 9600 baud, rounded up.
inline constexpr int kRequestSendTime = 10;
// Attempts of one retry read: each costs its wait plus the send time.
inline constexpr int kRatioRetryAttempts =
    kRatioRetryBudget / (kWaitBeforeReadRatios + kRequestSendTime);
static_assert(kRatioRetryAttempts >= 1);
static_assert(2 * (kRatioRetryBudget + kWaitBeforeReadRatios + kRequestSendTime) +
                  kBetweenRatioReads <=
              2500);

inline constexpr int kRefreshInterval = 900;  // automatic refresh timer
inline constexpr int kMonitorInterval = 100;  // device monitor timer (monitored build)

}  // namespace Timing
