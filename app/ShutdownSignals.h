// An orderly end on SIGTERM, SIGINT and SIGHUP: the signal closes the window
// as the operator's close would, so the port is closed (and its lock file
// removed), the recording keeps its last row whole and the exit status is
// that of a normal close. A second signal while closing ends the program at
// once, as the signal normally would.
#pragma once

// Installs the handlers; the window is closed from the application's event
// loop once it runs. Call once, before the QApplication is created.
void InstallShutdownSignals();
