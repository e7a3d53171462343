// Review of a recording at a desk: the trend window of the file alone, with
// no main window, no port and no lock file, read and refused as from the
// main window's menu.
#pragma once

#include <QString>

// Runs once the application is set up, until the last trend window closes.
// A file that cannot be opened is named on standard error with the reader's
// reason, and the status is 1; a read cancelled by the operator ends with 1 too.
int RunReview(const QString& path);
