// The tests of the monitored link need a running Qt application (widgets
// for the dialog and the window, an event loop for the port's notifications).
// It comes up after the test list, so listing the tests needs no display.
#include "tests/window/QtTestApp.h"
