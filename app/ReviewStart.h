// Review of a recording at a desk: the trend window of the file alone, with
// no main window, no port and no lock file, read and refused as from the
// main window's menu.
#pragma once

#include <QString>

#include "acquisition/BuildKind.h"

// Exit statuses of a review besides 0 (the last window closed) and the
// command line's 2.
inline constexpr int kReviewNotOpened = 1;  // the file cannot be used, or its read was cancelled
inline constexpr int kReviewNoDisplay = 3;  // no window system to show it on

// The whole review, from before the window system starts: a file whose start
// is no recording, or a missing window system, ends it with one Chinese line
// on standard error before Qt's platform is loaded (which would abort the
// program in its own words). With a display, a file that cannot be read is
// also shown in a message box, then the review ends with kReviewNotOpened.
int StartReview(int argc, char** argv, BuildKind kind, const QString& path);
