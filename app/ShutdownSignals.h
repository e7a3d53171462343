// An orderly end on SIGTERM, SIGINT and SIGHUP: no poll cycle or transaction
// starts after the signal, the one in progress ends within its bound, and
// the window closes as the operator's close would, so the port is closed
// (and its lock file removed), the recording keeps its last row whole and
// the exit status is that of a normal close. A second of these signals, of
// any kind, ends the program at once, as the signal normally would; the
// port's lock file is still removed. A review window (--review) ends the
// same way: status 0 on the first signal, the second signal's own end.
#pragma once

// Installs the handlers; the window is closed from the application's event
// loop once it runs. Call once, before the QApplication is created.
void InstallShutdownSignals();

// True once the first of the signals has arrived.
bool ShutdownRequested();
